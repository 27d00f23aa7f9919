// Who is ready after a battle, in three real games (offscreen) through the
// test room server. Alice falls and Bob and Carol win; they come back to
// the room at moments of their own: Alice steps through her result with
// Enter and presses F1 while the others are still on theirs, Bob steps
// through his once she has, Carol waits for the countdown. Each game writes
// what its rows show and what its room says to its own Room.log: until the
// server counts Alice's F1 no game shows a row ready, her room names both
// others as the ones the start waits for, and then every game shows her
// row ready and no other. Alice's pilot changed in the first battle; the
// pilot her F1 sent reaches Carol as Carol's result hands her back to the
// room, and in the second battle every game plays Alice's new voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomLog.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"

namespace {

// Alice, Bob and Carol: three real games seated in that order (rows 0, 1,
// 2) in a room of the test's own server, each writing its room to its own
// Room.log.
struct ThreeGames {
    const char* const names[3] = {"Alice", "Bob", "Carol"};
    const u16 ports;
    RoomServer server;
    std::vector<std::unique_ptr<PlayFolder>> folders;
    std::vector<std::unique_ptr<GameProcess>> games;

    ThreeGames(u16 portBase, const char* room)
        : ports(RoomPorts(portBase)), server(1, RoomServerConfig{0, 4, room, 0}, ports, u16(ports + 1000))
    {
        for (const char* name : names) folders.push_back(std::make_unique<PlayFolder>(name));
    }
    // Starts each with its script and the switches given, once the one
    // before sits in the room.
    bool Start(const std::string (&scripts)[3], std::vector<std::string> env)
    {
        env.insert(env.end(), {"QUILLON_TEST_ROOM_LOG=1", PortSwitch(ports)});
        for (u32 i = 0; i < 3; ++i) {
            PlayFolder& f = *folders[i];
            if (!f.temp.Write("play.script", scripts[i])) return false;
            games.push_back(std::make_unique<GameProcess>(f.exe, f.run, f.Env(env), f.temp / "err.txt"));
            if (!games.back()->Started() || !Seated(server, i + 1)) return false;
        }
        return true;
    }
    RoomLog Log(u32 i) const { return RoomLog(folders[i]->run + "/Room.log"); }
    std::string Story() const
    {
        return GamesStory({{names[0], folders[0].get()}, {names[1], folders[1].get()}, {names[2], folders[2].get()}});
    }
    bool Running() const
    {
        for (const auto& g : games)
            if (!g->Running()) return false;
        return true;
    }
};

// Frames of an Ogg Vorbis file: the granule position of its last page.
unsigned long long OggFrames(const std::string& ogg)
{
    const size_t page = ogg.rfind("OggS");
    if (page == std::string::npos || ogg.size() < page + 14) return 0;
    unsigned long long frames = 0;
    for (int i = 7; i >= 0; --i) frames = frames << 8 | u8(ogg[page + 6 + size_t(i)]);
    return frames;
}

}  // namespace

