// An address is seated no faster than games are: members logging in and
// leaving over and over put a bounded number of comings and goings on the
// lines of those in the room, and leave its seats to others, while players
// behind one router arrive together and come back at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

using namespace roomwire;

RoomServerConfig RoomOfTen()
{
    RoomServerConfig config = FourSeatRoom();
    config.capacity = 10;
    config.seatTimeoutMs = 120000;
    return config;
}

// The answer to a login from `from`: 0 when seated, else the refusal's
// code (0xFF: none came).
u32 LoginAnswer(Wire& game)
{
    game.Send(Login("Guest"));
    for (const u32 start = plat::TimeGetTime(); plat::TimeGetTime() - start < kHangMs; plat::Sleep(1)) {
        const bool open = game.Pump();
        for (const auto& m : game.got) {
            if (m[0] == 0) return 0;
            if (m[0] == 5 && m.size() >= 7) return 0x100 | GetU32(m.data() + 3);
        }
        if (!open) break;
    }
    return 0xFF;
}

}  // namespace

// For a minute, 4 members from one address log in and leave as fast as one
// server answers them, and 16 from 8 addresses beside another. In each
// room of ten, Hana sits from an address of her own: what reaches her game
// line is her room's few comings and goings, not the loops' (before the
// bound, 363,442 and 721,566 messages); and Ivy, from another address, logs
// in every 5 s and is seated at all but one try at most.
TEST(RoomServerSeatings, MembersLoggingInAndLeavingOverAndOverFloodNobodyInTheRoom)
{
    struct Case {
        Case(const char* w, u32 a, u32 m, u32 b) : what(w), addresses(a), members(m), bound(b) {}
        const char* what;
        u32 addresses, members, bound;
        std::unique_ptr<RoomServer> server;
        std::unique_ptr<Client> hana;
        std::atomic<u32> seatings{0};
        u32 messages = 0, tries = 0, seated = 0;
    };
    Case cases[2] = {{"4 members from one address", 1, 4, 500}, {"16 members from 8 addresses", 8, 16, 3600}};
    constexpr u32 kFirstAddress = kLoopback + 0x10, kHanaAddress = kLoopback + 0x60, kIvyAddress = kLoopback + 0x70;
    constexpr u32 kMinuteMs = 60000, kIvyEveryMs = 5000, kIvyTries = 11;
    for (Case& c : cases) {
        c.server = std::make_unique<RoomServer>(1, RoomOfTen());
        ASSERT_TRUE(c.server->Listening());
        c.hana = std::make_unique<Client>(*c.server, "Hana", kHanaAddress);
        ASSERT_TRUE(c.hana->Seated());
        // What her own seating told her is not the loops'.
        c.hana->game->Pump();
        c.hana->game->got.clear();
    }
    std::atomic<bool> stop{false};
    Joiner threads([&] { stop = true; });
    for (u32 k = 0; k < 2; ++k)
        for (u32 i = 0; i < cases[k].members; ++i)
            threads.Add([&, k, i] {
                LoopLogins(*cases[k].server, kFirstAddress + 0x10 * k + i % cases[k].addresses, stop,
                           cases[k].seatings);
            });
    // Hana is read for the minute, and Ivy tries eleven times in it (later
    // if a try is slow), then the loops stop.
    const u32 start = plat::TimeGetTime();
    std::atomic<u32> done{0};
    for (Case& c : cases)
        threads.Add([&] {
            u32 nextTry = start + kIvyEveryMs;
            while (plat::TimeGetTime() - start < kMinuteMs || c.tries < kIvyTries) {
                KeepHeard(*c.hana);
                c.hana->game->Pump();
                c.messages += u32(c.hana->game->got.size());
                c.hana->game->got.clear();
                if (c.tries < kIvyTries && i32(plat::TimeGetTime() - nextTry) >= 0) {
                    nextTry += kIvyEveryMs;
                    ++c.tries;
                    Client ivy(*c.server, "Ivy", kIvyAddress);
                    c.seated += ivy.Seated();
                }
                plat::Sleep(10);
            }
            ++done;
        });
    while (done < 2) plat::Sleep(100);
    const u32 seconds = (plat::TimeGetTime() - start) / 1000 + 1;
    threads.Join();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::printf("%s: %u seatings, %u messages to Hana, Ivy seated %u of %u\n", c.what, c.seatings.load(),
                    c.messages, c.seated, c.tries);
        EXPECT_FALSE(c.hana->game->Closed() || c.hana->data->Closed()) << "Hana lost her seat";
        // The loops were seated as fast as the bound lets an address: a few
        // at once, then one a second.
        const u32 atOnce = RoomOfTen().seatingsAtOnce;
        EXPECT_LE(c.seatings.load(), c.addresses * (atOnce + seconds + 1));
        EXPECT_GE(c.seatings.load(), c.addresses * (atOnce + 30)) << "the loops stalled";
        EXPECT_LE(c.messages, c.bound);
        EXPECT_GE(c.seated + 1, c.tries) << "Ivy was kept out";
    }
}

// Four players behind one router log in together and are seated, and each
// leaves and logs in again at once and is seated again. Logging in and
// leaving on from there, the address is soon answered as by a full room,
// with one line in the log, while the room has seats for a player from
// another address.
TEST(RoomServerSeatings, PlayersBehindOneRouterAreSeatedTogetherAndAgainAtOnce)
{
    TempLog log;
    ASSERT_TRUE(log);
    RoomServerConfig config = RoomOfTen();
    config.log = log.get();
    RoomServer server(1, config);
    ASSERT_TRUE(server.Listening());
    constexpr u32 kRouter = kLoopback + 0x20;
    const u32 start = plat::TimeGetTime();
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<Wire>> games;
        for (int i = 0; i < 4; ++i) games.push_back(std::make_unique<Wire>(server.GamePort(0), kRouter));
        for (auto& g : games) g->Send(Login("Player"));
        for (auto& g : games) EXPECT_EQ(g->Await(0).size(), 28u + kSecretSize) << "round " << round;
        EXPECT_TRUE(WaitUntil([&] { return server.Participants(0) == 4; }));
        for (auto& g : games) g->Close();
        EXPECT_TRUE(WaitUntil([&] { return server.Participants(0) == 0; }));
    }
    u32 seatedOn = 0, answer = 0;
    for (u32 i = 0; i < config.seatingsAtOnce + 100 && answer == 0; ++i) {
        Wire game(server.GamePort(0), kRouter);
        answer = LoginAnswer(game);
        seatedOn += answer == 0;
    }
    EXPECT_EQ(answer, 0x100u) << "refused as by a full room";
    // A few at once, then one a second since.
    EXPECT_LE(8 + seatedOn, config.seatingsAtOnce + (plat::TimeGetTime() - start) / 1000 + 1);
    Client other(server, "Other", kLoopback + 0x30);
    EXPECT_TRUE(other.Seated());
    EXPECT_EQ(Lines(LogSoFar(log.get()), "seated faster than games are"), 1u);
}
