// Real games (offscreen) and the test room server. Three log in through the
// login scene, meet in the room, chat, change a robot and a setting and a
// team, one leaves, the other two get ready and the server starts the game,
// which both enter; Bob leaves it and Alice wins alone. Three more fight an
// online battle in lockstep through a drift, a forced repair and a killed
// game to its result. Two start a battle of the tactical rule, its robots'
// HP set by their bodies. One fights on while a peer floods the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "app/net/ClientMessages.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/FileSystem.h"
#include "platform/core/Time.h"
#include "platform/gfx/Image.h"
#include "platform/net/Socket.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomWire.h"
#include "support/SoundFixtures.h"
#include "roomserver/RoomServer.h"

namespace {

namespace fs = std::filesystem;

using PlayerFolder = PlayFolder;

std::string Step(int t, const std::string& what) { return ScriptStep(t, what); }

// From `from` to `to`: forward all the way, the shot key every half second,
// and every three seconds Enter twice (an empty chat line opened and closed).
std::string Fight(int from, int to)
{
    std::string s = Step(from, "keydown Up");
    for (int t = from; t < to; t += 500) {
        if (t % 3000 == 0) {
            s += Step(t, "key Enter");
            s += Step(t + 150, "key Enter");
        } else {
            s += Step(t, "keydown X");
            s += Step(t + 250, "keyup X");
        }
    }
    return s + Step(to, "keyup Up");
}



}  // namespace

