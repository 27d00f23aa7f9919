// Online battles between players decided by a kill, in real games
// (offscreen) through the test room server: one against one, a free-for-all
// of three whose first fall decides nothing, and two squads of two. Every
// game plays the same frames to the decision and past it, so the server
// never opens a repair, each game logs its own player's result, and the
// saved experience pays the winners and charges the losers. From the
// decision on the games keep a player's pace, 60 frames a second (or a slow
// machine's, 15), so their result screens last as long as a player's (over
// half a minute): longer than the server lets a fighter hold a battle.
//
// In some, Mallory, a fighter played by hand on the wire from the room's
// first seat, keeps in step with the first game (its check bytes) and falls
// first; then she sends key states no game in step sends: past the decision,
// or far ahead during the battle; or she opens a repair at the decision and
// never answers it; or she says the battle was decided long before it was
// and throttles her key states; or she is left alone in the battle, drops
// her decision and her return and runs on without end. Nobody else may be
// sent back for it, the honest results must be paid exactly as without what
// she did, and a member left alone goes back within the server's bounds, so
// the room takes a new player again, as it does once the server sends back
// games whose players sit on their results. A fighter left alone whose
// battle its rule has not decided (a defender of the interception rule,
// whose waves never end, or one beside a robot still standing) is paid its
// score alone when the server ends its battle at that bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/MTRand.h"
#include "platform/core/Time.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/ResultShots.h"
#include "support/RoomWire.h"
#include "support/SavedProfiles.h"
#include "support/TextPicture.h"

