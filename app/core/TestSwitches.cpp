/*
 * Keeps the one record of test settings the game consults, and fills it from environment variables
 * when a test drives the run. ReadTestSwitchesAtStartUp decides whether the run is driven, and
 * ReadTestSwitches builds a new record, publishes it and passes three of its fields to the
 * platform layer. Other code reads the record through GetTestSwitches, or asks BattleSeedOrClock
 * for a seed. The platform must get its registry file, lock folder and graphics backend before it
 * uses them, so the read belongs at the very beginning.
 */
#include "app/core/TestSwitches.h"

#include <algorithm>

#include "app/core/AppClock.h"
#include "platform/core/Registry.h"
#include "platform/core/SingleInstance.h"
#include "platform/core/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/input/InputScript.h"

namespace {
TestSwitches g_switches;
}  // namespace

const TestSwitches& GetTestSwitches() { return g_switches; }

// Replaces the record only. The platform calls at the end of ReadTestSwitches are not made here,
// so a registryFile, instanceFolder or recorder set this way does not reach the platform.
void SetTestSwitches(const TestSwitches& switches) { g_switches = switches; }

// The game's clock, not the wall's: under an input script that is the
// script's time, so a scripted game without a seed of its own still plays
// the same battles on every run, whatever the machine's pace.
u32 BattleSeedOrClock() { return g_switches.battleSeed ? *g_switches.battleSeed : AppClockNow(); }

// A non-empty input script path is what counts as driven.
void ReadTestSwitchesAtStartUp() { ReadTestSwitches(!plat::InputScriptPath().empty()); }

void ReadTestSwitches(bool driven)
{
    // Starts from the defaults, so nothing from an earlier read or SetTestSwitches survives.
    TestSwitches s;
    if (driven) {
        // The signed value is reinterpreted, so -1 gives seed 4294967295.
        if (const i32 seed = plat::GetTestSwitch("QUILLON_TEST_SEED", 0); seed != 0) s.battleSeed = u32(seed);
        s.ownHp = plat::GetTestSwitch("QUILLON_TEST_OWN_HP", s.ownHp);
        s.enemyHp = plat::GetTestSwitch("QUILLON_TEST_ENEMY_HP", s.enemyHp);
        s.ownBodies = plat::GetTestSwitch("QUILLON_TEST_OWN_BODIES", s.ownBodies);
        s.fallFrame = plat::GetTestSwitch("QUILLON_TEST_FALL_FRAME", s.fallFrame);
        s.fallTeam = plat::GetTestSwitch("QUILLON_TEST_FALL_TEAM", s.fallTeam);
        const std::string slots = plat::GetTestSwitchText("QUILLON_TEST_FALL_SLOTS");
        // Stops at ten slots or at the end of the text. For "0,2", the first pass takes "0" and
        // moves to index 2, the second takes "2" and moves to 4, past the end.
        for (size_t at = 0; at < slots.size() && s.fallSlots.size() < 10;) {
            // With no comma left, find returns npos, the largest size_t, and min turns that into
            // the text's length.
            const size_t end = std::min(slots.find(',', at), slots.size());
            const std::string one = slots.substr(at, end - at);
            // Empty, longer or non-digit pieces are skipped without an error. One or two digits
            // are all that reaches stoi, so it cannot throw.
            if (!one.empty() && one.size() <= 2 && one.find_first_not_of("0123456789") == std::string::npos)
                s.fallSlots.push_back(std::stoi(one));
            at = end + 1;
        }
        s.squad = plat::GetTestSwitch("QUILLON_TEST_SQUAD", s.squad);
        s.desyncFrame = plat::GetTestSwitch("QUILLON_TEST_DESYNC_FRAME", s.desyncFrame);
        s.battleClock = plat::GetTestSwitch("QUILLON_TEST_BATTLE_CLOCK", s.battleClock);
        s.returnAtBattle = plat::GetTestSwitch("QUILLON_TEST_RETURN_AT_BATTLE", s.returnAtBattle);
        s.quitInRepair = plat::GetTestSwitch("QUILLON_TEST_QUIT_IN_REPAIR", s.quitInRepair);
        // The on/off switches need exactly 1; another number leaves them off.
        s.hashLog = plat::GetTestSwitch("QUILLON_TEST_HASH_LOG", 0) == 1;
        s.voiceLog = plat::GetTestSwitch("QUILLON_TEST_VOICE_LOG", 0) == 1;
        s.roomLog = plat::GetTestSwitch("QUILLON_TEST_ROOM_LOG", 0) == 1;
        s.decideStages = plat::GetTestSwitch("QUILLON_TEST_DECIDE_STAGES", s.decideStages);
        s.story = plat::GetTestSwitch("QUILLON_TEST_STORY", s.story);
        s.hangarShot = plat::GetTestSwitch("QUILLON_TEST_HANGAR_SHOT", s.hangarShot);
        s.portBase = plat::GetTestSwitch("QUILLON_TEST_PORT_BASE", s.portBase);
        s.fullDisk = plat::GetTestSwitch("QUILLON_TEST_FULL_DISK", 0) == 1;
        s.registryFile = plat::GetTestSwitchText("QUILLON_REGISTRY_FILE");
        s.instanceFolder = plat::GetTestSwitchText("QUILLON_INSTANCE_DIR");
        s.recorder = plat::GetTestSwitchText("QUILLON_GFX") == "recorder";
    }
    g_switches = s;
    plat::SetRegistryFile(s.registryFile.c_str());
    plat::SetInstanceLockFolder(s.instanceFolder.c_str());
    if (s.recorder) plat::SetGfxBackend(plat::GfxBackend::Recorder);
}
