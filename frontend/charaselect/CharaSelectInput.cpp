// The selection's fades, its state machine and the mode starters.
#include <cmath>

#include "app/core/Application.h"
#include "app/player/PilotRegistry.h"
#include "app/scene/SelectInterface.h"
#include "app/scene/TitleScene.h"
#include "battle/GameScene.h"
#include "engine/sound/SoundManager.h"
#include "frontend/charaselect/CharaSelectScene.h"
#include "frontend/charaselect/CharaSelectTasks.h"
#include "frontend/Hooks.h"
#include "platform/input/Keyboard.h"
#include "platform/math/Math.h"
#include "robot/RobotType.h"

namespace {

constexpr u32 PadLeft = 0, PadRight = 2, PadSecond = 5, PadStart = 12, PadCancel = 13;
constexpr u32 OncePerPress = 10000, Repeat = 1000, Held = 0;
constexpr i32 KeyF4 = 0x73;
constexpr u32 BlackPriority = 100000;
// Degrees to radians: 30 degrees becomes about 0.5236.
constexpr f32 kDegrees = 0.017453f;

// Moves a ring's selection by step, wrapped; an empty ring stays.
void MoveRing(TCB_SelectInterface* ring, i32 step)
{
    if (!ring || ring->count <= 0) return;
    // The remainder of a negative number is negative in C++, hence the added count and the second
    // remainder. With 4 cards, target 1 and step -10: -9 % 4 is -1, plus 4 is 3.
    ring->target = ((ring->target + step) % ring->count + ring->count) % ring->count;
}

// Sets both flags together, so that a ring is never left shown but inactive by a step change. A
// null ring is ignored, as in the other ring helpers.
void Show(TCB_SelectInterface* ring, bool on)
{
    if (!ring) return;
    ring->active = on ? 1 : 0;
    ring->visible = on ? 1 : 0;
}

// Ends a glide at once by putting the position on the target.
void Snap(TCB_SelectInterface* ring)
{
    if (ring) ring->position = f32(ring->target);
}

void DecideSound() { GetSoundManager().PlaySlot(CharaSoundDecide, kVolumeSlotEffects, 0); }

// The colour set robot r is spawned with: its chosen set when that is one
// of the ten and owned, else its first owned set, else 0.
i32 ChosenColour(i32 r)
{
    // The index is checked before the record is read, and chosenColour before it indexes
    // colourOwned. If set 3 is chosen but not owned and sets 1 and 5 are, the result is 1.
    if (r < 0 || u32(r) >= RobotRecordCount) return 0;
    const RobotRecord& record = App().partInventory.robots[r];
    if (record.chosenColour < 10 && record.colourOwned[record.chosenColour]) return i32(record.chosenColour);
    for (i32 i = 0; i < 10; ++i)
        if (record.colourOwned[i]) return i;
    return 0;
}

// Picks among all robot folders, not just the owned ones: a value of 13 with 5 folders gives 3.
// With no folders it gives -1. The number is drawn from the battle generator before that test, so
// each call advances its sequence.
i32 RandomRobot()
{
    const u32 types = App().robotFolders.count;
    const u32 value = GetBattleRandom().GetRand();
    return types ? i32(value % types) : -1;
}

// The chosen robot and pilot into a participant.
void WritePlayer(PlayerEntry& entry)
{
    // Reads the rings and entries of the living scene, so it has to run before SwitchScene.
    // Without a chosen robot it writes robot -1 and colour set 0; without a pilot ring, pilot 0.
    const CCharaSelectScene& scene = CharaScene();
    const CharaSelectEntry* chosen = scene.SelectedEntry();
    const i32 r = chosen ? chosen->robotIndex : -1;
    entry.robot = r;
    entry.pilot = scene.pilotRing ? scene.pilotRing->target : 0;
    entry.colorSet = ChosenColour(r);
}

void OfflineBattleSettings()
{
    GameSettings& settings = App().gameSettings;
    settings.modeOption = 0;
    settings.chat = 0;
}

// Must be the last step of a starter: the scene and its tasks may be gone once SwitchScene
// returns. The result makes FrameBody and Frame return without using the scene again.
i32 ToBattle()
{
    SwitchScene(App(), GetCharaSelectExits().battle);
    return kTaskSceneReplaced;
}

}  // namespace

