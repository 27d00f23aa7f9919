// The room server against hostile clients on loopback: every malformed or
// misrouted message is dropped and relays nothing, random frames on both
// connections change nothing they may not, seats are all free once the
// clients are gone, and floods, bursts and clients that never read leave
// the others answered within 100 ms with the buffers bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "platform/net/Socket.h"
#include "roomserver/RoomServer.h"
#include "roomserver/ServerOptions.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"
#include "support/TempFolder.h"

namespace {

using namespace roomwire;

// A ping report from `sender` reached `observer`: what came to it before
// the report is all the server relayed of what was sent before it.
bool MarkerRelayed(Client& sender, Client& observer)
{
    sender.data->Send(Msg(11, 4, {}, {{1, 0}, {2, 42}}));
    return !observer.game->Await(16).empty();
}

// Keeps `heard` pinging, as their games do, until `listener` gets a message
// `id` or `ms` have passed: that message, or nothing.
std::vector<u8> AwaitWhileHeard(Client& listener, u8 id, const std::vector<Client*>& heard, u32 ms, u32 step = 100)
{
    std::vector<u8> m;
    for (const u32 start = plat::TimeGetTime(); m.empty() && plat::TimeGetTime() - start < ms;) {
        for (Client* c : heard) KeepHeard(*c);
        m = listener.game->Await(id, step);
    }
    return m;
}

// Every squad as sent, seen by the first player as the room has it: a
// change to one takes back the readies given before it, so the tests ready
// only once the sides are set.
bool SquadsSet(const std::vector<Client*>& all, const std::vector<u32>& teams)
{
    Wire& first = *all[0]->game;
    return WaitUntil([&] {
        first.Pump();
        std::map<u16, u32> team;
        for (const auto& m : first.got)
            if (m[0] == 1 && m.size() == 52) team[GetU16(m.data() + 25)] = GetU32(m.data() + 31);
        for (size_t i = 0; i < all.size(); ++i)
            if (!team.count(all[i]->slot) || team[all[i]->slot] != teams[i]) return false;
        return true;
    });
}

// Seats each of `all` on its team (100: a spectator) as a robot player and
// starts the battle; every one of them hears the start.
template <size_t N>
void StartBattle(Client* const (&all)[N], const u32 (&teams)[N])
{
    for (size_t i = 0; i < N; ++i) {
        ASSERT_TRUE(all[i]->Seated());
        all[i]->game->Send(PlayerSlot(all[i]->slot, 1000, teams[i], 1, 0));
    }
    ASSERT_TRUE(SquadsSet(std::vector<Client*>(std::begin(all), std::end(all)), std::vector<u32>(teams, teams + N)));
    for (Client* k : all) k->SendReady();
    for (Client* k : all) ASSERT_FALSE(k->game->Await(7).empty()) << "the game never started";
    for (Client* k : all) k->game->got.clear();
}

// Row messages the room took.
size_t RowsHandled(RoomServer& server)
{
    const auto handled = server.Received(0);
    return size_t(std::count_if(handled.begin(), handled.end(), [](const auto& m) { return m[0] == 1; }));
}

// `observer` hears that `who` went back from the battle to the room.
void ExpectSentBack(Client& observer, Client& who)
{
    const std::vector<u8> gone = observer.game->Await(9, 10000);
    ASSERT_EQ(gone.size(), 7u) << who.slot << " stayed in the battle";
    EXPECT_EQ(GetU16(gone.data() + 1), who.slot);
}

struct Hostile {
    const char* what;
    bool onData;
    std::vector<u8> message;
};

// Sends each message, which must be dropped, then a ping report that is
// relayed: the observer must get that and nothing before it.
void ExpectAllDropped(RoomServer& server, Client& sender, Client& observer, const std::vector<Hostile>& cases)
{
    for (const Hostile& c : cases) {
        const u64 before = server.Dropped();
        (c.onData ? sender.data : sender.game)->Send(c.message);
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == before + 1; })) << c.what << " was not dropped";
        ASSERT_TRUE(MarkerRelayed(sender, observer)) << c.what << ": the server stopped relaying";
        for (const auto& m : observer.game->got) ADD_FAILURE() << c.what << " relayed message " << int(m[0]);
        observer.game->got.clear();
        EXPECT_FALSE(sender.game->Await(16).empty()) << c.what;
        sender.game->got.clear();
    }
}

}  // namespace

// Every malformed or misrouted message of the room and of the battle is
// dropped and relays nothing; random frames on both connections leave the
// other player's row alone; losing either connection frees the seat with
// the right leave frame; and every seat is free once everyone is gone.
TEST(RoomServer, DropsHostileMessagesAndFreesEverySeat)
{
    RoomServerConfig config = FourSeatRoom();
    config.relayAllowance = 20;  // a ping report marks the end of each case
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client owner(server, "Owner");
    Client mallory(server, "Mallory");
    ASSERT_TRUE(owner.Seated() && mallory.Seated());
    ASSERT_EQ(owner.slot, 0);
    const u16 me = mallory.slot, other = owner.slot;
    owner.game->Await(1, 200);
    owner.game->got.clear();
    mallory.game->got.clear();

    const std::vector<Hostile> inRoom = {
        {"login on the data connection", true, Msg(0, 37, {{33, RoomServer::kVersion}})},
        {"a second login", false, Msg(0, 37, {{33, RoomServer::kVersion}})},
        {"a second login acknowledgement", true, Join(me, mallory.secret)},
        {"repair request in the room", false, Msg(19, 2)},
        {"unknown identifier 200", true, Msg(200, 9)},
        {"chat in another's name", true, Slot16(15, 105, other)},
        {"chat of 100 bytes", true, [&] { auto m = Slot16(15, 105, me); m[3] = 100; return m; }()},
        {"chat on the game connection", false, Slot16(15, 105, me)},
        {"chat one byte short", true, Slot16(15, 104, me)},
        {"colour set for another", false, Slot16(2, 4, other)},
        {"colour set 10", false, [&] { auto m = Slot16(2, 4, me); m[3] = 10; return m; }()},
        {"level 31", false, [&] { auto m = Slot16(3, 7, me); PutU32(m.data() + 3, 31); return m; }()},
        {"level for another", false, Slot16(3, 7, other)},
        {"own row made a computer", false, PlayerSlot(me, 3, 1, 2, 1)},
        {"own row in state 7", false, PlayerSlot(me, 3, 1, 7, 1)},
        {"another player's row", false, PlayerSlot(other, 3, 1, 1, 1)},
        {"a computer row from a guest", false, PlayerSlot(3, 3, 1, 2, 1)},
        {"robot 500", false, PlayerSlot(me, 500, 1, 1, 1)},
        {"team 11", false, PlayerSlot(me, 3, 11, 1, 1)},
        {"slot beyond the room", false, PlayerSlot(7, 3, 1, 2, 1)},
        {"network delay 40", false, Settings(40, 1.0f, 5, 0)},
        {"hp rate not a number", false, Settings(2, std::nanf(""), 5, 0)},
        {"61 minutes", false, Settings(2, 1.0f, 61, 0)},
        {"voice mode 3", false, Settings(2, 1.0f, 5, 3)},
        {"settings one byte short", false, Msg(4, 36)},
        {"ready of 5 bytes, naming no stakes", false, Msg(8, 5, {{1, 1}})},
        {"ready 2", false, ReadyMsg(0, 2)},
        {"key state on the game connection", false, Msg(14, 9, {}, {{8, 1}})},
        {"key state in the room", true, Msg(14, 9, {}, {{8, 1}})},
        {"scene loaded in the room", false, Msg(10, 2)},
        {"snapshot in the room", false, Msg(5, 20012)},
        {"host block in the room", false, Msg(6, 253)},
        {"all data in the room", false, Msg(7, 2)},
        {"return to the room from the room", true, Msg(9, 2)},
        {"radio in the room", false, Msg(17, 4)},
        {"file kind 50", false, Chunk(50, 16, 16)},
        {"picture at its cap", false, Chunk(100, 204800, 204800)},
        {"chunk longer than it says", false, Chunk(200, 100, 99)},
        {"control chunk of 4", false, Chunk(999, 4, 4)},
        {"animation not in words", false, Chunk(300, 6, 6)},
        {"part index 4", false, [] { auto m = Msg(20, 426, {{3, 1}, {7, 414}}); PutU16(m.data() + 1, 4); return m; }()},
        {"part of kind 2", false, Msg(20, 426, {{3, 2}, {7, 414}})},
        {"part of 413 bytes", false, Msg(20, 426, {{3, 1}, {7, 413}})},
        {"frame rate 61", true, Msg(11, 4, {}, {{1, 61}})},
        {"ping on the game connection", false, Msg(12, 2)},
    };
    ExpectAllDropped(server, mallory, owner, inRoom);
    EXPECT_EQ(server.SeatsUsed(0), 2u) << "no computer row came from a guest";

    // Random frames on both connections, mostly of a real message's size:
    // the owner's row never changes and the server keeps answering.
    std::mt19937 random(52);
    const u8 ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 99};
    const u32 sizes[] = {37, 43, 4, 7, 37, 20012, 253, 2, 5, 2, 2, 4, 2, 2, 9, 105, 23, 4, 19, 426, 3, 1};
    for (int i = 0; i < 3000; ++i) {
        const size_t pick = random() % sizeof ids;
        std::vector<u8> m(random() % 4 ? sizes[pick] : 1 + random() % 64);
        for (u8& b : m) b = u8(random() % 4 ? random() % 3 : random());
        m[0] = ids[pick];
        if (m[0] == 8) continue;  // a ready would only start a game
        (random() % 2 ? mallory.data : mallory.game)->Send(m);
        if (i % 500 == 0) {
            EXPECT_LT(owner.PingMs(), kStalledMs);
        }
    }
    EXPECT_LT(owner.PingMs(), kStalledMs);
    owner.game->Pump();
    for (const auto& m : owner.game->got)
        if (m[0] == 1 && m.size() >= 27) {
            EXPECT_NE(GetU16(m.data() + 25), other) << "the owner's row was changed";
        }
    owner.game->got.clear();
    EXPECT_EQ(server.SeatsUsed(0), 2u);

    // A frame longer than any message cuts the sender off, seat and all.
    const u8 huge[8] = {0, 0, 0, 0x7F, 1, 0, 0, 0};
    mallory.game->SendRaw(huge, sizeof huge);
    EXPECT_TRUE(WaitUntil([&] { return server.SeatsUsed(0) == 1; }));
    EXPECT_FALSE(owner.game->Await(4).empty()) << "no departure reported";

    // Idle and half-open connections take no seat and go when closed.
    {
        std::vector<std::unique_ptr<Wire>> idle;
        for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<Wire>(i % 2 ? server.DataPort(0) : server.GamePort(0)));
        idle[1]->Send(Msg(0, 37, {{33, RoomServer::kVersion}}));  // a login on the data port
        idle[3]->Send(Slot16(18, 3, 5));                             // a seat that is nobody's
        EXPECT_TRUE(WaitUntil([&] { return server.Connections(0) >= 10 && server.Dropped() > 0; }));
        EXPECT_EQ(server.SeatsUsed(0), 1u);
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Connections(0) == 2; }));

    // The battle: a guest's battle messages out of line are dropped too.
    Client guest(server, "Guest");
    ASSERT_TRUE(guest.Seated());
    const u16 g = guest.slot;
    owner.SendReady();
    guest.SendReady();
    ASSERT_FALSE(owner.game->Await(7).empty()) << "the game never started";
    ASSERT_FALSE(guest.game->Await(7).empty());
    EXPECT_TRUE(server.BattleRunning(0));
    owner.game->got.clear();
    guest.game->got.clear();
    const std::vector<Hostile> inBattle = {
        {"key state covering no frame", true, Msg(14, 9)},
        {"key state with unused key bits", true, Msg(14, 9, {}, {{5, 0x10}, {8, 1}})},
        {"key state on the game connection", false, Msg(14, 9, {}, {{8, 1}})},
        {"snapshot of an empty row", false, Slot16(5, 20012, 5)},
        {"snapshot one byte short", false, Slot16(5, 20011, g)},
        {"radio voice 10", false, Slot16(17, 4, 10)},
        {"own row in battle", false, PlayerSlot(g, 3, 1, 1, 1)},
        {"ready in battle", false, ReadyMsg(server.Stakes(0))},
        {"settings in battle", false, Settings(2, 1.0f, 5, 0)},
        {"upload in battle", false, Chunk(200, 100, 100)},
        {"return on the game connection", false, Msg(9, 2)},
        {"snapshot outside a repair", false, Slot16(5, 20012, g)},
        {"host block outside a repair", false, Msg(6, 253)},
        {"all data outside a repair", false, Verdict(0, 0)},
        {"a report outside a repair", false, Report(0, 1)},
        {"a report on the data connection", true, Report(0, 1)},
    };
    ExpectAllDropped(server, guest, owner, inBattle);

    // Both games are set up.
    for (Client* c : {&owner, &guest}) c->game->Send(Msg(10, 2));
    for (Client* c : {&owner, &guest}) {
        for (int n = 0; n < 2; ++n) ASSERT_FALSE(c->game->Await(8).empty());
        c->game->got.clear();
    }
    // The two games' check bytes for frame 0 differ: the server's stop word
    // opens the repair on both, at the first frame the guest's key states
    // have not covered. Each reports the same state; the owner, the first
    // of the group, hosts. Only the owner's data is relayed, stamped with its
    // sender; a guest's forged set is not.
    owner.data->Send(Msg(14, 9, {{1, 0}}, {{7, 1}, {8, 3}}));
    ASSERT_FALSE(guest.game->Await(15).empty());
    guest.data->Send(Msg(14, 9, {{1, 0}}, {{7, 2}, {8, 1}}));
    for (Client* c : {&owner, &guest}) {
        const RepairWord word(c->game->Await(10));
        ASSERT_TRUE(word.valid);
        EXPECT_EQ(word.host, RepairWord::kNoHost);
        EXPECT_EQ(word.run, 0u) << "the run it repairs";
        EXPECT_EQ(word.stop, 1u) << "the first frame not every fighter covered";
        c->game->got.clear();
    }
    const std::vector<std::vector<u8>> set = {Msg(6, 253, {{1, 0x01020304u}}), Slot16(5, 20012, std::min(other, g)),
                                              Slot16(5, 20012, std::max(other, g))};
    for (Client* c : {&owner, &guest}) c->game->Send(Report(0, SetDigest(set)));
    for (Client* c : {&owner, &guest}) {
        const RepairWord word(c->game->Await(10));
        ASSERT_TRUE(word.valid);
        EXPECT_EQ(word.host, other);
        EXPECT_EQ(word.digest, SetDigest(set));
        EXPECT_EQ(word.number, 1);
        c->game->got.clear();
    }
    const std::vector<Hostile> inRepair = {
        {"snapshot from a fighter not the host", false, Slot16(5, 20012, g)},
        {"host block from a fighter not the host", false, Msg(6, 253)},
        {"a second report", false, Report(0, 7)},
        {"a repair request", false, Msg(19, 2)},
    };
    ExpectAllDropped(server, guest, owner, inRepair);
    for (const auto& m : set) owner.game->Send(m);
    for (u8 id : {12, 11, 11})
        for (Client* c : {&owner, &guest}) {
            const std::vector<u8> relayed = c->game->Await(id);
            ASSERT_EQ(relayed.size(), id == 12 ? 255u : 20014u);
            EXPECT_EQ(GetU16(relayed.data() + relayed.size() - 2), other) << "the sender of " << int(id);
        }
    // Each confirms once, naming the host word; with both the repair is
    // over, and its host's data is refused again.
    ExpectAllDropped(server, guest, owner, {{"a verdict on another host word", false, Verdict(0, 2)}});
    for (Client* c : {&owner, &guest}) c->game->Send(Verdict(0, 1));
    for (Client* c : {&owner, &guest}) {
        ASSERT_FALSE(c->game->Await(13).empty());
        ASSERT_FALSE(c->game->Await(13).empty());
        c->game->got.clear();
    }
    ExpectAllDropped(server, owner, guest, {{"the host's snapshot after the repair", false, Slot16(5, 20012, g)}});

    // Losing only the data connection removes the player: the owner hears
    // it left having covered no frame, and the battle goes on for the owner.
    guest.data->Close();
    const std::vector<u8> left = owner.game->Await(4);
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(GetU16(left.data() + 1), g);
    EXPECT_EQ(GetI32(left.data() + 3), -1);
    EXPECT_TRUE(WaitUntil([&] { return guest.game->Pump() == false; })) << "its game connection stayed open";
    EXPECT_EQ(server.SeatsUsed(0), 1u);
    EXPECT_TRUE(server.BattleRunning(0));

    owner.game->Close();
    EXPECT_TRUE(WaitUntil([&] { return server.SeatsUsed(0) == 0 && server.Connections(0) <= 1; }));
    EXPECT_FALSE(server.BattleRunning(0));
}

