// A player who sits down as the others come back from a battle is in every
// game's room from then on. Alice, Bob and Carol, three real games, fight;
// Carol leaves the battle by the pause menu and then the room, while Alice
// and Bob fight on. Dave's game waits at the room list and logs in once the
// battle is over on the server, taking the seat Carol left, and says a
// line as his room opens. Bob's line delivers late: from his result on,
// what the server sends him waits in a relay until the server has Dave's
// line, and comes in one burst, his return's echo with Dave's row and
// line, before his room opens. Every game's room shows Dave's row from its
// opening or his coming, and goes on showing it, with one line saying he
// came, though he never readies, then his first line and the second he
// says once every room shows him, each once; Alice's and Bob's games played
// the battle alike, Carol's leaving included.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"
#include "support/TcpRelay.h"

TEST(OnlineEndToEnd, APlayerSeatedAsTheFightersComeBackIsInEveryGamesRoomAtOnce)
{
    PlayFolder alice("Alice"), bob("Bob"), carol("Carol"), dave("Dave");
    RoomServerConfig config{0, 4, "Seat room", 0};
    const ServerLog serverLog(alice.temp / "server.txt");
    config.log = serverLog.file;
    const u16 ports = RoomPorts(2992), relayPorts = u16(ports + 5);
    RoomServer server(1, config, ports, u16(ports + 1000));
    ASSERT_TRUE(server.Listening()) << "the seat test's room ports are taken";
    // Bob's two connections pass the relay; nothing of his is held on the way up.
    TcpRelay relay({{relayPorts, ports, true}, {u16(relayPorts + 1000), u16(ports + 1000), false}},
                   [](const u8*, u32) { return false; });
    ASSERT_TRUE(relay.Listening()) << "the seat test's relay ports are taken";

    const std::string bobBack = alice.temp / "bob-back", daveGo = alice.temp / "dave-go",
                      daveAgain = alice.temp / "dave-again", goClose = alice.temp / "go-close";
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += ScriptStep(37500, "wait members 3");
    b += ScriptStep(41000, "key F1");
    c += ScriptStep(41300, "key F1");
    a += ScriptStep(42500, "key F1");
    for (std::string* s : {&a, &b, &c}) *s += ScriptStep(47500, "wait battle running");
    // Carol goes back to the room, then leaves it for the login form.
    c += LeaveToRoom(48000) + ScriptStep(51000, "wait scene room") + ScriptStep(52000, "key Escape") +
         ScriptStep(53000, "wait login input") + ScriptStep(54000, "close");
    // Alice steps through her result at once; Bob, once his line is held.
    a += ScriptStep(48000, "wait result lost");
    b += ScriptStep(48000, "wait result won") + ScriptStep(48100, "waitfile " + bobBack);
    // Results at a player's pace.
    for (std::string* s : {&a, &b}) {
        *s += ScriptStep(48200, "pace 60");
        for (int t = 49000; t <= 54000; t += 1000) *s += ScriptStep(t, "key Enter");
    }
    // From his return on Bob's machine is busy: his game waits its frames
    // for the server's answer (a fixed count) at a third of a player's pace,
    // however long Dave takes to sit down and speak, until his room opens.
    b += ScriptStep(54500, "pace 20") + ScriptStep(55000, "wait scene room") + ScriptStep(55100, "pace 60");
    // Dave waits at the room list until the battle is over on the server.
    std::string d = LoginSteps();
    const std::string enter = "26000 key Enter\n";
    ASSERT_NE(d.find(enter), std::string::npos);
    d.insert(d.find(enter), ScriptStep(25600, "waitfile " + daveGo));
    // His first line as his room opens, his second once every room shows him.
    d += ScriptStep(29500, "text Dave-hi-1") + ScriptStep(30000, "key Enter") +
         ScriptStep(30500, "waitfile " + daveAgain) + ScriptStep(31000, "text Dave-hi-2") +
         ScriptStep(31500, "key Enter");
    for (std::string* s : {&a, &b, &d})
        *s += ScriptStep(60000, "wait scene room") + ScriptStep(60100, "waitfile " + goClose) +
              ScriptStep(60200, "close");
    for (auto [f, s] : {std::pair{&alice, &a}, std::pair{&bob, &b}, std::pair{&carol, &c}, std::pair{&dave, &d}})
        ASSERT_TRUE(f->temp.Write("play.script", *s));

    const char* const names[4] = {"Alice", "Bob", "Carol", "Dave"};
    PlayFolder* const folders[4] = {&alice, &bob, &carol, &dave};
    auto story = [&] {
        return GamesStory({{"Alice", &alice}, {"Bob", &bob}, {"Carol", &carol}, {"Dave", &dave}}, &serverLog);
    };
    std::vector<std::unique_ptr<GameProcess>> games;
    auto start = [&](PlayFolder& f, u16 port) {
        games.push_back(std::make_unique<GameProcess>(
            f.exe, f.run,
            f.Env({"QUILLON_TEST_ROOM_LOG=1", "QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=600",
                   "QUILLON_TEST_FALL_SLOTS=0", PortSwitch(port)}),
            f.temp / "err.txt"));
        return games.back()->Started();
    };
    // Rows 0, 1 and 2 in that order; Dave at the room list meanwhile.
    ASSERT_TRUE(start(alice, ports) && Seated(server, 1)) << story();
    ASSERT_TRUE(start(bob, relayPorts) && Seated(server, 2)) << story();
    ASSERT_TRUE(start(carol, ports) && Seated(server, 3)) << story();
    ASSERT_TRUE(start(dave, ports)) << story();
    // Carol's game ends by itself; the others' ending stops every wait.
    auto running = [&] { return games[0]->Running() && games[1]->Running() && games[3]->Running(); };

    // Bob's result is in: from now on what the server sends him waits.
    ASSERT_TRUE(WaitFor(300, [&] { return !HashLog(bob.run + "/BattleHash.log").result.empty() || !running(); }))
        << "Bob's battle was never decided" << story();
    relay.HoldReplies();
    ASSERT_TRUE(alice.temp.Write("bob-back", ""));
    // Carol is gone and the battle is over: Dave logs in, and sits in her row.
    ASSERT_TRUE(WaitFor(300, [&] {
        return (server.Participants(0) == 2 && !server.BattleRunning(0) && server.SeatsUsed(0) == 2) || !running();
    })) << "the battle never ended without Carol"
        << story();
    ASSERT_TRUE(alice.temp.Write("dave-go", ""));
    // The server has Dave's first line: Bob's game gets it in the burst.
    auto serverHas = [&](const std::string& line) {
        for (const auto& m : server.Received(0))
            if (m[0] == 15 && m.size() >= 5 + size_t(m[3]) && std::string(m.begin() + 5, m.begin() + 5 + m[3]) == line)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(300, [&] { return serverHas("Dave-hi-1") || !running(); }))
        << "Dave never sat down and spoke" << story();
    relay.ReleaseReplies();

    // Every game's room after the battle (Dave's after his login) shows
    // row 2 from some line on, and on every line after.
    const std::string entered = "---Dave 进入房间---";
    auto shown = [&](int i) {
        const RoomLog log(folders[i]->run + "/Room.log");
        return log.rooms == (i == 3 ? 1 : 2) && log.Last() && log.Last()->seated.count(2);
    };
    EXPECT_TRUE(WaitFor(300, [&] { return (shown(0) && shown(1) && shown(3)) || !running(); }))
        << "a game's room never showed Dave" << story();
    ASSERT_TRUE(alice.temp.Write("dave-again", ""));
    const std::string again = "Dave:Dave-hi-2";
    auto heard = [&](int i) {
        const std::vector<std::string> chat = RoomLog(folders[i]->run + "/Room.log").Chat();
        return std::find(chat.begin(), chat.end(), again) != chat.end();
    };
    EXPECT_TRUE(WaitFor(300, [&] { return (heard(0) && heard(1) && heard(3)) || !running(); }))
        << "a game's room never showed Dave's second line" << story();
    // The rooms as they stand, before the games close.
    const std::string told = story();
    std::vector<RoomLog> logs;
    for (PlayFolder* f : folders) logs.emplace_back(f->run + "/Room.log");
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    for (int i : {0, 1, 3}) EXPECT_EQ(games[size_t(i)]->Wait(std::chrono::seconds(300)), 0) << names[i] << told;
    EXPECT_EQ(games[2]->Wait(std::chrono::seconds(300)), 0) << "Carol" << told;

    // Bob's room opened with Dave in it: his row came in the burst with
    // Bob's return, and that room never showed its rows without him.
    for (int i : {0, 1, 3}) {
        SCOPED_TRACE(std::string(names[i]) + "'s room");
        const RoomLog& log = logs[size_t(i)];
        ASSERT_EQ(log.rooms, i == 3 ? 1 : 2) << told;
        bool seen = false;
        for (const RoomLog::Line& l : log.lines) {
            if (!l.said.empty() || !l.chat.empty()) continue;
            EXPECT_FALSE((seen || i == 1) && !l.rows.seated.count(2)) << "rows without Dave: " << l.rows.Text() << told;
            EXPECT_FALSE(l.rows.ready.count(2)) << "Dave readied" << told;
            seen = seen || l.rows.seated.count(2);
        }
        EXPECT_TRUE(seen) << told;
        // The line that he came, then his two, each once, whatever came between.
        std::vector<std::string> his;
        for (const std::string& line : log.Chat())
            if (line == entered || line.rfind("Dave:", 0) == 0) his.push_back(line);
        EXPECT_EQ(his, (std::vector<std::string>{entered, "Dave:Dave-hi-1", again})) << told;
    }

    // Alice's and Bob's games played the battle alike, Carol's going included.
    const HashLog hashA(alice.run + "/BattleHash.log"), hashB(bob.run + "/BattleHash.log");
    int first = -1;
    const auto [common, differ] = Compare(hashA, hashB, 0, &first);
    EXPECT_GE(common, 300) << told;
    EXPECT_EQ(differ, 0) << "first at frame " << first << told;
    EXPECT_EQ(hashA.result, "lost");
    EXPECT_EQ(hashB.result, "won");
}