// One shared set of functions that give the next scenes, handed out by reference, so a caller can
// put others in before the selection ends. ToBattle and CCTCB_GoTitle look them up at the moment
// of leaving.
CharaSelectExits& GetCharaSelectExits()
{
    static CharaSelectExits exits{GetGameSceneAsBase, GetTitleSceneAsBase};
    return exits;
}

// ---- fades -----------------------------------------------------------------

CCTCB_DrawPS_Black* CCTCB_DrawPS_Black::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_DrawPS_Black>(list, priority);
}

CCTCB_Proc_CharaSelStart* CCTCB_Proc_CharaSelStart::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_Proc_CharaSelStart>(list, priority);
}

// Called after Create, because the black cover goes into the list that owns this task. The screen
// starts fully black; if no cover could be made, the count still runs.
void CCTCB_Proc_CharaSelStart::Start()
{
    counter = 255;
    fade = CCTCB_DrawPS_Black::Create(static_cast<CList<TCB>*>(owner), BlackPriority);
    if (fade) fade->level = 255;
}

// Takes 6 off the black each call: 255, 249, 243 and so on. The 43rd call brings the counter to
// -3, which ends the fade and opens the robot step.
i32 CCTCB_Proc_CharaSelStart::Proc()
{
    if (fade) fade->level = u32(counter) & 0xFF;
    counter -= 6;
    if (counter > 0) return kTaskKeep;
    counter = 0;
    CCharaSelectScene& scene = CharaScene();
    scene.state = CharaStateRobot;
    // The robot ring glides from here on: the preview reloads only once it
    // has come to rest on the highlighted robot.
    Show(scene.robotRing, true);
    if (fade) fade->level = CCTCB_DrawPS_Black::Finished;
    // The cover is told to finish and then forgotten, so this task never touches it afterwards.
    fade = nullptr;
    return kTaskRemove;
}

// Creating a starter does not begin its fade; StartMode makes this call, which puts a still
// transparent cover into the same list.
void CCTCB_Starter::StartFadeOut()
{
    counter = 0;
    fade = CCTCB_DrawPS_Black::Create(static_cast<CList<TCB>*>(owner), BlackPriority);
    if (fade) fade->level = 0;
}

// The black grows by 6 each call, and the 43rd call reaches 258 and launches. Launch comes last,
// since it may replace the scene this task belongs to.
i32 CCTCB_Starter::Proc()
{
    if (fade) fade->level = u32(counter) & 0xFF;
    counter += 6;
    if (counter < 256) return kTaskKeep;
    // Kept at 255 so that a starter which stays in the list passes the test at once next frame
    // (255 + 6 = 261) and launches again. CCTCB_GoNormal depends on this.
    counter = 255;
    if (fade) fade->level = CCTCB_DrawPS_Black::Finished;
    fade = nullptr;
    return Launch();
}

// ---- the state machine ------------------------------------------------------

CCTCB_Proc_SystemKey* CCTCB_Proc_SystemKey::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_Proc_SystemKey>(list, priority);
}

// The shared way out of a step: begin the starter's fade and, if asked, play the confirm sound. A
// null starter gives the sound but no fade.
void CCTCB_Proc_SystemKey::StartMode(CCTCB_Starter* starter, bool decideSound)
{
    if (starter) starter->StartFadeOut();
    if (decideSound) DecideSound();
}