// A million tiny frames before a seat, a player flooding pings, a player
// that never reads the room's relays and connections that never log in
// holding long frames half sent: the others' pings stay prompt, what asks
// past its rate is let go before a seat and unanswered after it, the
// readers that fall behind are cut off, the half frames are not waited for,
// and the buffers stay bounded.
TEST(RoomServer, StaysResponsiveUnderBurstFloodAndNonReader)
{
    RoomServer server(1, FourSeatRoom());
    ASSERT_TRUE(server.Listening());
    Client owner(server, "Owner");
    ASSERT_TRUE(owner.Seated());
    constexpr u64 kMemoryBound = 100ull << 20;
    u32 worstPing = 0;
    u64 worstBuffered = 0;
    auto watch = [&](const std::function<bool()>& done, u32 ms) {
        const u32 start = plat::TimeGetTime();
        while (!done() && plat::TimeGetTime() - start < ms) {
            worstPing = std::max(worstPing, owner.PingMs());
            worstBuffered = std::max(worstBuffered, server.BufferedBytes());
            owner.game->Pump();
            owner.game->got.clear();
            plat::Sleep(5);
        }
        return done();
    };

    // 1. A million five-byte frames (5 MB) in one burst on a bare connection:
    // past what a connection may ask before its seat it is let go, and the
    // rest is never read.
    {
        Wire burst(server.DataPort(0));
        const u64 before = server.Dropped();
        std::thread sender([&] {
            std::vector<u8> block(5 * 10000);
            for (size_t i = 0; i < block.size(); i += 5) {
                PutU32(block.data() + i, 5);
                block[i + 4] = 12;
            }
            for (int k = 0; k < 100 && burst.SendRaw(block.data(), block.size()); ++k) {
            }
        });
        EXPECT_TRUE(watch([&] { return !burst.Pump(); }, 120000)) << "the burst's connection was never let go";
        sender.join();
        EXPECT_LE(server.Dropped() - before, 20u) << "the burst was read on";
    }
    EXPECT_LT(worstPing, kStalledMs) << "during the burst";

    // 2. A seated player floods pings: what is past the rate for them is
    // dropped unanswered, and it keeps its seat.
    {
        Client flooder(server, "Flooder");
        ASSERT_TRUE(flooder.Seated());
        const u64 before = server.Dropped();
        std::atomic<bool> stop{false};
        const u32 floodStart = plat::TimeGetTime();
        std::thread sender([&] {
            std::vector<u8> block(6 * 4096);
            for (size_t i = 0; i < block.size(); i += 6) {
                PutU32(block.data() + i, 6);
                block[i + 4] = 12;
                block[i + 5] = 0;
            }
            while (!stop && flooder.data->SendRaw(block.data(), block.size())) {
            }
        });
        u32 echoes = 0;
        EXPECT_TRUE(watch([&] {
            flooder.data->Pump();
            echoes += u32(std::count_if(flooder.data->got.begin(), flooder.data->got.end(),
                                        [](const auto& m) { return m[0] == 17; }));
            flooder.data->got.clear();
            return server.Dropped() >= before + 200000;
        }, 120000)) << "the flood was not read";
        stop = true;
        sender.join();
        const u32 seconds = (plat::TimeGetTime() - floodStart) / 1000 + 1;
        std::printf("a ping flood of %u s had %u echoes\n", seconds, echoes);
        EXPECT_LE(echoes, 20 + 4 * seconds) << "pings past their rate were answered";
        EXPECT_EQ(server.Participants(0), 2u) << "the flooder lost its seat";
    }
    EXPECT_LT(worstPing, kStalledMs) << "during the flood";
    EXPECT_TRUE(WaitUntil([&] { return server.Participants(0) == 1; }));

    // 3. A player that never reads while the owner uploads its pilot's
    // pictures, as fast as a real client may.
    {
        Client sleeper(server, "Sleeper");
        ASSERT_TRUE(sleeper.Seated());
        const u32 start = plat::TimeGetTime();
        for (u16 k = 0; server.Participants(0) == 2 && plat::TimeGetTime() - start < 120000; k = u16((k + 1) % 50)) {
            owner.game->Send(Chunk(u16(100 + k), 200000, 200000));
            worstPing = std::max(worstPing, owner.PingMs());
            worstBuffered = std::max(worstBuffered, server.BufferedBytes());
            owner.game->Pump();
            owner.game->got.clear();
        }
        EXPECT_EQ(server.Participants(0), 1u) << "the sleeper was never cut off";
        // The owner takes the rest of its own upload back: the server holds
        // no more than the files it keeps for a player who comes later.
        EXPECT_TRUE(WaitUntil([&] {
            owner.game->Pump();
            owner.game->got.clear();
            return server.BufferedBytes() < kUploadAllowance + (1u << 20);
        }));
    }
    EXPECT_LT(worstPing, kStalledMs) << "while one player did not read";
    EXPECT_LT(worstBuffered, kMemoryBound);

    // 4. Connections from many addresses, never logged in, each holding a
    // picture-sized frame half sent: nobody before a seat sends more than a
    // login, so none is waited for and none holds memory.
    {
        // What the server holds already: the owner's files it keeps for a
        // player who comes later.
        const u64 base = server.BufferedBytes();
        std::vector<std::unique_ptr<Wire>> holders;
        std::vector<u8> half(100000, 0);
        PutU32(half.data(), 4 + 204800);
        half[4] = 16;
        u64 heldWorst = 0;
        for (u32 i = 0; i < 60; ++i) {
            holders.push_back(std::make_unique<Wire>(i % 2 ? server.DataPort(0) : server.GamePort(0), kLoopback + 10 + i % 20));
            holders.back()->SendRaw(half.data(), half.size());
            heldWorst = std::max(heldWorst, server.BufferedBytes());
        }
        EXPECT_TRUE(WaitUntil([&] { return server.Connections(0) == 2; }, 3000))
            << server.Connections(0) << " connections still held";
        heldWorst = std::max(heldWorst, server.BufferedBytes());
        std::printf("buffers held by 60 half-sent frames before a login: %llu bytes\n",
                    (unsigned long long)(heldWorst - std::min(heldWorst, base)));
        EXPECT_LT(heldWorst, base + (2ull << 20));
    }
    EXPECT_FALSE(owner.game->Closed()) << "the reading player was cut off";
}

// A stranger on another address cannot take a newcomer's data connection nor
// speak in its name. One address holding thousands of idle connections keeps
// no more than its share, a player from elsewhere still logs in and is
// answered at once, and the idle ones go soon. A host reconnecting over and
// over writes its allowance of log lines and then one line of how many more.
TEST(RoomServer, StrangersTakeNoSeatAndOneHostFillsNeitherTheRoomNorTheLog)
{
    constexpr u32 kOther = 0x7F000002u, kFlooder = 0x7F000003u;
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    RoomServerConfig config = FourSeatRoom();
    config.loginTimeoutMs = 3000;
    config.log = log;
    {
        RoomServer server(1, config);
        ASSERT_TRUE(server.Listening());
        Client owner(server, "Owner");
        ASSERT_TRUE(owner.Seated());

        // Bob's game connection is seated in slot 1; the stranger, on another
        // address, names slot 1 on its data connection first, with Bob's
        // secret as if it had seen it, and speaks as Bob.
        Wire bobGame(server.GamePort(0)), bobData(server.DataPort(0));
        Wire stranger(server.DataPort(0), kOther);
        bobGame.Send(Login("Bob"));
        const std::vector<u8> accepted = bobGame.Await(0);
        ASSERT_EQ(accepted.size(), kSecretAt + kSecretSize);
        const u16 bob = GetU16(accepted.data() + 25);
        const std::vector<u8> secret(accepted.begin() + kSecretAt, accepted.end());
        owner.game->Await(1, 200);
        owner.game->got.clear();
        const u64 before = server.Dropped();
        stranger.Send(Join(bob, secret));
        stranger.Send(Join(bob, secret));
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() >= before + 2; })) << "the stranger took the seat";
        // Speaking without a seat: a frame longer than a login ends it.
        std::vector<u8> line = Slot16(15, 105, bob);
        line[3] = 5;
        std::memcpy(line.data() + 5, "mine!", 5);
        stranger.Send(line);
        EXPECT_TRUE(WaitUntil([&] { return !stranger.Pump(); })) << "the stranger still speaks";
        // Bob's own data connection is his, and his line reaches the room.
        bobData.Send(Join(bob, secret));
        line[3] = 3;
        std::memcpy(line.data() + 5, "hi!", 3);
        bobData.Send(line);
        const std::vector<u8> heard = owner.game->Await(19);
        ASSERT_GE(heard.size(), 8u) << "Bob's line never came";
        EXPECT_EQ(std::string(heard.begin() + 5, heard.begin() + 8), "hi!");
        for (const auto& m : owner.game->got) EXPECT_NE(m[0], 19) << "the stranger spoke";
        owner.game->got.clear();

        // 3,000 connections from one address, never logged in.
        std::vector<plat::SocketId> idle;
        for (int i = 0; i < 3000; ++i) {
            const plat::SocketId s = plat::NetOpenTcp();
            plat::NetConnect(s, kLoopback, i % 2 ? server.DataPort(0) : server.GamePort(0));
            plat::NetWaitWritable(s, 1000);
            idle.push_back(s);
        }
        // The server is through them once a ping from this address is answered.
        EXPECT_LT(owner.PingMs(), kStalledMs);
        const u32 held = server.Connections(0) - 1;  // the stranger's
        std::printf("connections held by one address: %u of 3000 tried\n", held);
        EXPECT_LE(held, config.connectionsPerAddress);
        Client carol(server, "Carol", kOther);
        ASSERT_TRUE(carol.Seated()) << "a player from another address was shut out";
        const u32 ping = carol.PingMs();
        std::printf("a ping from another address while one holds its cap: %u ms\n", ping);
        EXPECT_LT(ping, kStalledMs);
        // The ones that never logged in go soon; the players stay.
        EXPECT_TRUE(WaitUntil([&] { return server.Connections(0) == 6; })) << server.Connections(0);
        for (plat::SocketId s : idle) plat::NetClose(s);

        // A host reconnecting 400 times flat out, each time with a message
        // that is dropped: three lines each, unbounded.
        for (int i = 0; i < 400; ++i) {
            Wire w(server.DataPort(0), kFlooder);
            w.Send(Msg(99, 3));
        }
        EXPECT_LT(owner.PingMs(), kStalledMs);
    }
    std::rewind(log);
    u32 lines = 0, flooderLines = 0, summaries = 0;
    char text[512];
    while (std::fgets(text, sizeof text, log)) {
        ++lines;
        flooderLines += std::strstr(text, "127.0.0.3") != nullptr;
        summaries += std::strstr(text, "not logged") != nullptr && std::strstr(text, "address 127.0.0.3") != nullptr;
    }
    std::fclose(log);
    std::printf("log lines: %u (%u naming the reconnecting host)\n", lines, flooderLines);
    // Within the minute: each address its allowance and a line for the rest.
    EXPECT_LE(lines, 3 * (config.logLinesPerAddress + 1));
    EXPECT_EQ(summaries, 1u);
}

