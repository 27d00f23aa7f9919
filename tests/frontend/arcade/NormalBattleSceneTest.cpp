// The arcade screen after the last stage: GAME CLEAR hands out the parts and
// unlocks a robot, the name entry puts the run's score in the table of its
// difficulty, the list follows, then the new robot and the title. The
// parts are on disk from the moment they are given, and again on leaving.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeClock.h"
#include "support/LayoutShot.h"
#include "support/RecordingGraphics.h"
#include "support/SaveFolderFixture.h"
#include "support/TaskTestHelpers.h"
#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "app/core/Startup.h"
#include "app/player/PartInventory.h"
#include "app/scene/TitleScene.h"
#include "frontend/arcade/NormalBattleScene.h"
#include "frontend/arcade/Story.h"
#include "app/scene/RankingInput.h"
#include "app/scene/RankingList.h"
#include "platform/core/FileSystem.h"
#include "platform/input/Keyboard.h"

namespace {

// The parts file goes to a save folder of the test's own.
class NormalBattleSceneTest : public SaveFolderTest {
protected:
    // The screen made current for the second story at a difficulty after
    // its stage `stage`; its task, or null.
    NBTCB_Normal* OpenAfter(i32 difficulty, i32 stage)
    {
        CApplication& app = *GetApplication();
        auto* story = new CStory02();
        story->difficulty = difficulty;
        story->stage = stage;
        app.currentStory = story;
        scene_ = GetNormalBattleScene();
        if (!scene_) return nullptr;
        app.currentScene = scene_;
        return FindTask<NBTCB_Normal>(scene_->Tasks());
    }
    CNormalBattleScene* scene_ = nullptr;
};

TEST_F(NormalBattleSceneTest, ClearRewardRankingNewRobotAndTitleWithThePartsSaved)
{
    RecordingGraphics gfx;
    gNow = 5000;
    SetAppClock({[] { return gNow; }, [](u32) {}});
    CApplication& app = *GetApplication();
    FillFolderLists(app);
    std::snprintf(app.startupDir, sizeof app.startupDir, "%s", plat::GetCurrentDirectory().c_str());
    app.partInventory.Reset();
    const size_t partsBefore = app.partInventory.parts.size();
    app.players[0].robot = 0;  // clearing with robot 0 unlocks robot 1
    app.players[0].arcadeScore = 41000;
    app.players[1].slotState = 0;
    app.rankingTables[1].SetDefaults();

    // The second story on Normal after its fourth stage: the next is Hard only.
    NBTCB_Normal* task = OpenAfter(1, 4);
    ASSERT_NE(task, nullptr);
    CNormalBattleScene* scene = scene_;
    EXPECT_EQ(app.currentStory->stage, kStoryCleared);

    i32 frames = 0;
    auto frame = [&] {
        gNow += 16;
        ++frames;
        return app.currentScene == scene ? static_cast<i32>(scene->Frame()) : -2;
    };
    auto enter = [&] {
        app.input.keyTable[plat::vk::Return] = 0x80;
        const i32 r = frame();
        app.input.keyTable[plat::vk::Return] = 0;
        app.IsKeyRepeat(plat::vk::Return, 0);
        return r;
    };
    frame();
    ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_Clear);
    EXPECT_EQ(app.partInventory.parts.size() - partsBefore, 5u) << "five parts on Normal";
    EXPECT_NE(std::strstr(task->rewardText, "Get Item:"), nullptr);
    EXPECT_EQ(task->unlockedRobot, 1);
    {
        // On disk as it is given, not only when the run is over.
        PartInventory given;
        ASSERT_EQ(given.Load("vant-D"), 1);
        EXPECT_EQ(given.parts.size(), app.partInventory.parts.size());
        EXPECT_EQ(given.stageFlags[0], 1);
        EXPECT_EQ(given.robots[1].available, 1);
    }

