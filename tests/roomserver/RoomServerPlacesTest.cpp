// The room's places for connections without a seat, held by strangers from
// many addresses at once: opening connections and sending nothing, coming
// back as soon as they are let go, some logging in now and then beside
// their data connections. Players still get in, as a game does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

using namespace roomwire;

// A game entering a room from `from`: it asks the room's status on a
// connection of its own, then opens both connections at once and logs in;
// its data connection names the seat the answer gives. Seated once its
// ping report, sent on the data connection, comes back to the room on its
// game connection.
struct Entry {
    std::unique_ptr<Wire> scan, game, data;
    u16 slot = 0xFFFF;
    bool answered = false, seated = false;
    u32 startedAt = 0, seatedAt = 0;

    Entry(const RoomServer& server, u32 from)
    {
        startedAt = plat::TimeGetTime();
        scan = std::make_unique<Wire>(server.DataPort(0), from);
        game = std::make_unique<Wire>(server.GamePort(0), from);
        data = std::make_unique<Wire>(server.DataPort(0), from);
        scan->Send(Msg(13, 2));
        game->Send(Login("Player"));
    }
    // Whether the room answered the scan.
    bool Scanned() { return !scan->Await(18).empty(); }
    // Takes the login's answer and joins its seat.
    bool TakeAnswer()
    {
        const std::vector<u8> accepted = game->Await(0);
        if (accepted.size() < kSecretAt + kSecretSize) return false;
        slot = GetU16(accepted.data() + 25);
        answered = true;
        data->Send(roomwire::Join(slot, std::vector<u8>(accepted.begin() + kSecretAt, accepted.end())));
        data->Send(Msg(11, 4, {}, {{1, 5}}));
        return true;
    }
    bool Seated()
    {
        for (const u32 from = plat::TimeGetTime(); !seated && plat::TimeGetTime() - from < kHangMs; plat::Sleep(1)) {
            if (!game->Pump() || !data->Pump()) return false;
            for (const auto& m : game->got) seated = seated || (m[0] == 16 && m.size() >= 3 && GetU16(m.data() + 1) == slot);
            game->got.clear();
        }
        seatedAt = plat::TimeGetTime();
        return seated;
    }
    u32 Ms() const { return seatedAt - startedAt; }
};

}  // namespace

