// The room server's uploads at socket level: what an honest game uploads
// reaches players reading the room on lines of very different speeds, each
// at its own pace, while the pilot is read on and the room's own messages
// pass the uploads; a member uploading all it may cuts nobody off, and a
// reader behind goes without whole files of that member alone; and a seat
// uploads one ready's files for each ready that counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

using namespace roomwire;

// Until `done`, keeping `heard` pinging as their games do; false after ms.
bool WaitHeard(const std::function<bool()>& done, const std::vector<Client*>& heard = {}, u32 ms = kHangMs)
{
    const u32 start = plat::TimeGetTime();
    for (u32 pinged = start - 1000; !done(); plat::Sleep(2)) {
        const u32 now = plat::TimeGetTime();
        if (now - start > ms) return false;
        if (now - pinged < 100) continue;
        pinged = now;
        for (Client* c : heard) KeepHeard(*c);
    }
    return true;
}

// A chat line from `slot` carrying the time it was sent.
std::vector<u8> TimedChat(u16 slot)
{
    std::vector<u8> line = Slot16(15, 105, slot);
    line[3] = u8(std::snprintf(reinterpret_cast<char*>(line.data() + 5), 99, "%u", plat::TimeGetTime()));
    return line;
}

// How late a relayed chat line from TimedChat came.
u32 ChatLateMs(const std::vector<u8>& m)
{
    return plat::TimeGetTime() - u32(std::strtoul(reinterpret_cast<const char*>(m.data() + 5), nullptr, 10));
}

// Takes in what a line of bytesPerMs (0: a clear line, all that waits) has
// carried since `start`, beyond the `taken` bytes; false once the server
// closed it.
bool PumpPaced(Wire& line, u32 bytesPerMs, u32 start, u64 taken)
{
    const u64 due = u64(plat::TimeGetTime() - start) * bytesPerMs;
    return line.Pump(bytesPerMs == 0 ? ~size_t(0) : size_t(std::min<u64>(due - std::min(due, taken), 1u << 20)));
}

// Takes a line at its rate (bytes per ms, 0: clear) until `stop` or the
// server closes it, handing each message to `each`.
void TakePaced(Wire& line, const std::atomic<u32>& bytesPerMs, std::atomic<bool>& cut, u32 start,
               const std::atomic<bool>& stop, const std::function<void(const std::vector<u8>&)>& each)
{
    u64 taken = 0;
    while (!stop && !cut) {
        if (!PumpPaced(line, bytesPerMs, start, taken)) cut = true;
        for (const auto& m : line.got) {
            taken += m.size() + 4;
            each(m);
        }
        line.got.clear();
        plat::Sleep(5);
    }
}

// One reader of the room held to its line's rate (bytes per ms): it takes
// what is due as time goes, never more, and notes what came when.
struct PacedReader {
    std::atomic<u32> bytesPerMs{0};
    std::unique_ptr<Client> client;
    std::atomic<bool> stopReading{false};
    std::atomic<u32> files{0}, doneAt{0}, worstChat{0}, readyAt{0};
    std::atomic<bool> intact{true}, cut{false};
};

// Until its own stopReading: the test sets it for every reader at its end.
void ReadPaced(PacedReader& r, u16 pilot, const std::vector<std::vector<u8>>& upload, u32 start,
               const std::atomic<u32>& readySentAt)
{
    TakePaced(*r.client->game, r.bytesPerMs, r.cut, start, r.stopReading, [&](const std::vector<u8>& m) {
        const u32 now = plat::TimeGetTime();
        if (m[0] == 20 && m.size() >= 3 && GetU16(m.data() + 1) == pilot) {
            if (r.files >= upload.size() || !RelayOf(m, pilot, upload[r.files])) r.intact = false;
            if (++r.files == upload.size()) r.doneAt = now - start;
        } else if (m[0] == 19 && m.size() > 6) {
            r.worstChat = std::max(r.worstChat.load(), ChatLateMs(m));
        } else if (m[0] == 1 && m.size() == 52 && GetU16(m.data() + 25) == pilot && m[43] == 1 && !r.readyAt) {
            r.readyAt = std::max<u32>(1, now - readySentAt);
        }
    });
}

}  // namespace

// A pilot makes the largest upload an honest game makes from entering the
// room to its ready, then readies, while players read the room at 50, 1,000
// and 5,000 KB/s. The two fast ones get every file whole and in order long
// before the slow line could have taken it all; the pilot's ready and chat,
// sent behind the upload, reach every line within the file being sent to
// it, which on the slow line is seconds where the upload would be more than
// a minute; pings stay prompt; the server holds the upload once. The slow
// reader, once it stops reading while still pinging, is let go by the seat
// timeout of taking nothing, and the others learn it. An idle server of
// five rooms waits instead of turning.
TEST(RoomServerBulk, EachReaderTakesAFullUploadAtItsOwnPaceAndNoneHoldsTheUploader)
{
    RoomServerConfig config = FourSeatRoom();
    config.seatTimeoutMs = 8000;
    RoomServer server(5, config);
    ASSERT_TRUE(server.Listening());
    {
        const u64 turns = server.Turns();
        const u32 start = plat::TimeGetTime();
        plat::Sleep(1000);
        const u64 taken = server.Turns() - turns;
        std::printf("an idle server took %llu turns in %u ms\n", (unsigned long long)taken, plat::TimeGetTime() - start);
        EXPECT_LE(taken, 10 + (plat::TimeGetTime() - start) / 20) << "the idle server turns without waiting";
    }
    Client pilot(server, "Pilot");
    ASSERT_TRUE(pilot.Seated());
    const std::vector<std::vector<u8>> upload = HonestUpload(1);
    u64 uploadBytes = 0;  // as a reader gets it: each relay framed
    for (const auto& m : upload) uploadBytes += 4 + 2 + m.size();
    // Receive buffers of a few tenths of a second of each line, so the rate holds.
    const u32 rates[3] = {50, 1000, 5000};
    const i32 buffers[3] = {16 << 10, 64 << 10, 256 << 10};
    PacedReader readers[3];
    for (int i = 0; i < 3; ++i) {
        readers[i].bytesPerMs = rates[i];
        readers[i].client = std::make_unique<Client>(server, "Reader", 0, buffers[i]);
        ASSERT_TRUE(readers[i].client->Seated());
    }
    PacedReader& slow = readers[0];

    std::atomic<bool> stop{false};
    std::atomic<u32> readySentAt{0}, slowLeftAt{0};
    const u32 start = plat::TimeGetTime();
    std::vector<std::thread> threads;
    for (PacedReader& r : readers)
        threads.emplace_back([&] { ReadPaced(r, pilot.slot, upload, start, readySentAt); });
    // The pilot's own line is fast: it takes its upload back as it sends,
    // and hears when the slow reader is let go.
    threads.emplace_back([&] {
        while (!stop) {
            pilot.game->Pump();
            for (const auto& m : pilot.game->got)
                if (m[0] == 4 && m.size() == 7 && GetU16(m.data() + 1) == slow.client->slot && !slowLeftAt)
                    slowLeftAt = plat::TimeGetTime();
            pilot.game->got.clear();
            plat::Sleep(2);
        }
    });
    // The whole upload, then the ready on the same connection, as the game
    // sends them: the ready is read only once the upload has been.
    threads.emplace_back([&] {
        for (size_t k = 0; k < upload.size() && !stop; ++k) pilot.game->Send(upload[k]);
        readySentAt = plat::TimeGetTime();
        pilot.SendReady();
    });

    // What the slow line needs for the upload, as a room held to its
    // slowest reader would give everyone: the fast readers finish within
    // half of it however loaded the machine.
    const u32 slowLineMs = u32(uploadBytes / rates[0]);
    const u32 fastBound = slowLineMs / 2;
    // On the slow line a message waits at most for the file being sent and
    // the few tenths of a second the system holds unsent.
    const u32 slowBound = u32((102412 + (128u << 10)) / rates[0]) + 2000;
    const u32 giveUp = fastBound + slowBound + config.seatTimeoutMs + 30000;
    u32 chatAt = 0, slowStoppedAt = 0, slowFilesAtStop = 0, worstPing = 0;
    u64 worstBuffered = 0;
    while (plat::TimeGetTime() - start < giveUp) {
        const bool fastDone = readers[1].doneAt && readers[2].doneAt;
        if (fastDone && slowLeftAt) break;
        // Every player keeps being heard (the slow one too once it stops
        // taking the room); the pings of those reading stay prompt.
        worstPing = std::max(worstPing, pilot.PingMs());
        for (PacedReader& r : readers) {
            if (r.cut || r.stopReading) KeepHeard(*r.client);
            else worstPing = std::max(worstPing, r.client->PingMs());
        }
        worstBuffered = std::max(worstBuffered, server.BufferedBytes());
        if (!fastDone && plat::TimeGetTime() - chatAt >= 500) {
            chatAt = plat::TimeGetTime();
            pilot.data->Send(TimedChat(pilot.slot));
        }
        // Once the fastest is done, and the ready has reached the slow line
        // or had its time to, the slow reader stops taking anything: on a
        // loaded machine the upload reaches the server late, and the ready
        // behind it with it.
        const bool slowHadItsReady = slow.readyAt || (readySentAt && plat::TimeGetTime() - readySentAt > slowBound);
        if (readers[2].doneAt && !slowStoppedAt && slowHadItsReady) {
            slow.stopReading = true;
            slowStoppedAt = plat::TimeGetTime();
            slowFilesAtStop = slow.files;
        }
        plat::Sleep(100);
    }
    stop = true;
    for (PacedReader& r : readers) r.stopReading = true;
    for (auto& t : threads) t.join();

    std::printf("upload of %llu bytes: fast readers whole after %u and %u ms (bound %u), the slow one had %u files "
                "when it stopped and was let go %d ms later; chat at worst %u, %u and %u ms late, the ready %u, %u "
                "and %u ms; worst ping %u ms; at most %llu bytes buffered\n",
                (unsigned long long)uploadBytes, readers[1].doneAt.load(), readers[2].doneAt.load(), fastBound,
                slowFilesAtStop, slowLeftAt ? int(slowLeftAt - slowStoppedAt) : -1, readers[0].worstChat.load(),
                readers[1].worstChat.load(), readers[2].worstChat.load(), readers[0].readyAt.load(),
                readers[1].readyAt.load(), readers[2].readyAt.load(), worstPing, (unsigned long long)worstBuffered);
    for (int i = 1; i < 3; ++i) {
        const PacedReader& r = readers[i];
        EXPECT_FALSE(r.cut) << rates[i] << " KB/s: a reader at its line's pace was cut off";
        EXPECT_EQ(r.files, upload.size()) << rates[i] << " KB/s";
        EXPECT_TRUE(r.doneAt > 0 && r.doneAt <= fastBound)
            << rates[i] << " KB/s: the upload took " << r.doneAt << " ms, held to a slower reader";
        EXPECT_TRUE(r.intact) << rates[i] << " KB/s: files out of order or damaged";
        // Well within a second on a quiet machine.
        EXPECT_TRUE(r.worstChat > 0 && r.worstChat < kStalledMs) << rates[i] << " KB/s: chat " << r.worstChat << " ms";
        EXPECT_TRUE(r.readyAt > 0 && r.readyAt < kStalledMs) << rates[i] << " KB/s: the ready took " << r.readyAt << " ms";
    }
    EXPECT_LT(worstPing, kStalledMs);
    EXPECT_TRUE(slow.intact) << "the slow line's files out of order or damaged";
    EXPECT_GT(slowFilesAtStop, 0u) << "the slow reader was given nothing";
    EXPECT_LT(slowFilesAtStop, upload.size());
    // Behind the upload they would have waited over a minute.
    EXPECT_TRUE(slow.worstChat > 0 && slow.worstChat < slowBound) << "chat to the slow line: " << slow.worstChat << " ms";
    EXPECT_TRUE(slow.readyAt > 0 && slow.readyAt < slowBound) << "the ready on the slow line: " << slow.readyAt << " ms";
    ASSERT_GT(slowStoppedAt, 0u) << "the fast readers never finished";
    ASSERT_GT(slowLeftAt, 0u) << "the reader that took nothing was never let go";
    EXPECT_FALSE(slow.cut) << "the slow reader was cut off while it read at its pace";
    // It took the last bytes the system held for it a little before it stopped.
    EXPECT_GE(slowLeftAt - slowStoppedAt, config.seatTimeoutMs / 2) << "let go long before the seat timeout";
    EXPECT_LE(slowLeftAt - slowStoppedAt, config.seatTimeoutMs + 5000) << "not let go by the server's own rule";
    // Once for all four readers (the pilot reads its own), with its buffers.
    EXPECT_LT(worstBuffered, 8ull << 20) << "the server held the upload once per reader";
    EXPECT_EQ(server.Participants(0), 3u);
}