// Players behind one address share it with strangers: a data connection
// joins only the seat whose secret it names, fresh at each seating. Before
// Alice's game logs in, strangers on her address claim her seat over and
// over, and each is let go after its allowance of refused joins; once she
// is seated, every wrong, stale or malformed join comes at once from
// several connections, and none takes or changes anything. Her own data
// connection then joins with her secret as any player's does, and what
// comes after (her secret replayed, a second join of her own) changes
// nothing either.
TEST(RoomServer, StrangersOnTheSeatsAddressNeverJoinItsDataConnection)
{
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    RoomServerConfig config = FourSeatRoom();
    config.log = log;
    config.logLinesPerAddress = 100000;  // every line is read back below
    // Stopped before its log is read and closed: its thread writes there.
    std::optional<RoomServer> running(std::in_place, 1, config);
    RoomServer& server = *running;
    ASSERT_TRUE(server.Listening());
    Client owner(server, "Owner");
    ASSERT_EQ(owner.slot, 0);
    // An earlier seating of slot 1: its secret is stale once it left.
    std::vector<u8> stale;
    {
        Client earlier(server, "Earlier");
        ASSERT_EQ(earlier.slot, 1);
        stale = earlier.secret;
    }
    ASSERT_TRUE(WaitUntil([&] { return server.Participants(0) == 1; }));
    std::mt19937 random(115);
    auto guess = [&](size_t n = kSecretSize) {
        std::vector<u8> g(n);
        for (u8& b : g) b = u8(random());
        return g;
    };

    // Strangers claim slot 1 before anyone sits there, as the old
    // acknowledgement and with guessed secrets, five connections at once,
    // fifty tries each: every one is let go well within them.
    {
        std::vector<std::unique_ptr<Wire>> early;
        for (int i = 0; i < 5; ++i) early.push_back(std::make_unique<Wire>(server.DataPort(0)));
        const u64 before = server.Dropped();
        for (int t = 0; t < 50; ++t)
            for (auto& w : early) w->Send(t % 2 ? Join(1, guess()) : Slot16(18, 3, 1));
        for (auto& w : early) EXPECT_TRUE(WaitUntil([&] { return !w->Pump(); })) << "a stranger kept guessing";
        EXPECT_LT(server.Dropped() - before, 5u * 50u);
    }

    // Alice's game is seated in slot 1; her data connection has not named it yet.
    Wire aliceGame(server.GamePort(0)), aliceData(server.DataPort(0));
    aliceGame.Send(Login("Alice"));
    const std::vector<u8> accepted = aliceGame.Await(0);
    ASSERT_EQ(accepted.size(), kSecretAt + kSecretSize);
    ASSERT_EQ(GetU16(accepted.data() + 25), 1);
    const std::vector<u8> secret(accepted.begin() + kSecretAt, accepted.end());
    EXPECT_NE(secret, stale) << "a seating's secret came again";
    EXPECT_NE(secret, owner.secret);

    auto with = [](std::vector<u8> m, size_t at, u8 flip) {
        m[at] ^= flip;
        return m;
    };
    auto cut = [](std::vector<u8> m, size_t n) {
        m.resize(n);
        return m;
    };
    std::vector<std::pair<std::string, std::vector<u8>>> tries = {
        {"the old acknowledgement", Slot16(18, 3, 1)},
        {"a guessed secret", Join(1, guess())},
        {"no secret at all", Join(1, std::vector<u8>(kSecretSize, 0))},
        {"the earlier seating's secret", Join(1, stale)},
        {"another seat's secret", Join(1, owner.secret)},
        {"her secret for the owner's seat", Join(0, secret)},
        {"her secret for an empty seat", Join(2, secret)},
        {"her secret for a seat beyond the room's four", Join(5, secret)},
        {"her secret for slot 10", Join(10, secret)},
        {"her secret for slot 65535", Join(0xFFFF, secret)},
        {"one byte", Msg(18, 1)},
        {"half a slot", Msg(18, 2)},
        {"her secret less its last byte", cut(Join(1, secret), 3 + kSecretSize - 1)},
        {"her secret and a byte more", [&] { auto m = Join(1, secret); m.push_back(0); return m; }()},
        {"her secret twice", [&] { auto m = Join(1, secret); m.insert(m.end(), secret.begin(), secret.end()); return m; }()},
        {"a guess of 8 bytes", Join(1, guess(8))},
    };
    for (size_t at = 0; at < kSecretSize; ++at)
        tries.push_back({"her secret with byte " + std::to_string(at) + " changed", with(Join(1, secret), 3 + at, 0x80)});
    // All at once, from six connections on her address.
    std::vector<std::unique_ptr<Wire>> strangers;
    for (int i = 0; i < 6; ++i) strangers.push_back(std::make_unique<Wire>(server.DataPort(0)));
    const u64 before = server.Dropped();
    for (size_t i = 0; i < tries.size(); ++i) strangers[i % strangers.size()]->Send(tries[i].second);
    EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == before + tries.size(); }))
        << server.Dropped() - before << " of " << tries.size() << " tries refused";
    for (auto& w : strangers) {
        w->Send(Msg(12, 2));
        EXPECT_FALSE(w->Await(17).empty()) << "a stranger within its allowance was let go";
    }

    // Her own data connection joins, and her line reaches the room.
    aliceData.Send(Join(1, secret));
    std::vector<u8> line = Slot16(15, 105, 1);
    line[3] = 3;
    std::memcpy(line.data() + 5, "hi!", 3);
    aliceData.Send(line);
    const std::vector<u8> heard = owner.game->Await(19);
    ASSERT_GE(heard.size(), 8u) << "Alice's line never came";
    EXPECT_EQ(GetU16(heard.data() + 1), 1);
    EXPECT_EQ(std::string(heard.begin() + 5, heard.begin() + 8), "hi!");

    // Her secret replayed by a stranger, and a second join of her own, change nothing.
    const u64 after = server.Dropped();
    strangers[0]->Send(Join(1, secret));
    aliceData.Send(Join(1, secret));
    EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == after + 2; }));
    aliceData.Send(line);
    EXPECT_FALSE(owner.game->Await(19).empty()) << "Alice's data connection was let go";
    strangers[0]->Send(line);
    EXPECT_TRUE(WaitUntil([&] { return !strangers[0]->Pump(); })) << "a stranger spoke";
    for (const auto& m : owner.game->got) EXPECT_NE(m[0], 19) << "a stranger spoke";
    EXPECT_EQ(server.Participants(0), 2u);

    running.reset();
    std::rewind(log);
    int joins = 0;
    char text[512];
    while (std::fgets(text, sizeof text, log)) joins += std::strstr(text, "is slot 1's data connection") != nullptr;
    std::fclose(log);
    EXPECT_EQ(joins, 2) << "slot 1's data connection joined other than the earlier seating's and Alice's";
}

// Options out of their ranges are refused like a sixth room, good ones are
// taken as given; and each server start draws its own start values.
TEST(RoomServer, OptionsOutOfRangeAreRefusedAndEachStartDrawsItsOwnValues)
{
    struct Case {
        std::vector<const char*> args;
        int code;
        const char* says = nullptr;  // what the refusal must name
    };
    const std::vector<Case> cases = {
        {{"--rooms", "6"}, 2, "--rooms 6 is out of range: 1..5"},
        {{"--capacity", "0"}, 2, "--capacity 0 is out of range: 2..10"},
        {{"--capacity", "99"}, 2},
        {{"--capacity", "11"}, 2, "--capacity 11 is out of range: 2..10"},
        {{"--rule", "9"}, 2, "--rule 9 is out of range: 0..4"},
        {{"--rule", "-1"}, 2},
        {{"--rule", "x"}, 2},
        {{"--seconds", "-1"}, 2, "--seconds -1 is out of range: 0..2592000"},
        {{"--capacity"}, 2},
        {{"--seconds", "4294968"}, 2},
        {{"--seconds", "99999999999999999999"}, 2},
        {{"--capacity", "1"}, 2, "--capacity 1 is out of range: 2..10 (1 only with --rule 2"},
        {{"--capacity", "1", "--rule", "4"}, 2, "--capacity 1 is out of range: 2..10"},
        {{"--capacity", "0", "--rule", "2"}, 2, "--capacity 0 is out of range: 1..10"},
        {{"--seat-timeout", "9"}, 2, "--seat-timeout 9 is out of range: 10..600"},
        {{"--seat-timeout", "601"}, 2},
        {{"--data-base", "65531"}, 2, "--data-base 65531 is out of range: 0..65530"},
        {{"--capacity", "1", "--rule", "2", "--seconds", "2592000"}, -1},
        {{"--capacity", "10", "--rule", "4", "--rooms", "1", "--seat-timeout", "30"}, -1},
    };
    for (const Case& c : cases) {
        FILE* errors = std::tmpfile();
        ASSERT_NE(errors, nullptr);
        std::vector<const char*> argv = {"quillon_roomserver"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ServerOptions options;
        EXPECT_EQ(ParseServerOptions(int(argv.size()), argv.data(), &options, errors), c.code) << c.args[0];
        if (c.code < 0 && c.args.size() > 6) {
            EXPECT_EQ(options.config.capacity, 10u);
            EXPECT_EQ(options.config.rule, 4);
            EXPECT_EQ(options.rooms, 1);
            EXPECT_EQ(options.config.seatTimeoutMs, 30000u);
        }
        if (c.says) {
            char said[512] = {};
            std::rewind(errors);
            said[std::fread(said, 1, sizeof said - 1, errors)] = 0;
            EXPECT_NE(std::strstr(said, c.says), nullptr) << c.args[0] << " " << c.args[1] << " said: " << said;
        }
        std::fclose(errors);
    }

    std::vector<u32> starts;
    for (int i = 0; i < 2; ++i) {
        RoomServer server(1, FourSeatRoom());
        Client owner(server, "Owner");
        ASSERT_TRUE(owner.Seated());
        owner.game->Send(PlayerSlot(1, 1000, 1, 2, 0));  // a computer to fight
        // Its ready comes once the change did, as a player's F1.
        ASSERT_TRUE(WaitUntil([&] { return RowsHandled(server) == 1; }));
        owner.SendReady();
        ASSERT_FALSE(owner.game->Await(7).empty());
        starts.push_back(server.StartValue(0));
        plat::Sleep(5);
    }
    EXPECT_NE(starts[0], starts[1]) << "two server starts drew the same start value";
}

// A battle decided on its first frame never starts: everyone is ready, but
// with nobody to fight the room waits and is told why. A computer row, a
// second squad or the interception rule's waves are an opponent; random
// squads are drawn so that one stays.
TEST(RoomServer, ReadyStartsABattleOnlyAgainstAnOpponent)
{
    struct Case {
        const char* what;
        u8 rule;
        u32 ownerTeam;
        int guestTeam;     // -1: alone
        int computerTeam;  // -1: no computer row
        bool starts;
        int tries;
        const char* line = nullptr;  // what the server says when nothing starts
    };
    const char* const wait = "没有对手，请等待其他玩家或电脑加入";
    const char* const move = "所有机体都在同一小队，请把一台机体换到其他小队";
    const Case cases[] = {
        {"alone", 0, 0, -1, -1, false, 1, wait},
        {"alone in the time rule", 1, 0, -1, -1, false, 1, wait},
        {"two in one squad", 0, 3, 3, -1, false, 1, move},
        {"alone with a computer in the own squad", 0, 0, -1, 0, false, 1, move},
        {"one fighting, one watching", 3, 0, 100, -1, false, 1, wait},
        {"alone against a computer", 0, 0, -1, 1, true, 1},
        {"two in two squads", 4, 0, 1, -1, true, 1},
        {"alone defending in the interception rule", 2, 0, -1, -1, true, 1},
        {"alone, not in the defending squad", 2, 4, -1, -1, false, 1, "破袭战需要小队 0 的机体防守"},
        // Half of the draws would put both in one of the two squads.
        {"two on random squads of the team rule", 3, 50, 50, -1, true, 6},
    };
    for (const Case& c : cases)
        for (int t = 0; t < c.tries; ++t) {
            RoomServerConfig config = FourSeatRoom();
            config.rule = c.rule;
            RoomServer server(1, config);
            Client owner(server, "Owner");
            ASSERT_TRUE(owner.Seated()) << c.what;
            std::unique_ptr<Client> guest;
            if (c.guestTeam >= 0) {
                guest = std::make_unique<Client>(server, "Guest");
                ASSERT_TRUE(guest->Seated()) << c.what;
                guest->game->Send(PlayerSlot(guest->slot, 1000, u32(c.guestTeam), 1, 0));
            }
            owner.game->Send(PlayerSlot(owner.slot, 1000, c.ownerTeam, 1, 0));
            if (c.computerTeam >= 0) owner.game->Send(PlayerSlot(3, 1000, u32(c.computerTeam), 2, 0));
            // The sides first: a change to them takes back a ready before it.
            const size_t rows = (guest ? 1 : 0) + 1 + (c.computerTeam >= 0 ? 1 : 0);
            ASSERT_TRUE(WaitUntil([&] { return RowsHandled(server) == rows; })) << c.what;
            if (guest) guest->SendReady();
            owner.SendReady();
            if (!c.starts) {
                const std::vector<u8> notice = owner.game->Await(19);
                ASSERT_GE(notice.size(), 6u) << c.what << ": nobody was told why nothing starts";
                EXPECT_EQ(notice[3], 10) << c.what << ": the notice is the server's own line";
                EXPECT_STREQ(reinterpret_cast<const char*>(notice.data() + 5), c.line) << c.what;
                EXPECT_TRUE(owner.game->Await(7, 300).empty()) << c.what << ": a battle without an opponent";
                EXPECT_FALSE(server.BattleRunning(0)) << c.what;
                continue;
            }
            ASSERT_FALSE(owner.game->Await(7).empty()) << c.what << ": the battle never started";
            // The rows as the battle takes them, random squads drawn.
            std::map<u16, u32> teams;
            for (const auto& m : owner.game->got)
                if (m[0] == 1 && m.size() == 52 && GetU32(m.data() + 35) == 1) teams[GetU16(m.data() + 25)] = GetU32(m.data() + 31);
            std::set<u32> squads;
            for (const auto& [slot, team] : teams) squads.insert(team);
            if (c.rule == 2) EXPECT_TRUE(squads.count(0)) << c.what;
            else EXPECT_GE(squads.size(), 2u) << c.what << ": one squad alone";
        }
}

// A ready counts for the settings and the sides it was given under, and
// only naming the stakes its game had seen. Alice (the host) and Bob are
// ready, Carol not yet, a computer row fights in squad 1: a change to the
// settings takes back every ready, the changer's too; the host's change to
// a computer row, or a player's change of its own squad, every other one; a
// player's own robot, the random robot the host draws for a computer at its
// ready, the same settings again, nothing. A ready naming the stakes before
// a change the server took first never counts, whether the change came in
// the changer's write with its own ready or apart from it; one naming the
// stakes after a change counts. The room sees each row taken back. A change
// made while others fight takes back the readies given in the room, and
// holds for the next battle.
TEST(RoomServer, AChangeToTheStakesTakesBackTheReadiesGivenBeforeIt)
{
    auto sameSettings = [] {
        std::vector<u8> m = Msg(4, 37, {{1, 1}, {5, 2}, {10, u32(-1)}, {22, 5}, {32, u32(-1)}}, {{9, 1}});
        for (size_t at : {14u, 18u, 28u}) PutF32(m.data() + at, 1.0f);
        return m;
    };
    // Readies naming the stakes as they were before the case's first write,
    // and as its change made them.
    constexpr u32 kBefore = 0xFFFFFFF0u, kAfter = kBefore + 1;
    const std::vector<u8> before = ReadyMsg(kBefore), after = ReadyMsg(kAfter), hpX10 = Settings(2, 10.0f, 5, 0);
    enum Who { Alice, Bob, Carol, Dave };
    // Messages one player sends in one write; each write goes once the one
    // before it was taken. Dave's write of nothing seats him in the room;
    // Bob's takes him out of it.
    struct Write {
        Who who;
        std::vector<std::vector<u8>> messages;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
        u16 readyAfter;  // seats 0 Alice, 1 Bob, 2 Carol
    };
    const u16 alice = 1, bob = 2, carol = 4;
    const Case cases[] = {
        {"the HP rate changed", {{Carol, {hpX10}}}, 0},
        {"the settings changed by a player who is ready", {{Alice, {hpX10}}}, 0},
        {"the same settings again", {{Carol, {sameSettings()}}}, alice | bob},
        {"the settings changed, then the changer's ready", {{Carol, {hpX10, after}}}, carol},
        {"the host's computer row to another squad", {{Alice, {PlayerSlot(3, 1000, 0, 2, 0)}}}, alice},
        {"the host's computer row removed", {{Alice, {PlayerSlot(3, 1000, 1, 0, 0)}}}, alice},
        {"the host's computer robot chosen", {{Alice, {PlayerSlot(3, 4, 1, 2, 0)}}}, alice},
        {"the host's random computer robot drawn at its ready", {{Alice, {PlayerSlot(3, 1007, 1, 2, 9)}}}, alice | bob},
        {"a player's own squad", {{Bob, {PlayerSlot(1, 1000, 2, 1, 0)}}}, bob},
        {"a player's own robot", {{Bob, {PlayerSlot(1, 5, 1, 1, 0)}}}, alice | bob},
        // A ready on its way as another's change is taken: it names the
        // stakes before the change.
        {"the settings changed with the changer's ready, then a ready sent before it came", {{Bob, {hpX10, after}}, {Carol, {before}}}, bob},
        {"the settings changed, the changer's ready, then a ready sent before they came", {{Bob, {hpX10}}, {Bob, {after}}, {Carol, {before}}}, bob},
        {"the settings changed, then a ready sent before it came", {{Bob, {hpX10}}, {Carol, {before}}}, 0},
        {"the changer's ready naming the stakes before its own change", {{Carol, {hpX10, before}}}, 0},
        {"the host's computer row moved, then a ready sent before it came", {{Alice, {PlayerSlot(3, 1000, 0, 2, 0)}}, {Carol, {before}}}, alice},
        {"a player's own squad with its ready, then a ready sent before it came", {{Bob, {PlayerSlot(1, 1000, 2, 1, 0), after}}, {Carol, {before}}}, bob},
        {"a ready sent once the change came", {{Bob, {hpX10, after}}, {Carol, {after}}}, bob | carol},
        {"a ready naming stakes not made yet", {{Carol, {after}}}, alice | bob},
        {"a player seated", {{Dave, {}}}, 0},
        {"a player seated, then a ready sent before he came", {{Dave, {}}, {Carol, {before}}}, 0},
        {"a player seated, then a ready sent once he came", {{Dave, {}}, {Carol, {after}}}, carol},
        {"a player who was ready leaving the room", {{Bob, {}}}, 0},
        {"a player leaving the room, then a ready sent before he left", {{Bob, {}}, {Carol, {before}}}, 0},
    };
    RoomServerConfig fiveSeats = FourSeatRoom();
    fiveSeats.capacity = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomServer server(1, fiveSeats);
        Client a(server, "Alice"), b(server, "Bob"), k(server, "Carol");
        std::unique_ptr<Client> dave;
        ASSERT_TRUE(a.Seated() && b.Seated() && k.Seated());
        a.game->Send(PlayerSlot(0, 1000, 0, 1, 0));
        b.game->Send(PlayerSlot(1, 1000, 1, 1, 0));
        k.game->Send(PlayerSlot(2, 1000, 1, 1, 0));
        a.game->Send(PlayerSlot(3, 1000, 1, 2, 0));
        // The sides are set before anyone readies: each change would take
        // back a ready that came first.
        ASSERT_TRUE(WaitUntil([&] { return RowsHandled(server) == 4; }));
        for (Client* r : {&a, &b}) r->SendReady();
        ASSERT_TRUE(WaitUntil([&] { return server.ReadySeats(0) == (alice | bob); }));
        ASSERT_TRUE(MarkerRelayed(k, k));
        k.game->got.clear();

        const u32 stakes = server.Stakes(0);
        for (const Write& w : c.writes) {
            if (w.who == Bob && w.messages.empty()) {
                b.game->Close();
                b.data->Close();
                ASSERT_TRUE(WaitUntil([&] { return server.Participants(0) == 2; }));
                continue;
            }
            if (w.who == Dave) {
                dave = std::make_unique<Client>(server, "Dave");
                ASSERT_TRUE(dave->Seated());
                continue;
            }
            Client& sender = w.who == Alice ? a : w.who == Bob ? b : k;
            std::vector<std::vector<u8>> messages = w.messages;
            for (std::vector<u8>& m : messages)
                if (m[0] == 8 && GetU32(m.data() + 5) >= kBefore) PutU32(m.data() + 5, GetU32(m.data() + 5) - kBefore + stakes);
            const u64 taken = server.Received(0).size() + server.Dropped();
            ASSERT_TRUE(sender.game->SendTogether(messages));
            ASSERT_TRUE(WaitUntil([&] { return server.Received(0).size() + server.Dropped() >= taken + messages.size(); }));
        }
        EXPECT_EQ(server.ReadySeats(0), c.readyAfter);
        EXPECT_FALSE(server.BattleRunning(0)) << "a battle started";
        // Carol's room shows each ready as the server counts it.
        ASSERT_TRUE(MarkerRelayed(k, k));
        u16 shown = alice | bob;
        for (const auto& m : k.game->got) {
            if (m[0] == 1 && m.size() == 52 && GetU16(m.data() + 25) < 3)
                shown = u16(m[43] ? shown | (1u << GetU16(m.data() + 25)) : shown & ~(1u << GetU16(m.data() + 25)));
            if (m[0] == 4 && m.size() == 7 && GetU16(m.data() + 1) < 3)
                shown = u16(shown & ~(1u << GetU16(m.data() + 1)));
        }
        EXPECT_EQ(shown, c.readyAfter);
    }

    // Alice and Bob fight; Carol and Dave went back to the room, and Carol
    // readies there. Dave's change takes her ready back, not the fighters'
    // battle, and the fighters come back to it.
    RoomServer server(1, FourSeatRoom());
    Client a(server, "Alice"), b(server, "Bob"), k(server, "Carol"), d(server, "Dave");
    Client* const all[] = {&a, &b, &k, &d};
    StartBattle(all, {0u, 1u, 1u, 1u});
    for (Client* r : {&k, &d}) r->data->Send(Msg(9, 2));
    ASSERT_TRUE(WaitUntil([&] { return server.SeatsInBattle(0) == (alice | bob); }));
    k.SendReady();
    ASSERT_TRUE(WaitUntil([&] { return server.ReadySeats(0) == carol; }));
    const size_t handled = server.Received(0).size();
    d.game->Send(Settings(2, 10.0f, 5, 0));
    ASSERT_TRUE(WaitUntil([&] { return server.Received(0).size() > handled; }));
    EXPECT_EQ(server.ReadySeats(0), 0u) << "Carol readied before the change";
    EXPECT_TRUE(server.BattleRunning(0));
    EXPECT_EQ(server.SeatsInBattle(0), alice | bob);
    a.data->Send(Msg(9, 2));
    const std::vector<u8> settings = a.game->Await(6);
    ASSERT_EQ(settings.size(), 41u);
    EXPECT_EQ(GetF32(settings.data() + 14), 10.0f) << "the change holds for the next battle";
}