TEST(OnlineEndToEnd, ThreeGamesMeetInTheRoomOneLeavesTwoStart)
{
    // The default room ports (unless the whole set is moved): the games are
    // told none.
    const u16 port = RoomPorts(2362);
    RoomServer server(1, RoomServerConfig{0, 4, "Test room", 0}, port, u16(port + 1000));
    ASSERT_TRUE(server.Listening()) << "the default room ports are taken";
    const std::vector<std::string> moved = port == 2362 ? std::vector<std::string>{} : std::vector{PortSwitch(port)};
    PlayerFolder alice("Alice"), bob("Bob"), carol("Carol");
    // Alice logs in first (she is the host), then Bob, then Carol.
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    // Everyone sees all three before Carol leaves (she goes once the server
    // has what Alice and Bob do after their waits), and Alice and Bob see her
    // gone before the picture and the ready keys.
    const std::string goLeave = carol.temp / "go-leave";
    a += Step(30000, "wait members 3") + Step(56000, "wait members 2");
    b += Step(36000, "wait members 3") + Step(57000, "wait members 2");
    c += Step(44000, "wait members 3") + Step(44500, "waitfile " + goLeave);
    a += Step(20600, "key VK_SNAPSHOT");  // the login screen, server and ID filled in
    a += Step(40000, "text hello");
    a += Step(40500, "key Enter");
    b += Step(41000, "click 502 100");   // his robot, one to the right
    b += Step(41700, "click 898 100");   // his team, one to the right
    a += Step(42000, "click 995 488");   // network delay, one up
    c += Step(45000, "key Escape");      // Carol leaves the room
    a += Step(57000, "key VK_SNAPSHOT");  // long after Carol left, even on a loaded machine
    b += Step(58000, "key F1");
    a += Step(59000, "key F1");
    // In the battle Bob leaves for the room at once; Alice, the last team
    // standing, wins alone, passes her result and is back in the room too.
    for (std::string* s : {&a, &b}) *s += Step(61000, "wait battle running");
    b += LeaveToRoom(66000) + Step(70000, "wait scene room") + Step(72000, "close");
    a += Step(70000, "wait result won");
    for (int t = 72000; t < 84000; t += 1500) a += Step(t, "key Enter");
    a += Step(86000, "wait scene room") + Step(88000, "close");
    c += Step(60000, "close");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    ASSERT_TRUE(carol.temp.Write("play.script", c));

    std::vector<std::string> aliceEnv = moved;
    aliceEnv.insert(aliceEnv.end(), {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=300"});
    GameProcess pa(alice.exe, alice.run, alice.Env(aliceEnv), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(moved), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    GameProcess pc(carol.exe, carol.run, carol.Env(moved), carol.temp / "err.txt");
    ASSERT_TRUE(pc.Started());
    // Alice's chat line and delay and Bob's new team, each sent after its
    // game saw all three: Carol may go.
    auto metAll = [&] {
        bool chat = false, delay = false;
        std::vector<u8> teams;
        for (const auto& m : server.Received(0)) {
            chat = chat || m[0] == 15;
            delay = delay || (m[0] == 4 && m.size() == 37 && m[5] == 3);
            if (m[0] == 1 && m.size() >= 35 && m[1] == 1) teams.push_back(m[31]);
        }
        return chat && delay && teams.size() >= 2 && teams.front() != teams.back();
    };
    EXPECT_TRUE(WaitFor(400, metAll)) << "Alice and Bob never chatted and changed the room with Carol in it\nAlice: "
                                      << alice.temp.Read("err.txt") << "\nBob: " << bob.temp.Read("err.txt");
    ASSERT_TRUE(carol.temp.Write("go-leave", ""));
    // Generous: three games on a loaded machine.
    EXPECT_EQ(pc.Wait(std::chrono::seconds(500)), 0) << carol.temp.Read("err.txt");
    EXPECT_EQ(pa.Wait(std::chrono::seconds(500)), 0) << alice.temp.Read("err.txt");
    EXPECT_EQ(pb.Wait(std::chrono::seconds(300)), 0) << bob.temp.Read("err.txt");
    EXPECT_TRUE(server.StartValue(0) != 0) << "the server never started the game\nAlice: " << alice.temp.Read("err.txt")
                                           << "\nBob: " << bob.temp.Read("err.txt") << "\nCarol: " << carol.temp.Read("err.txt");

    // What the server saw, in order: three logins, the chat line, Bob's
    // robot change, the delay change, and both ready.
    int logins = 0, chats = 0, slots = 0, settings = 0, ready = 0, returns = 0;
    std::vector<u8> bobTeams;
    for (const auto& m : server.Received(0)) {
        logins += m[0] == 0;
        chats += m[0] == 15;
        slots += m[0] == 1;
        if (m[0] == 1 && m.size() >= 35 && m[1] == 1) bobTeams.push_back(m[31]);
        settings += m[0] == 4 && m.size() == 37 && m[5] == 3;
        ready += m[0] == 8 && m.size() == 9 && m[1] == 1;
        returns += m[0] == 9;
    }
    EXPECT_EQ(logins, 3);
    EXPECT_EQ(chats, 1);
    EXPECT_GE(slots, 2);
    ASSERT_GE(bobTeams.size(), 2u);
    EXPECT_NE(bobTeams.front(), bobTeams.back()) << "Bob's team never changed";
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(returns, 2) << "Bob's leaving and Alice's return after her result";
    EXPECT_EQ(HashLog(alice.run + "/BattleHash.log").result, "won") << alice.temp.Read("err.txt");

    // Alice's room: both names in their rows, the chat line and Carol's
    // leaving line in the chat panel.
    std::vector<std::string> shots;
    for (const auto& e : fs::directory_iterator(alice.run + "/ScreenShot")) shots.push_back(e.path().string());
    std::sort(shots.begin(), shots.end());
    ASSERT_EQ(shots.size(), 2u);
    auto load = [](const std::string& path, plat::Image& image) {
        std::string bytes;
        return plat::ReadWholeFile(path.c_str(), bytes) && plat::DecodeImage(bytes.data(), bytes.size(), &image);
    };
    plat::Image login, image;
    ASSERT_TRUE(load(shots[0], login));
    ASSERT_TRUE(load(shots[1], image));
    ASSERT_EQ(image.width, 1024u);
    auto bright = [](u32 p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
    // The login screen: the server's address and the ID in their fields.
    EXPECT_GT(CountPixels(login, 262, 129, 500, 156, bright), 30u) << "the address field";
    EXPECT_GT(CountPixels(login, 263, 181, 500, 208, bright), 30u) << "the ID field";
    fs::copy_file(shots[0], "online_login.png", fs::copy_options::overwrite_existing);
    shots.erase(shots.begin());
    auto green = [](u32 p) { return ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 80 && (p & 0xFF) < 80; };
    auto white = [](u32 p) { return ((p >> 16) & 0xFF) > 220 && ((p >> 8) & 0xFF) > 220 && (p & 0xFF) > 220; };
    EXPECT_GT(CountPixels(image, 520, 73, 800, 96, green), 40u) << "Alice's own row";
    EXPECT_GT(CountPixels(image, 520, 115, 800, 138, white), 40u) << "Bob's row";
    EXPECT_GT(CountPixels(image, 22, 480, 729, 600, white), 60u) << "the chat lines";
    EXPECT_LT(CountPixels(image, 520, 157, 800, 180, white), 10u) << "Carol's row, empty once she left";
    auto leaving = [](u32 p) { return ((p >> 16) & 0xFF) > 220 && ((p >> 8) & 0xFF) < 60; };
    EXPECT_GT(CountPixels(image, 22, 480, 729, 600, leaving), 40u) << "Carol's leaving line";
    // Kept beside the other test pictures for a look.
    const std::string shot = "online_room.png";
    fs::copy_file(shots[0], shot, fs::copy_options::overwrite_existing);
}

// ---- the online battle: three real games and the test server -------------------------


// Alice (the host) and Bob on one team, Carol on another, a computer robot on
// a third. Bob's game drifts on purpose early on: the check bytes catch it
// and the repair from Alice's robots puts it right. Then the server forces a
// repair. Then Carol's game is killed, and the others go on; the computer's
// robot falls and Alice and Bob win. Every game simulated the same frames as
// Alice's in every run, both saw the same result and both end in the room.
TEST(OnlineEndToEnd, BattleRepairsDriftAndForcedRepairOutlivesAKilledGameAndEndsInOneResult)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Battle room", 0}, RoomPorts(2372), u16(RoomPorts(2372) + 1000));
    ASSERT_TRUE(server.Listening()) << "the battle test's room ports are taken";
    PlayerFolder alice("Alice"), bob("Bob"), carol("Carol");
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += Step(37500, "wait members 3") + Step(47500, "wait scene battle");
    b += Step(38000, "click 882 100");  // Bob's team, one to the left: Alice's
    a += Step(38000, "click 931 208");  // a computer robot in row 4
    a += Step(39000, "click 898 184");  // on the team to the right
    b += WaitTeam(40900, 3, 1);
    a += WaitTeam(41900, 1, 0);
    b += Step(41000, "key F1");
    c += Step(41500, "key F1");
    a += Step(42000, "key F1");
    // However long the battle takes on a loaded machine, the result is
    // waited for and passed with Enter, and then the room; each closes only
    // once the test saw both back there, however far apart their games run.
    const std::string goClose = alice.temp / "go-close";
    for (std::string* s : {&a, &b}) {
        *s += Fight(48000, 75000) + Step(76000, "wait result won");
        for (int t = 77000; t < 89000; t += 1500) *s += Step(t, "key Enter");
        *s += Step(90000, "wait scene room") + Step(91000, "waitfile " + goClose) + Step(92000, "close");
    }
    c += Fight(48000, 140000);
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    ASSERT_TRUE(carol.temp.Write("play.script", c));
    // From frame 400 of a run the computer's robot falls, and so does
    // Carol's once her game is gone: the battle outlives the repairs and
    // ends after the kill.
    const std::vector<std::string> same = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_ENEMY_HP=1",
                                           "QUILLON_TEST_FALL_FRAME=400", PortSwitch(RoomPorts(2372))};
    std::vector<std::string> drift = same;
    drift.push_back("QUILLON_TEST_DESYNC_FRAME=60");

    GameProcess pa(alice.exe, alice.run, alice.Env(same), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(drift), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    std::optional<GameProcess> pc(std::in_place, carol.exe, carol.run, carol.Env(same), carol.temp / "err.txt");
    ASSERT_TRUE(pc->Started());
    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log",
                      logC = carol.run + "/BattleHash.log";
    // Once the drift is repaired and the battle has run a while again, the
    // server asks for a repair; a while after that Carol's game dies.
    const bool repaired = WaitFor(500, [&] { return HashLog(logA).Last(1) >= 120; });
    // What each game ran and said, for a failure's report.
    auto story = [&] {
        std::string out;
        for (const auto& [name, log, folder] : {std::tuple{"Alice", logA, &alice}, {"Bob", logB, &bob}, {"Carol", logC, &carol}}) {
            const HashLog h(log);
            out += std::string("\n") + name + ": runs";
            for (int run = 0; run < h.runs; ++run) out += " " + std::to_string(h.Last(run) + 1);
            out += " result " + h.result + "\n" + folder->temp.Read("err.txt");
        }
        return out;
    };
    ASSERT_TRUE(repaired) << "the drift was never repaired" << story();
    // The check bytes the games sent for each frame before the first of them
    // reported its state to the repair the server opened on seeing them
    // differ (the forced one below comes without).
    std::map<u32, std::set<u8>> checks;
    bool asked = false;
    for (const auto& m : server.Received(0)) {
        if ((asked = m[0] == 21)) break;
        if (m[0] == 14 && m.size() == 9) checks[GetU32(m.data() + 1)].insert(m[7]);
    }
    server.ForceRepair(0);
    ASSERT_TRUE(WaitFor(300, [&] { return HashLog(logA).Last(2) >= 120; })) << "the forced repair never ended" << story();
    pc.reset();
    EXPECT_TRUE(WaitFor(400, [&] { return server.Participants(0) == 2 && !server.BattleRunning(0); }))
        << "Alice and Bob never both in the room" << story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    EXPECT_EQ(pb.Wait(std::chrono::seconds(300)), 0) << bob.temp.Read("err.txt");
    EXPECT_EQ(pa.Wait(std::chrono::seconds(300)), 0) << alice.temp.Read("err.txt");
    int returns = 0;
    for (const auto& m : server.Received(0)) returns += m[0] == 9;
    EXPECT_EQ(returns, 2);

    const HashLog la(logA), lb(logB), lc(logC);
    ASSERT_EQ(la.runs, 3) << "a drift repair and a forced one";
    EXPECT_EQ(lb.runs, 3);
    // Before the drift all the same, after it Bob's not, till the repair.
    // The first to find the drift ran into frame 62 (the drift at 60, two
    // frames of input delay); the server's word may reach a slower game
    // before it finished frame 60, so Bob's log shows his drifted frames
    // only as far as he ran them.
    int first = -1;
    const auto [common0, differ0] = Compare(la, lb, 0, &first);
    EXPECT_GE(common0, 60);
    EXPECT_EQ(differ0, std::max(0, std::min(la.Last(0), lb.Last(0)) - 59)) << "Bob's frames from 60 differ";
    if (differ0 > 0) {
        EXPECT_EQ(first, 60);
    }
    // The server saw the drift in two games' key states for frame 60, each
    // sent once its game had run frame 59; the run stopped where the
    // slowest game's key states ended, so every game ran up to the same
    // frame, which is 59 at least.
    EXPECT_GE(std::max({la.Last(0), lb.Last(0), lc.Last(0)}), 59) << "a repair before the drift was found";
    EXPECT_EQ(la.Last(0), lb.Last(0)) << "the games stopped the run at different frames";
    EXPECT_EQ(la.Last(0), lc.Last(0)) << "the games stopped the run at different frames";
    // The drift was found, whatever the logs show of it: every game agreed
    // on each frame's check byte up to 59, Bob's disagreed from frame 60 on,
    // and then the games reported. (Two draws of the generator fall on one
    // byte now and then: some frame from 60 on shows both.)
    ASSERT_TRUE(asked) << "no game reported its state to a repair";
    bool disagreed = false;
    for (const auto& [frame, seen] : checks) {
        if (frame < 60) {
            EXPECT_EQ(seen.size(), 1u) << "frame " << frame << " disagreed before the drift";
        }
        disagreed = disagreed || (frame >= 60 && seen.size() > 1);
    }
    EXPECT_TRUE(disagreed) << "no check byte ever showed Bob's drift";
    EXPECT_EQ(Compare(la, lc, 0).second, 0);
    // Every later run the same in every game, up to where each left it.
    for (int run = 1; run < 3; ++run) {
        for (const HashLog* other : {&lb, &lc}) {
            const auto [common, differ] = Compare(la, *other, run);
            EXPECT_GE(common, 100) << "run " << run;
            EXPECT_EQ(differ, 0) << "run " << run;
        }
    }
    // The killed game did not hold the others up, and they ended as one.
    EXPECT_GT(la.Last(2), lc.Last(2) + 150) << "Alice's battle stopped with Carol's game";
    EXPECT_EQ(la.Last(2), lb.Last(2));
    EXPECT_EQ(la.result, "won");
    EXPECT_EQ(lb.result, "won");
}

// Carol's game dies as the server starts the game, before it loaded or sent
// a key state. Alice and Bob, still loading, stop waiting for her, remove her
// at the first frame she never covered, fight the same battle to one result,
// and back in the room can get ready and start again: her row is gone. In
// that second game, on squads apart again, Bob goes back to the room before
// his first key state: Alice drops him at once, wins alone and is back in the
// room with him.
TEST(OnlineEndToEnd, APlayerLostWhileTheOthersLoadHoldsNoOneAndTheRoomStartsAgain)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Departure room", 0}, RoomPorts(2382), u16(RoomPorts(2382) + 1000));
    ASSERT_TRUE(server.Listening()) << "the departure test's room ports are taken";
    PlayerFolder alice("Alice"), bob("Bob"), carol("Carol");
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += Step(37500, "wait members 3");
    b += Step(38000, "click 882 100");  // Bob's team, one to the left: Alice's
    b += Step(41000, "key F1");
    c += WaitTeam(41400, 1, 0) + Step(41500, "key F1");
    a += WaitTeam(41900, 1, 0) + Step(42000, "key F1");
    for (std::string* s : {&a, &b}) {
        *s += Step(47500, "wait scene battle") + Fight(48000, 75000) + Step(76000, "wait result won");
        for (int t = 77000; t < 89000; t += 1500) *s += Step(t, "key Enter");
        *s += Step(90000, "wait scene room");
        // Alice readies once Bob's squad has changed: the change would take
        // her ready back.
        if (s == &a) *s += WaitTeam(94000, 1, 1);
        *s += Step(95000, "key F1") + Step(96000, "wait scene battle");
    }
    b += Step(92000, "click 898 100");  // Bob's team, back to the right
    a += Step(97000, "wait result won");
    for (int t = 98000; t < 110000; t += 1500) a += Step(t, "key Enter");
    a += Step(111000, "wait scene room");
    b += Step(97000, "wait scene room");
    c += Step(120000, "close");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    ASSERT_TRUE(carol.temp.Write("play.script", c));
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_ENEMY_HP=1",
                                          "QUILLON_TEST_FALL_FRAME=400", PortSwitch(RoomPorts(2382))};
    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    std::vector<std::string> returning = env;
    returning.push_back("QUILLON_TEST_RETURN_AT_BATTLE=2");
    GameProcess pb(bob.exe, bob.run, bob.Env(returning), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    std::optional<GameProcess> pc(std::in_place, carol.exe, carol.run, carol.Env(env), carol.temp / "err.txt");
    ASSERT_TRUE(pc->Started());
    ASSERT_TRUE(WaitFor(400, [&] { return server.StartValue(0) != 0; })) << "the game never started";
    const u32 firstStart = server.StartValue(0);
    pc.reset();
    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log";
    auto story = [&] {
        return "\nAlice: " + HashLog(logA).result + " at " + std::to_string(HashLog(logA).Last(0)) + "\n" +
               alice.temp.Read("err.txt") + "\nBob: " + HashLog(logB).result + " at " +
               std::to_string(HashLog(logB).Last(0)) + "\n" + bob.temp.Read("err.txt");
    };
    ASSERT_TRUE(WaitFor(500, [&] { return !HashLog(logA).result.empty() && !HashLog(logB).result.empty(); }))
        << "the battle never ended" << story();
    const HashLog la(logA), lb(logB);
    EXPECT_EQ(la.result, "won");
    EXPECT_EQ(lb.result, "won");
    const auto [common, differ] = Compare(la, lb, 0);
    EXPECT_GE(common, 400);
    EXPECT_EQ(differ, 0);
    // Both back in the room, ready again: the server starts a second game.
    ASSERT_TRUE(WaitFor(400, [&] { return server.StartValue(0) != firstStart; })) << "no second game" << story();
    const u32 secondStart = server.StartValue(0);
    // Bob went back at once; Alice won the second alone, and both are in the room.
    auto wins = [&] {
        std::ifstream in(logA);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("result won") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(WaitFor(400, [&] { return wins() == 2 && !server.BattleRunning(0); })) << "Alice never won alone" << story();
    EXPECT_EQ(server.StartValue(0), secondStart);
    EXPECT_EQ(server.Participants(0), 2u);
    int returns = 0;
    for (const auto& m : server.Received(0)) returns += m[0] == 9;
    EXPECT_EQ(returns, 4) << "both after the first game's result, Bob's early one and Alice's after her win";
}

// A room of the tactical rule: Alice's squad fights with no spare body, Bob's
// robot of the same type keeps its own. Both games start each robot with HP
// by its bodies, (bodies + 1) / 5 of the type's, so Alice's starts weaker.
// The room, with the music the run folder holds, and the battle are shot.
TEST(OnlineEndToEnd, TacticalRuleRobotsStartWithHpByTheirBodies)
{
    RoomServer server(1, RoomServerConfig{4, 4, "Tactics room", 0}, RoomPorts(2402), u16(RoomPorts(2402) + 1000));
    ASSERT_TRUE(server.Listening()) << "the tactical test's room ports are taken";
    PlayerFolder alice("Alice"), bob("Bob");
    std::string a = LoginSteps(), b = LoginSteps();
    for (std::string* s : {&a, &b}) *s += Step(31000, "wait members 2");
    a += Step(25700, "key VK_SNAPSHOT");  // the room list
    a += Step(32000, "key VK_SNAPSHOT");
    b += Step(33000, "key F1");
    a += Step(34000, "key F1");
    for (std::string* s : {&a, &b}) *s += Step(36000, "wait battle running");
    a += Step(40000, "key VK_SNAPSHOT");
    for (std::string* s : {&a, &b}) *s += Step(42000, "close");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_OWN_BODIES=0",
                                          PortSwitch(RoomPorts(2402))};
    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(env), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started());
    EXPECT_EQ(pa.Wait(std::chrono::seconds(400)), 0) << alice.temp.Read("err.txt");
    EXPECT_EQ(pb.Wait(std::chrono::seconds(300)), 0) << bob.temp.Read("err.txt");
    ASSERT_TRUE(server.StartValue(0) != 0) << "the server never started the game\nAlice: "
                                           << alice.temp.Read("err.txt") << "\nBob: " << bob.temp.Read("err.txt");

    // How each game's first frame found the robots: slot, bodies, HP, type.
    struct Start {
        int bodies = -1, hp = -1, hpMax = -1;
        std::string type;
        bool operator==(const Start& o) const
        {
            return bodies == o.bodies && hp == o.hp && hpMax == o.hpMax && type == o.type;
        }
    };
    auto starts = [](const std::string& path) {
        std::map<int, Start> robots;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) {
            int run = 0, slot = 0;
            Start s;
            char type[64] = {};
            if (std::sscanf(line.c_str(), "run %d robot %d bodies %d hp %d of %d type %63s", &run, &slot, &s.bodies,
                            &s.hp, &s.hpMax, type) == 6 && run == 0) {
                s.type = type;
                robots[slot] = s;
            }
        }
        return robots;
    };
    const std::map<int, Start> seenByAlice = starts(alice.run + "/BattleHash.log"),
                               seenByBob = starts(bob.run + "/BattleHash.log");
    ASSERT_EQ(seenByAlice.size(), 2u) << alice.temp.Read("err.txt");
    EXPECT_TRUE(seenByAlice == seenByBob) << "the two games started different robots";
    const Start& weak = seenByAlice.at(0);
    const Start& strong = seenByAlice.at(1);
    EXPECT_EQ(weak.type, strong.type);
    EXPECT_EQ(weak.bodies, 0);
    ASSERT_GT(strong.bodies, 0);
    for (const Start* s : {&weak, &strong}) EXPECT_EQ(s->hp, s->hpMax) << "a robot starts unharmed";
    EXPECT_LT(weak.hpMax, strong.hpMax);
    // Truncated from the same type's HP: within one point per fifth.
    EXPECT_NEAR(double(weak.hpMax) * (strong.bodies + 1), double(strong.hpMax), strong.bodies + 1.0);

    plat::Image list, room, battle;
    ASSERT_TRUE(alice.Shot(0, list, "online_room_list"));
    ASSERT_TRUE(alice.Shot(1, room, "online_tactical_room"));
    ASSERT_TRUE(alice.Shot(2, battle, "online_tactical_battle"));
    // "[BGM选择]" heads the music choice only when the player has music of
    // their own; the band above the choice is plain dark sky otherwise.
    auto ink = [](u32 p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
    EXPECT_GT(CountPixels(room, 680, 10, 800, 30, ink), 60u) << "the room offers no music of the player's";
}

// The server asks for a repair and the host's game dies at once, before or
// while it sends the repair's data: Bob takes the host's part, and Bob and
// Carol finish the repair and fight on in the same battle. The repair comes
// as the battle's start is still fading in, which each game had counted to
// its own frame. In a second repair Carol's game ends once it has confirmed
// the data: Bob finishes that repair alone and fights on.
TEST(OnlineEndToEnd, AHostLostInARepairHandsItOnAndTheOthersFightOn)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Repair room", 0}, RoomPorts(2392), u16(RoomPorts(2392) + 1000));
    ASSERT_TRUE(server.Listening()) << "the repair test's room ports are taken";
    PlayerFolder alice("Alice"), bob("Bob"), carol("Carol");
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += Step(37500, "wait members 3") + Step(47500, "wait scene battle");
    b += Step(41000, "key F1");
    c += Step(41500, "key F1");
    a += Step(42000, "key F1");
    for (std::string* s : {&a, &b, &c}) *s += Fight(48000, 160000);
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    ASSERT_TRUE(carol.temp.Write("play.script", c));
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", PortSwitch(RoomPorts(2392))};
    std::optional<GameProcess> pa(std::in_place, alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    ASSERT_TRUE(pa->Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(env), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    std::vector<std::string> quitting = env;
    quitting.push_back("QUILLON_TEST_QUIT_IN_REPAIR=23");
    GameProcess pc(carol.exe, carol.run, carol.Env(quitting), carol.temp / "err.txt");
    ASSERT_TRUE(pc.Started());
    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log",
                      logC = carol.run + "/BattleHash.log";
    auto story = [&] {
        std::string out;
        for (const auto& [name, log, folder] : {std::tuple{"Bob", logB, &bob}, {"Carol", logC, &carol}}) {
            const HashLog h(log);
            out += std::string("\n") + name + ": runs";
            for (int run = 0; run < h.runs; ++run) out += " " + std::to_string(h.Last(run) + 1);
            out += "\n" + folder->temp.Read("err.txt");
        }
        return out;
    };
    ASSERT_TRUE(WaitFor(500, [&] { return HashLog(logA).Last(0) >= 120; })) << "the battle never ran" << story();
    server.ForceRepair(0);
    pa.reset();
    ASSERT_TRUE(WaitFor(400, [&] { return HashLog(logB).Last(1) >= 150 && HashLog(logC).Last(1) >= 150; }))
        << "the repair never ended without its host" << story();
    const HashLog lb(logB), lc(logC);
    const auto [common, differ] = Compare(lb, lc, 1);
    EXPECT_GE(common, 150);
    EXPECT_EQ(differ, 0) << "Bob and Carol fight different battles";
    EXPECT_TRUE(server.BattleRunning(0));
    EXPECT_EQ(server.Participants(0), 2u);

    server.ForceRepair(0);
    EXPECT_TRUE(WaitFor(400, [&] { return HashLog(logB).Last(2) >= 150; })) << "the second repair never ended" << story();
    EXPECT_EQ(pc.Wait(std::chrono::seconds(300)), 0) << carol.temp.Read("err.txt");
    EXPECT_EQ(server.Participants(0), 1u);
    EXPECT_TRUE(server.BattleRunning(0));
}

// ---- the login and room screens, and a key that leaves a scene -----------------------

// One player with a long server name logs in, picks a stage in the room,
// gets ready alone, which starts no battle (the server tells the room it
// waits for an opponent), and taps Escape, ready, in a room that allows
// chat: the game is back on the login form, not on the title, and the form
// answers at once (Delete over the ID list asks whether to delete the ID).
// Every screen on the way is shot.
TEST(OnlineEndToEnd, EscapeInTheRoomReadyAloneLandsOnALiveLoginForm)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Test room", 0}, RoomPorts(2432), u16(RoomPorts(2432) + 1000));
    ASSERT_TRUE(server.Listening()) << "the login test's room ports are taken";
    PlayerFolder dana("Dana");
    ASSERT_TRUE(dana.temp.Write("run/server.ini", "[ServerList]\nCnt=2\nS0_IP=127.0.0.1\n"
                                                  "S0_Name=Loopback server with a name far too long for its column\n"
                                                  "S1_IP=10.0.0.1\nS1_Name=Spare\n"));
    std::string d = LoginSteps();
    d += Step(20600, "key VK_SNAPSHOT");  // the form, server and ID filled in
    d += Step(25700, "key VK_SNAPSHOT");  // the room list
    d += Step(29500, "click 997 540");    // the first stage, its picture behind the room
    d += Step(30500, "key VK_SNAPSHOT");  // the room
    d += Step(31500, "key F1") + Step(32000, "wait ready 1");
    d += Step(33000, "key VK_SNAPSHOT");  // ready, and waiting
    d += Step(33500, "key Escape");
    d += Step(35500, "key VK_SNAPSHOT");  // the form again
    d += Step(36000, "mouse 700 300") + Step(36500, "key Delete");
    d += Step(37500, "key VK_SNAPSHOT");  // the question
    d += Step(38000, "click 592 439") + Step(39500, "close");
    ASSERT_TRUE(dana.temp.Write("play.script", d));
    GameProcess game(dana.exe, dana.run, dana.Env({PortSwitch(RoomPorts(2432))}), dana.temp / "err.txt");
    ASSERT_TRUE(game.Started());
    EXPECT_EQ(game.Wait(std::chrono::seconds(300)), 0) << dana.temp.Read("err.txt");

    EXPECT_EQ(server.StartValue(0), 0u) << "a battle started with nobody to fight";
    plat::Image form, rooms, room, ready, back, question;
    ASSERT_TRUE(dana.Shot(0, form, "online_login_form"));
    ASSERT_TRUE(dana.Shot(1, rooms, "online_login_rooms"));
    ASSERT_TRUE(dana.Shot(2, room, "online_room_alone"));
    ASSERT_TRUE(dana.Shot(3, ready, "online_room_ready_alone"));
    ASSERT_TRUE(dana.Shot(4, back, "online_login_again"));
    ASSERT_TRUE(dana.Shot(5, question, "online_login_delete"));
    // Ready in her row, and the server's green line in the chat panel.
    auto red = [](u32 p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; };
    auto green = [](u32 p) { return ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 80 && (p & 0xFF) < 80; };
    EXPECT_GT(CountPixels(ready, 712, 54, 800, 74, red), 30u) << "no \"准备完毕\" in her row";
    EXPECT_GT(CountPixels(ready, 22, 480, 729, 724, green), 40u) << "no word from the server in the chat";
    auto bright = [](u32 p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200; };
    // The server list's blue panel below its rows.
    auto listPanel = [](u32 p) { return (p & 0xFF) > 0x50 && (p & 0xFF) > 2 * ((p >> 16) & 0xFF); };
    for (const plat::Image* shot : {&form, &back}) {
        EXPECT_GT(CountPixels(*shot, 262, 129, 500, 156, bright), 30u) << "the address field";
        EXPECT_GT(CountPixels(*shot, 263, 181, 500, 208, bright), 30u) << "the ID field";
        EXPECT_GT(CountPixels(*shot, 80, 340, 580, 390, listPanel), 20000u) << "not the login form";
    }
    // The room's white heading stands on the dark sky, not on a pale one.
    auto dark = [](u32 p) { return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; };
    EXPECT_GT(CountPixels(room, 430, 10, 620, 34, bright), 60u) << "the rule's title";
    EXPECT_GT(CountPixels(room, 430, 10, 620, 34, dark), 2000u) << "the rule's title on a pale backdrop";
    // A name too long for its column ends before the address does begin.
    EXPECT_LT(CountPixels(form, 264, 244, 277, 266, bright), 3u) << "the server's name runs into its address";
    // The room list: each room's name from x 100 on, nothing left of it.
    EXPECT_LT(CountPixels(rooms, 20, 100, 98, 460, bright), 3u) << "a room's name left of x 100";
    EXPECT_GT(CountPixels(rooms, 100, 100, 300, 126, bright), 60u) << "the first room's name";
    // The box over the ID list: its grey panel above two dark red buttons.
    auto panel = [](u32 p) {
        const u32 r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r >= 0x25 && r <= 0x55 && (r > g ? r - g : g - r) <= 4 && b >= r && b - r <= 12;
    };
    auto button = [](u32 p) { return ((p >> 16) & 0xFF) > 0x40 && ((p >> 8) & 0xFF) < 0x20 && (p & 0xFF) < 0x20; };
    EXPECT_GT(CountPixels(question, 380, 360, 640, 410, panel), 5000u) << "no question box";
    EXPECT_GT(CountPixels(question, 390, 420, 470, 460, button), 1500u) << "no yes button";
    EXPECT_GT(CountPixels(question, 550, 420, 630, 460, button), 1500u) << "no no button";
    // "退出" closed the box and kept the profile.
    bool kept = false;
    for (const auto& e : fs::recursive_directory_iterator(dana.temp / "data"))
        kept = kept || e.path().filename() == "Dana.psd";
    EXPECT_TRUE(kept) << "the ID's profile is gone";
}

// ---- a battle after a departure to the room ---------------------------------------------

namespace {

// Each battle's frames of one game's BattleHash.log, in order (a battle
// begins at frame 0 of its first run; none of these battles is repaired).
std::vector<std::map<int, std::string>> BattlesOf(const std::string& path)
{
    std::vector<std::map<int, std::string>> battles;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int run = 0, frame = 0;
        char hash[32] = {};
        if (std::sscanf(line.c_str(), "run %d frame %d %31s", &run, &frame, hash) != 3) continue;
        if (frame == 0 || battles.empty()) battles.emplace_back();
        battles.back()[frame] = line.substr(line.find("frame"));
    }
    return battles;
}

}  // namespace

