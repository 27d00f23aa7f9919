// The rules that differ between battle modes, as callbacks on a robot's three
// lists: replacement, next bodies, random opponents, team counters and
// costs, item drops, spawn placement and health regeneration.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "battle/GameScene.h"
#include "battle/stage/BattleMap.h"
#include "robot/Robot.h"
#include "weapon/items/Items.h"

namespace {

// Looked up afresh for each use. The result can be null, so the callbacks below test it before
// they touch the scene.
CGameScene* Scene() { return FindGameScene(); }

// Index of the robot's team counters; -1 for a spectator or a bad team.
i32 CheckedTeam(const CRobot_Normal* robot)
{
    // The result indexes teamUnits and teamCosts directly, so a caller that gets -1 has to leave
    // both arrays alone.
    return robot->displayTeam >= 0 && robot->displayTeam < kTeamArraySize ? robot->displayTeam : -1;
}

// Levels run from 0 to 10. DestroyProc_DropPartsChance relies on that upper end: its divisor is
// (11 - level) * 50, which would reach zero at level 11.
i32 ClampLevel(i32 level) { return level < 0 ? 0 : level > 10 ? 10 : level; }

// Computer robots cost 70 %, taken with the single-precision 0.7 in a wider
// product so 100 costs 69 on every machine (a float product rounds to 70).
i32 ComputerCost(const CRobot_Normal* robot, i32 cost)
{
    if (robot->controlMode != kControlComputer) return cost;
    // The cast drops the fraction and 0.7f lies just below 0.7, so round results end one lower:
    // 200 gives 139 and 500 gives 349. Doing the product in f32 would change team costs.
    return static_cast<i32>(static_cast<double>(cost) * static_cast<double>(0.7f));
}

// The cost a robot's loss takes from its team.
i32 BodyCost(const CRobot_Normal* robot) { return ComputerCost(robot, (5 - robot->restBody) * 100); }

f32 EyeDistance(const Vec3& a, const f32* b)
{
    const f32 dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Row 3 of a matrix holds the translation.
Vec3 PositionOf(const CRobot_Normal* robot)
{
    return {robot->worldMatrix.m[3][0], robot->worldMatrix.m[3][1], robot->worldMatrix.m[3][2]};
}

// Runs after the new robot has taken the table entry but reads pilot, position and watched state
// from the old one, which must therefore still exist at that point.
void PlayRebirthVoice(const CRobot_Normal* old)
{
    CGameScene* scene = Scene();
    if (!scene || old->pilotIndex < 0) return;
    const Vec3 at = PositionOf(old);
    const f32 eye[3] = {scene->Eye().x, scene->Eye().y, scene->Eye().z};
    // A watched robot is heard at any distance, the others only within 40 units of the eye.
    if (!old->IsWatched() && EyeDistance(at, eye) >= 40.0f) return;
    PilotRegistry* pilots = GetPilotRegistry();
    if (pilots && old->pilotIndex < MaxPilots)
        pilots->slots[old->pilotIndex].PlayRebirthVoice();
}

// Waits for the preloaded random type; false when it could not be loaded.
bool WaitPreloadedType(CGameScene* scene)
{
    // The range test comes first, so a type number outside the table is not handed to the loader.
    const i32 type = scene->nextRandomType;
    return type >= 0 && type < kRobotTypeCount && scene->WaitTypeLoaded(type);
}

// Called once a replacement has used up the current type, so that the next one has its loading
// time during the fight. WaitPreloadedType later picks up the type stored here.
void PreloadNextRandomType(CGameScene* scene)
{
    const u32 count = UsableRobotTypeCount();
    // With no usable type the modulo below would divide by zero.
    if (count == 0) return;
    // Drawing from count * 100 and dividing by 100 gives 0 to count - 1: with 12 types the draw is
    // 0 to 1199, and 1199 becomes type 11.
    scene->nextRandomType = static_cast<i32>((GetBattleRandom().GetRand() % (count * 100)) / 100);
    scene->StartTypeLoader(scene->nextRandomType);
}

// What a replacement inherits beyond the common core. StandardReplace asks for all three, a random
// opponent keeps just the level, and a survival opponent takes none and gets its own values
// afterwards.
enum CopyFlags : u32 {
    kCopyPad = 1,
    kCopyPilot = 2,  // pilotIndex and displayName
    kCopyLevel = 4,
};

// The common core: a new robot from the old one's spawn data, carrying its
// rules, score and links, stored in the old one's table entry. Null when the
// type could not be spawned (the old robot then stays in the table).
CRobot_Normal* Replace(CRobot_Normal* old, i32 type, i32 colorSet, f32 hpScale, u32 copy)
{
    CGameScene* scene = Scene();
    if (!scene) return nullptr;
    // Position, team, control mode and angle come from the spawn fields, not from where the old
    // robot fell. A callback that edits spawnPos beforehand thus decides where the next body
    // appears. The part list is a temporary that lives until this call ends.
    CRobot_Normal* robot =
        scene->SpawnRobot(type, old->spawnPos[0], old->spawnPos[1], old->spawnPos[2], hpScale, old->spawnTeam,
                          static_cast<u8>(old->spawnControlMode), colorSet, old->spawnAngle, old->PartList().data());
    if (!robot) return nullptr;
    // The three callback lists move along, so the mode's rules also apply when the new body is
    // lost.
    robot->DestroyProcList = old->DestroyProcList;
    robot->DefeatProcList = old->DefeatProcList;
    robot->FrameProcList = old->FrameProcList;
    robot->score = old->score;
    robot->kills = old->kills;
    if (copy & kCopyLevel) robot->aiLevel = ClampLevel(old->aiLevel);
    robot->chargeGauge = old->chargeGauge;
    robot->boostGaugeMax = old->boostGaugeMax;
    // The boost gauge starts full: it takes the old maximum, not what the old body had left.
    robot->boostGauge = old->boostGaugeMax;
    if (copy & kCopyPilot) {
        robot->pilotIndex = old->pilotIndex;
        std::memcpy(robot->displayName, old->displayName, sizeof robot->displayName);
    }
    if (copy & kCopyPad) robot->padNumber = old->padNumber;
    // Includes the ships and robots that CarryOutReward called in, so they stay linked to the next
    // body.
    robot->linkedRobots = old->linkedRobots;
    robot->linkedObjects = old->linkedObjects;
    robot->killRewardBits = old->killRewardBits;
    robot->lossRewardBits = old->lossRewardBits;
    // Defeat counts losses on the old body; copying keeps that count running across bodies. The
    // kill streak is not carried over.
    robot->lossStreak = old->lossStreak;
    // Reset leaves input off, so without this the new body would not respond.
    robot->inputEnabled = 1;
    // The new robot takes over the old one's index, which matters because playerSlot and the views
    // refer to robots by index. The search stops at the first match.
    for (CRobot_Base*& entry : scene->robotTable)
        if (entry == old) {
            entry = robot;
            break;
        }
    return robot;
}

// The next body of the same fighter: same type and colours, with pad, pilot and level kept. It
// differs in the body count, HP scale and immunity that the caller passes.
CRobot_Normal* StandardReplace(CRobot_Normal* old, i32 restBody, f32 hpScale, i32 immunity)
{
    CRobot_Normal* robot =
        Replace(old, old->spawnType, old->spawnColorSet, hpScale, kCopyPad | kCopyPilot | kCopyLevel);
    if (!robot) return nullptr;
    PlayRebirthVoice(old);
    robot->restBody = restBody;
    // Zero means no request, and leaves the value the spawn has set.
    if (immunity) robot->hitImmunity = immunity;
    return robot;
}

// Turns a spawn result into a callback result: 2 for replaced, 0 for not replaced.
i32 Replaced(const CRobot_Normal* robot) { return robot ? 2 : 0; }

// An online player with nothing left: out on every game alike, since the
// state is part of the battle every game must hold the same; only the own
// player's camera moves on to a robot still fighting.
void NetOut(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene) return;
    const i32 team = CheckedTeam(robot);
    // The counter is stored unsigned but counted as signed: one below 0 is stored as 0xFFFFFFFF
    // and reads back as -1.
    if (team >= 0) scene->teamUnits[team] = static_cast<u32>(static_cast<i32>(scene->teamUnits[team]) - 1);
    // Set before the scan below, which accepts live robots only, so the camera cannot settle on
    // this robot again.
    robot->state = kRobotStateOut;
    const u32 own = scene->playerSlot;
    // A slot outside the table, or one holding another robot, means the own player is not the one
    // who is out, and the views stay as they are.
    if (own >= static_cast<u32>(kRobotTableSize) || scene->robotTable[static_cast<i32>(own)] != robot) return;
    // Takes the first live robot in table order, whatever its team. If none is live, the camera
    // keeps its robot.
    for (i32 i = 0; i < kRobotTableSize; ++i)
        if (scene->robotTable[i] && scene->robotTable[i]->state == kRobotStateLive) {
            if (scene->currentView) scene->currentView->player = static_cast<u32>(i);
            if (scene->views.IsCreated()) scene->views[0].player = static_cast<u32>(i);
            break;
        }
}

// -1 when the team has no cost left, else 2 replaced or 0 not.
i32 TeamCostReplace(CRobot_Normal* robot, i32 immunity, CRobot_Normal** replaced)
{
    CGameScene* scene = Scene();
    const i32 team = CheckedTeam(robot);
    // Returns 0 and not -1, because DefeatProc_NetTeamCostRespawn takes -1 as the sign to put the
    // robot out.
    if (!scene || team < 0) return 0;
    const i32 cost = BodyCost(robot);
    const i32 left = static_cast<i32>(scene->teamCosts[team]);
    // The pool is only read here. The two penalty callbacks take the cost out of it.
    if (left <= 0) return -1;
    // A pool too small for a whole body buys a weaker one. With restBody 2 the cost is 300 for a
    // human; if 150 are left, the ratio is 0.5 and the HP scale is halved. A cost of 0 skips the
    // division.
    const f32 ratio = cost > 0 && left < cost ? static_cast<f32>(left) / static_cast<f32>(cost) : 1.0f;
    *replaced = StandardReplace(robot, robot->restBody, robot->spawnHpScale * ratio, immunity);
    return Replaced(*replaced);
}

void DropItem(CRobot_Normal* robot, i32 kind, bool withVelocity, f32 value)
{
    // The item appears at the body node when the model has one, else at the robot's origin.
    const Mat4& m = robot->frameBodyD ? robot->frameBodyD->world : robot->worldMatrix;
    const Vec3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    Vec3 velocity;
    if (withVelocity) {
        // Spreads the item sideways by -0.05 up to just under 0.05. The draws run x, z, then life;
        // adding or swapping one shifts what later users of the battle random receive.
        velocity.x = static_cast<f32>(GetBattleRandom().GetRand() / 4294967296.0 * 0.1 - 0.05);
        velocity.y = 0.05f;
        velocity.z = static_cast<f32>(GetBattleRandom().GetRand() / 4294967296.0 * 0.1 - 0.05);
    }
    // Gives a life of 6000 to 6600, both included.
    const i32 life = static_cast<i32>(GetBattleRandom().GetRand() % 601) + 6000;
    DropBattleItem(robot, kind, at, velocity, life, value);
}

// The arcade story's difficulty (0..2) while one runs, else -1.
f32 StoryDifficulty() { return static_cast<f32>(CRobot_Normal::storyDifficulty); }

}  // namespace

