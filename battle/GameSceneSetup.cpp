// The battle set-up: textures, the standard task set in its fixed order, the
// generator, the mode's stage, robots, callbacks and tasks, the views, fog,
// meshes, sounds and music.
#include <cstdio>
#include <string>

#include "platform/core/FileSystem.h"
#include "app/core/Application.h"
#include "app/core/TestSwitches.h"
#include "app/player/PartInventory.h"
#include "app/player/PilotRegistry.h"
#include "app/player/RoomState.h"
#include "battle/GameScene.h"
#include "battle/Hooks.h"
#include "battle/RoomMessages.h"
#include "battle/hud/HudTasks.h"
#include "battle/hud/TimeDisplay.h"
#include "battle/stage/BattleMap.h"
#include "battle/tasks/ModeTasks.h"
#include "battle/tasks/RenderPasses.h"
#include "battle/tasks/SystemTasks.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/FontMeasurer.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/Shaders.h"
#include "engine/sound/SoundManager.h"
#include "platform/core/FileSystem.h"
#include "platform/core/MessageBox.h"
#include "platform/input/Keyboard.h"
#include "robot/Robot.h"
#include "robot/RobotType.h"

namespace {

// One row of a texture table. The rows name their own index, so they may skip numbers: the effect
// table has no row 5 and the interface table none for 0, 5, 16 or 18, and those handles are left
// untouched by the loading.
struct TextureEntry {
    i32 index;
    const char* file;
    plat::GfxFormat format;
    // Passed straight on to the loader. The row for Lock2.png is the single one in both tables
    // that gives a value other than 0.
    u32 colourKey;
};

constexpr plat::GfxFormat kOwn = plat::GfxFormat::Unknown;
constexpr plat::GfxFormat kX8 = plat::GfxFormat::X8R8G8B8;
constexpr plat::GfxFormat kA8 = plat::GfxFormat::A8R8G8B8;

constexpr TextureEntry kEffectTextures[] = {
    {0, "Beam.bmp", kX8, 0},          {1, "BlueBall.png", kX8, 0},       {2, "explode2.png", kOwn, 0},
    {3, "explode1.png", kOwn, 0},     {4, "Beam2.bmp", kX8, 0},          {6, "smokeline.png", kOwn, 0},
    {7, "laser2.bmp", kX8, 0},        {8, "burner.png", kX8, 0},         {9, "burner2.png", kX8, 0},
    {10, "beamHit3.png", kOwn, 0},    {11, "GSmoke.png", kOwn, 0},       {12, "sabel.png", kOwn, 0},
    {13, "sabel_line.png", kOwn, 0},  {14, "beam2.png", kX8, 0},         {15, "Beam3.bmp", kX8, 0},
    {16, "BlueRedBeam.png", kOwn, 0}, {17, "smoke.png", kOwn, 0},        {18, "smoke2.png", kOwn, 0},
    {19, "smokeline_b.png", kOwn, 0}, {20, "WindRing.png", kOwn, 0},     {21, "beam3.png", kX8, 0},
    {22, "beam3Hit.png", kX8, 0},     {23, "summon.png", kX8, 0},        {24, "BlueRedBeam2.png", kOwn, 0},
    {25, "Beam4.png", kOwn, 0},       {26, "Beam5.png", kOwn, 0},        {27, "Beam6.png", kOwn, 0},
    {28, "Beam7.png", kOwn, 0},       {29, "Beam8.png", kOwn, 0},        {30, "sabel_line2.png", kOwn, 0},
    {31, "fire.png", kOwn, 0},        {32, "light.png", kOwn, 0},        {33, "magic.png", kOwn, 0},
    {34, "beamHit2.png", kOwn, 0},    {35, "Wing.png", kOwn, 0},         {36, "Wind.png", kOwn, 0},
    {37, "Bomb.png", kOwn, 0},        {38, "m_circle4.png", kOwn, 0},    {39, "blueLight.bmp", kOwn, 0},
    {40, "hinoko.png", kOwn, 0},      {41, "fireAnime2.png", kOwn, 0},   {42, "sabel_line3.png", kOwn, 0},
};

constexpr TextureEntry kInterfaceTextures[] = {
    {1, "Lock2.png", kA8, 0xFFC800C8u},   {2, "energygauge.png", kOwn, 0},     {3, "generatorgauge.png", kOwn, 0},
    {4, "hp.png", kOwn, 0},               {6, "Lock.png", kOwn, 0},            {7, "dot.png", kX8, 0},
    {8, "Complete.png", kOwn, 0},         {9, "Failed.png", kOwn, 0},          {10, "l.png", kOwn, 0},
    {11, "allow_l.png", kOwn, 0},         {12, "allow_u.png", kOwn, 0},        {13, "allow_r.png", kOwn, 0},
    {14, "allow_d.png", kOwn, 0},         {15, "energygauge2.png", kOwn, 0},   {17, "window.png", kOwn, 0},
    {19, "RankCursor.png", kOwn, 0},      {20, "rest.png", kOwn, 0},           {21, "Ext.png", kOwn, 0},
    {22, "Ext_w.png", kOwn, 0},           {23, "Ext2.png", kOwn, 0},           {24, "lockallow.png", kOwn, 0},
    {25, "generatorgauge2.png", kOwn, 0}, {26, "pilotwindow.png", kOwn, 0},    {27, "weapongaugew.png", kOwn, 0},
    {28, "weapongauge.png", kOwn, 0},     {29, "cost_gauge.png", kOwn, 0},     {30, "cost_gauge_back.png", kOwn, 0},
};

// One row of the sound table. The two distances are handed on only when positional is true, so the
// 0.0f pairs in the radio and cursor rows are never used.
struct SoundEntry {
    i32 slot;
    const char* file;
    i32 voices;
    bool positional;
    f32 minDistance;
    f32 maxDistance;
};

constexpr SoundEntry kBattleSounds[] = {
    {kSoundShot, "shot.wav", 20, true, 5.0f, 1000.0f},
    {kSoundFootstep, "asioto.wav", 10, true, 10.0f, 1000.0f},
    {kSoundLanding, "tyakuti.wav", 10, true, 10.0f, 1000.0f},
    {kSoundExplodeM, "explode_m.wav", 10, true, 20.0f, 1000.0f},
    {kSoundExplodeL, "explode_l.wav", 10, true, 40.0f, 2000.0f},
    {kSoundBurner, "burner_f15.wav", 10, true, 10.0f, 1000.0f},
    {kSoundShot2, "shot2.wav", 10, true, 5.0f, 1000.0f},
    {kSoundBeamHit, "BeamHit.wav", 10, true, 5.0f, 1000.0f},
    {kSoundFunnel, "Fannel.wav", 10, true, 5.0f, 1000.0f},
    {kSoundSword, "sword.wav", 10, true, 5.0f, 1000.0f},
    {kSoundSword2, "sword2.wav", 10, true, 5.0f, 1000.0f},
    {kSoundBeamHit2, "BeamHit2.wav", 10, true, 5.0f, 1000.0f},
    {kSoundGuard, "guard.wav", 10, true, 5.0f, 1000.0f},
    {kSoundBullet, "Bullet.wav", 10, true, 5.0f, 1000.0f},
    {kSoundBurst, "burst01.wav", 10, true, 15.0f, 1000.0f},
    {kSoundBulletHit, "BulletHit.wav", 10, true, 5.0f, 1000.0f},
    {kSoundBeamReflect, "BeamReflect.wav", 10, true, 15.0f, 1000.0f},
    {kSoundTransform, "Henkei.wav", 10, true, 15.0f, 1000.0f},
    {kSoundRadioOpen, "PI2.wav", 10, false, 0.0f, 0.0f},
    {kSoundRadioClose, "PI.wav", 10, false, 0.0f, 0.0f},
    {kSoundCursor, "cursor27.wav", 2, false, 0.0f, 0.0f},
};

// The position in this array is the index into meshes: item.x goes to 0, item2.x to 1 and
// Missile3.x to 2. Reordering the names changes which mesh each index gives.
constexpr const char* kBattleMeshFiles[] = {"item.x", "item2.x", "Missile3.x"};

// Builds a path from the start-up folder rather than from the current directory, which LoadStage
// changes for a while. StartPath("X", "item.x") gives the start-up folder followed by "/X/item.x".
std::string StartPath(const char* folder, const char* file)
{
    return std::string(GetApplication()->startupDir) + "/" + folder + "/" + file;
}

// Loads count rows into the table. The table must reach the highest index in the rows, 42 for the
// effects and 30 for the interface, however few rows there are.
void LoadTextureTable(CFixedArray<TextureHandle>& table, const TextureEntry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const TextureEntry& e = entries[i];
        const std::string path = StartPath("Quillon", e.file);
        // The handle is picked by the row's own index, not by the loop counter: the sixth effect
        // row, smokeline.png, has i = 5 but fills handle 6.
        table[e.index].LoadScrambled(path.c_str(), plat::kGfxFromFile, plat::kGfxFromFile, 1, 0, e.format,
                                     plat::GfxPool::Managed, plat::ImageFilterNone, plat::ImageFilterNone,
                                     e.colourKey, nullptr, AssetKey);
    }
}

}  // namespace

