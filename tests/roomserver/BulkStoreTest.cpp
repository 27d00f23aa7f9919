// The room server's spill file while one reader holds an old frame and
// others hold frames for spells short or long, of every size from a mark's
// few bytes to a picture: it takes the disk of the frames still held, an
// eighth more and two segments, however small the frames and however few
// of them are held among many let go; its length stays within a few times
// what it held; the frames it moves to give disk back stay within a few
// times what was put; every held frame reads back as put, and nothing is
// left once the last frame is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "roomserver/BulkStore.h"

namespace {

struct Traffic {
    const char* name;
    u32 frames;
    // Frame sizes (length field included) drawn from; empty for any size.
    std::vector<u32> sizes;
    // One frame in `slowEvery` waits for a slower reader up to `slowFor`
    // frames behind; the frames of `pinnedBelow` bytes or fewer wait for
    // one that never catches up.
    u32 slowEvery;
    u32 slowFor;
    u32 pinnedBelow = 0;
};

constexpr u32 kLargest = 204800;

// Random bytes; frame i's message starts at its own place in them, so a
// frame read back from another frame's bytes, or from a hole, is told apart.
class Messages {
public:
    Messages() : bytes_(kPlaces + kLargest)
    {
        std::mt19937 rng(7);
        for (u8& b : bytes_) b = u8(rng());
    }
    const u8* Of(u32 index) const { return bytes_.data() + u64(index) * 977 % kPlaces; }

private:
    static constexpr u32 kPlaces = 65521;
    std::vector<u8> bytes_;
};

void PrintTo(const Traffic& traffic, std::ostream* os) { *os << traffic.name; }

struct Held {
    u32 index;
    std::shared_ptr<const BulkFrame> frame;
};

bool ReadsBack(const BulkStore& store, const Messages& messages, const Held& h)
{
    std::vector<u8> got(h.frame->Size());
    return store.Read(*h.frame, 0, got.data(), u32(got.size())) && GetU32(got.data()) == got.size() &&
           std::memcmp(got.data() + 4, messages.Of(h.index), got.size() - 4) == 0;
}

class BulkStoreSpill : public ::testing::TestWithParam<Traffic> {};

TEST_P(BulkStoreSpill, HoldsTheDiskOfHeldFramesOnly)
{
    const Traffic& traffic = GetParam();
    static const Messages messages;
    std::mt19937 rng(20240611);
    const auto drawSize = [&] {
        if (traffic.sizes.empty()) return 5 + u32(rng() % (kLargest - 4));
        return traffic.sizes[rng() % traffic.sizes.size()];
    };
    // No memory at all: every frame goes to the file.
    BulkStore store(0);
    // By the frame each is let go after.
    std::multimap<u32, Held> held;
    u64 bytes = 0, put = 0;
    const auto hold = [&](u32 index, u32 until) {
        const u32 size = drawSize();
        std::shared_ptr<const BulkFrame> f = store.Put(messages.Of(index), size - 4);
        put += size;
        if (until == index && size <= traffic.pinnedBelow) until = ~0u;
        if (until == index && rng() % traffic.slowEvery == 0) until = index + 1 + u32(rng() % traffic.slowFor);
        if (until == index) return;
        bytes += size;
        held.emplace(until, Held{index, std::move(f)});
    };
    hold(0, ~0u);  // held by a reader that never catches up
    ASSERT_EQ(store.MemoryBytes(), 0u) << "no scratch file could be made";
    const u64 block = store.FileBlock(), segment = store.SegmentBytes();
    ASSERT_GT(block, 0u);
    ASSERT_GE(segment, 4 * u64(kLargest));

    u64 peakBytes = 0;
    for (u32 i = 1; i <= traffic.frames; ++i) {
        hold(i, i);
        for (auto h = held.begin(); h != held.end() && h->first <= i; h = held.erase(h))
            bytes -= h->second.frame->Size();
        peakBytes = std::max(peakBytes, bytes);
        ASSERT_EQ(store.FileBytes(), bytes) << "after frame " << i;
        ASSERT_EQ(store.Frames(), held.size()) << "after frame " << i;
        // The file system may add a few blocks recording where the pieces
        // of a file with holes lie.
        ASSERT_LE(store.FileAllocated(), bytes + bytes / 8 + 2 * segment + 4 * block)
            << "after frame " << i << " with " << held.size() << " frames held";
        // Freed space is used again and the end of the file is cut back, so
        // the length follows what is held, not how much has passed.
        ASSERT_LE(store.FileSize(), 2 * peakBytes + 4 * segment) << "after frame " << i;
        if (i % 8192 == 0) {
            for (const auto& [until, h] : held) ASSERT_TRUE(ReadsBack(store, messages, h)) << "frame " << h.index;
        }
    }
    for (const auto& [until, h] : held) ASSERT_TRUE(ReadsBack(store, messages, h)) << "frame " << h.index;
    EXPECT_LE(store.MovedBytes(), 12 * put) << "moving frames costs more than a few times what was put";
    held.clear();
    EXPECT_EQ(store.FileBytes(), 0u);
    EXPECT_EQ(store.FileSize(), 0u);
    EXPECT_EQ(store.FileAllocated(), 0u);
    EXPECT_EQ(store.MemoryBytes(), 0u);
    EXPECT_EQ(store.Frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Traffic, BulkStoreSpill,
                         ::testing::Values(Traffic{"SmallFrames", 4000, {4000}, 3, 64},
                                           Traffic{"LargeFrames", 1500, {kLargest}, 3, 64},
                                           // three small frames to one large
                                           Traffic{"SmallAndLarge", 3000, {4000, 4000, 4000, kLargest}, 3, 64},
                                           Traffic{"AnySize", 2000, {}, 3, 64},
                                           // marks and one-byte files, a quarter held long
                                           Traffic{"TinyFramesSomeHeldLong", 60000, {14, 25}, 4, 30000},
                                           // every tiny frame held long among large ones let go at once
                                           Traffic{"TinyFramesHeldAmongLarge", 4000, {25, 25, 25, kLargest},
                                                   1000000, 1, 25}),
                         [](const ::testing::TestParamInfo<Traffic>& info) { return info.param.name; });

}  // namespace
