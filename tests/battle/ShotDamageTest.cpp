// Every sample robot presses each of its four weapon buttons at a robot
// standing in front of it, so the shot leaves from the real action and pose:
// what flies at that robot must take HP off it when it strikes.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "battle/FireStats.h"
#include "battle/GameScene.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/actions/ActionCore.h"
#include "script/ScriptCommand.h"
#include "script/ScriptInterpreter.h"
#include "script/commands/ScrCommands.h"
#include "support/BattleRunner.h"
#include "tools/RobotData.h"

namespace {

// Each weapon button and the action it starts.
struct Button {
    i32 input;
    i32 action;
};
constexpr Button kButtons[] = {{kInShot, 100}, {kInSub1, 104}, {kInSub1 + 1, 105}, {kInSub1 + 2, 109}};

// How far in front of the shooter the target stands for each weapon
// procedure: near for the spreading beam, the thrown missile, the laid laser
// and the dropped bomb. Missing ones do not fly at what is in front: drones
// and magic circles attack much later, crystals on rare rolls, the bouncing
// ball sprays at random, grenades are lobbed to scatter, materials deal
// nothing, the blast goes off at the muzzle, the scatter beam and one thrown
// sword leave at random angles and the other sword waits for a held button.
const std::map<i32, f32>& Ranges()
{
    static const std::map<i32, f32> ranges = {
        {1, 10.0f},  {2, 10.0f},  {3, 10.0f},  {4, 10.0f},  {6, 10.0f},  {9, 10.0f},  {10, 2.0f},  {11, 10.0f},
        {12, 3.0f},  {13, 10.0f}, {14, 10.0f}, {15, 6.0f},  {16, 3.0f},  {17, 10.0f}, {18, 10.0f}, {19, 10.0f},
        {20, 10.0f}, {24, 10.0f}, {25, 10.0f}, {26, 10.0f}, {28, 10.0f}, {29, 10.0f}, {31, 10.0f},
    };
    return ranges;
}
constexpr u32 kFlightFrames = 240;

// The weapon procedure an action's script fires (0 when it fires none) and
// the weapon point it fires from.
struct ScriptShot {
    i32 proc = 0;
    i32 point = 0;
};
ScriptShot ShotOf(const CRobot_Normal& robot, i32 action)
{
    ScriptEntry* table = ScriptTableOf(robot, action);
    const i32 count = table ? ScriptEntryCountOf(robot, table) : 0;
    for (i32 i = 0; i < count; ++i)
        for (const RobotScriptBase* c : table[i].commands)
            if (c->GetType() == kScrRunProc) {
                const auto* fire = static_cast<const Scr_RunProc*>(c);
                if (fire->proc.value >= 1 && fire->proc.value <= 33) return {fire->proc.value, fire->args[0].value};
            }
    return {};
}

// Waits for the robot to stand idle again, free to be hit; it is kept at
// full HP meanwhile, so nothing still flying can end the battle.
bool Settle(BattleRunner& runner, CRobot_Normal& r)
{
    for (u32 f = 0; f < 600; ++f) {
        r.hp = r.hpMax;
        if (r.stateProc == &CRobot_Normal::StateIdle && r.attackKind == 0 && r.hitImmunity == 0) return true;
        if (runner.RunFrames(1) != 1) return false;
    }
    return false;
}

// Stands the target `range` ahead of the shooter, squarely in front of the
// muzzle: the gun hand is off to the robot's side, and raising the arm only
// moves it forward and up.
void StandInFront(CRobot_Normal& shooter, CRobot_Normal& target, i32 point, f32 range)
{
    const Mat4& body = shooter.worldMatrix;
    const Mat4& muzzle = shooter.weaponPointNodes[point]->world;
    Vec3 facing(body.m[2][0], 0.0f, body.m[2][2]);
    plat::Vec3Normalize(&facing, &facing);
    const Vec3 side(facing.z, 0.0f, -facing.x);
    const f32 aside = (muzzle.m[3][0] - body.m[3][0]) * side.x + (muzzle.m[3][2] - body.m[3][2]) * side.z;
    target.worldMatrix.m[3][0] = body.m[3][0] + facing.x * range + side.x * aside;
    target.worldMatrix.m[3][1] = body.m[3][1];
    target.worldMatrix.m[3][2] = body.m[3][2] + facing.z * range + side.z * aside;
    target.prevWorldMatrix = target.worldMatrix;
}

// Some weapons spread at random, so each button gets a few presses.
constexpr i32 kPresses = 3;

}  // namespace

TEST(ShotDamage, EverySampleRobotsShotsTakeHpOffTheRobotInFront)
{
    u32 checked = 0;
    for (i32 type = 0; type < kSampleRobotTypes; ++type) {
        BattleRunnerOptions options =
            MakeBattleOptions(GameMode::LocalBattle, 0, {type, (type + 1) % kSampleRobotTypes}, {1}, false);
        options.draw = false;
        options.recordCalls = false;
        BattleRunner runner(options);
        CGameScene& scene = *runner.Scene();
        ASSERT_EQ(runner.RunFrames(150), 150u);  // past the opening
        auto& shooter = *dynamic_cast<CRobot_Normal*>(scene.robotTable[0]);
        auto& target = *dynamic_cast<CRobot_Normal*>(scene.robotTable[1]);
        // Only the buttons pressed here act: both robots' pilots are switched off.
        for (CRobot_Normal* r : {&shooter, &target}) {
            r->inputEnabled = 0;
            r->controlMode = kControlNetwork;
            r->input = RobotInput{};
        }
        for (const Button& button : kButtons) {
            const ScriptShot shot = ShotOf(shooter, button.action);
            const auto range = Ranges().find(shot.proc);
            if (range == Ranges().end()) continue;
            SCOPED_TRACE("type " + std::to_string(type) + ", action " + std::to_string(button.action) +
                         ", procedure " + std::to_string(shot.proc));
            bool struck = false;
            i32 before = 0;
            for (i32 press = 0; press < kPresses && !struck; ++press) {
                ASSERT_TRUE(Settle(runner, shooter));
                ASSERT_TRUE(Settle(runner, target));
                StandInFront(shooter, target, shot.point, range->second);
                shooter.energy = f32(shooter.energyMax);
                shooter.target = shooter.lockTarget = &target;
                ASSERT_EQ(runner.RunFrames(1), 1u);
                shooter.input.buttons[button.input - 1] = 1;
                ASSERT_EQ(runner.RunFrames(1), 1u);
                shooter.input.buttons[button.input - 1] = 0;
                const u32 hits = BattleFireStats().hits[shot.proc];
                for (u32 f = 0; f < kFlightFrames && !struck; ++f) {
                    before = target.hp;
                    ASSERT_EQ(runner.RunFrames(1), 1u);
                    struck = BattleFireStats().hits[shot.proc] > hits;
                }
            }
            // The frame the weapon first touches the robot costs it HP.
            ASSERT_TRUE(struck) << "the shot never reached the robot in front";
            EXPECT_LT(target.hp, before) << "the shot struck for nothing";
            ++checked;
        }
    }
    // Between them the types fire most weapons straight at what is in front.
    EXPECT_GE(checked, 60u);
}