// Records that the battle cannot be set up and reports the reason. It does not stop the caller:
// the set-up runs on until Init tests setupFailed after SetupMode. Later reasons are still
// reported, but no longer change the notice.
void CGameScene::FailSetup(const char* text)
{
    // The first reason is the one the player sees.
    if (!setupFailed) std::snprintf(notice, sizeof notice, "%s", text);
    // Set after the notice is written, because the test above uses the flag to recognise the first
    // failure.
    setupFailed = true;
    plat::ReportError("Quillon", text);
}

// Returns 0 on success and on failure alike, so the result tells a caller nothing; a failed set-up
// shows in setupFailed and in the frame procedure. The order matters: lists, tables and defaults
// are reset before SetupMode, and fog, sounds and music come after it because they use what it
// chose.
i32 CGameScene::Init()
{
    CApplication& app = *GetApplication();
    // SetupMode reads the mode and stage from this member too. The music choice is the exception:
    // LoadBattleSounds takes it from the application's settings.
    battleSettings = app.gameSettings;
    const BattleSettings& settings = battleSettings;
    RoomState& room = GetRoomState();
    ResetBattleFireStats();

    LoadTextureTable(effectTextures, kEffectTextures, std::size(kEffectTextures));
    LoadTextureTable(interfaceTextures, kInterfaceTextures, std::size(kInterfaceTextures));

    room.inBattle = 1;
    currentView = &views[0];

    CreateStandardTasks();

    // The game start cleared the repair state already, and a word that came
    // since is this battle's; without one nothing of an earlier battle stays.
    if (!room.gameStarting) ResetRepair(room, &app.players[0], app.players.GetCount());
    // Cleared after the test above has used it. Left at 1, it would make the next battle skip the
    // repair reset even without a new game start.
    room.gameStarting = 0;
    Shader_ShadowMap* shadowMap = GetShaderShadowMap();
    // The shadow shader must exist, have its effect and have a size other than zero. The checks
    // run in this order so that a null shader is never read.
    shadowOn = (shadowMap && shadowMap->effect && shadowMap->shadowSize != 0) ? 1 : 0;

    app.chatLog.Init();
    // Nothing kept for a room before stays for the room after this battle.
    room.roomLines.clear();
    // These lists are initialised before SetupMode runs, so nothing the mode adds to them is wiped
    // again.
    unitList.Init();
    deleteQueue.clear();
    weaponList.Init();
    laserDrawList.Init();
    effectList.Init();
    itemList.Init();
    otherList.Init();
    killEvents.Init();

    cMTRand& random = GetBattleRandom();
    // The seed is a fixed 1 unless modeOption is 1. SetupMode seeds the same generator again after
    // loading the stage, except in the Hangar and Online modes, which return before that point.
    random.Init(1);
    if (settings.modeOption == 1) random.Init(BattleSeedOrClock());

    // Level 0 gives -1.0, level 1 gives -0.5, and any other level gives 0.
    mapDetailBias = app.video.textureLevel == 0 ? -1.0f : app.video.textureLevel == 1 ? -0.5f : 0.0f;

    // Called directly here, before the callbacks are installed, so its work is done once for this
    // battle without waiting for a device reset.
    OnDeviceReset();
    InstallDeviceCallbacks();

    for (i32 i = 0; i < 20; ++i) {
        robotTypes[i].Reset();
        shipTypes[i].Reset();
    }
    // The team tallies start from zero before the mode places its robots.
    teamsPresent.Fill(0);
    teamUnits.Fill(0);
    teamCosts.Fill(0);

    fullView.active = 1;
    fullView.viewport = {0, 0, static_cast<u32>(app.video.screenWidth), static_cast<u32>(app.video.screenHeight), 0.0f, 1.0f};
    // The default, which must stand before SetupMode: two-player arcade turns it off there, and
    // LoadBattleSounds reads the result.
    positionalSound = 1;
    // An empty place must be null, since the padNumber loop below takes a non-null pointer for a
    // robot.
    for (CRobot_Base*& r : robotTable) r = nullptr;

    // True only while SetupMode runs.
    settingUp = true;
    SetupMode(settings.gameMode);
    settingUp = false;
    // Tested after SetupMode has finished, so the procedure set here also replaces the stereo one
    // it may have chosen. Returning early means that fog, sounds and music are skipped and an
    // online room gets no scene-loaded message.
    if (setupFailed) {
        // No battle without its stage and its robots: nothing more to set up.
        frameProc = &CGameScene::Proc_SetupFailed;
        return 0;
    }
    // A repair's set holds a block for each of these robots, from now on:
    // its data may come before this battle's first frame.
    room.repairSlots = RepairSlots();

    // Each robot learns its own place in the table. The index is narrowed to i8, so places above
    // 127 would not fit.
    for (i32 i = 0; i < kRobotTableSize; ++i)
        if (robotTable[i]) robotTable[i]->padNumber = static_cast<i8>(i);

    battleMap.viewRadius = app.video.farLevel;
    const f32 far = StageFarDistance();
    // Fog begins at 30 percent of the far distance and is full at the far distance: with 1000 it
    // runs from 300 to 1000. The colour belongs to the map, so the stage must be loaded by now.
    GetGraphicsDevice()->SetVertexFog(far * 0.3f, far, battleMap.fogColor);

    for (i32 i = 0; i < static_cast<i32>(std::size(kBattleMeshFiles)); ++i) {
        const std::string path = StartPath("X", kBattleMeshFiles[i]);
        meshes[i].LoadScrambled(path.c_str(), MeshKey, nullptr);
    }

    // Must follow SetupMode, which settles positionalSound and loads the stage whose music names
    // are read here.
    LoadBattleSounds();

    if (settings.gameMode != GameMode::Online) GetSoundManager().PlaySlot(kSoundMusic, 2, 1);
    // The chat line measures its caret with the second font.
    static const FontMeasurer chatMeasurer(1);
    // The editor is given an address, so the measurer is static: an ordinary local would be gone
    // as soon as Init returns.
    app.lineEditor.SetMeasureDC(&chatMeasurer);
    // Sent last, when the stage, robots, meshes and sounds have been dealt with.
    if (settings.gameMode == GameMode::Online) SendSceneLoaded();
    return 0;
}