namespace {

using roomwire::Fighter;

// What Mallory sends beyond keeping in step.
enum class Extra {
    None,
    // Once the first game decided, key states for the 290 frames after the
    // decision, one a frame's time, random keys and check bytes.
    PastTheDecision,
    // From frame 200 of each run, 280 frames of key states at once, then one
    // more for each frame the first game plays: far ahead of any game.
    FarAhead,
    // Each echo a frame late, so the last, of the frame the games decided
    // on, goes out once the first game shows its result, with another check
    // byte: a repair opens after the decision. She reports a state of her
    // own and never gives her verdict on any set.
    DriftAtTheDecision,
    // At frame 300 she says the battle was decided, then sends her key
    // states 9.5 s apart, inside every game's input wait.
    ClaimThenThrottle,
    // Once the first game decided, key states past the decision as for
    // PastTheDecision; once every game is back in the room, with or without
    // a decision, a key state of 20 frames every 16 ms without end: she
    // never says the battle was decided nor goes back herself.
    RunOnAlone,
};

struct KillBattle {
    std::vector<const char*> names;  // the real games, in seat order
    std::vector<int> teamClicks;     // left clicks on each game's team button
    std::vector<bool> wins;          // each game's result
    const char* fallSlots;           // the rows killed in turn, 300 frames apart
    bool paid;                       // the clock past two minutes
    u16 port;
    // Mallory sits in the first seat, before the games, and does this.
    std::optional<Extra> mallory = std::nullopt;
    // Frames a second of the games' result screens: their first 1,000
    // frames (over a minute at 15, longer than the server keeps a silent
    // seat); a player's 60 after.
    int resultPace = 60;
    // The server goes once every game shows its result; the players press
    // Enter on the lost connection's notice and reach the title.
    bool serverGoes = false;
    // The game that goes back to the room by the pause menu early in the
    // battle, before any fall (-1: none).
    int leaver = -1;
    // The server's bound on a fighter alone without a decision (0: its own).
    u32 loneBattleMs = 0;
    // The room's rule; in the interception rule (2) every game is a
    // defender, and the waves fall to the first one from the fall frame on.
    u8 rule = 0;
    // Frames a second of the battle itself (0: as fast as the games go).
    int battlePace = 0;
    // The server ends the battle of the game left alone at its bound, which
    // its rule has not decided: neither won nor lost, it pays the score alone.
    bool stopsAlone = false;
    // The players leave their results alone till the test writes
    // "go-leave-results", 90 s after the decision and once the server sent
    // every game back; then each shoots them (still shown) and presses Enter
    // through them to the room.
    // Carol, a new player, logs in as soon as the room's battle is over, and
    // all close once she sat beside them.
    bool sitOnResults = false;
};

struct KillOutcome {
    std::vector<i64> exp;  // each game's saved experience
    u32 extraKeys = 0;     // Mallory's key states beyond keeping in step
};

// A lone fighter's two shots of its stopped battle say why it ended: the
// line in the result picture's place, then above the table's rows.
void StoppedLineShown(const PlayFolder& folder, const KillBattle& plan)
{
    static const TextCoverage want("其他玩家已全部离开，战斗中止", "黑体", 36);
    ASSERT_GT(want.width, 0) << "no face to draw the line with";
    const int lineTop[2] = {366, 72};
    for (int n = 0; n < 2; ++n) {
        plat::Image shot;
        const std::string keep = "online_stopped_alone_rule" + std::to_string(plan.rule) + (n ? "_table" : "_result");
        ASSERT_TRUE(folder.Shot(n, shot, keep)) << keep;
        ASSERT_EQ(shot.width, 1024u);
        const int x = 512 - want.width / 2, y = lineTop[n] + want.top;
        const int against = TextMismatch(shot, want, x - 12, y - 4, x + 12, y + 8, 16, false);
        EXPECT_LE(against * 50, want.width * want.height) << keep << ": " << against << " pixels against the line";
    }
}

// The squad game `game` of the plan sits in once its left clicks are in:
// its row's own to start with, one lower a click, below 0 the spectators'.
int SquadAfterClicks(const KillBattle& plan, size_t game)
{
    const int squads = plan.rule >= 3 ? 2 : 10;
    int team = (int(game) + (plan.mallory ? 1 : 0)) % squads;
    for (int c = 0; c < plan.teamClicks[game]; ++c) team = team == 100 ? 50 : team == 50 ? squads - 1 : team == 0 ? 100 : team - 1;
    return team;
}

// The result a game of the plan logs ("": none, it left).
std::string Expected(const KillBattle& plan, size_t game)
{
    if (int(game) == plan.leaver) return "";
    return plan.stopsAlone ? "stopped" : plan.wins[game] ? "won" : "lost";
}

KillOutcome PlayKillBattle(const KillBattle& plan)
{
    KillOutcome outcome;
    const size_t n = plan.names.size();
    const int firstRow = plan.mallory ? 1 : 0;
    RoomServerConfig config{plan.rule, 4, "Kill room", 0};
    std::vector<std::unique_ptr<PlayFolder>> folders;
    for (const char* name : plan.names) folders.push_back(std::make_unique<PlayFolder>(name));
    const std::string logPath = folders[0]->temp / "server.txt";
    FILE* serverLog = std::fopen(logPath.c_str(), "w");
    config.log = serverLog;
    // Mallory is stepped only once the games sit in the room: a slow start
    // on a loaded machine must not cost her the seat she took before them.
    // The games alone keep the server's own bound on silent seats.
    if (plan.mallory) config.seatTimeoutMs = 600000;
    if (plan.loneBattleMs) config.loneBattleMs = plan.loneBattleMs;
    const u16 ports = RoomPorts(plan.port);
    auto server = std::make_unique<RoomServer>(1, config, ports, u16(ports + 1000));
    EXPECT_TRUE(server->Listening()) << "the kill battle's room ports are taken";
    if (!server->Listening()) return outcome;

    // The interception's first wave falls early, before the bound however
    // slowly a loaded machine plays.
    const std::string fallFrame = plan.rule == 2 ? "120" : "600";
    std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=" + fallFrame,
                                    std::string("QUILLON_TEST_FALL_SLOTS=") + plan.fallSlots,
                                    PortSwitch(ports)};
    if (plan.paid) env.push_back("QUILLON_TEST_BATTLE_CLOCK=150");
    std::optional<roomwire::Client> mallory;
    if (plan.mallory) {
        mallory.emplace(*server, "Mallory");
        EXPECT_TRUE(mallory->Seated()) << "Mallory found no seat";
        if (!mallory->Seated()) return outcome;
    }
    for (size_t i = 0; i < n; ++i) {
        SaveProfile(*folders[i], plan.names[i], 50000);
        std::string s = LoginSteps() + ScriptStep(37500, "wait members " + std::to_string(n + firstRow));
        for (int c = 0; c < plan.teamClicks[i]; ++c)
            s += ScriptStep(38000 + 600 * c, "click 882 " + std::to_string(58 + 42 * (int(i) + firstRow)));
        // Once the others' squad changes have come (each would take back a
        // ready given before it), the others ready first, the first seat last.
        const int f1 = i == 0 ? 42500 : 41000 + 300 * int(i);
        for (size_t j = 0; j < n; ++j)
            if (j != i && plan.teamClicks[j] > 0) s += WaitTeam(f1 - 100, int(j) + firstRow, SquadAfterClicks(plan, j));
        s += ScriptStep(f1, "key F1");
        if (int(i) == plan.leaver) {
            // Back to the room 300 frames in at most, long before the fall.
            s += ScriptStep(47500, "wait battle running") + LeaveToRoom(50000) + ScriptStep(54000, "wait scene room");
            s += ScriptStep(66000, "close");
            EXPECT_TRUE(folders[i]->temp.Write("play.script", s));
            continue;
        }
        // The result goes back to the room by itself: nothing pressed. Its
        // screens take a player's time.
        s += ScriptStep(47500, "wait battle running");
        if (plan.battlePace) s += ScriptStep(47550, "pace " + std::to_string(plan.battlePace));
        s += ScriptStep(47600, std::string("wait result ") + Expected(plan, i));
        s += ScriptStep(47700, "pace " + std::to_string(plan.resultPace));
        // Stopped alone: why, where the result picture would be, then over
        // the table (its 240 frames of picture past).
        if (plan.stopsAlone) s += ScriptStep(48600, "key VK_SNAPSHOT") + ScriptStep(54600, "key VK_SNAPSHOT");
        if (plan.serverGoes) {
            s += ScriptStep(47800, "waitfile " + folders[i]->temp / "go-server-gone");
            s += ScriptStep(48500, "keydown Enter") + ScriptStep(49500, "keyup Enter");
            s += ScriptStep(50000, "wait title press");
        } else if (plan.sitOnResults) {
            // Enter on the table, then on through the experience notice.
            // Its results, shot long after the server sent it back.
            s += ScriptStep(47800, "waitfile " + folders[i]->temp / "go-leave-results") +
                 ScriptStep(47850, "key VK_SNAPSHOT") + ScriptStep(47900, "pace 60");
            for (int t = 48000; t < 52000; t += 1500) s += ScriptStep(t, "key Enter");
            s += ScriptStep(52500, "wait scene room") + ScriptStep(53000, "waitfile " + folders[i]->temp / "go-close");
            s += ScriptStep(53500, "close");
            EXPECT_TRUE(folders[i]->temp.Write("play.script", s));
            continue;
        } else {
            s += ScriptStep(64400, "pace 60") + ScriptStep(65000, "wait scene room");
        }
        s += ScriptStep(66000, "close");
        EXPECT_TRUE(folders[i]->temp.Write("play.script", s));
    }
    // Carol comes once the games sit in the room again.
    std::optional<PlayFolder> late;
    std::unique_ptr<GameProcess> lateGame;
    if (plan.sitOnResults) {
        late.emplace("Carol");
        const std::string s = LoginSteps() + ScriptStep(29500, "wait members " + std::to_string(n + 1)) +
                              ScriptStep(30000, "waitfile " + late->temp / "go-close") + ScriptStep(30500, "close");
        EXPECT_TRUE(late->temp.Write("play.script", s));
    }
    std::vector<std::unique_ptr<GameProcess>> games;
    for (size_t i = 0; i < n; ++i) {
        const PlayFolder& f = *folders[i];
        games.push_back(std::make_unique<GameProcess>(f.exe, f.run, f.Env(env), f.temp / "err.txt"));
        EXPECT_TRUE(games.back()->Started() && Seated(*server, u32(i + 1 + firstRow)))
            << f.temp.Read("err.txt") << "\nThe server's log:\n" << ReadWhileWritten(logPath);
        if (::testing::Test::HasFailure()) return outcome;
    }
    std::optional<Fighter> m;
    if (mallory) {
        m.emplace(*mallory, u16(firstRow), u16((1u << (n + 1)) - 1));
        m->holdEcho = m->holdVerdict = plan.mallory == Extra::DriftAtTheDecision;
        m->Ready();
    }
    u32 claimedAt = 0;
    bool started = false;
    cMTRand noise;  // Mallory's random keys and check bytes
    noise.Init(0x9E3779B9u);
    u32 lastExtra = 0, aheadRun = 0;
    i64 aheadTo = -1;  // the last frame Mallory's key states covered
    bool mOpen = mallory.has_value();
    const std::string firstLog = folders[0]->run + "/BattleHash.log";
    auto extraKey = [&](u32 frame, u8 count = 1) {
        // Any keys a game could send: bits 4 to 6 are never set.
        m->SendKeyState(frame, u16(noise.GetRand() & ~0x70u), u8(noise.GetRand()), count);
        aheadTo = frame + count - 1;
        ++outcome.extraKeys;
    };
    // The games' rows: Mallory is alone once all of them are back in the room.
    const u16 gameRows = u16(((1u << n) - 1) << firstRow);
    u32 aloneAt = 0, aloneKeys = 0;
    // Alone, Mallory is sent back within the room's bound: without a
    // decision the lone bound, with one the result screens' allowance.
    const u32 loneBound = plan.leaver >= 0 ? config.loneBattleMs : config.battleSilenceMs + config.battleHoldBudgetMs;
    // Sitting on their results: the decision's moment is when the test first
    // saw a game log its result (one against one the first word can make it
    // stand); the room's battle is over once the server sent every game back.
    u32 decidedAt = 0, backAt = 0, seatedWhenBack = 0, lastLook = 0;
    bool toldToLeave = false, lateSeated = false, closeTold = false;
    // Generous: games on a loaded machine; only a hang gets that far.
    for (const u32 start = plat::TimeGetTime(); plat::TimeGetTime() - start < 600000;) {
        bool running = lateGame && lateGame->Running();
        for (auto& g : games) running = running || g->Running();
        // Alone, Mallory runs on till the server sends her back: the wait
        // is for that, with a hang's margin past her bound.
        const bool aloneOn = mOpen && !m->left && aloneAt && plat::TimeGetTime() - aloneAt < loneBound + roomwire::kHangMs;
        if (!running && !aloneOn) break;
        if (mOpen) mOpen = m->Step();
        if (mOpen && !m->left && plan.mallory == Extra::RunOnAlone && plat::TimeGetTime() - lastExtra >= 16) {
            if (!aloneAt && (m->returned & gameRows) == gameRows) aloneAt = plat::TimeGetTime();
            // Till then, as far past the decision as the games still in the
            // battle let her.
            bool pastDecision = false;
            if (!aloneAt && outcome.extraKeys < 290) {
                const HashLog h(firstLog);
                pastDecision = !h.result.empty() && h.runs > 0 && m->frame > h.Last(h.runs - 1);
            }
            if (aloneAt || pastDecision) {
                lastExtra = plat::TimeGetTime();
                extraKey(u32(std::max<i64>(m->frame, aheadTo) + 1), aloneAt ? 20 : 1);
                aloneKeys += aloneAt ? 1 : 0;
            }
        }
        if (mOpen && !m->left && plan.mallory == Extra::PastTheDecision && outcome.extraKeys < 290 &&
            plat::TimeGetTime() - lastExtra >= 16) {
            // Once the first game decided and she echoed every frame it
            // played, from the next frame on.
            const HashLog h(firstLog);
            if (!h.result.empty() && h.runs > 0 && m->frame > h.Last(h.runs - 1)) {
                lastExtra = plat::TimeGetTime();
                extraKey(u32(std::max<i64>(m->frame, aheadTo) + 1));
            }
        }
        if (mOpen && !m->left && plan.mallory == Extra::DriftAtTheDecision && m->holdEcho &&
            plat::TimeGetTime() - lastExtra >= 50) {
            lastExtra = plat::TimeGetTime();
            if (!HashLog(firstLog).result.empty()) {
                m->holdEcho = false;
                m->ReleaseHeld(true);
            }
        }
        if (mOpen && !m->left && plan.mallory == Extra::ClaimThenThrottle && !claimedAt && m->frame >= 300) {
            claimedAt = plat::TimeGetTime();
            m->SendDecided(0, u32(m->frame));
            m->PaceFromNow(9500);
        }
        // Fourteen key states apart, then none: she holds on well past
        // any bound the server keeps.
        if (claimedAt && m->paceMs && plat::TimeGetTime() - claimedAt > 14 * 9500) m->Leave(), m->paceMs = 0;
        if (mOpen && !m->left && plan.mallory == Extra::FarAhead && !m->inRepair) {
            // Each run starts from frame 0: her lead too.
            if (m->run != aheadRun) aheadRun = m->run, aheadTo = -1;
            if (aheadTo < 0 && m->frame >= 200) {
                // Far ahead at once; the echo of each later frame the server
                // refuses as not her next, so she keeps her lead herself.
                for (int k = 1; k <= 280; ++k) extraKey(u32(m->frame + k));
            } else if (aheadTo >= 0 && m->frame + 280 > aheadTo) {
                extraKey(u32(aheadTo + 1));
            }
        }
        if (plan.sitOnResults && plat::TimeGetTime() - lastLook >= 50) {
            lastLook = plat::TimeGetTime();
            for (size_t i = 0; i < n && !decidedAt; ++i)
                if (!HashLog(folders[i]->run + "/BattleHash.log").result.empty()) decidedAt = lastLook;
            if (decidedAt && !backAt && !server->BattleRunning(0)) {
                backAt = lastLook;
                seatedWhenBack = server->Participants(0);
                lateGame = std::make_unique<GameProcess>(late->exe, late->run, late->Env({PortSwitch(ports)}),
                                                         late->temp / "err.txt");
            }
            // Nobody closes before she sat beside the others, or her game ended
            // without a seat.
            if (lateGame && !closeTold && (server->Participants(0) >= n + 1 || !lateGame->Running())) {
                closeTold = true;
                lateSeated = server->Participants(0) >= n + 1;
                EXPECT_TRUE(late->temp.Write("go-close", ""));
                for (const auto& f : folders) EXPECT_TRUE(f->temp.Write("go-close", ""));
            }
            if (backAt && !toldToLeave && lastLook - decidedAt >= 90000) {
                toldToLeave = true;
                for (const auto& f : folders) EXPECT_TRUE(f->temp.Write("go-leave-results", ""));
            }
        }
        if (plan.serverGoes && server && plat::TimeGetTime() - lastExtra >= 50) {
            lastExtra = plat::TimeGetTime();
            bool all = true;
            for (const auto& f : folders) all = all && !HashLog(f->run + "/BattleHash.log").result.empty();
            if (all) {
                started = server->StartValue(0) != 0;
                server.reset();
                for (const auto& f : folders) EXPECT_TRUE(f->temp.Write("go-server-gone", ""));
            }
        }
        plat::Sleep(1);
    }
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(games[i]->Wait(std::chrono::seconds(1)), 0) << folders[i]->temp.Read("err.txt");
    if (server) started = server->StartValue(0) != 0;
    EXPECT_TRUE(started) << "the server never started the game";
    if (plan.sitOnResults) {
        EXPECT_NE(decidedAt, 0u) << "no game logged its result";
        EXPECT_NE(backAt, 0u) << "the room stayed in the battle";
        if (decidedAt && backAt) {
            EXPECT_LE(backAt - decidedAt, 45000u) << "the games on their results held the room's battle";
        }
        EXPECT_EQ(seatedWhenBack, u32(n)) << "a game lost its seat instead of going back to the room";
        EXPECT_TRUE(lateSeated) << "Carol found no seat after the battle\n" << late->temp.Read("err.txt");
        if (lateGame) {
            EXPECT_EQ(lateGame->Wait(std::chrono::seconds(1)), 0) << late->temp.Read("err.txt");
        }
        // Every wait of each script came to pass: the results left by Enter,
        // the room reached, Carol among the others.
        for (size_t i = 0; i <= n; ++i) {
            const std::string err = (i < n ? *folders[i] : *late).temp.Read("err.txt");
            EXPECT_EQ(err.find("gave up waiting"), std::string::npos) << (i < n ? plan.names[i] : "Carol") << "\n" << err;
        }
    }
    if (plan.mallory == Extra::RunOnAlone) {
        EXPECT_NE(aloneAt, 0u) << "the games never went back to the room";
        EXPECT_GT(aloneKeys, 0u) << "Mallory never ran on alone";
        EXPECT_NE(m->leftAtMs, 0u) << "Mallory held the room alone, " << aloneKeys << " key states after the others went";
        if (m->leftAtMs && aloneAt) {
            EXPECT_LE(m->leftAtMs - aloneAt, loneBound + 20000u) << "Mallory held the room alone past her bound";
        }
        // The room is free again: a new player logs in.
        EXPECT_FALSE(server && server->BattleRunning(0)) << "the room stayed in the battle";
        if (server && !server->BattleRunning(0)) {
            roomwire::Client late(*server, "Dave");
            EXPECT_TRUE(late.Seated()) << "a new login was refused";
        }
    }
    server.reset();
    std::fclose(serverLog);