void AppendWholeCharacters(char* text, size_t capacity, const char* suffix)
{
    // Without this, capacity - 1 would wrap around and the next line would write far outside the
    // buffer.
    if (capacity == 0) return;
    // Ends the text inside the buffer first, so that strlen cannot run past it.
    text[capacity - 1] = '\0';
    size_t length = std::strlen(text);
    // Copies bytes while one place remains for the terminator. A suffix that does not fit is cut,
    // perhaps inside a character, which the steps below repair.
    for (const char* s = suffix; *s && length + 1 < capacity; ++s) text[length++] = *s;
    text[length] = '\0';
    // Never leave half a character at the end.
    size_t end = length;
    while (end > 0 && (static_cast<u8>(text[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0) {
        const u8 lead = static_cast<u8>(text[end - 1]);
        // The lead byte of a UTF-8 character tells its full length. If E6 8F is all that fitted of
        // a three-byte character, 2 is less than 3 and the text is cut at E6.
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (length - (end - 1) < need) text[end - 1] = '\0';
    }
}

// Hands on restBody unchanged, so a robot under this rule can come back any number of times.
i32 CRobot_Normal::DefeatProc_Respawn(CRobot_Normal* robot)
{
    return Replaced(StandardReplace(robot, robot->restBody, robot->spawnHpScale, 0));
}

i32 CRobot_Normal::DefeatProc_RandomOpponent(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene || !WaitPreloadedType(scene)) return 0;
    // Copies the level but neither pad nor name. The next line adds the pilot index alone, so the
    // display name stays as the spawn made it.
    CRobot_Normal* next = Replace(robot, scene->nextRandomType, robot->spawnColorSet, robot->spawnHpScale, kCopyLevel);
    if (!next) return 0;
    next->pilotIndex = robot->pilotIndex;
    PlayRebirthVoice(robot);
    // Has to follow the replacement, which reads nextRandomType. Without it the next loss would
    // bring the same type again.
    PreloadNextRandomType(scene);
    return 2;
}

i32 CRobot_Normal::DefeatProc_SurvivalNextOpponent(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene || !WaitPreloadedType(scene)) return 0;
    const i32 colorSet = static_cast<i32>(GetBattleRandom().GetRand() % 4);
    CRobot_Normal* next = Replace(robot, scene->nextRandomType, colorSet, robot->spawnHpScale, 0);
    if (!next) return 0;
    // The pilot is drawn from the application's random, not the battle's, so the number of draws
    // made here does not move the battle sequence.
    cMTRand& menu = GetApplication()->random;
    PilotRegistry* pilots = GetPilotRegistry();
    // The chance is one in two. The draw stands first in the condition, so it is made even when
    // there are no pilots.
    if (menu.GetRand() % 1000 < 500 && pilots && pilots->count > 0) {
        const i32 i = static_cast<i32>((menu.GetRand() % (static_cast<u32>(pilots->count) * 100)) / 100);
        if (i < MaxPilots) {
            // An empty name marks a slot that is not loaded yet. If it is still empty after
            // loading, the opponent keeps the pilot and name it was spawned with.
            if (pilots->slots[i].name[0] == '\0') pilots->LoadPilot(i);
            if (pilots->slots[i].name[0] != '\0') {
                next->pilotIndex = i;
                std::snprintf(next->displayName, sizeof next->displayName, "%s", pilots->slots[i].name);
            }
        }
    }
    // One level above the beaten robot, up to 10: after level 3 comes 4, after 10 comes 10 again.
    next->aiLevel = ClampLevel(robot->aiLevel + 1);
    char level[16];
    std::snprintf(level, sizeof level, ":Lv%d", next->aiLevel);
    // Comes after the pilot's name is written, since that step replaces the whole display name and
    // would wipe the level.
    AppendWholeCharacters(next->displayName, sizeof next->displayName, level);
    PreloadNextRandomType(scene);
    return 2;
}

// Spends one body per loss: restBody 2 brings a robot with 1, and at 0 the callback declines.
// DefeatProc_NextBodyImmune does the same but starts the new body with hitImmunity 60.
i32 CRobot_Normal::DefeatProc_NextBody(CRobot_Normal* robot)
{
    if (robot->restBody < 1) return 0;
    return Replaced(StandardReplace(robot, robot->restBody - 1, robot->spawnHpScale, 0));
}

i32 CRobot_Normal::DefeatProc_NextBodyImmune(CRobot_Normal* robot)
{
    if (robot->restBody < 1) return 0;
    return Replaced(StandardReplace(robot, robot->restBody - 1, robot->spawnHpScale, 60));
}

i32 CRobot_Normal::DefeatProc_TeamCostRespawn(CRobot_Normal* robot)
{
    CRobot_Normal* next = nullptr;
    const i32 result = TeamCostReplace(robot, 0, &next);
    // An empty pool counts as plain "not replaced" here; unlike the online rule, the robot is not
    // put out.
    return result < 0 ? 0 : result;
}

i32 CRobot_Normal::DefeatProc_NetNextBody(CRobot_Normal* robot)
{
    if (robot->restBody >= 1) return Replaced(StandardReplace(robot, robot->restBody - 1, robot->spawnHpScale, 60));
    NetOut(robot);
    return 0;
}

i32 CRobot_Normal::DefeatProc_NetRespawn(CRobot_Normal* robot)
{
    return Replaced(StandardReplace(robot, robot->restBody, robot->spawnHpScale, 60));
}

i32 CRobot_Normal::DefeatProc_NetTeamCostRespawn(CRobot_Normal* robot)
{
    CRobot_Normal* next = nullptr;
    const i32 result = TeamCostReplace(robot, 60, &next);
    if (result < 0) {
        NetOut(robot);
        return 0;
    }
    // Replace does not carry tacticalRules and Reset clears them, so they are copied here. next
    // stays null when no body was spawned.
    if (next) next->tacticalRules = robot->tacticalRules;
    return result;
}

i32 CRobot_Normal::DefeatProc_TeamRestCount(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    const i32 team = CheckedTeam(robot);
    if (scene && team >= 0) scene->teamUnits[team] = static_cast<u32>(static_cast<i32>(scene->teamUnits[team]) - 1);
    return 0;
}

// Moves just the spawn point and returns 0. It has to run before a replacing callback, since
// Replace reads spawnPos.
i32 CRobot_Normal::DefeatProc_RandomStartPoint(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene) return 0;
    const Mat4 at = scene->battleMap.PickRandomStartPoint();
    for (i32 i = 0; i < 3; ++i) robot->spawnPos[i] = at.m[3][i];
    return 0;
}