// Mallory uploads one allowance of pictures while Alice's game reads the
// room through a slow line (a small receive buffer, read a little at a
// time), so nearly all of it still waits for her when everybody readies.
// From the start until Alice is back in the room no upload reaches her:
// the one frame on its way when the battle started comes ahead of the
// start. Bob and Carol go back to the room at once and get Bob's upload
// there as ever. Alice's held uploads are nothing she has to take: while
// nothing else comes to her, Carol falls silent and is let go by the seat
// timeout, Alice keeps her seat, and the server waits instead of turning.
// Back in the room, Alice gets every file, whole and in order.
TEST(RoomServerBulk, AFighterGetsNoUploadsFromTheStartUntilItIsBackInTheRoom)
{
    RoomServerConfig config = FourSeatRoom();
    config.seatTimeoutMs = 4000;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client alice(server, "Alice", 0, 16 << 10), mallory(server, "Mallory"), bob(server, "Bob"), carol(server, "Carol");
    ASSERT_TRUE(alice.Seated() && mallory.Seated() && bob.Seated() && carol.Seated());
    std::vector<std::vector<u8>> files, upload = {UploadMark(0)};
    for (u16 k = 0; k < 20; ++k) files.push_back(FileChunk(u16(100 + k), 204799, 7, k));
    upload.insert(upload.end(), files.begin(), files.end());
    upload.push_back(UploadMark(1));

    // Alice's line: 100 KB/s until her battle starts, then clear, so an
    // upload sent her in the battle would show at once.
    std::atomic<bool> stop{false}, cut{false}, started{false}, back{false}, loadedSeen{false};
    std::atomic<u32> rate{100}, before{0}, during{0}, after{0}, torn{0};
    Joiner aliceLine([&] { stop = true; });
    aliceLine.Add([&] {
        TakePaced(*alice.game, rate, cut, plat::TimeGetTime(), stop, [&](const std::vector<u8>& m) {
            const u16 from = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
            if (m[0] == 20 && started && !back) {
                ++during;
            } else if (m[0] == 20 && from == mallory.slot && GetU16(m.data() + 3) != 999) {
                const u32 k = before + after;
                if (k >= files.size() || !RelayOf(m, mallory.slot, files[k])) ++torn;
                ++(started ? after : before);
            } else if (m[0] == 7) {
                started = true;
                rate = 0;
            } else if (m[0] == 8 && from == mallory.slot) {
                loadedSeen = true;
            } else if (m[0] == 9 && from == alice.slot && started) {
                back = true;
            }
        });
    });
    // The others take the room as it comes.
    bool bobHasRank = false, carolHasBobs = false, carolGone = false;
    u32 startsSeen = 0;
    auto others = [&] {
        for (Client* c : {&mallory, &bob, &carol}) {
            c->game->Pump();
            for (const auto& m : c->game->got) {
                const u16 from = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
                if (m[0] == 7) ++startsSeen;
                if (c == &bob && m[0] == 3 && from == mallory.slot) bobHasRank = true;
                if (c == &bob && m[0] == 4 && from == carol.slot) carolGone = true;
                if (c == &carol && m[0] == 20 && from == bob.slot && m.size() == 109) carolHasBobs = true;
            }
            c->game->got.clear();
        }
    };
    const std::vector<Client*> all = {&alice, &mallory, &bob, &carol};

    // The whole upload, then Mallory's rank: once Bob has the rank the
    // server has taken every file, nearly all of them still waiting for Alice.
    ASSERT_TRUE(mallory.game->SendTogether(upload));
    std::vector<u8> rank = Slot16(3, 7, mallory.slot);
    PutU32(rank.data() + 3, 1);
    mallory.game->Send(rank);
    ASSERT_TRUE(WaitHeard([&] { return others(), bobHasRank; }, all));
    for (Client* c : all) c->SendReady();
    ASSERT_TRUE(WaitHeard([&] { return others(), startsSeen == 3 && (started || cut); }, all) && !cut)
        << "no battle started";
    const u32 beforeStart = before;

    // Bob and Carol go back to the room, Alice and Mallory load, and Bob
    // uploads a text line in the room: Carol gets it there.
    for (Client* c : {&bob, &carol}) c->data->Send(Msg(9, 2));
    for (Client* c : {&alice, &mallory}) c->game->Send(Msg(10, 2));
    ASSERT_TRUE(WaitHeard([&] { return server.SeatsInBattle(0) == ((1u << alice.slot) | (1u << mallory.slot)); }, all));
    bob.game->Send(FileChunk(200, 100, 9, 0));
    ASSERT_TRUE(WaitHeard([&] { return others(), carolHasBobs && (loadedSeen || cut); }, all) && !cut);

    // Nothing more comes to Alice. Carol falls silent, after Alice took her
    // last bytes: the seat timeout lets her go, and would have let Alice go
    // first were her held uploads counted as waiting.
    const u64 turns = server.Turns();
    const u32 quietAt = plat::TimeGetTime();
    ASSERT_TRUE(WaitHeard([&] { return others(), (carolGone || cut); }, {&alice, &mallory, &bob}));
    const u32 quietMs = plat::TimeGetTime() - quietAt;
    const u64 quietTurns = server.Turns() - turns;
    EXPECT_FALSE(cut) << "Alice was let go while her uploads waited for her return";

    // Back in the room, she takes what waited for her.
    alice.data->Send(Msg(9, 2));
    ASSERT_TRUE(WaitHeard([&] { return others(), (before + during + after == files.size() || cut); },
                          {&alice, &mallory, &bob}));
    aliceLine.Join();
    std::printf("Alice had %u of %zu files at the start, %u in the battle and %u back in the room; %llu turns in %u ms "
                "of quiet\n",
                beforeStart, files.size(), during.load(), after.load(), (unsigned long long)quietTurns, quietMs);
    EXPECT_LT(beforeStart, files.size() / 2) << "the uploads were not waiting for Alice: the test tests nothing";
    EXPECT_EQ(during, 0u) << "uploads reached Alice in her battle";
    EXPECT_TRUE(back) << "Alice never heard her own return";
    EXPECT_EQ(before + after, files.size());
    EXPECT_EQ(torn, 0u) << "a file came torn or out of order";
    EXPECT_FALSE(cut);
    EXPECT_LE(quietTurns, 100 + quietMs / 5) << "the server turned without waiting while Alice's uploads were held";
}

namespace {

// What a game makes of one uploader's relays on its line, as its pilot
// slot and battle list show them: an upload is under way from a begin mark
// to its end mark. It notes the files whole and in order, any file that
// came outside an upload, and whether an upload was under way when a
// battle message came, or files came, between its start and its return.
struct UploadView {
    u16 uploader = 0, self = 0;
    enum { kRoom, kBattle, kBack } phase = kRoom;
    bool underWay = false, underWayInBattle = false;
    std::vector<std::vector<u8>> files;
    u32 filesAtStart = 0, filesInBattle = 0, outsideUpload = 0, loadedSeen = 0;
    void Take(const std::vector<u8>& m)
    {
        const u16 from = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
        if (m[0] == 20 && from == uploader && m.size() >= 9) {
            if (GetU16(m.data() + 3) == 999) {
                if (m.size() == 17 && GetU32(m.data() + 9) <= 1) underWay = GetU32(m.data() + 9) == 0;
                return;
            }
            files.push_back(m);
            outsideUpload += underWay ? 0 : 1;
            filesInBattle += phase == kBattle ? 1 : 0;
        } else if (m[0] == 7 && phase == kRoom) {
            phase = kBattle;
            filesAtStart = u32(files.size());
        } else if (m[0] == 8 && phase == kBattle && from != self) {
            ++loadedSeen;
            underWayInBattle = underWayInBattle || underWay;
        } else if (m[0] == 9 && from == self && phase == kBattle) {
            underWayInBattle = underWayInBattle || underWay;
            phase = kBack;
        }
    }
};

}  // namespace

