// The test programs' entry point: the tests, then the leak check while the
// process is still quiet. The sanitizer's own check at exit stops every
// thread while the graphics driver's workers wind down, and its tracer has
// crashed there after a passing run; here every window and context the tests
// made is gone and no thread is on its way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
#if defined(QUILLON_TEST_HOME)
    // Saves, settings and the runtime folder in a scratch home under the
    // build tree, never the user's own: a test run must not write over a
    // player's parts or profiles. Boxes are printed, never shown; sound
    // goes nowhere unless the run asked for a device.
    const std::string home = QUILLON_TEST_HOME;
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    setenv("QUILLON_QUIET_BOXES", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
#endif
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // A leak ends the process here with the checker's exit code; the check
    // at exit is then skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
