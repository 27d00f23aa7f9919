#include "platform/core/System.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

TEST(System, LanguageFollowsTheFirstLocaleVariableSet) {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv messages("LC_MESSAGES", nullptr);
    ScopedEnv lang("LANG", "ja_JP.UTF-8");
    EXPECT_EQ(plat::GetSystemLanguage(), plat::LanguageJapanese);
    {
        ScopedEnv m("LC_MESSAGES", "zh_CN.UTF-8");
        EXPECT_EQ(plat::GetSystemLanguage(), plat::LanguageChinese);
        ScopedEnv a("LC_ALL", "C");
        EXPECT_EQ(plat::GetSystemLanguage(), plat::LanguageEnglish);
    }
    ScopedEnv none("LANG", nullptr);
    EXPECT_EQ(plat::GetSystemLanguage(), plat::LanguageEnglish);
}

// Servers in one process give memory back each from a thread of its own,
// and the first calls may find the heap not yet set up: in fresh processes,
// four threads each call at the same moment.
TEST(System, FreeMemoryIsGivenBackFromManyThreadsAtOnce) {
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::atomic<bool> go{false};
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i)
                threads.emplace_back([&] {
                    while (!go) {
                    }
                    plat::ReleaseFreeMemory();
                });
            go = true;
            for (std::thread& t : threads) t.join();
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
}

}  // namespace