// Alice sends her pilot as a game does at F1, and readies last: Bob's slow
// line has her begin mark and first pictures, and no more, when her last
// voices, her end mark and her ready reach the server in one write. On
// both lines, Bob's and her own, no upload is under way from the start to
// the return: the end comes by the start, whatever still waits, and no
// file comes in the battle. Back in the room each gets the files that
// waited, whole, in order and inside an upload that ends.
TEST(RoomServerBulk, AnUploadUnderWayAtTheStartEndsOnEveryFightersLineAndTheRestComesAfterItsReturn)
{
    RoomServer server(1, FourSeatRoom());
    ASSERT_TRUE(server.Listening());
    Client bob(server, "Bob", 0, 16 << 10), alice(server, "Alice");
    ASSERT_TRUE(bob.Seated() && alice.Seated());
    std::vector<std::vector<u8>> first = {UploadMark(0)}, last;
    for (u16 k = 0; k < 12; ++k) first.push_back(FileChunk(u16(100 + k), 102399, 5, k));
    for (u16 k = 0; k < 3; ++k) last.push_back(FileChunk(k, 4000, 5, 12u + k));
    last.push_back(UploadMark(1));
    std::vector<std::vector<u8>> sent;
    for (const auto* part : {&first, &last})
        std::copy_if(part->begin(), part->end(), std::back_inserter(sent),
                     [](const std::vector<u8>& m) { return GetU16(m.data() + 1) != 999; });

    UploadView views[2];
    Client* readers[2] = {&bob, &alice};
    for (int i = 0; i < 2; ++i) views[i].uploader = alice.slot, views[i].self = readers[i]->slot;
    UploadView &bobs = views[0], &alices = views[1];
    // Bob's line: slow until his battle starts (a little at a time, then
    // nothing), then clear.
    size_t bobTakes = 64 << 10;
    auto take = [&] {
        for (int i = 0; i < 2; ++i) {
            readers[i]->game->Pump(i == 0 ? bobTakes : ~size_t(0));
            for (const auto& m : readers[i]->game->got) views[i].Take(m);
            readers[i]->game->got.clear();
        }
    };
    const std::vector<Client*> both = {&bob, &alice};

    bob.SendReady();
    ASSERT_TRUE(WaitHeard([&] { return (server.ReadySeats(0) & (1u << bob.slot)) != 0; }, both));
    ASSERT_TRUE(alice.game->SendTogether(first));
    ASSERT_TRUE(WaitHeard([&] { return take(), bobs.underWay && bobs.files.size() >= 2; }, both));
    // Bob's line stops taking: the rest of the pictures wait at the server.
    bobTakes = 0;
    last.push_back(alice.Ready());
    ASSERT_TRUE(alice.game->SendTogether(last));
    ASSERT_TRUE(WaitHeard([&] { return take(), server.BattleRunning(0); }, both));
    bobTakes = ~size_t(0);
    for (Client* c : both) c->game->Send(Msg(10, 2));
    ASSERT_TRUE(WaitHeard([&] { return take(), bobs.loadedSeen > 0 && alices.loadedSeen > 0; }, both))
        << "a fighter's loading never reached the other";
    for (Client* c : both) c->data->Send(Msg(9, 2));
    ASSERT_TRUE(WaitHeard(
        [&] {
            take();
            return std::all_of(std::begin(views), std::end(views), [&](const UploadView& v) {
                return v.phase == UploadView::kBack && v.files.size() == sent.size() && !v.underWay;
            });
        },
        both))
        << "Bob has " << bobs.files.size() << " files" << (bobs.underWay ? " under way" : "") << ", Alice "
        << alices.files.size() << (alices.underWay ? " under way" : "");

    std::printf("Bob had %u of %zu files at the start, Alice %u\n", bobs.filesAtStart, sent.size(),
                alices.filesAtStart);
    EXPECT_LT(bobs.filesAtStart, sent.size()) << "nothing waited for Bob at the start: the test tests nothing";
    for (const UploadView& v : views) {
        const char* who = &v == &bobs ? "Bob" : "Alice";
        EXPECT_FALSE(v.underWayInBattle) << who << "'s game showed Alice's upload under way in the battle";
        EXPECT_EQ(v.filesInBattle, 0u) << "a file reached " << who << " in the battle";
        EXPECT_EQ(v.outsideUpload, 0u) << who << " got files outside an upload";
        for (size_t k = 0; k < sent.size() && k < v.files.size(); ++k)
            EXPECT_TRUE(RelayOf(v.files[k], alice.slot, sent[k])) << who << "'s file " << k << " torn or misplaced";
    }
}

// What one reader's line took of the room, at its pace: what came of a
// flooding member's uploads and of an honest one's, when, and whether whole.
struct LineTaken {
    explicit LineTaken(u32 perMs) : bytesPerMs(perMs) {}
    std::atomic<u32> bytesPerMs;  // 0: the line is clear, it takes all
    std::atomic<bool> cut{false}, malloryGone{false}, fenced{false}, started{false};
    std::atomic<u32> worstChat{0}, pictures{0}, torn{0}, afterGone{0}, honestFiles{0}, honestTorn{0};
    std::mutex lock;
    std::vector<std::pair<u32, u32>> floodBytes;  // (ms, bytes) of the flooding member's, as they came
    void Note(u32 ms, u32 bytes)
    {
        std::lock_guard<std::mutex> hold(lock);
        floodBytes.emplace_back(ms, bytes);
    }
    // The most the flooding member's uploads put on the line in any `window` ms.
    u64 MostIn(u32 window)
    {
        std::lock_guard<std::mutex> hold(lock);
        u64 most = 0, in = 0;
        for (size_t first = 0, last = 0; last < floodBytes.size(); ++last) {
            in += floodBytes[last].second;
            while (floodBytes[last].first - floodBytes[first].first >= window) in -= floodBytes[first++].second;
            most = std::max(most, in);
        }
        return most;
    }
};

