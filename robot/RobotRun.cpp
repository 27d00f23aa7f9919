// A robot's frame: the life-state dispatch of Run, the full update of a live
// robot and the destruction sequence that turns it into a wreck.
#include <climits>
#include <cmath>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "battle/GameScene.h"
#include "battle/hud/KillMessage.h"
#include "battle/hud/OverlayTasks.h"
#include "battle/tasks/RadioCutIn.h"
#include "robot/Robot.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/Explode.h"
#include "weapon/effects/Smoke.h"

namespace {

// The caller draws the random offset and drift before this call, so an effect that cannot be
// created does not change the number of draws.
void SmallBlast(const Vec3& at, const Vec3& drift)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* e = NewObject<BB_Explode4>(w.effects, 3))
        e->Set(&at, 5.0f, &drift, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu);
}

void LargeBlast(const Vec3& at, const Vec3& drift)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* e = NewObject<BB_Explode2>(w.effects, 4)) {
        e->Set(&at, 6.0f, &drift, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu);
        e->Counter = 40;
    }
}

void Debris(const Vec3& at, const Vec3& direction)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* piece = NewObject<BB_BP>(w.effects, 1)) piece->Set(&at, 1.0f, &direction, 0, nullptr, 0xFFFFFFFFu, 200);
}

// The robot's pilot slot; null without a pilot or with an index no slot has.
PilotSlot* PilotOf(const CRobot_Normal& robot)
{
    // Online a robot's pilot is its participant's slot, filled by the room,
    // whatever number of pilot folders this machine has: only the table bounds it.
    PilotRegistry* pilots = GetPilotRegistry();
    if (!pilots || robot.pilotIndex < 0 || robot.pilotIndex >= MaxPilots) return nullptr;
    return &pilots->slots[robot.pilotIndex];
}

Vec3 RobotPosition(const CRobot_Normal& robot)
{
    // The fourth row of the matrix holds the translation.
    return {robot.worldMatrix.m[3][0], robot.worldMatrix.m[3][1], robot.worldMatrix.m[3][2]};
}

Vec3 BodyPosition(const CRobot_Normal& robot)
{
    // The body node moves with the animation, so blasts start at the visible body. A model without
    // that node falls back on the robot's origin.
    const Mat4& m = robot.frameBodyD ? robot.frameBodyD->world : robot.worldMatrix;
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// A row is due once the streak reaches its threshold; its bit records that it was given, and its
// code goes to the reward list and the message.
struct StreakRow {
    i32 threshold;
    i32 bit;
    i32 code;
};
// Thresholds must rise down the table, because AnnounceStreaks takes the first row that is due and
// not yet given.
constexpr StreakRow kKillRows[] = {{2, 0x2, 2},     {3, 0x4, 3},     {4, 0x8, 4},
                                   {5, 0x10, 5},    {6, 0x20, 6},    {7, 0x40, 7},
                                   {8, 0x80, 8},    {9, 0x100, 9},   {10, 0x200, 10}};
// Loss codes are raised by 10000 to keep them apart from kill codes: five kills give 5, five
// losses 10005.
constexpr StreakRow kLossRows[] = {{5, 0x10, 10005}, {9, 0x100, 10009}};

// The robot-table index the camera follows.
u32& WatchedIndex(CGameScene& scene)
{
    // A reference is returned so that Spectate can move the camera by writing to it. The current
    // view comes first, then the first of the split views, then the full view.
    if (scene.currentView) return scene.currentView->player;
    if (scene.views.IsCreated()) return scene.views[0].player;
    return scene.fullView.player;
}

}  // namespace

bool CRobot_Normal::IsWatched() const
{
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->robotTable.IsCreated()) return false;
    const u32 watched = WatchedIndex(*scene);
    // The bound is tested before the table is indexed; an index outside it means that no robot is
    // watched.
    return watched < static_cast<u32>(kRobotTableSize) && scene->robotTable[static_cast<i32>(watched)] == this;
}

void CRobot_Base::AgeLockAlerts()
{
    LockAlertNode* head = lockAlertList.GetHead();
    if (!head) return;
    // The walk begins behind the head and ends at the tail's priority. An expired node is erased,
    // so the walk goes on from what Erase returns and not from the node itself. An alert with
    // framesLeft 1 goes in this pass, one with 2 in the next.
    for (LockAlertNode* node = head->next; node && node->priority != kListTailPriority;)
        node = --node->framesLeft <= 0 ? lockAlertList.Erase(node) : node->next;
}

