// The room's working task: the pads' steps over the four panels, the rules,
// the stage, and the start of the local battle.
#include <cmath>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "app/scene/SelectInterface.h"
#include "frontend/vsroom/VSRoomScene.h"
#include "frontend/vsroom/VSRoomTasks.h"

namespace {

enum PadButton : u32 { Left = 0, Up = 1, Right = 2, Down = 3, Decide = 12, Cancel = 13 };

// A choice such as a team or a step repeats slowly under a held button, while the rates use the
// shorter interval because they move in tenths and have a long way to go.
constexpr u32 kStepRepeatMs = 1000;
constexpr u32 kRateRepeatMs = 100;
// Phases 1 and 2 ignore input for their first 31 passes.
constexpr i32 kPhaseQuietPasses = 30;
// DrawPlayers divides slideCounter by its own literal 500 to pick the robot shown, so the two
// numbers have to change together. With 3 robots the counter runs 0 to 1499, and 1499 / 500 gives
// robot 2, the last one.
constexpr i32 kSlidePasses = 500;

// Meant for single steps, since an overshoot lands on an end rather than being taken modulo: with
// count 4, -1 gives 3, while 4 and 7 both give 0. A count of 0 turns -1 into -1 again, so callers
// with a list that may be empty test for that first.
i32 Wrap(i32 value, i32 count) { return value < 0 ? count - 1 : value >= count ? 0 : value; }

}  // namespace

// Walks the cycle closed (0), player (1), computer (2) at levels 1 to 10, then closed again. At
// level 10 the increment gives 11, which closes the slot and clears the level.
void StepControlRight(i32& slotState, i32& level)
{
    if (slotState == 2) {
        if (++level > 10) {
            slotState = 0;
            level = 0;
        }
    } else if (slotState == 0) {
        slotState = 1;
    } else {
        slotState = 2;
        level = 1;
    }
}

// Runs the same cycle backwards, so a closed slot becomes a computer at level 10 and level 1 falls
// back to a player. The level 10 left on a slot being closed has no effect on the cycle: entering
// the computer state from either side sets the level anew.
void StepControlLeft(i32& slotState, i32& level)
{
    if (slotState == 2) {
        if (--level < 1) {
            slotState = 1;
            level = 0;
        }
    } else if (slotState == 1) {
        slotState = 0;
        level = 10;
    } else {
        slotState = 2;
        level = 10;
    }
}

f32 StepRate(f32 rate, i32 direction)
{
    // Stored as single precision before the bounds are tested, so the
    // bounds are reached exactly.
    f32 next = direction < 0 ? rate - 0.1f : rate + 0.1f;
    // The rates stop at their ends instead of wrapping. DrawRules shows the energy rate as
    // unlimited once it is no longer below VSRoomRateMax, so the top has to be that exact value.
    if (next < VSRoomRateMin) next = VSRoomRateMin;
    if (next > VSRoomRateMax) next = VSRoomRateMax;
    return next;
}

// The scene must already be stored in SceneInstance when its tasks are created; with a null scene
// the working task's Proc and DrawSP return without doing anything.
VSTCB::VSTCB() : scene(SceneInstance<CVSRoomScene>()) {}

VSTCB_System* VSTCB_System::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<VSTCB_System>(list, priority);
}

VSTCB_Normal* VSTCB_Normal::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<VSTCB_Normal>(list, priority);
}

VSTCB_Normal::VSTCB_Normal()
{
    // Frames relative to a panel's top left corner, indexed by step number. They repeat the
    // offsets DrawPlayers uses for the bars and pictures, so a moved row has to be changed in both
    // places.
    rows[0] = {0, 0, 200, 680};
    rows[1] = {0, 24, 200, 174};
    rows[2] = {0, 224, 200, 374};
    rows[3] = {0, 400, 200, 424};
    rows[4] = {0, 616, 200, 640};
    rows[5] = {0, 656, 200, 680};
    // Shares its index, ruleChoice, with ruleValues: DrawRules shows the name and StartBattle
    // stores the value, so both need the same order.
    ruleNames[0] = "生存战    ";
    ruleNames[1] = "战力战      ";
    stepTable[VSStepSlot] = &VSTCB_Normal::Step_Slot;
    stepTable[VSStepRobot] = &VSTCB_Normal::Step_Robot;
    stepTable[VSStepPilot] = &VSTCB_Normal::Step_Pilot;
    stepTable[VSStepTeam] = &VSTCB_Normal::Step_Team;
    stepTable[VSStepControl] = &VSTCB_Normal::Step_Control;
    stepTable[VSStepReady] = &VSTCB_Normal::Step_Ready;
    // Pad 0 is joined from the start and doesn't pass through the join branch of PlayerPhase, so
    // it needs its handler from here.
    for (Step& s : stepProc) s = stepTable[VSStepSlot];
}

