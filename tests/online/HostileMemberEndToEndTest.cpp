// Two real games, Alice and Bob on one team, fight an online battle beside
// Mallory, a fighter played by hand on the wire, who keeps in step with
// them (her key states carry Alice's check bytes) and does one kind of harm
// to the repair or the lockstep. Whatever she does, Alice and Bob must play
// on from one identical state after every repair and end with their real
// battle's result, or, where no state can be trusted, with a result that
// counts for nobody: once her harm is done she goes back to the room, and
// from frame 400 of a run her robot, played by nobody, falls. In a battle
// of two, Mallory alone faces Alice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Time.h"
#include "robot/Robot.h"
#include "robot/RobotStateRecord.h"
#include "roomserver/RoomServer.h"
#include "support/GameProcess.h"
#include "support/OnlineGames.h"
#include "support/PlayFolder.h"
#include "support/RoomSeats.h"
#include "support/RoomWire.h"
#include "support/SavedProfiles.h"

namespace {

using roomwire::Fighter;

// Alice and Bob hold a direction at a time, round and round, so their
// robots (and any copy of them a game keeps from another frame) never
// stand still.
std::string Wander(int from, int to)
{
    static const char* const kKeys[] = {"Up", "Left", "Down", "Right"};
    std::string s;
    for (int t = from, i = 0; t < to; t += 1500, ++i) {
        s += ScriptStep(t, std::string("keydown ") + kKeys[i % 4]);
        s += ScriptStep(t + 1400, std::string("keyup ") + kKeys[i % 4]);
    }
    return s;
}

struct HostileBattle {
    u16 port = 0;
    // Mallory logs in first: her row is the room's first, and a repair whose
    // groups tie names her its host. Otherwise Alice's is, then Bob's, then
    // Mallory's.
    bool malloryHosts = false;
    // Bob plays too (otherwise Mallory faces Alice alone).
    bool bob = true;
    // Sam, a spectator (team 100), sits in the room too.
    bool spectator = false;
    // Bob's game drifts at this frame of its first run (-1: never).
    int bobDrift = -1;
    // What the games' results must be: "won", or "void" for a battle that
    // counts for nobody.
    std::string result = "won";
    // Sets Mallory's (and Sam's) hooks; `done` says when her harm is over
    // and she may go back to the room.
    std::function<void(Fighter& mallory, Fighter* sam)> harm;
    std::function<bool(const Fighter& mallory)> done;
    // Run just before Alice's game starts, and once every member is seated
    // (or failed to be).
    std::function<void(RoomServer& server)> beforeAlice;
    std::function<void()> seated;
    // Alice's experience is read once her game went back to the room, when
    // her result's last screen has saved it.
    bool untilSaved = false;
};

struct BattleOutcome {
    std::optional<HashLog> alice, bob;
    i64 aliceExp = -1;  // saved after the battle, from 50,000
    // The first row the room heard go back from the battle, and Mallory's.
    int sentBackFirst = -1, mallorySlot = -1;
    bool malloryRefused = false;
    // When the server sent Mallory back (0: never), and when the last
    // loaded word of another member reached her.
    u32 malloryBackMs = 0, gamesLoadedMs = 0;
    std::string story;
};

// Plays the battle to the results (or the games back in the room, or a
// hang) and checks what must hold whatever Mallory did: the results, and
// in every run both games simulated the same frames (in Bob's drifted run
// only up to his drift).
BattleOutcome RunHostileBattle(const HostileBattle& plan)
{
    BattleOutcome out;
    PlayFolder alice("Alice"), bob("Bob");
    SaveProfile(alice, "Alice", 50000);
    RoomServerConfig config{0, 4, "Hostile room", 0};
    FILE* serverLog = std::fopen((alice.temp / "server.txt").c_str(), "w");
    config.log = serverLog;
    // Mallory is stepped only once the games sit in the room: a slow start
    // on a loaded machine must not cost her the seat she took before them.
    config.seatTimeoutMs = 600000;
    const u16 ports = RoomPorts(plan.port);
    auto server = std::make_unique<RoomServer>(1, config, ports, u16(ports + 1000));
    EXPECT_TRUE(server->Listening()) << "the hostile battle's room ports are taken";
    const u32 members = (plan.bob ? 3 : 2) + (plan.spectator ? 1 : 0);
    const std::string wait = "wait members " + std::to_string(members);
    std::string a = LoginSteps() + ScriptStep(37500, wait), b = LoginSteps() + ScriptStep(37500, wait);
    // Bob's team, one to the left: Alice's. His row is the second or the
    // third, each 42 pixels below the one before.
    const u32 first = plan.malloryHosts ? 1 : 0;
    b += ScriptStep(38000, "click 882 " + std::to_string(100 + 42 * first));
    if (plan.bob) a += WaitTeam(41900, int(first) + 1, int(first));
    b += ScriptStep(41000, "key F1");
    a += ScriptStep(42000, "key F1");
    for (std::string* s : {&a, &b}) *s += ScriptStep(47500, "wait battle running") + Wander(48000, 900000);
    EXPECT_TRUE(alice.temp.Write("play.script", a));
    EXPECT_TRUE(bob.temp.Write("play.script", b));
    const std::string port = PortSwitch(ports);
    const std::vector<std::string> env = {"QUILLON_TEST_HASH_LOG=1", "QUILLON_TEST_FALL_FRAME=400", port};
    std::vector<std::string> bobEnv = env;
    if (plan.bobDrift >= 0) bobEnv.push_back("QUILLON_TEST_DESYNC_FRAME=" + std::to_string(plan.bobDrift));

    std::optional<roomwire::Client> mallory, sam;
    if (plan.malloryHosts) {
        mallory.emplace(*server, "Mallory");
        EXPECT_TRUE(mallory->Seated());
    }
    if (plan.beforeAlice) plan.beforeAlice(*server);
    GameProcess pa(alice.exe, alice.run, alice.Env(env), alice.temp / "err.txt");
    EXPECT_TRUE(pa.Started() && Seated(*server, first + 1)) << alice.temp.Read("err.txt");
    std::optional<GameProcess> pb;
    if (plan.bob) {
        pb.emplace(bob.exe, bob.run, bob.Env(bobEnv), bob.temp / "err.txt");
        EXPECT_TRUE(pb->Started() && Seated(*server, first + 2)) << bob.temp.Read("err.txt");
    }
    if (!plan.malloryHosts) mallory.emplace(*server, "Mallory");
    EXPECT_TRUE(mallory->Seated());
    if (plan.seated) plan.seated();
    // Without them all no battle comes: say so now, not after the hang limit.
    if (::testing::Test::HasFailure()) {
        server.reset();
        std::fclose(serverLog);
        out.alice.emplace(alice.run + "/BattleHash.log");
        out.bob.emplace(bob.run + "/BattleHash.log");
        out.story = alice.temp.Read("err.txt") + bob.temp.Read("err.txt");
        return out;
    }
    const u16 aliceSlot = u16(first), bobSlot = u16(first + 1);
    u16 robots = u16(1u << aliceSlot | 1u << mallory->slot);
    if (plan.bob) robots = u16(robots | 1u << bobSlot);
    std::optional<Fighter> s;
    if (plan.spectator) {
        sam.emplace(*server, "Sam");
        EXPECT_TRUE(sam->Seated());
        // It echoes nobody and never confirms. Its robot stands in the
        // battle too: a repair's set holds a block for it.
        s.emplace(*sam, Fighter::kNone, 0xFFFF);
        s->autoReport = false;
        s->Team(100);
        s->Ready();
        robots = u16(robots | 1u << sam->slot);
    }
    Fighter m(*mallory, aliceSlot, robots);
    out.mallorySlot = mallory->slot;
    // Six frames of input delay: each game may run up to six frames ahead of
    // the other, so a repair's word finds them at frames apart, as it finds
    // players across a real network.
    mallory->game->Send(roomwire::Settings(6, 1.0f, 5, 0));
    m.Ready();
    plan.harm(m, s ? &*s : nullptr);

    const std::string logA = alice.run + "/BattleHash.log", logB = bob.run + "/BattleHash.log";
    const u16 games = plan.bob ? u16(1u << aliceSlot | 1u << bobSlot) : u16(1u << aliceSlot);
    const u32 start = plat::TimeGetTime();
    u32 lastRead = 0;
    bool mOpen = true, sOpen = true;
    // The frame of the last run Alice had reached when Mallory left.
    i64 leftAt = -1;
    std::string ended = "a hang";
    // Generous: two games on a loaded machine; only a hang gets that far.
    while (plat::TimeGetTime() - start < 480000) {
        if (mOpen) mOpen = m.Step();
        if (s && sOpen) sOpen = s->Step();
        if (mOpen && !m.left && plan.done(m)) m.Leave();
        if (out.sentBackFirst < 0 && m.returned) out.sentBackFirst = std::countr_zero(u32(m.returned));
        out.malloryRefused = out.malloryRefused || (m.verdict == 1 && m.confirmed);
        if (plat::TimeGetTime() - lastRead > 500) {
            lastRead = plat::TimeGetTime();
            const HashLog h(logA), hb(logB);
            ended = "the results";
            const bool both = !h.result.empty() && (!plan.bob || !hb.result.empty());
            const bool final = h.result == plan.result && (!plan.bob || hb.result == plan.result);
            // A result that counts for nobody is told once the result's
            // screens let go of it, counted in frames: the decision comes
            // first, and the games go back to the room only after it.
            if (final || (both && plan.result == "won")) break;
            // All went back to the room without one: nothing more comes. (A
            // game alone in its decided battle may be sent back while it
            // still shows its result: that result comes.)
            ended = "the games back in the room";
            if ((m.returned & games) == games && !both) break;
            ended = "a game's end";
            if (!pa.Running() || (pb && !pb->Running())) break;
            // No run goes on long once Mallory left: her robot, played by
            // nobody, falls from frame 400 of the run on. A scripted battle
            // runs faster than the wall clock, so a run may be thousands of
            // frames in already when she leaves: counted from there.
            ended = "a battle that outran its end";
            if (m.left && leftAt < 0) leftAt = h.runs > 0 ? h.Last(h.runs - 1) : 0;
            if (m.left && !both && h.Last(h.runs - 1) > std::max<i64>(leftAt, 400) + 3000) break;
            ended = "a hang";
        }
        plat::Sleep(1);
    }
    // The experience is saved as the result's last screen lets go, and the
    // game goes back to the room: Mallory hears the returns while the games
    // run, up to the same hang limit.
    while ((plan.result == "void" || plan.untilSaved) && (m.returned & games) != games && mOpen && pa.Running() &&
           (!pb || pb->Running()) && plat::TimeGetTime() - start < 480000) {
        mOpen = m.Step();
        plat::Sleep(1);
    }
    out.alice.emplace(logA);
    out.bob.emplace(logB);
    out.aliceExp = SavedExp(alice, "Alice");
    out.malloryBackMs = m.leftAtMs;
    out.gamesLoadedMs = m.lastLoadedMs;
    server.reset();
    std::fclose(serverLog);

    const HashLog &la = *out.alice, &lb = *out.bob;
    out.story = "\nThe battle ended in " + ended + " after " + std::to_string((plat::TimeGetTime() - start) / 1000) +
                " s.\nMallory: " + std::to_string(m.words) + " repair words, " + std::to_string(m.echoed) +
                " frames echoed, Alice's run " + std::to_string(m.run) + (m.left ? ", left" : "") +
                (m.noContest ? ", told the battle counts for nobody" : "");
    for (const auto& [name, h, folder] : {std::tuple{"Alice", &la, &alice}, {"Bob", &lb, &bob}}) {
        out.story += std::string("\n") + name + ": runs";
        for (int run = 0; run < h->runs; ++run) out.story += " " + std::to_string(h->Last(run) + 1);
        out.story += " result '" + h->result + "'\n" + folder->temp.Read("err.txt");
    }
    std::ifstream log(alice.temp / "server.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        if (line.find("over its rate") == std::string::npos) lines.push_back(line);
    out.story += "\nserver:";
    for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) out.story += "\n" + lines[i];

    EXPECT_EQ(la.result, plan.result) << "Alice's battle never ended so" << out.story;
    if (!plan.bob) return out;
    EXPECT_EQ(lb.result, plan.result) << "Bob's battle never ended so" << out.story;
    EXPECT_EQ(la.runs, lb.runs) << out.story;
    for (int run = 0; run < std::max(la.runs, lb.runs); ++run) {
        int at = -1;
        const auto [common, differ] = Compare(la, lb, run, &at);
        if (run == 0 && plan.bobDrift >= 0 && differ > 0) {
            EXPECT_GE(at, plan.bobDrift) << "Alice and Bob split before Bob's drift" << out.story;
        } else {
            EXPECT_EQ(differ, 0) << "Alice and Bob split in run " << run << " from frame " << at << out.story;
        }
        // The last run decided the battle: Mallory's robot fell at its frame 400.
        if (run + 1 == la.runs) {
            EXPECT_GE(common, 400) << out.story;
        }
    }
    return out;
}

// Mallory counts what she did and the frames she echoed since.
struct Count {
    int times = 0;
    u32 since = 0;  // echoed frames at the last time
    u32 lastMs = 0;
    void Did(const Fighter& f)
    {
        ++times;
        since = f.echoed;
        lastMs = plat::TimeGetTime();
    }
    // Not in a repair, and `frames` frames echoed since the last time.
    bool Settled(const Fighter& f, u32 frames) const { return !f.inRepair && f.echoed >= since + frames; }
};

// Five times Mallory's check byte differs from Alice's for one frame, each
// 60 frames after the last repair was over: the server sees the drift.
std::function<void(Fighter&)> FiveDrifts(std::shared_ptr<Count> drifts)
{
    return [drifts](Fighter& f) {
        if (drifts->times < 5 && drifts->Settled(f, 60)) {
            f.Differ();
            drifts->Did(f);
        }
    };
}

// A robot block as the repair set carries it: the row, then a robot record
// in the game's layout, standing at `x` with `hp` of 1000 and `bodies` left
// in `state`.
std::vector<u8> ForgedBlock(u16 row, i32 state, i32 hp, i32 bodies, f32 x)
{
    std::vector<u8> m = roomwire::Slot16(5, 20012, row);
    u8* r = m.data() + 1 + 11;
    PutU32(r + 0, kRobotStateFormat);
    PutU32(r + 4, 100 + row);
    PutI32(r + 8, 0);
    PutI32(r + 12, state);
    PutI32(r + 16, hp);
    PutI32(r + 20, 1000);
    PutI32(r + 24, bodies);
    PutI32(r + 44, -1);
    r[48] = 1;
    PutU32(r + 52, kRobotStateNoTarget);
    for (int i = 0; i < 4; ++i) PutF32(r + 56 + 4 * (5 * i), 1.0f);
    PutF32(r + 56 + 4 * 12, x);
    PutF32(r + 56 + 4 * 13, 20.0f);
    PutF32(r + 56 + 4 * 14, 1500.0f);
    return m;
}

// A set in range whose robots of `down` rows are out with no body left and
// Mallory's (`own`) well: every part a game checks is sound, so only its
// digest can tell it from the truth.
std::vector<std::vector<u8>> ForgedSet(u16 robots, u16 own)
{
    std::vector<std::vector<u8>> set = {roomwire::Msg(6, 253)};
    for (u16 row = 0; row < 10; ++row)
        if (robots & (1u << row))
            set.push_back(row == own ? ForgedBlock(row, kRobotStateLive, 1000, 3, 1400.0f)
                                     : ForgedBlock(row, kRobotStateOut, 0, 0, 1600.0f));
    return set;
}

// Mallory reports the digest of her forged set at every stop word and sends
// it whenever a word names her, or anyone, the host.
void ForgeEveryRepair(Fighter& mallory, u16 robots, std::shared_ptr<u32> sent)
{
    const std::vector<std::vector<u8>> forged = ForgedSet(robots, mallory.Slot());
    mallory.autoReport = false;
    mallory.onStop = [forged](Fighter& f) { f.SendReport(roomwire::SetDigest(forged)); };
    mallory.onWord = [forged, sent](Fighter& f) {
        f.SendSet(forged);
        ++*sent;
    };
}

}  // namespace