// Mallory readies and cancels as fast as the server counts it for more
// than a minute, and uploads pictures whenever her rate of chunks lets her:
// each ready that counted once gave her another ready's uploads, an endless
// stream. Alice's game reads the room through a line of 1,000 KB/s, Carol's
// through one of 40 KB/s; meanwhile Bob makes his largest honest upload.
// The server takes Mallory's allowance at her seating and once more when
// the refill time has passed, no more, and over any minute her uploads put
// at most three allowances on Alice's line. Chat reaches Alice promptly,
// every seat stays, Carol goes without what her line cannot take in time,
// whole files, and Bob's upload reaches Alice whole and in order. Mallory
// leaves with uploads still waiting for Carol: none comes after her
// departure. Then Alice readies against a computer row and her battle
// starts.
// Meanwhile, in another server's room, Eve logs in from an address of her
// own, uploads an allowance of pictures and leaves, again and again, while
// Dave reads that room at 1,000 KB/s. Her seatings count as one: the
// server takes two allowances of hers a minute, and her uploads put at
// most three on Dave's line in any minute. Frank, from another address,
// then takes the seat she left, and his honest upload reaches Dave whole.
TEST(RoomServerBulk, AMemberCyclingReadiesOrSeatingsPutsNoMoreThanItsAllowancesOnAnyLine)
{
    constexpr u32 kFloodMs = 66000, kPicture = 204799, kEvePicture = 204797;
    constexpr u32 kEveAddress = 0x7F000005u, kFrankAddress = 0x7F000006u;
    constexpr u16 kEveSeat = 1;
    RoomServerConfig config = FourSeatRoom();
    // Eve's seatings unbounded: what is tried is what her uploads gain by them.
    config.seatingsAtOnce = 1u << 24;
    ASSERT_LT(config.uploadRefillMs, kFloodMs - 3000) << "the flood would not reach the next filling";
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client alice(server, "Alice", 0, 64 << 10), mallory(server, "Mallory"), bob(server, "Bob"),
        carol(server, "Carol", 0, 64 << 10);
    ASSERT_TRUE(alice.Seated() && mallory.Seated() && bob.Seated() && carol.Seated());
    const std::vector<std::vector<u8>> bobs = HonestUpload(5);
    // Alice hosts: her opponent at the end is a computer row. The room has
    // four seats; Carol leaves before it is added.
    const u64 dropped = server.Dropped();
    RoomServer loopServer(1, config);
    ASSERT_TRUE(loopServer.Listening());
    Client dave(loopServer, "Dave", 0, 64 << 10);
    ASSERT_TRUE(dave.Seated());
    const std::vector<std::vector<u8>> franks = HonestUpload(6);

    std::atomic<bool> stop{false};
    LineTaken aliceTook(1000), carolTook(40), daveTook(1000);
    const u32 start = plat::TimeGetTime();
    Joiner lines([&] { stop = true; });
    for (auto [client, took] : {std::pair{&alice, &aliceTook}, std::pair{&carol, &carolTook}}) {
        lines.Add([&, client = client, took = took] {
            LineTaken& t = *took;
            TakePaced(*client->game, t.bytesPerMs, t.cut, start, stop, [&](const std::vector<u8>& m) {
                const u16 from = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
                if (m[0] == 20 && from == mallory.slot) {
                    (t.malloryGone ? t.afterGone : m.size() == 9 + kPicture ? t.pictures : t.torn) += 1;
                    t.Note(plat::TimeGetTime() - start, u32(m.size() + 4));
                } else if (m[0] == 20 && from == bob.slot) {
                    if (t.honestFiles >= bobs.size() || !RelayOf(m, bob.slot, bobs[t.honestFiles])) ++t.honestTorn;
                    ++t.honestFiles;
                } else if (m[0] == 20 && from == alice.slot) {
                    t.fenced = true;
                } else if (m[0] == 4 && from == mallory.slot) {
                    t.malloryGone = true;
                } else if (m[0] == 19 && m.size() > 6) {
                    t.worstChat = std::max(t.worstChat.load(), ChatLateMs(m));
                } else if (m[0] == 7) {
                    t.started = true;
                }
            });
        });
    }
    lines.Add([&] {
        TakePaced(*dave.game, daveTook.bytesPerMs, daveTook.cut, start, stop, [&](const std::vector<u8>& m) {
            if (m[0] != 20 || m.size() < 3) return;
            if (m.size() == 9 + kEvePicture) {
                daveTook.Note(plat::TimeGetTime() - start, u32(m.size() + 4));
            } else if (GetU16(m.data() + 1) == kEveSeat) {
                const u32 k = daveTook.honestFiles++;
                if (k >= franks.size() || !RelayOf(m, kEveSeat, franks[k])) ++daveTook.honestTorn;
            }
        });
    });
    // Mallory at her rate of file chunks (a burst of 240, then 120 a
    // second): what is over it the server drops unread, so more would only
    // cost the machine. She readies and cancels twice a second, naming the
    // stakes as they are, and reads her own connection as she goes.
    std::atomic<bool> floodOver{false};
    std::atomic<u32> sent{0}, readies{0};
    Joiner flood([&] { floodOver = true; });
    flood.Add([&] {
        const std::vector<u8> picture = FileChunk(100, kPicture, 7, 0);
        u32 ready = 0, toggledAt = 0;
        while (!floodOver) {
            const u32 now = plat::TimeGetTime() - start;
            if (now - toggledAt >= 500) {
                toggledAt = now;
                ready ^= 1;
                mallory.game->Send(ReadyMsg(server.Stakes(0), ready));
                readies += ready;
            }
            if (sent >= 240 && (sent - 239) * 1000 / 120 > now) {
                plat::Sleep(5);
            } else {
                mallory.game->Send(picture);
                ++sent;
            }
            mallory.game->Pump();
            mallory.game->got.clear();
        }
    });
    // Eve, four seatings a second, reading her line as she goes; she keeps
    // Dave heard.
    std::atomic<u32> seatings{0};
    flood.Add([&] {
        std::vector<std::vector<u8>> allowance;
        for (u16 k = 0; k < 20; ++k) allowance.push_back(FileChunk(u16(100 + k), kEvePicture, 8, k));
        while (!floodOver) {
            Client eve(loopServer, "Eve", kEveAddress);
            if (eve.Seated() && eve.game->SendTogether(allowance)) ++seatings;
            for (const u32 at = plat::TimeGetTime(); plat::TimeGetTime() - at < 250 && !floodOver; plat::Sleep(10)) {
                eve.game->Pump();
                eve.game->got.clear();
            }
            KeepHeard(dave);
        }
    });
    bool allSeated = true, bobSent = false;
    // Bob's line is fast: he takes the room as it comes.
    auto bobReads = [&] {
        bob.game->Pump();
        bob.game->got.clear();
    };
    for (u32 chatAt = 0; plat::TimeGetTime() - start < kFloodMs && !aliceTook.cut && !carolTook.cut; plat::Sleep(100)) {
        for (Client* c : {&alice, &mallory, &bob, &carol}) KeepHeard(*c);
        bobReads();
        allSeated = allSeated && server.Participants(0) == 4;
        // Well into the flood, with Mallory's uploads waiting for Carol.
        if (!bobSent && plat::TimeGetTime() - start > kFloodMs / 4) bobSent = bob.game->SendTogether(bobs);
        if (plat::TimeGetTime() - chatAt >= 500) {
            chatAt = plat::TimeGetTime();
            mallory.data->Send(TimedChat(mallory.slot));
        }
    }
    flood.Join();
    // Frank takes the seat Eve left, from an address of his own.
    ASSERT_TRUE(WaitHeard([&] { return loopServer.Participants(0) == 1; }, {&dave}));
    Client frank(loopServer, "Frank", kFrankAddress);
    ASSERT_EQ(frank.slot, kEveSeat);
    ASSERT_TRUE(frank.game->SendTogether(franks));
    ASSERT_TRUE(WaitHeard([&] {
        frank.game->Pump();
        frank.game->got.clear();
        return bobReads(), daveTook.honestFiles == franks.size() || daveTook.cut;
    }, {&alice, &mallory, &bob, &carol, &dave, &frank}));
    const bool daveCut = daveTook.cut;
    EXPECT_FALSE(aliceTook.cut) << "Alice was cut off";
    EXPECT_FALSE(carolTook.cut) << "Carol was cut off";
    EXPECT_TRUE(allSeated) << "a seat was lost to the uploads";

    // Mallory's rank passes the uploads waiting for Bob: once he has it, the
    // server has taken all of hers. She leaves with uploads still waiting
    // for Carol, whose line then clears; Alice's own text line goes behind
    // whatever still waits for each.
    std::vector<u8> rank = Slot16(3, 7, mallory.slot);
    PutU32(rank.data() + 3, 1);
    mallory.game->Send(rank);
    ASSERT_TRUE(WaitHeard([&] { return !bob.game->Await(3, 1).empty(); }, {&alice, &mallory, &bob, &carol}));
    bob.game->got.clear();
    u32 taken = 0;
    for (const auto& m : server.Received(0)) taken += m[0] == 16 && m.size() >= 7 && GetU32(m.data() + 3) == kPicture;
    const u32 carolHad = carolTook.pictures;
    mallory.game->Close();
    mallory.data->Close();
    ASSERT_TRUE(WaitHeard([&] { return bobReads(), server.Participants(0) == 3; }, {&alice, &bob, &carol}));
    carolTook.bytesPerMs = 0;
    alice.game->Send(FileChunk(200, 100, 7, 1));
    ASSERT_TRUE(WaitHeard(
        [&] { return bobReads(), (aliceTook.fenced && carolTook.fenced) || aliceTook.cut || carolTook.cut; },
        {&alice, &bob, &carol}));
    ASSERT_FALSE(aliceTook.cut || carolTook.cut);

    // Bob and Carol leave; Alice readies against a computer row, and her
    // battle starts.
    for (Client* c : {&bob, &carol}) {
        c->game->Close();
        c->data->Close();
    }
    ASSERT_TRUE(WaitHeard([&] { return server.Participants(0) == 1; }, {&alice}));
    alice.game->Send(PlayerSlot(3, 1000, 1, 2, 0));
    ASSERT_TRUE(WaitHeard([&] { return server.SeatsUsed(0) == 2; }, {&alice}));
    alice.SendReady();
    ASSERT_TRUE(WaitHeard([&] { return aliceTook.started || aliceTook.cut; }, {&alice}) && !aliceTook.cut)
        << "no battle started";
    EXPECT_EQ(server.SeatsInBattle(0), 1u << alice.slot);
    lines.Join();

    const u32 perAllowance = kUploadAllowance / (7 + kPicture + 6);
    const u64 aliceMost = aliceTook.MostIn(60000);
    std::printf("Mallory sent %u pictures and %u readies, the server took %u (an allowance is %u); Alice got %u, at "
                "most %llu bytes in a minute, chat at worst %u ms late; Carol got %u before Mallory left\n",
                sent.load(), readies.load(), taken, perAllowance, aliceTook.pictures.load(),
                (unsigned long long)aliceMost, aliceTook.worstChat.load(), carolHad);
    // Filled at her seating and once the refill time had passed: one more
    // filling in the flood, however often she readied.
    EXPECT_LE(taken, 2 * perAllowance) << "a ready and a cancel gained uploads";
    EXPECT_GT(taken, perAllowance) << "the allowance never filled again once the refill time had passed";
    EXPECT_LE(aliceMost, 3ull * kUploadAllowance) << "more than three allowances on Alice's line in a minute";
    EXPECT_EQ(server.Dropped() - dropped, sent - taken) << "what was past her allowance was relayed";
    EXPECT_EQ(aliceTook.pictures, taken) << "Alice's line carries all Mallory may upload";
    EXPECT_TRUE(carolHad > 0 && carolTook.pictures < taken) << "Carol went without nothing: the flood was too slow to test";
    for (LineTaken* t : {&aliceTook, &carolTook}) {
        EXPECT_EQ(t->torn, 0u) << "a picture came torn";
        EXPECT_EQ(t->afterGone, 0u) << "Mallory's uploads came after she left";
    }
    EXPECT_EQ(aliceTook.honestFiles, bobs.size()) << "Bob's honest upload went without for Mallory's";
    EXPECT_EQ(aliceTook.honestTorn, 0u) << "Bob's files torn or out of order";
    EXPECT_LT(aliceTook.worstChat, kStalledMs) << "a chat line waited behind the uploads";

    u32 eveTaken = 0;
    for (const auto& m : loopServer.Received(0)) eveTaken += m[0] == 16 && m.size() >= 7 && GetU32(m.data() + 3) == kEvePicture;
    const u64 daveMost = daveTook.MostIn(60000);
    std::printf("Eve was seated %u times; the server took %u of her pictures, and Dave got at most %llu bytes of them "
                "in a minute\n",
                seatings.load(), eveTaken, (unsigned long long)daveMost);
    // Two allowances in any minute, so two in the first and two more once
    // the first were a minute old.
    EXPECT_GE(seatings, 40u) << "Eve's loop was too slow to test";
    EXPECT_GE(eveTaken, 2 * perAllowance) << "the first allowances of her address were refused";
    EXPECT_LE(eveTaken, 4 * perAllowance) << "a new seating gained uploads";
    EXPECT_LE(daveMost, 3ull * kUploadAllowance) << "more than three allowances on Dave's line in a minute";
    EXPECT_FALSE(daveCut) << "Dave was cut off";
    EXPECT_EQ(daveTook.honestFiles, franks.size()) << "Frank's honest upload went without in the seat Eve left";
    EXPECT_EQ(daveTook.honestTorn, 0u) << "Frank's files torn or out of order";
}