    enter();  // too early: GAME CLEAR holds for 60 frames
    EXPECT_TRUE(task->phase == &NBTCB_Normal::Phase_Clear);
    for (int i = 0; i < 60; ++i) frame();
    enter();
    ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_RankingEntry);
    EXPECT_EQ(app.rankingTables[1].entries[0].score, 41000) << "the run's score takes the first place";
    for (int i = 0; i < 31; ++i) frame();
    enter();
    ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_RankingList);
    TCB_RankingList* list = FindTask<TCB_RankingList>(scene->Tasks());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->title, "[Arcade]\n Normal");
    for (int i = 0; i < 60; ++i) frame();
    EXPECT_EQ(list->x, 0.0f);
    enter();
    ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_NewRobot) << "a robot was unlocked";
    for (int i = 0; i < 62; ++i) frame();
    EXPECT_EQ(enter(), -1);
    ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_ToTitle);
    frames = 0;
    while (frame() != -1 && frames < 200) {}
    EXPECT_EQ(frames, 61);
    EXPECT_EQ(app.currentStory, nullptr);
    EXPECT_EQ(SceneInstance<CNormalBattleScene>(), nullptr);

    // The title replaced the screen, whose release saved the parts.
    PartInventory onDisk;
    ASSERT_EQ(onDisk.Load("vant-D"), 1);
    EXPECT_EQ(onDisk.parts.size(), app.partInventory.parts.size());
    EXPECT_EQ(onDisk.stageFlags[0], 1);
    EXPECT_EQ(onDisk.robots[1].available, 1);
    BaseScene* title = app.currentScene;
    app.currentScene = nullptr;
    delete title;
    app.partInventory.Reset();
    SetAppClock({});
}

// GAME CLEAR on Hard hands out ten parts, one "Get Item" line each: drawn
// at each window size, every line has rows of its own, apart from the
// next, all inside the window.
TEST_F(NormalBattleSceneTest, EveryGetItemLineOfGameClearHasARowOfItsOwnInsideTheWindow)
{
    gNow = 5000;
    SetAppClock({[] { return gNow; }, [](u32) {}});
    CApplication& app = *GetApplication();
    FillFolderLists(app);
    std::snprintf(app.startupDir, sizeof app.startupDir, "%s", plat::GetCurrentDirectory().c_str());
    app.players[0].robot = 0;
    app.players[1].slotState = 0;
    for (const auto& [width, height] : kWindowSizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        LayoutShot shot(width, height);
        ASSERT_TRUE(shot.Ready());
        app.partInventory.Reset();
        NBTCB_Normal* task = OpenAfter(2, 50);  // past the last stage, Hard's own too
        ASSERT_NE(task, nullptr);
        for (int pass = 0; pass < 30; ++pass) RunTaskProcs(scene_->Tasks());  // past the fade-in
        ASSERT_TRUE(task->phase == &NBTCB_Normal::Phase_Clear);
        int lines = 0;
        for (const char* p = task->rewardText; (p = std::strstr(p, "Get Item:")); ++p) ++lines;
        ASSERT_EQ(lines, 10) << "ten parts on Hard";

        shot.Take(scene_->Tasks(), "game_clear_" + std::to_string(width));
        ASSERT_TRUE(shot.Taken());
        EXPECT_EQ(shot.Outside(), 0u) << "pixels drawn beyond the window";
        // The rows of the window below "GAME CLEAR !" with white text in
        // them, in runs: one run a line, a blank row between two lines.
        std::vector<std::pair<i32, i32>> runs;
        for (i32 y = shot.ToY(420.0f); y < height; ++y) {
            bool lit = false;
            for (i32 x = 0; x < width && !lit; ++x) {
                const u32 p = shot.At(x, y);
                lit = (p >> 16 & 0xFF) > 160 && (p >> 8 & 0xFF) > 160 && (p & 0xFF) > 160;
            }
            if (!lit) continue;
            if (!runs.empty() && runs.back().second == y) runs.back().second = y + 1;
            else runs.emplace_back(y, y + 1);
        }
        EXPECT_EQ(runs.size(), size_t(lines)) << "lines drawn over one another";
        for (const auto& [top, bottom] : runs)
            EXPECT_LE(bottom - top, shot.ToY(40.0f)) << "a line at " << top << " is more than one line high";

        BaseScene* gone = app.currentScene;
        app.currentScene = nullptr;
        delete gone;
        delete app.currentStory;
        app.currentStory = nullptr;
    }
    app.partInventory.Reset();
    SetAppClock({});
}

}  // namespace