// Five times Mallory's check byte differs and she confirms as soon as the
// host is named, before its set (and again once it is whole, as an honest
// game would). Alice and Bob, who agree, host every repair.
TEST(OnlineEndToEnd, AnEarlyConfirmationSplitsNoGames)
{
    auto drifts = std::make_shared<Count>();
    HostileBattle plan;
    plan.port = 2612;
    plan.harm = [drifts](Fighter& mallory, Fighter*) {
        mallory.onFrame = FiveDrifts(drifts);
        mallory.onWord = [](Fighter& f) {
            if (f.host != f.Slot()) f.SendConfirmation();
        };
    };
    plan.done = [drifts](const Fighter& f) { return drifts->times == 5 && drifts->Settled(f, 150); };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_GE(out.alice->runs, 2) << "no repair was made" << out.story;
}

// Mallory is seated first, as every repair's host once was. Five times her
// check byte differs; she reports the digest of a set of her own, in range
// to the last field, in which Alice's and Bob's robots are out with no body
// left, and sends it at every host word. Alice and Bob report the state
// they share, their group names the host, and her set is never taken.
TEST(OnlineEndToEnd, AForgedSetFromTheFirstSeatIsNeverTaken)
{
    auto drifts = std::make_shared<Count>();
    auto sent = std::make_shared<u32>(0);
    HostileBattle plan;
    plan.port = 2622;
    plan.malloryHosts = true;
    plan.harm = [drifts, sent](Fighter& mallory, Fighter*) {
        mallory.onFrame = FiveDrifts(drifts);
        ForgeEveryRepair(mallory, 0x7, sent);
    };
    plan.done = [drifts](const Fighter& f) { return drifts->times == 5 && drifts->Settled(f, 150); };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_GE(out.alice->runs, 2) << "no repair was made" << out.story;
    EXPECT_GE(*sent, 1u) << "Mallory never sent her set" << out.story;
}