// Fills the task list before the mode is set up. Most tasks share the number 1, so among those the
// order of these calls is all that this function states about their sequence. Keep it when adding
// a task.
void CGameScene::CreateStandardTasks()
{
    CList<TCB>* list = &tasks;
    GMTCB_Proc_GameStartDisp* banner = GMTCB_Proc_GameStartDisp::Create(list, 1);
    // Create may return null, so the two tasks that need a further call are checked first.
    if (banner) banner->Start();
    GMTCB_GameStart* start = GMTCB_GameStart::Create(list, 1);
    if (start) start->Setup();
    GMTCB_Camera::Create(list, 1);
    GMTCB_SystemKey::Create(list, 10);
    GMTCB_ObjectRun::Create(list, 20);
    GMTCB_HitTestRun::Create(list, 30);
    GMTCB_Listener::Create(list, 50);
    GMTCB_SetFog::Create(list, 1);
    // The two shadow drawing tasks are created between this Begin task and its End task. The HDR
    // and BB groups below follow the same pattern, so a new drawing task must go inside the pair
    // whose state it needs.
    GMTCB_BeginSHADOWState::Create(list, 1);
    GMTCB_DrawCharaShadow::Create(list, 1);
    GMTCB_DrawMapShadow::Create(list, 1);
    GMTCB_EndSHADOWState::Create(list, 1);
    GMTCB_DrawSkyDome::Create(list, 1);
    GMTCB_DrawChara::Create(list, 1);
    GMTCB_DrawMap::Create(list, 1);
    GMTCB_DrawLaserXFile::Create(list, 1);
    GMTCB_BeginHDRState::Create(list, 1);
    GMTCB_DrawCharaHDR::Create(list, 1);
    GMTCB_DrawLaserXFileHDR::Create(list, 1);
    GMTCB_EndHDRState::Create(list, 1);
    GMTCB_DrawAreaWall::Create(list, 1);
    GMTCB_DrawBeginStateBB::Create(list, 1);
    GMTCB_DrawBB::Create(list, 1);
    GMTCB_DrawLaser::Create(list, 1);
    GMTCB_DrawEndStateBB::Create(list, 1);
    GMTCB_DrawAlphaBuild::Create(list, 1);
    GMTCB_DrawHDRTex::Create(list, 1);
    GMTCB_DrawSP_Interface::Create(list, 1);
    GMTCB_DrawSP_Ladar::Create(list, 20000);
    GMTCB_DrawSP_CharaInfo::Create(list, 1);
    GMTCB_DrawSP_ChatInputStringDisp::Create(list, 100000);
    GMTCB_DrawSP_ChatLogDisp::Create(list, 100000);
}