namespace {

enum class Step { None, Ready, StaleReady, Cancel, BattleAndBack, Rejoin, NewAddress, Join };
// waits: the row waits out the room's refill time before its step. fills:
// the step fills the seat's allowance. entering: the upload has the
// entry's files. spent: a picture first leaves less of the allowance than
// a begin and its end take. whole: what the row is for, its upload passing
// whole or not.
struct AllowanceRow {
    const char* what;
    Step step;
    bool waits, fills, entering, spent, whole;
};

// Runs the rows in order in one room whose refill time is refillMs: each
// row's step, then the pilot's largest honest upload; what the model of
// the allowance lets through reaches every reader whole and in order, the
// rest is dropped at the server. A Join row seats a reader who gets the
// pilot's last file of each kind, between marks.
void RunAllowanceRows(const AllowanceRow* rows, size_t count, u32 refillMs)
{
    RoomServerConfig config = FourSeatRoom();
    // Only the allowance holds the uploads back here, not the rates.
    config.relayAllowance = 100;
    config.uploadRefillMs = refillMs;
    RoomServer server(1, config);
    auto pilot = std::make_unique<Client>(server, "Pilot");
    Client second(server, "Second"), third(server, "Third");
    ASSERT_TRUE(pilot->Seated() && second.Seated() && third.Seated());
    std::unique_ptr<Client> late;
    std::vector<Client*> readers = {pilot.get(), &second, &third};
    // What each reader got of the pilot's uploads in this row, and the
    // pilot's rank and `second`'s fence line it saw last.
    std::vector<std::vector<std::vector<u8>>> got(4);
    std::vector<u32> rankSeen(4, 0), fenceSeen(4, 0);
    auto take = [&] {
        for (size_t i = 0; i < readers.size(); ++i) {
            Wire& line = *readers[i]->game;
            line.Pump();
            for (auto& m : line.got) {
                const u16 from = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
                if (m[0] == 20 && from == pilot->slot) got[i].push_back(std::move(m));
                else if (m[0] == 20 && from == second.slot && m.size() == 109) fenceSeen[i] = m[9];
                else if (m[0] == 3 && from == pilot->slot && m.size() == 7) rankSeen[i] = GetU32(m.data() + 3);
            }
            line.got.clear();
        }
    };
    // The model: what is left, whether an upload is open (its end's bytes
    // kept for it), what the pilot's address sent through its seat within
    // the refill time, and the last file of each kind the server keeps.
    constexpr u32 kMarkOnLine = 21;
    u32 left = 0;
    u64 recent = 0;
    bool open = false;
    std::map<u16, std::vector<u8>> kept;
    u64 keptBytes = 0;
    for (u32 row = 1; row <= count; ++row) {
        const AllowanceRow& r = rows[row - 1];
        SCOPED_TRACE(r.what);
        if (r.waits) {
            plat::Sleep(refillMs + 50);
            recent = 0;
        }
        const u64 dropped = server.Dropped();
        switch (r.step) {
        case Step::None: break;
        case Step::Ready: pilot->SendReady(); break;
        case Step::StaleReady: pilot->game->Send(ReadyMsg(server.Stakes(0) + 5)); break;
        case Step::Cancel: pilot->game->Send(ReadyMsg(server.Stakes(0), 0)); break;
        case Step::BattleAndBack:
            // The pilot is ready from a row before: the others' readies
            // start the battle, and everybody goes back at once.
            ASSERT_TRUE(WaitHeard([&] { return (server.ReadySeats(0) & (1u << pilot->slot)) != 0; }, readers));
            second.SendReady();
            third.SendReady();
            for (Client* c : readers) ASSERT_FALSE(c->game->Await(7).empty()) << "no battle started";
            for (Client* c : readers) c->data->Send(Msg(9, 2));
            ASSERT_TRUE(WaitHeard([&] { return !server.BattleRunning(0); }, readers));
            break;
        case Step::Rejoin:
        case Step::NewAddress: {
            // The pilot leaves; it comes back, or another player from an
            // address of its own comes, to the seat it left.
            const u16 seat = pilot->slot;
            pilot.reset();
            ASSERT_TRUE(WaitHeard([&] { return server.Participants(0) == 2; }, {&second, &third}));
            pilot = std::make_unique<Client>(server, "Pilot", r.step == Step::NewAddress ? 0x7F000002u : 0);
            ASSERT_TRUE(pilot->Seated() && pilot->slot == seat);
            readers[0] = pilot.get();
            break;
        }
        case Step::Join:
            late = std::make_unique<Client>(server, "Late");
            ASSERT_TRUE(late->Seated());
            readers.push_back(late.get());
            break;
        }
        // What the row's upload puts through, the replay a reader seated in
        // it gets, and the chunks dropped.
        std::vector<const std::vector<u8>*> passes, replay;
        u64 drops = r.step == Step::StaleReady ? 1 : 0;
        const std::vector<u8> begin = UploadMark(0), end = UploadMark(1);
        if (r.step == Step::Join) {
            replay.push_back(&begin);
            for (const auto& [kind, m] : kept) replay.push_back(&m);
            replay.push_back(&end);
        }
        if (r.fills) left = kUploadAllowance;
        if (r.step == Step::Rejoin || r.step == Step::NewAddress) {
            // A fresh seat: its kept files went with the last.
            open = false;
            kept.clear();
            keptBytes = 0;
        }
        if (r.step == Step::NewAddress) recent = 0;
        std::vector<std::vector<u8>> upload;
        if (r.step != Step::Join) upload = HonestUpload(u8(row), r.entering);
        if (r.spent) {
            // Leaves 30 bytes: room for an end mark, not for a begin and its end.
            ASSERT_TRUE(left > 43 && left - 43 < 204800);
            upload.insert(upload.begin(), FileChunk(149, left - 43, u8(row), 99));
        }
        for (const auto& m : upload) {
            const u16 kind = GetU16(m.data() + 1);
            const bool mark = kind == 999, opens = mark && GetU32(m.data() + 7) == 0,
                       closes = mark && GetU32(m.data() + 7) == 1;
            const u32 cost = u32(m.size()) + 6, reserve = opens || (open && !closes) ? kMarkOnLine : 0;
            if (cost + reserve > left || recent + cost + reserve > 2ull * kUploadAllowance) {
                ++drops;
                continue;
            }
            left -= cost;
            recent += cost;
            open = opens || (open && !closes);
            passes.push_back(&m);
            if (mark) continue;
            if (kept.count(kind)) keptBytes -= kept[kind].size() + 6;
            kept.erase(kind);
            if (keptBytes + cost <= kUploadAllowance - 2 * kMarkOnLine) {
                kept[kind] = m;
                keptBytes += cost;
            }
        }
        ASSERT_EQ(!upload.empty() && passes.size() == upload.size(), r.whole)
            << "the row no longer tests what it says";
        if (!upload.empty()) {
            ASSERT_TRUE(pilot->game->SendTogether(upload));
            // The pilot's rank, sent after its upload, reaches `second` ahead
            // of the uploads waiting for it: the server has taken every file.
            std::vector<u8> rank = Slot16(3, 7, pilot->slot);
            PutU32(rank.data() + 3, row);
            pilot->game->Send(rank);
            ASSERT_TRUE(WaitHeard([&] { return take(), rankSeen[1] == row; }, readers));
        }
        // `second`'s fence line goes behind what waits for every reader.
        std::vector<u8> fence = Chunk(209, 100, 100);
        fence[7] = u8(row);
        second.game->Send(fence);
        ASSERT_TRUE(WaitHeard([&] {
            take();
            return std::all_of(fenceSeen.begin(), fenceSeen.begin() + std::ptrdiff_t(readers.size()),
                               [&](u32 f) { return f == row; });
        }, readers));
        for (size_t i = 0; i < readers.size(); ++i) {
            const auto& want = r.step == Step::Join && readers[i] == late.get() ? replay : passes;
            EXPECT_EQ(got[i].size(), want.size()) << "reader " << i;
            for (size_t k = 0; k < std::min(got[i].size(), want.size()); ++k)
                EXPECT_TRUE(RelayOf(got[i][k], pilot->slot, *want[k])) << "reader " << i << ", file " << k;
            got[i].clear();
        }
        EXPECT_EQ(server.Dropped() - dropped, drops);
    }
    EXPECT_EQ(server.Participants(0), u32(readers.size()));
}

}  // namespace

// What a seat may upload, and what a reader seated later gets. The
// allowance is full at the seating and fills again, at a ready that counts
// or a return from a battle, only once the refill time has passed since it
// was last filled: a ready, a cancel, a stale ready or a battle sooner gain
// nothing, and the readers keep the copies they have. An upload begun keeps
// the bytes of its end mark, so every reader's upload ends. A seat left
// and taken again is fresh, but what one address sends through it counts
// across its seatings, two allowances in the refill time. A reader seated
// after the uploads gets the pilot's last file of each kind from the
// server. The rows run in two rooms: one whose refill time no row reaches,
// and one whose refill time rows wait out.
TEST(RoomServerBulk, ASeatsAllowanceFillsOncePerRefillTimeAndALateReaderGetsItsKeptFiles)
{
    const AllowanceRow sooner[] = {
        {"seated: its entry and a ready's files", Step::None, false, true, true, false, true},
        {"a ready's files again, no ready between: what is left, its marks paired", Step::None, false, false, false, false, false},
        {"after a ready that counts", Step::Ready, false, false, false, false, false},
        {"after a cancel", Step::Cancel, false, false, false, false, false},
        {"after a ready again", Step::Ready, false, false, false, false, false},
        {"spent but for an end mark's bytes: no begin", Step::None, false, false, false, true, false},
        {"back from a battle", Step::BattleAndBack, false, false, true, false, false},
        {"left and back: a fresh seat, within what its address may send through it", Step::Rejoin, false, true, true, false, true},
        {"left and back again: its address sent through the seat all it may", Step::Rejoin, false, true, true, false, false},
        {"another address in the seat it left: all its own", Step::NewAddress, false, true, true, false, true},
        {"a reader seated after the uploads", Step::Join, false, false, false, false, false},
    };
    {
        SCOPED_TRACE("sooner than the refill time");
        RunAllowanceRows(sooner, std::size(sooner), 600000);
    }
    const AllowanceRow later[] = {
        {"seated: its entry and a ready's files", Step::None, false, true, true, false, true},
        {"a ready that counts", Step::Ready, true, true, false, false, true},
        {"a ready for stakes changed since", Step::StaleReady, true, false, false, false, false},
        {"a cancel", Step::Cancel, true, false, false, false, false},
        {"a ready again", Step::Ready, true, true, false, false, true},
        {"a second ready while ready", Step::Ready, true, false, false, false, false},
        {"back from a battle: its entry and a ready's files", Step::BattleAndBack, true, true, true, false, true},
        {"left and back", Step::Rejoin, true, true, true, false, true},
    };
    {
        SCOPED_TRACE("once the refill time has passed");
        RunAllowanceRows(later, std::size(later), 1000);
    }
}

