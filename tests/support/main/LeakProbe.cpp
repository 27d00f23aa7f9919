// A test program that leaks on purpose, run through the tests' own entry
// point: its leak must still be reported, and before the exit handlers run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* volatile g_block = nullptr;

void SayExitHandlersRan() { std::puts("exit handlers ran"); }

}  // namespace

TEST(LeakProbe, LosesItsOnlyPointerToABlock)
{
    std::atexit(SayExitHandlersRan);
    for (int i = 0; i < 8; ++i) {
        g_block = std::malloc(4096);
        static_cast<char*>(g_block)[0] = 1;
    }
    g_block = nullptr;
}
