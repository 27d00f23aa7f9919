// A member that goes as the battle starts: it goes back to the room as the
// start reaches it, a moment later while the games load, once its own
// loaded word is out but before its first key state, or its connections
// close. Real games (Alice alone against Mallory, or Alice and Bob on one
// squad) must take it out alike, wait for nobody who is gone, play their
// battle to a win and be paid for it; the server sends none of them back.
// Sam, a spectator on the wire, stays to the end and tells when each game
// said it was loaded and when its first key state came. The rows run side
// by side in two waves, each on a room server and ports of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomWire.h"
#include "support/SavedProfiles.h"

// Names of their own: a batch of the target's files is built as one.
namespace startdeparture {
namespace {

using roomwire::Client;
using roomwire::Msg;

enum class Exit {
    WithTheStart,     // its return goes as the start message comes
    WhileLoading,     // 1.5 s later, while the games set up
    AfterItsLoading,  // its loaded word first, the return once a game's is in
    ConnectionLost,   // both its connections close as the start comes
};

// A member on the wire keeps its seat with a ping every 2 s and takes what
// came; false once either connection closed. Its data connection's traffic
// says nothing here.
bool KeepHeard(Client& client, u32& lastPing, u32 now)
{
    if (now - lastPing > 2000) {
        lastPing = now;
        client.data->Send(Msg(12, 2));
    }
    const bool open = client.game->Pump() && client.data->Pump();
    client.data->got.clear();
    return open;
}

// A member on the wire: seated on a squad of its own (or as a spectator),
// ready at once, and gone at the start as its row says. Any loaded word
// it sends after its return is only what a hostile member would try.
struct GoingMember {
    Client client;
    Exit exit;
    u16 games = 0;  // the real games' rows
    u32 startMs = 0, lastPing = 0;
    bool gone = false, loadedSent = false, open = true;

    GoingMember(const RoomServer& server, const char* name, Exit how, bool spectator) : client(server, name), exit(how)
    {
        if (!client.Seated()) return;
        if (spectator) client.game->Send(roomwire::PlayerSlot(client.slot, 3, 100, 1, 0));
        client.SendReady();
    }
    void Go()
    {
        gone = true;
        if (exit == Exit::ConnectionLost) {
            client.game->Close();
            client.data->Close();
            open = false;
            return;
        }
        client.data->Send(Msg(9, 2));
    }
    void Step()
    {
        if (!open) return;
        const u32 now = plat::TimeGetTime();
        open = KeepHeard(client, lastPing, now);
        std::vector<std::vector<u8>> got;
        got.swap(client.game->got);
        for (const std::vector<u8>& m : got) {
            // The games' own squad changes take its ready back: it readies again.
            if (!startMs && roomwire::ReadyTakenBack(m, client.slot)) client.SendReady();
            // Its return was taken: the loaded word it sends now reaches nobody.
            if (m[0] == 9 && m.size() >= 3 && GetU16(m.data() + 1) == client.slot && !loadedSent) {
                client.game->Send(Msg(10, 2));
                loadedSent = true;
            }
            if (m[0] == 7 && !startMs) {
                startMs = now;
                if (exit == Exit::WithTheStart || exit == Exit::ConnectionLost) return Go();
                if (exit == Exit::AfterItsLoading) {
                    client.game->Send(Msg(10, 2));
                    loadedSent = true;
                }
            }
            // A game's loaded word: it is set up.
            if (m[0] == 8 && m.size() >= 3 && GetU16(m.data() + 1) < 16 && (games & (1u << GetU16(m.data() + 1))) &&
                loadedSent && !gone)
                return Go();
        }
        if (!gone && exit == Exit::WhileLoading && startMs && now - startMs >= 1500) Go();
    }
};

// Sam: a spectator who stays in the battle and hears what its fighters do.
struct Watcher {
    Client client;
    u32 startMs = 0, lastPing = 0;
    u32 loadedMs[10] = {}, firstKeyMs[10] = {}, goneMs[10] = {};
    bool open = true;