// Three on three squads. Bob goes back to the room early in the first
// battle while Alice and Carol stand on for half a minute more of key
// states; Carol goes back too and Alice wins alone. In the room Alice and
// Bob get ready and Carol, who is not, is lost: her leaving changes the
// sides and takes their readies back, no battle starts, and once they got
// ready again the second battle starts, which Alice and Bob both play from
// its first frame on the same hashes till Bob leaves it and Alice wins
// again.
TEST(OnlineEndToEnd, ABattleAfterADepartureToTheRoomRunsOnReadiesGivenAfterTheLastUnreadyLeft)
{
    RoomServer server(1, RoomServerConfig{0, 4, "Second battle room", 0}, RoomPorts(2452), u16(RoomPorts(2452) + 1000));
    ASSERT_TRUE(server.Listening()) << "the second battle test's room ports are taken";
    PlayerFolder alice("Alice"), bob("Bob"), carol("Carol");
    const std::string carolGone = alice.temp / "carol-gone";
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += Step(37500, "wait members 3");
    b += Step(41000, "key F1");
    c += Step(41500, "key F1");
    a += Step(42000, "key F1");
    for (std::string* s : {&a, &b, &c}) *s += Step(47500, "wait battle running");
    // Bob is ready again once the others are back from the first battle,
    // and again once Carol left.
    b += LeaveToRoom(50000) + Step(54000, "wait scene room") + Step(55000, "wait fighting 0") + Step(57000, "key F1");
    b += Step(57100, "waitfile " + carolGone) + Step(57200, "wait ready 0") + Step(60600, "key F1");
    c += LeaveToRoom(80000) + Step(84000, "wait scene room");
    a += Step(82000, "wait result won");
    for (int t = 83000; t < 95000; t += 1500) a += Step(t, "key Enter");
    a += Step(96000, "wait scene room") + Step(97000, "wait fighting 0") + Step(99000, "key F1");
    a += Step(99100, "waitfile " + carolGone) + Step(99200, "wait ready 0") + Step(102600, "key F1");
    // The second battle: Bob leaves it after a quarter of a minute.
    b += Step(62000, "wait battle running") + LeaveToRoom(78000) + Step(82000, "wait scene room") +
         Step(84000, "close");
    a += Step(104000, "wait battle running") + Step(106000, "wait result won");
    for (int t = 107000; t < 119000; t += 1500) a += Step(t, "key Enter");
    a += Step(120000, "wait scene room") + Step(122000, "close");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    ASSERT_TRUE(bob.temp.Write("play.script", b));
    ASSERT_TRUE(carol.temp.Write("play.script", c));
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=400",
                                          PortSwitch(RoomPorts(2452))};
    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    GameProcess pb(bob.exe, bob.run, bob.Env(env), bob.temp / "err.txt");
    ASSERT_TRUE(pb.Started() && Seated(server, 2)) << bob.temp.Read("err.txt");
    std::optional<GameProcess> pc(std::in_place, carol.exe, carol.run, carol.Env(env), carol.temp / "err.txt");
    ASSERT_TRUE(pc->Started());
    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log";
    auto story = [&] {
        std::string out;
        for (const auto& [name, log, folder] : {std::tuple{"Alice", logA, &alice}, {"Bob", logB, &bob}}) {
            out += std::string("\n") + name + ": battles of";
            for (const auto& battle : BattlesOf(log)) out += " " + std::to_string(battle.size());
            out += " frames\n" + folder->temp.Read("err.txt");
        }
        return out + "\nCarol:\n" + carol.temp.Read("err.txt");
    };
    auto readies = [&] {
        int n = 0;
        for (const auto& m : server.Received(0)) n += m[0] == 8 && m.size() == 9 && m[1] == 1;
        return n;
    };
    ASSERT_TRUE(WaitFor(400, [&] { return server.StartValue(0) != 0; })) << "no first battle" << story();
    const u32 firstStart = server.StartValue(0);
    // Three ready for the first battle, Alice and Bob for the second.
    ASSERT_TRUE(WaitFor(500, [&] { return readies() == 5; })) << "Alice and Bob never ready again" << story();
    EXPECT_FALSE(server.BattleRunning(0)) << "a battle without Carol's ready";
    pc.reset();
    ASSERT_TRUE(WaitFor(300, [&] { return server.Participants(0) == 2; })) << "Carol never left" << story();
    EXPECT_FALSE(server.BattleRunning(0)) << "a battle on readies given with Carol in the room" << story();
    EXPECT_EQ(server.ReadySeats(0), 0u) << "Carol's leaving took no ready back" << story();
    ASSERT_TRUE(alice.temp.Write("carol-gone", ""));
    ASSERT_TRUE(WaitFor(300, [&] { return server.StartValue(0) != firstStart; }))
        << "no battle once Alice and Bob got ready again" << story();
    EXPECT_EQ(readies(), 7) << story();
    // Both play the second battle from its start, however loaded the machine.
    EXPECT_TRUE(WaitFor(300, [&] {
        const auto x = BattlesOf(logA), y = BattlesOf(logB);
        return x.size() == 2 && y.size() == 2 && x[1].size() >= 300 && y[1].size() >= 300;
    })) << "the second battle stood still" << story();
    EXPECT_EQ(pb.Wait(std::chrono::seconds(300)), 0) << bob.temp.Read("err.txt");
    EXPECT_EQ(pa.Wait(std::chrono::seconds(300)), 0) << alice.temp.Read("err.txt");
    const auto battlesA = BattlesOf(logA), battlesB = BattlesOf(logB);
    ASSERT_EQ(battlesA.size(), 2u) << story();
    ASSERT_EQ(battlesB.size(), 2u) << story();
    int common = 0, differ = 0;
    for (const auto& [frame, line] : battlesA[1]) {
        const auto other = battlesB[1].find(frame);
        if (other == battlesB[1].end()) continue;
        ++common;
        differ += other->second != line;
    }
    EXPECT_GE(common, 600) << story();
    EXPECT_EQ(differ, 0) << story();
    // Bob left the first battle early, Alice stood on long after.
    EXPECT_GT(battlesA[0].size(), battlesB[0].size() + 700) << story();
    std::ifstream in(logA);
    int wins = 0;
    for (std::string line; std::getline(in, line);) wins += line.find("result won") != std::string::npos;
    EXPECT_EQ(wins, 2) << story();
}