// Alice faces Mallory alone, Mallory seated first. Her check byte differs
// once; two reports that disagree hold no majority, the tie names her the
// host, and Alice takes her forged set, in which Alice's robot is out: she
// loses, but the battle counts for nobody, her result says so and her
// saved experience stays as it was.
TEST(OnlineEndToEnd, AForgingHostOfTwoChangesNoSave)
{
    auto drifts = std::make_shared<Count>();
    auto sent = std::make_shared<u32>(0);
    HostileBattle plan;
    plan.port = 2682;
    plan.malloryHosts = true;
    plan.bob = false;
    plan.result = "void";
    plan.harm = [drifts, sent](Fighter& mallory, Fighter*) {
        mallory.onFrame = [drifts](Fighter& f) {
            if (drifts->times == 0 && f.echoed >= 100) {
                f.Differ();
                drifts->Did(f);
            }
        };
        ForgeEveryRepair(mallory, 0x3, sent);
    };
    plan.done = [](const Fighter& f) { return f.run >= 1 && !f.inRepair && f.frame >= 60; };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_GE(*sent, 1u) << "Mallory never hosted" << out.story;
    EXPECT_EQ(out.aliceExp, 50000) << "a battle that counts for nobody changed Alice's experience" << out.story;
}

// Alice faces Mallory alone, Alice seated first. Mallory's check byte
// differs once; the two reports tie, Alice hosts (the battle counts for
// nobody), and Mallory refuses Alice's set though it is the state Alice
// reported: Mallory is sent back to the room, never Alice, who plays on to
// her result.
TEST(OnlineEndToEnd, ARefuserOfTheGroupsSetGoesBackNotItsHost)
{
    auto drifts = std::make_shared<Count>();
    HostileBattle plan;
    plan.port = 2692;
    plan.bob = false;
    plan.result = "void";
    plan.harm = [drifts](Fighter& mallory, Fighter*) {
        mallory.verdict = 1;
        mallory.onFrame = [drifts](Fighter& f) {
            if (drifts->times == 0 && f.echoed >= 100) {
                f.Differ();
                drifts->Did(f);
            }
        };
    };
    plan.done = [](const Fighter&) { return false; };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_TRUE(out.malloryRefused) << "Mallory never refused a set" << out.story;
    EXPECT_EQ(out.sentBackFirst, out.mallorySlot) << "not the refuser went back first" << out.story;
}