    if (plan.mallory == Extra::ClaimThenThrottle) {
        EXPECT_NE(m->leftAtMs, 0u) << "Mallory's claim kept her in the battle";
        EXPECT_LE(m->leftAtMs - claimedAt, 60000u) << "Mallory held the battle past its bounds";
    }
    if (plan.mallory == Extra::DriftAtTheDecision) {
        EXPECT_TRUE(m->inRepair || m->run > 0) << "her check byte opened no repair";
        EXPECT_NE(m->leftAtMs, 0u) << "her verdict held, she stayed in the battle";
    }
    // Without Mallory's invented check bytes the server saw one battle: no
    // drift, no repair, nobody sent back. With them, the repairs they open
    // and her own return; but nobody else goes back, and the battle counts
    // (in one against one a repair's reports hold no majority: that it
    // counts for nobody is told, and a result decided before stands).
    const bool repairs = plan.mallory == Extra::FarAhead || plan.mallory == Extra::DriftAtTheDecision ||
                         plan.mallory == Extra::ClaimThenThrottle;
    const bool tied = plan.mallory == Extra::DriftAtTheDecision && n == 1;
    std::ifstream log(logPath);
    std::deque<std::string> tail;
    bool boundEnded = false;
    size_t sentBackDecided = 0;
    for (std::string line; std::getline(log, line);) {
        boundEnded = boundEnded || line.find("without a decision") != std::string::npos;
        sentBackDecided += line.find("stayed in its decided battle") != std::string::npos;
        tail.push_back(line);
        if (tail.size() > 60) tail.pop_front();
        if (!repairs) {
            for (const char* word : {"differs", "repair", "nobody", "stands against", "held", "not loaded", "never", "refused"})
                EXPECT_EQ(line.find(word), std::string::npos) << line;
            continue;
        }
        if (!tied) {
            EXPECT_EQ(line.find("nobody"), std::string::npos) << line;
        }
        if (line.find("slot 0") != std::string::npos) continue;
        for (const char* word : {"stands against", "held", "not loaded", "never", "refused", "not whole", "failed as"})
            EXPECT_EQ(line.find(word), std::string::npos) << line;
    }
    if (plan.stopsAlone) {
        EXPECT_TRUE(boundEnded) << "the lone fighter's battle did not end at the server's bound";
    }
    if (plan.sitOnResults) {
        EXPECT_EQ(sentBackDecided, n) << "the server did not send every game on its results back";
    }
    const HashLog first(folders[0]->run + "/BattleHash.log");
    for (size_t i = 0; i < n; ++i) {
        const HashLog own(folders[i]->run + "/BattleHash.log");
        if (!repairs) {
            EXPECT_EQ(own.runs, 1) << plan.names[i];
        }
        EXPECT_EQ(own.runs, first.runs) << plan.names[i];
        const bool left = int(i) == plan.leaver;
        EXPECT_EQ(own.result, Expected(plan, i)) << plan.names[i] << "\n" << folders[i]->temp.Read("err.txt");
        for (int run = 0; run < own.runs; ++run) {
            int differ = -1;
            const auto [common, different] = Compare(first, own, run, &differ);
            if (run + 1 == own.runs) {
                // One who left early played its first frames only.
                EXPECT_GT(common, left ? 0 : 600) << plan.names[i];
            }
            EXPECT_EQ(different, 0) << plan.names[i] << " parts from " << plan.names[0] << " in run " << run
                                    << " at frame " << differ;
        }
        if (plan.stopsAlone && !left) StoppedLineShown(*folders[i], plan);
        if (plan.sitOnResults) {
            plat::Image shot;
            EXPECT_TRUE(folders[i]->Shot(0, shot, "online_sent_back_results_" + std::to_string(i)) &&
                        ResultBackground(shot).count > shot.width * 2)
                << plan.names[i] << "'s results left the screen";
        }
        const i64 exp = SavedExp(*folders[i], plan.names[i]);
        outcome.exp.push_back(exp);
        if (plan.stopsAlone && !left) {
            // Stopped alone: its score alone, neither a win's bonus nor a loss's charge.
            EXPECT_EQ(exp, 50000 + BattleExperience(0, own.score)) << plan.names[i] << " was not paid its score";
            if (plan.rule == 2) {
                EXPECT_NE(own.score, 0) << plan.names[i] << " felled no wave";
            }
        } else if (!plan.paid) {
            EXPECT_EQ(exp, 50000) << plan.names[i] << ": a battle under two minutes pays nothing";
        } else if (left) {
            // Leaving costs, unless the battle stood still for another first.
            EXPECT_LE(exp, 50000) << plan.names[i] << " left the battle";
        } else if (plan.wins[i]) {
            EXPECT_GE(exp, 70000) << plan.names[i] << " won";
        } else {
            EXPECT_LE(exp, 40000) << plan.names[i] << " lost";
        }
    }
    if (::testing::Test::HasFailure())
        for (const std::string& line : tail) std::printf("server: %s\n", line.c_str());
    return outcome;
}

