/*
 * Runs the arcade screens around the battles: player count, difficulty, robot selection, the stage
 * title, and after the last stage the clear screen, ranking and unlocked robot. The scene owns the
 * pictures, sounds and task list, while its main task, NBTCB_Normal, moves through the screens by
 * pairing a phase function with a drawing. The story object outlives the scene and carries the run
 * from battle to battle; making the main task advances it one stage. Counter times each phase, and
 * fading with the fade task holds a screen change back until the picture is dark.
 */
#include "frontend/arcade/NormalBattleScene.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/Application.h"
#include "app/scene/Fade.h"
#include "app/scene/SceneDevice.h"
#include "app/scene/SharedPictures.h"
#include "app/scene/TitleScene.h"
#include "battle/GameScene.h"
#include "battle/hud/KillMessage.h"
#include "battle/hud/OverlayTasks.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/Shaders.h"
#include "engine/sound/SoundManager.h"
#include "frontend/arcade/ArcadeJudge.h"
#include "frontend/arcade/Story.h"
#include "frontend/charaselect/CharaSelectScene.h"
#include "frontend/Hooks.h"
#include "app/scene/RankingInput.h"
#include "platform/input/InputScript.h"
#include "app/scene/RankingList.h"
#include "platform/input/Keyboard.h"
#include "platform/math/Math.h"

namespace {

constexpr u32 NBPadUp = 1, NBPadDown = 3, NBPadStart = 12, NBPadCancel = 13;
constexpr u32 kArcadeKeyMs = 1000;
constexpr u32 kFadePriority = 10000;
constexpr i32 kStreakLife = 180;

bool Pad(u32 button) { return App().IsPadButtonRepeat(0, button, kArcadeKeyMs) != 0; }
// The pad's start button counts here but not in EnterKey, so the ranking entry and list, which use
// EnterKey, move on by keyboard alone.
bool Start() { return Pad(NBPadStart) || App().IsKeyRepeat(plat::vk::Return, kArcadeKeyMs) != 0; }
bool EnterKey() { return App().IsKeyRepeat(plat::vk::Return, kArcadeKeyMs) != 0; }

void PlayShift() { GetSoundManager().PlaySlot(NBSoundShift, kVolumeSlotEffects, 0); }

std::string StartPath(const char* folder, const char* file)
{
    return std::string(App().startupDir) + "/" + folder + "/" + file;
}

// Texts and pictures are placed in a fixed layout of 1024 by 768.
const plat::GfxRect kScreen{0, 0, 1024, 768};

void ScreenText(i32 font, f32 y, const char* text, u32 format, u32 colour, u32 shadow)
{
    DrawShadowText(font, 0.0f, y, text, -1, &kScreen, format, colour, 2.0f, 2.0f, shadow);
}

// An option of the Players and Difficulty screens, full or dimmed.
void Option(f32 y, const char* text, bool chosen)
{
    // The alpha goes in the top byte: an option not chosen gets 0x32FF0078, with its shadow at
    // 0x64BEBEBE.
    const u32 colour = (chosen ? 0xFFu : 50u) << 24 | 0xFF0078u;
    const u32 shadow = (chosen ? 0xFFu : 100u) << 24 | 0xBEBEBEu;
    ScreenText(3, y, text, plat::TextCenter, colour, shadow);
}

void Picture(TextureHandle& picture, f32 x, f32 y)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    // A picture that did not load is simply not drawn, leaving the backdrop in view.
    if (!picture.texture || !gd->sprite) return;
    gd->sprite->SetTransform(LayoutMatrix(1.0f, 1.0f, x, y));
    gd->sprite->Draw(picture.texture, &picture.sourceRect, nullptr, nullptr, 0xFFFFFFFFu);
}

}  // namespace

// ---- the scene -----------------------------------------------------------------------

CNormalBattleScene* GetNormalBattleScene() { return GetSceneInstance<CNormalBattleScene>(); }
BaseScene* GetNormalBattleSceneAsBase() { return GetNormalBattleScene(); }