namespace {

// A peer of the room speaking the wire format by hand: it logs in on the
// game connection, pairs the data connection, and sends what a test wants.
class HandPeer {
public:
    HandPeer(const RoomServer& server, const char* name)
    {
        for (plat::SocketId& s : sockets_) s = plat::NetOpenTcp();
        plat::NetConnect(sockets_[0], 0x7F000001u, server.GamePort(0));
        plat::NetConnect(sockets_[1], 0x7F000001u, server.DataPort(0));
        for (plat::SocketId s : sockets_) plat::NetWaitWritable(s, 60000);
        std::vector<u8> login(37, 0);
        std::memcpy(login.data() + 1, name, std::strlen(name));
        PutU32(login.data() + 25, 3);
        PutU32(login.data() + 29, 1);
        PutU32(login.data() + 33, RoomServer::kVersion);
        Send(0, login);
        std::vector<u8> secret;
        for (int i = 0; i < 6000 && slot == 0xFFFF; ++i) {
            for (const auto& m : Take(0))
                if (m[0] == 0 && m.size() >= roomwire::kSecretAt + roomwire::kSecretSize) {
                    slot = GetU16(m.data() + 25);
                    const auto at = m.begin() + roomwire::kSecretAt;
                    secret.assign(at, at + roomwire::kSecretSize);
                }
            plat::Sleep(10);
        }
        Send(1, roomwire::Join(slot, secret));
    }
    ~HandPeer()
    {
        for (plat::SocketId s : sockets_) plat::NetClose(s);
    }
    HandPeer(const HandPeer&) = delete;
    HandPeer& operator=(const HandPeer&) = delete;

