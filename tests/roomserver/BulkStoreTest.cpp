// The room server's spill file while one reader holds an old frame and
// others hold frames for short spells: it takes the disk of the frames still
// held and little more, its length stays within a few of them however many
// frames pass through, every held frame reads back as put, and nothing is
// left once the last frame is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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
};

constexpr u32 kLargest = 204800;

// Random bytes; frame i's message starts at its own place in them, so a
// frame read back from another frame's blocks, or from a hole, is told apart.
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
    u32 until;  // the frame this one is let go after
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
    std::vector<Held> held;
    const auto put = [&](u32 index, u32 until) {
        const u32 size = drawSize();
        std::shared_ptr<const BulkFrame> f = store.Put(messages.Of(index), size - 4);
        if (until > index) held.push_back({index, until, std::move(f)});
    };
    put(0, ~0u);  // held by a reader that never catches up
    ASSERT_EQ(store.MemoryBytes(), 0u) << "no scratch file could be made";
    const u64 block = store.FileBlock();
    ASSERT_GT(block, 0u);

    u64 peakFootprint = 0;
    for (u32 i = 1; i <= traffic.frames; ++i) {
        // Most frames are read at once; one in three waits for a slower
        // reader up to 64 frames behind.
        put(i, rng() % 3 == 0 ? i + 1 + rng() % 64 : i);
        std::erase_if(held, [&](const Held& h) { return h.until <= i; });

        u64 bytes = 0, footprint = 0;
        for (const Held& h : held) {
            bytes += h.frame->Size();
            footprint += (h.frame->Size() + block - 1) / block * block;
        }
        peakFootprint = std::max(peakFootprint, footprint);
        ASSERT_EQ(store.FileBytes(), bytes) << "after frame " << i;
        // Each held frame may take its bytes and the rest of its last block;
        // the file system may add a block or two recording where the
        // pieces of a file with holes lie.
        ASSERT_LE(store.FileAllocated(), bytes + held.size() * block + 2 * block)
            << "after frame " << i << " with " << held.size() << " frames held";
        // Freed space is used again and the end of the file is cut back, so
        // the length follows what is held, not how much has passed.
        ASSERT_LE(store.FileSize(), 2 * peakFootprint)
            << "after frame " << i << " with " << held.size() << " frames held";
        if (i % 64 == 0) {
            for (const Held& h : held) ASSERT_TRUE(ReadsBack(store, messages, h)) << "frame " << h.index;
        }
    }
    for (const Held& h : held) ASSERT_TRUE(ReadsBack(store, messages, h)) << "frame " << h.index;
    held.clear();
    EXPECT_EQ(store.FileBytes(), 0u);
    EXPECT_EQ(store.FileSize(), 0u);
    EXPECT_EQ(store.FileAllocated(), 0u);
    EXPECT_EQ(store.MemoryBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Traffic, BulkStoreSpill,
                         ::testing::Values(Traffic{"SmallFrames", 4000, {4000}},
                                           Traffic{"LargeFrames", 1500, {kLargest}},
                                           // three small frames to one large
                                           Traffic{"SmallAndLarge", 3000, {4000, 4000, 4000, kLargest}},
                                           Traffic{"AnySize", 2000, {}}),
                         [](const ::testing::TestParamInfo<Traffic>& info) { return info.param.name; });

}  // namespace