// The step number selects the frame drawn and stepProc the code that runs, so they are set
// together. There is no range check: n must be an index of stepTable.
void VSTCB_Normal::GoToStep(i32 pad, i32 n)
{
    scene->step[pad] = n;
    stepProc[pad] = stepTable[n];
}

// With moves false only Cancel still acts. A negative decide leaves that button unread, for a step
// that handles it itself. With cancelFirst, Decide wins over Cancel in the same pass; otherwise
// Cancel wins.
void VSTCB_Normal::MoveSteps(i32 pad, i32 up, i32 down, bool moves, bool cancelFirst, i32 decide)
{
    // Every button is read each pass, acting or not, so its repeat timer sees
    // the release; where two act in one pass the later test sets the step.
    const auto go = [&](u32 button, i32 n, bool acts) {
        if (PadPressed(pad, button, kStepRepeatMs) && acts) GoToStep(pad, n);
    };
    go(Up, up, moves);
    go(Down, down, moves);
    if (cancelFirst) go(Cancel, VSStepSlot, true);
    if (decide >= 0) go(Decide, decide, moves);
    if (!cancelFirst) go(Cancel, VSStepSlot, true);
}

i32 VSTCB_Normal::Proc()
{
    if (!scene) return kTaskKeep;
    i32 result = kTaskKeep;
    if (phase == VSPhasePlayers) result = PlayerPhase();
    else if (phase == VSPhaseRules) result = RulePhase();
    else result = StagePhase();
    // After a switch nothing more of this scene is touched, and the result goes up to FrameBody,
    // which then skips drawing.
    if (result == kTaskSceneReplaced) return result;
    const i32 robots = scene->RobotCount();
    // Advances in all three phases, so the slide show has moved on when the players' phase
    // returns. With no robots the limit is 0 and the counter stays at 0.
    if (++slideCounter >= robots * kSlidePasses) slideCounter = 0;
    return kTaskKeep;
}

// Marks belong to slots, not pads, and computer slots need one too. Closed slots are passed over,
// but four closed slots give false, so an empty battle can't go on to the rules.
bool VSTCB_Normal::AllReady() const
{
    bool anyone = false;
    for (i32 i = 0; i < VSRoomPads; ++i) {
        const i32 state = App().players[i].slotState;
        if (state != 0 && !scene->ready[i]) return false;
        if (state > 0) anyone = true;
    }
    return anyone;
}

i32 VSTCB_Normal::PlayerPhase()
{
    for (i32 pad = 0; pad < VSRoomPads; ++pad) {
        if (!scene->joined[pad]) {
            if (PadPressed(pad, Decide, kStepRepeatMs)) {
                scene->joined[pad] = 1;
                GoToStep(pad, VSStepSlot);
            }
            // The press that joins a pad is used up here; its step handler first runs on the next
            // pass.
            continue;
        }
        if (!stepProc[pad]) continue;
        // The cursor is passed by value, so a handler works on the slot where the pad stood at the
        // start of the pass, even if it moves the cursor meanwhile.
        if ((this->*stepProc[pad])(scene->slotCursor[pad], pad) == kTaskSceneReplaced) return kTaskSceneReplaced;
    }
    // Tested after every pad has had its turn, so a mark set and taken back within one pass
    // doesn't count.
    if (AllReady()) {
        phase = VSPhaseRules;
        phaseTimer = 0;
        return kTaskKeep;
    }
    ++phaseTimer;
    return kTaskKeep;
}