    // conn 0 is the game connection, 1 the data connection.
    void Send(int conn, const std::vector<u8>& m)
    {
        std::vector<u8> frame(4 + m.size());
        PutU32(frame.data(), u32(frame.size()));
        std::copy(m.begin(), m.end(), frame.begin() + 4);
        size_t at = 0;
        const u32 start = plat::TimeGetTime();
        while (at < frame.size() && plat::TimeGetTime() - start < 60000) {
            plat::NetError err = plat::NetOk;
            const i32 sent = plat::NetSend(sockets_[conn], frame.data() + at, u32(frame.size() - at), &err);
            if (sent > 0) at += size_t(sent);
            else if (sent < 0 && err != plat::NetWouldBlock) return;
            else plat::NetWaitWritable(sockets_[conn], 20);
        }
    }
    // The whole messages arrived on a connection since the last call.
    std::vector<std::vector<u8>> Take(int conn)
    {
        u8 buffer[65536];
        for (;;) {
            plat::NetError err = plat::NetOk;
            const i32 n = plat::NetRecv(sockets_[conn], buffer, sizeof buffer, &err);
            if (n <= 0) break;
            in_[conn].insert(in_[conn].end(), buffer, buffer + n);
        }
        std::vector<std::vector<u8>> got;
        std::vector<u8>& in = in_[conn];
        size_t at = 0;
        while (in.size() - at >= 4 && GetU32(in.data() + at) >= 4 && in.size() - at >= GetU32(in.data() + at)) {
            const u32 total = GetU32(in.data() + at);
            got.emplace_back(in.begin() + std::ptrdiff_t(at + 4), in.begin() + std::ptrdiff_t(at + total));
            at += total;
        }
        in.erase(in.begin(), in.begin() + std::ptrdiff_t(at));
        return got;
    }

