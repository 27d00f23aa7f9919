// One online battle played once from each fighter's seat: every fighter's
// keys follow one script, whoever's game it is, so every seat must simulate
// the same battle on every frame, through each fall, the decision and the
// frames after it. What a game shows its own player (won or lost, camera,
// its own robot's fall) must never write into that battle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Application.h"
#include "app/player/PlayerEntry.h"
#include "app/player/RoomState.h"
#include "battle/BattleHash.h"
#include "battle/GameScene.h"
#include "battle/stage/BattleMap.h"
#include "battle/tasks/ModeTasks.h"
#include "engine/core/MTRand.h"
#include "robot/Robot.h"
#include "support/BattleRunner.h"
#include "support/SentMessages.h"

namespace {

struct SeatBattle {
    u32 rule = 0;
    // Participants 0..3: 1 a player, 2 the computer, 0 empty; and teams.
    i32 slotState[4] = {1, 1, 0, 0};
    i32 team[4] = {0, 1, 2, 3};
    i32 robot[4] = {0, 2, 4, 6};
    // Bodies left for each participant after the set-up.
    i32 bodies[4] = {0, 0, 0, 0};
    u32 timeLimit = 0;  // minutes, the time battle
};

struct Step {
    u32 frame = 0;
    u64 hash = 0;
    u64 set = 0;
    bool operator==(const Step& o) const { return frame == o.frame && hash == o.hash && set == o.set; }
};

struct SeatRun {
    std::vector<Step> steps;
    i32 decidedFrame = -1;
    i32 won = -1;
    std::vector<i32> falls;  // frames at which a fighter's robot fell
    bool keysMatched = true;
};

u32 Mix(u32 x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A fighter's keys at a battle frame: the same on every seat. Each quarter
// of a second a new stick and a new set of buttons, the buttons tapped (a
// held button fires once), mostly shots.
void ScriptedKeys(i32 slot, u32 frame, u8 out[10])
{
    std::memset(out, 0, 10);
    const u32 r = Mix(u32(slot) * 7919u + (frame / 15) * 104729u + 17u);
    out[0] = r % 2 ? 8 : u8(1 + (r >> 1) % 9);
    if ((frame / 3) % 2 == 0) return;
    const u32 b = r >> 8;
    out[1] = (b & 7) == 0;           // jump
    out[2] = (b >> 3) % 5 != 0;      // shot
    out[3] = (b >> 6) % 4 == 0;      // saber
    out[5] = (b >> 9) % 16 == 0;     // target change
    out[6] = (b >> 13) % 6 == 0;     // sub weapons
    out[7] = (b >> 16) % 7 == 0;
    out[8] = (b >> 19) % 8 == 0;
}

SeatRun* g_run = nullptr;
const SeatBattle* g_battle = nullptr;

// The server relays the own key state, and every other player's game sends
// its scripted keys with the same check byte, as games in one state do.
void ServerRelays(const u8 input[10], u8 check, u32 frame, u8 repeat)
{
    const u32 own = GetRoomState().ownSlot;
    u8 expected[10];
    ScriptedKeys(i32(own), frame, expected);
    if (std::memcmp(expected, input, 10) != 0) g_run->keysMatched = false;
    for (i32 i = 0; i < 4; ++i) {
        if (g_battle->slotState[i] != 1) continue;
        if (u32(i) == own) {
            RelayKeyState(own, input, check, frame, repeat);
        } else {
            u8 keys[10];
            ScriptedKeys(i, frame, keys);
            RelayKeyState(u32(i), keys, check, frame, repeat);
        }
    }
}

void HoldOwnKeys(CGameScene& scene)
{
    const u32 own = GetRoomState().ownSlot;
    const CRobot_Base* robot = scene.robotTable[i32(own)];
    u8* keys = GetApplication()->input.keyTable;
    std::memset(keys, 0, 256);
    if (!robot) return;
    u8 in[10];
    ScriptedKeys(i32(own), scene.battleFrame, in);
    const u8 d = in[0];
    if (d == 1 || d == 4 || d == 7) keys[robot->keyCodes[0]] = 0x80;
    if (d == 7 || d == 8 || d == 9) keys[robot->keyCodes[1]] = 0x80;
    if (d == 3 || d == 6 || d == 9) keys[robot->keyCodes[2]] = 0x80;
    if (d == 1 || d == 2 || d == 3) keys[robot->keyCodes[3]] = 0x80;
    for (i32 b = 0; b < 8; ++b)
        if (in[1 + b]) keys[robot->keyCodes[4 + b]] = 0x80;
}

const GMTCB_JudgeBase* Judge(CGameScene& scene)
{
    for (TCB* t = scene.tasks.GetHead()->next; t && t != scene.tasks.GetTail(); t = t->next)
        if (auto* judge = dynamic_cast<const GMTCB_JudgeBase*>(t)) return judge;
    return nullptr;
}

// The battle's hash and the whole state a repair would send, as bytes: a
// difference in either parts two seats. (The set is hashed with the
// library's own fast hash: its cryptographic digest, every frame of every
// seat, would be most of the test's time.)
Step Take(CGameScene& scene, u32 frame)
{
    const std::vector<u8> set = scene.BuildRepairSet();
    const std::string_view bytes(reinterpret_cast<const char*>(set.data()), set.size());
    return {frame, HashBattle(scene).value, std::hash<std::string_view>{}(bytes)};
}

SeatRun PlayFromSeat(const SeatBattle& battle, u32 seat, u32 maxFrames, u32 framesAfter)
{
    SeatRun run;
    g_run = &run;
    g_battle = &battle;
    SentMessages server;
    server.keyState = ServerRelays;
    RoomState& room = ConnectedRoom(seat, 2);
    room.rule = battle.rule;
    room.battleStartValue = 4242;
    CApplication& app = *GetApplication();
    app.gameSettings.roomSetting = 1;
    app.gameSettings.timeLimit = battle.timeLimit;
    // A team's cost pays for a fall or two.
    app.gameSettings.costLimit = 400;
    BattleRunnerOptions options;
    options.mode = GameMode::Online;
    options.draw = false;
    options.recordCalls = false;
    for (i32 i = 0; i < 4; ++i) {
        options.slotState[i] = battle.slotState[i];
        options.robot[i] = battle.slotState[i] ? battle.robot[i] : -1;
        options.team[i] = battle.team[i];
        options.level[i] = 10;
    }
    // Frail robots, their replacements too: the battle is decided in seconds.
    options.beforeSetUp = [] { GetApplication()->gameSettings.hpRate = 0.01f; };
    BattleRunner runner(options);
    CGameScene& scene = *runner.Scene();
    // The fighters start, and come back after a fall, within reach of each
    // other round the first one's start point.
    auto* first = dynamic_cast<CRobot_Normal*>(scene.robotTable[0]);
    const f32 cx = first ? first->spawnPos[0] : 0.0f, cy = first ? first->spawnPos[1] : 0.0f;
    const f32 cz = first ? first->spawnPos[2] : 0.0f;
    scene.battleMap.freeStarts.clear();
    for (i32 i = 0; i < 4; ++i) {
        const f32 at[3] = {cx + 18.0f * f32(i % 2), cy, cz + 18.0f * f32(i / 2)};
        Mat4 point = Mat4::Identity();
        for (i32 k = 0; k < 3; ++k) point.m[3][k] = at[k];
        scene.battleMap.freeStarts.push_back(point);
        if (battle.slotState[i] == 1) app.players[i].sceneLoaded = 1;
        auto* r = dynamic_cast<CRobot_Normal*>(scene.robotTable[i]);
        if (!r) continue;
        r->restBody = battle.bodies[i];
        for (i32 k = 0; k < 3; ++k) r->spawnPos[k] = r->worldMatrix.m[3][k] = at[k];
        r->prevWorldMatrix = r->worldMatrix;
    }
    // The time battle's clock set short, alike on every seat.
    if (battle.rule == 1) scene.battleTime = 900;
    i32 afterDecision = -1;
    std::vector<i32> state(4, kRobotStateLive);
    for (u32 n = 0; n < maxFrames + framesAfter * 2 && afterDecision < i32(framesAfter); ++n) {
        HoldOwnKeys(scene);
        const u32 frame = scene.battleFrame;
        if (runner.RunFrames(1) != 1) break;
        const GMTCB_JudgeBase* judge = Judge(scene);
        if (run.decidedFrame < 0 && judge && judge->decidedOnline) {
            run.decidedFrame = i32(scene.battleFrame);
            run.won = judge->won;
            afterDecision = 0;
        }
        for (i32 i = 0; i < 4; ++i) {
            const CRobot_Base* r = scene.robotTable[i];
            const i32 s = r ? r->state : kRobotStateNone;
            if (s == kRobotStateDestroyed && state[size_t(i)] != kRobotStateDestroyed) run.falls.push_back(i32(scene.battleFrame));
            state[size_t(i)] = s;
        }
        if (afterDecision >= 0) {
            run.steps.push_back(Take(scene, scene.battleFrame));
            ++afterDecision;
        } else if (scene.battleFrame != frame) {
            run.steps.push_back(Take(scene, frame));
            if (frame >= maxFrames) break;
        }
    }
    GetRoomState() = RoomState();
    app.gameSettings.roomSetting = 0;
    app.gameSettings.timeLimit = 0;
    app.gameSettings.costLimit = GameSettings{}.costLimit;
    app.gameSettings.hpRate = 1.0f;
    g_run = nullptr;
    return run;
}

// The first step two seats disagree on, as a line for the failure.
std::string FirstDifference(const SeatRun& a, const SeatRun& b)
{
    for (size_t i = 0; i < a.steps.size() && i < b.steps.size(); ++i)
        if (!(a.steps[i] == b.steps[i]))
            return "step " + std::to_string(i) + " (frame " + std::to_string(a.steps[i].frame) + ")";
    if (a.steps.size() != b.steps.size())
        return "length " + std::to_string(a.steps.size()) + " against " + std::to_string(b.steps.size());
    return "none";
}

// Each online rule with two, three and four fighters (or those of
// [least, most]). Two face each other, three fight each for their own, four
// in two squads; the first seat has a body to spare, so its fall decides
// nothing. Interception puts every fighter on the defending team against the
// computer's waves.
void EverySeatPlaysTheSameBattle(u32 rule, i32 least = 2, i32 most = 4)
{
    // (Under the tactical rule's narrow lock, fighters pressing keys at
    // random hardly ever meet: two and the computer only.)
    for (i32 fighters = least; fighters <= (rule == 4 ? 2 : most); ++fighters) {
        SeatBattle b;
        b.rule = rule;
        for (i32 i = 0; i < 4; ++i) {
            b.slotState[i] = i < fighters ? 1 : 0;
            b.team[i] = rule == 2 ? 0 : fighters == 4 ? i % 2 : i;
        }
        // (Defenders fall one by one anyway.)
        b.bodies[0] = rule == 2 ? 0 : 1;
        if (rule == 1) b.timeLimit = 1;
        if (rule == 4 && fighters < 4) b.slotState[fighters] = 2;
        SCOPED_TRACE(std::to_string(fighters) + " fighters");
        std::vector<SeatRun> seats;
        for (u32 seat = 0; seat < 4; ++seat)
            if (b.slotState[seat] == 1) seats.push_back(PlayFromSeat(b, seat, rule == 2 || rule == 4 ? 20000 : 9000, 300));
        ASSERT_EQ(seats.size(), size_t(fighters));
        const SeatRun& first = seats[0];
        ASSERT_GE(first.decidedFrame, 0) << "the battle was never decided";
        EXPECT_FALSE(first.falls.empty()) << "nobody fell";
        std::printf("[ rule %u, %d fighters ] decided at frame %d, falls at", rule, fighters, first.decidedFrame);
        for (i32 f : first.falls) std::printf(" %d", f);
        std::printf("\n");
        i32 wins = 0;
        for (size_t s = 0; s < seats.size(); ++s) {
            EXPECT_TRUE(seats[s].keysMatched) << "seat " << s << " sent other keys than its script";
            EXPECT_EQ(seats[s].decidedFrame, first.decidedFrame) << "seat " << s;
            EXPECT_TRUE(seats[s].steps == first.steps)
                << "seat " << s << " parts from the first at " << FirstDifference(first, seats[s]);
            // Squad mates read the same result, and a won last-team battle
            // is won by one side only.
            for (size_t o = 0; o < s; ++o) {
                if (b.team[s] == b.team[o]) {
                    EXPECT_EQ(seats[s].won, seats[o].won) << "seats " << o << " and " << s;
                }
            }
            wins += seats[s].won == 1;
        }
        if (rule == 0 || rule == 3 || rule == 4) {
            EXPECT_LE(wins, fighters == 4 ? 2 : 1);
        }
        if (rule == 2) {
            EXPECT_EQ(wins, fighters) << "interception shows every defender its end alike";
        }
    }
}

}  // namespace

TEST(NetLockstep, EverySeatPlaysTheSameTeamSurvivalThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(0); }
TEST(NetLockstep, EverySeatPlaysTheSameTimeBattleThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(1); }
// Interception runs long (the waves take their time over the defenders), one
// test a number of defenders, so they spread over the processors.
TEST(NetLockstep, EverySeatPlaysTheSameInterceptionOfTwoThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(2, 2, 2); }
TEST(NetLockstep, EverySeatPlaysTheSameInterceptionOfThreeThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(2, 3, 3); }
TEST(NetLockstep, EverySeatPlaysTheSameInterceptionOfFourThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(2, 4, 4); }
TEST(NetLockstep, EverySeatPlaysTheSameTeamCostBattleThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(3); }
TEST(NetLockstep, EverySeatPlaysTheSameTacticalBattleThroughEachFallTheDecisionAndAfter) { EverySeatPlaysTheSameBattle(4); }