    explicit Watcher(const RoomServer& server) : client(server, "Sam")
    {
        if (!client.Seated()) return;
        client.game->Send(roomwire::PlayerSlot(client.slot, 3, 100, 1, 0));
        client.SendReady();
    }
    void Step()
    {
        if (!open) return;
        const u32 now = plat::TimeGetTime();
        open = KeepHeard(client, lastPing, now);
        for (const std::vector<u8>& m : client.game->got) {
            const u16 slot = m.size() >= 3 ? GetU16(m.data() + 1) : 0xFFFF;
            if (!startMs && roomwire::ReadyTakenBack(m, client.slot)) {
                client.SendReady();
            } else if (m[0] == 7 && !startMs) {
                startMs = now;
                client.game->Send(Msg(10, 2));
            } else if (m[0] == 8 && slot < 10 && !loadedMs[slot]) {
                loadedMs[slot] = now;
            } else if (m[0] == 15 && m.size() >= 10 && m[1] < 10 && !firstKeyMs[m[1]]) {
                firstKeyMs[m[1]] = now;
            } else if ((m[0] == 9 || m[0] == 4) && slot < 10 && !goneMs[slot]) {
                goneMs[slot] = now;
            }
        }
        client.game->got.clear();
    }
};

struct Row {
    const char* what;
    u16 port;
    Exit exit;
    bool bob;         // Alice and Bob against Mallory, else Alice alone against her
    bool spectator;   // Tom, a spectator, goes back with the start too
};

struct Outcome {
    std::optional<HashLog> alice, bob;
    i64 aliceExp = -1, bobExp = -1;
    u16 honest = 0, mallory = 0xFFFF, tom = 0xFFFF;
    // Sam's times; when the last honest game said it was loaded.
    u32 loadedMs[10] = {}, firstKeyMs[10] = {}, goneMs[10] = {};
    u32 lastHonestLoadedMs = 0;
    std::string story;
};

Outcome PlayRow(const Row& row)
{
    Outcome out;
    PlayFolder alice("Alice"), bob("Bob");
    SaveProfile(alice, "Alice", 50000);
    SaveProfile(bob, "Bob", 50000);
    RoomServerConfig config{0, 5, "Start room", 0};
    FILE* serverLog = std::fopen((alice.temp / "server.txt").c_str(), "w");
    config.log = serverLog;
    // The members on the wire are kept heard only once the games sit in the room.
    config.seatTimeoutMs = 600000;
    const u16 ports = RoomPorts(row.port);
    auto server = std::make_unique<RoomServer>(1, config, ports, u16(ports + 1000));
    EXPECT_TRUE(server->Listening()) << row.what << ": the room ports are taken";
    const u32 members = (row.bob ? 4 : 3) + (row.spectator ? 1 : 0);
    const std::string wait = ScriptStep(37500, "wait members " + std::to_string(members));
    std::string a = LoginSteps() + wait, b = LoginSteps() + wait;
    b += ScriptStep(38000, "click 882 100");  // Bob's squad (his row, the second), one to the left: Alice's
    if (row.bob) a += WaitTeam(41900, 1, 0);
    b += ScriptStep(41000, "key F1");
    a += ScriptStep(42000, "key F1");
    EXPECT_TRUE(alice.temp.Write("play.script", a));
    EXPECT_TRUE(bob.temp.Write("play.script", b));
    // The battle's clock starts past two minutes: a win is paid (20,000).
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=400",
                                          "QUILLON_TEST_BATTLE_CLOCK=150", PortSwitch(ports)};

    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    EXPECT_TRUE(pa.Started() && Seated(*server, 1)) << alice.temp.Read("err.txt");
    std::optional<GameProcess> pb;
    if (row.bob) {
        pb.emplace(bob.exe, bob.run, bob.Env(env), bob.temp / "err.txt");
        EXPECT_TRUE(pb->Started() && Seated(*server, 2)) << bob.temp.Read("err.txt");
    }
    out.honest = row.bob ? 0x3 : 0x1;
    GoingMember mallory(*server, "Mallory", row.exit, false);
    mallory.games = out.honest;
    // A room of six frames' input delay, five minutes, no voices.
    mallory.client.game->Send(roomwire::Settings(6, 1.0f, 5, 0));
    std::optional<GoingMember> tom;
    if (row.spectator) tom.emplace(*server, "Tom", Exit::WithTheStart, true);
    Watcher sam(*server);
    out.mallory = mallory.client.slot;
    if (tom) out.tom = tom->client.slot;
    EXPECT_TRUE(mallory.client.Seated() && (!tom || tom->client.Seated()) && sam.client.Seated()) << row.what;

    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log";
    auto exp = [&](PlayFolder& f, const char* name) { return SavedExp(f, name); };
    const u32 start = plat::TimeGetTime();
    u32 lastRead = 0, overMs = 0;
    std::string ended = "a hang";
    // Generous: games on a loaded machine; only a hang gets that far.
    while (!::testing::Test::HasFailure() && plat::TimeGetTime() - start < 420000) {
        mallory.Step();
        if (tom) tom->Step();
        sam.Step();
        if (plat::TimeGetTime() - lastRead > 500) {
            lastRead = plat::TimeGetTime();
            const HashLog la(logA), lb(logB);
            const bool results = !la.result.empty() && (!row.bob || !lb.result.empty());
            ended = "the results and the pay";
            if (results && exp(alice, "Alice") != 50000 && (!row.bob || exp(bob, "Bob") != 50000)) break;
            // Back in the room after their results, with time to save them.
            ended = "the results, unpaid";
            if (!overMs && sam.startMs && !server->BattleRunning(0)) overMs = plat::TimeGetTime();
            if (results && overMs && plat::TimeGetTime() - overMs > 60000) break;
            // The battle is over on the server without a result: the games
            // were sent back, or gave up waiting.
            ended = "the battle over without a result";
            if (sam.startMs && !server->BattleRunning(0) && !results) break;
            ended = "a game's end";
            if (!pa.Running() || (pb && !pb->Running())) break;
            ended = "a hang";
        }
        plat::Sleep(1);
    }
    out.alice.emplace(logA);
    out.bob.emplace(logB);
    out.aliceExp = exp(alice, "Alice");
    out.bobExp = exp(bob, "Bob");
    std::copy(std::begin(sam.loadedMs), std::end(sam.loadedMs), out.loadedMs);
    std::copy(std::begin(sam.firstKeyMs), std::end(sam.firstKeyMs), out.firstKeyMs);
    std::copy(std::begin(sam.goneMs), std::end(sam.goneMs), out.goneMs);
    for (u16 i = 0; i < 10; ++i)
        if (out.honest & (1u << i)) out.lastHonestLoadedMs = std::max(out.lastHonestLoadedMs, sam.loadedMs[i]);
    server.reset();
    std::fclose(serverLog);
    out.story = std::string("\n") + row.what + ": ended in " + ended + " after " +
                std::to_string((plat::TimeGetTime() - start) / 1000) + " s\nAlice: '" + out.alice->result + "', " +
                std::to_string(out.alice->Last(0) + 1) + " frames\n" + alice.temp.Read("err.txt");
    if (row.bob)
        out.story += "Bob: '" + out.bob->result + "', " + std::to_string(out.bob->Last(0) + 1) + " frames\n" +
                     bob.temp.Read("err.txt");
    // The server's own lines, not the drops of the members' stray messages.
    std::istringstream lines(alice.temp.Read("server.txt"));
    out.story += "server:\n";
    for (std::string line; std::getline(lines, line);)
        if (line.find("dropped") == std::string::npos) out.story += line + "\n";
    return out;
}

}  // namespace