// Loads the stage's map.mpd into battleMap. On failure it reports through FailSetup, leaves the
// map cleared and returns false.
bool CGameScene::LoadStage(const FolderList& stages, u32 index)
{
    // The limit of 50 holds even if count is larger. With no stage folders at all count is 0, so
    // index 0 fails here as well.
    if (index >= stages.count || index >= 50) {
        FailSetup("The battle stage does not exist.");
        battleMap.Clear();
        return false;
    }
    const std::string folder = std::string(GetApplication()->startupDir) + "/" + stages.names[index];
    const std::string path = folder + "/map.mpd";
    // The stage names its meshes and their pictures relative to its own folder:
    // enter it for this thread only while the stage loads.
    const std::string previous = plat::GetCurrentDirectory();
    const bool entered = plat::SetCurrentDirectory(folder.c_str());
    const int loaded = entered ? battleMap.LoadStageFile(path.c_str(), AssetKey) : 0;
    // Restored before the result is examined, so both the success and the failure path leave with
    // the old directory. If the folder could not be entered, loaded is 0 and no load was tried.
    plat::SetCurrentDirectory(previous.c_str());
    if (!loaded) {
        // Never fight on what an earlier load left behind.
        battleMap.Clear();
        char text[256];
        std::snprintf(text, sizeof text, "The battle stage \"%s\" could not be loaded.", stages.names[index]);
        FailSetup(text);
        return false;
    }
    return true;
}