// While a battle runs its sides stand: a join is refused and a fighter's
// departure is its battle's, the stakes as they were. Only beside a member
// back in the room, who may have readied for the next battle, does a
// fighter's departure change the next one's sides and take that ready back.
TEST(RoomServer, WhileABattleRunsAJoinIsRefusedAndAFightersDepartureIsItsBattles)
{
    const u16 alice = 1, bob = 2, carol = 4;
    RoomServer server(1, FourSeatRoom());
    Client a(server, "Alice"), b(server, "Bob"), k(server, "Carol"), d(server, "Dave");
    Client* const all[] = {&a, &b, &k, &d};
    StartBattle(all, {0u, 1u, 1u, 0u});
    const u32 stakes = server.Stakes(0);
    auto leaves = [&](Client& c, u32 stay) {
        c.game->Close();
        c.data->Close();
        return WaitUntil([&] { return server.Participants(0) == stay; });
    };

    Wire late(server.GamePort(0));
    late.Send(Msg(0, 37, {{33, RoomServer::kVersion}}));
    const std::vector<u8> refused = late.Await(5);
    ASSERT_EQ(refused.size(), 7u) << "a join during the battle was not refused";
    EXPECT_EQ(GetU32(refused.data() + 3), 1u) << "not refused for the battle";
    ASSERT_TRUE(leaves(d, 3));
    EXPECT_EQ(server.Stakes(0), stakes) << "a join refused or a fighter's departure moved the stakes";
    EXPECT_EQ(server.SeatsInBattle(0), alice | bob | carol);

    // Carol back in the room readies for the next battle: Bob leaving the
    // battle beside her changes its sides.
    k.data->Send(Msg(9, 2));
    ASSERT_TRUE(WaitUntil([&] { return server.SeatsInBattle(0) == (alice | bob); }));
    k.SendReady();
    ASSERT_TRUE(WaitUntil([&] { return server.ReadySeats(0) == carol; }));
    ASSERT_TRUE(leaves(b, 2));
    EXPECT_NE(server.Stakes(0), stakes);
    EXPECT_EQ(server.ReadySeats(0), 0u) << "Carol's ready stands for sides with Bob";
    EXPECT_TRUE(server.BattleRunning(0));
    EXPECT_EQ(server.SeatsInBattle(0), alice);
}

// In a battle, room traffic (rows, readiness, settings, uploads) from one
// who went back to the room reaches the room only: a fighter's game gets
// none of it, so nothing can change its battle under it. Parts and colours
// reach nobody: the games in the room would hold them and the fighters not.
// Chat, ping reports and levels reach both; battle traffic the fighters
// only. A fighter coming back gets the rows and settings as they are now.
TEST(RoomServer, RoomTrafficNeverReachesAFighterWhoGetsTheRoomOnReturn)
{
    RoomServer server(1, FourSeatRoom());
    Client fighter(server, "Fighter"), reader(server, "Reader"), returner(server, "Returner"), marker(server, "Marker");
    ASSERT_TRUE(fighter.Seated() && reader.Seated() && returner.Seated() && marker.Seated());
    fighter.game->Send(PlayerSlot(fighter.slot, 3, 1, 1, 1));
    ASSERT_TRUE(SquadsSet({&fighter}, {1}));
    for (Client* c : {&fighter, &reader, &returner, &marker}) c->SendReady();
    ASSERT_FALSE(reader.game->Await(7).empty()) << "the battle never started";
    // Two go back to the room; the others fight on.
    for (Client* c : {&returner, &marker}) c->data->Send(Msg(9, 2));
    ASSERT_TRUE(WaitUntil([&] {
        int back = 0;
        for (const auto& m : server.Received(0)) back += m[0] == 9;
        return back == 2;
    }));
    ASSERT_TRUE(server.BattleRunning(0));
    for (Client* c : {&fighter, &reader, &returner, &marker}) {
        c->game->Pump();
        c->game->got.clear();
    }

    struct Case {
        const char* what;
        bool fromFighter;
        bool onData;
        std::vector<u8> message;
        u8 relay;         // what the readers may get
        bool toFighter;   // the reader in the battle
        bool toRoom;      // the marker, back in the room
    };
    const u16 f = fighter.slot, r = returner.slot;
    auto chat = [](u16 slot) {
        std::vector<u8> m = Slot16(15, 105, slot);
        m[3] = 2;
        m[5] = 'h', m[6] = 'i';
        return m;
    };
    const std::vector<Case> cases = {
        {"an equipped part from the room", false, false, Msg(20, 426, {{3, 1}, {7, 414}}), 22, false, false},
        {"a row from the room", false, false, PlayerSlot(r, 7, 1, 1, 1), 1, false, true},
        {"settings from the room", false, false, Settings(9, 2.0f, 7, 1), 6, false, true},
        {"a pilot's picture from the room", false, false, Chunk(100, 5000, 5000), 20, false, true},
        {"a colour set from the room", false, false, [&] { auto m = Slot16(2, 4, r); m[3] = 3; return m; }(), 2, false, false},
        {"ready from the room", false, false, {}, 1, false, true},
        {"chat from the room", false, true, chat(r), 19, true, true},
        {"a ping report from the room", false, true, Msg(11, 4, {}, {{2, 9}}), 16, true, true},
        {"a level from the room", false, false, [&] { auto m = Slot16(3, 7, r); PutU32(m.data() + 3, 4); return m; }(), 3, true, true},
        {"a key state from the room", false, true, Msg(14, 9, {}, {{8, 1}}), 15, false, false},
        {"a key state from the battle", true, true, Msg(14, 9, {}, {{8, 1}}), 15, true, false},
        {"a radio call from the battle", true, false, Slot16(17, 4, 2), 21, true, false},
        {"chat from the battle", true, true, chat(f), 19, true, true},
        {"a ping report from the battle", true, true, Msg(11, 4, {}, {{1, 60}}), 16, true, true},
        {"an equipped part from the battle", true, false, Msg(20, 426, {{3, 1}, {7, 414}}), 22, false, false},
        {"settings from the battle", true, false, Settings(3, 1.0f, 5, 0), 6, false, false},
    };
    std::vector<u8> end = chat(marker.slot);
    end[5] = '#';
    for (const Case& c : cases) {
        Client& sender = c.fromFighter ? fighter : returner;
        const u64 dropped = server.Dropped();
        const size_t handled = server.Received(0).size();
        // The ready names the stakes as they stand when it goes.
        (c.onData ? sender.data : sender.game)->Send(c.message.empty() ? sender.Ready() : c.message);
        ASSERT_TRUE(WaitUntil([&] { return server.Dropped() > dropped || server.Received(0).size() > handled; }))
            << c.what;
        // The marker's line comes after whatever the message made the server send.
        marker.data->Send(end);
        auto isEnd = [](const std::vector<u8>& m) { return m[0] == 19 && m.size() > 5 && m[5] == '#'; };
        for (auto [who, expected] : {std::pair{&reader, c.toFighter}, {&marker, c.toRoom}}) {
            ASSERT_TRUE(WaitUntil([&] {
                who->game->Pump();
                return std::any_of(who->game->got.begin(), who->game->got.end(), isEnd);
            })) << c.what << ": no end marker";
            int relays = 0;
            for (const auto& m : who->game->got) relays += m[0] == c.relay && !isEnd(m);
            EXPECT_EQ(relays, expected ? 1 : 0) << c.what << (who == &reader ? ", to the fighter" : ", to the room");
            who->game->got.clear();
        }
    }

    // The fighter comes back: it hears the returner's new row and the new
    // settings, as the room has them, without anyone sending them again.
    fighter.data->Send(Msg(9, 2));
    const std::vector<u8> settings = fighter.game->Await(6);
    ASSERT_EQ(settings.size(), 41u) << "no settings on return";
    EXPECT_EQ(GetU32(settings.data() + 5), 9u) << "the settings changed meanwhile";
    bool row = false;
    for (const auto& m : fighter.game->got)
        if (m[0] == 1 && m.size() == 52 && GetU16(m.data() + 25) == r) row = GetU32(m.data() + 27) == 7;
    EXPECT_TRUE(row) << "the returner's new robot never reached the fighter";
}