i32 CRobot_Normal::PlaceAtRandomPoint(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene) return 0;
    const Mat4 at = scene->battleMap.PickRandomStartPoint();
    for (i32 i = 0; i < 3; ++i) {
        robot->spawnPos[i] = at.m[3][i];
        robot->worldMatrix.m[3][i] = at.m[3][i];
    }
    // The previous matrix follows, so the jump does not look like one frame's movement across the
    // map.
    robot->prevWorldMatrix = robot->worldMatrix;
    return 0;
}

i32 CRobot_Normal::DefeatProc_DropSpawnToGround(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    if (!scene) return 0;
    // Starts 1 above the spawn point, so that a point lying exactly on the ground still meets it
    // from above.
    const Vec3 from{robot->spawnPos[0], robot->spawnPos[1] + 1.0f, robot->spawnPos[2]};
    const Vec3 to{from.x, from.y - 100000.0f, from.z};
    f32 distance = 0.0f;
    // From spawn height 10 the segment starts at 11; a hit after 4 gives height 7. Without a hit
    // the height is kept.
    if (scene->HitTestMapSegment(&from, &to, &distance, nullptr)) robot->spawnPos[1] = from.y - distance;
    return 0;
}

// Leaves an item in the robot's place. It returns 2 as a replacement does, though no new robot is
// made, and takes the robot out of the table itself.
i32 CRobot_Normal::DefeatProc_DropSummonItem(CRobot_Normal* robot)
{
    const Mat4& m = robot->frameBodyD ? robot->frameBodyD->world : robot->worldMatrix;
    const Vec3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    const i32 life = static_cast<i32>(GetBattleRandom().GetRand() % 601) + 6000;
    DropBattleItem(robot, kItemSummon, at, Vec3{}, life, 0.0f);
    robot->ForgetInRobotTable();
    return 2;
}