// Chooses stage, robots, views and frame procedure for the mode. Hangar needs none of these and
// Online hands over to SetupOnline; the other modes share the stage loading and seeding below,
// then branch. A failed stage does not end the method, as Init checks for it afterwards.
void CGameScene::SetupMode(GameMode gameMode)
{
    CApplication& app = *GetApplication();
    const BattleSettings& settings = battleSettings;
    cMTRand& random = GetBattleRandom();
    const u32 W = static_cast<u32>(app.video.screenWidth);
    const u32 H = static_cast<u32>(app.video.screenHeight);
    auto setView = [&](i32 i, u32 x, u32 y, u32 w, u32 h, u32 player) {
        views[i].active = 1;
        views[i].viewport = {x, y, w, h, 0.0f, 1.0f};
        views[i].player = player;
    };

    if (gameMode == GameMode::Hangar) return;
    if (gameMode == GameMode::Online) {
        SetupOnline();
        return;
    }
    u32 stage = settings.stage;
    // In a local battle 0xFFFFFFFF asks for a random stage: with 7 folders, a draw of 23 gives 23
    // % 7 = 2. The test of count avoids a division by zero; the 0 it yields is then refused by
    // LoadStage. In other modes the value itself fails the range check.
    if (gameMode == GameMode::LocalBattle && stage == 0xFFFFFFFFu)
        stage = app.stageFolders.count ? random.GetRand() % app.stageFolders.count : 0;
    LoadStage(app.stageFolders, stage);
    for (PilotSlot& slot : GetPilotRegistry()->slots) slot.Clear();
    // Seeded after the stage draw, so what follows starts from the same point for a given seed
    // whether or not a number was used for the stage.
    random.Init(BattleSeedOrClock());

    if (gameMode == GameMode::Arcade) {
        SetupArcadeStage(this);
        const bool twoPlayers = app.players[1].slotState == 1;
        if (twoPlayers) {
            // The screen is split side by side: at a width of 1280, player 0 gets columns 0 to 639
            // and player 1 starts at 640.
            setView(0, 0, 0, W / 2, H, 0);
            setView(1, W / 2, 0, W / 2, H, 1);
            // Makes LoadBattleSounds load the whole table as non-positional.
            positionalSound = 0;
        } else {
            setView(0, 0, 0, W, H, 0);
        }
    } else if (gameMode == GameMode::LocalBattle) {
        SetupLocalBattle();
    } else {
        PlaceModeRobots(gameMode);
        setView(0, 0, 0, W, H, 0);
        battleTime = 0;
    }
    playerSlot = 0;
    if (app.video.stereo) frameProc = &CGameScene::Proc_Stereo;
}