// Mallory is seated first; Bob drifts at frame 120, so the three reports
// differ and the tie names her the host. She sends half her set at once and
// the rest after 9.5 s: after her first late set Alice, the next, hosts,
// and Alice and Bob play on from Alice's state, in a battle that counts for
// nobody. Her late set and the old one she sends again change nothing.
TEST(OnlineEndToEnd, ASlowHostIsReplacedAfterItsFirstLateSet)
{
    struct Slow {
        u32 namedMs = 0;
        bool late = false;
    };
    auto slow = std::make_shared<Slow>();
    HostileBattle plan;
    plan.port = 2632;
    plan.malloryHosts = true;
    plan.bobDrift = 120;
    plan.result = "void";
    plan.harm = [slow](Fighter& mallory, Fighter*) {
        const std::vector<std::vector<u8>> set = ForgedSet(0x7, mallory.Slot());
        mallory.autoReport = false;
        mallory.onStop = [set](Fighter& f) { f.SendReport(roomwire::SetDigest(set)); };
        mallory.onWord = [slow, set](Fighter& f) {
            if (f.host != f.Slot() || slow->namedMs != 0) return;
            slow->namedMs = plat::TimeGetTime();
            f.SendSet({set[0], set[1]});
        };
        mallory.onTick = [slow, set](Fighter& f) {
            if (slow->namedMs == 0 || slow->late || plat::TimeGetTime() - slow->namedMs < 9500) return;
            slow->late = true;
            f.SendSet({set.begin() + 2, set.end()});
            f.SendSet(set);
        };
    };
    plan.done = [slow](const Fighter& f) { return slow->late && f.run >= 1 && !f.inRepair && f.frame >= 60; };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_GE(out.alice->runs, 2) << "the repair never ended" << out.story;
    EXPECT_NE(slow->namedMs, 0u) << "Mallory was never named host" << out.story;
}