// Takes the loss from the pool, which may go below zero: 200 left minus 300 is stored as -100, and
// TeamCostReplace then finds nothing left.
i32 CRobot_Normal::DestroyProc_TeamCostPenalty(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    const i32 team = CheckedTeam(robot);
    if (scene && team >= 0)
        scene->teamCosts[team] = static_cast<u32>(static_cast<i32>(scene->teamCosts[team]) - BodyCost(robot));
    return 0;
}

i32 CRobot_Normal::DestroyProc_NetTeamCostPenalty(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    const i32 team = CheckedTeam(robot);
    // About half the offline cost, in whole hundreds. restBody 0 gives 300, 1 and 2 give 200, 3
    // and 4 give 100, and 5 gives 0. The computer's reduction comes last, so its 300 becomes 209.
    const i32 cost = ComputerCost(robot, static_cast<i32>(static_cast<f32>(5 - robot->restBody) * 0.5f + 0.5f) * 100);
    if (scene && team >= 0) scene->teamCosts[team] = static_cast<u32>(static_cast<i32>(scene->teamCosts[team]) - cost);
    return 0;
}

i32 CRobot_Normal::DestroyProc_DropPartsChance(CRobot_Normal* robot)
{
    robot->aiLevel = ClampLevel(robot->aiLevel);
    // The higher the level, the surer the drop. Level 0 draws from 550 and drops on 81 of them,
    // about 15 %; level 9 draws from 100 and drops on 81 %; level 10 draws from 50, so it drops
    // every time.
    const u32 roll = GetBattleRandom().GetRand() % static_cast<u32>((11 - robot->aiLevel) * 50);
    if (roll > 80) return 0;
    const f32 difficulty = StoryDifficulty();
    // Outside the story the value is 1; inside it is twice the difficulty, so 2 gives 4.
    // DestroyProc_DropParts multiplies by 50 instead.
    DropItem(robot, kItemParts, true, difficulty < 0.0f ? 1.0f : 2.0f * difficulty);
    return 0;
}

i32 CRobot_Normal::DestroyProc_DropParts(CRobot_Normal* robot)
{
    const f32 difficulty = StoryDifficulty();
    DropItem(robot, kItemParts2, true, difficulty < 0.0f ? 1.0f : 50.0f * difficulty);
    return 0;
}

i32 CRobot_Normal::FrameProc_RegenerateHp(CRobot_Normal* robot)
{
    CGameScene* scene = Scene();
    const u32 frame = scene ? scene->frameCount : 0;
    // Damage shows as HP below the value kept by the last call, and restarts the wait of 300
    // calls.
    if (robot->hp < robot->regenLastHp) robot->regenDelay = 300;
    if (robot->regenDelay < 1) {
        // One point on frames divisible by 3, up to the maximum.
        if (frame % 3 == 0 && robot->hp < robot->hpMax) ++robot->hp;
    } else {
        --robot->regenDelay;
    }
    // Stored after healing, so that the next call compares with what this one left behind.
    robot->regenLastHp = robot->hp;
    return 0;
}
