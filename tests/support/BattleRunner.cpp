/*
 * Builds a battle from a set of options and steps it frame by frame on a clock that moves only
 * when told to. The constructor installs the clock, the graphics backend, the window and the
 * device, then fills in the application's settings and players, and only then asks for the scene,
 * which is set up from them. RunFrames moves the clock to the next due time, presses the scripted
 * keys and runs the scene's frame. The destructor takes things down in reverse, battle first.
 * Clock, device and application are shared by the whole process, so two runners alive at once
 * would disturb each other.
 */
#include "support/BattleRunner.h"

#include <algorithm>
#include <cstdio>

#include "app/core/AppClock.h"
#include "app/core/Config.h"
#include "app/core/Application.h"
#include "app/core/Startup.h"
#include "app/core/TestSwitches.h"
#include "battle/GameScene.h"
#include "robot/Robot.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/GfxRecorder.h"
#include "platform/gfx/Window.h"

namespace {

// Not reset between runners, so a later battle starts at a later time; code here should compare
// against the scene's clockOrigin, not a fixed start. Sleeping just adds to it, so waits cost no
// real time.
u32 fakeNow = 100000;
u32 FakeNow() { return fakeNow; }
void FakeSleep(u32 ms) { fakeNow += ms; }

}  // namespace

BattleRunnerOptions MakeBattleOptions(GameMode mode, u32 stage, const std::vector<i32>& types,
                                      const std::vector<i32>& levels, bool player)
{
    BattleRunnerOptions o;
    o.mode = mode;
    o.stage = stage;
    // Levels repeat when there are fewer than types: {3, 7} gives four robots 3, 7, 3, 7. The
    // empty check also keeps the modulo from dividing by zero.
    auto level = [&](size_t i) { return levels.empty() ? 10 : levels[i % levels.size()]; };
    for (i32 i = 0; i < 4; ++i) {
        o.slotState[i] = 0;
        o.robot[i] = -1;
        o.team[i] = i;
    }
    // Other modes return here, so levels, player and any types after the first have no effect on
    // them.
    if (mode != GameMode::LocalBattle) {
        o.slotState[0] = 1;
        o.robot[0] = types.empty() ? 0 : types[0];
        return o;
    }
    for (size_t i = 0; i < types.size() && i < 8; ++i) {
        if (i < 4) {
            o.slotState[i] = player && i == 0 ? 1 : 2;
            o.robot[i] = types[i];
            o.level[i] = level(i);
        } else {
            // The index doubles as the team, so the sixth type fights on team 5.
            o.extra.push_back({types[i], static_cast<i32>(i), level(i)});
        }
    }
    return o;
}

double SlowestWindow(const std::vector<double>& frameSeconds, size_t window)
{
    // Without this cap a window longer than the list would never fill, and the result would be 0
    // instead of the whole sum.
    window = std::min(window, frameSeconds.size());
    double sum = 0.0, worst = 0.0;
    for (size_t i = 0; i < frameSeconds.size(); ++i) {
        sum += frameSeconds[i];
        // Drops the frame that just left the window. For {1, 5, 2, 4} and a window of 2 the full
        // sums are 6, 7 and 6, so the answer is 7.
        if (i >= window) sum -= frameSeconds[i - window];
        if (i + 1 >= window && sum > worst) worst = sum;
    }
    return worst;
}

u32 BattleRunner::Now() { return fakeNow; }
void BattleRunner::Advance(u32 ms) { fakeNow += ms; }

BattleRunner::BattleRunner(const BattleRunnerOptions& options)
{
    draw_ = options.draw;
    SetAppClock({FakeNow, FakeSleep});
    // The backend is chosen before the window and the device are created, as both depend on it.
    plat::SetGfxBackend(options.openGL ? plat::GfxBackend::OpenGL : plat::GfxBackend::Recorder);
    window_ = plat::Window::Create("battle", 0, 0, options.width, options.height,
                                   options.openGL ? plat::Window::Hidden : plat::Window::Headless);
    GetGraphicsDevice()->Create(window_.get(), static_cast<u32>(options.width), static_cast<u32>(options.height),
                                plat::GfxFormat::X8R8G8B8, false);
    // Recorder() can be null, as when drawing on OpenGL, hence the check here and in RunFrames.
    if (plat::GfxRecorderDevice* rec = Recorder()) rec->SetRecording(options.recordCalls);

    CApplication& app = *GetApplication();
    const std::string folder = options.runFolder[0] ? options.runFolder : plat::GetCurrentDirectory();
    std::snprintf(app.startupDir, sizeof app.startupDir, "%s", folder.c_str());
    FillFolderLists(app);
    app.video.screenWidth = options.width;
    app.video.screenHeight = options.height;
    app.video.screenScaleX = static_cast<f32>(options.width) / 1024.0f;
    app.video.screenScaleY = static_cast<f32>(options.height) / 768.0f;
    app.video.maxFrameSkip = options.maxFrameSkip;
    app.video.robotQuality = 100;
    // The keyboard layout a recorded pilot presses, as a fresh install has it.
    if (!app.input.padKeyMap.IsCreated()) app.input.padKeyMap.Create(PadKeyMapSize);
    for (i32 k = 0; k < 12 && k < app.input.padKeyMap.GetCount(); ++k) app.input.padKeyMap[k] = DefaultPadKeys[k];
    app.closeRequest = 0;
    app.quit = 0;
    app.frameDrawn = 1; // the first frame is drawn
    GameSettings& settings = app.gameSettings;
    settings.gameMode = options.mode;
    settings.modeOption = options.modeOption;
    settings.stage = options.stage;
    settings.localRule = options.localRule;
    settings.hpRate = 1.0f;
    settings.energyRate = 1.0f;
    // Entries past the fourth are reset too, so nothing from an earlier battle in this process
    // stays in them.
    for (i32 i = 0; i < app.players.GetCount(); ++i) {
        PlayerEntry& entry = app.players[i];
        entry.Reset();
        if (i < 4) {
            entry.slotState = options.slotState[i];
            entry.robot = options.robot[i];
            entry.team = options.team[i];
            entry.computerLevel = options.level[i];
            entry.pilot = -1;
        }
    }
    // The runner drives the battle as a test: its seed replays it.
    TestSwitches switches;
    switches.battleSeed = options.seed;
    SetTestSwitches(switches);
    // Comes after the defaults above so that it can override them, and before the scene exists so
    // that the set-up sees its changes.
    if (options.beforeSetUp) options.beforeSetUp();
    CGameScene* scene = GetGameScene();
    app.currentScene = scene;
    // The runner stays usable without a scene: RunFrames then returns 0.
    if (!scene) return;
    i32 slot = 4;
    for (const BattleRunnerOptions::Extra& e : options.extra) {
        if (slot >= kRobotTableSize) break;
        const i32 type = BoundRobotType(e.type);
        CRobot_Normal* r = scene->SpawnRobotAtStartPoint(type, 0, 1.0f, e.team, kControlComputer, e.team % 10, nullptr);
        // A failed spawn uses up no slot, because slot only advances once a robot is stored.
        if (!r) continue;
        r->aiLevel = e.level;
        r->boostGaugeMax = r->boostGauge = scene->robotTypes[type].generator;
        scene->robotTable[slot++] = r;
        scene->AttachModeCallbacks(r, BattleRole::LocalNextBody);
    }
}