// Runs once per frame: camera and model matrices first, in whatever state, then the input of the
// current step. The result goes to FrameBody, so a step decides here whether the frame is drawn.
i32 CCTCB_Proc_SystemKey::Proc()
{
    CCharaSelectScene& scene = CharaScene();
    CApplication& app = App();

    // The camera circles the preview once every 1,200 frames, 30 degrees above it.
    scene.cameraAngle += 0.3f;
    Mat4 t, rx, ry, m;
    // The order counts: the camera is first moved back and up, then tilted, then turned about the
    // vertical axis. Turning before moving would spin it on the spot instead of leading it round
    // the model.
    plat::MatrixTranslation(&t, 0.0f, 1.0f, -2.5f);
    plat::MatrixRotationX(&rx, 30.0f * kDegrees);
    plat::MatrixRotationY(&ry, scene.cameraAngle * kDegrees);
    plat::MatrixMultiply(&m, &t, &rx);
    plat::MatrixMultiply(&scene.camera.world, &m, &ry);
    scene.camera.Apply();
    // The model stands still at the origin and the camera does the moving, so its matrices are
    // rebuilt from identity. A model whose file did not load has no root and is passed over.
    if (scene.previewModel && scene.previewModel->hierarchy.root) {
        const Mat4 identity = Mat4::Identity();
        scene.previewModel->hierarchy.baseMatrix = identity;
        scene.previewModel->hierarchy.UpdateMatricesEx(&identity);
    }

    // F4 toggles the glow. If it is on it goes off; if it is off it comes on, except with shaders
    // disabled, when the result is 0 either way.
    if (app.IsKeyRepeat(KeyF4, 100000)) app.video.hdr = app.video.hdr || app.video.disableShader ? 0 : 1;

    // Indexed by scene.state, so the order must match the values of CharaStateRobot,
    // CharaStatePilot, CharaStateStage and CharaStateMusic, counted from 0.
    static constexpr Step kSteps[] = {&CCTCB_Proc_SystemKey::Step_Robot, &CCTCB_Proc_SystemKey::Step_Pilot,
                                      &CCTCB_Proc_SystemKey::Step_Stage, &CCTCB_Proc_SystemKey::Step_Music};
    // States outside the table read no input, but the camera above keeps moving.
    if (scene.state < 0 || scene.state >= i32(std::size(kSteps))) return kTaskKeep;
    return (this->*kSteps[scene.state])();
}

i32 CCTCB_Proc_SystemKey::Step_Robot()
{
    CCharaSelectScene& scene = CharaScene();
    const i32 pad = scene.playerIndex;
    const GameMode mode = App().gameSettings.gameMode;
    if (scene.robotEntryCount > 0 && PadPressed(pad, PadStart, OncePerPress)) {
        scene.state = CharaStatePilot;
        // Snapping also satisfies the rest test at the end, so a preview still missing is loaded
        // in this same frame unless the selection moves too. The robot ring is not hidden; the
        // pilot step draws its dark layer.
        Snap(scene.robotRing);
        Show(scene.pilotRing, true);
    }
    // The old preview goes as soon as the selection moves, and the null pointer is what later asks
    // for a new one. It must be cleared, as Proc and the draw tasks test it every frame.
    if (PadPressed(pad, PadLeft, Repeat)) {
        MoveRing(scene.robotRing, -1);
        delete scene.previewModel;
        scene.previewModel = nullptr;
    } else if (PadPressed(pad, PadRight, Repeat)) {
        MoveRing(scene.robotRing, 1);
        delete scene.previewModel;
        scene.previewModel = nullptr;
    }
    // The choosing player's pad can cancel, and pad 0 can as well when another player chooses. The
    // test of pad against 0 keeps pad 0 from being asked twice.
    if (PadPressed(pad, PadCancel, OncePerPress) || (pad != 0 && PadPressed(0, PadCancel, OncePerPress))) {
        if (mode == GameMode::Arcade) return 11;
        // Leaving the robot state keeps a second cancel from making another starter while the fade
        // runs.
        scene.state = CharaStateLeaving;
        StartMode(CCTCB_GoTitle::Create(static_cast<CList<TCB>*>(owner), 1), false);
        return kTaskSceneReplaced;
    }
    // The preview of the highlighted robot, once the ring stands still; a
    // model that does not load is tried again next frame.
    TCB_SelectInterface* ring = scene.robotRing;
    const CharaSelectEntry* entry = scene.SelectedEntry();
    // The position is a fraction while the ring glides, so rest is a small distance and not
    // equality: target 3 and position 2.995 passes, 2.98 waits. Passing robots quickly therefore
    // loads none of the models in between.
    if (ring && entry && std::fabs(f32(ring->target) - ring->position) < 0.01f &&
        (!scene.previewModel || !scene.previewModel->hierarchy.root))
        scene.LoadPreview(entry->robotIndex);
    return kTaskKeep;
}

