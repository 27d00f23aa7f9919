// The missile procedures: salvos, the carrier and the thrown missiles. None
// aims the launch: the missiles steer themselves.
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/RobotType.h"
#include "script/fire/FireSteps.h"
#include "weapon/Bullet.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"

namespace {

constexpr u32 kMissileColour = 0x80FFFFFFu;

// Extra mesh k of the robot's type; null when the type has none there.
MeshObject* ExtraMesh(const CRobot_Normal& robot, i32 k)
{
    if (!robot.modelData || k < 0 || k >= robot.modelData->extraMeshes.GetCount()) return nullptr;
    // The pointer is borrowed from the type's table, so callers must not delete it. It can still
    // be null for a valid index whose entry is empty.
    return robot.modelData->extraMeshes[k].get();
}

bool NamesExtraMesh(const CRobot_Normal& robot, i32 k) { return ExtraMesh(robot, k) != nullptr; }

// One missile of the salvo: yaw, pitch, then speed are drawn.
void LaunchSalvoMissile(CRobot_Normal& robot, const Mat4& w, i32 damage, i32 down, f32 force)
{
    const ScriptContext& c = robot.scriptContext;
    // The remainder 0 to 30 becomes a whole number of degrees from -15 to 15; a remainder of 7
    // gives -8. The cast to i32 comes before the subtraction, since unsigned arithmetic would wrap
    // below zero.
    const f32 yaw = static_cast<f32>(static_cast<i32>(BattleDraw() % 31u) - 15);
    const f32 pitch = static_cast<f32>(static_cast<i32>(BattleDraw() % 31u) - 15);
    Mat4 ry, rx, t, m;
    // The factor turns degrees into radians, so 15 becomes about 0.262.
    plat::MatrixRotationY(&ry, yaw * 0.017453f);
    plat::MatrixRotationX(&rx, pitch * 0.017453f);
    plat::MatrixMultiply(&t, &ry, &rx);
    // The spread is the left factor and the launch matrix the right one. This turns the missile
    // about its own launch point; the other order would swing the launch position around the world
    // origin as well.
    plat::MatrixMultiply(&m, &t, &w);
    LZ_Missile* missile = NewObject<LZ_Missile>(CurrentWeaponWorld().weapons, 1);
    // Drawn before the null check, so a missile that could not be made uses up the same three
    // draws as one that was. Moving it inside the branch would shift the later draws in that case.
    const f32 speed = 0.5f + static_cast<f32>(BattleUnit()) * 0.2f;
    if (missile)
        missile->SetEx({.start = &m, .width = 0.1f, .maxPoints = 60, .blendMode = 0,
                        .texture = CurrentWeaponWorld().Texture(kMissileTexture), .colour = kMissileColour},
                       {.speed = speed, .turnRate = 0.7f, .life = 300},
                       {.owner = &robot, .target = robot.target, .damage = damage, .downValue = down,
                        .knockback = force, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 10,
                        .testSegments = 1, .team = robot.team},
                       {.durability = 1, .mesh = ExtraMesh(robot, 0), .shaderMode = 0});
}

}  // namespace

void CRobot_Normal::FireProc03Missile(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const ScriptContext& c = scriptContext;
    const f32 f = PowerUpFactor(*this);
    const f32 pow = static_cast<f32>(c.attackPower);
    // The lead missile carries full damage, down value and force at every charge level.
    LaunchSalvoMissile(*this, start.launch, ShotDamage(pow, 1.0f, f), c.attackDownF, c.attackForce);
    // Starts at 1 because the lead missile counts as the first: levels 0 and 1 launch one, level 3
    // launches three. The followers' down value is cut to a whole number, so 25 becomes 2 and
    // anything from 0 to 9 becomes 0.
    for (i32 i = 1; i < chargeLevel; ++i)
        LaunchSalvoMissile(*this, start.launch, ShotDamage(pow, 0.3f, f),
                           static_cast<i32>(static_cast<f32>(c.attackDownF) * 0.1f), c.attackForce * 0.2f);
    if (chargeLevel > 0) MakeSparks(*this, 4);
}