// The work before the switch is done in every life state, so a wreck still collects the score of
// the units it called. A result of 2 goes with the robot's removal from the robot table.
i32 CRobot_Normal::Run()
{
    // The scene frees a finished weapon a few frames after it finishes; every
    // robot lets go of its finished blades in each of its frames, whatever its
    // state, so none ever holds one that is gone. (A robot that is down skips
    // its frame update, where the blades are otherwise looked after.)
    ForgetFinishedWeapons();
    // Score and kills of called units flow to their caller.
    for (size_t i = 0; i < linkedRobots.size();) {
        CRobot_Base* linked = linkedRobots[i];
        score += linked->score;
        kills = static_cast<i16>(kills + linked->kills);
        // Zeroed once taken, so the next frame adds only what the unit has earned since.
        linked->score = 0;
        linked->kills = 0;
        // A unit that is no longer live is dropped only after its last score was taken. The index
        // stays put then, because the next unit slides into the freed place.
        if (linked->state != kRobotStateLive)
            linkedRobots.erase(linkedRobots.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (pendingRadioLine != -1) ShowRadioLine();
    // Cleared even when ShowRadioLine refuses the line, so a refused line is not tried again.
    pendingRadioLine = -1;
    if (chatLineTimer > 0) --chatLineTimer;
    // The loop runs over a copy, so a callback may add or remove entries in the list without
    // upsetting the iteration. The other two callback lists are handled alike.
    for (RobotCallback proc : std::vector<RobotCallback>(FrameProcList)) proc(this);

    i32 result = 0;
    switch (state) {
    case kRobotStateLive:
        result = RobotFrameUpdate();
        break;
    case kRobotStateDestroyed:
        // DestructionSequence raises defeatFrame further down, so 30 here belongs to the frame
        // that becomes 31 there: the callbacks run just before the large explosion.
        if (defeatFrame == 30)
            for (RobotCallback proc : std::vector<RobotCallback>(DestroyProcList)) proc(this);
        RobotFrameUpdate();
        result = DestructionSequence();
        break;
    case kRobotStateDown:
        lockTarget = nullptr;
        // The count starts from the 0 that DestructionSequence leaves behind, so the wreck lies
        // for 180 frames.
        if (++defeatFrame != 180) break;
        // Set before the callbacks run, so a state that one of them gives the robot is not
        // overwritten.
        state = kRobotStateNone;
        if (DefeatProcList.empty()) {
            // Nobody replaces the wreck: it leaves the table with the list.
            ForgetInRobotTable();
            result = 2;
            break;
        }
        for (RobotCallback proc : std::vector<RobotCallback>(DefeatProcList)) {
            const i32 r = proc(this);
            // The highest answer wins: callbacks returning 0, 2 and 1 give 2, and the robot leaves
            // the table.
            if (r > result) result = r;
        }
        if (result == 2) ForgetInRobotTable();
        break;
    case kRobotStateOut:
        Spectate();
        break;
    default:
        break;
    }
    AgeLockAlerts();
    return result;
}

void CRobot_Normal::ForgetFinishedWeapons()
{
    if (!attachedWeapons.IsCreated()) return;
    // Taken by reference so that the slot itself becomes null; the other weapons keep their
    // places.
    for (BB_Base*& weapon : attachedWeapons)
        if (weapon && weapon->Removed) weapon = nullptr;
}

void CRobot_Normal::ForgetInRobotTable()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->robotTable.IsCreated()) return;
    // The search does not stop at the first match, so no entry is left through which IsWatched or
    // Spectate could reach this robot.
    for (CRobot_Base*& entry : scene->robotTable)
        if (entry == this) entry = nullptr;
}