i32 CCTCB_Proc_SystemKey::Step_Pilot()
{
    CCharaSelectScene& scene = CharaScene();
    const i32 pad = scene.playerIndex;
    CList<TCB>* list = static_cast<CList<TCB>*>(owner);
    // Holding the second button moves by 10 pilots; MoveRing wraps a stride longer than the ring
    // too.
    const i32 stride = PadPressed(pad, PadSecond, Held) ? 10 : 1;
    if (PadPressed(pad, PadLeft, Repeat))
        MoveRing(scene.pilotRing, -stride);
    else if (PadPressed(pad, PadRight, OncePerPress))
        MoveRing(scene.pilotRing, stride);

    const PilotRegistry& pilots = *GetPilotRegistry();
    const i32 p = scene.pilotRing ? scene.pilotRing->target : -1;
    // The range is checked before the slot is read. An empty name marks a slot that can be
    // highlighted but not confirmed.
    const bool named = p >= 0 && p < pilots.count && pilots.slots[p].name[0] != '\0';
    if (named && PadPressed(pad, PadStart, OncePerPress)) {
        Snap(scene.pilotRing);
        Show(scene.pilotRing, false);
        // Arcade and Fleet have no stage or music step and start their fade here. Survival,
        // Practice and Team go on to the stage, whose large picture is loaded at once so that the
        // step opens with it.
        switch (App().gameSettings.gameMode) {
        case GameMode::Arcade:
            StartMode(CCTCB_GoNormal::Create(list, 1), true);
            scene.state = CharaStateStarted;
            break;
        case GameMode::Survival:
        case GameMode::Practice:
        case GameMode::Team:
            scene.state = CharaStateStage;
            Show(scene.stageRing, true);
            scene.LoadStagePicture(scene.stageRing ? scene.stageRing->target : -1);
            break;
        case GameMode::Fleet:
            StartMode(CCTCB_GoBlitzTactics::Create(list, 1), true);
            scene.state = CharaStateStarted;
            break;
        default:
            break;
        }
    }
    // The state is tested again because the confirm above may have changed it; without this, a
    // cancel in the same frame would undo a start already under way.
    if (scene.state == CharaStatePilot && PadPressed(pad, PadCancel, OncePerPress)) {
        scene.state = CharaStateRobot;
        Snap(scene.pilotRing);
        Show(scene.pilotRing, false);
    }
    return kTaskKeep;
}

i32 CCTCB_Proc_SystemKey::Step_Stage()
{
    CCharaSelectScene& scene = CharaScene();
    const i32 pad = scene.playerIndex;
    if (scene.stageRing && scene.stageRing->count > 0 && PadPressed(pad, PadStart, OncePerPress)) {
        // The ring index can be stored directly, because Init gives each stage folder the card of
        // the same number.
        App().gameSettings.stage = u32(scene.stageRing->target);
        scene.state = CharaStateMusic;
        Show(scene.stageRing, false);
        Show(scene.bgmRing, true);
        return kTaskKeep;
    }
    if (PadPressed(pad, PadLeft, Repeat)) {
        MoveRing(scene.stageRing, -1);
        // The large picture follows every move at once, unlike the robot preview, which waits for
        // its ring to rest.
        scene.LoadStagePicture(scene.stageRing ? scene.stageRing->target : -1);
    } else if (PadPressed(pad, PadRight, Repeat)) {
        MoveRing(scene.stageRing, 1);
        scene.LoadStagePicture(scene.stageRing ? scene.stageRing->target : -1);
    } else if (PadPressed(pad, PadCancel, Repeat)) {
        scene.state = CharaStatePilot;
        Show(scene.pilotRing, true);
        Show(scene.stageRing, false);
    }
    return kTaskKeep;
}

// One action per frame, left taking precedence and confirm coming last. The choice is stored
// before a starter is made, and the starter launches when its fade is over.
i32 CCTCB_Proc_SystemKey::Step_Music()
{
    CCharaSelectScene& scene = CharaScene();
    const i32 pad = scene.playerIndex;
    CList<TCB>* list = static_cast<CList<TCB>*>(owner);
    if (PadPressed(pad, PadLeft, Repeat)) {
        MoveRing(scene.bgmRing, -1);
    } else if (PadPressed(pad, PadRight, Repeat)) {
        MoveRing(scene.bgmRing, 1);
    } else if (PadPressed(pad, PadCancel, Repeat)) {
        scene.state = CharaStateStage;
        Show(scene.stageRing, true);
        Show(scene.bgmRing, false);
    } else if (PadPressed(pad, PadStart, OncePerPress)) {
        MyBgmList& music = App().gameSettings.bgmList;
        const i32 n = i32(music.entries.size());
        // The songs come first, then the default card, then the random one. With 5 songs, cards 0
        // to 4 store themselves, 5 stores -1 and 6 stores -2. Without a ring the default is taken.
        const i32 s = scene.bgmRing ? scene.bgmRing->target : n;
        music.selectedBgm = s == n ? -1 : s == n + 1 ? -2 : s;
        switch (App().gameSettings.gameMode) {
        case GameMode::Survival: StartMode(CCTCB_GoSurvival::Create(list, 1), true); break;
        case GameMode::Practice: StartMode(CCTCB_GoPractice::Create(list, 1), true); break;
        case GameMode::Team: StartMode(CCTCB_GoTeamBattle::Create(list, 1), true); break;
        default: break;
        }
        // Removing this task stops input and the camera for the whole fade. The state stays at
        // music, so that panel remains under the growing black.
        return kTaskRemove;
    }
    return kTaskKeep;
}

