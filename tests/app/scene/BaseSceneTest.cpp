/*
 * Checks how scenes replace one another and how a menu scene runs one frame. Scenes and tasks
 * append their steps to one shared log, and the tests compare that log with the expected order.
 * Time comes from a fake clock that moves only when a task works or the scene sleeps, so pacing is
 * exact. The fixture resets the log and the application's scene and quit flags around each test,
 * and tests that care only about later steps clear the log again after their set-up.
 */
#include "app/scene/BaseScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/AppClock.h"
#include "app/core/Application.h"
#include "support/FakeClock.h"

namespace {

std::vector<std::string> gSceneLog;

// The fake clock (gNow): tasks advance it to stand for work done in the
// frame, and the scene's sleeps are recorded.
std::vector<u32> gSleeps;
// Sleeping moves the fake time on as a real sleep would, so the length of a whole frame can be
// read from gNow.
void FakeSleep(u32 ms)
{
    gSleeps.push_back(ms);
    gNow += ms;
}

// Puts the fake clock in place for as long as it lives. Time starts at 1000 with no recorded
// sleeps, so nothing carries over from an earlier test.
class ClockGuard {
public:
    ClockGuard()
    {
        gNow = 1000;
        gSleeps.clear();
        SetAppClock({FakeNow, FakeSleep});
    }
    ~ClockGuard() { SetAppClock({}); }
};

// Logs its process pass, both draw passes and its own deletion. An optional function supplies the
// result of Proc(), and workMs is the time the task pretends to use; without a function the result
// is 0 and the task stays in the list.
class LoggingTask : public TCB {
public:
    LoggingTask(std::string n, i32 (*proc)() = nullptr, u32 work = 0)
        : name(std::move(n)), procFn(proc), workMs(work) {}
    ~LoggingTask() override { gSceneLog.push_back(name + " deleted"); }
    i32 Proc() override
    {
        gSceneLog.push_back(name + " proc");
        gNow += workMs;
        return procFn ? procFn() : 0;
    }
    void Draw() override { gSceneLog.push_back(name + " draw"); }
    void DrawSP() override { gSceneLog.push_back(name + " sprite"); }

    std::string name;
    i32 (*procFn)();
    u32 workMs;
};

class SceneB;

class SceneA : public MenuScene {
public:
    SceneA() { gSceneLog.push_back("A built"); }
    ~SceneA() override
    {
        gSceneLog.push_back("A release");
        // Tasks are deleted inside the destructor body, so their "deleted" lines fall between "A
        // release" and "A gone" in the log.
        tasks.DeleteAll();
        // The instance pointer is cleared with the object; left set, it would point at a deleted
        // scene.
        SceneInstance<SceneA>() = nullptr;
        gSceneLog.push_back("A gone");
    }
    void Init() { gSceneLog.push_back("A init"); }
};

class SceneB : public MenuScene {
public:
    SceneB() { gSceneLog.push_back("B built"); }
    ~SceneB() override
    {
        tasks.DeleteAll();
        SceneInstance<SceneB>() = nullptr;
        gSceneLog.push_back("B gone");
    }
    void Init() { gSceneLog.push_back("B init"); }
};

// Like character selection: hands -1 on after a replacement.
class PassingScene : public MenuScene {
public:
    ~PassingScene() override
    {
        tasks.DeleteAll();
        SceneInstance<PassingScene>() = nullptr;
    }
    void Init() {}

protected:
    bool PassesReplacementOn() const override { return true; }
};

// A task's process function that replaces the running scene. The scene and the task itself are
// deleted during the call, so the result is how the walk learns that it must not touch either
// again.
i32 SwitchToB()
{
    SwitchSceneTo<SceneB>();
    return kTaskSceneReplaced;
}

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        gSceneLog.clear();
        app.currentScene = nullptr;
        app.closeRequest = 0;
        app.quit = 0;
    }
    void TearDown() override
    {
        // Deleting the scene also clears its instance pointer through its destructor, so the next
        // test starts without one.
        delete app.currentScene;
        app.currentScene = nullptr;
        app.quit = 0;
        app.closeRequest = 0;
    }
    CApplication& app = *GetApplication();
    // A member, so the fake clock is in place before SetUp() and stays until after TearDown() has
    // deleted the scene.
    ClockGuard clock;
};

TEST_F(SceneFixture, SwitchDeletesTheOldSceneBeforeTheNewOneIsSetUp)
{
    SwitchSceneTo<SceneA>();
    ASSERT_EQ(app.currentScene, SceneInstance<SceneA>());
    gSceneLog.clear();
    SwitchSceneTo<SceneB>();
    const std::vector<std::string> expected = {"A release", "A gone", "B built", "B init"};
    EXPECT_EQ(gSceneLog, expected);
    EXPECT_EQ(SceneInstance<SceneA>(), nullptr);
    EXPECT_EQ(app.currentScene, SceneInstance<SceneB>());
}