// One player floods each kind of message that makes the server relay, far
// beyond what a real client sends, while a player in the room reads nothing
// (as a game reading its share each frame would fall behind): the reader is
// never cut off, it gets at most about twice a real client's worth, the
// flood is dropped, and the flooder's own connection stays.
TEST(RoomServer, AFloodingSenderIsHeldToItsRateAndNoReaderIsCutOff)
{
    RoomServer server(1, FourSeatRoom());
    Client flooder(server, "Flooder"), reader(server, "Reader");
    ASSERT_TRUE(flooder.Seated() && reader.Seated());
    reader.game->Await(1, 200);
    reader.game->got.clear();
    struct Case {
        const char* what;
        bool onData;
        std::vector<u8> message;
        u8 relay;
        // What a real client sends at most: a burst, then per second.
        u32 realBurst, realPerSecond;
    };
    std::vector<u8> line = Slot16(15, 105, flooder.slot);
    line[3] = 99;
    std::memset(line.data() + 5, 'x', 99);
    const std::vector<Case> cases = {
        {"chat", true, line, 19, 10, 1},
        {"ping reports", true, Msg(11, 4), 16, 4, 1},
        {"settings", false, Settings(2, 1.0f, 5, 0), 6, 10, 3},
        {"rows", false, PlayerSlot(flooder.slot, 3, 1, 1, 1), 1, 10, 3},
        {"parts", false, Msg(20, 426, {{3, 1}, {7, 414}}), 22, 16, 4},
        {"text lines", false, Chunk(200, 100, 100), 20, 120, 60},
    };
    for (const Case& c : cases) {
        // Enough that the relays would bury the reader 1.5 times over.
        const u32 n = u32((6u << 20) / (c.message.size() + 8));
        std::vector<u8> block;
        for (u32 i = 0; i < n; ++i) {
            const size_t at = block.size();
            block.resize(at + 4 + c.message.size());
            PutU32(block.data() + at, u32(4 + c.message.size()));
            std::memcpy(block.data() + at + 4, c.message.data(), c.message.size());
        }
        const u64 dropped = server.Dropped();
        const size_t handled = server.Received(0).size();
        const u32 start = plat::TimeGetTime();
        ASSERT_TRUE((c.onData ? flooder.data : flooder.game)->SendRaw(block.data(), block.size())) << c.what;
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() - dropped + server.Received(0).size() - handled >= n; }, 60000))
            << c.what << ": the flood was not read";
        const u32 seconds = (plat::TimeGetTime() - start) / 1000 + 1;
        EXPECT_TRUE(reader.game->Pump()) << c.what << ": the reader was cut off";
        EXPECT_TRUE(flooder.game->Pump() && flooder.data->Pump()) << c.what << ": the flooder was cut off, not held back";
        u32 relays = 0;
        for (const auto& m : reader.game->got) relays += m[0] == c.relay;
        reader.game->got.clear();
        flooder.game->got.clear();
        std::printf("%s: %u sent, %u relayed in %u s\n", c.what, n, relays, seconds);
        EXPECT_GE(relays, 1u) << c.what;
        EXPECT_LE(relays, 2 * (c.realBurst + c.realPerSecond * seconds)) << c.what;
    }
}

// A seated player whose link went quiet (no close ever comes) is let go as a
// departure once nothing was heard from it for the seat timeout; one that
// keeps pinging stays.
TEST(RoomServer, ASilentPlayerIsLetGoAsADeparture)
{
    RoomServerConfig config = FourSeatRoom();
    config.seatTimeoutMs = 1500;
    RoomServer server(1, config);
    Client talker(server, "Talker"), silent(server, "Silent");
    ASSERT_TRUE(talker.Seated() && silent.Seated());
    const u32 start = plat::TimeGetTime();
    const std::vector<u8> left = AwaitWhileHeard(talker, 4, {&talker}, 30000, 50);
    ASSERT_EQ(left.size(), 7u) << "the silent player kept its seat";
    EXPECT_EQ(GetU16(left.data() + 1), silent.slot);
    EXPECT_GE(plat::TimeGetTime() - start, config.seatTimeoutMs - 100);
    EXPECT_TRUE(WaitUntil([&] { return !silent.game->Pump() && !silent.data->Pump(); })) << "its connections stayed";
    EXPECT_EQ(server.Participants(0), 1u) << "the talker was let go too";
}

namespace {

std::vector<u8> Keys(u32 frame, u8 count, u8 check = 0) { return Msg(14, 9, {{1, frame}}, {{7, check}, {8, count}}); }

// A battle of fighters and a spectator, all set up, for the repair's tests.
struct RepairRoom {
    RoomServer server;
    std::vector<std::unique_ptr<Client>> fighters;
    Client* spectator = nullptr;
    std::unique_ptr<Client> sam;
    u16 rows = 0;  // every row of the battle: a set holds a block for each

    RepairRoom(int count, const RoomServerConfig& config) : server(1, config)
    {
        std::vector<Client*> all;
        std::vector<u32> teams;
        for (int i = 0; i < count; ++i) {
            fighters.push_back(std::make_unique<Client>(server, "Fighter"));
            all.push_back(fighters.back().get());
            teams.push_back(u32(i % 2));
        }
        sam = std::make_unique<Client>(server, "Sam");
        spectator = sam.get();
        all.push_back(spectator);
        teams.push_back(100);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(all[i]->Seated());
            all[i]->game->Send(PlayerSlot(all[i]->slot, 1000, teams[i], 1, 0));
            rows = u16(rows | (1u << all[i]->slot));
        }
        EXPECT_TRUE(SquadsSet(all, teams));
        for (Client* k : all) k->SendReady();
        for (Client* k : all) EXPECT_FALSE(k->game->Await(7).empty()) << "the game never started";
        for (Client* k : all) k->game->Send(Msg(10, 2));
        for (size_t n = 0; n < all.size(); ++n) EXPECT_FALSE(spectator->game->Await(8).empty());
        for (Client* k : all) k->game->got.clear();
    }
    Client& F(int i) { return *fighters[size_t(i)]; }
    // A set whose team arrays carry `tag`: sets of two tags digest apart.
    std::vector<std::vector<u8>> Set(u32 tag) const
    {
        std::vector<std::vector<u8>> set = {Msg(6, 253, {{1, tag}})};
        for (u16 row = 0; row < 10; ++row)
            if (rows & (1u << row)) set.push_back(Slot16(5, 20012, row));
        return set;
    }
    // Frame 0 of two fighters' runs with different check bytes: the stop word.
    RepairWord Diverge(u32 run = 0)
    {
        F(0).data->Send(Keys(0, 1, 1));
        EXPECT_FALSE(spectator->game->Await(15).empty());
        F(1).data->Send(Keys(0, 1, 2));
        const RepairWord word(spectator->game->Await(10, 10000));
        EXPECT_TRUE(word.valid && word.host == RepairWord::kNoHost && word.run == run) << "no stop word";
        return word;
    }
    // The next host word the spectator hears.
    RepairWord HostWord() { return RepairWord(spectator->game->Await(10, 10000)); }
};

// Who the server sent back: the rows of every return the spectator heard
// before a marker of `marker` was relayed.
u16 SentBack(Client& marker, Client& observer)
{
    u16 rows = 0;
    EXPECT_TRUE(MarkerRelayed(marker, observer));
    for (const auto& m : observer.game->got)
        if (m[0] == 9 && m.size() == 7) rows = u16(rows | (1u << GetU16(m.data() + 1)));
    return rows;
}

}  // namespace

// The repair as the server rules it, from the fighters' reports: the
// largest group of equal digests names the host (the lowest row on a tie);
// without a strict majority the battle counts for nobody; a host whose set
// is not its group's state goes back and the next of its group hosts (the
// next group, counting for nobody, when its group is spent); a fighter
// that refuses a set of its group's state goes back, the host never.
TEST(RoomServer, TheRepairHostComesFromTheLargestGroupAndNoSingleWordChargesAnother)
{
    struct Row {
        const char* what;
        const char* reports;  // each fighter's digest, by letter
        const char* sets;     // what each successive host sends: its group's letter, or '!' (forged)
        const char* hosts;    // the fighters named host, in turn
        const char* refusers; // fighters refusing the set that matches
        const char* back;     // the fighters sent back to the room
        bool noContest;
    };
    const Row rows[] = {
        {"two agree, one differs", "XXY", "X", "0", "", "", false},
        {"the two that agree are not the first", "YXX", "X", "1", "", "", false},
        {"all differ: the first hosts, for nobody", "XYZ", "X", "0", "", "", true},
        {"a tie of two pairs", "XXYY", "X", "0", "", "", true},
        {"two fighters who disagree", "XY", "X", "0", "", "", true},
        {"a forging host goes, the next of its group hosts", "XXY", "!X", "01", "", "0", false},
        {"a refuser of its group's set goes, the host stays", "XXY", "X", "0", "2", "2", false},
        {"a refuser in the group itself goes too", "XXXY", "X", "0", "1", "1", false},
        {"a group spent: the next group hosts, for nobody", "XXY", "!!Y", "012", "", "01", true},
    };
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 5;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int count = int(std::strlen(row.reports));
        RepairRoom room(count, config);
        Client& s = *room.spectator;
        room.Diverge();
        auto digest = [&](char letter) { return SetDigest(room.Set(u32(letter))); };
        for (int i = 0; i < count; ++i) room.F(i).game->Send(Report(0, digest(row.reports[i])));
        u16 back = 0;
        for (size_t k = 0; row.hosts[k]; ++k) {
            const RepairWord word = room.HostWord();
            ASSERT_TRUE(word.valid) << "no host word " << k;
            Client& host = room.F(row.hosts[k] - '0');
            ASSERT_EQ(word.host, host.slot) << "host " << k;
            const char sent = row.sets[k];
            EXPECT_EQ(word.digest, digest(sent == '!' ? row.reports[row.hosts[k] - '0'] : sent));
            host.game->Send(Msg(6, 253, {{1, sent == '!' ? 0x666u : u32(sent)}}));
            for (size_t part = 1; part < room.Set(0).size(); ++part) host.game->Send(room.Set(0)[part]);
            for (size_t part = 0; part < room.Set(0).size(); ++part) ASSERT_FALSE(s.game->Await(part ? 11 : 12).empty());
            if (sent == '!') {
                const std::vector<u8> gone = s.game->Await(9, 10000);
                ASSERT_EQ(gone.size(), 7u) << "a forging host stayed";
                EXPECT_EQ(GetU16(gone.data() + 1), host.slot);
                back = u16(back | (1u << host.slot));
                continue;
            }
            for (int i = 0; i < count; ++i) {
                if (back & (1u << room.F(i).slot)) continue;
                const bool refuses = std::strchr(row.refusers, '0' + i) != nullptr;
                room.F(i).game->Send(Verdict(refuses ? 1 : 0, word.number));
            }
        }
        // A ping report goes to every seat, one sent back too.
        back = u16(back | SentBack(room.F(0), s));
        u16 expected = 0;
        for (const char* b = row.back; *b; ++b) expected = u16(expected | (1u << room.F(*b - '0').slot));
        EXPECT_EQ(back, expected) << "sent back";
        bool told = false;
        for (const auto& m : s.game->got) told = told || m[0] == 23;
        for (int i = 0; i < count; ++i) {
            room.F(i).game->Pump();
            for (const auto& m : room.F(i).game->got) told = told || m[0] == 23;
        }
        EXPECT_EQ(told, row.noContest) << "counts for nobody";
        // The repair is over: a fighter still in the battle starts its new run.
        for (int i = 0; i < count; ++i)
            if (!(expected & (1u << room.F(i).slot))) {
                room.F(i).data->Send(Keys(0, 1));
                EXPECT_FALSE(s.game->Await(15).empty()) << "the repaired run's first key state";
                break;
            }
    }
}