// The tasks go first, while the scene's pictures and sounds still exist. The stored instance is
// cleared only if it is this scene, so a newer one already stored there is kept.
CNormalBattleScene::~CNormalBattleScene()
{
    tasks.DeleteAll();
    Release();
    if (SceneInstance<CNormalBattleScene>() == this) SceneInstance<CNormalBattleScene>() = nullptr;
}

void CNormalBattleScene::Init()
{
    CApplication& app = App();
    // The task takes its scene from the getter, which has stored this one.
    SceneInstance<CNormalBattleScene>() = this;
    // Making the main task has lasting effects: it moves the story on by one stage and loads that
    // stage's picture into this scene, so it must happen once per visit.
    NBTCB_Normal::Create(&tasks, 1);
    if (TCB_FadeIn* fade = TCB_FadeIn::Create(&tasks, kFadePriority)) fade->speed = 10;
    flag = 1;
    LoadPicture(images[NBPictureDot], (std::string(app.startupDir) + "/Quillon/dot.png").c_str(), plat::GfxFormat::X8R8G8B8);
    LoadPicture(images[NBPictureBlueBall], (std::string(app.startupDir) + "/Quillon/BlueBall2.png").c_str(),
                plat::GfxFormat::X8R8G8B8);
    LoadPicture(images[NBPictureBeam], (std::string(app.startupDir) + "/Quillon/Beam2.png").c_str(),
                plat::GfxFormat::X8R8G8B8);
    SoundManager& sound = GetSoundManager();
    sound.CreateSounds(101);
    sound.LoadWaveSlot(StartPath("Sound", "select_rot.wav").c_str(), 0, NBSoundTurn, 3);
    sound.LoadWaveSlot(StartPath("Sound", "title_btn_decide.wav").c_str(), 0, NBSoundDecide, 3);
    sound.LoadWaveSlot(StartPath("Sound", "title_btn_shift.wav").c_str(), 0, NBSoundShift, 3);
    sound.SetVolume(kVolumeSlotEffects, static_cast<int>(app.volume.volumeSe));
    sound.SetVolume(kVolumeSlotVoices, static_cast<int>(app.volume.volumeVoice));
    sound.SetVolume(kVolumeSlotMusic, static_cast<int>(app.volume.volumeBgm));
}

void CNormalBattleScene::Release()
{
    // A failed save is said, and kept to be written at the next save or the exit.
    App().partInventory.Save("vant-D");
    GetSoundManager().FreeSounds();
}

i32 CNormalBattleScene::FrameBody()
{
    // Once the scene has been replaced this object may be gone, so no member, not even frame, may
    // be touched after that result.
    if (MenuScene::FrameBody() == kTaskSceneReplaced) return kTaskSceneReplaced;
    ++frame;
    return 0;
}

void CNormalBattleScene::DrawFrame()
{
    static const SceneLight kLight{Vec3(0.3f, -0.7f, -0.5f), ColorF(0.7f, 0.7f, 0.7f, 1.0f),
                                   ColorF(0.1f, 0.1f, 0.1f, 1.0f), ColorF(1.0f, 1.0f, 1.0f, 1.0f)};
    DrawSceneTasksFrame(tasks, camera.world, kLight, 0.785385f, 1.3333334f, 0.1f, 10000.0f);
}

// ---- the main task -------------------------------------------------------------------

NBTCB_Normal* NBTCB_Normal::Create(CList<TCB>* list, u32 priority) { return CreateInList<NBTCB_Normal>(list, priority); }

