// The system's random source: every byte of a request filled, a large one
// too, and no two seat-sized draws alike.
#include "platform/core/SystemRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

TEST(SystemRandom, FillsEveryByteAndNoTwoDrawsAreAlike)
{
    std::set<std::array<u8, 16>> seen;
    for (int i = 0; i < 2000; ++i) {
        std::array<u8, 16> draw{};
        ASSERT_TRUE(plat::SystemRandomBytes(draw.data(), draw.size()));
        EXPECT_TRUE(seen.insert(draw).second) << "draw " << i << " came before";
    }
    // A large request, which the source may answer in parts: every byte
    // value turns up, and no stretch is left as it was.
    std::vector<u8> big(1 << 22, 0xA5);
    ASSERT_TRUE(plat::SystemRandomBytes(big.data(), big.size()));
    size_t counts[256] = {}, run = 0, longest = 0;
    for (u8 b : big) {
        ++counts[b];
        run = b == 0xA5 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    for (size_t c : counts) EXPECT_GT(c, big.size() / 256 / 2);
    EXPECT_LT(longest, 8u);
    EXPECT_TRUE(plat::SystemRandomBytes(nullptr, 0));
}
