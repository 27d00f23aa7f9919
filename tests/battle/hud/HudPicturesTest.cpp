// The head-up display on the OpenGL device (a hidden offscreen window): the
// cockpit over a real battle, a kill message, each mode's pause menu and an
// online battle's Tab list, read back and kept as pictures in the run
// folder; and a battle drawn in full giving the same state, frame after
// frame, as one never drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/core/Application.h"
#include "app/core/Startup.h"
#include "app/core/ChatLog.h"
#include "app/scene/DigitDraw.h"
#include "app/player/GameItem.h"
#include "app/player/PilotRegistry.h"
#include "app/player/RoomState.h"
#include "battle/GameScene.h"
#include "engine/core/AssetFile.h"
#include "engine/graphics/MatrixHelpers.h"
#include "battle/hud/HudTasks.h"
#include "battle/hud/KillMessage.h"
#include "battle/tasks/ModeTasks.h"
#include "battle/tasks/RadioCutIn.h"
#include "battle/pause/PauseMenu.h"
#include "battle/hud/OverlayTasks.h"
#include "battle/hud/TimeDisplay.h"
#include "engine/graphics/Contrast.h"
#include "engine/graphics/DisplaySettings.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "platform/gfx/Image.h"
#include "robot/Robot.h"
#include "support/BattleHash.h"
#include "support/BattleRunner.h"
#include "support/LayoutShot.h"
#include "support/TextPicture.h"

