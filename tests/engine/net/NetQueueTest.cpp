/*
 * Checks the message framing on plain byte buffers, with no socket or thread involved. On the
 * receive side bytes go in through Append, CutMessage turns each complete frame into a node, and
 * Pop hands nodes out oldest first, after which the caller owns them. On the send side PushMessage
 * puts the length in front of the payload. That length is little-endian and counts its own four
 * bytes, so a total of 4 is an empty message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/net/NetQueue.h"
#include "support/NetFrame.h"

namespace {

using Recv = CRecvQueue<RECVQUEUE>;
using SendQ = CSendQueue<SENDQUEUE>;

// Builds the length field alone, so a test can announce a total that no payload backs; 4 becomes
// the bytes 4, 0, 0, 0.
std::vector<u8> Header(u32 total) { return {u8(total), u8(total >> 8), u8(total >> 16), u8(total >> 24)}; }

// Cuts every whole message, as the receive path does after each read.
int CutAll(Recv& q) {
    // Only CutMore keeps the loop going, so the result tells why it stopped: CutDone with no bytes
    // left, CutIncomplete with part of a frame waiting, or a refusal.
    int r;
    while ((r = q.CutMessage(nullptr, 0)) == Recv::CutMore) {
    }
    return r;
}

// A missing node comes back as {9, 9, 9}, a payload no test here sends, so the comparison fails
// instead of reading through null.
std::vector<u8> PopPayload(Recv& q) {
    std::unique_ptr<RECVQUEUE> node(q.Pop());
    if (!node) return {9, 9, 9};
    return std::vector<u8>(node->payload, node->payload + node->size);
}

}  // namespace

TEST(NetQueue, TwoMessagesInOneReadGiveTwoNodesInOrder) {
    Recv q;
    std::vector<u8> bytes = NetFrame({1, 2, 3});
    const std::vector<u8> second = NetFrame({4, 5});
    bytes.insert(bytes.end(), second.begin(), second.end());
    ASSERT_EQ(q.Append(bytes.data(), i32(bytes.size())), Recv::AppendOk);
    EXPECT_EQ(CutAll(q), Recv::CutDone);
    ASSERT_EQ(q.GetCount(), 2u);
    EXPECT_EQ(PopPayload(q), (std::vector<u8>{1, 2, 3}));
    EXPECT_EQ(PopPayload(q), (std::vector<u8>{4, 5}));
    // The frames are 7 and 6 bytes long; zero pending bytes shows that all 13 were used up.
    EXPECT_EQ(q.PendingBytes(), 0u);
}

TEST(NetQueue, MessageSplitOverThreeReadsAppearsAfterTheThird) {
    Recv q;
    // Four length bytes and six of payload make 10, fed below as 2, 5 and 3.
    const std::vector<u8> f = NetFrame({10, 11, 12, 13, 14, 15});
    ASSERT_EQ(q.Append(f.data(), 2), Recv::AppendOk);  // not even the whole length
    EXPECT_EQ(CutAll(q), Recv::CutIncomplete);
    ASSERT_EQ(q.Append(f.data() + 2, 5), Recv::AppendOk);
    EXPECT_EQ(CutAll(q), Recv::CutIncomplete);
    EXPECT_EQ(q.GetCount(), 0u);
    ASSERT_EQ(q.Append(f.data() + 7, i32(f.size() - 7)), Recv::AppendOk);
    EXPECT_EQ(CutAll(q), Recv::CutDone);
    ASSERT_EQ(q.GetCount(), 1u);
    EXPECT_EQ(PopPayload(q), (std::vector<u8>{10, 11, 12, 13, 14, 15}));
}

TEST(NetQueue, FrameOfOnlyTheLengthGivesAnEmptyMessage) {
    Recv q;
    const std::vector<u8> f = Header(4);
    ASSERT_EQ(q.Append(f.data(), 4), Recv::AppendOk);
    EXPECT_EQ(CutAll(q), Recv::CutDone);
    std::unique_ptr<RECVQUEUE> node(q.Pop());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->size, 0u);
    // Even an empty message has a payload pointer with a readable zero byte behind it, so a reader
    // may look at the first byte without a null check.
    ASSERT_NE(node->payload, nullptr);
    EXPECT_EQ(node->payload[0], 0);
}

TEST(NetQueue, LengthsOutOfBoundsAreRefusedBeforeAnyAllocation) {
    // 0 and 3 are smaller than the length field itself; the other two lie above the largest frame.
    for (u32 total : {0u, 3u, MaxFrameLength + 1, 0xFFFFFFFFu}) {
        Recv q;
        const std::vector<u8> f = Header(total);
        ASSERT_EQ(q.Append(f.data(), 4), Recv::AppendOk);
        // Only the four length bytes were appended, so the refusal must come from the number alone
        // and not from waiting for a payload.
        EXPECT_EQ(q.CutMessage(nullptr, 0), Recv::CutBadLength) << total;
        EXPECT_EQ(q.GetCount(), 0u);
    }
    Recv q;
    // The limit itself is still allowed: the same four bytes now only mean that the rest has to
    // arrive.
    const std::vector<u8> f = Header(MaxFrameLength);
    ASSERT_EQ(q.Append(f.data(), 4), Recv::AppendOk);
    EXPECT_EQ(q.CutMessage(nullptr, 0), Recv::CutIncomplete);
}

TEST(NetQueue, AppendRefusesNothingAndEmptyInput) {
    Recv q;
    u8 b = 1;
    EXPECT_EQ(q.Append(nullptr, 4), Recv::AppendNothing);
    EXPECT_EQ(q.Append(&b, 0), Recv::AppendNothing);
    // The length is signed, and a negative one must count as nothing to append, not turn into a
    // huge size.
    EXPECT_EQ(q.Append(&b, -1), Recv::AppendNothing);
    // A queue that took in no bytes answers CutNoBuffer, which differs from the CutIncomplete of a
    // partial frame.
    EXPECT_EQ(q.CutMessage(nullptr, 0), Recv::CutNoBuffer);
}

TEST(NetQueue, CutGoesToTheTargetQueueWithItsTag) {
    Recv q;
    CQueue<RECVQUEUE> target;
    const std::vector<u8> f = NetFrame({42});
    ASSERT_EQ(q.Append(f.data(), i32(f.size())), Recv::AppendOk);
    // With a target given, the node and its tag go there and the queue's own count stays at zero;
    // a null target, as in the other tests, keeps the node in the queue itself.
    EXPECT_EQ(q.CutMessage(&target, 77), Recv::CutDone);
    EXPECT_EQ(q.GetCount(), 0u);
    std::unique_ptr<RECVQUEUE> node(target.Pop());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->tag, 77u);
    EXPECT_EQ(node->payload[0], 42);
}

TEST(NetQueue, LongStreamFedInOddPiecesComesOutIntact) {
    // Many messages of varying size through reads that cut them anywhere:
    // exercises growing, compacting and cutting of the reassembly buffer.
    std::vector<u8> stream;
    std::vector<std::vector<u8>> sent;
    for (u32 i = 0; i < 3000; ++i) {
        // Sizes run through every value from 0 to 699, because 37 and 700 share no factor, so
        // empty messages occur in the stream too.
        std::vector<u8> p((i * 37) % 700);
        for (size_t k = 0; k < p.size(); ++k) p[k] = u8(i + k);
        const std::vector<u8> f = NetFrame(p);
        stream.insert(stream.end(), f.begin(), f.end());
        sent.push_back(std::move(p));
    }
    Recv q;
    size_t at = 0;
    u32 piece = 1;
    while (at < stream.size()) {
        const size_t n = std::min<size_t>(stream.size() - at, piece);
        ASSERT_EQ(q.Append(stream.data() + at, i32(n)), Recv::AppendOk);
        CutAll(q);
        at += n;
        // Gives pieces of 1, 8, 57, 400, 2801 and so on, between 1 and 4093 bytes. The added 1
        // keeps a piece from being empty, which would stall the loop.
        piece = piece * 7 % 4093 + 1;
    }
    ASSERT_EQ(q.GetCount(), sent.size());
    for (const auto& p : sent) ASSERT_EQ(PopPayload(q), p);
    EXPECT_EQ(q.PendingBytes(), 0u);
}

TEST(NetQueue, InitDropsMessagesAndPendingBytes) {
    Recv q;
    std::vector<u8> bytes = NetFrame({1});
    // One stray byte behind the whole frame leaves both a queued node and a pending byte for Init
    // to drop.
    bytes.push_back(9);
    ASSERT_EQ(q.Append(bytes.data(), i32(bytes.size())), Recv::AppendOk);
    CutAll(q);
    q.Init();
    EXPECT_EQ(q.GetCount(), 0u);
    EXPECT_EQ(q.PendingBytes(), 0u);
    EXPECT_EQ(q.CutMessage(nullptr, 0), Recv::CutNoBuffer);
}

TEST(NetQueue, PushMessageFramesBehindALittleEndianTotal) {
    SendQ q;
    const u8 payload[3] = {0xA1, 0xB2, 0xC3};
    NetMessage m;
    m.length = 3;
    m.data = payload;
    m.callbackArg = 5;
    ASSERT_EQ(q.PushMessage(12, m), SendQ::PushOk);
    std::unique_ptr<SENDQUEUE> node(q.Pop());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->socket, 12);
    // Three payload bytes plus the four of the length, which is also the total written in front.
    ASSERT_EQ(node->length, 7u);
    EXPECT_EQ(std::vector<u8>(node->message, node->message + 7),
              (std::vector<u8>{7, 0, 0, 0, 0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(node->callbackArg, 5u);
}

TEST(NetQueue, PushMessageRefusesWhatNoFrameCanCarry) {
    SendQ q;
    NetMessage m;
    // One more than fits: with the four length bytes the frame would be MaxFrameLength + 1.
    m.length = MaxFrameLength - 3;
    m.data = "";
    EXPECT_EQ(q.PushMessage(1, m), SendQ::PushTooLong);
    // Adding 4 in 32 bits would give 3, which a check made after the addition would let through.
    m.length = 0xFFFFFFFFu;  // would wrap the framed length
    EXPECT_EQ(q.PushMessage(1, m), SendQ::PushTooLong);
    m.length = 10;
    m.data = nullptr;
    // Bytes are promised but the pointer is null. The test only demands that nothing is queued and
    // leaves open which refusal is given.
    EXPECT_NE(q.PushMessage(1, m), SendQ::PushOk);
    EXPECT_EQ(q.GetCount(), 0u);
    // The pointer is still null here, which is fine as long as no byte has to be read from it.
    m.length = 0;
    EXPECT_EQ(q.PushMessage(1, m), SendQ::PushOk);
    EXPECT_EQ(q.GetCount(), 1u);
}