// Strangers from 64 addresses (fewer where the process may open fewer files)
// keep every place of the room taken: each opens its address's connections
// and sends nothing, and opens another the moment one is let go; eight of
// the addresses keep their connections on the data port, come back once a
// second, and log in (and leave at once) every two seconds. Ann, seated before, keeps her seat and
// her pings come back. Twenty games enter the room one after another, from
// four addresses: each is answered by the scan and seated. Then four games
// behind one address enter at once, their scans left open, and join their
// seats only once the strangers have taken the second game's scan's place,
// and every older one but what the seats join with: all four are seated.
// The log says why strangers went, within their addresses' allowances.
TEST(RoomServerPlaces, StrangersHoldingEveryPlaceKeepNoPlayerOut)
{
    const u64 files = RaiseFileLimit();
    constexpr u32 kPerAddress = 32, kLoggingIn = 8, kPlayers = 20;
    // The strangers' ends, the server's places, and what else the test holds.
    const u32 addresses = u32(std::min<u64>(64, files > 1000 ? (files - 1000) / kPerAddress : 0));
    ASSERT_GE(addresses, 16u) << "too few files for the strangers";

    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = FourSeatRoom();
    // Ann, four games at once and two strangers: one logging in may be
    // read in the turn before the server sees the one before it leave.
    config.capacity = 7;
    // Enough to see strangers let go for newcomers, and still bounded.
    config.logLinesPerAddress = 200;
    // However slowly a loaded machine turns the places over, the seats wait for their data connections.
    config.loginTimeoutMs = kHangMs;
    config.log = log.get();
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    Client ann(server, "Ann", kLoopback + 2);
    ASSERT_TRUE(ann.Seated());

    auto stranger = [](u32 a) { return kLoopback + 0x100 + a; };
    std::atomic<bool> stop{false};
    std::atomic<u32> opened{0}, letGo{0}, logins{0};
    Joiner flood([&] { stop = true; });
    flood.Add([&] {
        std::vector<plat::SocketId> held(addresses * kPerAddress, plat::InvalidSocket);
        std::vector<u32> lastOpen(kLoggingIn, 0);
        for (; !stop; plat::Sleep(1))
            for (size_t i = 0; i < held.size() && !stop; ++i) {
                const u32 a = u32(i / kPerAddress);
                plat::SocketId& s = held[i];
                if (s == plat::InvalidSocket) {
                    // The addresses that log in keep a connection and the
                    // rate for it: they come back once a second at most.
                    if (a < kLoggingIn && (i % kPerAddress == kPerAddress - 1 ||
                                           plat::TimeGetTime() - lastOpen[a] < 1000))
                        continue;
                    if (a < kLoggingIn) lastOpen[a] = plat::TimeGetTime();
                    s = SocketFrom(stranger(a));
                    const bool data = a < kLoggingIn || i % 2;
                    plat::NetConnect(s, kLoopback, data ? server.DataPort(0) : server.GamePort(0));
                    ++opened;
                    continue;
                }
                char byte = 0;
                const ssize_t n = ::recv(s, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
                if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
                plat::NetClose(s);
                s = plat::InvalidSocket;
                ++letGo;
            }
        for (plat::SocketId s : held) plat::NetClose(s);
    });
    // Eight of them log in every two seconds, and go at once.
    flood.Add([&] {
        for (u32 round = plat::TimeGetTime(); !stop; plat::Sleep(10)) {
            if (plat::TimeGetTime() - round < 2000) continue;
            round = plat::TimeGetTime();
            for (u32 a = 0; a < kLoggingIn && !stop; ++a) {
                Wire w(server.GamePort(0), stranger(a));
                w.Send(Login("Stranger"));
                logins += !w.Await(0, 2000).empty();
            }
        }
    });
    // Every place taken, and every stranger let go twice over.
    auto full = [&] { return server.Connections(0) >= 256 && letGo >= 2 * addresses * kPerAddress; };
    for (const u32 from = plat::TimeGetTime(); !full() && plat::TimeGetTime() - from < 4 * kHangMs; plat::Sleep(20))
        KeepHeard(ann);
    ASSERT_TRUE(full()) << server.Connections(0) << " connections, " << letGo << " let go";

    u32 worstPing = 0, worstEntry = 0, seated = 0;
    for (u32 i = 0; i < kPlayers; ++i) {
        Entry entry(server, kLoopback + 0x300 + i % 4);
        EXPECT_TRUE(entry.Scanned()) << "game " << i << " saw the room as down";
        if (entry.TakeAnswer() && entry.Seated()) ++seated, worstEntry = std::max(worstEntry, entry.Ms());
        for (Wire* w : {entry.scan.get(), entry.game.get(), entry.data.get()}) w->Close();
        ASSERT_TRUE(WaitUntil([&] { return server.Participants(0) == 1; }));
        worstPing = std::max(worstPing, ann.PingMs());
    }
    std::vector<std::unique_ptr<Entry>> together;
    for (u32 i = 0; i < 4; ++i) together.push_back(std::make_unique<Entry>(server, kLoopback + 0x400));
    u32 togetherSeated = 0;
    for (auto& e : together) EXPECT_TRUE(e->Scanned()) << "a game behind the shared address saw the room as down";
    EXPECT_TRUE(WaitUntil([&] { return !together[1]->scan->Pump(); })) << "the strangers never took a scan's place";
    for (auto& e : together) e->TakeAnswer();
    for (auto& e : together) togetherSeated += e->Seated();
    worstPing = std::max(worstPing, ann.PingMs());
    const u32 came = opened, went = letGo, strangerLogins = logins;
    flood.Join();
    const std::string said = LogSoFar(log.get());
    std::printf("%u addresses: %u stranger connections, %u let go, %u stranger logins; %u of %u games seated, the "
                "slowest in %u ms; four behind one address: %u seated; Ann's worst ping %u ms\n",
                addresses, came, went, strangerLogins, seated, kPlayers, worstEntry, togetherSeated, worstPing);
    EXPECT_EQ(seated, kPlayers);
    EXPECT_EQ(togetherSeated, 4u);
    EXPECT_LT(worstEntry, kStalledMs);
    EXPECT_LT(worstPing, kStalledMs);
    EXPECT_FALSE(ann.game->Closed() || ann.data->Closed()) << "Ann lost her seat";
    EXPECT_GT(strangerLogins, 0u) << "the logging-in strangers never got in";
    EXPECT_GT(Lines(said, "its place went to a newcomer"), 0u);
    for (u32 a = 0; a < addresses; ++a) {
        char text[40];
        std::snprintf(text, sizeof text, "from 127.0.%u.%u ", (stranger(a) >> 8) & 0xFF, stranger(a) & 0xFF);
        ASSERT_LE(Lines(said, text), config.logLinesPerAddress) << text;
    }
}