// Past the server's memory for uploads (none here), Mallory sends
// thousands of marks (a begin, a mark of no step and an end, in turn) and
// Eve thousands of one-byte voices each between its own marks, while Ann's
// line takes nothing behind Bob's honest upload. What waits for Ann stays
// within her allowance of each seat, a kilobyte a frame, and a few marks
// beyond; the spill file takes about the bytes it holds, never a block a
// frame. Then Ann reads: Bob's upload comes whole and in order, Eve's files
// she has are the first Eve sent, in order, and each member's last mark she
// gets is an end, so no upload stays under way on her line.
TEST(RoomServerBulk, FloodsOfMarksAndTinyFilesWaitForASlowReaderWithinItsAllowanceAndTakeTheDiskTheyHold)
{
    constexpr u32 kMalloryMarks = 3000, kEveFiles = 4000, kBatch = 300;
    RoomServerConfig config = FourSeatRoom();
    config.relayAllowance = 100;
    config.bulkMemoryBytes = 0;
    // Ann takes nothing until the floods are in: her seat must not go for it.
    config.seatTimeoutMs = 600000;
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann", 0, 16 << 10), bob(server, "Bob"), mallory(server, "Mallory"), eve(server, "Eve");
    ASSERT_TRUE(ann.Seated() && bob.Seated() && mallory.Seated() && eve.Seated());
    const std::vector<Client*> all = {&ann, &bob, &mallory, &eve};
    const std::vector<std::vector<u8>> bobs = HonestUpload(3);
    std::vector<std::vector<u8>> malloryFlood, eveFlood, eveFiles;
    for (u32 i = 0; i < kMalloryMarks; ++i) {
        malloryFlood.push_back(UploadMark(0));
        malloryFlood.push_back(UploadMark(2));
        malloryFlood.push_back(UploadMark(1));
    }
    for (u32 i = 0; i < kEveFiles; ++i) {
        eveFiles.push_back(FileChunk(u16(i % 50), 1, 9, i));
        eveFlood.insert(eveFlood.end(), {UploadMark(0), eveFiles.back(), UploadMark(1)});
    }

    // The disk the spill file takes beyond what it holds, an eighth more and
    // two segments, and the most it took.
    u64 worstOver = 0, worstAllocated = 0, segment = 0;
    const auto sample = [&] {
        const RoomServer::SpillFigures f = server.SpillFile();
        const u64 allowed = f.held + f.held / 8 + 2 * f.segment + 8 * f.block;
        worstOver = std::max(worstOver, f.allocated > allowed ? f.allocated - allowed : 0);
        worstAllocated = std::max(worstAllocated, f.allocated);
        segment = f.segment;
    };
    // The others take the room as it comes.
    u32 bobHas = 0, eveHasBobs = 0;
    const auto others = [&] {
        for (Client* c : {&bob, &mallory, &eve}) {
            c->game->Pump();
            for (const auto& m : c->game->got) {
                if (m.size() < 3) continue;
                const u16 from = GetU16(m.data() + 1);
                if (c == &bob && m[0] == 3 && (from == mallory.slot || from == eve.slot)) ++bobHas;
                if (c == &eve && m[0] == 3 && from == bob.slot) ++eveHasBobs;
            }
            c->game->got.clear();
        }
        sample();
    };
    const auto rankOf = [](const Client& c) {
        std::vector<u8> rank = Slot16(3, 7, c.slot);
        PutU32(rank.data() + 3, 1);
        return rank;
    };

    // Bob's whole upload waits for Ann ahead of the floods: her line is full
    // of it, so every mark and file of theirs for her waits at the server.
    ASSERT_TRUE(bob.game->SendTogether(bobs));
    bob.game->Send(rankOf(bob));
    ASSERT_TRUE(WaitHeard([&] { return others(), eveHasBobs == 1; }, all));
    for (size_t at = 0; at < std::max(malloryFlood.size(), eveFlood.size()); at += kBatch) {
        for (auto [client, flood] : {std::pair{&mallory, &malloryFlood}, std::pair{&eve, &eveFlood}}) {
            if (at >= flood->size()) continue;
            const auto first = flood->begin() + std::ptrdiff_t(at);
            const auto last = first + std::ptrdiff_t(std::min<size_t>(kBatch, flood->size() - at));
            ASSERT_TRUE(client->game->SendTogether({first, last}));
        }
        others();
        for (Client* c : all) KeepHeard(*c);
    }
    // Once Bob has both their ranks, the server has taken every flood message.
    mallory.game->Send(rankOf(mallory));
    eve.game->Send(rankOf(eve));
    ASSERT_TRUE(WaitHeard([&] { return others(), bobHas == 2; }, all));
    EXPECT_EQ(server.Dropped(), u64(kMalloryMarks)) << "only the marks of no step are dropped";
    const u32 waiting = server.UploadsWaiting(0, ann.slot);
    EXPECT_LE(waiting, bobs.size() + 2 * (kUploadAllowance / 1024 + 8)) << "the floods wait for Ann past her allowance";

    // Ann reads all that waited, then the text line Bob sends behind it.
    bob.game->Send(FileChunk(209, 100, 4, 0));
    std::vector<std::vector<u8>> annGot;
    ASSERT_TRUE(WaitHeard([&] {
        ann.game->Pump();
        annGot.insert(annGot.end(), ann.game->got.begin(), ann.game->got.end());
        ann.game->got.clear();
        others();
        return !annGot.empty() && annGot.back()[0] == 20 && GetU16(annGot.back().data() + 3) == 209;
    }, all)) << "Ann's line never cleared";
    annGot.pop_back();
    sample();

    std::map<u16, std::vector<const std::vector<u8>*>> files, marks;
    for (const auto& m : annGot) {
        if (m[0] != 20 || m.size() < 9) continue;
        const u16 from = GetU16(m.data() + 1);
        (GetU16(m.data() + 3) == 999 ? marks : files)[from].push_back(&m);
    }
    std::vector<const std::vector<u8>*> bobsFiles;
    for (const auto& m : bobs)
        if (GetU16(m.data() + 1) != 999) bobsFiles.push_back(&m);
    ASSERT_EQ(files[bob.slot].size(), bobsFiles.size()) << "Bob's upload did not reach Ann whole";
    for (size_t k = 0; k < bobsFiles.size(); ++k)
        EXPECT_TRUE(RelayOf(*files[bob.slot][k], bob.slot, *bobsFiles[k])) << "Bob's file " << k;
    EXPECT_TRUE(files[mallory.slot].empty());
    EXPECT_LE(marks[mallory.slot].size(), 8u) << "Mallory's marks waited for Ann without bound";
    ASSERT_GT(files[eve.slot].size(), kEveFiles / 8) << "Eve's files never waited for Ann: the test tests nothing";
    EXPECT_LT(files[eve.slot].size(), size_t(kEveFiles)) << "Ann never went without: the test tests nothing";
    for (size_t k = 0; k < files[eve.slot].size(); ++k)
        ASSERT_TRUE(RelayOf(*files[eve.slot][k], eve.slot, eveFiles[k])) << "Eve's file " << k;
    EXPECT_LE(files[eve.slot].size() + marks[eve.slot].size(), kUploadAllowance / 1024 + 8);
    for (const Client* c : {&bob, &mallory, &eve}) {
        ASSERT_FALSE(marks[c->slot].empty());
        const std::vector<u8>& last = *marks[c->slot].back();
        EXPECT_TRUE(last.size() == 17 && GetU32(last.data() + 9) == 1)
            << "an upload stays under way for slot " << c->slot;
    }
    EXPECT_EQ(worstOver, 0u) << "the spill file took more than it held, an eighth more and two segments";
    EXPECT_LE(worstAllocated, (kUploadAllowance + (1u << 20)) * 9 / 8 + 2 * segment)
        << "the floods' frames took the spill file's disk";
    EXPECT_EQ(server.Participants(0), 4u);
}

namespace {

// What one reader took of the room's uploads: each uploader's frames, its
// marks included, whole and in order; cut once the server closed its line.
struct UploadsTaken {
    std::map<u16, const std::vector<std::vector<u8>>*> sent;  // by the uploader's seat
    std::map<u16, u32> next;
    std::atomic<u32> frames{0};
    std::atomic<bool> intact{true}, cut{false};

    // Takes in up to `most` bytes of its line.
    void Take(Wire& line, size_t most = ~size_t(0))
    {
        if (!line.Pump(most)) cut = true;
        for (const auto& m : line.got) {
            const auto upload = m[0] == 20 && m.size() >= 3 ? sent.find(GetU16(m.data() + 1)) : sent.end();
            if (upload == sent.end()) continue;
            u32& k = next[upload->first];
            if (k >= upload->second->size() || !RelayOf(m, upload->first, (*upload->second)[k])) intact = false;
            ++k;
            ++frames;
        }
        line.got.clear();
    }
};

}  // namespace