TEST(OnlineEndToEnd, AMemberGoneAsTheBattleStartsHoldsNobodyAndTheOthersArePaid)
{
    const Row rows[] = {
        {"one against one, her return with the start", 2102, Exit::WithTheStart, false, false},
        {"one against one, her return while the games load", 2112, Exit::WhileLoading, false, false},
        {"one against one, her return after her loaded word", 2122, Exit::AfterItsLoading, false, false},
        {"one against one, her connections lost with the start", 2132, Exit::ConnectionLost, false, false},
        {"three players and a spectator, both back with the start", 2142, Exit::WithTheStart, true, true},
    };
    // Side by side, three games at most at once: a loaded machine gives
    // each enough to log in within its script's waits.
    std::vector<Outcome> outcomes(std::size(rows));
    for (const auto& wave : {std::vector<size_t>{0, 1, 2}, std::vector<size_t>{3, 4}}) {
        std::vector<std::thread> threads;
        for (size_t i : wave) threads.emplace_back([&, i] { outcomes[i] = PlayRow(rows[i]); });
        for (std::thread& t : threads) t.join();
    }

    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const Outcome& out = outcomes[i];
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(out.alice && out.bob) << out.story;
        std::printf("%s: Alice '%s' over %d frames, experience %lld", row.what, out.alice->result.c_str(),
                    out.alice->Last(0) + 1, static_cast<long long>(out.aliceExp));
        if (out.firstKeyMs[0] && out.lastHonestLoadedMs)
            std::printf("; her first key state %.1f s after the last loading",
                        (i32(out.firstKeyMs[0]) - i32(out.lastHonestLoadedMs)) / 1000.0);
        std::printf("\n");
        EXPECT_NE(out.goneMs[out.mallory % 10], 0u) << "Mallory never went" << out.story;
        EXPECT_EQ(out.alice->result, "won") << out.story;
        EXPECT_EQ(out.aliceExp, 70000) << "Alice was not paid as a winner" << out.story;
        if (row.bob) {
            EXPECT_EQ(out.bob->result, "won") << out.story;
            EXPECT_EQ(out.bobExp, 70000) << "Bob was not paid as a winner" << out.story;
            int at = -1;
            const auto [common, differ] = Compare(*out.alice, *out.bob, 0, &at);
            EXPECT_GE(common, 400) << out.story;
            EXPECT_EQ(differ, 0) << "Alice and Bob split from frame " << at << out.story;
        }
        for (u16 slot = 0; slot < 10; ++slot) {
            if (!(out.honest & (1u << slot))) continue;
            // Its first key state follows the last honest game's loading at
            // once: nobody gone is waited for, here well inside the server's
            // silence limit.
            EXPECT_NE(out.loadedMs[slot], 0u) << "slot " << slot << " never said it was loaded" << out.story;
            EXPECT_NE(out.firstKeyMs[slot], 0u) << "slot " << slot << " never sent a key state" << out.story;
            if (out.loadedMs[slot] && out.firstKeyMs[slot]) {
                EXPECT_LT(out.firstKeyMs[slot] - out.lastHonestLoadedMs, 10000u)
                    << "slot " << slot << " waited past its loading" << out.story;
            }
            for (const char* charge : {" held the battle", " held the others", " was not loaded"})
                EXPECT_EQ(out.story.find("slot " + std::to_string(slot) + charge), std::string::npos)
                    << "the server charged an honest game" << out.story;
        }
    }
}

}  // namespace startdeparture