// All four pads, joined or not, share one cursor and one set of rules. The timer is tested before
// it is incremented, so values 0 to 30 are the quiet passes, and every phase change resets it to
// keep the same press from acting twice.
i32 VSTCB_Normal::RulePhase()
{
    if (phaseTimer > kPhaseQuietPasses) {
        for (i32 pad = 0; pad < VSRoomPads; ++pad) {
            if (PadPressed(pad, Up, kStepRepeatMs))
                ruleCursor = ruleCursor == 0 ? VSRoomRuleRows - 1 : ruleCursor - 1;
            if (PadPressed(pad, Down, kStepRepeatMs))
                ruleCursor = ruleCursor == VSRoomRuleRows - 1 ? 0 : ruleCursor + 1;
            // Chosen after the cursor has moved, so Left and Right already use the interval of the
            // new row.
            const u32 interval = ruleCursor == 0 ? kStepRepeatMs : kRateRepeatMs;
            for (const i32 direction : {-1, 1}) {
                if (!PadPressed(pad, direction < 0 ? Left : Right, interval)) continue;
                switch (ruleCursor) {
                case 0: ruleChoice = Wrap(ruleChoice + direction, 2); break;
                case 1: hpRate = StepRate(hpRate, direction); break;
                case 2: energyRate = StepRate(energyRate, direction); break;
                case 3: costRate = StepRate(costRate, direction); break;
                default: spawnType = i8(Wrap(spawnType + direction, 2)); break;
                }
            }
            if (PadPressed(pad, Decide, kStepRepeatMs)) {
                phase = VSPhaseStage;
                if (scene->stageRing) scene->stageRing->visible = 1;
                phaseTimer = 0;
                return kTaskKeep;
            }
            if (PadPressed(pad, Cancel, kStepRepeatMs)) {
                phase = VSPhasePlayers;
                // Without this AllReady would still hold on the next pass and send the room
                // straight back to the rules.
                for (u8& r : scene->ready) r = 0;
                phaseTimer = 0;
                return kTaskKeep;
            }
        }
    }
    ++phaseTimer;
    return kTaskKeep;
}

// Left and Right turn the ring, Decide starts the battle and Cancel hides the ring and returns to
// the rules. The pad is read before the ring is tested, so the buttons are polled even without
// one.
i32 VSTCB_Normal::StagePhase()
{
    if (phaseTimer > kPhaseQuietPasses) {
        TCB_SelectInterface* ring = scene->stageRing;
        for (i32 pad = 0; pad < VSRoomPads; ++pad) {
            if (PadPressed(pad, Left, kStepRepeatMs) && ring) ring->Move(-1);
            if (PadPressed(pad, Right, kStepRepeatMs) && ring) ring->Move(1);
            // Without a stage there is nothing to fight on.
            if (PadPressed(pad, Decide, kStepRepeatMs) && ring && ring->count > 0) return StartBattle();
            if (PadPressed(pad, Cancel, kStepRepeatMs)) {
                phase = VSPhaseRules;
                // The mark at the cancelling pad's number, whichever slot it edits.
                scene->ready[pad] = 0;
                if (ring) ring->visible = 0;
                phaseTimer = 0;
                return kTaskKeep;
            }
        }
    }
    ++phaseTimer;
    return kTaskKeep;
}

// ---- the pads' steps -------------------------------------------------------------------

i32 VSTCB_Normal::Step_Slot(i32 slot, i32 pad)
{
    if (PadPressed(pad, Right, kStepRepeatMs)) scene->slotCursor[pad] = (scene->slotCursor[pad] + 1) % VSRoomPads;
    if (PadPressed(pad, Left, kStepRepeatMs))
        scene->slotCursor[pad] = (scene->slotCursor[pad] + VSRoomPads - 1) % VSRoomPads;
    // A closed slot shows only its control row, so the pad goes there to open it first.
    if (PadPressed(pad, Decide, kStepRepeatMs))
        GoToStep(pad, App().players[slot].slotState == 0 ? VSStepControl : VSStepRobot);
    // Only from this step does Cancel leave the room; in the others MoveSteps brings the pad back
    // here.
    if (PadPressed(pad, Cancel, kStepRepeatMs)) {
        SwitchScene(App(), GetVSRoomExits().title);
        return kTaskSceneReplaced;
    }
    return kTaskKeep;
}