// Chooses the first screen from the story as the last battle left it, and only then advances it. A
// run at stage 0 with no continues begins at the player count; anything else, a continued first
// stage included, goes straight to the stage title.
NBTCB_Normal::NBTCB_Normal()
{
    scene = SceneInstance<CNormalBattleScene>();
    CApplication& app = App();
    CStoryBase* story = CurrentStory();
    if (story && story->stage == 0 && story->continues == 0) {
        SetPhase(&NBTCB_Normal::Phase_Players, &NBTCB_Normal::Draw_Players);
        // A new run starts without the last run's scores.
        app.players[0].arcadeScore = 0;
        app.players[1].arcadeScore = 0;
    } else {
        SetPhase(&NBTCB_Normal::Phase_Stage, &NBTCB_Normal::Draw_Stage);
    }
    // Without a story the phase chosen above is replaced by the way back to the title, and nothing
    // is loaded.
    if (!story) {
        SetPhase(&NBTCB_Normal::Phase_ToTitle, nullptr);
        return;
    }
    story->NextStage();
    // Read after NextStage, so that a map set by the new stage is the one pictured. The check
    // against the folder count below keeps the index inside the names table, and a cleared story
    // has no map to show.
    const u32 map = app.gameSettings.stage;
    if (scene && story->stage != kStoryCleared && map < app.stageFolders.count)
        LoadPicture(scene->stagePicture,
                    (std::string(app.startupDir) + "/" + app.stageFolders.names[map] + "/SelectImage2.png").c_str());
}

// The task owns the selection scene, so one still open when the task ends goes with it; deleting
// null does nothing.
NBTCB_Normal::~NBTCB_Normal()
{
    delete subScene;
    robotPicture.Release();
}

void NBTCB_Normal::FadeIn(u8 speed, bool white)
{
    TCB_FadeIn* f = TCB_FadeIn::Create(static_cast<CList<TCB>*>(owner), kFadePriority);
    if (!f) return;
    f->speed = speed;
    if (white) f->red = f->green = f->blue = 255;
}

// The fade is kept in a member because the selection screens' phases watch its alpha and change
// screen when it reaches 255.
void NBTCB_Normal::FadeOutBlack()
{
    fade = TCB_FadeOut::Create(static_cast<CList<TCB>*>(owner), kFadePriority);
    if (fade) fade->speed = 5;
}

// The character selection runs inside this task instead of replacing the scene; playerIndex tells
// it whose choice is being made.
void NBTCB_Normal::StartSelection(i32 playerIndex)
{
    subScene = GetCharaSelectScene();
    if (subScene) subScene->playerIndex = playerIndex;
}

void NBTCB_Normal::EndSelection()
{
    delete subScene;
    // Cleared so that the destructor does not delete the selection a second time.
    subScene = nullptr;
}

void NBTCB_Normal::SpawnStreak(i32 picture)
{
    // A streak starts on every second frame. As each lives about 180 frames, some 90 are in flight
    // once the flow is steady.
    if (!scene || scene->frame % 2 != 0) return;
    NBTCB_Beam* beam = NBTCB_Beam::Create(static_cast<CList<TCB>*>(owner), 1);
    if (!beam) return;
    cMTRand& random = GetBattleRandom();
    // Dividing by 2 to the 32nd maps the draw to 0 up to 1, giving an offset from -5 to just under
    // 5; a draw of 2147483648 lands on 0.
    const f32 y = static_cast<f32>(random.GetRand() / 4294967296.0 * 10.0 - 5.0);
    const f32 x = static_cast<f32>(random.GetRand() / 4294967296.0 * 10.0 - 5.0);
    beam->Init(scene->images[picture].texture, x, y, 15.0f);
}

// While fading is 1 the keys are ignored and the phase only waits for full black. The first 31
// calls take no input either, so a key press carried over from the screen before does not choose
// here.
i32 NBTCB_Normal::Phase_Players()
{
    if (fading == 1) {
        if (fade && fade->alpha >= 255) {
            // Release lets the fade task end by itself, so the pointer must be dropped at once and
            // never read again.
            fade->release = 1;
            fade = nullptr;
            fading = 0;
            counter = 0;
            SetPhase(&NBTCB_Normal::Phase_Difficulty, &NBTCB_Normal::Draw_Difficulty);
            FadeIn(10);
            return kTaskSceneReplaced;
        }
        return kTaskKeep;
    }
    if (counter > 30) {
        if (Start()) {
            FadeOutBlack();
            fading = 1;
        } else if (Pad(NBPadCancel)) {
            SetPhase(&NBTCB_Normal::Phase_ToTitle);
            counter = 0;
            return kTaskSceneReplaced;
        } else if (Pad(NBPadUp)) {
            // The value is 0 for one player and 1 for two; both ends wrap, so up and down alike
            // switch between them.
            players = players <= 0 ? 1 : players - 1;
            PlayShift();
        } else if (Pad(NBPadDown)) {
            players = players >= 1 ? 0 : players + 1;
            PlayShift();
        }
    }
    ++counter;
    return kTaskKeep;
}