// At frame 100 Mallory sends key states for frames a hundred thousand
// ahead of her own, then keeps in step as before.
TEST(OnlineEndToEnd, FarAheadKeyStatesStallNoBattle)
{
    auto sent = std::make_shared<Count>();
    HostileBattle plan;
    plan.port = 2642;
    plan.harm = [sent](Fighter& mallory, Fighter*) {
        mallory.onFrame = [sent](Fighter& f) {
            if (sent->times > 0 || f.echoed < 100) return;
            for (u32 k = 0; k < 4; ++k) f.SendKeyState(u32(f.frame) + 100000 + 255 * k, 0x2, 0, 255);
            sent->Did(f);
        };
    };
    plan.done = [sent](const Fighter& f) { return sent->times > 0 && sent->Settled(f, 150); };
    RunHostileBattle(plan);
}

// From frame 100 Mallory sends each key state 9.5 s after the last, inside
// the silence limit every time: the time she holds Alice and Bob runs out
// within a minute, she goes back to the room, and they play on to win.
TEST(OnlineEndToEnd, ASlowKeySenderIsSentBackWithinAMinuteAndTheOthersPlayOn)
{
    auto slowSince = std::make_shared<u32>(0);
    HostileBattle plan;
    plan.port = 2722;
    plan.harm = [slowSince](Fighter& mallory, Fighter*) {
        mallory.onFrame = [slowSince](Fighter& f) {
            if (f.paceMs || f.echoed < 100) return;
            f.paceMs = 9500;
            *slowSince = plat::TimeGetTime();
        };
    };
    plan.done = [](const Fighter&) { return false; };
    const BattleOutcome out = RunHostileBattle(plan);
    ASSERT_NE(*slowSince, 0u) << "Mallory never slowed down" << out.story;
    EXPECT_EQ(out.sentBackFirst, out.mallorySlot) << "Mallory was never sent back" << out.story;
    ASSERT_NE(out.malloryBackMs, 0u) << out.story;
    EXPECT_LT(out.malloryBackMs - *slowSince, 60000u) << "Mallory held the battle more than a minute" << out.story;
    std::printf("Mallory went back %.1f s after she slowed down\n", (out.malloryBackMs - *slowSince) / 1000.0);
}