// Only the server's own rules end a connection that still answers. Ann's
// game reads the room through a 4 KiB receive buffer, a kilobyte every
// 0.1 s, while Mallory's and Bob's pictures keep her line full well past
// the seat timeout and fifteen seconds, the time the system's own timer
// once gave a window shut or opening a little at a time; Bea's window, of
// 16 KiB, is shut a while, then her line idle past that time, then shut
// again by Bob's pictures. Both keep their seats and get every file, whole
// and in order. Cal takes nothing while his pictures wait, still pinging:
// the seat timeout lets him go for it, as the log says. Dan and Eve vanish
// (they answer nothing, not even the system's probes), Dan with pictures
// waiting for him, Eve with an idle line: the seat timeout lets each go,
// within a margin. The system cuts nobody off.
TEST(RoomServerBulk, OnlyTheServersOwnRulesEndAConnectionThatStillAnswers)
{
    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 8;
    config.seatTimeoutMs = 4000;
    config.log = log.get();
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    const u32 oldSystemLimit = config.seatTimeoutMs + 15000;
    Client mallory(server, "Mallory"), bob(server, "Bob"), ann(server, "Ann", 0, 4 << 10),
        bea(server, "Bea", 0, 16 << 10), cal(server, "Cal"), dan(server, "Dan"), eve(server, "Eve");
    for (Client* c : {&mallory, &bob, &ann, &bea, &cal, &dan, &eve}) ASSERT_TRUE(c->Seated());
    auto pictures = [](u8 tag, u16 count) {
        std::vector<std::vector<u8>> upload = {UploadMark(0)};
        for (u16 k = 0; k < count; ++k) upload.push_back(FileChunk(u16(100 + k), 24000, tag, k));
        upload.push_back(UploadMark(1));
        return upload;
    };
    const std::vector<std::vector<u8>> mallorys = pictures(1, 12), bobs = pictures(2, 3);
    const u32 all = u32(mallorys.size() + bobs.size());
    UploadsTaken annTook, beaTook, eveTook;
    for (UploadsTaken* t : {&annTook, &beaTook, &eveTook}) t->sent = {{mallory.slot, &mallorys}, {bob.slot, &bobs}};

    std::atomic<bool> stop{false}, annFast{false}, beaShut{true}, eveReads{true};
    std::atomic<u32> leftAt[10] = {};  // when the room heard each seat go
    Joiner threads([&] { stop = true; });
    // Mallory and Bob take their lines as they come; Mallory's tells who goes.
    threads.Add([&] {
        while (!stop) {
            for (Client* c : {&mallory, &bob}) {
                c->game->Pump();
                for (const auto& m : c->game->got)
                    if (c == &mallory && m[0] == 4 && m.size() == 7 && GetU16(m.data() + 1) < 10)
                        leftAt[GetU16(m.data() + 1)] = plat::TimeGetTime();
                c->game->got.clear();
            }
            plat::Sleep(2);
        }
    });
    threads.Add([&] {
        while (!stop && !annTook.cut && annTook.frames < all) {
            annTook.Take(*ann.game, annFast ? ~size_t(0) : 1024);
            plat::Sleep(annFast ? 2 : 100);
        }
    });
    threads.Add([&] {
        while (!stop && !beaTook.cut && beaTook.frames < all) {
            if (!beaShut) beaTook.Take(*bea.game);
            plat::Sleep(2);
        }
    });
    threads.Add([&] {
        while (!stop && eveReads) {
            eveTook.Take(*eve.game);
            plat::Sleep(2);
        }
    });

    // Dan's link goes without a word before the pictures come: they wait
    // for him. Cal never takes his.
    ASSERT_TRUE(dan.game->Vanish() && dan.data->Vanish());
    const u32 start = plat::TimeGetTime();
    ASSERT_TRUE(mallory.game->SendTogether(mallorys));
    std::vector<Client*> heard = {&mallory, &bob, &ann, &bea, &cal, &eve};
    u32 beaOpensAt = start + 1500, beaIdleFrom = 0, eveGoneAt = 0, bobsAt = 0, pingedAt = 0;
    for (;;) {
        const u32 now = plat::TimeGetTime();
        if (now - pingedAt >= 100) {
            pingedAt = now;
            for (Client* c : heard) KeepHeard(*c);
        }
        if (beaShut && i32(now - beaOpensAt) >= 0) beaShut = false;
        if (!beaIdleFrom && beaTook.frames == mallorys.size()) beaIdleFrom = now;
        // Once Cal and Dan are gone, Eve, who took all that came, vanishes:
        // nothing waits for her, nor will.
        if (!eveGoneAt && leftAt[cal.slot] && leftAt[dan.slot] && eveTook.frames == mallorys.size()) {
            eveReads = false;
            ASSERT_TRUE(eve.game->Vanish() && eve.data->Vanish());
            heard.pop_back();
            eveGoneAt = now;
        }
        // Bea's line idle past the old limit since her window was first
        // shut, Bob's pictures shut it again.
        if (!bobsAt && beaIdleFrom && leftAt[eve.slot] && now - start > oldSystemLimit + 3000) {
            beaShut = true;
            beaOpensAt = now + 1500;
            ASSERT_TRUE(bob.game->SendTogether(bobs));
            bobsAt = now;
        }
        // Ann takes her kilobytes well past the old limit, then all that waits.
        if (bobsAt && now - start > oldSystemLimit + 6000) annFast = true;
        if ((annTook.frames == all || annTook.cut) && (beaTook.frames == all || beaTook.cut)) break;
        if (now - start > oldSystemLimit + kHangMs) break;
        plat::Sleep(20);
    }
    threads.Join();
    const std::string said = LogSoFar(log.get());
    const u32 seat = config.seatTimeoutMs;
    std::printf("Ann and Bea took %u and %u of %u frames in %u ms; Cal let go %d ms after his pictures came, Dan %d "
                "ms after he vanished, Eve %d ms after\n",
                annTook.frames.load(), beaTook.frames.load(), all, plat::TimeGetTime() - start,
                leftAt[cal.slot] ? int(leftAt[cal.slot] - start) : -1,
                leftAt[dan.slot] ? int(leftAt[dan.slot] - start) : -1,
                leftAt[eve.slot] && eveGoneAt ? int(leftAt[eve.slot] - eveGoneAt) : -1);
    for (const auto& [who, took] : {std::pair{"Ann", &annTook}, std::pair{"Bea", &beaTook}}) {
        EXPECT_FALSE(took->cut) << who << " was cut off while she took her line\n" << said;
        EXPECT_EQ(took->frames, all) << who;
        EXPECT_TRUE(took->intact) << who << "'s files came torn or out of order";
    }
    EXPECT_TRUE(bobsAt && annFast) << "the lines were not held up past the old limit: the test tests nothing";
    EXPECT_EQ(server.Participants(0), 4u) << said;
    // Let go by the seat timeout, each within a margin, none long before.
    for (const auto& [who, at, from] : {std::tuple{"Cal", cal.slot, start}, std::tuple{"Dan", dan.slot, start},
                                        std::tuple{"Eve", eve.slot, eveGoneAt}}) {
        ASSERT_TRUE(leftAt[at] && from) << who << " was never let go\n" << said;
        EXPECT_GE(leftAt[at] - from, seat - 1000) << who << " let go before the seat timeout";
        EXPECT_LE(leftAt[at] - from, seat + 5000) << who << " not let go by the server's own rule";
    }
    // Cal took nothing; Eve's line was idle, nothing heard of her; Dan
    // fell to one or the other. The system's timer ended no connection.
    const size_t tookNothing = Lines(said, "(took nothing in time)"), notHeard = Lines(said, "(nothing heard in time)");
    EXPECT_GE(tookNothing, 1u) << said;
    EXPECT_GE(notHeard, 1u) << said;
    EXPECT_EQ(tookNothing + notHeard, 3u) << said;
    EXPECT_EQ(Lines(said, "read error"), 0u) << said;
}

// A server its machine held (a debugger, a suspended laptop) reads and
// writes what waited before it judges anyone. Ann keeps pinging through the
// hold; Bea, whose 4 KiB line Ann's pictures keep full, keeps pinging and
// taking a kilobyte at a time, and her line runs dry while the server is
// held; Cal falls silent as the hold begins. Held past the seat timeout,
// the server lets Cal go ("nothing heard in time") and nobody else; held
// under it, it lets nobody go, and Cal, pinging again, keeps his seat. The
// serving thread is held after its last wait on the sockets, so what that
// wait told is stale by the time it runs again.
TEST(RoomServerBulk, AServerHeldPastItsSeatTimeoutLetsGoOnlyWhoFellSilentBeforeItRunsAgain)
{
    struct Hold {
        const char* what;
        u32 ms;
        bool calGoes;
    };
    for (const Hold& hold : {Hold{"held past the seat timeout", 10000, true}, Hold{"held under it", 2000, false}}) {
        SCOPED_TRACE(hold.what);
        TempLog log;
        ASSERT_TRUE(log);
        RoomServerConfig config = FourSeatRoom();
        config.seatTimeoutMs = 4000;
        config.log = log.get();
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        Client ann(server, "Ann"), bea(server, "Bea", 0, 4 << 10), cal(server, "Cal");
        for (Client* c : {&ann, &bea, &cal}) ASSERT_TRUE(c->Seated());
        std::vector<std::vector<u8>> pictures = {UploadMark(0)};
        for (u16 k = 0; k < 12; ++k) pictures.push_back(FileChunk(u16(100 + k), 24000, 1, k));
        pictures.push_back(UploadMark(1));
        UploadsTaken beaTook;
        beaTook.sent = {{ann.slot, &pictures}};
        ASSERT_TRUE(ann.game->SendTogether(pictures));
        std::vector<u16> left;  // the seats Ann heard go
        bool calSilent = false;
        // A tenth of a second of the three as their games are: heard, and
        // taking their lines (Bea a kilobyte of hers), Cal but while silent.
        auto tick = [&] {
            for (Client* c : {&ann, &bea}) KeepHeard(*c);
            if (!calSilent) {
                KeepHeard(cal);
                cal.game->Pump();
                cal.game->got.clear();
            }
            beaTook.Take(*bea.game, 1024);
            ann.game->Pump();
            for (const auto& m : ann.game->got)
                if (m[0] == 4 && m.size() == 7) left.push_back(GetU16(m.data() + 1));
            ann.game->got.clear();
            plat::Sleep(100);
        };
        // Bea's line is full and she is taking it before the hold.
        for (u32 start = plat::TimeGetTime(); beaTook.frames < 2 && plat::TimeGetTime() - start < kHangMs;) tick();
        ASSERT_GE(beaTook.frames, 2u);
        const u32 beaBefore = beaTook.frames;
        {
            const auto held = server.HoldTurns();
            calSilent = true;
            for (const u32 from = plat::TimeGetTime(); plat::TimeGetTime() - from < hold.ms;) tick();
        }
        if (hold.calGoes) {
            // The server's first turn: Cal goes, and so would anyone else.
            for (u32 start = plat::TimeGetTime();
                 left.empty() && !ann.game->Closed() && plat::TimeGetTime() - start < kHangMs;)
                tick();
            ASSERT_EQ(left.size(), 1u) << LogSoFar(log.get());
            EXPECT_EQ(left[0], cal.slot);
            for (u32 start = plat::TimeGetTime();
                 (cal.game->Pump() || cal.data->Pump()) && plat::TimeGetTime() - start < kHangMs;)
                tick();
            EXPECT_TRUE(cal.game->Closed() && cal.data->Closed()) << "Cal's connections stayed";
        } else {
            calSilent = false;
            EXPECT_LT(cal.PingMs(), kHangMs) << "Cal lost his seat";
        }
        // Ann and Bea are answered on their seats after it, and Bea's line
        // moves on.
        for (Client* c : {&ann, &bea}) EXPECT_LT(c->PingMs(), kHangMs) << LogSoFar(log.get());
        for (u32 start = plat::TimeGetTime(); beaTook.frames == beaBefore && plat::TimeGetTime() - start < kHangMs;)
            tick();
        const std::string said = LogSoFar(log.get());
        EXPECT_GT(beaTook.frames, beaBefore) << "Bea's line stood still";
        EXPECT_FALSE(beaTook.cut) << said;
        EXPECT_TRUE(beaTook.intact);
        EXPECT_EQ(server.Participants(0), hold.calGoes ? 2u : 3u) << said;
        EXPECT_EQ(left.size(), hold.calGoes ? 1u : 0u) << said;
        EXPECT_EQ(Lines(said, "(nothing heard in time)"), hold.calGoes ? 1u : 0u) << said;
        EXPECT_EQ(Lines(said, "(took nothing in time)"), 0u) << said;
    }
}