// No member opens, stalls or endlessly repairs a battle: requests open
// nothing, nor check bytes before every game is set up or from a
// spectator; a fighter silent in the report phase goes back; a slow host is
// replaced by the next of its group after its first late set, and one
// replaced twice leaves; key states go only for their sender's next frame
// and not far ahead of the others; and after the battle's six repairs the
// majority of check bytes decides who plays on, or the battle counts for
// nobody without one.
TEST(RoomServer, OnlyEvidenceOpensARepairAndEveryWaitOfItIsBounded)
{
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 5;
    config.repairReportWaitMs = 1500;
    config.repairSetWaitMs = 1000;
    config.repairVerdictWaitMs = 60000;
    config.battleSilenceMs = 0;
    RoomServer server(1, config);
    Client a(server, "Alice"), b(server, "Bob"), c(server, "Carol"), d(server, "Dave"), s(server, "Sam");
    Client* all[] = {&a, &b, &c, &d, &s};
    ASSERT_NO_FATAL_FAILURE(StartBattle(all, {0, 1, 0, 1, 100}));
    const std::vector<std::vector<u8>> set = [&] {
        std::vector<std::vector<u8>> parts = {Msg(6, 253)};
        u16 rows = 0;
        for (Client* k : all) rows = u16(rows | (1u << k->slot));
        for (u16 row = 0; row < 10; ++row)
            if (rows & (1u << row)) parts.push_back(Slot16(5, 20012, row));
        return parts;
    }();
    const u64 digest = SetDigest(set);

    auto dropped = [&](Client& from, const std::vector<u8>& m, const char* what, bool data = false) {
        const u64 before = server.Dropped();
        (data ? from.data : from.game)->Send(m);
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() > before; })) << what << " was taken";
    };
    auto expectNoWord = [&](const char* what) {
        ASSERT_TRUE(MarkerRelayed(b, s));
        for (const auto& m : s.game->got) EXPECT_NE(m[0], 10) << what << " opened a repair";
        s.game->got.clear();
    };
    // Every fighter's key state of `frame`, `a`'s check byte apart.
    auto frame = [&](u32 f, std::initializer_list<Client*> who, u8 odd = 0) {
        for (Client* k : who) {
            k->data->Send(Keys(f, 1, k == &a ? odd : 0));
            ASSERT_FALSE(s.game->Await(15).empty());
        }
    };

    // Check bytes that differ before every game is set up open nothing,
    // nor do the requests games once sent, six and one naming a fighter.
    frame(0, {&a, &b}, 1);
    for (Client* k : all) k->game->Send(Msg(10, 2));
    for (int n = 0; n < 5; ++n) ASSERT_FALSE(s.game->Await(8).empty());
    for (int i = 0; i < 6; ++i) dropped(c, Msg(19, 2, {}, {{1, 0xFF}}), "a repair request");
    dropped(c, Msg(19, 2, {}, {{1, u8(a.slot)}}), "a request naming a fighter");
    expectNoWord("requests");
    EXPECT_EQ(SentBack(b, s), 0) << "a request sent someone back";

    // Key states go for their sender's next frame only, and not so far
    // ahead of the slowest fighter that the others' queues would fill.
    dropped(a, Keys(5, 1), "a key state past its sender's next frame", true);
    dropped(a, Keys(0, 1), "a key state of a frame covered already", true);
    a.data->Send(Keys(1, 255));
    ASSERT_FALSE(s.game->Await(15).empty());
    dropped(a, Keys(256, 100), "a key state far ahead of the others", true);

    // Evidence: Carol's frame 0 differs from Alice's. The stop word names
    // the first frame Dave's key states have not covered.
    frame(0, {&c}, 0);
    RepairWord word(s.game->Await(10, 10000));
    ASSERT_TRUE(word.valid);
    EXPECT_EQ(word.host, RepairWord::kNoHost);
    EXPECT_EQ(word.stop, 0u);
    dropped(d, Keys(0, 1), "a key state of the run under repair", true);
    // Dave never reports: past the wait he goes back, and the others' group
    // names its host.
    for (Client* k : {&a, &b, &c}) k->game->Send(Report(0, digest));
    dropped(s, Report(0, digest), "a spectator's report");
    ExpectSentBack(s, d);
    word = RepairWord(s.game->Await(10, 10000));
    ASSERT_EQ(word.host, a.slot);
    // Alice's set comes late: Bob hosts after her first late set.
    const u32 named = plat::TimeGetTime();
    word = RepairWord(AwaitWhileHeard(s, 10, {&a, &b, &c}, 10000));
    ASSERT_EQ(word.host, b.slot) << "a slow host was never replaced";
    EXPECT_GE(plat::TimeGetTime() - named, config.repairSetWaitMs - 100);
    dropped(b, Verdict(0, word.number), "a verdict before any of the set");
    dropped(b, set[1], "a block before the team arrays");
    b.game->Send(set[0]);
    dropped(b, set[2], "a block out of row order");
    for (size_t i = 1; i < set.size(); ++i) b.game->Send(set[i]);
    for (size_t i = 0; i < set.size(); ++i) ASSERT_FALSE(s.game->Await(i ? 11 : 12).empty());
    for (Client* k : {&a, &b, &c}) k->game->Send(Verdict(0, word.number));
    for (int n = 0; n < 3; ++n) ASSERT_FALSE(s.game->Await(13).empty());
    EXPECT_EQ(SentBack(b, s), 0) << "the repair sent someone back";

    // Five more repairs: Alice is slow again in the next, her second time
    // replaced as host, and leaves.
    for (Client* k : {&a, &b, &c}) k->data->Send(Keys(0, 1));
    for (int n = 0; n < 3; ++n) ASSERT_FALSE(s.game->Await(15).empty());
    std::vector<Client*> left = {&a, &b, &c};
    for (u32 run = 1; run < 6; ++run) {
        // Each covered its run's frame 0: frame 1 differs.
        left[0]->data->Send(Keys(1, 1, 7));
        left[1]->data->Send(Keys(1, 1, 8));
        word = RepairWord(AwaitWhileHeard(s, 10, left, 10000));
        ASSERT_TRUE(word.valid && word.host == RepairWord::kNoHost) << "no repair " << run;
        for (Client* k : left) k->game->Send(Report(run, digest));
        word = RepairWord(AwaitWhileHeard(s, 10, left, 10000));
        if (run == 1) {
            ASSERT_EQ(word.host, a.slot);
            ExpectSentBack(s, a);
            left.erase(left.begin());
            word = RepairWord(AwaitWhileHeard(s, 10, left, 10000));
        }
        ASSERT_EQ(word.host, left[0]->slot);
        for (const auto& m : set) left[0]->game->Send(m);
        for (size_t i = 0; i < set.size(); ++i) ASSERT_FALSE(s.game->Await(i ? 11 : 12).empty());
        for (Client* k : left) k->game->Send(Verdict(0, word.number));
        for (size_t n = 0; n < left.size(); ++n) ASSERT_FALSE(s.game->Await(13).empty());
        for (Client* k : left) k->data->Send(Keys(0, 1));
        for (size_t n = 0; n < left.size(); ++n) ASSERT_FALSE(s.game->Await(15).empty());
    }
    // Past the repairs, Bob and Carol disagree: no majority of two, no
    // repair, nobody sent back, and the battle counts for nobody.
    b.data->Send(Keys(1, 1, 3));
    c.data->Send(Keys(1, 1, 4));
    ASSERT_FALSE(s.game->Await(23, 10000).empty()) << "the battle still counted";
    expectNoWord("a drift past the repairs");
    EXPECT_EQ(SentBack(b, s), 0);
    EXPECT_TRUE(server.BattleRunning(0));
}

// A fighter that stays connected (its pings keep its seat) but sends no key
// state for its next frame while another's are ahead holds the other games:
// past the bound it goes back to the room at its last covered frame, and the
// other plays on. Not while a game still loads, nor while the fighters are
// level, nor a spectator, who sends none.
TEST(RoomServer, AFighterHoldingTheOthersWithoutKeyStatesGoesBack)
{
    RoomServerConfig config = FourSeatRoom();
    config.battleSilenceMs = 1500;
    RoomServer server(1, config);
    Client a(server, "Alice"), b(server, "Bob"), s(server, "Sam");
    Client* all[] = {&a, &b, &s};
    ASSERT_NO_FATAL_FAILURE(StartBattle(all, {0, 1, 100}));

    // Everyone pings for twice the bound, as a game does; two ping reports
    // relayed after that (so the server's turns of that time are over) and
    // no return before them.
    auto nobodySentBack = [&](const char* what) {
        EXPECT_TRUE(AwaitWhileHeard(s, 9, {&a, &b, &s}, 2 * config.battleSilenceMs).empty()) << what;
        for (int n = 0; n < 2; ++n) ASSERT_TRUE(MarkerRelayed(a, s));
        for (const auto& m : s.game->got) EXPECT_NE(m[0], 9) << what;
        s.game->got.clear();
    };

    // Alice runs ahead while Bob's game still loads.
    a.data->Send(Keys(0, 20));
    ASSERT_FALSE(s.game->Await(15).empty());
    for (Client* k : {&a, &s}) k->game->Send(Msg(10, 2));
    nobodySentBack("a fighter went back while a game loaded");
    // Loaded and level with Alice: nobody is held.
    b.game->Send(Msg(10, 2));
    b.data->Send(Keys(0, 20));
    ASSERT_FALSE(s.game->Await(15).empty());
    nobodySentBack("a fighter went back while both were level");

    // Alice's key states go as far ahead as a game in step can (input delay
    // 2 and a frame a key state); Bob keeps pinging but sends none. His last
    // key state is long past: the bound counts from when he held her.
    const u32 ahead = plat::TimeGetTime();
    a.data->Send(Keys(20, 3));
    ASSERT_FALSE(s.game->Await(15).empty());
    const std::vector<u8> gone = AwaitWhileHeard(s, 9, {&b}, 30000);
    ASSERT_EQ(gone.size(), 7u) << "the fighter holding the battle stayed in it";
    EXPECT_EQ(GetU16(gone.data() + 1), b.slot);
    EXPECT_EQ(GetI32(gone.data() + 3), 19) << "not at the last frame his key states covered";
    EXPECT_GE(plat::TimeGetTime() - ahead, config.battleSilenceMs - 50) << "sent back before the bound";
    ExpectSentBack(b, b);
    // Alice plays on alone.
    a.data->Send(Keys(23, 5));
    const std::vector<u8> keys = s.game->Await(15);
    ASSERT_EQ(keys.size(), 10u) << "Alice's key states stopped";
    EXPECT_EQ(keys[1], a.slot);
    EXPECT_EQ(GetU32(keys.data() + 2), 23u);
    for (const auto& m : s.game->got) EXPECT_NE(m[0], 9) << "another went back";
    EXPECT_TRUE(server.BattleRunning(0));
}

namespace {

// The server's log lines in a file of the test's own, read back as they stand.
struct ServerLog {
    TempFolder temp;
    std::unique_ptr<FILE, decltype([](FILE* f) { std::fclose(f); })> file;
    bool To(RoomServerConfig& config)
    {
        file.reset(std::fopen((temp / "server.txt").c_str(), "w"));
        config.log = file.get();
        return file != nullptr;
    }
    std::string Read() const { return temp.Read("server.txt"); }
};

// How a member goes as the battle starts, in the order its messages reach
// the server.
enum class StartExit {
    ReadyThenReturn,   // its ready starts the battle; its return comes before it read the start
    ReturnOnStart,     // its return as the start reaches it, its loaded word after
    ReturnAfterLoaded, // its loaded word, then its return once a game's loaded word is in
    ReturnBeforeStart, // its return while the room waits for its ready: dropped; it never loads
    LoadedThenSilent,  // its loaded word, then no key state (its pings go on)
    ClosedOnStart,     // both its connections close as the start reaches it
    SeatLostOnStart,   // its loaded word, then nothing at all, pings included
};

// One room of the table: the honest fighters play as games in step would,
// a key state a frame, each frame's once they hold every fighter's key
// state for the frame the input delay (2) before it, a fighter gone from
// the frame after the last its key states covered. Sam, a spectator,
// hears what reaches the battle.
void PlayStartExit(const char* what, StartExit exit, int honestCount)
{
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 5;
    config.battleSilenceMs = 3000;
    config.battleHoldBudgetMs = 3000;
    config.loadingWaitMs = 1000;
    // A seat is lost only where the row loses it, and then before the
    // silence could send its member back; the others ping all along.
    if (exit == StartExit::SeatLostOnStart) {
        config.seatTimeoutMs = 4000;
        config.battleSilenceMs = config.battleHoldBudgetMs = 60000;
    }
    ServerLog log;
    ASSERT_TRUE(log.To(config));
    RoomServer server(1, config);
    std::vector<std::unique_ptr<Client>> honest;
    for (int i = 0; i < honestCount; ++i) honest.push_back(std::make_unique<Client>(server, i ? "Bob" : "Alice"));
    Client mallory(server, "Mallory"), sam(server, "Sam");
    std::vector<Client*> all;
    for (auto& h : honest) all.push_back(h.get());
    all.push_back(&mallory);
    all.push_back(&sam);
    for (Client* k : all) ASSERT_TRUE(k->Seated()) << what;
    // Alice and Bob on squad 0, Mallory on 1, Sam watching.
    std::vector<u32> teams;
    for (Client* k : all) {
        teams.push_back(k == &sam ? 100 : k == &mallory ? 1 : 0);
        k->game->Send(PlayerSlot(k->slot, 1000, teams.back(), 1, 0));
    }
    ASSERT_TRUE(SquadsSet(all, teams)) << what;
    if (exit == StartExit::ReturnBeforeStart) mallory.data->Send(Msg(9, 2));
    for (Client* k : all)
        if (k != &mallory) k->SendReady();
    ASSERT_TRUE(MarkerRelayed(sam, sam)) << what;
    ASSERT_FALSE(server.BattleRunning(0)) << what;
    mallory.SendReady();
    if (exit == StartExit::ReadyThenReturn) {
        ASSERT_TRUE(WaitUntil([&] { return server.BattleRunning(0); })) << what;
        mallory.data->Send(Msg(9, 2));
    }
    for (Client* k : all) ASSERT_FALSE(k->game->Await(7).empty()) << what << ": the game never started";
    switch (exit) {
    case StartExit::ReturnOnStart:
        mallory.data->Send(Msg(9, 2));
        mallory.game->Send(Msg(10, 2));
        break;
    case StartExit::ReturnAfterLoaded:
    case StartExit::LoadedThenSilent:
    case StartExit::SeatLostOnStart: mallory.game->Send(Msg(10, 2)); break;
    case StartExit::ClosedOnStart:
        mallory.game->Close();
        mallory.data->Close();
        break;
    default: break;
    }
    sam.game->Send(Msg(10, 2));

    // What each honest game has heard: the next frame of every fighter's
    // key states, and who is gone from which frame on (the last covered).
    struct Game {
        Client* c = nullptr;
        u32 next = 0;
        i32 seen[10] = {};
        i32 goneAfter[10] = {};
        bool loaded = false;
        u32 lastKeyMs = 0;
    };
    std::vector<Game> games;
    for (auto& h : honest) {
        Game g;
        g.c = h.get();
        std::fill(std::begin(g.goneAfter), std::end(g.goneAfter), 0x7FFFFFFF);
        games.push_back(g);
    }
    const u16 fighters = u16((honestCount == 2 ? 0x3 : 0x1) | 1u << mallory.slot);
    const u32 d = 2;
    i32 malloryGoneAt = 0x7FFFFFFF;  // the last frame the room was told her key states covered
    u32 goneMs = 0, lastPing = 0, loadedAfterGone = 0;
    bool gameLoadedHeard = false, returnSent = false;
    const u32 start = plat::TimeGetTime();
    while (plat::TimeGetTime() - start < kHangMs && (!goneMs || plat::TimeGetTime() - goneMs < 4000)) {
        const u32 now = plat::TimeGetTime();
        if (now - lastPing >= 300) {
            lastPing = now;
            for (Client* k : all)
                if (k != &mallory || exit != StartExit::SeatLostOnStart) KeepHeard(*k);
        }
        // A game loads a moment after the start.
        for (Game& g : games)
            if (!g.loaded && now - start > 200) {
                g.loaded = true;
                g.c->game->Send(Msg(10, 2));
            }
        if (exit == StartExit::ReturnAfterLoaded && gameLoadedHeard && !returnSent) {
            mallory.data->Send(Msg(9, 2));
            returnSent = true;
        }
        for (Game& g : games) {
            g.c->game->Pump();
            for (const auto& m : g.c->game->got) {
                const u16 slot = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
                if (m[0] == 15 && m.size() == 10 && m[1] < 10) g.seen[m[1]] = i32(GetU32(m.data() + 2) + m[9]);
                if ((m[0] == 9 || m[0] == 4) && m.size() == 7 && slot < 10) {
                    g.goneAfter[slot] = GetI32(m.data() + 3);
                    EXPECT_EQ(slot, mallory.slot) << what << ": an honest fighter went back";
                }
                if (m[0] == 8 && slot == g.c->slot) gameLoadedHeard = true;
            }
            g.c->game->got.clear();
            bool ready = true;
            for (u16 j = 0; j < 10; ++j) {
                if (!(fighters & (1u << j)) || j == g.c->slot) continue;
                // Frame next needs j's key state for next - d - 1 run before it.
                const i64 needed = i64(g.next) - i64(d);
                if (needed > 0 && needed - 1 <= g.goneAfter[j] && g.seen[j] < needed) ready = false;
            }
            // At a game's pace, a frame at a time.
            if (g.loaded && ready && now - g.lastKeyMs >= 16) {
                g.lastKeyMs = now;
                g.c->data->Send(Keys(g.next++, 1));
            }
        }
        sam.game->Pump();
        for (const auto& m : sam.game->got) {
            const u16 slot = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
            if ((m[0] == 9 || m[0] == 4) && m.size() == 7 && slot == mallory.slot && !goneMs) {
                goneMs = plat::TimeGetTime();
                malloryGoneAt = GetI32(m.data() + 3);
            }
            if (m[0] == 8 && slot == mallory.slot && goneMs) ++loadedAfterGone;
        }
        sam.game->got.clear();
        plat::Sleep(2);
    }
    ASSERT_NE(goneMs, 0u) << what << ": Mallory stayed in the battle\n" << log.Read();
    EXPECT_EQ(malloryGoneAt, -1) << what;
    EXPECT_EQ(loadedAfterGone, 0u) << what << ": her loaded word after she went reached the battle";
    EXPECT_TRUE(server.BattleRunning(0)) << what;
    const std::string lines = log.Read();
    for (const Game& g : games) {
        // Well past her frames: the honest ones played on at once.
        EXPECT_GT(g.next, 60u) << what << ": slot " << g.c->slot << " was held\n" << lines;
        for (const char* charge : {" held the battle", " held the others", " was not loaded", " stayed alone"})
            EXPECT_EQ(lines.find("slot " + std::to_string(g.c->slot) + charge), std::string::npos)
                << what << ": an honest fighter was charged\n" << lines;
    }
}

}  // namespace