void CRobot_Normal::ShowRadioLine()
{
    // A line number from a peer indexes the pilot's tables only when it is one.
    if (pilotIndex < 0) return;
    const i32 line = pendingRadioLine;
    // Only 0 to 49 and the special value 999 pass. Each table below is still checked against its
    // own size, since an accepted number can lie beyond it.
    if (!((line >= 0 && line < 50) || line == 999)) return;
    // The end is forced before the text is read, so a full buffer cannot be read past its last
    // byte.
    radioText[sizeof radioText - 1] = '\0';
    PilotSlot* pilot = PilotOf(*this);
    CGameScene* scene = FindGameScene();
    if (!pilot || !scene || !scene->tasks.GetHead()) return;
    // Text in radioText takes precedence over the pilot's stored line; a number beyond the stored
    // lines gives an empty text.
    const char* text = radioText[0] ? radioText : line < RadioTextCount ? pilot->radioTexts[line] : "";
    SoundObject* voice = line < PilotSoundCount && !pilot->sounds[line].IsEmpty() ? &pilot->sounds[line] : nullptr;
    // A numbered line with neither voice nor text shows nothing, while 999 goes on without either.
    if (line != 999 && !voice && !text[0]) return;
    const bool spoken = line < PilotAnimationCount && !pilot->animations[line].empty();
    const bool plain = pilot->pictureSource == 1 || line >= RadioTextCount;

    // A cut-in of this robot still showing is restarted where it stands.
    GMTCB_Proc_MusenFaceDisp* cutIn = nullptr;
    for (TCB* t = scene->tasks.GetHead()->next; t && t != scene->tasks.GetTail(); t = t->next) {
        // New cut-ins are created below with this same priority, so the type test is spent only on
        // tasks that can match.
        if (t->priority != 10000) continue;
        auto* found = dynamic_cast<GMTCB_Proc_MusenFaceDisp*>(t);
        if (found && found->speaker == this) {
            cutIn = found;
            break;
        }
    }
    f32 x, y;
    if (cutIn) {
        cutIn->phase = 3;
        // A cut-in without a face restarts at 512, 386, the point from which the corners are
        // measured.
        x = cutIn->face ? cutIn->face->x : 512.0f;
        y = cutIn->face ? cutIn->face->y : 386.0f;
    } else {
        if (!plain && !spoken) return;
        cutIn = GMTCB_Proc_MusenFaceDisp::Create(&scene->tasks, 10000);
        if (!cutIn) return;
        // The boxes take the screen's corners in turn, jittered by the
        // application's generator: presentation never draws the battle's.
        static constexpr f32 kSigns[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        const i32 corner = scene->radioCorner;
        // Only a new cut-in moves the corner on. For corner 0, x falls between 792 and 842 and y
        // between 606 and 666; the next box takes corner 1.
        scene->radioCorner = (corner + 1) % 4;
        cMTRand& random = GetApplication()->random;
        x = 512.0f + kSigns[corner][0] * static_cast<f32>(280 + random.GetRand() % 51);
        y = 386.0f + kSigns[corner][1] * static_cast<f32>(220 + random.GetRand() % 61);
    }
    if (plain)
        cutIn->StartText(&pilot->pictures[0], x, y, voice, typeName, text, this);
    else if (spoken)
        cutIn->StartAnimation(pilot, static_cast<u32>(line), x, y, typeName, text, this);
}

// The own player's robot, out of the battle, steers the camera among the
// robots still fighting. Only the view changes: the keys read here never
// reach the robot's input, which is part of the battle every game holds
// alike, and no other game's copy of this robot reads anything.
void CRobot_Normal::Spectate()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->robotTable.IsCreated()) return;
    const u32 own = scene->playerSlot;
    // Any robot but the one in the player's own slot stops here and leaves the camera alone.
    if (own >= static_cast<u32>(kRobotTableSize) || scene->robotTable[static_cast<i32>(own)] != this) return;
    auto live = [&](i32 i) {
        CRobot_Base* r = scene->robotTable[i];
        return r && r->state == kRobotStateLive;
    };
    u32& view = WatchedIndex(*scene);
    // When the followed robot is no longer fighting, the camera moves to the first live one in
    // table order. With none left the view stays as it is.
    if (view >= static_cast<u32>(kRobotTableSize) || !live(static_cast<i32>(view))) {
        for (i32 i = 0; i < kRobotTableSize; ++i)
            if (live(i)) {
                view = static_cast<u32>(i);
                break;
            }
    }
    // Outside camera mode 0 the two keys count only while key 0x11 is held. The fallback above
    // works in every mode.
    if (scene->cameraMode != 0 && !(GetApplication()->input.keyTable[0x11] & 0x80)) return;
    auto step = [&](i32 delta) {
        // With no live robot left the view may still lie outside the table; the remainder brings
        // it back into range.
        const i32 start = static_cast<i32>(view % kRobotTableSize);
        i32 i = start;
        do {
            // Adding the table size keeps the sum from going negative: a step of -1 from entry 0
            // lands on the last entry. The search ends at its start when no other robot is live.
            i = (i + delta + kRobotTableSize) % kRobotTableSize;
        } while (i != start && !live(i));
        view = static_cast<u32>(i);
    };
    if (GetApplication()->IsKeyRepeat(keyCodes[0], 1000)) step(-1);
    if (GetApplication()->IsKeyRepeat(keyCodes[2], 1000)) step(+1);
}

