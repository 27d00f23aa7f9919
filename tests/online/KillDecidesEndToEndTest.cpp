// Online battles between players decided by a kill, in real games
// (offscreen) through the test room server: one against one, a free-for-all
// of three whose first fall decides nothing, and two squads of two. Every
// game plays the same frames to the decision and past it, so the server
// never opens a repair, each game logs its own player's result, and the
// saved experience pays the winners and charges the losers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/SavedProfiles.h"

namespace {

struct KillBattle {
    std::vector<const char*> names;  // in seat order
    std::vector<int> teamClicks;     // left clicks on each row's team button
    std::vector<bool> wins;          // each seat's result
    const char* fallSlots;           // the rows killed in turn, 300 frames apart
    bool paid;                       // the clock past two minutes
    u16 port;
};

void PlayKillBattle(const KillBattle& plan)
{
    const size_t n = plan.names.size();
    RoomServerConfig config{0, 4, "Kill room", 0};
    std::vector<std::unique_ptr<PlayFolder>> folders;
    for (const char* name : plan.names) folders.push_back(std::make_unique<PlayFolder>(name));
    const std::string logPath = folders[0]->temp / "server.txt";
    FILE* serverLog = std::fopen(logPath.c_str(), "w");
    config.log = serverLog;
    auto server = std::make_unique<RoomServer>(1, config, plan.port, u16(plan.port + 1000));
    ASSERT_TRUE(server->Listening()) << "the kill battle's room ports are taken";

    std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=600",
                                    std::string("QUILLON_TEST_FALL_SLOTS=") + plan.fallSlots,
                                    "QUILLON_TEST_PORT_BASE=" + std::to_string(plan.port)};
    if (plan.paid) env.push_back("QUILLON_TEST_BATTLE_CLOCK=150");
    for (size_t i = 0; i < n; ++i) {
        SaveProfile(*folders[i], plan.names[i], 50000);
        std::string s = LoginSteps() + ScriptStep(37500, "wait members " + std::to_string(n));
        for (int c = 0; c < plan.teamClicks[i]; ++c)
            s += ScriptStep(38000 + 600 * c, "click 882 " + std::to_string(58 + 42 * int(i)));
        // The others ready first, the first seat last.
        s += ScriptStep(i == 0 ? 42500 : 41000 + 300 * int(i), "key F1");
        // The result goes back to the room by itself: nothing pressed.
        s += ScriptStep(47500, "wait battle running") + ScriptStep(48000, "wait scene room");
        s += ScriptStep(49000, "close");
        ASSERT_TRUE(folders[i]->temp.Write("play.script", s));
    }
    std::vector<std::unique_ptr<GameProcess>> games;
    for (size_t i = 0; i < n; ++i) {
        const PlayFolder& f = *folders[i];
        games.push_back(std::make_unique<GameProcess>(f.exe, f.run, f.Env(env), f.temp / "err.txt"));
        ASSERT_TRUE(games.back()->Started() && Seated(*server, u32(i + 1))) << f.temp.Read("err.txt");
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(games[i]->Wait(std::chrono::seconds(400)), 0) << folders[i]->temp.Read("err.txt");
    ASSERT_NE(server->StartValue(0), 0u) << "the server never started the game";
    server.reset();
    std::fclose(serverLog);

    // The server saw one battle: no drift, no repair, nobody sent back.
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);)
        for (const char* word : {"differs", "repair", "nobody", "stands against", "held", "not loaded", "never", "refused"})
            EXPECT_EQ(line.find(word), std::string::npos) << line;
    const HashLog first(folders[0]->run + "/BattleHash.log");
    for (size_t i = 0; i < n; ++i) {
        const HashLog own(folders[i]->run + "/BattleHash.log");
        EXPECT_EQ(own.runs, 1) << plan.names[i];
        EXPECT_EQ(own.result, plan.wins[i] ? "won" : "lost") << plan.names[i];
        int differ = -1;
        const auto [common, different] = Compare(first, own, 0, &differ);
        EXPECT_GT(common, 600) << plan.names[i];
        EXPECT_EQ(different, 0) << plan.names[i] << " parts from " << plan.names[0] << " at frame " << differ;
        const i64 exp = SavedExp(*folders[i], plan.names[i]);
        if (!plan.paid) {
            EXPECT_EQ(exp, 50000) << plan.names[i] << ": a battle under two minutes pays nothing";
        } else if (plan.wins[i]) {
            EXPECT_GE(exp, 70000) << plan.names[i] << " won";
        } else {
            EXPECT_LE(exp, 40000) << plan.names[i] << " lost";
        }
    }
}

}  // namespace

// Alice is killed by Bob.
TEST(OnlineEndToEnd, OneAgainstOneDecidedByAKillCountsForBoth)
{
    PlayKillBattle({{"Alice", "Bob"}, {0, 0}, {false, true}, "0", true, 2802});
}

// Each for their own: Alice falls first, which decides nothing; Bob falls
// to Carol, who wins.
TEST(OnlineEndToEnd, AFreeForAllOfThreeDecidedByAKillAfterAFallCountsForAll)
{
    PlayKillBattle({{"Alice", "Bob", "Carol"}, {0, 0, 0}, {false, false, true}, "0,1", true, 2812});
}

// Carol joins Alice, Dave joins Bob; Alice falls, then Carol, in a battle
// under two minutes: Bob and Dave win, and nobody's experience moves.
TEST(OnlineEndToEnd, TwoSquadsOfTwoDecidedByAKillReadTheirResultsAlike)
{
    PlayKillBattle({{"Alice", "Bob", "Carol", "Dave"}, {0, 0, 2, 2}, {false, true, false, true}, "0,2", false, 2822});
}
