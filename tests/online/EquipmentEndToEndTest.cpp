// A robot fights in every game with the parts its player chose at her last
// ready, whoever came into the room in between. Three real games in a room
// with parts on, Alice, Bob and Carol, whose first robot carries four parts
// and the robot to its right two. Carol readies with the first; once the
// server counts her ready, a fourth game, Dave's, logs in (his coming takes
// her ready back), and she readies again with the second. Every game builds
// her robot with those two parts and its colour, the newcomer's too, and
// plays the same battle: equal hashes on every common frame, no repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/player/PartInventory.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"

namespace {

// What a game's first battle frame says it built the robot of `slot` with:
// its parts and colour, as the hash log writes them ("Alpha,-,... colour 2").
std::string BuiltWith(const PlayFolder& game, int slot)
{
    std::ifstream in(game.run + "/BattleHash.log");
    const std::string head = "run 0 robot " + std::to_string(slot) + " parts ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(head, 0) == 0) return line.substr(head.size());
    return "";
}

}  // namespace

TEST(OnlineEndToEnd, EveryGameBuildsARobotWithTheEquipmentOfItsPlayersLastReadyWhoeverCameBetween)
{
    const char* const players[4] = {"Alice", "Bob", "Carol", "Dave"};
    PlayFolder alice(players[0]), bob(players[1]), carol(players[2]), dave(players[3]);
    const PlayFolder* const folders[4] = {&alice, &bob, &carol, &dave};
    RoomServerConfig config{0, 4, "Equipment room", 0};
    const ServerLog serverLog(alice.temp / "server.txt");
    config.log = serverLog.file;
    const u16 ports = RoomPorts(2742);
    RoomServer server(1, config, ports, u16(ports + 1000));
    ASSERT_TRUE(server.Listening()) << "the equipment test's room ports are taken";

    // Carol's save: robot 0 with four parts in colour 2, robot 4 with two
    // in colour 1. Each part raises the weapon energy, which the battle's
    // hash holds from its first frame.
    PartInventory inventory;
    inventory.Reset();
    const char* const names[6] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
    for (int i = 0; i < 6; ++i) {
        CGameItem_PowerUp* part = inventory.AddNewPart();
        ASSERT_NE(part, nullptr);
        part->SetText(names[i], "");
        part->bonus[BonusWeaponMax] = i16(10 + 5 * i);
    }
    const i32 first[4] = {1, 2, 3, 4}, second[2] = {5, 6};
    std::copy(std::begin(first), std::end(first), inventory.robots[0].partIds);
    std::copy(std::begin(second), std::end(second), inventory.robots[4].partIds);
    inventory.robots[0].chosenColour = 2;
    inventory.robots[4].chosenColour = 1;
    const std::vector<u8> image = inventory.WriteImage(0x13572468u);
    std::filesystem::create_directories(carol.temp / "data/Tervalis");
    ASSERT_TRUE(carol.temp.Write("data/Tervalis/vant-D", std::string(image.begin(), image.end())));

    const std::string goClose = alice.temp / "go-close";
    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps(), d = LoginSteps();
    // Alice turns the parts on; she and Bob ready once Dave is in the room.
    a += ScriptStep(37500, "wait members 3") + ScriptStep(38000, "click 996 633") + ScriptStep(38100, "wait items 1");
    for (std::string* s : {&a, &b}) *s += ScriptStep(38200, "wait members 4") + ScriptStep(40500, "key F1");
    // Carol readies with robot 0; once Dave came and took that ready back,
    // she takes the robot to its right and readies again.
    c += ScriptStep(37500, "wait members 3") + ScriptStep(37600, "wait items 1") + ScriptStep(39000, "key F1");
    c += ScriptStep(39100, "wait members 4") + ScriptStep(39200, "wait ready 0") + ScriptStep(39300, "click 502 142");
    c += ScriptStep(39400, "wait robot2 4") + ScriptStep(42000, "key F1");
    d += ScriptStep(37500, "wait members 4") + ScriptStep(37600, "wait items 1") + ScriptStep(40000, "key F1");
    const std::string* const scripts[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(folders[i]->temp.Write("play.script", *scripts[i] + ScriptStep(43000, "wait battle running") +
                                                              ScriptStep(43100, "waitfile " + goClose) +
                                                              ScriptStep(43200, "close")));

    auto story = [&] {
        return GamesStory({{"Alice", &alice}, {"Bob", &bob}, {"Carol", &carol}, {"Dave", &dave}}, &serverLog);
    };
    std::vector<std::unique_ptr<GameProcess>> games;
    auto start = [&](int i) {
        const PlayFolder& f = *folders[i];
        games.push_back(std::make_unique<GameProcess>(
            f.exe, f.run, f.Env({"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_ROOM_LOG=1", PortSwitch(ports)}),
            f.temp / "err.txt"));
        return games.back()->Started() && Seated(server, u32(i + 1));
    };
    auto running = [&] {
        return std::all_of(games.begin(), games.end(), [](auto& g) { return g->Running(); });
    };
    const u16 carolBit = 1u << 2, everyone = 0xF;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(start(i)) << story();
    ASSERT_TRUE(WaitFor(300, [&] { return server.ReadySeats(0) == carolBit || !running(); }))
        << "Carol's first ready never counted" << story();
    ASSERT_TRUE(start(3)) << story();

    // Each game plays 240 frames of the battle with all four, unless one of
    // them leaves it first.
    auto played = [&] {
        for (const PlayFolder* f : folders) {
            const HashLog log(f->run + "/BattleHash.log");
            if (log.Last(log.runs - 1) < 240) return false;
        }
        return true;
    };
    const bool battle = WaitFor(300, [&] {
        return played() || !running() || (server.BattleRunning(0) && server.SeatsInBattle(0) != everyone);
    });
    const std::string told = story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    for (auto& g : games) EXPECT_EQ(g->Wait(std::chrono::seconds(300)), 0) << told;
    ASSERT_TRUE(battle && played()) << "the battle did not run on with all four" << told;

    std::vector<HashLog> logs;
    for (const PlayFolder* f : folders) logs.emplace_back(f->run + "/BattleHash.log");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(logs[i].runs, 1) << players[i] << "'s game went through a repair" << told;
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(BuiltWith(*folders[i], row), row == 2 ? "Epsilon,Zeta,-,-,-,-,-,-,-,- colour 1"
                                                            : "-,-,-,-,-,-,-,-,-,- colour 0")
                << players[i] << "'s game built " << players[row] << "'s robot otherwise" << told;
        if (i == 0) continue;
        int at = -1;
        const auto [common, differ] = Compare(logs[0], logs[i], 0, &at);
        EXPECT_GE(common, 240) << players[i] << told;
        EXPECT_EQ(differ, 0) << players[i] << "'s battle parts from Alice's at frame " << at << told;
    }
    std::fflush(serverLog.file);
    const std::string lines = ReadWhileWritten(serverLog.path);
    EXPECT_EQ(lines.find("differs"), std::string::npos) << told;
    EXPECT_EQ(lines.find("repair"), std::string::npos) << told;
}