void CRobot_Normal::AnnounceStreaks()
{
    // At most one kill row is given a frame. A streak that jumps from 1 to 4 brings rewards 2, 3
    // and 4 in three successive frames, and the bits keep them from being given again.
    for (const StreakRow& row : kKillRows) {
        if (killStreak < row.threshold || (killRewardBits & row.bit)) continue;
        killRewardBits |= row.bit;
        pendingRewards.push_back(row.code);
        ShowStreakMessage(this, row.code);
        break;
    }
    for (const StreakRow& row : kLossRows) {
        if (lossStreak < row.threshold || (lossRewardBits & row.bit)) continue;
        lossRewardBits |= row.bit;
        pendingRewards.push_back(row.code);
        ShowStreakMessage(this, row.code);
        break;
    }
}

i32 CRobot_Normal::RobotFrameUpdate()
{
    ResetScriptBudget();
    // Done before AnnounceStreaks, so a robot with a kill streak cannot earn a loss reward in the
    // same frame.
    if (killStreak > 0) lossStreak = 0;
    if (tacticalRules == 1) AnnounceStreaks();
    // A new target sets the fade back to 0, and it takes about ten frames to fill. The float sum
    // may end slightly above 1.
    if (lockFade < 1.0f) lockFade += 0.1f;
    if (lockTarget != lastLockTarget) {
        lastLockTarget = lockTarget;
        lockFade = 0.0f;
    }
    InputStep();
    if (killVoicePending == 1) {
        CGameScene* scene = FindGameScene();
        PilotSlot* pilot = PilotOf(*this);
        if (pilot && scene) {
            const Vec3 eye = scene->Eye(), at = RobotPosition(*this);
            const f32 dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
            if (IsWatched() || std::sqrt(dx * dx + dy * dy + dz * dz) < 40.0f) pilot->PlayDestroyVoice();
        }
    }
    // Cleared whether or not the voice was played, so a kill too far from the camera is not
    // announced later.
    killVoicePending = 0;
    // A flag outlasts its timer by one pass: with the timer at 1, this frame lowers it to 0 and
    // the next one clears the flag.
    for (i32 i = 0; i < 4; ++i) {
        if (statusTimers[i] > 0)
            --statusTimers[i];
        else
            statusFlags[i] = 0;
    }
    // This maximum stands for a gauge that cannot run down: it is refilled each frame.
    if (boostGaugeMax == 999999999) boostGauge = boostGaugeMax;
    // Placed after the input and before the scripts, so a script can react to a command in the
    // frame that completes it. A hit stop does not halt it, nor the timers and gauges below.
    CommandRecogniser();
    if (hitStop == 0) StepScriptChannels();
    if (impactProc) (this->*impactProc)();
    for (i32& t : timers5)
        if (t > 0) --t;
    chargeGauge += chargeRate;
    // The rate may be negative, so the gauge is held at both ends, 0 and 10000.
    if (chargeGauge < 0) chargeGauge = 0;
    if (chargeGauge > 10000) chargeGauge = 10000;
    energy += energyRate;
    if (energy > static_cast<f32>(energyMax)) energy = static_cast<f32>(energyMax);
    if (aimProc) (this->*aimProc)();
    UpdateGrab();
    // Saved before the state procedures run, so the two matrices differ by whatever movement those
    // make in this frame.
    prevWorldMatrix = worldMatrix;
    if (hitStop == 0) {
        if (lowerModel.root) lowerModel.AdvanceAnime(1.0f);
        if (upperModel.root) upperModel.AdvanceAnime(1.0f);
        if (stateProc) (this->*stateProc)();
        if (subStateProc) (this->*subStateProc)();
    }
    ResetReleasedHoldCounters();
    // Lowered after both tests above, so a hit stop of 3 freezes scripts, animation and states for
    // exactly three frames.
    if (hitStop > 0) --hitStop;
    if (attachedWeapons.IsCreated()) {
        for (BB_Base*& weapon : attachedWeapons) {
            if (!weapon) continue;
            if (weapon->Removed) {
                weapon = nullptr;
                continue;
            }
            // The robot's blades freeze with it in a hit stop and end with it.
            if (auto* beam = dynamic_cast<BB_SwordBeam*>(weapon)) {
                // The blade gets the count already lowered for this frame, not the value the robot
                // froze with.
                beam->Hold = hitStop;
                if (state != kRobotStateLive) beam->Life = 0;
            }
        }
    }
    return 0;
}