// ---- the starters -------------------------------------------------------------

CCTCB_GoTitle* CCTCB_GoTitle::Create(CList<TCB>* list, u32 priority) { return CreateInList<CCTCB_GoTitle>(list, priority); }
CCTCB_GoNormal* CCTCB_GoNormal::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_GoNormal>(list, priority);
}
CCTCB_GoBlitzTactics* CCTCB_GoBlitzTactics::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_GoBlitzTactics>(list, priority);
}
CCTCB_GoSurvival* CCTCB_GoSurvival::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_GoSurvival>(list, priority);
}
CCTCB_GoPractice* CCTCB_GoPractice::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_GoPractice>(list, priority);
}
CCTCB_GoTeamBattle* CCTCB_GoTeamBattle::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<CCTCB_GoTeamBattle>(list, priority);
}

// Nothing is written to the players or the settings on this way out.
i32 CCTCB_GoTitle::Launch()
{
    SwitchScene(App(), GetCharaSelectExits().title);
    return kTaskSceneReplaced;
}

i32 CCTCB_GoNormal::Launch()
{
    // Runs again each frame: the arcade screen reads 10 until it deletes
    // this scene.
    CApplication& app = App();
    // The one starter that writes the choosing player's own slot; the battle starters below write
    // slot 0.
    PlayerEntry& entry = app.players[CharaScene().playerIndex];
    WritePlayer(entry);
    entry.team = 0;
    entry.slotState = 1;
    OfflineBattleSettings();
    app.gameSettings.bgmList.Clear();
    return 10;
}

// The fleet mode skips the stage and music steps, so stage 0 is set here and the music list is
// cleared. Slots 1 to 3 get robot -1, the value WritePlayer also uses for no robot.
i32 CCTCB_GoBlitzTactics::Launch()
{
    CApplication& app = App();
    WritePlayer(app.players[0]);
    for (i32 i = 1; i <= 3; ++i) app.players[i].robot = -1;
    app.gameSettings.stage = 0;
    OfflineBattleSettings();
    app.gameSettings.bgmList.Clear();
    return ToBattle();
}

// Slot 1 stays without a robot, and slots 2 and 3 get random ones in colour set 1, drawn in that
// order from the battle generator.
i32 CCTCB_GoSurvival::Launch()
{
    CApplication& app = App();
    WritePlayer(app.players[0]);
    app.players[1].robot = -1;
    app.players[1].colorSet = 0;
    for (i32 i = 2; i <= 3; ++i) {
        app.players[i].robot = RandomRobot();
        app.players[i].colorSet = 1;
    }
    OfflineBattleSettings();
    // Only the pictures are released, not the list as in CCTCB_GoBlitzTactics: selectedBgm, set in
    // Step_Music, refers to its entries.
    app.gameSettings.bgmList.ReleasePictures();
    return ToBattle();
}

// A single random robot goes into slot 1, unlike survival and team battle, which leave that slot
// without one.
i32 CCTCB_GoPractice::Launch()
{
    CApplication& app = App();
    WritePlayer(app.players[0]);
    app.players[1].robot = RandomRobot();
    app.players[1].colorSet = 1;
    OfflineBattleSettings();
    app.gameSettings.bgmList.ReleasePictures();
    return ToBattle();
}

// Uses the same slots as survival: the player in 0, none in 1 and random robots in 2 and 3.
i32 CCTCB_GoTeamBattle::Launch()
{
    CApplication& app = App();
    WritePlayer(app.players[0]);
    app.players[1].robot = -1;
    for (i32 i = 2; i <= 3; ++i) app.players[i].robot = RandomRobot();
    OfflineBattleSettings();
    app.gameSettings.bgmList.ReleasePictures();
    return ToBattle();
}