// A member gone at the start, whatever the order of its messages at the
// server: it alone leaves the battle, at frame -1 (it covered none), and
// its loaded word after that reaches nobody; the honest fighters, playing
// from their own loading as games in step, are neither sent back nor
// charged. Its return before the start is dropped, and it is then held to
// the loading wait like any member that never loads; one that says it is
// loaded and sends nothing more goes back at the silence limit, and one
// whose seat falls silent is let go as a departure.
TEST(RoomServer, AMemberGoneAtTheStartLeavesAloneAndHoldsNobody)
{
    const struct {
        const char* what;
        StartExit exit;
        int honest;
    } rows[] = {
        {"its return right behind the ready that starts the battle", StartExit::ReadyThenReturn, 1},
        {"its return as the start reaches it", StartExit::ReturnOnStart, 1},
        {"its return as the start reaches it, three fighters", StartExit::ReturnOnStart, 2},
        {"its return after its loaded word", StartExit::ReturnAfterLoaded, 1},
        {"its return before the start", StartExit::ReturnBeforeStart, 1},
        {"its loaded word, then silence", StartExit::LoadedThenSilent, 2},
        {"its connections closed as the start reaches it", StartExit::ClosedOnStart, 2},
        {"its seat lost after its loaded word", StartExit::SeatLostOnStart, 1},
    };
    std::vector<std::thread> threads;
    for (const auto& row : rows) threads.emplace_back([row] { PlayStartExit(row.what, row.exit, row.honest); });
    for (std::thread& t : threads) t.join();
}