void CRobot_Normal::FireProc04Missile2(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const ScriptContext& c = scriptContext;
    const f32 f = PowerUpFactor(*this);
    const i32 n = chargeLevel;
    const f32 m = static_cast<f32>(n - 1);
    const f32 pow = static_cast<f32>(c.attackPower);
    // Level 0 needs its own case, as the formula would give 0.5 there. Level 1 gives 1.0 and level
    // 3 gives 2.0.
    const f32 scale = n == 0 ? 1.0f : 1.0f + 0.5f * m;
    // The carrier's own hit is based on ten times the attack power, while the warhead value below
    // starts from the plain attack power.
    const i32 damage = ShotDamage(pow * 10.0f, scale, f);
    // The warheads' damage leaves out the power-up factor.
    const i32 warhead = n == 0 ? c.attackPower : ShotDamage(pow, scale, 1.0f);
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* carrier = NewObject<LZ_Missile2>(w.weapons, 1)) {
        carrier->SetEx({.start = &start.launch, .width = 0.1f, .maxPoints = 60, .blendMode = 0,
                        .texture = w.Texture(kMissileTexture), .colour = kMissileColour},
                       {.speed = 0.3f, .turnRate = 0.7f, .life = 0},
                       {.owner = this, .target = target, .damage = damage, .downValue = c.attackDownF,
                        .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 10,
                        .testSegments = 1, .team = team},
                       {.durability = 1, .mesh = ExtraMesh(*this, 1), .shaderMode = 0});
        // The carrier itself uses extra mesh 1. Mesh 0, which the salvo missiles of procedure 3
        // also use, is handed over here with the warhead damage.
        carrier->SetOption(ExtraMesh(*this, 0), warhead);
    }
    if (n != 0) MakeSparks(*this, 1);
    // The sound is outside the branch, so it plays even if no carrier could be made.
    PlayShotSound(14, start.launch.Row(3));
}

namespace {

// Procedures 10 and 19: one thrown missile; false when the mesh argument names no mesh.
template <class T>
void FireThrownMissile(CRobot_Normal& robot, const i32* args, f32 width, f32 widthCharged, i32 durability,
                       f32 turn, i32 sparks)
{
    // Checked before BeginShot, so a bad mesh number ends the call before the shot is begun, and
    // without sparks or sound.
    if (!args || !NamesExtraMesh(robot, args[2])) return;
    ShotStart start;
    if (!BeginShot(robot, args, &start)) return;
    const ScriptContext& c = robot.scriptContext;
    const f32 f = PowerUpFactor(robot);
    const i32 n = robot.chargeLevel;
    const f32 m = static_cast<f32>(n - 1);
    const f32 pow = static_cast<f32>(c.attackPower);
    const bool charged = n != 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* missile = NewObject<T>(w.weapons, 1)) {
        // The turn argument counts only for an uncharged shot. A charged one starts at 0.7
        // whatever the type, and gains 0.1 for each level after the first: level 3 gives 0.9.
        missile->SetEx({.start = &start.launch, .width = charged ? widthCharged : width, .maxPoints = 6, .blendMode = 0,
                        .texture = w.Texture(kMissileTexture), .colour = kMissileColour},
                       {.speed = 0.0f, .turnRate = charged ? 0.7f + 0.1f * m : turn, .life = 0},
                       {.owner = &robot, .target = robot.target,
                        .damage = ShotDamage(charged ? pow + 0.1f * m : pow, 1.0f, f), .downValue = c.attackDownF,
                        .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 10,
                        .testSegments = 1, .team = robot.team},
                       {.durability = static_cast<i16>(durability), .mesh = ExtraMesh(robot, args[2]),
                        .shaderMode = 0});
        // SetEx was given speed 0, so the push is passed separately, as a tenth of the launch
        // matrix's row 2. The vector is local to this block, and its address is good only until
        // the block ends.
        const Vec3 launch = start.launch.Row(2) * 0.1f;
        missile->SetOption(&launch);
    }
    if (charged) MakeSparks(robot, sparks);
    PlayShotSound(15, start.launch.Row(3));
}

}  // namespace

void CRobot_Normal::FireProc10Missile3(const i32* args)
{
    // Both widths are 0.4, so charging does not widen this missile.
    FireThrownMissile<LZ_Missile3>(*this, args, 0.4f, 0.4f, 200, 0.7f, 1);
}

void CRobot_Normal::FireProc19Missile4(const i32* args)
{
    // Charging widens this one from 0.1 to 0.4 and lifts its turn rate from 0.5 to at least 0.7.
    FireThrownMissile<LZ_Missile4>(*this, args, 0.1f, 0.4f, 100, 0.5f, 30);
}