i32 NBTCB_Normal::Phase_Difficulty()
{
    CStoryBase* story = CurrentStory();
    // Fading also tells where the darkness leads: 1 goes on to player 1's selection, 2 goes back
    // to the player count. Either way the change waits for full black.
    if (fading != 0) {
        if (!fade || fade->alpha < 255) return kTaskKeep;
        fade->release = 1;
        fade = nullptr;
        counter = 0;
        if (fading == 1) {
            fading = 0;
            // Player 2 takes part only once chosen on the next screens.
            App().players[1].slotState = 0;
            StartSelection(0);
            SetPhase(&NBTCB_Normal::Phase_Select1);
            return kTaskSceneReplaced;
        }
        fading = 0;
        SetPhase(&NBTCB_Normal::Phase_Players, &NBTCB_Normal::Draw_Players);
        FadeIn(10);
        return kTaskKeep;
    }
    if (counter > 30 && story) {
        if (Start()) {
            FadeOutBlack();
            fading = 1;
        } else if (Pad(NBPadCancel)) {
            FadeOutBlack();
            fading = 2;
        } else if (Pad(NBPadUp)) {
            // The choice is written straight into the story, where the ranking later reads it, and
            // it wraps: up from 0 gives 2, down from 2 gives 0.
            story->difficulty = story->difficulty <= 0 ? 2 : story->difficulty - 1;
            PlayShift();
        } else if (Pad(NBPadDown)) {
            story->difficulty = story->difficulty >= 2 ? 0 : story->difficulty + 1;
            PlayShift();
        }
    }
    ++counter;
    return kTaskKeep;
}

// Runs one frame of the nested selection and acts on its result: 10 is a finished choice, 11 a
// return to the player count, and other values leave the selection running. A selection that could
// not be made counts as 11. After player 1's choice a second selection opens if two players were
// chosen; otherwise the stage title follows.
i32 NBTCB_Normal::RunSelection(bool second)
{
    const u32 result = subScene ? subScene->Frame() : 11u;
    // A selection that replaced the current scene has taken this one with it.
    if (result == static_cast<u32>(-1)) return kTaskSceneReplaced;
    if (result == 11) {
        EndSelection();
        SetPhase(&NBTCB_Normal::Phase_Players, &NBTCB_Normal::Draw_Players);
        fading = 0;
        // Already past the 30-call wait, so the player count screen takes keys at once on the way
        // back.
        counter = 100;
    } else if (result == 10) {
        EndSelection();
        if (!second && players == 1) {
            StartSelection(1);
            SetPhase(&NBTCB_Normal::Phase_Select2);
        } else {
            SetPhase(&NBTCB_Normal::Phase_Stage, &NBTCB_Normal::Draw_Stage);
            counter = 0;
            if (TCB_FadeIn* f = TCB_FadeIn::Create(static_cast<CList<TCB>*>(owner), kFadePriority)) f->speed = 5;
        }
    }
    return kTaskSceneReplaced;
}

i32 NBTCB_Normal::Phase_Select1() { return RunSelection(false); }
i32 NBTCB_Normal::Phase_Select2() { return RunSelection(true); }