// Mallory, a fighter, and Sam, a spectator, never say their games are set
// up. Nobody waits for Sam; Alice and Bob wait for Mallory until the server
// sends her back, within 30 s of their own loading, and their battle runs.
TEST(OnlineEndToEnd, AMemberThatNeverLoadsIsLeftOutAndTheBattleRuns)
{
    HostileBattle plan;
    plan.port = 2712;
    plan.spectator = true;
    plan.harm = [](Fighter& mallory, Fighter* sam) {
        mallory.autoLoad = false;
        sam->autoLoad = false;
    };
    plan.done = [](const Fighter&) { return false; };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_EQ(out.sentBackFirst, out.mallorySlot) << "Mallory was never left out" << out.story;
    ASSERT_NE(out.malloryBackMs, 0u) << out.story;
    ASSERT_NE(out.gamesLoadedMs, 0u) << "no game said it was set up" << out.story;
    EXPECT_LT(out.malloryBackMs - out.gamesLoadedMs, 30000u) << "Mallory held the others' start more than 30 s"
                                                             << out.story;
    std::printf("Mallory went back %.1f s after the games were set up\n",
                (out.malloryBackMs - out.gamesLoadedMs) / 1000.0);
}

// From frame 100 on Mallory asks for a repair as games once did, six times
// in a second and a half, then once naming Alice, then ten times a second
// for twenty seconds. Nothing the server sees differs: no repair opens and
// nobody is sent back.
TEST(OnlineEndToEnd, RepairRequestsOpenNoRepairAndSendNobodyBack)
{
    auto asks = std::make_shared<Count>();
    auto spree = std::make_shared<u32>(0);  // when the requests began
    HostileBattle plan;
    plan.port = 2652;
    plan.harm = [asks, spree](Fighter& mallory, Fighter*) {
        mallory.onTick = [asks, spree](Fighter& f) {
            if (f.left || f.echoed < 100) return;
            const u32 now = plat::TimeGetTime();
            if (*spree == 0) *spree = now;
            if (asks->times < 6 && now - asks->lastMs >= 250) {
                f.AskRepair();
                asks->Did(f);
            } else if (asks->times == 6) {
                f.SendAny(roomwire::Msg(19, 2, {}, {{1, 0}}));
                asks->Did(f);
            } else if (asks->times > 6 && now - *spree < 20000 && now - asks->lastMs >= 100) {
                f.AskRepair();
                asks->Did(f);
            }
        };
    };
    plan.done = [spree](const Fighter& f) {
        return *spree != 0 && plat::TimeGetTime() - *spree >= 20000 && f.echoed >= 150;
    };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_EQ(out.alice->runs, 1) << "a request opened a repair" << out.story;
    EXPECT_GE(asks->times, 7);
}