void CGameScene::LoadBattleSounds()
{
    CApplication& app = *GetApplication();
    SoundManager& sound = GetSoundManager();
    // The slots are created before the loop below loads files into them.
    sound.CreateSounds(kBattleSoundSlots);
    sound.SetVolume(0, static_cast<int>(app.volume.volumeSe));
    sound.SetVolume(1, static_cast<int>(app.volume.volumeVoice));
    sound.SetVolume(2, static_cast<int>(app.volume.volumeBgm));
    for (const SoundEntry& e : kBattleSounds) {
        const std::string path = StartPath("Sound", e.file);
        // Both the row and the battle must allow positional sound. The distances below depend on
        // the row alone.
        const int positional = (e.positional && positionalSound) ? 1 : 0;
        sound.LoadWaveSlot(path.c_str(), positional, e.slot, e.voices);
        if (e.positional) sound.SetSlotDistances(e.slot, e.minDistance, e.maxDistance);
    }

    // Music: the stage's own names, a random user file or the chosen one,
    // all looked up under "Sound".
    const MyBgmList& bgm = app.gameSettings.bgmList;
    std::string music;
    // selectedBgm is -1 for the stage's own music, -2 for a random user file and 0 or more for a
    // chosen entry. An empty user list also falls back to the stage. Any other value, such as an
    // index past the end, leaves music empty.
    if (bgm.entries.empty() || bgm.selectedBgm == -1) {
        std::string names[kMapMusicNames];
        u32 count = 0;
        // Packs the names that are not empty to the front, so the draw cannot hit a gap: "a", "",
        // "b" becomes "a", "b" with count 2.
        for (const std::string& n : battleMap.musicNames)
            if (!n.empty()) names[count++] = n;
        // The application's generator: the music choice is presentation.
        if (count) music = names[app.random.GetRand() % count];
    } else if (bgm.selectedBgm == -2) {
        // The list cannot be empty here, because the first branch took that case, so the remainder
        // never divides by zero.
        music = "MyBgm/" + bgm.entries[app.random.GetRand() % bgm.entries.size()]->fileName;
    } else if (bgm.selectedBgm >= 0 && static_cast<size_t>(bgm.selectedBgm) < bgm.entries.size()) {
        music = "MyBgm/" + bgm.entries[static_cast<size_t>(bgm.selectedBgm)]->fileName;
    }
    // With no track chosen, the path would name the Sound folder itself, so nothing is loaded.
    if (!music.empty()) {
        const std::string path = StartPath("Sound", music.c_str());
        sound.LoadOggSlot(path.c_str(), 0, kSoundMusic, 0);
    }
}