TEST(OnlineEndToEnd, PlayersBackFromABattleAtTheirOwnPaceShowReadyOnlyWhomTheServerCounts)
{
    ThreeGames three(2952, "Ready room");
    RoomServer& server = three.server;
    ASSERT_TRUE(server.Listening()) << "the readiness test's room ports are taken";
    const char* const (&names)[3] = three.names;
    PlayFolder& alice = *three.folders[0];
    const std::string goOn = alice.temp / "go-on", goClose = alice.temp / "go-close";

    const std::string goBattle = alice.temp / "go-battle";
    // Alice flies her own copy of the first pilot, the scripted one: the
    // test changes its first radio voice while she fights.
    alice.OwnPilot("Kaede");
    const std::string oldVoice = alice.temp.Read("run/pilot/Kaede/radio0.ogg");
    const std::string newVoice = alice.temp.Read("run/pilot/Kaede/radio1.ogg");
    ASSERT_NE(OggFrames(oldVoice), OggFrames(newVoice)) << "the change would change nothing";

    std::string a = LoginSteps(), b = LoginSteps(), c = LoginSteps();
    for (std::string* s : {&a, &b, &c}) *s += ScriptStep(37500, "wait members 3");
    c += ScriptStep(38000, "click 882 142");  // Carol's squad, one to the left: Bob's
    a += ScriptStep(38500, "click 996 609");  // the host lets radio voices through
    for (std::string* s : {&a, &b, &c}) *s += ScriptStep(40800, "wait voices 1");
    for (std::string* s : {&a, &b}) *s += WaitTeam(40900, 2, 1);
    b += ScriptStep(41000, "key F1");
    c += ScriptStep(41300, "key F1");
    a += ScriptStep(42500, "key F1");
    for (std::string* s : {&a, &b, &c}) *s += ScriptStep(47500, "wait battle running");
    a += ScriptStep(47600, "wait result lost");
    for (std::string* s : {&b, &c}) *s += ScriptStep(47600, "wait result won");
    // Results at a player's pace, Bob's and Carol's at a third of it until
    // Alice has pressed F1: they are still on their results then however
    // slowly her game goes. Then Carol, alone in the battle once Bob is
    // back, has her countdown's time at a player's pace, well within what
    // the server gives a lone fighter's result screens.
    a += ScriptStep(47700, "pace 60");
    for (std::string* s : {&b, &c})
        *s += ScriptStep(47700, "pace 20") + ScriptStep(47800, "waitfile " + goOn) + ScriptStep(47900, "pace 60");
    // Enter through the result picture, the table and the notice.
    for (std::string* s : {&a, &b})
        for (int t = 49000; t <= 54000; t += 1000) *s += ScriptStep(t, "key Enter");
    // F1 once the room takes it (121 frames in), while the others are still
    // on their results: the room keeps it until they are back.
    a += ScriptStep(55000, "wait scene room") + ScriptStep(58000, "key F1");
    b += ScriptStep(55000, "wait scene room");
    c += ScriptStep(48000, "wait scene room");
    // Each stays in the room until the test has read them all. Then Bob and
    // Carol get ready as well, and in the second battle Alice calls her
    // first radio line.
    for (auto [s, t] : {std::pair{&a, 58100}, std::pair{&b, 55100}, std::pair{&c, 48100}})
        *s += ScriptStep(t, "waitfile " + goBattle);
    // (Their rooms take F1 121 frames in.)
    for (auto [s, t] : {std::pair{&b, 57600}, std::pair{&c, 50600}}) *s += ScriptStep(t, "key F1");
    for (auto [s, t] : {std::pair{&a, 58200}, std::pair{&b, 57700}, std::pair{&c, 50700}})
        *s += ScriptStep(t, "wait battle running");
    for (int t = 59000; t <= 62000; t += 1500) a += ScriptStep(t, "key 0");
    for (auto [s, t] : {std::pair{&a, 62100}, std::pair{&b, 57800}, std::pair{&c, 50800}})
        *s += ScriptStep(t, "waitfile " + goClose) + ScriptStep(t + 100, "close");

    const u32 start = plat::TimeGetTime();
    ASSERT_TRUE(three.Start({a, b, c}, {"QUILLON_TEST_FALL_FRAME=300", "QUILLON_TEST_FALL_SLOTS=0",
                                        "QUILLON_TEST_VOICE_LOG=1"}))
        << three.Story();
    // Her F1 sent her pilot before this battle: the change reaches the
    // others only with the upload of her next F1.
    ASSERT_TRUE(WaitFor(300, [&] { return server.BattleRunning(0) || !three.Running(); })) << three.Story();
    ASSERT_TRUE(alice.temp.Write("run/pilot/Kaede/radio0.ogg", newVoice));
    auto logOf = [&](u32 i) { return three.Log(i); };
    auto story = [&] { return three.Story(); };
    auto running = [&] { return three.Running(); };
    // Alice's room has said whom her F1 waits for: Bob goes on.
    auto backAndSaid = [&] {
        const RoomLog log = logOf(0);
        return log.rooms == 2 && !log.Said().empty();
    };
    ASSERT_TRUE(WaitFor(300, [&] { return backAndSaid() || !running(); })) << story();
    ASSERT_TRUE(alice.temp.Write("go-on", ""));
    const u32 saidMs = plat::TimeGetTime() - start;
    // Every game back, and the server counts Alice's ready: once each game
    // shows her row ready, what it shows is the last word of the room.
    auto aliceReadyEverywhere = [&] {
        if (server.ReadySeats(0) != 1u) return false;
        for (u32 i = 0; i < 3; ++i) {
            const RoomLog log = logOf(i);
            if (log.rooms < 2 || !log.Last() || !log.Last()->ready.count(0)) return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(300, [&] { return aliceReadyEverywhere() || !running(); })) << story();
    EXPECT_EQ(server.ReadySeats(0), 1u) << "the server counts others ready, or not Alice" << story();
    EXPECT_EQ(server.SeatsInBattle(0), 0u);
    EXPECT_FALSE(server.BattleRunning(0)) << "a battle started with Bob and Carol not ready";
    std::printf("Alice's F1 kept %.1f s in, her ready in every room %.1f s in\n", saidMs / 1000.0,
                (plat::TimeGetTime() - start) / 1000.0);
    // The rooms as they stand, before the second battle.
    const std::string told = story();
    const std::vector<RoomLog> logs = {logOf(0), logOf(1), logOf(2)};
    // The others ready for it once Alice's changed voice, which her F1 sent,
    // came to them and can play (16-bit samples, one or two channels): a
    // radio line called before then would play nothing, or the old voice.
    const unsigned long long frames = OggFrames(newVoice);
    auto holdsNewVoice = [&](const PlayFolder& game) {
        for (unsigned long long samples : VoicesPlayed(game).HeldOf(0, 0))
            if (samples == 2 * frames || samples == 4 * frames) return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(300, [&] {
        return (holdsNewVoice(*three.folders[1]) && holdsNewVoice(*three.folders[2])) || !running();
    })) << "Alice's changed voice never reached the others" << story();
    ASSERT_TRUE(alice.temp.Write("go-battle", ""));
    auto allHeardAlice = [&] {
        for (const auto& f : three.folders)
            if (VoicesPlayed(*f).Of(0, 0).empty()) return false;
        return true;
    };
    EXPECT_TRUE(WaitFor(300, [&] { return allHeardAlice() || !running(); })) << "Alice's voice not played" << story();
    ASSERT_TRUE(alice.temp.Write("go-close", ""));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(three.games[i]->Wait(std::chrono::seconds(300)), 0) << names[i] << story();

    // Her own game plays the changed voice (16-bit samples, one or two
    // channels), and every other game plays what hers does.
    const std::vector<unsigned long long> own = VoicesPlayed(alice).Of(0, 0);
    ASSERT_FALSE(own.empty()) << story();
    EXPECT_TRUE(own[0] == 2 * frames || own[0] == 4 * frames) << own[0] << " bytes for " << frames << " frames";
    for (u32 i = 1; i < 3; ++i) {
        const VoicesPlayed heard(*three.folders[i]);
        EXPECT_FALSE(heard.Of(0, 0).empty()) << names[i] << " never played Alice's voice\n" << heard.text << told;
        for (unsigned long long samples : heard.Of(0, 0))
            EXPECT_EQ(samples, own[0]) << names[i] << " played another voice of Alice's\n" << heard.text;
    }

    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string(names[i]) + "'s room");
        const RoomLog& log = logs[i];
        ASSERT_TRUE(log.rooms == 2 && log.Last()) << "no room after the battle" << told;
        // Until the server counts Alice's F1, no row shows ready; none but
        // hers ever does.
        for (const RoomLog::Line& l : log.lines) {
            for (int slot : l.rows.ready) EXPECT_EQ(slot, 0) << "row " << slot << " shown ready" << told;
            if (!l.rows.ready.empty()) {
                EXPECT_TRUE(l.rows.battle.empty()) << "a row ready while a player is still in the battle" << told;
            }
        }
        EXPECT_EQ(log.Last()->Text(), "ready=0 sending= battle=") << told;
    }
    // They came back in turn: Alice with both others still on their
    // results, Bob with Carol still on hers, Carol last.
    EXPECT_EQ(logs[0].lines.front().rows.battle, (std::set<int>{1, 2})) << told;
    EXPECT_EQ(logs[1].lines.front().rows.battle, (std::set<int>{2})) << told;
    EXPECT_TRUE(logs[2].lines.front().rows.battle.empty()) << told;

    // Alice's room names exactly whom the start waits for: first both
    // others, still on their results; each line those still in the battle
    // or back and not ready, as the rows beside it stand; last both others,
    // back and not ready.
    const RoomLog& aliceLog = logs[0];
    const std::vector<std::string> said = aliceLog.Said();
    ASSERT_FALSE(said.empty()) << told;
    EXPECT_EQ(said.front(), "等待以下玩家回到房间：Bob、Carol") << told;
    EXPECT_EQ(said.back(), "等待以下玩家准备：Bob、Carol") << told;
    for (const RoomLog::Line& l : aliceLog.lines) {
        if (l.said.empty()) continue;
        std::string back, readying;
        for (int slot : {1, 2}) {
            std::string* list = l.rows.battle.count(slot) ? &back : l.rows.ready.count(slot) ? nullptr : &readying;
            if (list) *list += (list->empty() ? "" : "、") + std::string(names[slot]);
        }
        EXPECT_TRUE(l.said == "等待以下玩家回到房间：" + back || l.said == "等待以下玩家准备：" + readying)
            << "\"" << l.said << "\" beside rows in the battle: " << back << "; not ready: " << readying << told;
    }
}