namespace {

// A stranger behind Alice's address (one home's router): from her room
// scan on it keeps two data connections claiming slot 0, one try of the
// old acknowledgement and one with a guessed secret on each every 5 ms,
// and opens another when the server lets one go. Told to stop it keeps what
// it holds; told to drop, it closes it, as one whose connection had taken
// her seat would make her leave.
class SeatClaimer {
public:
    ~SeatClaimer() { StopClaiming(); }
    void Start(RoomServer& server)
    {
        thread_ = std::thread([this, &server] {
            while (!stop_ && server.Connections(0) == 0) plat::Sleep(5);
            std::mt19937 random(115);
            while (!stop_) {
                for (auto& w : wires_) {
                    if (!w || !w->Pump()) w = std::make_unique<roomwire::Wire>(server.DataPort(0));
                    w->got.clear();
                    std::vector<u8> guess(roomwire::kSecretSize);
                    for (u8& b : guess) b = u8(random());
                    w->Send(roomwire::Slot16(18, 3, 0));
                    w->Send(roomwire::Join(0, guess));
                    tries += 2;
                }
                plat::Sleep(5);
            }
        });
    }
    void StopClaiming()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void Drop()
    {
        for (auto& w : wires_) w.reset();
    }
    std::atomic<u32> tries{0};

private:
    std::atomic<bool> stop_{false};
    std::unique_ptr<roomwire::Wire> wires_[2];
    std::thread thread_;
};

}  // namespace

// The stranger claims Alice's seat from before her game logs in until
// Mallory, her opponent, is seated, and drops what it holds as the battle
// starts. Only Alice's own data connection joins her seat: she plays her
// battle to its result, and her saved experience is not charged.
TEST(OnlineEndToEnd, AStrangerBehindTheSameAddressTakesNoSeatsDataConnection)
{
    auto claimer = std::make_shared<SeatClaimer>();
    HostileBattle plan;
    plan.port = 2202;
    plan.bob = false;
    plan.untilSaved = true;
    plan.beforeAlice = [claimer](RoomServer& server) { claimer->Start(server); };
    plan.seated = [claimer] { claimer->StopClaiming(); };
    plan.harm = [claimer](Fighter& mallory, Fighter*) {
        mallory.onStart = [claimer](Fighter&) { claimer->Drop(); };
    };
    plan.done = [](const Fighter& f) { return f.echoed >= 60; };
    const BattleOutcome out = RunHostileBattle(plan);
    std::printf("the stranger's tries: %u; Alice's experience: %lld\n", claimer->tries.load(), (long long)out.aliceExp);
    EXPECT_GT(claimer->tries.load(), 0u) << "the stranger never tried" << out.story;
    EXPECT_GE(out.aliceExp, 50000) << "Alice's experience was charged" << out.story;
}