// The fields holding and heldBy are the two ends of one link. Either robot may find the other
// gone, and both ends are then cleared together so that no one-sided grab remains. It runs before
// the state procedures, which may follow the link.
void CRobot_Normal::UpdateGrab()
{
    auto gone = [](CRobot_Base* r) { return r->state != kRobotStateLive || r->Removed; };
    if (holding && gone(holding)) {
        holding->heldBy = nullptr;
        holding = nullptr;
    }
    // A held robot runs the held state whatever it was doing.
    if (holding)
        if (auto* held = dynamic_cast<CRobot_Normal*>(holding)) held->stateProc = &CRobot_Normal::HeldState;
    if (heldBy && gone(heldBy)) {
        heldBy->holding = nullptr;
        heldBy = nullptr;
    }
}

// The counter f sets the timetable: ten small blasts at 3, 6 and so on to 30, the large explosion
// at 31, and the change to a wreck at 32. The frame update has already run, so the body position
// is this frame's.
i32 CRobot_Normal::DestructionSequence()
{
    // This frame's input has already been read, so the switch takes effect from the next
    // InputStep.
    inputEnabled = 0;
    const i32 f = ++defeatFrame;
    CGameScene* scene = FindGameScene();
    const Vec3 body = BodyPosition(*this);
    if (f == 20) PlayBattleSound(kSoundExplodeM, RobotPosition(*this));
    if (f >= 1 && f <= 30 && f % 3 == 0) {
        // Offsets, then drifts, each drawn x, y, z.
        Vec3 at = body, drift;
        // A fraction of 0 gives -0.4, 0.5 gives 0 and 1 gives 0.4. One statement for each draw
        // fixes their order; as arguments of one call, C++ would leave it open.
        at.x += BattleFraction() * 0.8f - 0.4f;
        at.y += BattleFraction() * 0.8f - 0.4f;
        at.z += BattleFraction() * 0.8f - 0.4f;
        drift.x = BattleFraction() * 0.02f - 0.01f;
        drift.y = BattleFraction() * 0.02f - 0.01f;
        drift.z = BattleFraction() * 0.02f - 0.01f;
        SmallBlast(at, drift);
    } else if (f == 31) {
        LargeBlast(body, Vec3{});
        // Nothing here depends on the camera or the scene, so this frame takes 4 x 6 + 5 x 3 = 39
        // draws wherever the robot is seen from.
        for (i32 i = 0; i < 4; ++i) {
            Vec3 at = body, drift;
            at.x += BattleFraction() * 4.4f - 2.2f;
            // The range is shifted upwards, from -1.2 to 2.2, so the blasts gather above the
            // body's centre.
            at.y += BattleFraction() * 3.4f - 1.2f;
            at.z += BattleFraction() * 4.4f - 2.2f;
            drift.x = BattleFraction() * 0.1f - 0.05f;
            drift.y = BattleFraction() * 0.05f;
            drift.z = BattleFraction() * 0.1f - 0.05f;
            LargeBlast(at, drift);
        }
        for (i32 i = 0; i < 5; ++i) {
            Vec3 dir;
            dir.x = BattleFraction() * 0.56f - 0.28f;
            dir.y = BattleFraction() * 0.25f;
            dir.z = BattleFraction() * 0.56f - 0.28f;
            // A piece starts five times its direction away from the body: with dir.x at 0.2 it
            // begins one unit to the side.
            const Vec3 at{body.x + dir.x * 5.0f, body.y + dir.y * 5.0f, body.z + dir.z * 5.0f};
            Debris(at, dir);
        }
        if (scene) {
            const Vec3 eye = scene->Eye();
            const f32 dx = eye.x - worldMatrix.m[3][0], dy = eye.y - worldMatrix.m[3][1],
                      dz = eye.z - worldMatrix.m[3][2];
            const f32 distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (PilotSlot* pilot = PilotOf(*this); pilot && (IsWatched() || distance < 40.0f)) pilot->PlayDieVoice();
            PlayBattleSound(kSoundExplodeL, RobotPosition(*this));
            if (loopSound) loopSound->Stop();
            loopSound = nullptr;
            if (distance < 50.0f) {
                // The shake grows as the camera gets closer: at distance 10 it is 40 x 2.5 = 100.
                // A stronger shake already under way is kept.
                const i32 shake = static_cast<i32>((50.0f - distance) * 2.5f);
                if (shake > scene->cameraShake) scene->cameraShake = shake;
            }
        }
    } else if (f == 32) {
        // A wreck gets no frame update, so nothing later would empty the record. The counters
        // follow the input, which is why it is cleared first.
        ClearInput();
        ResetReleasedHoldCounters();
        state = kRobotStateDown;
        // The same counter now times the wreck in Run, so it must start again from 0.
        defeatFrame = 0;
    }
    return 0;
}