// A battle none of whose games load (each went back to its room, or never
// got the start) holds the room no longer than the loading bound from its
// start: every member goes back at frame -1, spectators too, nobody is
// charged for holding the others, every member hears every row out of the
// battle, and the room starts a new battle once they are ready again.
TEST(RoomServer, ABattleNobodyLoadsEndsAtTheLoadingBoundAndFreesTheRoom)
{
    const struct {
        const char* what;
        u8 rule;
        std::vector<u32> teams;  // 100: a spectator
    } rows[] = {
        {"one against one", 0, {0, 1}},
        {"two squads and a spectator", 3, {0, 1, 100}},
        {"the interception rule's lone defender", 2, {0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RoomServerConfig config = FourSeatRoom();
        config.rule = row.rule;
        config.loadingWaitMs = 1500;
        ServerLog log;
        ASSERT_TRUE(log.To(config));
        RoomServer server(1, config);
        std::vector<std::unique_ptr<Client>> members;
        std::vector<Client*> all;
        for (u32 team : row.teams) {
            members.push_back(std::make_unique<Client>(server, "Member"));
            all.push_back(members.back().get());
            ASSERT_TRUE(all.back()->Seated());
            all.back()->game->Send(PlayerSlot(all.back()->slot, 1000, team, 1, 0));
        }
        ASSERT_TRUE(SquadsSet(all, row.teams));
        for (Client* k : all) k->SendReady();
        for (Client* k : all) ASSERT_FALSE(k->game->Await(7).empty()) << "the game never started";
        const u32 started = plat::TimeGetTime();
        // Nobody says its game is set up; each keeps its seat with its pings.
        // What each member's room shows in the battle, as its rows and the
        // returns it hears say, in the order they come.
        std::vector<std::map<u16, u32>> shown(all.size());
        const u16 everyone = u16((1u << all.size()) - 1);
        auto out = [&](size_t i) {
            u16 back = 0;
            for (const auto& [slot, in] : shown[i])
                if (!in && slot < 16) back = u16(back | (1u << slot));
            return u16(back & everyone);
        };
        auto allOut = [&] {
            for (size_t i = 0; i < all.size(); ++i)
                if (out(i) != everyone) return false;
            return true;
        };
        for (const u32 start = plat::TimeGetTime(); !allOut() && plat::TimeGetTime() - start < kHangMs;) {
            for (size_t i = 0; i < all.size(); ++i) {
                KeepHeard(*all[i]);
                all[i]->game->Pump();
                for (const auto& m : all[i]->game->got) {
                    if (m[0] == 1 && m.size() == 52) shown[i][GetU16(m.data() + 25)] = GetU32(m.data() + 35);
                    if (m[0] == 9 && m.size() == 7) {
                        shown[i][GetU16(m.data() + 1)] = 0;
                        EXPECT_EQ(GetI32(m.data() + 3), -1) << "a member that played no frame";
                    }
                }
                all[i]->game->got.clear();
            }
            plat::Sleep(20);
        }
        ASSERT_TRUE(allOut()) << "the battle held its members\n" << log.Read();
        EXPECT_GE(plat::TimeGetTime() - started, config.loadingWaitMs) << "sent back before the loading bound";
        EXPECT_TRUE(WaitUntil([&] { return !server.BattleRunning(0); })) << "the room is still in the battle";
        EXPECT_EQ(server.SeatsInBattle(0), 0u);
        const std::string lines = log.Read();
        for (const char* charge : {" held the battle", " held the others", " stayed alone"})
            EXPECT_EQ(lines.find(charge), std::string::npos) << "a member was charged\n" << lines;
        for (Client* k : all) k->SendReady();
        for (Client* k : all) EXPECT_FALSE(k->game->Await(7).empty()) << "the room never started again";
    }
}

// Whom the silence sends back, with its bound scaled down, in three battles
// of three fighters each (input delay 2, a frame a key state, so a game in
// step runs at most 3 frames past the slowest other's key states):
// - Carol runs 100 frames ahead of Alice and Bob, who stand level and
//   silent: frames no game in step sends hold nobody up.
// - Alice and Bob say their battle was decided; Carol's key states run on
//   past it: once decided, nobody holds the battle.
// - Carol alone says so and falls silent while Alice and Bob run on: one
//   member's word shields nobody, and she goes back.
TEST(RoomServer, OnlyTheSlowestFighterHoldsGamesInStepAndADecisionEndsEveryHold)
{
    RoomServerConfig config = FourSeatRoom();
    config.battleSilenceMs = 1500;
    const auto decided = [](u32 run, u32 frame) { return Msg(22, 9, {{1, run}, {5, frame}}); };
    const auto keys = [](Client& who, u32 from, u32 to) {
        for (u32 f = from; f < to; ++f) who.data->Send(Keys(f, 1));
    };
    for (int battle = 0; battle < 3; ++battle) {
        SCOPED_TRACE(battle);
        RoomServer server(1, config);
        Client a(server, "Alice"), b(server, "Bob"), c(server, "Carol");
        Client* all[] = {&a, &b, &c};
        ASSERT_NO_FATAL_FAILURE(StartBattle(all, {0, 1, 2}));
        for (Client* k : all) k->game->Send(Msg(10, 2));
        keys(a, 0, 20);
        keys(b, 0, 20);
        keys(c, 0, 20);
        if (battle == 0) keys(c, 20, 120);
        if (battle == 1) {
            a.data->Send(decided(0, 19));
            b.data->Send(decided(0, 19));
            keys(c, 20, 23);
        }
        if (battle == 2) {
            c.data->Send(decided(0, 19));
            keys(a, 20, 23);
            keys(b, 20, 23);
        }
        ASSERT_TRUE(MarkerRelayed(c, a));
        const std::vector<u8> gone = AwaitWhileHeard(a, 9, {&a, &b, &c}, 3 * config.battleSilenceMs);
        if (battle < 2) {
            EXPECT_TRUE(gone.empty()) << "slot " << GetU16(gone.data() + 1) << " was sent back";
        } else {
            ASSERT_EQ(gone.size(), 7u) << "Carol's word alone kept her in the battle";
            EXPECT_EQ(GetU16(gone.data() + 1), c.slot);
        }
        // Carol keeps sending past the decision, as far as the server lets
        // her: still nobody goes back.
        if (battle == 1) {
            keys(c, 23, 300);
            EXPECT_TRUE(AwaitWhileHeard(a, 9, {&a, &b, &c}, 2 * config.battleSilenceMs).empty());
        }
        EXPECT_TRUE(server.BattleRunning(0));
    }
}

// One against one, with the bounds scaled down, where a claim ties with the
// other's silence:
// - Alice says the battle was decided at frame 19 and sends a key state
//   every 0.6 s after, Bob keeping in step: she played on, and goes back.
// - Alice says so and falls silent while Bob's key states ran past frame
//   19: an honest game's keys past the frame prove the word false.
// - Bob's key states stop where Alice's word says: it stands, nobody goes
//   back; then Bob goes back to the room, and Alice, alone in her decided
//   battle, goes back too once her result screens had their time, so the
//   room is free again.
TEST(RoomServer, InOneAgainstOneADecisionStandsOnlyWhileTheKeyStatesAgree)
{
    RoomServerConfig config = FourSeatRoom();
    config.battleSilenceMs = 1500;
    config.battleHoldBudgetMs = 3000;
    for (int battle = 0; battle < 3; ++battle) {
        SCOPED_TRACE(battle);
        RoomServer server(1, config);
        Client a(server, "Alice"), b(server, "Bob");
        Client* all[] = {&a, &b};
        ASSERT_NO_FATAL_FAILURE(StartBattle(all, {0, 1}));
        for (Client* k : all) k->game->Send(Msg(10, 2));
        for (u32 f = 0; f < 20; ++f) a.data->Send(Keys(f, 1)), b.data->Send(Keys(f, 1));
        // A word for a frame past her last key state (as when that one was
        // dropped in a repair) is taken, as far as her key states reached.
        const u64 dropped = server.Dropped();
        a.data->Send(Msg(22, 9, {{1, 0}, {5, battle == 2 ? 21u : 19u}}));
        if (battle == 1)
            for (u32 f = 20; f < 22; ++f) b.data->Send(Keys(f, 1));
        ASSERT_TRUE(MarkerRelayed(a, b));
        EXPECT_EQ(server.Dropped(), dropped) << "Alice's word was refused";
        const u32 claimed = plat::TimeGetTime();
        std::vector<u8> gone;
        for (u32 next = 20, bob = 20; gone.empty() && plat::TimeGetTime() - claimed < 6 * config.battleHoldBudgetMs;) {
            if (battle == 0 && plat::TimeGetTime() - claimed > (next - 19) * 600) {
                a.data->Send(Keys(next, 1));
                // Bob's game runs on as far as her key states let it.
                for (; bob <= next + 2; ++bob) b.data->Send(Keys(bob, 1));
                ++next;
            }
            if (battle == 2 && plat::TimeGetTime() - claimed > 2 * config.battleSilenceMs) break;
            gone = AwaitWhileHeard(b, 9, {&a, &b}, 100);
        }
        if (battle < 2) {
            ASSERT_EQ(gone.size(), 7u) << "Alice's word kept her in the battle";
            EXPECT_EQ(GetU16(gone.data() + 1), a.slot);
            continue;
        }
        EXPECT_TRUE(gone.empty()) << "slot " << GetU16(gone.data() + 1) << " was sent back";
        EXPECT_TRUE(server.BattleRunning(0));
        b.data->Send(Msg(9, 2));
        std::vector<u16> back;
        for (const u32 start = plat::TimeGetTime(); back.size() < 2 && plat::TimeGetTime() - start < 10000;) {
            gone = AwaitWhileHeard(a, 9, {&a, &b}, 100);
            if (gone.size() == 7) back.push_back(GetU16(gone.data() + 1));
        }
        EXPECT_EQ(back, (std::vector<u16>{b.slot, a.slot}));
        EXPECT_FALSE(server.BattleRunning(0)) << "the room waits on a battle with nobody left to fight";
    }
}

// What each member may hold the others, with the bounds scaled down: a
// fighter that never loads and a spectator that never does are sent back
// once the others have loaded, and nobody waits for the spectator; then,
// with every game set up, one fighter playing at full speed and one at half
// are never charged, while one sending a key state every 0.8 s (inside the
// 1.5 s silence limit each time) is sent back once it held the others past
// the battle's allowance, and the others play on.
TEST(RoomServer, EachMemberHoldsTheOthersOnlyWithinItsAllowance)
{
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 5;
    config.battleSilenceMs = 1500;
    config.battleHoldBudgetMs = 3000;
    config.loadingWaitMs = 1000;
    RoomServer server(1, config);
    Client a(server, "Alice"), b(server, "Bob"), c(server, "Carol"), d(server, "Dan"), s(server, "Sam");
    Client* all[] = {&a, &b, &c, &d, &s};
    ASSERT_NO_FATAL_FAILURE(StartBattle(all, {0, 1, 0, 1, 100}));

    // Dan and Sam never load. The silence watch waits for every fighter,
    // so nobody is charged meanwhile; Dan goes back first, then Sam.
    const u32 loaded = plat::TimeGetTime();
    for (Client* k : {&a, &b, &c}) k->game->Send(Msg(10, 2));
    std::vector<u16> back;
    for (const u32 start = plat::TimeGetTime(); back.size() < 2 && plat::TimeGetTime() - start < 15000;) {
        const std::vector<u8> gone = AwaitWhileHeard(a, 9, {&a, &b, &c, &d, &s}, 200);
        if (gone.size() == 7) back.push_back(GetU16(gone.data() + 1));
    }
    ASSERT_EQ(back, (std::vector<u16>{d.slot, s.slot})) << "the late loaders stayed in the battle";
    EXPECT_GE(plat::TimeGetTime() - loaded, config.loadingWaitMs) << "sent back before the bound";
    EXPECT_TRUE(server.BattleRunning(0));

    // Alice at 60 frames a second, Bob at 30, Carol a frame every 0.8 s; as
    // games in step, none sends past the slowest other's frames by more
    // than its input delay (2) and a frame.
    u32 next[3] = {0, 0, 0}, last[3] = {0, 0, 0};
    const u32 paced = plat::TimeGetTime();
    u32 carolBack = 0;
    for (u32 now = paced; now - paced < 12000 && (!carolBack || now - carolBack < 2000); now = plat::TimeGetTime()) {
        const struct {
            Client* who;
            u32 everyMs;
        } pace[3] = {{&a, 17}, {&b, 33}, {&c, 800}};
        for (int i = 0; i < 3; ++i) {
            u32 slowest = ~0u;
            for (int j = 0; j < 3; ++j)
                if (j != i && !(j == 2 && carolBack)) slowest = std::min(slowest, next[j]);
            if (now - last[i] < pace[i].everyMs || (i == 2 && carolBack) || next[i] >= slowest + 3) continue;
            last[i] = now;
            pace[i].who->data->Send(Keys(next[i], 1));
            next[i] += 1;
        }
        const std::vector<u8> gone = a.game->Await(9, 20);
        a.game->got.clear();
        if (gone.size() != 7) continue;
        ASSERT_EQ(GetU16(gone.data() + 1), c.slot) << "a fighter keeping half speed was sent back";
        carolBack = plat::TimeGetTime();
        EXPECT_EQ(GetI32(gone.data() + 3), i32(next[2]) - 1) << "not at the last frame her key states covered";
    }
    ASSERT_NE(carolBack, 0u) << "the slow sender was never sent back";
    EXPECT_GE(carolBack - paced, config.battleHoldBudgetMs) << "sent back before the allowance was spent";
    EXPECT_TRUE(server.BattleRunning(0));
}

// A fighter left alone in a battle that began with several holds only the
// room, and goes back within bounds, here scaled down (the result screens'
// allowance 2.5 s, the bound alone without a decision 3.5 s), however it
// runs on (a key state every 20 ms):
// - alone in a battle whose decision stands, after the result screens,
//   though it never said so: two that said it and went back outvote it;
// - alone without a decision, after the lone bound: in one against one a
//   single word it ran past decides nothing;
// - its own word, once it comes, lifts that bound and starts its screens;
// - its spectator goes back with it;
// - in the time survival rule the room's clock (5 minutes, a second each
//   here) comes on top, and meanwhile a new login is refused;
// - alone and silent, after the silence limit.
// Only the lone bound's return tells why, and only to her own game: its
// copy carries the byte that ends her battle with the result she holds, in
// every rule (the interception waves never end); everyone else's copy is
// the plain return.
// Once it is back the battle is over: a new player logs in, and everybody's
// ready starts the next battle.
TEST(RoomServer, AFighterLeftAloneGoesBackWithinItsBoundsAndFreesTheRoom)
{
    enum class Back { AfterResults, AfterLoneBound, AfterSilence, NotYet };
    struct Row {
        const char* what;
        u8 rule;
        int others;        // fighters beside Alice, who go back first
        int othersDecide;  // of them, those that say the battle was decided before
        bool spectator;
        i32 wordAfterMs;   // Alice says it so long after she was alone, then falls silent (-1: never)
        Back back;
        bool saysIt = true;  // at wordAfterMs she says it (else she only falls silent)
    };
    const Row rows[] = {
        {"two said it and went back, the third runs on", 0, 2, 2, false, -1, Back::AfterResults},
        {"one against one, the other goes back undecided", 0, 1, 0, false, -1, Back::AfterLoneBound},
        {"one against one, she runs on past the other's word", 0, 1, 1, false, -1, Back::AfterLoneBound},
        {"her own word comes late and lifts the bound", 0, 1, 0, false, 2000, Back::AfterResults},
        {"a spectator goes back with her", 0, 1, 0, true, -1, Back::AfterLoneBound},
        {"the room's clock counts in time survival", 1, 1, 0, false, -1, Back::NotYet},
        {"time survival: the bound after the room's clock", 1, 1, 0, false, -1, Back::AfterLoneBound},
        {"interception: the other defender goes back, the waves never end", 2, 1, 0, false, -1, Back::AfterLoneBound},
        {"she falls silent alone, undecided", 0, 1, 0, false, 1000, Back::AfterSilence, false},
    };
    RoomServerConfig config = FourSeatRoom();
    config.battleSilenceMs = 1500;
    config.battleHoldBudgetMs = 1000;
    config.loneBattleMs = 3500;
    config.clockMinuteMs = 1000;
    const u32 results = config.battleSilenceMs + config.battleHoldBudgetMs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Closed after the server, which writes to it to the end.
        ServerLog log;
        ASSERT_TRUE(log.To(config));
        config.rule = row.rule;
        RoomServer server(1, config);
        Client a(server, "Alice");
        std::vector<std::unique_ptr<Client>> others;
        std::vector<Client*> all = {&a};
        for (int i = 0; i < row.others + int(row.spectator); ++i) {
            others.push_back(std::make_unique<Client>(server, "Other"));
            all.push_back(others.back().get());
        }
        std::vector<u32> teams;
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_TRUE(all[i]->Seated());
            teams.push_back(int(i) <= row.others ? u32(i) : 100);
            all[i]->game->Send(PlayerSlot(all[i]->slot, 1000, teams.back(), 1, 0));
        }
        ASSERT_TRUE(SquadsSet(all, teams));
        for (Client* k : all) k->SendReady();
        for (Client* k : all) ASSERT_FALSE(k->game->Await(7).empty()) << "the game never started";
        for (Client* k : all) k->game->Send(Msg(10, 2));
        for (size_t n = 0; n < all.size(); ++n) ASSERT_FALSE(a.game->Await(8).empty());
        for (int i = 0; i <= row.others; ++i)
            for (u32 f = 0; f < 20; ++f) all[size_t(i)]->data->Send(Keys(f, 1));
        for (int i = 0; i < row.othersDecide; ++i) others[size_t(i)]->data->Send(Msg(22, 9, {{1, 0}, {5, 19}}));
        ASSERT_TRUE(MarkerRelayed(a, a));
        a.game->got.clear();

        // The others go back; Alice is alone from the last return on.
        const u32 alone = plat::TimeGetTime();
        for (int i = 0; i < row.others; ++i) others[size_t(i)]->data->Send(Msg(9, 2));
        u32 next = 20, wordAt = 0, sentBack = 0, lastKeyAt = alone;
        bool spectatorBack = false;
        std::vector<u8> ownCopy;
        const u32 window = row.back == Back::NotYet ? 2 * config.loneBattleMs : kHangMs;
        while (!sentBack && plat::TimeGetTime() - alone < window) {
            if (row.wordAfterMs < 0 || plat::TimeGetTime() - alone < u32(row.wordAfterMs)) {
                lastKeyAt = plat::TimeGetTime();
                a.data->Send(Keys(next++, 1));
            } else if (!wordAt) {
                wordAt = plat::TimeGetTime();
                if (row.saysIt) a.data->Send(Msg(22, 9, {{1, 0}, {5, next - 1}}));
            }
            for (Client* k : all) KeepHeard(*k);
            const std::vector<u8> back = a.game->Await(9, 20);
            if (back.size() < 7) continue;
            if (GetU16(back.data() + 1) == a.slot) sentBack = plat::TimeGetTime(), ownCopy = back;
            if (row.spectator && GetU16(back.data() + 1) == all.back()->slot) spectatorBack = true;
        }

        if (row.back == Back::NotYet) {
            EXPECT_EQ(sentBack, 0u) << "sent back before the room's clock ran out";
            ASSERT_TRUE(server.BattleRunning(0));
            Wire refused(server.GamePort(0));
            refused.Send(Msg(0, 37, {{25, 3}, {29, 1}, {33, RoomServer::kVersion}}));
            const std::vector<u8> no = refused.Await(5, 10000);
            ASSERT_EQ(no.size(), 7u) << "a login to a room in battle was taken";
            EXPECT_EQ(GetU32(no.data() + 3), 1u);
            a.data->Send(Msg(9, 2));
        } else {
            ASSERT_NE(sentBack, 0u) << "Alice held the room alone, " << next - 20 << " frames on";
            const bool bound = row.back == Back::AfterLoneBound;
            const u32 clock = row.rule == 1 ? 5 * config.clockMinuteMs : 0;
            const u32 least = row.back == Back::AfterResults ? results
                              : bound                        ? config.loneBattleMs + clock
                                                             : config.battleSilenceMs;
            const u32 from = row.back == Back::AfterSilence ? lastKeyAt : wordAt ? wordAt : alone;
            EXPECT_GE(sentBack - from, least) << "sent back before her bound";
            const char* why = row.back == Back::AfterResults ? "stayed alone in its decided battle"
                              : bound                        ? "without a decision"
                                                             : "held the battle";
            EXPECT_NE(log.Read().find(why), std::string::npos) << log.Read();
            // Her own game alone learns that the bound ended her battle.
            EXPECT_EQ(ownCopy.size(), bound ? 8u : 7u) << "her own return";
            if (bound && ownCopy.size() == 8) {
                EXPECT_EQ(ownCopy[7], RoomServer::kReturnAtLoneBound);
            }
            std::vector<u8> heard;
            for (std::vector<u8> m; heard.empty() && !(m = others[0]->game->Await(9, 10000)).empty();)
                if (m.size() >= 3 && GetU16(m.data() + 1) == a.slot) heard = m;
            EXPECT_EQ(heard.size(), 7u) << "the room heard her return otherwise than plain";
            if (row.spectator && !spectatorBack) {
                const std::vector<u8> back = a.game->Await(9, 10000);
                EXPECT_TRUE(back.size() == 7 && GetU16(back.data() + 1) == all.back()->slot)
                    << "the spectator stayed in a battle with nobody left to fight";
            }
        }
        EXPECT_TRUE(WaitUntil([&] { return !server.BattleRunning(0); })) << "the room waits on a battle nobody fights";
        Client late(server, "Late");
        ASSERT_TRUE(late.Seated()) << "a new login was refused";
        all.push_back(&late);
        for (Client* k : all) k->SendReady();
        EXPECT_FALSE(late.game->Await(7).empty()) << "the players back in the room could not start a battle";
    }
}

// A chat line reaches the room with only whole printable characters: what a
// zero, a control or a broken sequence would show as an empty box is left
// out, and a line with nothing left is dropped.
TEST(RoomServer, ChatLinesReachTheRoomAsPrintableWholeCharacters)
{
    RoomServer server(1, FourSeatRoom());
    Client talker(server, "Talker"), reader(server, "Reader");
    ASSERT_TRUE(talker.Seated() && reader.Seated());
    const struct {
        std::string sent, relayed;  // relayed empty: dropped
    } cases[] = {
        {"hello", "hello"},
        {std::string("a\0b", 3), "ab"},
        {"\x01\x1b[2Jred\x7f", "[2Jred"},
        {"\xe4\xbd\xa0\xff\xfe\xe5\xa5\xbd", "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"\xe4\xbd", ""},
        {"\xc2\x85\xed\xa0\x80\xc0\xaf", ""},
        {std::string(3, '\0'), ""},
        {"ok\xf0\x9f\x98", "ok"},
    };
    for (const auto& c : cases) {
        std::vector<u8> m = Slot16(15, 105, talker.slot);
        m[3] = u8(c.sent.size());
        std::memcpy(m.data() + 5, c.sent.data(), c.sent.size());
        const u64 dropped = server.Dropped();
        talker.data->Send(m);
        if (c.relayed.empty()) {
            EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == dropped + 1; })) << c.relayed;
            ASSERT_TRUE(MarkerRelayed(talker, reader));
            for (const auto& got : reader.game->got) EXPECT_NE(got[0], 19) << "an empty line was relayed";
        } else {
            const std::vector<u8> line = reader.game->Await(19);
            ASSERT_GE(line.size(), 6u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data() + 5)), c.relayed);
            EXPECT_EQ(line.size(), 6 + c.relayed.size());
        }
        reader.game->got.clear();
    }
}