    u16 slot = 0xFFFF;

private:
    plat::SocketId sockets_[2];
    std::vector<u8> in_[2];
};

// The process started from an executable path, or -1.
int ProcessOf(const std::string& exe)
{
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(e.path() / "exe", error);
        if (!error && target.string() == exe) return std::atoi(e.path().filename().c_str());
    }
    return -1;
}

u64 ResidentBytesOf(int pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    u64 pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096u;
}

// What a game alone in a room did while a hand-written peer, Mallory, sent
// it files as voice chunks (kind, bytes).
struct HostilePeerRun {
    int exit = -1;
    u64 before = 0, most = 0;  // resident bytes
    // Real milliseconds between two of the game's room reports (one every
    // 180 frames): the longest, and the median of them.
    u32 longestGap = 0, typicalGap = 0;
    u32 redPixels = 0;         // of refusal lines in the room's chat
};

// What a refused upload may leave behind: at most `growthMb` more memory,
// no long stand-still of the room, and the red refusal line in its chat.
// A slow machine spaces every report out alike; a stalled room holds one
// back far beyond the rest.
void ExpectRefusedWithoutHarm(const HostilePeerRun& run, u64 growthMb)
{
    EXPECT_LT(run.most, run.before + (growthMb << 20)) << (run.most - run.before) / (1u << 20) << " MB more";
    EXPECT_LT(run.longestGap, std::max(9000u, 3 * run.typicalGap))
        << "the room stood still; its reports came " << run.typicalGap << " ms apart as a rule";
    EXPECT_GT(run.redPixels, 30u) << "the refusal in the chat";
}