// A cleared story is caught here, before any stage title is shown, and turned into the clear
// screen with its reward. Otherwise the title stands until start is pressed after 30 calls, or
// until counter reaches 241, about four seconds at 60 frames a second.
i32 NBTCB_Normal::Phase_Stage()
{
    CStoryBase* story = CurrentStory();
    if (!story) return Phase_ToTitle();
    if (story->stage == kStoryCleared) {
        SetPhase(&NBTCB_Normal::Phase_Clear, &NBTCB_Normal::Draw_Clear);
        story->GiveClearReward();
        // The reward parts, the cleared stage and an unlocked robot reach
        // the disk now, not when the run is over, so a crash on the screens
        // after it keeps them.
        App().partInventory.Save("vant-D");
        plat::SetScriptMark("arcade", "clear");
        // The task draws from its own copy of the text and the robot number, so the later screens
        // need not ask the story for them.
        std::memcpy(rewardText, story->rewardText, sizeof rewardText);
        unlockedRobot = story->unlockedRobot;
        const CApplication& app = App();
        // A negative number means that no robot was unlocked; one past the installed folders has
        // no name to build a path from, so no picture is loaded.
        if (unlockedRobot >= 0 && static_cast<u32>(unlockedRobot) < app.robotFolders.count)
            LoadPicture(robotPicture, (std::string(app.startupDir) + "/" + app.robotFolders.names[unlockedRobot] +
                                       "/Select2.png").c_str());
        counter = 0;
        return kTaskKeep;
    }
    // Scripts wait on it: the way here may load for a while.
    if (counter == 0) plat::SetScriptMark("arcade", "stage");
    if ((counter > 30 && Start()) || counter >= 241) {
        plat::SetScriptMark("arcade", "battle");
        SetPhase(&NBTCB_Normal::Phase_ToBattle);
        FadeOutBlack();
        // The increment at the end of this call still runs, so Phase_ToBattle begins with 1 and
        // switches on its 60th call.
        counter = 0;
    }
    SpawnStreak(NBPictureBlueBall);
    if (scene) scene->camera.Apply();
    ++counter;
    return kTaskKeep;
}

i32 NBTCB_Normal::Phase_Clear()
{
    CStoryBase* story = CurrentStory();
    if (!story) return Phase_ToTitle();
    if (counter > 60 && Start()) {
        CApplication& app = App();
        i32 score = app.players[0].arcadeScore;
        // No battle scene is at hand here, so the second player is recognised by the slot state
        // instead of by a robot in the table.
        if (app.players[1].slotState == 1) score += app.players[1].arcadeScore;
        rankingInput = TCB_RankingInput::Create(static_cast<CList<TCB>*>(owner), 1);
        if (rankingInput)
            rankingInput->Start(&app.rankingTables[std::clamp(story->difficulty, 0, 2)],
                                static_cast<u32>(app.players[0].robot), score, 0);
        SetPhase(&NBTCB_Normal::Phase_RankingEntry, &NBTCB_Normal::Draw_Ranking);
        counter = 0;
        return kTaskKeep;
    }
    SpawnStreak(NBPictureBeam);
    if (scene) scene->camera.Apply();
    ++counter;
    return kTaskKeep;
}

i32 NBTCB_Normal::Phase_RankingEntry()
{
    CStoryBase* story = CurrentStory();
    if (!story) return Phase_ToTitle();
    // A score that did not place has no name to type: straight to the list.
    if ((rankingInput && !rankingInput->Placed()) || (counter > 30 && EnterKey())) {
        // The entry task is told to finish and its pointer dropped before the list is made, so the
        // two do not share the screen.
        if (rankingInput) rankingInput->done = 1;
        rankingInput = nullptr;
        counter = 0;
        RankingTable& table = App().rankingTables[std::clamp(story->difficulty, 0, 2)];
        rankingList = TCB_RankingList::Create(static_cast<CList<TCB>*>(owner), 1);
        if (rankingList) {
            rankingList->Start(&table, 1024.0f);
            rankingList->title = ArcadeRankingTitle(story->difficulty);
        }
        SetPhase(&NBTCB_Normal::Phase_RankingList);
        // A failed save is said, and kept for the next save or the exit.
        table.Save();
        return kTaskKeep;
    }
    ++counter;
    return kTaskKeep;
}

