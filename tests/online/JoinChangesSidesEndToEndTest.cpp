// A ready is for the sides it was given beside: a player who comes into the
// room takes back the readies given before him. Under the two-squad rule
// the server seats players in squads 0 and 1 in turn: Mallory, a fighter on
// the wire, sits first in squad 0, then Alice, a real game, in squad 1, and
// Alice readies for one against one. Only then does Bob's game log in, and
// the server seats him in Mallory's squad. He readies, and so does Mallory:
// no battle starts, one against two, on Alice's ready; her game says Bob came
// and the sides changed, and the battle starts with all three only once she
// pressed F1 again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"
#include "support/RoomWire.h"

TEST(OnlineEndToEnd, APlayerWhoJoinsTakesBackTheReadiesGivenBeforeHim)
{
    PlayFolder alice("Alice"), bob("Bob");
    RoomServerConfig config{4, 4, "Joining room", 0};
    const ServerLog serverLog(alice.temp / "server.txt");
    config.log = serverLog.file;
    // Mallory is stepped between the test's checks: a slow start of the
    // games on a loaded machine must not cost her the seat.
    config.seatTimeoutMs = 600000;
    const u16 ports = RoomPorts(2982);
    RoomServer server(1, config, ports, u16(ports + 1000));
    ASSERT_TRUE(server.Listening()) << "the joining test's room ports are taken";

    const std::string again = alice.temp / "again", goClose = alice.temp / "go-close";
    // Alice readies once she sees Mallory, and again once the test says her
    // first ready was dealt with; Bob readies once he sits in the room.
    std::string a = LoginSteps() + ScriptStep(37500, "wait members 2") + ScriptStep(39000, "key F1");
    // A picture of her room once her ready went back, the line in its chat.
    a += ScriptStep(39050, "wait ready 0") + ScriptStep(39080, "key VK_SNAPSHOT") + ReadyAgainWhenTold(again);
    std::string b = LoginSteps() + ScriptStep(37500, "wait members 3") + ScriptStep(39000, "key F1");
    for (std::string* s : {&a, &b}) *s += CloseInBattleWhenTold(goClose);
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));

    auto logOf = [](const PlayFolder& f) { return RoomLog(f.run + "/Room.log"); };
    auto story = [&] { return GamesStory({{"Alice", &alice}, {"Bob", &bob}}, &serverLog); };

    // Mallory first: slot 0, squad 0. She keeps in step with Alice's game
    // once the battle runs.
    roomwire::Client mallory(server, "Mallory");
    ASSERT_TRUE(mallory.Seated() && mallory.slot == 0);
    roomwire::Fighter m(mallory, 1, 0x7);
    std::vector<std::unique_ptr<GameProcess>> games;
    auto start = [&](const PlayFolder& f) {
        games.push_back(std::make_unique<GameProcess>(
            f.exe, f.run, f.Env({"QUILLON_TEST_ROOM_LOG=1", PortSwitch(ports)}), f.temp / "err.txt"));
        return games.back()->Started();
    };
    auto running = [&] {
        for (auto& g : games)
            if (!g->Running()) return false;
        return true;
    };
    // Mallory is heard and takes in what the room sends her while the test
    // waits; a game that ended stops the wait.
    auto waitHeard = [&](auto done) {
        bool held = false;
        WaitFor(300, [&] {
            m.Step();
            return (held = done()) || !running();
        });
        return held;
    };
    const u16 malloryBit = 1u << 0, aliceBit = 1u << 1, bobBit = 1u << 2;

    // Alice: slot 1, squad 1. Her F1 counts for one against one.
    ASSERT_TRUE(start(alice)) << story();
    ASSERT_TRUE(waitHeard([&] { return server.Participants(0) >= 2; })) << story();
    ASSERT_TRUE(waitHeard([&] { return server.ReadySeats(0) == aliceBit; })) << "Alice's ready never counted" << story();

    // Bob comes: slot 2, squad 0, Mallory's. Once his ready counts, Mallory
    // readies for the room as it stands, the last ready the start lacked
    // had Alice's stood.
    ASSERT_TRUE(start(bob)) << story();
    ASSERT_TRUE(waitHeard([&] { return (server.ReadySeats(0) & bobBit) != 0; })) << "Bob's ready never counted"
                                                                                 << story();
    mallory.SendReady();
    ASSERT_TRUE(waitHeard([&] { return server.ReadySeats(0) == (bobBit | malloryBit) || server.BattleRunning(0); }))
        << story();
    ASSERT_FALSE(server.BattleRunning(0)) << "a battle started, one against two, on Alice's ready given before Bob came"
                                          << story();

    // Alice's game took its ready back, saying who came.
    const std::string bobCame = "Bob 进入房间，对阵已变更，请确认后重新准备";
    auto saidBobCame = [&] {
        const std::vector<std::string> said = logOf(alice).Said();
        return std::find(said.begin(), said.end(), bobCame) != said.end();
    };
    ASSERT_TRUE(waitHeard(saidBobCame)) << "Alice's game never said that Bob came" << story();
    EXPECT_FALSE(server.BattleRunning(0)) << story();
    EXPECT_EQ(server.ReadySeats(0), bobBit | malloryBit) << "Alice's taken-back ready counts again" << story();
    // Her row showed ready only before Bob came, never beside his ready row
    // nor after her game took the ready back.
    bool withdrawn = false;
    for (const RoomLog::Line& l : logOf(alice).lines) {
        withdrawn = withdrawn || l.said == bobCame;
        EXPECT_FALSE(l.rows.ready.count(1) && (withdrawn || l.rows.ready.count(2)))
            << "her row shown ready beside Bob (" << l.rows.Text() << ")" << story();
    }

    // F1 again, for the sides as they are: the battle starts with all three,
    // and Alice's game plays it (Mallory hears its key states).
    ASSERT_TRUE(alice.temp.Write("again", ""));
    ASSERT_TRUE(waitHeard([&] { return m.frame >= 0; })) << "no battle with Alice after her second F1" << story();
    EXPECT_EQ(server.SeatsInBattle(0), malloryBit | aliceBit | bobBit) << story();
    const std::string told = story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    // Mallory keeps the battle going until both games have closed.
    EXPECT_TRUE(WaitFor(300, [&] {
        m.Step();
        return std::none_of(games.begin(), games.end(), [](auto& g) { return g->Running(); });
    })) << told;
    for (auto& g : games) EXPECT_EQ(g->Wait(std::chrono::seconds(1)), 0) << told;
    // The line in her room's chat, in yellow below the green one that said
    // Bob came in.
    plat::Image room;
    ASSERT_TRUE(alice.Shot(0, room, "online_room_joined")) << told;
    auto yellow = [](u32 p) { return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 200 && (p & 0xFF) < 80; };
    auto green = [](u32 p) { return (p >> 16 & 0xFF) < 80 && (p >> 8 & 0xFF) > 200; };
    u32 below = 480;
    for (u32 y = 480; y < 740; ++y)
        if (CountPixels(room, 14, y, 726, y + 1, green) > 0) below = y + 1;
    EXPECT_GT(CountPixels(room, 14, below, 726, 740, yellow), 100u) << "no line after Bob's in the room's chat";
}
