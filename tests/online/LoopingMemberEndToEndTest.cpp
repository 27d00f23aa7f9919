// Two real games sit in a room while a member from another address logs in
// and leaves over and over as fast as the server answers: each game's room
// tells of a few dozen of the looper's comings and goings, not tens of
// thousands, and a line Alice says meanwhile shows among them; once the
// looper stops, both ready and their battle starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"
#include "support/RoomSeats.h"

TEST(OnlineEndToEnd, AMemberLoggingInAndLeavingOverAndOverFloodsNeitherGameInTheRoom)
{
    PlayFolder alice("Alice"), bob("Bob");
    RoomServerConfig config{0, 4, "Looping room", 0};
    const ServerLog serverLog(alice.temp / "server.txt");
    config.log = serverLog.file;
    const u16 ports = RoomPorts(2552);
    RoomServer server(1, config, ports, u16(ports + 1000));
    ASSERT_TRUE(server.Listening()) << "the looping test's room ports are taken";

    // Alice speaks during the loop and shoots her room once the test saw her
    // line there; both ready once the looper is gone.
    const std::string say = alice.temp / "say", shoot = alice.temp / "shoot", goReady = alice.temp / "go-ready",
                      goClose = alice.temp / "go-close";
    std::string a = LoginSteps(), b = LoginSteps();
    for (std::string* s : {&a, &b}) *s += ScriptStep(31000, "wait members 2");
    a += ScriptStep(32000, "waitfile " + say) + ScriptStep(32100, "text Alice-hi") + ScriptStep(32200, "key Enter") +
         ScriptStep(32300, "waitfile " + shoot) + ScriptStep(32310, "key VK_SNAPSHOT");
    for (std::string* s : {&a, &b})
        *s += ScriptStep(33000, "waitfile " + goReady) + ScriptStep(33500, "key F1") +
              CloseInBattleWhenTold(goClose);
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    auto story = [&] { return GamesStory({{"Alice", &alice}, {"Bob", &bob}}, &serverLog); };

    std::vector<std::unique_ptr<GameProcess>> games;
    for (const PlayFolder* f : {&alice, &bob}) {
        games.push_back(std::make_unique<GameProcess>(
            f->exe, f->run, f->Env({"QUILLON_TEST_ROOM_LOG=1", PortSwitch(ports)}), f->temp / "err.txt"));
        ASSERT_TRUE(games.back()->Started() && Seated(server, u32(games.size()))) << story();
    }
    auto running = [&] { return games[0]->Running() && games[1]->Running(); };
    auto chatOf = [](const PlayFolder& f) { return RoomLog(f.run + "/Room.log").Chat(); };
    auto shows = [&](const PlayFolder& f, const std::string& line) {
        const std::vector<std::string> chat = chatOf(f);
        return std::find(chat.begin(), chat.end(), line) != chat.end();
    };

    // From 127.0.0.2 for 30 s of the wall clock; Alice speaks 15 s in, and
    // shoots her room as soon as it shows her line.
    std::atomic<bool> stop{false};
    std::atomic<u32> seatings{0};
    std::thread looper([&] { roomwire::LoopLogins(server, roomwire::kLoopback + 1, stop, seatings); });
    const u32 start = plat::TimeGetTime();
    bool spoke = false, shot = false;
    while (plat::TimeGetTime() - start < 30000 && running()) {
        if (!spoke && plat::TimeGetTime() - start >= 15000) spoke = alice.temp.Write("say", "");
        if (spoke && !shot && shows(alice, "Alice:Alice-hi")) shot = alice.temp.Write("shoot", "");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    looper.join();
    EXPECT_TRUE(shot) << "Alice's line never showed in her room" << story();
    // The looper's last seating is over before anyone readies: its leaving
    // would take their readies back.
    ASSERT_TRUE(WaitFor(300, [&] { return server.Participants(0) == 2; })) << story();
    ASSERT_TRUE(alice.temp.Write("go-ready", ""));
    ASSERT_TRUE(WaitFor(300, [&] { return server.BattleRunning(0) || !running(); })) << "no battle after the loop"
                                                                                      << story();
    EXPECT_EQ(server.SeatsInBattle(0), 0x3u) << story();
    const std::string told = story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    for (auto& g : games) EXPECT_EQ(g->Wait(std::chrono::seconds(300)), 0) << told;

    // The server seated the looper a few times at once, then about once a
    // second; each game told of those comings and goings, no more.
    std::printf("the looper was seated %u times\n", seatings.load());
    EXPECT_GE(seatings.load(), config.seatingsAtOnce) << told;
    EXPECT_NE(told.find("seated faster than games are"), std::string::npos) << "the looper never reached the bound"
                                                                             << told;
    for (const PlayFolder* f : {&alice, &bob}) {
        u32 looper = 0;
        for (const std::string& line : chatOf(*f)) looper += line.rfind("---Looper ", 0) == 0;
        // A login sent as the loop stopped may be seated unseen by it.
        EXPECT_LE(looper, 2 * seatings.load() + 2) << told;
        EXPECT_LE(looper, 100u) << f->temp.Read("err.txt");
    }
    // Alice's own line, white among the looper's green and red ones, is in
    // her chat's ten lines when her game shoots.
    plat::Image room;
    ASSERT_TRUE(alice.Shot(0, room, "online_room_looper")) << told;
    auto white = [](u32 p) { return (p >> 16 & 0xFF) > 220 && (p >> 8 & 0xFF) > 220 && (p & 0xFF) > 220; };
    EXPECT_GT(CountPixels(room, 22, 480, 729, 720, white), 100u) << "Alice's line is gone from her chat";
}
