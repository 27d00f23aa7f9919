/*
 * Checks which environment variables a game takes as test switches, and where its battle seed
 * comes from when none is given. The first test sets all its variables once and reads them again
 * under different conditions: without an input script, with one, and with a malformed number. The
 * second loads a script and compares seeds as script time and real time move. The switches, the
 * graphics backend and the loaded script belong to the whole process, so the tests put them back.
 */
#include "app/core/TestSwitches.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Registry.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/Time.h"
#include "platform/input/InputScript.h"
#include "platform/gfx/Gfx.h"
#include "support/TempFolder.h"

namespace {

// One switch with a check that its value was taken. The same table is expected to fail without a
// script and to pass with one, so each value must differ from the switch's default: own HP is set
// to 1, for example, against a default of 100.
struct SwitchCase {
    const char* variable;
    const char* value;
    std::function<bool(const TestSwitches&)> taken;  // the record holds the value
};

// Every switch set at once: a game started without a script keeps every
// default (so one client cannot give itself other HP or drift from its room);
// a scripted one takes them all.
TEST(TestSwitches, OnlyAScriptedRunTakesThem) {
    TempFolder temp;
    // The table keeps a raw pointer into this string, so it has to outlive the cases and stay
    // unchanged.
    const std::string registry = temp / "registry.ini";
    // In the list "2,0,x,12" the entry that is no number is dropped and the others keep their
    // order, giving {2, 0, 12}. The last three cases also check that the platform layer was told,
    // not just that the record holds the value.
    const std::vector<SwitchCase> cases = {
        {"QUILLON_TEST_SEED", "7", [](const TestSwitches& s) { return s.battleSeed == 7u; }},
        {"QUILLON_TEST_OWN_HP", "1", [](const TestSwitches& s) { return s.ownHp == 1; }},
        {"QUILLON_TEST_ENEMY_HP", "2", [](const TestSwitches& s) { return s.enemyHp == 2; }},
        {"QUILLON_TEST_OWN_BODIES", "0", [](const TestSwitches& s) { return s.ownBodies == 0; }},
        {"QUILLON_TEST_FALL_FRAME", "300", [](const TestSwitches& s) { return s.fallFrame == 300; }},
        {"QUILLON_TEST_FALL_TEAM", "0", [](const TestSwitches& s) { return s.fallTeam == 0; }},
        {"QUILLON_TEST_FALL_SLOTS", "2,0,x,12", [](const TestSwitches& s) { return s.fallSlots == std::vector<i32>{2, 0, 12}; }},
        {"QUILLON_TEST_SQUAD", "1", [](const TestSwitches& s) { return s.squad == 1; }},
        {"QUILLON_TEST_DESYNC_FRAME", "60", [](const TestSwitches& s) { return s.desyncFrame == 60; }},
        {"QUILLON_TEST_RETURN_AT_BATTLE", "2", [](const TestSwitches& s) { return s.returnAtBattle == 2; }},
        {"QUILLON_TEST_QUIT_IN_REPAIR", "23", [](const TestSwitches& s) { return s.quitInRepair == 23; }},
        {"QUILLON_TEST_HASH_LOG", "1", [](const TestSwitches& s) { return s.hashLog; }},
        {"QUILLON_TEST_ROOM_LOG", "1", [](const TestSwitches& s) { return s.roomLog; }},
        {"QUILLON_TEST_DECIDE_STAGES", "2", [](const TestSwitches& s) { return s.decideStages == 2; }},
        {"QUILLON_TEST_STORY", "3", [](const TestSwitches& s) { return s.story == 3; }},
        {"QUILLON_TEST_HANGAR_SHOT", "1", [](const TestSwitches& s) { return s.hangarShot == 1; }},
        {"QUILLON_TEST_PORT_BASE", "2372", [](const TestSwitches& s) { return s.portBase == 2372; }},
        {"QUILLON_TEST_FULL_DISK", "1", [](const TestSwitches& s) { return s.fullDisk; }},
        {"QUILLON_REGISTRY_FILE", registry.c_str(),
         [&](const TestSwitches& s) { return s.registryFile == registry && plat::GetRegistryFile() == registry; }},
        {"QUILLON_INSTANCE_DIR", temp.Path().c_str(),
         [&](const TestSwitches& s) { return s.instanceFolder == temp.Path() && plat::GetInstanceLockFolder() == temp.Path(); }},
        {"QUILLON_GFX", "recorder",
         [](const TestSwitches& s) { return s.recorder && plat::GetGfxBackend() == plat::GfxBackend::Recorder; }},
    };
    // Held by pointer so that the growing vector does not copy or move a ScopedEnv; the variables
    // stay set until the test ends.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const SwitchCase& c : cases) env.push_back(std::make_unique<ScopedEnv>(c.variable, c.value));

    // An absent script and an empty name both count as no script. The cast gives both elements of
    // the list one type.
    for (const char* script : {static_cast<const char*>(nullptr), ""}) {
        ScopedEnv noScript("QUILLON_INPUT_SCRIPT", script);
        ReadTestSwitchesAtStartUp();
        const TestSwitches& s = GetTestSwitches();
        EXPECT_FALSE(s.battleSeed.has_value());
        EXPECT_EQ(s.ownHp, 100);
        EXPECT_EQ(s.desyncFrame, -1);
        for (const SwitchCase& c : cases) {
            // Reported without stopping, so one run names each variable that got through.
            if (c.taken(s)) ADD_FAILURE() << c.variable << " taken by a player's run";
        }
        EXPECT_NE(plat::GetRegistryFile(), registry);
        EXPECT_NE(plat::GetInstanceLockFolder(), temp.Path());
    }

    // The script file is not written here: naming it in the variable is enough for the switches to
    // be taken.
    ScopedEnv scripted("QUILLON_INPUT_SCRIPT", (temp / "play.script").c_str());
    ReadTestSwitchesAtStartUp();
    for (const SwitchCase& c : cases) EXPECT_TRUE(c.taken(GetTestSwitches())) << c.variable;

    // A value that is no number keeps the default.
    ScopedEnv bad("QUILLON_TEST_OWN_HP", "1x");
    // Own HP was 1 after the previous read and is 100 after this one, so a read starts again from
    // the defaults instead of keeping earlier values.
    ReadTestSwitchesAtStartUp();
    EXPECT_EQ(GetTestSwitches().ownHp, 100);

    // The scripted reads selected the recorder for the whole process. The switches are reset by an
    // unscripted read, which ignores the variables that are still set.
    plat::SetGfxBackend(plat::GfxBackend::OpenGL);
    ReadTestSwitches(false);
}

// Without a seed of its own a scripted game seeds its battles from the
// script's time: the wall clock moving does not change a battle, a frame
// stepped does.
TEST(TestSwitches, AScriptedRunWithoutASeedSeedsItsBattlesFromTheScriptsTime) {
    // Drops any seed an earlier test left, since a seed of its own would hide the fallback.
    ReadTestSwitches(false);
    // The single event lies ten minutes ahead, so the script stays unfinished for the whole test.
    ASSERT_TRUE(plat::LoadInputScriptText("600000 close\n"));
    for (int i = 0; i < 3; ++i) plat::NoteInputPass();
    const u32 seed = BattleSeedOrClock();
    plat::Sleep(30);
    EXPECT_EQ(BattleSeedOrClock(), seed) << "the wall clock moved the seed";
    // One more input pass moves the script's time by a frame, and that alone must change the seed.
    plat::NoteInputPass();
    EXPECT_NE(BattleSeedOrClock(), seed);
    plat::ClearInputScript();
}

}  // namespace