namespace {

constexpr i32 kWidth = 1024, kHeight = 768;

// What the start-up gives every scene: the dot and digit pictures, the
// text target of the window's size and the game's fonts.
void LoadDisplayBasics()
{
    CApplication& app = *GetApplication();
    for (auto [slot, file] : {std::pair{0, "Quillon/dot.png"}, std::pair{3, "Quillon/digifont.png"}})
        app.sharedTextures[slot].LoadScrambled(file, plat::kGfxFromFile, plat::kGfxFromFile, 1, 0,
                                               plat::kGfxFormatFromFile, plat::GfxPool::Managed,
                                               plat::ImageFilterNone, plat::ImageFilterNone, 0, nullptr, AssetKey);
    CreateTextRenderTarget(app.video.screenWidth, app.video.screenHeight);
    CreateGameFonts();
}

void ReleaseDisplayBasics()
{
    CApplication& app = *GetApplication();
    app.sharedTextures[0].Release();
    app.sharedTextures[3].Release();
    GetTextureCache()->Clear();
    ReleaseTextRenderTarget();
}

struct Shot {
    std::vector<u32> pixels;
    i32 width = kWidth, height = kHeight;
    u32 At(i32 x, i32 y) const { return pixels[static_cast<size_t>(y) * width + static_cast<size_t>(x)] & 0xFFFFFF; }
    // Pixels in a box whose colour passes a test.
    u32 Count(i32 left, i32 top, i32 right, i32 bottom, bool (*test)(u32)) const
    {
        u32 n = 0;
        for (i32 y = top; y < bottom; ++y)
            for (i32 x = left; x < right; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
};

Shot Take(CGameScene& scene, const std::string& name)
{
    scene.DrawViews();
    GraphicsDevice* gd = GetGraphicsDevice();
    Shot s;
    s.width = GetApplication()->video.screenWidth;
    s.height = GetApplication()->video.screenHeight;
    const plat::GfxRect all{0, 0, s.width, s.height};
    gd->device->ReadPixels(gd->backBuffer, &all, &s.pixels);
    if (!name.empty() && s.pixels.size() == static_cast<size_t>(s.width * s.height))
        plat::SavePng((name + ".png").c_str(), s.pixels.data(), static_cast<u32>(s.width), static_cast<u32>(s.height),
                      false);
    return s;
}

bool Reddish(u32 c)
{
    const i32 r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 90 && r > g + 60 && r > b + 60;
}
bool Bright(u32 c) { return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200; }

bool Differs(const Shot& a, const Shot& b, i32 x, i32 y, bool veiled = false, i32 threshold = 24);

// Each view's HP digits, found row by row in the bottom left of its layout
// (no other digits are drawn there) from the pixels they ink into the
// battle with no cockpit picture drawn: the whole cockpit shows at least
// half of them in every row, so no picture drawn after them covers a band
// of them, and the rows are as many as the digits are tall in the view.
void ExpectWholeHp(CGameScene& scene)
{
    TextureHandle& font = GetApplication()->sharedTextures[3];
    plat::GfxTexture* const digits = font.texture;
    auto withAndWithoutDigits = [&] {
        std::pair<Shot, Shot> shots{Take(scene, ""), {}};
        font.texture = nullptr;
        shots.second = Take(scene, "");
        font.texture = digits;
        return shots;
    };
    const auto [cockpit, cockpitNoDigits] = withAndWithoutDigits();
    std::vector<plat::GfxTexture*> pictures;
    for (TextureHandle& t : scene.interfaceTextures) pictures.push_back(std::exchange(t.texture, nullptr));
    const auto [bare, bareNoDigits] = withAndWithoutDigits();
    for (size_t i = 0; i < pictures.size(); ++i) scene.interfaceTextures[i].texture = pictures[i];

    for (i32 v = 0; v < kRenderViewCount; ++v) {
        if (!scene.views[v].active) continue;
        const plat::GfxViewport& vp = scene.views[v].viewport;
        const i32 left = static_cast<i32>(vp.x), right = left + static_cast<i32>(vp.width * 400 / 1024);
        const i32 top = static_cast<i32>(vp.y + vp.height * 600 / 768), bottom = static_cast<i32>(vp.y + vp.height);
        i32 rows = 0, covered = 0, firstCovered = -1;
        for (i32 y = top; y < bottom; ++y) {
            u32 alone = 0, shown = 0;
            for (i32 x = left; x < right; ++x) {
                alone += Differs(bare, bareNoDigits, x, y);
                shown += Differs(cockpit, cockpitNoDigits, x, y);
            }
            if (alone == 0) continue;
            ++rows;
            if (shown * 2 >= alone) continue;
            ++covered;
            if (firstCovered < 0) firstCovered = y;
        }
        EXPECT_GE(rows, DigitCellHeight * 6 / 10 * static_cast<i32>(vp.height) / 768) << "view " << v;
        EXPECT_EQ(covered, 0) << "view " << v << ": rows of the HP digits covered, of " << rows << ", the first "
                              << firstCovered;
    }
}

// A local battle of four robots drawn on OpenGL in a w x h window; with
// `players`, each robot a pad player's, in a split screen.
BattleRunnerOptions LocalBattleOnScreen(int w, int h, bool players)
{
    BattleRunnerOptions options = MakeBattleOptions(GameMode::LocalBattle, 0, {0, 1, 2, 3}, {1}, false);
    if (players)
        for (i32& slot : options.slotState) slot = 1;
    options.openGL = true;
    options.width = w;
    options.height = h;
    return options;
}

}  // namespace

// The cockpit over a battle: gauges along the bottom, the radar with its
// blips in the top right, the lock marker on the target; then a kill
// message across the middle, and the pause menu of each layout.
TEST(HudPictures, CockpitKillMessageAndPauseMenusReachTheScreen)
{
    BattleRunnerOptions options;
    options.openGL = true;
    BattleRunner runner(options);
    CGameScene* scene = runner.Scene();
    ASSERT_NE(scene, nullptr);
    LoadDisplayBasics();
    runner.RunFrames(140);  // past the opening fade
    scene->currentView = &scene->views[0];
    auto* me = static_cast<CRobot_Normal*>(scene->robotTable[0]);
    auto* other = static_cast<CRobot_Normal*>(scene->robotTable[1]);
    ASSERT_TRUE(me && other);
    me->lockTarget = other;
    me->lockFade = 1.0f;
    me->boostGauge = me->boostGaugeMax = 1000;
    me->chargeGauge = 10000;
    // A camera held behind and above the target, so its marker is on screen.
    scene->cameraMode = 1;
    const Mat4* aim = other->GetTargetMatrix();
    ASSERT_NE(aim, nullptr);
    const Vec3 target(aim->m[3][0], aim->m[3][1], aim->m[3][2]);
    Matrix camera;
    camera.m[3][0] = target.x + 3.0f;
    camera.m[3][1] = target.y + 2.0f;
    camera.m[3][2] = target.z - 12.0f;
    camera.MatrixLookAtPoint(target, Vec3(0, 1, 0));
    scene->camera.world = camera;

    const Shot cockpit = Take(*scene, "hud_cockpit");
    ASSERT_EQ(cockpit.pixels.size(), static_cast<size_t>(kWidth * kHeight));
    Shot bare;
    scene->hudHideBits = 3;
    bare = Take(*scene, "hud_hidden");
    scene->hudHideBits = 0;
    // An online battle waiting for a late input keeps its cockpit; a pause
    // the player sees (menu, judge) takes it away.
    scene->paused = kPausedWaitingOnline;
    const Shot waiting = Take(*scene, "hud_waiting_for_input");
    scene->paused = 1;
    const Shot stopped = Take(*scene, "hud_paused");
    scene->paused = 0;
    auto between = [](const Shot& a, const Shot& b, i32 l, i32 t, i32 r, i32 bottom) {
        u32 n = 0;
        for (i32 y = t; y < bottom; ++y)
            for (i32 x = l; x < r; ++x) n += a.At(x, y) != b.At(x, y);
        return n;
    };
    auto differs = [&](i32 l, i32 t, i32 r, i32 b) { return between(cockpit, bare, l, t, r, b); };
    EXPECT_GT(differs(512, 709, 900, 740), 500u) << "boost gauge";
    EXPECT_GT(differs(202, 709, 480, 740), 500u) << "energy gauge";
    EXPECT_GT(differs(808, 10, 1008, 210), 2000u) << "radar";
    EXPECT_EQ(between(waiting, cockpit, 0, 0, kWidth, kHeight), 0u) << "waiting for input";
    EXPECT_EQ(between(stopped, bare, 202, 709, 900, 740), 0u) << "gauges while paused";
    EXPECT_EQ(between(stopped, bare, 808, 10, 1008, 210), 0u) << "radar while paused";
    ASSERT_GT(other->screenPos.z, 0.0f);
    const i32 x = static_cast<i32>(other->screenPos.x), y = static_cast<i32>(other->screenPos.y);
    ASSERT_TRUE(x > 70 && x < kWidth - 70 && y > 70 && y < kHeight - 70) << x << "," << y;
    EXPECT_GT(cockpit.Count(x - 66, y - 66, x + 66, y + 66, Reddish), 300u) << "lock marker";

    ShowRewardMessage(me, "KILL MESSAGE KILL MESSAGE");
    runner.RunFrames(1);
    const Shot kill = Take(*scene, "hud_kill_message");
    EXPECT_GT(kill.Count(150, 440, 874, 530, Bright), 200u) << "kill message";

    struct Menu {
        void (*build)(PauseMenuTask*, CGameScene*);
        const char* name;
    } menus[] = {{BuildPauseMenu_Battle, "hud_pause_battle"},
                 {BuildPauseMenu_Arcade, "hud_pause_arcade"},
                 {BuildPauseMenu_Local, "hud_pause_local"},
                 {BuildPauseMenu_Online, "hud_pause_online"}};
    for (const Menu& m : menus) {
        auto* menu = GMTCB_Proc_Pause_SurvivalMode::Create(&scene->tasks, 1);
        m.build(menu, scene);
        runner.RunFrames(1);
        const Shot shot = Take(*scene, m.name);
        // The red bar behind the first item, the items in white.
        EXPECT_GT(shot.Count(0, 204, 1024, 244, Reddish), 20000u) << m.name;
        EXPECT_GT(shot.Count(300, 200, 724, 260, Bright), 50u) << m.name;
        EXPECT_GT(shot.Count(300, 300, 724, 360, Bright), 50u) << m.name;
        GetApplication()->input.keyTable[27] = 0x80;
        runner.RunFrames(1);
        GetApplication()->input.keyTable[27] = 0;
        runner.RunFrames(1);
        scene->paused = 0;
    }
    ReleaseDisplayBasics();
}

// Camera, speed lines, overlays and radar draw only from the application's
// generator: a battle drawn in full on OpenGL keeps the same state frame by
// frame as the same battle never drawn.
TEST(HudPictures, DrawingChangesNothing)
{
    auto run = [](bool draw) {
        BattleRunnerOptions options = MakeBattleOptions(GameMode::LocalBattle, 0, {0, 1, 2}, {6, 8, 10}, false);
        options.openGL = draw;
        options.seed = 77;
        BattleRunner runner(options);
        std::vector<std::string> hashes;
        if (!runner.Scene()) return hashes;
        if (draw) LoadDisplayBasics();
        GetApplication()->frameDrawn = draw ? 1 : 0;
        for (u32 f = 1; f <= 360 && runner.RunFrames(1) == 1; ++f)
            if (f % 20 == 0) hashes.push_back(FormatBattleHash(f, HashBattle(*runner.Scene())));
        GetApplication()->frameDrawn = 1;
        if (draw) ReleaseDisplayBasics();
        return hashes;
    };
    const std::vector<std::string> headless = run(false);
    const std::vector<std::string> drawn = run(true);
    ASSERT_EQ(headless.size(), 18u);
    EXPECT_EQ(drawn, headless);
}

// Four players share the window: every quarter shows its robot's whole
// cockpit, the full-screen layout scaled into the quarter (half size), not
// the piece of a full-size cockpit that happens to fall inside it; and its
// HP digits whole, at each of the three window sizes.
TEST(HudPictures, EachQuarterOfAFourWaySplitShowsAWholeCockpit)
{
    for (const auto& [w, h] : {std::pair{1024, 768}, std::pair{800, 600}, std::pair{640, 480}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        BattleRunner runner(LocalBattleOnScreen(w, h, true));
        CGameScene* scene = runner.Scene();
        ASSERT_NE(scene, nullptr);
        LoadDisplayBasics();
        runner.RunFrames(140);
        for (i32 v = 0; v < 4; ++v) {
            const plat::GfxViewport& vp = scene->views[v].viewport;
            ASSERT_TRUE(scene->views[v].active) << v;
            ASSERT_EQ(vp.x, static_cast<u32>(v % 2 * w / 2)) << v;
            ASSERT_EQ(vp.y, static_cast<u32>(v / 2 * h / 2)) << v;
            ASSERT_EQ(vp.width, static_cast<u32>(w / 2)) << v;
        }
        // Labels over robots and threat markers stay off in both shots, so
        // the shots differ by the cockpit and radar alone.
        const i32 threatLevel = GetApplication()->video.viewMode;
        GetApplication()->video.viewMode = 2;
        scene->hudHideBits = 2;
        const Shot cockpit = Take(*scene, w == 1024 ? "hud_split" : "hud_split_" + size);
        scene->hudHideBits = 3;
        const Shot bare = Take(*scene, w == 1024 ? "hud_split_hidden" : "");
        ASSERT_EQ(cockpit.pixels.size(), static_cast<size_t>(w * h));

        // Layout rectangles of the full screen and how many of their pixels
        // (at full size) the cockpit changes at least.
        struct Element {
            const char* name;
            i32 left, top, right, bottom;
            u32 atLeast;
        } const elements[] = {
            {"boost gauge", 512, 709, 900, 740, 500},   {"energy gauge", 202, 709, 480, 740, 500},
            {"radar", 808, 10, 1008, 210, 2000},        {"kills and score", 10, 10, 266, 100, 2000},
            {"pilot window", 1, 475, 200, 640, 2000},   {"weapon gauges", 925, 664, 1020, 735, 400},
            {"hp", 2, 675, 150, 740, 400},
        };
        for (i32 v = 0; v < 4; ++v) {
            const plat::GfxViewport& vp = scene->views[v].viewport;
            const auto x = [&](i32 layout) { return static_cast<i32>(vp.x) + layout * static_cast<i32>(vp.width) / 1024; };
            const auto y = [&](i32 layout) { return static_cast<i32>(vp.y) + layout * static_cast<i32>(vp.height) / 768; };
            const f32 area = static_cast<f32>(vp.width) / 1024.0f * static_cast<f32>(vp.height) / 768.0f;
            for (const Element& e : elements) {
                u32 n = 0;
                for (i32 py = y(e.top); py < y(e.bottom); ++py)
                    for (i32 px = x(e.left); px < x(e.right); ++px) n += cockpit.At(px, py) != bare.At(px, py);
                EXPECT_GT(static_cast<f32>(n), static_cast<f32>(e.atLeast) * area) << e.name << " in view " << v;
            }
        }
        scene->hudHideBits = 2;
        ExpectWholeHp(*scene);
        scene->hudHideBits = 0;
        GetApplication()->video.viewMode = threatLevel;
        ReleaseDisplayBasics();
    }
}

namespace {

// Where two shots of one frame differ by more than smoothing does, in window
// pixels (right and bottom exclusive). With `veiled` the second shot is
// read as if the Tab list's dark veil lay over it, so the veil itself is
// not counted, only what the list draws.
struct Box {
    i32 left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    u32 count = 0;
    bool Empty() const { return count == 0; }
    i32 Width() const { return right - left; }
    i32 Height() const { return bottom - top; }
    void Add(i32 x, i32 y)
    {
        ++count;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
    }
};

std::string Describe(const Box& b)
{
    return "(" + std::to_string(b.left) + "," + std::to_string(b.top) + ")-(" + std::to_string(b.right) + "," +
           std::to_string(b.bottom) + ")";
}

bool Differs(const Shot& a, const Shot& b, i32 x, i32 y, bool veiled, i32 threshold)
{
    const u32 p = a.At(x, y), q = b.At(x, y);
    for (const i32 shift : {0, 8, 16}) {
        const i32 want = static_cast<i32>((q >> shift) & 0xFF);
        const i32 seen = static_cast<i32>((p >> shift) & 0xFF);
        if (std::abs(seen - (veiled ? (want * 155 + 127) / 255 : want)) > threshold) return true;
    }
    return false;
}

Box Differences(const Shot& a, const Shot& b, plat::GfxRect within, bool veiled = false)
{
    Box box;
    for (i32 y = std::max(within.top, 0); y < std::min(within.bottom, a.height); ++y)
        for (i32 x = std::max(within.left, 0); x < std::min(within.right, a.width); ++x) {
            if (Differs(a, b, x, y, veiled)) box.Add(x, y);
        }
    return box;
}

// At least one clear pixel between the two.
bool Apart(const Box& a, const Box& b)
{
    return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
}

void EmptyChatLog()
{
    CList<ChatNode>& log = GetApplication()->chatLog;
    while (log.GetCount() > 0) log.Erase(log.GetHead()->next);
}

}  // namespace

// The battle screen of an online battle in a 640 x 480, an 800 x 600 and a
// 1024 x 768 window, every element drawn by its own task: a chat line
// wrapped to two rows under a radio cut-in in the lower right corner, the
// four weapon rows, the Tab list over the kills and score digits. Found from
// the pixels (each element's shot against the same frame without it), no
// two overlap or touch: the chat lines stand clear of the cut-in's face and
// name, each weapon bar shows whole with a clear row between it and the
// next, and the list starts below the digits. Players named "[" and a chat
// line "[": in the list, the pilot window, the label and the chat log the
// bracket is every pixel the font draws into its rectangle, its foot too.
TEST(HudPictures, BattleScreenElementsStandApartAtEveryWindowSize)
{
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{800, 600}, std::pair{1024, 768}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        BattleRunner runner(LocalBattleOnScreen(w, h, false));
        CGameScene* scene = runner.Scene();
        ASSERT_NE(scene, nullptr);
        CApplication& app = *GetApplication();
        LoadDisplayBasics();
        runner.RunFrames(140);  // past the opening fade; nothing runs after this, the frame stands still
        scene->currentView = &scene->views[0];
        auto* me = static_cast<CRobot_Normal*>(scene->robotTable[0]);
        ASSERT_NE(me, nullptr);
        me->kills = 888;  // digits inked across their cells
        me->score = 888888888;
        static constexpr i32 kWeaponTimers[4] = {0, 2, 3, 4};
        for (i32 t : kWeaponTimers) me->timers5[t] = 1000;  // every weapon cooling: no bar

        // The Tab list, this player's row lit. Two players are named "[":
        // their rows, the pilot window and the label over the other robot
        // show it.
        auto* list = GMTCB_DrawSP_NetDetailDisp::Create(&scene->tasks, 201);
        list->shown = 1;
        list->RebuildGroups(*scene);
        const u32 ownSlot = GetRoomState().ownSlot;
        GetRoomState().ownSlot = 0;
        CRobot_Base* const named[2] = {me, scene->robotTable[1]};
        for (CRobot_Base* r : named) std::snprintf(r->displayName, sizeof r->displayName, "[");

        // A chat line half as wide again as the log, then a "[" under it.
        EmptyChatLog();
        plat::Font* chatFont = GetGraphicsDevice()->fonts[0];
        ASSERT_NE(chatFont, nullptr);
        const f32 sx = app.video.screenScaleX, sy = app.video.screenScaleY;
        const i32 panel = static_cast<i32>(1008.0f * sx) - static_cast<i32>(640.0f * sx) - 1;
        std::string talk = "Rex:";
        while (chatFont->GetTextExtent(talk.c_str(), static_cast<i32>(talk.size())).cx < panel * 3 / 2)
            talk += " hold the ridge";
        app.AddChatLine(talk.c_str(), 0xFFFFFFFFu);
        app.AddChatLine("[", 0xFFFFFF00u);
        ChatNode* newest = app.chatLog.GetHead()->next;
        scene->chatLogShown = 1;

        // A radio cut-in opened and typed out where its name lies over the log.
        TextureHandle face;
        ASSERT_EQ(face.CreateBlank(200, 150, 1, 0, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed), 1);
        face.Fill(0xFF304860u);
        auto* cut = GMTCB_Proc_MusenFaceDisp::Create(&scene->tasks, 10000);
        cut->StartText(&face, 812.0f, 640.0f, nullptr, "Bastion", "Target in sight, closing in.", scene->robotTable[1]);
        cut->Proc();  // the pointer finds its speaker
        ASSERT_TRUE(cut->face && cut->nameText && cut->lineText && cut->pointer);
        cut->face->scaleY = 1.0f;
        cut->lineText->shown = static_cast<i32>(std::strlen(cut->lineText->text));

        // The pointer line crosses the screen to its speaker by design; the
        // shots that find the boxes leave it out.
        cut->pointer->visible = 0;
        const Shot all = Take(*scene, "");
        scene->chatLogShown = 0;
        const Shot noChat = Take(*scene, "");
        auto showRadio = [&](bool on) {
            cut->face->alpha = on ? 192 : -1;
            cut->nameText->visible = cut->lineText->visible = on ? 1 : 0;
        };
        // The list alone over the cockpit: nothing drawn after it over its
        // veil (the cut-in, the radar's blips).
        showRadio(false);
        scene->hudHideBits = kHudUnderCover;
        const Shot listAlone = Take(*scene, "");
        list->shown = 0;
        const Shot noList = Take(*scene, "");
        list->shown = 1;
        plat::GfxTexture* digitFont = app.sharedTextures[3].texture;
        app.sharedTextures[3].texture = nullptr;
        const Shot noDigits = Take(*scene, "");
        app.sharedTextures[3].texture = digitFont;
        scene->hudHideBits = 0;
        scene->chatLogShown = 1;
        const Shot noRadio = Take(*scene, "");
        showRadio(true);
        for (CRobot_Base* r : named) r->displayName[0] = '\0';
        newest->text.clear();
        const Shot noBracket = Take(*scene, "");
        for (CRobot_Base* r : named) std::snprintf(r->displayName, sizeof r->displayName, "[");
        newest->text = "[";
        // What the font draws straight into each rectangle, without the
        // cache of rendered texts.
        GetDisplaySettings().fastFont = 0;
        const Shot straight = Take(*scene, "");
        GetDisplaySettings().fastFont = 1;
        std::vector<Shot> bars;
        constexpr f32 kWeaponBarHeight = 7.0f;  // the bar picture's rows
        for (i32 t : kWeaponTimers) {
            me->timers5[t] = 0;
            bars.push_back(Take(*scene, ""));
            me->timers5[t] = 1000;
        }
        // The picture kept for a look: the pointer line, the weapons at
        // several stages of cooling.
        cut->pointer->visible = 1;
        for (i32 i = 0; i < 4; ++i) me->timers5[kWeaponTimers[i]] = 300 * i;
        Take(*scene, "hud_layout_" + size);
        // The HP digits read whole under all that is drawn after them; the
        // Tab list, a veil over the battle by design, put away.
        list->shown = 0;
        ExpectWholeHp(*scene);
        list->shown = 1;

        const plat::GfxRect window{0, 0, w, h};
        const Box chat = Differences(all, noChat, window);
        const Box radio = Differences(all, noRadio, window);
        const Box listInk = Differences(listAlone, noList, window, true);
        const Box digits = Differences(listAlone, noDigits, {0, 0, w / 2, h / 2});
        ASSERT_FALSE(chat.Empty() || radio.Empty() || listInk.Empty() || digits.Empty());
        EXPECT_GE(chat.Height(), 3 * chatFont->LineHeight()) << "two rows and the \"[\" line: " << Describe(chat);
        EXPECT_TRUE(Apart(chat, radio)) << "chat " << Describe(chat) << ", radio " << Describe(radio);
        EXPECT_TRUE(Apart(listInk, digits)) << "Tab list " << Describe(listInk) << ", digits " << Describe(digits);
        Box above;
        for (size_t i = 0; i < bars.size(); ++i) {
            const Box bar = Differences(bars[i], all, window);
            ASSERT_FALSE(bar.Empty()) << "weapon row " << i;
            EXPECT_GE(bar.Height(), static_cast<i32>(kWeaponBarHeight * sy)) << "weapon row " << i << " " << Describe(bar);
            if (i > 0) {
                EXPECT_LT(above.bottom, bar.top) << "weapon rows " << i - 1 << " and " << i;
            }
            above = bar;
        }
        // Round every "[" (where the shots with and without it differ), the
        // screen is what the font draws: no foot lost under its line.
        std::vector<u8> bracket(static_cast<size_t>(w * h));
        u32 inked = 0;
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x)
                inked += bracket[static_cast<size_t>(y * w + x)] = Differs(all, noBracket, x, y);
        EXPECT_GT(inked, 4u * 20u) << "four brackets";
        auto nearBracket = [&](i32 x, i32 y) {
            for (i32 j = std::max(y - 3, 0); j < std::min(y + 4, h); ++j)
                for (i32 i = std::max(x - 3, 0); i < std::min(x + 4, w); ++i)
                    if (bracket[static_cast<size_t>(j * w + i)]) return true;
            return false;
        };
        u32 lost = 0;
        for (i32 y = 0; y < h && lost < 8; ++y)
            for (i32 x = 0; x < w && lost < 8; ++x)
                if (nearBracket(x, y) && Differs(all, straight, x, y, false, 40)) {
                    ++lost;
                    ADD_FAILURE() << "the \"[\" at (" << x << "," << y << ") is not what the font draws";
                }

        GetRoomState().ownSlot = ownSlot;
        EmptyChatLog();
        ReleaseDisplayBasics();
        face.Release();
    }
}

// A lone fighter's battle stopped by the server at its bound, its rule's
// result reached (won at 1024 x 768, lost at 640 x 480): the line saying
// why stands under the result picture, and a full kill log keeps off its
// band, which holds no pixel of the log's; the line reads whole, its
// letters as the face draws them at the height they are seen. The pictures
// are kept as stopped_line_<size>.png.
TEST(HudPictures, TheStoppedLineUnderAResultStandsClearOfTheKillLog)
{
    const struct {
        i32 w, h;
        bool won;
    } sizes[] = {{1024, 768, true}, {640, 480, false}};
    // Measured first: the face's own device comes and goes before the battle's.
    std::vector<TextCoverage> letters;
    for (const auto& size : sizes)
        letters.emplace_back(kStoppedAloneText, "黑体", i32(std::lround(36.0 * size.h / 768.0)));
    CApplication& app = *GetApplication();
    RoomState& room = GetRoomState();
    for (size_t n = 0; n < std::size(sizes); ++n) {
        const auto [w, h, won] = sizes[n];
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        ASSERT_GT(letters[n].width, 0) << "no face to draw the line with";
        BattleRunner runner(LocalBattleOnScreen(w, h, false));
        CGameScene* scene = runner.Scene();
        ASSERT_NE(scene, nullptr);
        LoadDisplayBasics();
        runner.RunFrames(140);  // past the opening fade; nothing runs after this
        scene->currentView = &scene->views[0];
        // The kill log full: more lines than its ten rows, in both squads' colours.
        EmptyChatLog();
        for (i32 i = 0; i < 12; ++i)
            app.AddChatLine(i % 2 ? "[Bastion]击毁对手[Rex]" : "[Rex]击毁对手[Bastion]", CApplication::GetColor(i % 2));
        scene->chatLogShown = 1;

        // Slot 0 alone on squad 0: the last standing, or fallen for good.
        room.ownSlot = 0;
        scene->playerSlot = 0;
        for (i32 i = 0; i < 4; ++i) {
            CRobot_Base* r = scene->robotTable[i];
            const bool out = (i == 0) != won;
            r->team = r->displayTeam = i == 0 ? 0 : 1;
            r->restBody = out ? 0 : 1;
            r->state = out ? kRobotStateOut : kRobotStateLive;
        }
        scene->battleFrame = 900;
        app.players[0].returnMarker = 7;  // sent back, at the bound
        room.returnAsked = 0;
        room.loneBound = 1;
        auto* judge = GMTCB_Judge_NetTeamSurvival::Create(&scene->tasks, 1);
        judge->scene = scene;
        ASSERT_TRUE(EndBattleAlone(*scene));
        ASSERT_TRUE(judge->picture && judge->table);
        EXPECT_EQ(judge->picture->file, won ? kWonPicture : kLostPicture);
        judge->picture->alpha = 255;
        const f32 lineTop = judge->table->StoppedLineTop();
        ASSERT_GE(lineTop, 0.0f);

        const Shot all = Take(*scene, "stopped_line_" + size);
        scene->chatLogShown = 0;
        const Shot noLog = Take(*scene, "");
        scene->chatLogShown = 1;

        const f32 sx = app.video.screenScaleX, sy = app.video.screenScaleY;
        using Table = GMTCB_DrawSP_ScoreResultDisp;
        const plat::GfxRect band{0, static_cast<i32>((lineTop - Table::kStoppedLineAbove) * sy), w,
                                 static_cast<i32>(std::ceil((lineTop + Table::kStoppedLineBelow) * sy))};
        const Box log = Differences(all, noLog, {0, 0, w, h});
        EXPECT_GE(log.Height(), 9 * GetGraphicsDevice()->fonts[0]->LineHeight()) << "the log's ten rows shown";
        const Box inBand = Differences(all, noLog, band);
        EXPECT_TRUE(inBand.Empty()) << inBand.count << " pixels of the log in the line's band " << Describe(inBand);

        plat::Image shot;
        shot.width = u32(w);
        shot.height = u32(h);
        shot.levels = shot.faces = 1;
        shot.surfaces.emplace_back(all.pixels.size() * 4);
        std::memcpy(shot.surfaces[0].data(), all.pixels.data(), shot.surfaces[0].size());
        const TextCoverage& want = letters[n];
        const i32 x = static_cast<i32>(512.0f * sx) - want.width / 2, y = static_cast<i32>(lineTop * sy) + want.top;
        const i32 against = TextMismatch(shot, want, x - 12, y - 4, x + 12, y + 8, 16, false);
        EXPECT_LE(against * 50, want.width * want.height) << against << " pixels against the line";

        app.players[0].returnMarker = -100;
        room.loneBound = 0;
        EmptyChatLog();
        ReleaseDisplayBasics();
    }
}

namespace {

// What inks one cockpit element: an interface picture (by its slot), the
// digit font or the pilot's name under the face.
enum class Ink { Picture, Digits, Name };

// Where the elements of the cockpit belong, at the layout's places: each
// lies whole in its view, over no other element but the one it is meant to
// sit inside (its parent), or over exactly its parent's place when both are
// drawn as one (a gauge on its back). Digits on a picture read against it.
struct Element {
    const char* name;
    Ink ink;
    i32 picture;
    // Where in the layout its ink is looked for (the digit font draws
    // several numbers; each is told apart by where it stands).
    plat::GfxRect search;
    // Rows a view shows of it, each its own element: 0 one, -1 one per team
    // in the battle's cost gauge.
    i32 rows;
    const char* parent;
    bool sameAsParent;
    bool readable;
    // Every battle's cockpit shows it.
    bool always;
    // Drawn only under its gauge: seen alone with the gauge emptied.
    bool underGauge = false;
};

constexpr plat::GfxRect kWholeLayout{0, 0, 1024, 768};
const Element kCockpit[] = {
    {"boost frame", Ink::Picture, 3, kWholeLayout, 0, nullptr, false, false, true},
    {"boost bar", Ink::Picture, 25, kWholeLayout, 0, "boost frame", false, false, true},
    {"energy frame", Ink::Picture, 2, kWholeLayout, 0, nullptr, false, false, true},
    {"energy bar", Ink::Picture, 15, kWholeLayout, 0, "energy frame", false, false, true},
    {"charge frame", Ink::Picture, 22, kWholeLayout, 0, nullptr, false, false, true},
    {"charge bar", Ink::Picture, 21, kWholeLayout, 0, "charge frame", false, false, true},
    {"hp plate", Ink::Picture, 4, kWholeLayout, 0, nullptr, false, false, true},
    {"hp digits", Ink::Digits, 0, {0, 420, 512, 768}, 0, "hp plate", false, true, true},
    {"weapon frame", Ink::Picture, 27, kWholeLayout, 4, nullptr, false, false, true},
    {"weapon bar", Ink::Picture, 28, kWholeLayout, 4, "weapon frame", false, false, true},
    {"score panel", Ink::Picture, 17, kWholeLayout, 0, nullptr, false, false, true},
    {"kills and score", Ink::Digits, 0, {0, 0, 268, 420}, 0, "score panel", false, true, true},
    {"bodies left", Ink::Picture, 20, kWholeLayout, 0, "score panel", false, false, false},
    {"battle time", Ink::Digits, 0, {268, 0, 512, 420}, 0, nullptr, false, false, true},
    {"pilot window", Ink::Picture, 26, kWholeLayout, 0, nullptr, false, false, true},
    {"pilot name", Ink::Name, 0, kWholeLayout, 0, "pilot window", false, false, true},
    {"radar", Ink::Picture, 10, kWholeLayout, 0, nullptr, false, false, true},
    {"cost gauge back", Ink::Picture, 30, kWholeLayout, -1, nullptr, false, false, false, true},
    {"cost gauge", Ink::Picture, 29, kWholeLayout, -1, "cost gauge back", true, false, false},
};

struct Found {
    const Element* element;
    i32 row;
    Box box;
};

// A box's rows split where a whole pixel row between them holds none of its
// ink: the rows of one picture drawn one under another.
std::vector<Box> Bands(const std::vector<u8>& ink, i32 width, const plat::GfxRect& within)
{
    std::vector<Box> bands;
    Box band;
    for (i32 y = within.top; y < within.bottom; ++y) {
        bool any = false;
        for (i32 x = within.left; x < within.right; ++x) {
            if (!ink[static_cast<size_t>(y) * width + x]) continue;
            any = true;
            band.Add(x, y);
        }
        if (!any && !band.Empty()) bands.push_back(std::exchange(band, Box{}));
    }
    if (!band.Empty()) bands.push_back(band);
    return bands;
}

bool Inside(const Box& inner, const Box& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}
bool Overlap(const Box& a, const Box& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

struct CockpitBattle {
    const char* name;
    BattleRunnerOptions options;
    bool costGauge;
};

std::vector<CockpitBattle> CockpitBattles(i32 w, i32 h)
{
    auto onScreen = [&](BattleRunnerOptions o) {
        o.openGL = true;
        o.width = w;
        o.height = h;
        return o;
    };
    auto versus = [&](i32 players, u32 rule) {
        std::vector<i32> types;
        for (i32 i = 0; i < players; ++i) types.push_back(i);
        BattleRunnerOptions o = MakeBattleOptions(GameMode::LocalBattle, 0, types, {1}, false);
        for (i32 i = 0; i < players; ++i) o.slotState[i] = 1;
        o.localRule = rule;
        return onScreen(o);
    };
    BattleRunnerOptions online;
    online.mode = GameMode::Online;
    return {
        {"survival", onScreen(MakeBattleOptions(GameMode::Survival, 0, {0}, {}, true)), false},
        {"versus_two_views", versus(2, 1), true},
        {"versus_three_views", versus(3, 0), false},
        {"versus_four_views", versus(4, 1), true},
        {"team", onScreen(MakeBattleOptions(GameMode::Team, 0, {0}, {}, true)), false},
        {"fleet", onScreen(MakeBattleOptions(GameMode::Fleet, 0, {0}, {}, true)), false},
        {"online", onScreen(online), true},
    };
}

}  // namespace

// Every element of the cockpit drawn alone at its place (the battle under it
// without any), in each kind of battle and each view of a split screen, at
// the three window sizes: each lies inside its view with a clear pixel to
// its right and bottom edges (the layout draws nothing left of or above
// its origin, so what runs past a view runs past those); a bar lies inside
// its frame, digits inside their plate or panel and the name in its window;
// a gauge covers its back exactly; nothing else lies over another, the four
// weapon rows and the cost gauge's rows included; and the digits read
// against the picture under them. One test a window size, so they spread
// over the processors.
namespace {
void EveryCockpitElementLiesInItsPlace(i32 w, i32 h)
{
    RoomState& room = GetRoomState();
    const RoomState savedRoom = room;
    for (CockpitBattle& battle : CockpitBattles(w, h)) {
        const std::string label = std::string(battle.name) + "_" + std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(label);
        if (battle.options.mode == GameMode::Online) {
            room = RoomState();
            room.rule = 3;
            room.battleStartValue = 1234;
            room.ownSlot = 0;
        }
        BattleRunner runner(battle.options);
        CGameScene* scene = runner.Scene();
        ASSERT_TRUE(scene && !scene->setupFailed);
        CApplication& app = *GetApplication();
        LoadDisplayBasics();
        runner.RunFrames(140);  // past the opening fade; the frame then stands still
        ASSERT_EQ(FindGameScene(), scene);
        i32 teams = 0;
        for (i32 t = 0; t < 4 && scene->teamsPresent.IsCreated(); ++t) teams += scene->teamsPresent[t] ? 1 : 0;
        // Every watched robot's gauges full, its numbers wide.
        std::vector<i32> views;
        for (i32 v = 0; v < kRenderViewCount; ++v) {
            if (!scene->views[v].active) continue;
            views.push_back(v);
            auto* robot = dynamic_cast<CRobot_Normal*>(scene->robotTable[static_cast<i32>(scene->views[v].player)]);
            ASSERT_NE(robot, nullptr) << "view " << v;
            robot->boostGauge = robot->boostGaugeMax = std::max(robot->boostGaugeMax, 1000);
            robot->energy = static_cast<f32>(robot->energyMax = std::max(robot->energyMax, 1000));
            robot->chargeGauge = 10000;
            for (i32 t : {0, 2, 3, 4}) robot->timers5[t] = 0;
            robot->kills = 888;
            robot->score = 888888888;
            robot->hp = robot->hpMax = 8888;
            robot->restBody = std::max(robot->restBody, 3);
        }
        // Labels over robots and threat markers off: they follow the
        // battle, not the layout.
        const i32 threatLevel = app.video.viewMode;
        app.video.viewMode = 2;
        scene->hudHideBits = 2;

        // The shots: none of the cockpit, then each element (with its
        // parent, for the digits' contrast) alone over the battle.
        std::vector<plat::GfxTexture*> pictures;
        for (TextureHandle& t : scene->interfaceTextures) pictures.push_back(t.texture);
        plat::GfxTexture* const digitFont = app.sharedTextures[3].texture;
        std::vector<std::string> names;
        for (i32 i = 0; i < kRobotTableSize; ++i)
            names.push_back(scene->robotTable[i] ? scene->robotTable[i]->displayName : "");
        GMTCB_DrawSP_TeamCostDisp* cost = nullptr;
        for (TCB* t = scene->tasks.GetHead()->next; t && t != scene->tasks.GetTail(); t = t->next)
            if (auto* c = dynamic_cast<GMTCB_DrawSP_TeamCostDisp*>(t)) cost = c;
        ASSERT_EQ(cost != nullptr, battle.costGauge);
        auto draw = [&](std::vector<const Element*> on, const std::string& file = "") {
            for (size_t i = 0; i < pictures.size(); ++i) {
                bool shown = false;
                for (const Element* e : on) shown |= e->ink == Ink::Picture && e->picture == static_cast<i32>(i);
                scene->interfaceTextures[static_cast<i32>(i)].texture = shown ? pictures[i] : nullptr;
            }
            bool digits = false, name = false;
            for (const Element* e : on) {
                digits |= e->ink == Ink::Digits;
                name |= e->ink == Ink::Name;
            }
            app.sharedTextures[3].texture = digits ? digitFont : nullptr;
            const bool emptied = on.size() == 1 && on[0]->underGauge;
            if (emptied) scene->interfaceTextures[29].texture = pictures[29];
            if (cost)
                for (f32& share : cost->shown) share = emptied ? 0.0f : 1.0f;
            for (i32 i = 0; i < kRobotTableSize; ++i)
                if (CRobot_Base* r = scene->robotTable[i])
                    std::snprintf(r->displayName, sizeof r->displayName, "%s", name ? names[static_cast<size_t>(i)].c_str() : "");
            return Take(*scene, file);
        };
        std::vector<const Element*> all;
        for (const Element& e : kCockpit) all.push_back(&e);
        draw(all, "hud_places_" + label);
        const Shot bare = draw({});
        auto parentOf = [](const Element& e) -> const Element* {
            for (const Element& p : kCockpit)
                if (e.parent && std::strcmp(p.name, e.parent) == 0) return &p;
            return nullptr;
        };

        std::vector<Shot> alone, under, over;
        for (const Element& e : kCockpit) {
            alone.push_back(draw({&e}));
            const Element* parent = parentOf(e);
            under.push_back(e.readable && parent ? draw({parent}) : Shot{});
            over.push_back(e.readable && parent ? draw({parent, &e}) : Shot{});
        }

        for (const i32 v : views) {
            const plat::GfxViewport& vp = scene->views[v].viewport;
            const i32 vx = static_cast<i32>(vp.x), vy = static_cast<i32>(vp.y);
            const i32 vw = static_cast<i32>(vp.width), vh = static_cast<i32>(vp.height);
            auto window = [&](const plat::GfxRect& r) {
                return plat::GfxRect{vx + r.left * vw / 1024, vy + r.top * vh / 768, vx + r.right * vw / 1024,
                                     vy + r.bottom * vh / 768};
            };
            std::vector<Found> found;
            for (size_t k = 0; k < std::size(kCockpit); ++k) {
                const Element& e = kCockpit[k];
                const plat::GfxRect within = window(e.search);
                std::vector<u8> ink(static_cast<size_t>(w * h));
                for (i32 y = within.top; y < within.bottom; ++y)
                    for (i32 x = within.left; x < within.right; ++x)
                        ink[static_cast<size_t>(y) * w + x] = Differs(alone[k], bare, x, y, false, 6);
                const std::vector<Box> bands = Bands(ink, w, within);
                const i32 rows = e.rows == -1 ? (battle.costGauge ? teams : 0) : std::max(e.rows, 1);
                if (!e.always && bands.empty() && e.rows != -1) continue;
                EXPECT_EQ(static_cast<i32>(bands.size()), rows)
                    << e.name << " in view " << v << ": rows apart, the first " << (bands.empty() ? "" : Describe(bands[0]));
                for (size_t r = 0; r < bands.size(); ++r) {
                    const Box& b = bands[r];
                    found.push_back({&e, static_cast<i32>(r), b});
                    EXPECT_TRUE(b.right < vx + vw && b.bottom < vy + vh)
                        << e.name << " row " << r << " in view " << v << " runs past its view's edge: "
                        << Describe(b) << " in a view to (" << vx + vw << "," << vy + vh << ")";
                }
                // The digits against the picture they sit on, where
                // their strokes change it most.
                const Element* parent = parentOf(e);
                if (!e.readable || !parent) continue;
                u32 strokes = 0, faint = 0;
                f32 worst = 100.0f;
                for (i32 y = within.top; y < within.bottom; ++y)
                    for (i32 x = within.left; x < within.right; ++x) {
                        if (!Differs(over[k], under[k], x, y, false, 96)) continue;
                        const f32 ratio = ContrastRatio(over[k].At(x, y), under[k].At(x, y));
                        ++strokes;
                        faint += ratio < 1.5f ? 1 : 0;
                        worst = std::min(worst, ratio);
                    }
                EXPECT_GT(strokes, 0u) << e.name << " in view " << v;
                EXPECT_LE(faint * 50, strokes) << e.name << " in view " << v << ": " << faint << " of " << strokes
                                               << " stroke pixels under 1.5:1 against the " << parent->name
                                               << ", the faintest " << worst << ":1";
            }
            // Each against every other: apart, or inside its parent's
            // row (the same row for rows of one picture), or exactly
            // over it when drawn as one with it.
            for (const Found& a : found)
                if (const Element* parent = parentOf(*a.element)) {
                    const Found* p = nullptr;
                    for (const Found& f : found)
                        if (f.element == parent && (parent->rows == 0 || f.row == a.row)) p = &f;
                    if (!p) {
                        ADD_FAILURE() << a.element->name << " row " << a.row << " in view " << v << ": no " << parent->name;
                        continue;
                    }
                    if (a.element->sameAsParent)
                        EXPECT_TRUE(std::abs(a.box.left - p->box.left) <= 1 && std::abs(a.box.top - p->box.top) <= 1 &&
                                    std::abs(a.box.right - p->box.right) <= 1 &&
                                    std::abs(a.box.bottom - p->box.bottom) <= 1)
                            << a.element->name << " " << Describe(a.box) << " and its " << parent->name << " "
                            << Describe(p->box) << " in view " << v << " are not one extent";
                    else
                        EXPECT_TRUE(Inside(a.box, p->box))
                            << a.element->name << " " << Describe(a.box) << " is not inside its " << parent->name
                            << " " << Describe(p->box) << " in view " << v;
                }
            for (size_t i = 0; i < found.size(); ++i)
                for (size_t j = i + 1; j < found.size(); ++j) {
                    const Found &a = found[i], &b = found[j];
                    const bool family = (parentOf(*a.element) == b.element || parentOf(*b.element) == a.element) &&
                                        (a.element->rows == 0 || b.element->rows == 0 || a.row == b.row);
                    if (family) continue;
                    EXPECT_FALSE(Overlap(a.box, b.box))
                        << a.element->name << " row " << a.row << " " << Describe(a.box) << " lies over "
                        << b.element->name << " row " << b.row << " " << Describe(b.box) << " in view " << v;
                }
        }
        // Every picture back with the scene, which releases them.
        for (size_t i = 0; i < pictures.size(); ++i) scene->interfaceTextures[static_cast<i32>(i)].texture = pictures[i];
        app.sharedTextures[3].texture = digitFont;
        if (cost)
            for (f32& share : cost->shown) share = 1.0f;
        scene->hudHideBits = 0;
        app.video.viewMode = threatLevel;
        ReleaseDisplayBasics();
    }
    room = savedRoom;
}
}  // namespace

TEST(HudPictures, EveryCockpitElementLiesInItsPlaceInEveryBattleAt1024x768) { EveryCockpitElementLiesInItsPlace(1024, 768); }
TEST(HudPictures, EveryCockpitElementLiesInItsPlaceInEveryBattleAt800x600) { EveryCockpitElementLiesInItsPlace(800, 600); }
TEST(HudPictures, EveryCockpitElementLiesInItsPlaceInEveryBattleAt640x480) { EveryCockpitElementLiesInItsPlace(640, 480); }


namespace {

// The pixels of a box in a shot drawn in a text's own colour: its strokes
// without their smoothed edges or a shadow.
Box SolidInk(const Shot& shot, const Box& within, u32 colour)
{
    Box box;
    for (i32 y = within.top; y < within.bottom; ++y)
        for (i32 x = within.left; x < within.right; ++x) {
            const u32 p = shot.At(x, y);
            bool near = true;
            for (const i32 shift : {0, 8, 16})
                near &= std::abs(static_cast<i32>((p >> shift) & 0xFF) - static_cast<i32>((colour >> shift) & 0xFF)) <= 96;
            if (near) box.Add(x, y);
        }
    return box;
}

// What the part generator names its parts, longest first.
std::vector<std::string> GeneratedPartNames()
{
    std::vector<std::string> names;
    for (i32 maker = 0; maker < 10; ++maker) {
        CGameItem_PowerUp part(0);
        switch (maker) {
        case 0: part.MakeRanged(1000.0f); break;
        case 1: part.MakeArmour(1000.0f); break;
        case 2: part.MakeThruster(1000.0f); break;
        case 3: part.MakeSpecial0(); break;
        case 4: part.MakeSpecial1(); break;
        case 5: part.MakeSpecial2(); break;
        case 6: part.MakeSpecial3(); break;
        case 7: part.MakeSpecial4(); break;
        case 8: part.MakeSpecial5(); break;
        default: part.MakeSpecial6(); break;
        }
        names.emplace_back(part.name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return names;
}

}  // namespace

// The Tab list of an online battle, ten players whose robots each carry
// four parts: the longest names the part generator makes, and in every row
// one name of sixteen CJK characters and a letter, the 49 bytes a part's
// name holds (all four in the last row). At 640 x 480, 800 x 600 and
// 1024 x 768, found from the pixels (each slot's names taken away in every
// other row; everything but the parts taken away), each part's text is
// whole, as wide as the face draws the name at the height its letters
// show; its letters are as tall as the pilot's name in the cockpit at
// that size; it lies inside the window, apart from every other part and
// from all else the rows show (names, robots, bodies left, connections, HP
// bars, uploads' progress, faces). An empty slot's blank mark stands in its
// slot's place, and a name of 49 wide letters is cut short of the next
// column. The pictures are kept as tab_list_<size>.png.
TEST(HudPictures, TheTabListShowsEveryPartWholeInAPlaceOfItsOwnAtEveryWindowSize)
{
    const std::vector<std::string> made = GeneratedPartNames();
    const std::string fullest = "强化型超高速推进器综合性能部件改W";
    ASSERT_EQ(fullest.size(), sizeof CGameItemBase::name - 1);
    // The list's rows, 60 high from its first below the cockpit's digits:
    // where a row's parts are looked for.
    constexpr f32 kListTop = 76.0f, kListRow = 60.0f;
    constexpr u32 kTeamColour = 0xFF0000FFu;  // team 0's, every row's
    RoomState& room = GetRoomState();
    const u32 ownSlot = room.ownSlot;
    // One battle of ten robots for the three sizes, in a window with room
    // around the largest.
    std::vector<i32> types;
    for (i32 i = 0; i < 8; ++i) types.push_back(i);
    BattleRunnerOptions options = MakeBattleOptions(GameMode::LocalBattle, 0, types, {1}, false);
    options.extra.push_back({8, 8, 1});
    options.extra.push_back({9, 9, 1});
    options.openGL = true;
    options.width = kWidth + LayoutShot::kMargin;
    options.height = kHeight + LayoutShot::kMargin;
    BattleRunner runner(options);
    CGameScene* scene = runner.Scene();
    ASSERT_NE(scene, nullptr);
    CApplication& app = *GetApplication();

    // Every row shows all it can: a connection waiting long, an upload
    // under way, both faces. The pilots' slots are left as found.
    struct PilotsBack {
        ~PilotsBack()
        {
            for (i32 i = 0; i < 10; ++i) {
                PilotSlot& pilot = GetPilotRegistry()->slots[i];
                pilot.pictures[0].Release();
                pilot.uploadTotal = -1;
            }
        }
    } pilotsBack;
    std::vector<CRobot_Base*> rows;
    std::vector<std::string> names;
    for (i32 i = 0; i < 10; ++i) {
        CRobot_Base* r = scene->robotTable[i];
        ASSERT_NE(r, nullptr) << i;
        rows.push_back(r);
        std::snprintf(r->displayName, sizeof r->displayName, "Pilot%d", i);
        r->controlMode = kControlNetwork;
        r->restBody = 3;
        r->pilotIndex = i;
        PlayerEntry& entry = app.players[i];
        entry.peerFps = 60;
        entry.peerPing = 999;
        entry.waitCounter = 990;
        PilotSlot& pilot = GetPilotRegistry()->slots[i];
        ASSERT_EQ(pilot.pictures[0].CreateBlank(200, 150, 1, 0, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed), 1);
        pilot.pictures[0].Fill(0xFF304860u);
        pilot.uploadTotal = 1234567;
        pilot.uploadReceived = 123456;
        for (i32 p = 0; p < 4; ++p) {
            names.push_back(i == 9 || (i + p) % 4 == 0 ? fullest : made[static_cast<size_t>(p)]);
            r->parts[static_cast<size_t>(p)].emplace(0);
            std::snprintf(r->parts[static_cast<size_t>(p)]->name, sizeof CGameItemBase::name, "%s", names.back().c_str());
        }
    }
    auto name = [&](i32 row, i32 p) { return rows[static_cast<size_t>(row)]->parts[static_cast<size_t>(p)]->name; };
    auto restore = [&](i32 row, i32 p) {
        std::snprintf(name(row, p), sizeof CGameItemBase::name, "%s", names[static_cast<size_t>(row * 4 + p)].c_str());
    };

    for (const auto& [w, h] : kWindowSizes) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        LayoutShot shot(w, h, LayoutShot::OnRunnersDevice{});
        ASSERT_TRUE(shot.Ready());
        CList<TCB> tasks;
        auto* list = GMTCB_DrawSP_NetDetailDisp::Create(&tasks, 201);
        list->shown = 1;
        // The picture kept: two teams, the first row lit as its player
        // sees the list.
        for (i32 i = 0; i < 10; ++i) rows[static_cast<size_t>(i)]->displayTeam = i % 2;
        list->RebuildGroups(*scene);
        room.ownSlot = 0;
        shot.Take(tasks, "tab_list_" + size);
        EXPECT_EQ(shot.Outside(), 0u) << "pixels drawn beyond the window";
        for (CRobot_Base* r : rows) r->displayTeam = 0;
        list->RebuildGroups(*scene);
        room.ownSlot = kRobotTableSize;  // none lit: the rows stand on the veil alone
        auto take = [&](CList<TCB>& drawn) {
            shot.Take(drawn, "");
            return Shot{shot.Pixels(), w + LayoutShot::kMargin, h + LayoutShot::kMargin};
        };
        const Shot all = take(tasks);
        const plat::GfxRect window{0, 0, w, h};
        // A row and half of each row beside it: none of the rows two away.
        auto band = [&](i32 row) {
            const f32 top = kListTop + kListRow * static_cast<f32>(row);
            return plat::GfxRect{0, shot.ToY(top - kListRow / 2), w, shot.ToY(top + kListRow * 3 / 2)};
        };

        // Each part's ink, its slot's names gone from every other row (the
        // rows beside one keep theirs).
        Box part[10][4], solid[10][4];
        for (i32 p = 0; p < 4; ++p)
            for (i32 parity = 0; parity < 2; ++parity) {
                for (i32 r = parity; r < 10; r += 2) name(r, p)[0] = '\0';
                const Shot without = take(tasks);
                for (i32 r = parity; r < 10; r += 2) {
                    restore(r, p);
                    part[r][p] = Differences(all, without, band(r));
                    solid[r][p] = SolidInk(all, part[r][p], kTeamColour);
                }
            }
        // All else the rows draw: the parts gone, against the veil alone.
        for (i32 r = 0; r < 10; ++r)
            for (i32 p = 0; p < 4; ++p) name(r, p)[0] = '\0';
        const Shot noParts = take(tasks);
        const std::vector<std::vector<i32>> groups = std::exchange(list->groups, std::vector<std::vector<i32>>(20));
        const Shot veil = take(tasks);
        list->groups = groups;
        for (i32 r = 0; r < 10; ++r)
            for (i32 p = 0; p < 4; ++p) restore(r, p);
        std::vector<u8> rest(static_cast<size_t>(w * h));
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) rest[static_cast<size_t>(y * w + x)] = Differs(noParts, veil, x, y);

        // The pilot's name in the cockpit at this size, in CJK letters.
        CList<TCB> cockpit;
        GMTCB_DrawSP_Interface::Create(&cockpit, 1);
        CRobot_Base* watched = WatchedRobot(*scene);
        ASSERT_NE(watched, nullptr);
        const std::string watchedName = watched->displayName;
        std::snprintf(watched->displayName, sizeof watched->displayName, "强化型");
        const Shot named = take(cockpit);
        watched->displayName[0] = '\0';
        const Shot unnamed = take(cockpit);
        std::snprintf(watched->displayName, sizeof watched->displayName, "%s", watchedName.c_str());
        const Box cockpitName = SolidInk(named, Differences(named, unnamed, window), 0xFFFFFFFFu);
        ASSERT_FALSE(cockpitName.Empty());

        // No pixel of the rest and no other part where a part's ink lies.
        auto clear = [&](const Box& b, i32 row, i32 p) {
            u32 under = 0;
            for (i32 y = b.top; y < std::min(b.bottom, h); ++y)
                for (i32 x = b.left; x < std::min(b.right, w); ++x) under += rest[static_cast<size_t>(y * w + x)];
            EXPECT_EQ(under, 0u) << "row " << row << " slot " << p << " " << Describe(b) << " over the rest of the rows";
            for (i32 r = 0; r < 10; ++r)
                for (i32 q = 0; q < 4; ++q)
                    if ((r != row || q != p) && Overlap(b, part[r][q]))
                        ADD_FAILURE() << "row " << row << " slot " << p << " " << Describe(b) << " over row " << r
                                      << " slot " << q << " " << Describe(part[r][q]);
        };
        // Whole: as wide as the face draws the name at the cockpit name's
        // height, less a quarter of a letter for the smoothed edges (a
        // letter cut off takes more than half of one).
        plat::Font* face = GetGraphicsDevice()->fonts[0];
        ASSERT_NE(face, nullptr);
        plat::Font* seen = face->AtHeight(cockpitName.Height());
        ASSERT_NE(seen, nullptr);
        for (i32 r = 0; r < 10; ++r)
            for (i32 p = 0; p < 4; ++p) {
                SCOPED_TRACE("row " + std::to_string(r) + " slot " + std::to_string(p));
                const Box &b = part[r][p], &s = solid[r][p];
                ASSERT_FALSE(s.Empty()) << "not drawn";
                EXPECT_TRUE(b.right <= w && b.bottom <= h) << Describe(b) << " past the window";
                clear(b, r, p);
                std::string text = names[static_cast<size_t>(r * 4 + p)];
                text.erase(text.find_last_not_of(' ') + 1);
                const i32 wide = seen->GetTextExtent(text.c_str(), -1).cx;
                EXPECT_GE(s.Width(), wide - cockpitName.Height() / 4) << Describe(s) << " of \"" << text << "\"";
                EXPECT_GE(s.Height(), cockpitName.Height()) << Describe(s) << " lower than the cockpit's name";
            }

        // An empty slot (the first row's second) shows the blank mark where
        // its part's name stood; a name of 49 wide letters (the second
        // row's first) shows what of it fits short of the next column.
        rows[0]->parts[1].reset();
        const Shot blank = take(tasks);
        rows[0]->parts[1].emplace(0);
        const Shot emptied = take(tasks);
        restore(0, 1);
        const Box mark = Differences(blank, emptied, band(0));
        const Box& slot = part[0][1];
        EXPECT_FALSE(mark.Empty());
        EXPECT_TRUE(mark.left >= slot.left && mark.right <= slot.right && mark.top >= slot.top - 1 &&
                    mark.bottom <= slot.bottom + 1)
            << "blank mark " << Describe(mark) << ", the name it stands for " << Describe(slot);
        std::snprintf(name(1, 0), sizeof CGameItemBase::name, "%s", std::string(49, 'W').c_str());
        const Shot wide = take(tasks);
        name(1, 0)[0] = '\0';
        const Shot none = take(tasks);
        restore(1, 0);
        const Box letters = Differences(wide, none, band(1));
        EXPECT_GT(letters.Width(), part[1][0].Width()) << "49 letters";
        clear(letters, 1, 0);

        tasks.DeleteAll();
        cockpit.DeleteAll();
    }
    room.ownSlot = ownSlot;
}