// A ready counts for the settings it was given under. Alice, Bob and Carol,
// three real games, are ready at HP x1; Mallory, a member on the wire who
// watches, sends the room HP x10 and her own ready in one write, the last
// ready the start lacked. No battle starts: the server takes back every
// ready given before the change, and each game, waiting on its own,
// shows the three rows not ready beside the new settings, goes back to the
// room and says why. Once they press F1 again, Alice first, the battle
// starts at HP x10.
TEST(OnlineEndToEnd, AChangeToTheRoomTakesBackEveryReadyGivenBeforeIt)
{
    ThreeGames three(2962, "Stakes room");
    RoomServer& server = three.server;
    ASSERT_TRUE(server.Listening()) << "the stakes test's room ports are taken";
    const char* const (&names)[3] = three.names;
    const std::string goClose = three.folders[0]->temp / "go-close", takenBack = three.folders[0]->temp / "taken-back";
    const std::string aliceShown = three.folders[0]->temp / "alice-shown";
    const int firstF1[3] = {42500, 41000, 41300};
    std::string scripts[3];
    for (u32 i = 0; i < 3; ++i) {
        // Ready once; once the server took it back and the game shows it
        // so, ready again when the room takes F1 again. Bob and Carol
        // ready once every room shows Alice's new ready: the last ready
        // starts the battle at once, so rows readied together may never
        // be shown ready.
        std::string& s = scripts[i];
        s = LoginSteps() + ScriptStep(37500, "wait members 4") + ScriptStep(firstF1[i], "key F1");
        s += ScriptStep(43000, "waitfile " + takenBack) + ScriptStep(43100, "wait ready 0");
        if (i > 0) s += ScriptStep(43200, "waitfile " + aliceShown);
        s += ScriptStep(46500, "key F1");
        s += ScriptStep(47500, "wait battle running") + ScriptStep(47600, "waitfile " + goClose);
        s += ScriptStep(47700, "close");
    }
    ASSERT_TRUE(three.Start(scripts, {})) << three.Story();
    roomwire::Client mallory(server, "Mallory");
    ASSERT_TRUE(mallory.Seated());
    mallory.game->Send(roomwire::PlayerSlot(mallory.slot, 3, 100, 1, 0));
    auto logOf = [&](u32 i) { return three.Log(i); };
    auto story = [&] { return three.Story(); };
    auto running = [&] { return three.Running(); };
    // Mallory pings as a game does while she waits.
    auto waitHeard = [&](auto done) {
        return WaitFor(300, [&] {
            roomwire::KeepHeard(mallory);
            return done() || !running();
        });
    };
    const u16 games3 = 0x7, malloryBit = u16(1u << mallory.slot);
    ASSERT_TRUE(waitHeard([&] { return server.ReadySeats(0) == games3; })) << story();

    // The room's settings with HP x10, then her ready, in one write.
    std::vector<u8> settings = roomwire::Msg(4, 37, {{1, 1}, {5, 2}, {10, u32(-1)}, {22, 5}}, {{9, 1}});
    for (size_t at : {14u, 18u, 28u}) PutF32(settings.data() + at, at == 14 ? 10.0f : 1.0f);
    // Her ready names the stakes her change makes: she is ready for them.
    const std::vector<u8> ready = roomwire::ReadyMsg(server.Stakes(0) + 1);
    ASSERT_TRUE(mallory.game->SendTogether({settings, ready}));
    // Both taken: the games' pings pass in the room's log too, so look for
    // her two messages themselves. No game readies until the file below.
    auto bothTaken = [&] {
        const std::vector<std::vector<u8>> log = server.Received(0);
        const auto change = std::find(log.begin(), log.end(), settings);
        return change != log.end() && std::find(change, log.end(), ready) != log.end();
    };
    ASSERT_TRUE(waitHeard(bothTaken)) << story();
    EXPECT_FALSE(server.BattleRunning(0)) << "the battle started at stakes the others never readied for";
    EXPECT_EQ(server.ReadySeats(0), malloryBit) << "a ready given before the change still counts";
    ASSERT_TRUE(three.folders[0]->temp.Write("taken-back", ""));

    // Every game showed the new settings and no game's row ready (a game may
    // ready again by now), and each says why its own ready went.
    const std::string x10 = "hp=10.00";
    auto everyRoom = [&](auto showed) {
        for (u32 i = 0; i < 3; ++i)
            if (!showed(logOf(i))) return false;
        return true;
    };
    auto takenBackEverywhere = [&] {
        return everyRoom([&](const RoomLog& log) {
            const std::vector<std::string> said = log.Said();
            return log.Showed([&](const RoomLog::Line& l) {
                return l.said.empty() && l.settings.rfind(x10, 0) == 0 && l.rows.ready == std::set<int>{3};
            }) && std::find(said.begin(), said.end(), "房间设置或对阵已变更，请确认后重新准备") != said.end();
        });
    };
    EXPECT_TRUE(waitHeard(takenBackEverywhere)) << story();
    auto aliceReadyAtX10Everywhere = [&] {
        return everyRoom([&](const RoomLog& log) {
            return log.Showed([&](const RoomLog::Line& l) {
                return l.settings.rfind(x10, 0) == 0 && l.rows.ready.count(0) == 1;
            });
        });
    };
    EXPECT_TRUE(waitHeard(aliceReadyAtX10Everywhere)) << "Alice's second ready never shown" << story();
    ASSERT_TRUE(three.folders[0]->temp.Write("alice-shown", ""));
    // Ready again at HP x10: the battle starts.
    EXPECT_TRUE(waitHeard([&] { return server.BattleRunning(0); })) << "no battle after the second F1" << story();
    const std::string told = story();
    const std::vector<RoomLog> logs = {logOf(0), logOf(1), logOf(2)};
    ASSERT_TRUE(three.folders[0]->temp.Write("go-close", ""));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(three.games[i]->Wait(std::chrono::seconds(300)), 0) << names[i] << told;

    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string(names[i]) + "'s room");
        const RoomLog& log = logs[i];
        ASSERT_FALSE(log.lines.empty()) << told;
        // The rows showed ready only beside the settings their players
        // readied under: at HP x1 first; from the change on, not ready
        // until they readied again, at HP x10.
        bool readyAtX1 = false, changed = false, readyAtX10 = false;
        for (const RoomLog::Line& l : log.lines) {
            const bool ready = l.rows.ready.count(0) || l.rows.ready.count(1) || l.rows.ready.count(2);
            const bool x10Shown = l.settings.rfind(x10, 0) == 0;
            if (x10Shown && !changed) {
                changed = true;
                EXPECT_FALSE(ready) << "ready at HP x1 shown beside HP x10" << told;
            }
            if (ready) (x10Shown ? readyAtX10 : readyAtX1) = true;
        }
        EXPECT_TRUE(readyAtX1 && readyAtX10) << told;
        EXPECT_EQ(log.Settings().rfind(x10, 0), 0u) << "the battle's settings" << told;
    }
}