// The same battle with Mallory keeping in step and with what she does
// after the decision, side by side: the honest games are paid alike.
void PaysAsWithout(KillBattle plan, Extra extra)
{
    KillBattle plain = plan;
    plain.mallory = Extra::None;
    plan.mallory = extra;
    plan.port = u16(plan.port + 5);
    auto without = std::async(std::launch::async, [plain] { return PlayKillBattle(plain); });
    const KillOutcome with = PlayKillBattle(plan);
    const KillOutcome reference = without.get();
    if (extra == Extra::PastTheDecision) {
        EXPECT_EQ(with.extraKeys, 290u) << "Mallory sent fewer key states past the decision";
    }
    EXPECT_EQ(with.exp, reference.exp) << "what she did after the decision changed what the honest games were paid";
}

}  // namespace

// Alice is killed by Bob. Their result screens are drawn at 15 frames a
// second, four times a player's time, for over a minute: longer than the
// server keeps a silent seat. Both games keep their seats and save their
// results.
TEST(OnlineEndToEnd, OneAgainstOneDecidedByAKillCountsForBoth)
{
    KillBattle plan{{"Alice", "Bob"}, {0, 0}, {false, true}, "0", true, 2802};
    plan.resultPace = 15;
    PlayKillBattle(plan);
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

// Mallory falls to Alice, then sends key states for 290 frames past the
// decision while Alice watches her result at a player's pace.
TEST(OnlineEndToEnd, KeyStatesPastTheDecisionSendNobodyBackOneAgainstOne)
{
    PaysAsWithout({{"Alice"}, {0}, {true}, "0", true, 2832}, Extra::PastTheDecision);
}

// Mallory falls, then Alice, to Bob: Bob's win and Alice's loss are paid as
// without Mallory's key states past the decision.
TEST(OnlineEndToEnd, KeyStatesPastTheDecisionSendNobodyBackInAFreeForAllOfThree)
{
    PaysAsWithout({{"Alice", "Bob"}, {0, 0}, {false, true}, "0,1", true, 2842}, Extra::PastTheDecision);
}

// Mallory runs 280 frames ahead of every game from frame 200 of each run,
// with check bytes no game drew: repairs, then her own return, but Alice and
// Bob stay, and Bob's win and Alice's loss are paid.
TEST(OnlineEndToEnd, KeyStatesFarAheadSendNobodyElseBack)
{
    PlayKillBattle({{"Alice", "Bob"}, {0, 0}, {false, true}, "0,1", true, 2852, Extra::FarAhead});
}

// Mallory falls to Alice; the check byte of her key state for the frame the
// games decided on differs, and she never gives her verdict on the repair's
// set: she goes back, and Alice's win is paid as without the drift.
TEST(OnlineEndToEnd, ARepairOpenedAtTheDecisionLeavesTheResultPaidOneAgainstOne)
{
    PaysAsWithout({{"Alice"}, {0}, {true}, "0", true, 2862}, Extra::DriftAtTheDecision);
}

// The same among three: Mallory falls, then Alice, to Bob; both results are
// paid as without the drift.
TEST(OnlineEndToEnd, ARepairOpenedAtTheDecisionLeavesTheResultsPaidInAFreeForAllOfThree)
{
    PaysAsWithout({{"Alice", "Bob"}, {0, 0}, {false, true}, "0,1", true, 2872}, Extra::DriftAtTheDecision);
}

// Mallory says the battle was decided at frame 300 and then sends a key
// state every 9.5 s: she goes back within the server's bounds, and Alice
// plays on to her win.
TEST(OnlineEndToEnd, AClaimedDecisionWithKeyStatesSpacedUnderTheInputWaitGoesBack)
{
    PlayKillBattle({{"Alice"}, {0}, {true}, "0", true, 2882, Extra::ClaimThenThrottle});
}

// The server goes while both games show their result: each saves it all
// the same, and the players find their way to the title.
TEST(OnlineEndToEnd, AResultDecidedBeforeTheServerWentIsSaved)
{
    KillBattle plan{{"Alice", "Bob"}, {0, 0}, {false, true}, "0", true, 2892};
    plan.serverGoes = true;
    PlayKillBattle(plan);
}

// Mallory falls, then Alice, to Bob. Mallory drops her decision and her
// return and runs on past it, then on and on once Alice and Bob are back in
// the room: the two words that stand send her back after the result
// screens' allowance, and a new player logs in to the room.
TEST(OnlineEndToEnd, AMemberRunningOnAloneInADecidedBattleGoesBackAndFreesTheRoom)
{
    PlayKillBattle({{"Alice", "Bob"}, {0, 0}, {false, true}, "0,1", true, 2902, Extra::RunOnAlone});
}

// Alice goes back to the room early in the battle by the pause menu;
// Mallory, alone, runs far ahead and never says the battle was decided: she
// goes back once she held the room alone as long as an honest game needs to
// end the battle (scaled down), and a new player logs in.
TEST(OnlineEndToEnd, AMemberLeftAloneOneAgainstOneThatNeverDecidesGoesBack)
{
    KillBattle plan{{"Alice"}, {0}, {false}, "", false, 2912, Extra::RunOnAlone};
    plan.leaver = 0;
    plan.loneBattleMs = 20000;
    PlayKillBattle(plan);
}

// Alice and Bob defend in the interception rule, whose waves never end; Bob
// goes back to the room early. Alice, alone at a player's pace, fells a
// wave now and then and never falls: the server ends her battle at its
// bound for a lone fighter (scaled down). She is paid her score as when
// she falls, through her result screens and her save, then goes back to
// the room.
TEST(OnlineEndToEnd, ADefenderLeftAloneIsPaidItsScoreWhenTheServerEndsItsBattle)
{
    KillBattle plan{{"Alice", "Bob"}, {0, 1}, {true, false}, "", true, 2302};
    plan.rule = 2;
    plan.leaver = 1;
    plan.loneBattleMs = 12000;
    plan.battlePace = 60;
    plan.stopsAlone = true;
    PlayKillBattle(plan);
}

// One against one in the default rule and in a team cost rule, side by
// side; Bob goes back to the room early. Alice, alone at a player's pace,
// fells his robot, which nobody steers any more, once every 300 frames: too
// seldom to take its three bodies, or its squad's cost, before the server
// ends her battle at its bound (scaled down). Stopped beside a robot still
// standing, she has neither won nor lost: she is paid her score alone,
// never a loss's charge, through her result screens and her save.
TEST(OnlineEndToEnd, AFighterStoppedAloneBesideARobotStillStandingIsPaidItsScore)
{
    auto plan = [](u8 rule, u16 port) {
        KillBattle p{{"Alice", "Bob"}, {0, 0}, {false, false}, "1", true, port};
        p.rule = rule;
        p.leaver = 1;
        p.loneBattleMs = 10000;
        p.battlePace = 60;
        p.stopsAlone = true;
        return p;
    };
    auto teamCost = std::async(std::launch::async, [&] { PlayKillBattle(plan(3, 2942)); });
    PlayKillBattle(plan(0, 2932));
    teamCost.get();
}

// Alice falls to Bob, and both leave their results alone, drawn at 15 frames
// a second: their own countdown would take them back only after two minutes.
// The server sends both back to the room 40 s after the decision stood, and
// Carol logs in then; at a minute and a half both press Enter through their
// results, which are saved as after any battle, and reach the room.
TEST(OnlineEndToEnd, TwoPlayersLeftOnTheirResultsAreSentBackAndTheRoomTakesANewPlayer)
{
    KillBattle plan{{"Alice", "Bob"}, {0, 0}, {false, true}, "0", true, 2752};
    plan.resultPace = 15;
    plan.sitOnResults = true;
    PlayKillBattle(plan);
}

// Bob goes back to the room early in the battle; Alice, alone, fells the
// robot nobody steers any more, wins and is paid, and goes back to the room
// from her result at a player's pace. Bob, who left, is paid nothing.
TEST(OnlineEndToEnd, AFighterLeftAloneWinsAgainstTheRobotNobodySteersAndIsPaid)
{
    KillBattle plan{{"Alice", "Bob"}, {0, 0}, {true, false}, "", true, 2922};
    plan.leaver = 1;
    PlayKillBattle(plan);
}
