// The room server's log whatever its members do: logging in and leaving
// again and again, as fast as the server answers, from many addresses or
// from one, they write no more than their addresses' allowances, and the
// lines about a player on another address are all there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

using namespace roomwire;

// Whether a line of `log` from `address` tells of lines about `about` it went without.
bool Told(const std::string& log, const std::string& address, const std::string& about)
{
    for (size_t at = log.find(address); at != std::string::npos; at = log.find(address, at + 1)) {
        const size_t end = log.find('\n', at);
        if ((at == 0 || log[at - 1] == '\n') && log.substr(at, end - at).find("more lines about its " + about) != std::string::npos)
            return true;
    }
    return false;
}

size_t FileSize(FILE* f)
{
    struct stat st{};
    return ::fstat(fileno(f), &st) == 0 ? size_t(st.st_size) : 0;
}

}  // namespace

// For a minute of the servers' clock, 16 members from 8 addresses log in
// and leave as fast as one server answers them, and 4 members from one
// address beside another server. Each log grows by no more than its
// addresses' allowances of lines allow (1 MB and 256 KB), though every
// looping address wrote past its allowance of lines about its seats; and
// Hana, seated from an address of her own among the 16, finds her seating,
// her data connection and her leaving in the log.
TEST(RoomServerLog, MembersLoggingInAndLeavingOverAndOverStayWithinTheirAddressesLines)
{
    struct Case {
        Case(const char* w, u32 a, u32 m, size_t b) : what(w), addresses(a), members(m), bound(b) {}
        const char* what;
        u32 addresses, members;
        size_t bound;
        std::unique_ptr<FILE, int (*)(FILE*)> log{nullptr, &std::fclose};
        std::unique_ptr<RoomServer> server;
        std::atomic<u32> seatings{0};
        size_t minuteSize = 0;
    };
    Case cases[2] = {{"16 members from 8 addresses", 8, 16, 1u << 20}, {"4 members from one address", 1, 4, 256u << 10}};
    constexpr u32 kFirstAddress = kLoopback + 0x10, kHanaAddress = kLoopback + 0x60, kMinuteMs = 60000;
    for (Case& c : cases) {
        c.log.reset(std::tmpfile());
        ASSERT_TRUE(c.log);
        RoomServerConfig config = FourSeatRoom();
        config.seatTimeoutMs = 120000;
        config.log = c.log.get();
        // What is tried is the log's allowances under the most members can
        // make of them: their seatings unbounded.
        config.seatingsAtOnce = 1u << 24;
        c.server = std::make_unique<RoomServer>(1, config);
        ASSERT_TRUE(c.server->Listening());
    }
    const u32 start = plat::TimeGetTime();
    Client hana(*cases[0].server, "Hana", kHanaAddress);
    ASSERT_TRUE(hana.Seated());

    std::atomic<bool> stop{false};
    Joiner loops([&] { stop = true; });
    for (u32 k = 0; k < 2; ++k)
        for (u32 i = 0; i < cases[k].members; ++i)
            loops.Add([&, k, i] {
                LoopLogins(*cases[k].server, kFirstAddress + 0x10 * k + i % cases[k].addresses, stop,
                           cases[k].seatings);
            });
    // Hana reads what the room tells her of every coming and going, and
    // keeps her seat.
    while (plat::TimeGetTime() - start < kMinuteMs) {
        KeepHeard(hana);
        hana.game->Pump();
        hana.game->got.clear();
        plat::Sleep(10);
    }
    for (Case& c : cases) c.minuteSize = FileSize(c.log.get());
    loops.Join();
    ASSERT_FALSE(hana.game->Closed() || hana.data->Closed()) << "Hana lost her seat";
    hana.game->Close();
    hana.data->Close();
    for (Case& c : cases) {
        RoomServer& server = *c.server;
        EXPECT_TRUE(WaitUntil([&] { return server.Participants(0) == 0; })) << c.what;
    }
    const u16 hanaSlot = hana.slot;
    // Gone, each server has told what its allowances kept out.
    for (Case& c : cases) c.server.reset();

    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = LogSoFar(c.log.get());
        std::printf("%s: %u seatings, %zu bytes of log in the minute\n", c.what, c.seatings.load(), c.minuteSize);
        EXPECT_LE(c.minuteSize, c.bound);
        for (u32 a = 0; a < c.addresses; ++a) {
            const u32 ip = kFirstAddress + 0x10 * u32(&c - cases) + a;
            const std::string address =
                "address 127.0." + std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF) + ": ";
            for (const char* about : {"seated players", "connections"})
                EXPECT_TRUE(Told(said, address, about)) << address << "never went past its lines about its " << about;
        }
    }
    const std::string said = LogSoFar(cases[0].log.get());
    const std::string slot = "slot " + std::to_string(hanaSlot);
    // Hers is the log's first seating. A member's login sent as the loops
    // stopped may be read after she left and take her slot too: every
    // seating in it has its leaving.
    const std::string hers = " seated in " + slot + "\n";
    const size_t first = said.find(" seated in slot ");
    EXPECT_TRUE(first != std::string::npos && said.compare(first, hers.size(), hers) == 0) << "Hana's seating";
    EXPECT_EQ(Lines(said, "is " + slot + "'s data connection"), 1u);
    EXPECT_EQ(Lines(said, "room 0: " + slot + " left\n"), Lines(said, "seated in " + slot + "\n")) << "Hana's leaving";
    EXPECT_EQ(said.find("address 127.0.0.96:"), std::string::npos) << "Hana's address went past an allowance";
}