BattleRunner::~BattleRunner()
{
    // The scene goes while the device still exists, and the device is released before the window
    // it was created on.
    EndBattle();
    GetGraphicsDevice()->Release();
    window_.reset();
    SetAppClock({});
    SetTestSwitches({});
}

CGameScene* BattleRunner::Scene() const { return FindGameScene(); }

plat::GfxRecorderDevice* BattleRunner::Recorder() const { return plat::AsRecorder(GetGraphicsDevice()->device); }

u32 BattleRunner::RunFrames(u32 count)
{
    CApplication& app = *GetApplication();
    for (u32 i = 0; i < count; ++i) {
        CGameScene* scene = FindGameScene();
        if (!scene || app.currentScene != scene) return i;
        // Jumps straight to the due time: with origin 100000 and nextDue 17, a clock at 100005
        // becomes 100017. A clock already past it, for example after Advance, is left alone and
        // never turned back.
        if (fakeNow - scene->clockOrigin < scene->nextDue) fakeNow = scene->clockOrigin + scene->nextDue;
        // Only the last frame's drawing stays recorded.
        if (plat::GfxRecorderDevice* rec = Recorder()) rec->ClearCalls();
        // Counted before the keys are set, so a script entry for frame 1 applies to the very first
        // frame.
        ++framesRun_;
        HoldRecordedKeys();
        if (!draw_) app.frameDrawn = 0;
        scene->Frame();
        // A scene that went away ran its last frame.
        if (FindGameScene() != scene) return i + 1;
    }
    return count;
}

void BattleRunner::HoldRecordedKeys()
{
    // With no script the key table is left untouched.
    if (script_.empty()) return;
    CGameScene* scene = FindGameScene();
    CRobot_Base* robot = scene && scene->robotTable.IsCreated() ? scene->robotTable[0] : nullptr;
    if (!robot) return;
    const RecordedInput* now = nullptr;
    // The last entry that has started wins, which is why entries must be in frame order: with
    // entries at 1 and 10, frame 9 still holds the first.
    for (const RecordedInput& step : script_)
        if (step.frame <= framesRun_) now = &step;
    u8* keys = GetApplication()->input.keyTable;
    // Releases the robot's keys first; otherwise a key from the previous entry would stay down.
    // This also covers frames before the first entry.
    for (u8 code : robot->keyCodes) keys[code] = 0;
    if (!now) return;
    // Diagonals press two keys: 7 sets left and up. The neutral 5 matches none of the tests.
    const u8 d = now->direction;
    // Keypad direction to the four direction keys (left, up, right, down).
    if (d == 1 || d == 4 || d == 7) keys[robot->keyCodes[0]] = 0x80;
    if (d == 7 || d == 8 || d == 9) keys[robot->keyCodes[1]] = 0x80;
    if (d == 3 || d == 6 || d == 9) keys[robot->keyCodes[2]] = 0x80;
    if (d == 1 || d == 2 || d == 3) keys[robot->keyCodes[3]] = 0x80;
    // Only the low eight button bits are read, and they follow the four directions in keyCodes:
    // buttons 5 presses keyCodes[4] and keyCodes[6].
    for (i32 b = 0; b < 8; ++b)
        if (now->buttons & (1u << b)) keys[robot->keyCodes[4 + b]] = 0x80;
}

void BattleRunner::EndBattle()
{
    CApplication& app = *GetApplication();
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // Cleared before the delete so the application keeps no dangling pointer; a different scene
    // that has already taken over is left in place.
    if (app.currentScene == scene) app.currentScene = nullptr;
    delete scene;
}
