// The test programs' entry point: the tests, then the leak check while the
// process is still quiet. The sanitizer's own check at exit stops every
// thread while the graphics driver's workers wind down, and its tracer has
// crashed there after a passing run; here every window and context the tests
// made is gone and no thread is on its way out.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // A leak ends the process here with the checker's exit code; the check
    // at exit is then skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