TEST_F(SceneFixture, SwitchingToTheCurrentClassBuildsAFreshScene)
{
    SwitchSceneTo<SceneA>();
    gSceneLog.clear();
    SwitchSceneTo<SceneA>();
    const std::vector<std::string> expected = {"A release", "A gone", "A built", "A init"};
    EXPECT_EQ(gSceneLog, expected);
    EXPECT_NE(SceneInstance<SceneA>(), nullptr);
    EXPECT_EQ(app.currentScene, SceneInstance<SceneA>());
}

TEST_F(SceneFixture, GetterBuildsAndSetsUpOnlyOnce)
{
    SceneA* first = GetSceneInstance<SceneA>();
    SceneA* again = GetSceneInstance<SceneA>();
    EXPECT_EQ(first, again);
    EXPECT_EQ(std::count(gSceneLog.begin(), gSceneLog.end(), "A init"), 1);
    // Hands the scene to the application so that TearDown() deletes it; the getter alone does not
    // make it current here.
    app.currentScene = first;
}

TEST_F(SceneFixture, ATaskThatReplacesTheSceneStopsTheWalkAndAllDrawing)
{
    SceneA* a = SwitchSceneTo<SceneA>();
    CreateInList<LoggingTask>(&a->Tasks(), 5, "first");
    CreateInList<LoggingTask>(&a->Tasks(), 10, "switcher", SwitchToB);
    CreateInList<LoggingTask>(&a->Tasks(), 20, "later");
    gSceneLog.clear();
    // Tasks run in rising order 5, 10, 20. The one at 10 switches scenes, so "later" is deleted
    // without ever running, and no draw line appears. From here on the pointer a is dangling and
    // must not be used.
    EXPECT_EQ(a->Frame(), 0u);
    const std::vector<std::string> expected = {"first proc", "switcher proc", "A release",
                                               "first deleted", "switcher deleted", "later deleted",
                                               "A gone", "B built", "B init"};
    EXPECT_EQ(gSceneLog, expected);
    EXPECT_TRUE(gSleeps.empty()) << "a replaced scene returns without sleeping";
    EXPECT_EQ(app.currentScene, SceneInstance<SceneB>());
}

TEST_F(SceneFixture, ScenesThatPassTheReplacementOnReturnMinusOne)
{
    PassingScene* p = SwitchSceneTo<PassingScene>();
    CreateInList<LoggingTask>(&p->Tasks(), 10, "switcher", SwitchToB);
    // Frame() returns an unsigned value, so -1 has to be compared as its u32 form.
    EXPECT_EQ(p->Frame(), static_cast<u32>(-1));
}

TEST_F(SceneFixture, MenuFramesArePacedToSixteenMilliseconds)
{
    SceneA* a = SwitchSceneTo<SceneA>();
    LoggingTask* t = CreateInList<LoggingTask>(&a->Tasks(), 10, "work", nullptr, 5u);
    const u32 start = gNow;
    a->Frame();
    ASSERT_EQ(gSleeps.size(), 1u);
    // The task used 5 ms of the 16, so the scene sleeps for 16 - 5 = 11.
    EXPECT_EQ(gSleeps[0], 11u);
    EXPECT_EQ(gNow - start, 16u);

    // Work of exactly 16 ms leaves nothing to sleep, and 40 ms overruns the frame. Both must ask
    // for 0: an unsigned 16 - 40 would wrap round to a sleep of over four billion milliseconds.
    t->workMs = 16;
    a->Frame();
    t->workMs = 40;
    a->Frame();
    ASSERT_EQ(gSleeps.size(), 3u);
    EXPECT_EQ(gSleeps[1], 0u);
    EXPECT_EQ(gSleeps[2], 0u);

    // Each frame runs the process pass, then the draw pass, then sprites.
    gSceneLog.clear();
    t->workMs = 0;
    a->Frame();
    const std::vector<std::string> expected = {"work proc", "work draw", "work sprite"};
    EXPECT_EQ(gSceneLog, expected);
}

TEST_F(SceneFixture, CloseRequestSetsTheQuitFlagAndRunsNoTask)
{
    SceneA* a = SwitchSceneTo<SceneA>();
    CreateInList<LoggingTask>(&a->Tasks(), 10, "work");
    gSceneLog.clear();
    app.closeRequest = 1;
    EXPECT_EQ(a->Frame(), 0u);
    EXPECT_EQ(app.quit, 1u);
    EXPECT_TRUE(gSceneLog.empty());
    EXPECT_TRUE(gSleeps.empty());
}

TEST_F(SceneFixture, ResultOneRemovesTheTaskAndTheWalkGoesOn)
{
    SceneA* a = SwitchSceneTo<SceneA>();
    // A result of 1 takes the task out after its first run, while the task behind it in the list
    // still runs in both frames.
    CreateInList<LoggingTask>(&a->Tasks(), 10, "once", [] { return 1; });
    CreateInList<LoggingTask>(&a->Tasks(), 20, "stays");
    gSceneLog.clear();
    a->Frame();
    a->Frame();
    EXPECT_EQ(std::count(gSceneLog.begin(), gSceneLog.end(), "once proc"), 1);
    EXPECT_EQ(std::count(gSceneLog.begin(), gSceneLog.end(), "stays proc"), 2);
    EXPECT_EQ(a->Tasks().GetCount(), 1u);
}

}  // namespace