i32 NBTCB_Normal::Phase_RankingList()
{
    // Slides in from the right by 20 a call, reaching 0 on the 52nd, and the clamp keeps it there.
    if (rankingList) rankingList->x = std::max(rankingList->x - 20.0f, 0.0f);
    if (counter > 30 && EnterKey()) {
        counter = 0;
        // With nothing unlocked the list stays up while the title fade covers it; otherwise it is
        // closed to make room for the new robot's picture.
        if (unlockedRobot < 0) {
            SetPhase(&NBTCB_Normal::Phase_ToTitle);
            return kTaskSceneReplaced;
        }
        SetPhase(&NBTCB_Normal::Phase_NewRobot, &NBTCB_Normal::Draw_NewRobot);
        if (rankingList) rankingList->closing = 1;
        rankingList = nullptr;
        return kTaskKeep;
    }
    ++counter;
    return kTaskKeep;
}

i32 NBTCB_Normal::Phase_NewRobot()
{
    // Counter is 0 only on the first call, so the flash from white starts once; the phase before
    // must reset counter for this to work.
    if (counter == 0) FadeIn(10, true);
    if (counter > 60 && Start()) {
        SetPhase(&NBTCB_Normal::Phase_ToTitle);
        counter = 0;
        return kTaskSceneReplaced;
    }
    ++counter;
    return kTaskKeep;
}

// Phases that lead here reset counter, since the fade begins only at 0. Sixty calls pass while it
// darkens, then the story is deleted, with currentStory cleared first, and the title takes over.
i32 NBTCB_Normal::Phase_ToTitle()
{
    if (counter == 0) FadeOutBlack();
    if (counter < 60) {
        ++counter;
        return kTaskKeep;
    }
    CApplication& app = App();
    CStoryBase* story = app.currentStory;
    app.currentStory = nullptr;
    delete story;
    SwitchScene(app, GetTitleSceneAsBase);
    return kTaskSceneReplaced;
}

// The streaks keep flying under the fade, so the stage screen does not freeze while it darkens.
i32 NBTCB_Normal::Phase_ToBattle()
{
    SpawnStreak(NBPictureBlueBall);
    if (scene) scene->camera.Apply();
    if (++counter < 61) return kTaskKeep;
    SwitchScene(App(), GetGameSceneAsBase);
    return kTaskSceneReplaced;
}

// ---- drawings ------------------------------------------------------------------------

void NBTCB_Normal::Draw_Players()
{
    DrawFullScreenPicture(SharedPicture::Back, 0xFFFFFFFFu);
    Option(150.0f, "1玩家", players == 0);
    Option(534.0f, "2玩家", players == 1);
}

void NBTCB_Normal::Draw_Difficulty()
{
    DrawFullScreenPicture(SharedPicture::Back, 0xFFFFFFFFu);
    // With no story the first option is shown as chosen.
    const i32 d = CurrentStory() ? CurrentStory()->difficulty : 0;
    Option(150.0f, "简单", d == 0);
    Option(352.0f, "正常  ", d == 1);
    Option(534.0f, "困难", d == 2);
}

// The stage and GAME CLEAR screens lay their pictures under the light
// streaks, which would otherwise vanish behind them: the 3D pass draws the
// backdrop first, the streaks over it, and the sprite pass only the texts.
void NBTCB_Normal::Draw()
{
    // The current drawing function tells which screen is up, so the other screens put nothing into
    // the 3D pass.
    const bool stage = draw == &NBTCB_Normal::Draw_Stage;
    if (!stage && draw != &NBTCB_Normal::Draw_Clear) return;
    GraphicsDevice* gd = GetGraphicsDevice();
    // If Begin fails nothing is drawn and End is not called, which keeps the two paired.
    if (!gd->sprite || !plat::Succeeded(gd->sprite->Begin(plat::SpriteAlphaBlend))) return;
    DrawFullScreenPicture(SharedPicture::Back, 0xFFFFFFFFu);
    if (stage && scene) Picture(scene->stagePicture, 0.0f, 0.0f);
    gd->sprite->End();
}

