// A ready that crosses a change to the room on its way counts for nothing.
// Alice and Bob, two real games, sit in a room with Mallory, a spectator on
// the wire. Alice's game reaches the server through a relay that holds her
// ready on its way; meanwhile Mallory sends the room HP x10 and her own
// ready in one write, and Bob, having seen x10, readies too. Only once the
// server took all that does Alice's ready go on: it was given at HP x1 and
// would be the last one the start lacked. No battle starts; her game shows
// x10, takes the ready back and says so; and the battle starts at x10 only
// once she pressed F1 again, with her in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"
#include "support/TcpRelay.h"

TEST(OnlineEndToEnd, AReadyThatCrossedAChangeOnItsWayStartsNoBattle)
{
    PlayFolder alice("Alice"), bob("Bob");
    RoomServerConfig config{0, 4, "Crossing room", 0};
    const ServerLog serverLog(alice.temp / "server.txt");
    config.log = serverLog.file;
    const u16 ports = RoomPorts(2972), relayPorts = u16(ports + 5);
    RoomServer server(1, config, ports, u16(ports + 1000));
    ASSERT_TRUE(server.Listening()) << "the crossing test's room ports are taken";
    // Alice's game connects through the relay on both connections; on her
    // game connection it holds her first ready and all she sends after it.
    // What the server sends her goes on at once: her game takes the change
    // while its ready is still on the way, as over a slow line.
    TcpRelay relay({{relayPorts, ports, true}, {u16(relayPorts + 1000), u16(ports + 1000), false}},
                   [](const u8* m, u32 size) { return size >= 5 && m[0] == 8 && GetU32(m + 1) == 1; });
    ASSERT_TRUE(relay.Listening()) << "the crossing test's relay ports are taken";

    const std::string again = alice.temp / "again", bobGo = alice.temp / "bob-go", goClose = alice.temp / "go-close";
    // Both wait for Mallory's seat as a spectator (a change to the sides
    // takes back the readies given before it). Alice readies at once, and
    // again once the test says her first ready was dealt with; Bob readies
    // once his game showed HP x10.
    std::string a = LoginSteps(), b = LoginSteps();
    for (std::string* s : {&a, &b}) *s += ScriptStep(37500, "wait members 3") + WaitTeam(38000, 2, 100);
    a += ScriptStep(39000, "key F1");
    a += ReadyAgainWhenTold(again);
    b += ScriptStep(39000, "waitfile " + bobGo) + ScriptStep(39400, "key F1");
    for (std::string* s : {&a, &b}) *s += CloseInBattleWhenTold(goClose);
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));

    auto logOf = [](const PlayFolder& f) { return RoomLog(f.run + "/Room.log"); };
    auto story = [&] { return GamesStory({{"Alice", &alice}, {"Bob", &bob}}, &serverLog); };
    // Alice first, so she hosts: rows 0 and 1, on squads 0 and 1.
    std::vector<std::unique_ptr<GameProcess>> games;
    for (auto [f, port] : {std::pair{&alice, relayPorts}, std::pair{&bob, ports}}) {
        games.push_back(std::make_unique<GameProcess>(
            f->exe, f->run, f->Env({"QUILLON_TEST_ROOM_LOG=1", PortSwitch(port)}), f->temp / "err.txt"));
        ASSERT_TRUE(games.back()->Started() && Seated(server, u32(games.size()))) << story();
    }
    roomwire::Client mallory(server, "Mallory");
    ASSERT_TRUE(mallory.Seated());
    mallory.game->Send(roomwire::PlayerSlot(mallory.slot, 3, 100, 1, 0));
    auto running = [&] { return games[0]->Running() && games[1]->Running(); };
    // Mallory keeps her seat as a game does while she waits, and takes in
    // what the room sends her: the start, and Alice's word that her game
    // set the battle up.
    bool started = false, aliceLoaded = false;
    auto waitHeard = [&](auto done) {
        return WaitFor(300, [&] {
            roomwire::KeepHeard(mallory);
            mallory.game->Pump();
            for (const std::vector<u8>& m : mallory.game->got) {
                if (m[0] == 7) started = true;
                if (started && m.size() >= 3 && m[0] == 8 && GetU16(m.data() + 1) == 0) aliceLoaded = true;
            }
            mallory.game->got.clear();
            return done() || !running();
        });
    };
    const u16 aliceBit = 1u << 0, bobBit = 1u << 1, malloryBit = u16(1u << mallory.slot);

    // Alice pressed F1: her ready is on its way, and stays there.
    ASSERT_TRUE(waitHeard([&] { return relay.Holding(); })) << story();
    // The room's settings with HP x10, then Mallory's ready for them, in one write.
    std::vector<u8> settings = roomwire::Msg(4, 37, {{1, 1}, {5, 2}, {10, u32(-1)}, {22, 5}}, {{9, 1}});
    for (size_t at : {14u, 18u, 28u}) PutF32(settings.data() + at, at == 14 ? 10.0f : 1.0f);
    const u32 stakes = server.Stakes(0);
    const std::vector<u8> ready = roomwire::ReadyMsg(stakes + 1);
    ASSERT_TRUE(mallory.game->SendTogether({settings, ready}));
    // Taken by the room in this order (the games' pings pass in its log too).
    auto taken = [&](const std::vector<std::vector<u8>>& messages) {
        const std::vector<std::vector<u8>> log = server.Received(0);
        auto at = log.begin();
        for (const std::vector<u8>& m : messages)
            if ((at = std::find(at, log.end(), m)) == log.end()) return false;
        return true;
    };
    auto bothTaken = [&] { return taken({settings, ready}); };
    ASSERT_TRUE(waitHeard(bothTaken)) << story();
    EXPECT_EQ(server.ReadySeats(0), malloryBit) << story();

    // Bob readies at x10 once his game shows it; Alice's game takes the
    // change while its ready is still held, takes that ready back and says so.
    const std::string x10 = "hp=10.00", withdrawn = "房间设置或对阵已变更，请确认后重新准备";
    auto showsX10 = [&](const PlayFolder& f) {
        return ReadWhileWritten(f.run + "/Room.log").find("\nsettings " + x10) != std::string::npos;
    };
    ASSERT_TRUE(waitHeard([&] { return showsX10(bob); })) << story();
    ASSERT_TRUE(alice.temp.Write("bob-go", ""));
    auto aliceWithdrew = [&] {
        const std::vector<std::string> said = logOf(alice).Said();
        return showsX10(alice) && std::find(said.begin(), said.end(), withdrawn) != said.end();
    };
    ASSERT_TRUE(waitHeard([&] { return server.ReadySeats(0) == (bobBit | malloryBit) && aliceWithdrew(); }))
        << story();
    ASSERT_TRUE(relay.Holding());

    // Her ready goes on, given at x1, and behind it the cancel her game sent
    // when it took the change: the server drops the ready and takes the
    // cancel, or (as it once did) counts the ready and starts the battle
    // at x10 at once.
    relay.Release();
    const std::vector<u8> cancel = roomwire::ReadyMsg(stakes, 0);
    ASSERT_TRUE(waitHeard([&] { return server.BattleRunning(0) || taken({settings, ready, cancel}); })) << story();
    ASSERT_FALSE(server.BattleRunning(0)) << "a battle started at a ready given before the change" << story();
    EXPECT_EQ(server.ReadySeats(0), bobBit | malloryBit) << "her ready given at x1 counts at x10" << story();
    // Until she readies again her room never showed her row ready.
    const RoomLog before = logOf(alice);
    for (const RoomLog::Line& l : before.lines)
        EXPECT_FALSE(l.rows.ready.count(0)) << "her row shown ready beside " << l.settings << story();

    // F1 again, now under x10: the battle starts with her in it.
    ASSERT_TRUE(alice.temp.Write("again", ""));
    ASSERT_TRUE(waitHeard([&] { return aliceLoaded; })) << "no battle with Alice after her second F1" << story();
    EXPECT_TRUE(server.BattleRunning(0) && (server.SeatsInBattle(0) & aliceBit)) << story();
    const std::string told = story();
    const RoomLog aliceLog = logOf(alice);
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    for (auto& g : games) EXPECT_EQ(g->Wait(std::chrono::seconds(300)), 0) << told;
    // She fights at the stakes she readied under again, and never had to
    // decline a start.
    EXPECT_EQ(aliceLog.Settings().rfind(x10, 0), 0u) << "the battle's settings" << told;
    for (const RoomLog::Line& l : aliceLog.lines) EXPECT_EQ(l.said.find("未参加本场对战"), std::string::npos) << told;
}