// Pixels of red refusal lines in a room shot's chat.
u32 RefusalPixels(const plat::Image& room)
{
    auto red = [](u32 p) { return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; };
    return room.levels > 0 ? CountPixels(room, 22, 480, 729, 600, red) : 0;
}

// Alice alone in a room; Mallory joins, turns the room's voices on (any
// seat may set the room) and sends the files. Alice's room reports reach
// Mallory as relays of her slot 0. Alice shoots her room whenever the test
// asks, till a shot shows the refusal (the files are decoded apart from her
// frames, so only her screen tells it); then, a minute and a half in at
// the earliest, she takes the picture checked and closes.
HostilePeerRun RunHostilePeer(u16 portBase, const char* shotName,
                              const std::vector<std::pair<u16, std::vector<u8>>>& files)
{
    HostilePeerRun run;
    RoomServer server(1, RoomServerConfig{0, 4, "Voice room", 0}, RoomPorts(portBase), u16(RoomPorts(portBase) + 1000));
    EXPECT_TRUE(server.Listening()) << "the hostile peer test's room ports are taken";
    PlayerFolder alice("Alice");
    // Two go-aheads in turn: the test takes one away once its shot is
    // there, before it gives the other, so each shot waits for its asking.
    constexpr int kProbes = 30;
    const std::string ask[2] = {"ask-0", "ask-1"};
    std::string a = LoginSteps() + Step(30000, "wait members 2");
    for (int n = 0; n < kProbes; ++n)
        a += Step(31000 + 500 * n, "waitfile " + alice.temp / ask[n % 2]) + Step(31100 + 500 * n, "key VK_SNAPSHOT");
    a += Step(90000, "key VK_SNAPSHOT") + Step(91000, "close");
    EXPECT_TRUE(alice.temp.Write("play.script", a));
    // The growth measured is what the game keeps. Under the address checker
    // freed memory first waits in its quarantine (256 MB unless told), which
    // counts as resident too, and fills the faster the game frees: a small
    // one keeps the checker's hold out of the figure.
    GameProcess game(alice.exe, alice.run,
                     alice.Env({PortSwitch(RoomPorts(portBase)), "ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=8"}),
                     alice.temp / "err.txt");
    EXPECT_TRUE(game.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    const int pid = ProcessOf(alice.exe);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return run;
    HandPeer mallory(server, "Mallory");
    EXPECT_NE(mallory.slot, 0xFFFF);

    std::vector<u8> settings(37, 0);
    settings[0] = 4;
    PutU32(settings.data() + 1, 1);
    PutU32(settings.data() + 5, 2);
    settings[9] = 1;
    PutI32(settings.data() + 10, -1);
    PutF32(settings.data() + 14, 1.0f);
    PutF32(settings.data() + 18, 1.0f);
    PutU32(settings.data() + 22, 5);
    settings[26] = 2;  // every voice sent
    PutF32(settings.data() + 28, 1.0f);
    PutI32(settings.data() + 32, -1);
    mallory.Send(0, settings);

    run.before = run.most = ResidentBytesOf(pid);
    for (const auto& [kind, data] : files) {
        std::vector<u8> chunk(7 + data.size(), 0);
        chunk[0] = 16;
        PutU16(chunk.data() + 1, kind);
        PutU32(chunk.data() + 3, u32(data.size()));
        std::memcpy(chunk.data() + 7, data.data(), data.size());
        mallory.Send(0, chunk);
    }
    u32 lastReport = plat::TimeGetTime();
    std::vector<u32> gaps;
    // The shot asked for, whether it is asked now, and when to ask the next
    // (the refusal, once told, stays in the chat: asked again and again,
    // less often as time goes by); whether a shot showed it, and whether
    // the asking is over.
    int probe = 0;
    bool asked = false, told = false, done = false;
    u32 nextAsk = lastReport, spacing = 250;
    bool ended = false;
    for (int tenth = 0; tenth < 3000 && !ended; ++tenth) {
        ended = !game.Running();
        for (const auto& m : mallory.Take(0)) {
            if (m[0] != 16 || m.size() < 3 || GetU16(m.data() + 1) != 0) continue;
            gaps.push_back(plat::TimeGetTime() - lastReport);
            lastReport = plat::TimeGetTime();
        }
        mallory.Take(1);
        if (!ended) run.most = std::max(run.most, ResidentBytesOf(pid));
        plat::Image shot;
        if (!done && !asked && i32(plat::TimeGetTime() - nextAsk) >= 0) {
            asked = alice.temp.Write(ask[probe % 2], "");
        } else if (!done && asked && alice.Shot(probe, shot)) {
            fs::remove(alice.temp / ask[probe % 2]);
            asked = false;
            // Told, or asked as often as the script allows: the rest of the
            // shots may come at once, and then the one checked.
            told = RefusalPixels(shot) > 30;
            done = told || probe + 1 == kProbes;
            if (done) {
                for (const std::string& go : ask) alice.temp.Write(go, "");
            } else {
                ++probe;
                nextAsk = plat::TimeGetTime() + spacing;
                spacing = std::min(spacing * 2, 4000u);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.exit = game.Wait(std::chrono::seconds(1));
    EXPECT_EQ(run.exit, 0) << alice.temp.Read("err.txt");
    for (const u32 gap : gaps) run.longestGap = std::max(run.longestGap, gap);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty()) run.typicalGap = gaps[gaps.size() / 2];
    std::printf("%d shots asked for%s; %zu room reports, %u ms apart as a rule, %u ms at most\n", probe + 1,
                told ? "" : " without the refusal", gaps.size(), run.typicalGap, run.longestGap);
    plat::Image room;
    EXPECT_TRUE(alice.Shot(kProbes, room, shotName));
    run.redPixels = RefusalPixels(room);
    return run;
}

}  // namespace

// A hostile peer in the room sends twenty voices of ten minutes of silence,
// each a small file under the voice chunk cap. The receiving game refuses
// them from their headers with one red line in the room's chat, holds on
// to no more memory, and keeps its frames coming: its room reports, one
// every 180 frames, never pause for long.
TEST(OnlineEndToEnd, AHostilePeersEndlessVoicesAreRefusedInTheChatAndNeitherSwampNorStallTheGame)
{
    const std::vector<u8> endless = fixtures::Ogg(fixtures::Tone(1, 44100, 600.0f, 440.0f, 0.0f), 1, 44100, -0.1f);
    ASSERT_LT(endless.size(), kCapVoice);
    std::vector<std::pair<u16, std::vector<u8>>> files;
    for (u16 kind = 0; kind < 20; ++kind) files.emplace_back(kind, endless);
    const HostilePeerRun run = RunHostilePeer(2472, "online_refused_voices", files);
    // Decoded whole, the twenty voices took 1 GB and stalled the room for
    // seconds; refused from their headers they take nothing.
    ExpectRefusedWithoutHarm(run, 100);
}

// A hostile peer sends a 207-byte voice whose one codebook overruns the
// decoding library's stack, then fifty one-colour pictures of 1024 x 1024
// (each a few KB, 4 MB decoded). The voice ends only the decoder, the
// pictures stop at the pilot's picture budget, and the game goes on with
// its refusal in the chat, well under 400 MB.
TEST(OnlineEndToEnd, AHostilePeersCrashingVoiceAndPictureFloodAreRefusedAndTheGameGoesOn)
{
    const std::vector<u8> crashing = fixtures::HugeCodebookOgg(2097151);
    const std::vector<u32> grey(1024 * 1024, 0xFF808080u);
    std::vector<u8> png;
    ASSERT_TRUE(plat::EncodePng(grey.data(), 1024, 1024, false, &png));
    ASSERT_LT(png.size(), kCapVoice);
    std::vector<std::pair<u16, std::vector<u8>>> files = {{0, crashing}};
    for (u16 kind = 100; kind < 150; ++kind) files.emplace_back(kind, png);
    const HostilePeerRun run = RunHostilePeer(2482, "online_refused_pictures", files);
    // The fifty pictures held 400 MB (two copies of each); the budget keeps
    // eight.
    ExpectRefusedWithoutHarm(run, 190);
}

// ---- a flooding peer in the room beside a battle --------------------------------------

// Alice fights a computer robot. Mallory, a client written by hand, sits in
// her room, gets ready with her and goes back to the room once the battle
// is loaded; all through Alice's battle she floods chat and ping reports as
// fast as her socket takes them (reading what comes back), sends her parts
// again and flips the room's settings and her row. Alice's game is never
// cut off, wins its battle and is back in the room.
TEST(OnlineEndToEnd, AFloodingPeerInTheRoomCutsNoFighterOffAndChangesNoBattle)
{
    PlayerFolder alice("Alice");
    RoomServerConfig config{0, 4, "Flood room", 0};
    // The shortest seat timeout the server's option takes: Alice's game is
    // heard from all along, in the room, loading, fighting and after.
    config.seatTimeoutMs = 10000;
    FILE* serverLog = std::fopen((alice.temp / "server.txt").c_str(), "w");
    config.log = serverLog;
    std::optional<RoomServer> running(std::in_place, 1, config, RoomPorts(2492), u16(RoomPorts(2492) + 1000));
    RoomServer& server = *running;
    ASSERT_TRUE(server.Listening()) << "the flood test's room ports are taken";
    std::string a = LoginSteps() + Step(37500, "wait members 2");
    a += Step(38000, "click 931 208");  // a computer robot in row 4
    a += Step(39000, "click 898 184");  // on the team to the right
    a += Step(42000, "key F1") + Step(47500, "wait scene battle") + Fight(48000, 75000) + Step(76000, "wait result won");
    for (int t = 77000; t < 89000; t += 1500) a += Step(t, "key Enter");
    a += Step(90000, "wait scene room") + Step(92000, "close");
    ASSERT_TRUE(alice.temp.Write("play.script", a));
    GameProcess pa(alice.exe, alice.run,
                   alice.Env({"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_ENEMY_HP=1", "QUILLON_TEST_FALL_FRAME=400",
                              PortSwitch(RoomPorts(2492))}),
                   alice.temp / "err.txt");
    ASSERT_TRUE(pa.Started() && Seated(server, 1)) << alice.temp.Read("err.txt");
    roomwire::Client mallory(server, "Mallory");
    ASSERT_TRUE(mallory.Seated());
    mallory.SendReady();
    // Mallory's waits ping, as a game's room and battle do; until the start
    // she readies again whenever Alice's computer row takes her ready back.
    auto await = [&](u8 id, auto until) {
        for (const u32 start = plat::TimeGetTime(); plat::TimeGetTime() - start < 300000;) {
            mallory.data->Send(roomwire::Msg(12, 2));
            const std::vector<u8> m = mallory.game->Await(id, 1000);
            if (!m.empty() && until(m)) return true;
            for (const auto& row : mallory.game->got)
                if (id == 7 && roomwire::ReadyTakenBack(row, mallory.slot)) mallory.SendReady();
            mallory.game->got.clear();
        }
        return false;
    };
    ASSERT_TRUE(await(7, [](const std::vector<u8>&) { return true; }))
        << "the game never started\n" << alice.temp.Read("err.txt");
    // Loaded at once; back in the room once Alice has loaded too, before
    // her first key state.
    mallory.game->Send(roomwire::Msg(10, 2));
    const bool aliceLoaded =
        await(8, [&](const std::vector<u8>& m) { return m.size() >= 3 && GetU16(m.data() + 1) != mallory.slot; });
    ASSERT_TRUE(aliceLoaded) << "Alice's battle never loaded\n" << alice.temp.Read("err.txt");
    mallory.data->Send(roomwire::Msg(9, 2));

    std::atomic<bool> stop{false};
    std::atomic<u64> linesSent{0}, reportsSent{0}, roomChanges{0}, chatBack{0};
    // Chat lines and ping reports, as fast as the socket takes them.
    std::thread flood([&] {
        std::vector<u8> line = roomwire::Slot16(15, 105, mallory.slot);
        line[3] = 99;
        std::memset(line.data() + 5, 'x', 99);
        const std::vector<u8> report = roomwire::Msg(11, 4, {}, {{2, 30}});
        std::vector<u8> block;
        for (int i = 0; i < 500; ++i)
            for (const std::vector<u8>* m : {&std::as_const(line), &report}) {
                const size_t at = block.size();
                block.resize(at + 4 + m->size());
                PutU32(block.data() + at, u32(4 + m->size()));
                std::memcpy(block.data() + at + 4, m->data(), m->size());
            }
        while (!stop && mallory.data->SendRaw(block.data(), block.size())) {
            linesSent += 500;
            reportsSent += 500;
            mallory.data->Pump();
            mallory.data->got.clear();
        }
    });
    // Parts, settings and her row, ten times a second; her relays read.
    std::thread room([&] {
        for (u32 i = 0; !stop; ++i) {
            mallory.game->Send(roomwire::Msg(20, 426, {{3, 1}, {7, 414}}));
            mallory.game->Send(roomwire::Settings(1 + i % 5, 1.0f + float(i % 3), 5 + i % 7, 0));
            mallory.game->Send(roomwire::PlayerSlot(mallory.slot, i % 10, 1, 1, 0));
            roomChanges += 3;
            for (int k = 0; k < 10 && !stop; ++k) {
                mallory.game->Pump();
                for (const auto& m : mallory.game->got) chatBack += m[0] == 19;
                mallory.game->got.clear();
                plat::Sleep(10);
            }
        }
    });
    const std::string logA = alice.run + "/BattleHash.log";
    u32 fewest = 2;
    const bool decided = WaitFor(400, [&] {
        fewest = std::min(fewest, server.Participants(0));
        return !HashLog(logA).result.empty() || fewest < 2;
    });
    stop = true;
    flood.join();
    room.join();
    std::printf("Mallory sent %llu chat lines, %llu ping reports and %llu room changes; %llu lines came back, "
                "%llu messages dropped\n",
                (unsigned long long)linesSent, (unsigned long long)reportsSent, (unsigned long long)roomChanges,
                (unsigned long long)chatBack, (unsigned long long)server.Dropped());
    EXPECT_EQ(fewest, 2u) << "a player was cut off\n" << alice.temp.Read("err.txt");
    ASSERT_TRUE(decided) << "the battle never ended\n" << alice.temp.Read("err.txt");
    EXPECT_EQ(HashLog(logA).result, "won");
    EXPECT_GT(HashLog(logA).Last(0), 400);
    EXPECT_EQ(pa.Wait(std::chrono::seconds(300)), 0) << alice.temp.Read("err.txt");
    running.reset();
    std::fclose(serverLog);
    if (!HasFailure()) return;
    // The server's story of the seats, for the failure's report.
    std::ifstream log(alice.temp / "server.txt");
    for (std::string line; std::getline(log, line);)
        if (line.find("dropped") == std::string::npos) std::printf("%s\n", line.c_str());
}