i32 VSTCB_Normal::Step_Robot(i32 slot, i32 pad)
{
    PlayerEntry& entry = App().players[slot];
    const i32 robots = scene->RobotCount();
    const PartInventory& inventory = App().partInventory;
    for (const i32 direction : {1, -1}) {
        if (!PadPressed(pad, direction > 0 ? Right : Left, kStepRepeatMs) || robots <= 0) continue;
        // One round of the list at most: with no usable robot the choice stays.
        i32 robot = entry.robot;
        // From robot 3 of 5, Right tries 4, then 0, 1, 2 and at last 3 itself, stopping at the
        // first available one.
        for (i32 tries = 0; tries < robots; ++tries) {
            robot = Wrap(robot + direction, robots);
            // The robot list may be longer than the inventory's table; the bound keeps the index
            // inside it.
            if (u32(robot) < RobotRecordCount && inventory.robots[robot].available) {
                entry.robot = robot;
                break;
            }
        }
    }
    MoveSteps(pad, VSStepReady, VSStepPilot, true, true);
    return kTaskKeep;
}

i32 VSTCB_Normal::Step_Pilot(i32 slot, i32 pad)
{
    PlayerEntry& entry = App().players[slot];
    const i32 pilots = GetPilotRegistry()->count;
    for (const i32 direction : {1, -1}) {
        if (!PadPressed(pad, direction > 0 ? Right : Left, kStepRepeatMs)) continue;
        // With no pilot folders the choice stays on the first, never -1.
        entry.pilot = pilots > 0 ? Wrap(entry.pilot + direction, pilots) : 0;
    }
    MoveSteps(pad, VSStepRobot, VSStepTeam, true, false);
    return kTaskKeep;
}

i32 VSTCB_Normal::Step_Team(i32 slot, i32 pad)
{
    PlayerEntry& entry = App().players[slot];
    if (PadPressed(pad, Right, kStepRepeatMs)) entry.team = Wrap(entry.team + 1, 4);
    if (PadPressed(pad, Left, kStepRepeatMs)) entry.team = Wrap(entry.team - 1, 4);
    MoveSteps(pad, VSStepPilot, VSStepControl, true, false);
    return kTaskKeep;
}

i32 VSTCB_Normal::Step_Control(i32 slot, i32 pad)
{
    PlayerEntry& entry = App().players[slot];
    if (PadPressed(pad, Right, kStepRepeatMs)) StepControlRight(entry.slotState, entry.computerLevel);
    if (PadPressed(pad, Left, kStepRepeatMs)) StepControlLeft(entry.slotState, entry.computerLevel);
    // Uses the state as just changed: while the slot is closed the pad can't walk to other rows
    // and must open it or cancel.
    MoveSteps(pad, VSStepTeam, VSStepReady, entry.slotState != 0, false);
    return kTaskKeep;
}

// Toggles the mark of the panel under the cursor, so any pad can ready any slot, computers
// included. Decide is spent on the toggle, hence the -1.
i32 VSTCB_Normal::Step_Ready(i32 slot, i32 pad)
{
    if (PadPressed(pad, Decide, kStepRepeatMs)) scene->ready[slot] = scene->ready[slot] ? 0 : 1;
    MoveSteps(pad, VSStepControl, VSStepRobot, true, false, -1);
    return kTaskKeep;
}

// Copies the room's choices into the application's settings before switching, since the room's own
// tasks hold them until then. The ring's target becomes the stage number, which works because Init
// fills the ring in stage folder order.
i32 VSTCB_Normal::StartBattle()
{
    CApplication& app = App();
    for (i32 i = 0; i < VSRoomPads; ++i) app.players[i].colorSet = app.players[i].team;
    GameSettings& settings = app.gameSettings;
    settings.modeOption = 0;
    settings.chat = 0;
    settings.localRule = u32(ruleValues[ruleChoice]);
    settings.bgmList.Clear();
    settings.stage = scene->stageRing ? u32(scene->stageRing->target) : 0;
    settings.hpRate = hpRate;
    settings.energyRate = energyRate;
    settings.costRate = costRate;
    settings.popType = u8(spawnType);
    SwitchScene(app, GetVSRoomExits().battle);
    return kTaskSceneReplaced;
}