namespace {

// Every battle message the repair and the holds read, as a member may send
// it at the wrong moment: each twice, every verdict and one out of range,
// reports of every run, requests blaming each row, a whole forged set, key
// states for frames not its next or with keys no pad has, the decision's
// word of every run and for frames not covered, and some on the wrong
// connection or cut short.
void SendEverything(Fighter& f)
{
    using roomwire::Msg;
    const u32 sent = u32(f.frame);  // its last key state's frame (-1 before any)
    for (int twice = 0; twice < 2; ++twice) {
        for (u8 verdict : {0, 1, 2}) f.SendConfirmation(verdict);
        for (u32 run : {0u, 1u, 2u}) f.SendAny(roomwire::Report(run, 0x1234 + run));
        for (u8 suspect : {0, 1, 2, 3, 0x7F, 0xFF}) f.SendAny(Msg(19, 2, {}, {{1, suspect}}));
        f.SendHostBlock({{21, 0x7FFFFFF0u}});
        for (u16 slot : {0, 1, 2, 3, 9, 0xFFFF}) f.SendSnapshot(slot);
        f.Loaded();
        f.SendKeyState(sent, 0x2, 0, 1);
        f.SendKeyState(sent + 8, 0x2, 0, 1);
        f.SendKeyState(sent + 1, 0x70, 0, 1);
        f.SendKeyState(sent + 1, 0x2, 0, 0);
        f.SendAny(Msg(14, 9));
        f.SendAny(Msg(7, 3), true);
        f.SendAny(Msg(21, 13), true);
        for (u32 run : {0u, 1u, 2u}) f.SendAny(Msg(22, 9, {{1, run}, {5, sent}}), true);
        f.SendAny(Msg(22, 9, {{5, sent + 100}}), true);
        f.SendAny(Msg(22, 9));
        f.SendAny(Msg(22, 5), true);
        // An upload, its end before its begin: dropped in a battle, and
        // back in the room for the room alone.
        f.SendAny(roomwire::UploadMark(1));
        f.SendAny(roomwire::FileChunk(100, 204799, 9, 0));
        f.SendAny(roomwire::UploadMark(0));
    }
}

// Mallory, a fighter, and Sam, a spectator, send every battle message the
// repair reads, and an upload, twice and out of turn: while the games load (a message then
// must neither be lost nor freeze the battle), at the first three repair
// words, once the first repair is over, and after they went back to the
// room. The repairs come from Bob's drift at frame 120 (no majority: the
// battle counts for nobody) or, with Mallory seated first, from her own
// check bytes (Alice and Bob agree and win). Alice and Bob play on from one
// state either way.
void RunEverythingOutOfTurn(u16 port, bool malloryHosts)
{
    struct Spree {
        Fighter* sam = nullptr;
        bool late = false, gone = false;
        u32 differedMs = 0, wordsThen = 0;
    };
    auto spree = std::make_shared<Spree>();
    HostileBattle plan;
    plan.port = port;
    plan.malloryHosts = malloryHosts;
    plan.spectator = true;
    plan.bobDrift = malloryHosts ? -1 : 120;
    plan.result = malloryHosts ? "won" : "void";
    plan.harm = [spree, malloryHosts](Fighter& mallory, Fighter* sam) {
        spree->sam = sam;
        mallory.onStart = sam->onStart = SendEverything;
        mallory.onStop = sam->onStop = mallory.onWord = sam->onWord = [](Fighter& f) {
            if (f.words <= 3) SendEverything(f);
        };
        mallory.onTick = [spree, malloryHosts](Fighter& f) {
            if (malloryHosts && f.run == 0 && !f.inRepair && f.echoed >= 120 && spree->differedMs == 0) {
                spree->differedMs = plat::TimeGetTime();
                f.Differ();
            }
            // Once its repair is over: everything again, and a drift of her own.
            if (!spree->late && f.run >= 1 && !f.inRepair && f.frame >= 60) {
                spree->late = true;
                spree->wordsThen = f.words;
                SendEverything(f);
                SendEverything(*spree->sam);
                f.Differ();
            }
            // Back in the room, both try it all again, and Sam leaves too.
            if (f.left && !spree->gone) {
                spree->gone = true;
                f.SendAny(roomwire::Msg(9, 2), true);
                SendEverything(f);
                SendEverything(*spree->sam);
                spree->sam->Leave();
                SendEverything(*spree->sam);
            }
        };
    };
    plan.done = [spree](const Fighter& f) { return spree->late && f.run >= 2 && !f.inRepair && f.frame >= 150; };
    const BattleOutcome out = RunHostileBattle(plan);
    EXPECT_GE(out.alice->runs, 2) << "no repair was made" << out.story;
}

}  // namespace

TEST(OnlineEndToEnd, RepairMessagesSentEarlyLateTwiceOrOutOfTurnSplitNoGames)
{
    RunEverythingOutOfTurn(2662, false);
}

TEST(OnlineEndToEnd, RepairMessagesSentEarlyLateTwiceOrOutOfTurnByTheFirstSeatSplitNoGames)
{
    RunEverythingOutOfTurn(2672, true);
}