// A held server charges its hold to nobody. Ann's picture is on Bea's slow
// line (a 4 KiB buffer she empties every tenth of a second, 40 KB/s) when
// their battle starts, so Bea's start waits in the server behind the
// rest of it; Ann and Cal load at once. The server is then held past the
// loading bound and the login bound: meanwhile Ann chats at a quarter of
// her rate (its second shortened), Bea keeps taking her line, Cal dies (his
// link answers nothing), and Dee, whose two lines the second room took
// just before the hold, sends her login. After it Bea's line clears: her
// start reaches her, her game loads and she and Ann play; Dee joins and
// keeps her seat; every line Ann sent reaches Bea; and Cal alone is let
// go, by the seat timeout.
TEST(RoomServerBulk, AHeldServerChargesItsHoldToNobodyAndLetsGoOnlyWhoDied)
{
    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = FourSeatRoom();
    config.seatTimeoutMs = 4000;
    config.loadingWaitMs = 2000;
    config.loginTimeoutMs = 2500;
    // Chat: a burst of 20 lines, then 2 every 50 ms; Ann sends one every 100.
    config.rateSecondMs = 50;
    config.log = log.get();
    // The hold comes a second after Ann's and Cal's loaded words. Bea's game
    // loads half a second after her start reached her: within the loading
    // bound from then, past it from their words even with the hold left out.
    constexpr u32 kHoldMs = 3000, kHoldAfterMs = 1000, kBeaLoadsMs = 500;
    RoomServer server(2, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann"), bea(server, "Bea", 0, 4 << 10), cal(server, "Cal");
    for (Client* c : {&ann, &bea, &cal}) ASSERT_TRUE(c->Seated());
    ASSERT_TRUE(ann.game->SendTogether({UploadMark(0), FileChunk(100, 204799, 1, 0), UploadMark(1)}));
    std::unique_ptr<Wire> deeGame, deeData;

    // What each saw: the seats Ann heard leave or sent back, the loaded
    // words, Bea's start, Ann's chat lines and her ping report (the last
    // thing she sends in the room) on Bea's line, and the key states each
    // got of the other; Dee's answer and her join's echo.
    std::vector<u16> left, sentBack;
    std::vector<u8> deeAccepted;
    bool held = false, beaFast = false, annStarted = false, calStarted = false, beaStarted = false, beaLoaded = false,
         beaTookPicture = false, beaGotKeys = false, annGotKeys = false, reportTaken = false, deeJoinSent = false,
         deeJoined = false;
    u32 loaded = 0, chatSent = 0, chatTaken = 0, heldUntil = 0, beaStartedAt = 0;
    auto tick = [&] {
        for (Client* c : {&ann, &bea}) KeepHeard(*c);
        if (!held) KeepHeard(cal);
        ann.game->Pump();
        for (const auto& m : ann.game->got) {
            if (m[0] == 4 && m.size() == 7) left.push_back(GetU16(m.data() + 1));
            if (m[0] == 9 && m.size() >= 7) sentBack.push_back(GetU16(m.data() + 1));
            annStarted = annStarted || m[0] == 7;
            loaded += m[0] == 8;
            annGotKeys = annGotKeys || (m[0] == 15 && m.size() == 10 && m[1] == bea.slot);
        }
        ann.game->got.clear();
        cal.game->Pump();
        for (const auto& m : cal.game->got) calStarted = calStarted || m[0] == 7;
        cal.game->got.clear();
        bea.game->Pump(beaFast ? ~size_t(0) : 4096);
        for (const auto& m : bea.game->got) {
            const bool fromAnn = m.size() >= 3 && GetU16(m.data() + 1) == ann.slot;
            beaTookPicture = beaTookPicture || (m[0] == 20 && fromAnn);
            chatTaken += m[0] == 19 && fromAnn;
            reportTaken = reportTaken || (m[0] == 16 && fromAnn);
            beaGotKeys = beaGotKeys || (m[0] == 15 && m.size() == 10 && m[1] == ann.slot);
            if (m[0] == 7 && !beaStarted) {
                beaStarted = true;
                beaStartedAt = plat::TimeGetTime();
            }
        }
        bea.game->got.clear();
        // Her game takes its time to load, then plays its first frames.
        if (beaStarted && !beaLoaded && plat::TimeGetTime() - beaStartedAt >= kBeaLoadsMs) {
            beaLoaded = true;
            bea.game->Send(Msg(10, 2));
            bea.data->Send(Fighter::KeyState(0, 0, 0, 10));
            ann.data->Send(Msg(11, 4, {}, {{1, 0}, {2, 42}}));
            ann.data->Send(Fighter::KeyState(0, 0, 0, 10));
        }
        if (deeGame && deeAccepted.empty() && deeGame->Pump()) deeAccepted = deeGame->Await(0, 0);
        if (deeAccepted.size() >= kSecretAt + kSecretSize && !deeJoinSent) {
            const u16 slot = GetU16(deeAccepted.data() + 25);
            deeData->Send(Join(slot, {deeAccepted.begin() + kSecretAt, deeAccepted.begin() + kSecretAt + kSecretSize}));
            deeData->Send(Msg(12, 2));
            deeJoinSent = true;
        }
        // Her join's echo, then her pings as her game keeps its seat.
        if (deeJoinSent && deeData->Pump()) {
            for (const auto& m : deeData->got) deeJoined = deeJoined || m[0] == 17;
            deeData->got.clear();
        }
        if (deeJoined) deeData->Send(Msg(12, 2));
        plat::Sleep(100);
    };
    auto until = [&](const std::function<bool()>& done) {
        for (const u32 start = plat::TimeGetTime(); !done() && plat::TimeGetTime() - start < kHangMs;) tick();
        return done();
    };

    // The battle starts once the picture is on Bea's line: Ann's ready comes last.
    ASSERT_TRUE(until([&] { return beaTookPicture; }));
    for (Client* c : {&bea, &cal, &ann}) c->SendReady();
    ASSERT_TRUE(until([&] { return annStarted && calStarted; }));
    for (Client* c : {&ann, &cal}) c->game->Send(Msg(10, 2));
    ASSERT_TRUE(until([&] { return loaded == 2; }));
    for (const u32 from = plat::TimeGetTime(); plat::TimeGetTime() - from < kHoldAfterMs;) tick();
    deeGame = std::make_unique<Wire>(server.GamePort(1));
    deeData = std::make_unique<Wire>(server.DataPort(1));
    ASSERT_TRUE(until([&] { return server.Connections(1) == 2; }));
    ASSERT_FALSE(beaStarted) << "Bea's start never waited behind the picture: the test tests nothing";
    {
        const auto hold = server.HoldTurns();
        held = true;
        ASSERT_TRUE(cal.game->Vanish() && cal.data->Vanish());
        ASSERT_TRUE(deeGame->Send(Login("Dee")));
        for (const u32 from = plat::TimeGetTime(); plat::TimeGetTime() - from < kHoldMs; ++chatSent) {
            ann.data->Send(TimedChat(ann.slot));
            tick();
        }
        heldUntil = plat::TimeGetTime();
    }
    // Bea's line clears; Ann chats on till Bea loaded.
    beaFast = true;
    EXPECT_TRUE(until([&] {
        if (!beaLoaded) {
            ann.data->Send(TimedChat(ann.slot));
            ++chatSent;
        }
        const bool played = annGotKeys && beaGotKeys && reportTaken && !left.empty();
        return (deeJoined || deeGame->Closed() || deeData->Closed()) && (played || !sentBack.empty());
    }));
    const std::string said = LogSoFar(log.get());
    std::printf("Bea's start reached her %d ms after the hold; %u of Ann's %u chat lines reached her\n",
                beaStarted ? int(beaStartedAt - heldUntil) : -1, chatTaken, chatSent);
    EXPECT_TRUE(sentBack.empty()) << "a member was sent back from the battle\n" << said;
    EXPECT_TRUE(beaStarted && annGotKeys && beaGotKeys) << "Bea never played\n" << said;
    EXPECT_GE(i32(beaStartedAt - heldUntil), 0) << "Bea's start reached her in the hold: the test tests nothing";
    EXPECT_EQ(chatTaken, chatSent) << said;
    EXPECT_EQ(Lines(said, "over its rate"), 0u) << said;
    EXPECT_TRUE(deeJoined) << "Dee was let go\n" << said;
    EXPECT_EQ(left, std::vector<u16>{cal.slot}) << said;
    EXPECT_EQ(server.Participants(0), 2u) << said;
    EXPECT_EQ(server.Participants(1), 1u) << said;
    EXPECT_TRUE(server.BattleRunning(0));
    EXPECT_EQ(Lines(said, "no login in time"), 0u) << said;
    EXPECT_EQ(Lines(said, "was not loaded"), 0u) << said;
}