void NBTCB_Normal::Draw_Stage()
{
    if (const CStoryBase* story = CurrentStory())
        ScreenText(3, 0.0f, story->title.c_str(), plat::TextCenter | plat::TextVCenter, 0xFFFFFFFFu, 0xFF000000u);
}

void NBTCB_Normal::Draw_Clear()
{
    ScreenText(3, 0.0f, "GAME CLEAR !", plat::TextCenter | plat::TextVCenter, 0xFFFFFFFFu, 0xFF000000u);
    // Each part on a row of its own, a gap between rows: the font's own line
    // height leaves the lines touching once the window scales them.
    constexpr i32 kLeft = 362, kTop = 440, kPitch = 32;
    const char* line = rewardText;
    // Splits the text at its newlines, one row each: "A\nB" puts A at 440 to 472 and B at 472 to
    // 504. An empty line in the middle keeps its row, a newline at the very end adds none, and an
    // empty text draws nothing.
    for (i32 row = 0; *line; ++row) {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end ? size_t(end - line) : std::strlen(line));
        const plat::GfxRect box{kLeft, kTop + kPitch * row, 1024, kTop + kPitch * (row + 1)};
        DrawShadowText(1, 0.0f, 0.0f, text.c_str(), -1, &box, plat::TextLeft, 0xFFFFFFFFu, 2.0f, 2.0f, 0xFF000000u);
        if (!end) break;
        line = end + 1;
    }
}

void NBTCB_Normal::Draw_Ranking() { DrawFullScreenPicture(SharedPicture::Back, 0xFFFFFFFFu); }

void NBTCB_Normal::Draw_NewRobot()
{
    Picture(robotPicture, 0.0f, 0.0f);
    ScreenText(3, 0.0f, "获得新机体", plat::TextCenter | plat::TextVCenter, 0xFFFFFFFFu, 0xFF000000u);
}

// ---- the streaks ---------------------------------------------------------------------

NBTCB_Beam* NBTCB_Beam::Create(CList<TCB>* list, u32 priority) { return CreateInList<NBTCB_Beam>(list, priority); }

// A streak starts fully transparent, its colour having alpha 0, and far off at the given depth. It
// then moves 0.1 a frame towards smaller z, so from 15 it reaches about -3 in its 180 frames.
void NBTCB_Beam::Init(plat::GfxTexture* texture, f32 x, f32 y, f32 z)
{
    plat::MatrixTranslation(&world, x, y, z);
    quad.InitSize(0.05f, 2.0f, 0x00FFFFFFu);
    quad.texture = texture;
    velocity = Vec3(0.0f, 0.0f, -0.1f);
    age = 0;
}

i32 NBTCB_Beam::Proc()
{
    // The fourth row of the matrix holds the position, so adding to it moves the streak without
    // turning it.
    world.m[3][0] += velocity.x;
    world.m[3][1] += velocity.y;
    world.m[3][2] += velocity.z;
    // Fades in by 2 a frame and is opaque after 128. The sum is an int and capped before the cast,
    // as 254 + 2 would otherwise wrap to 0 in a byte.
    quad.SetAlpha(static_cast<u8>(std::min(quad.Alpha() + 2, 255)));
    return ++age > kStreakLife ? kTaskRemove : kTaskKeep;
}

void NBTCB_Beam::Draw()
{
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!d) return;
    // The quad shows its own colour and alpha, so scene light and fog must not alter it; lighting
    // is switched on again afterwards for what is drawn next.
    d->SetRenderState(plat::GfxRenderState::Lighting, 0);
    d->SetRenderState(plat::GfxRenderState::FogEnable, 0);
    // Additive blending only brightens what lies behind, so overlapping streaks need no sorting.
    SetAddBlend();
    // The turn towards the camera is worked out from a copy at each draw, so world keeps the plain
    // position that Proc moves.
    const Matrix at(world);
    // The streak lies along its flight and turns about it to face the camera.
    at.SetAxisBillboardWorld(GetCurrentCamera().world, Vec3(0.0f, 0.0f, 1.0f));
    quad.Draw();
    d->SetRenderState(plat::GfxRenderState::Lighting, 1);
}
