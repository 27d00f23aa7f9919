// The procedures that put something other than a beam, missile or shell into
// play: drones (5), grenades (7), the bouncing ball (8), the trap laser (15),
// bombs (16), crystals (22, 59), the thrown shield and sword (29, 31) and the
// conjured swords (32, 33).
#include <algorithm>

#include "battle/BattleObject.h"
#include "engine/model/HodModel.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/RobotType.h"
#include "script/fire/FireSteps.h"
#include "weapon/Beam.h"
#include "weapon/Bomb.h"
#include "weapon/Cristal.h"
#include "weapon/Fannel.h"
#include "weapon/ObjectFactory.h"
#include "weapon/Sword.h"
#include "weapon/ThrowWeapon.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/SwordEffect.h"

namespace {

// A charge so high that it would drop more crystals than this is held here.
constexpr i64 kMaxCrystalsPerDrop = 32;

HodNode* WeaponPointNode(const CRobot_Normal& robot, i32 point)
{
    // The index must pass both limits, because the robot's table may be shorter than
    // kWeaponPointCount. A slot inside the range can still hold null, so callers test the result.
    if (point < 0 || point >= kWeaponPointCount || point >= robot.weaponPointNodes.GetCount()) return nullptr;
    return robot.weaponPointNodes[point];
}

// Entry k of the type's mesh table; null for an index that names none.
MeshObject* TypeMesh(CRobot_Normal& robot, i32 k)
{
    if (!robot.modelData || k < 0 || k >= robot.modelData->extraMeshes.GetCount()) return nullptr;
    return robot.modelData->extraMeshes[k].get();
}

u8 TypeMeshFlag(const CRobot_Normal& robot, i32 k)
{
    // The flags sit in a table of their own, so the index is checked against that table's length.
    // A mesh without a flag entry gets 0.
    if (!robot.modelData || k < 0 || k >= robot.modelData->extraMeshFlags.GetCount()) return 0;
    return robot.modelData->extraMeshFlags[k];
}

// What both thrown weapons start from: the part they leave from, their mesh,
// the shot's start aimed at the target, the homing and the charge scale.
struct ThrowShot {
    // The node and the mesh are borrowed from the robot and its type; a ThrowShot owns neither.
    HodNode* node = nullptr;
    MeshObject* mesh = nullptr;
    ShotStart start;
    f32 homing = 0.0f;
    f32 power = 1.0f;
    f32 scale = 1.0f;
    i32 charge = 0;
};

// On false, t may be partly filled and must not be used. The node and mesh are looked up before
// BeginShot, so a throw that lacks either one never begins a shot.
bool BeginThrow(CRobot_Normal& robot, const i32* args, f32 homingFactor, ThrowShot& t)
{
    if (!args) return false;
    // The thrown part comes from args[3], apart from whatever BeginShot reads from the same
    // arguments.
    t.node = WeaponPointNode(robot, args[3]);
    t.mesh = TypeMesh(robot, args[2]);
    if (!t.node || !t.mesh) return false;
    if (!BeginShot(robot, args, &t.start)) return false;
    AimAtTarget(robot, &t.start);
    // Has to follow AimAtTarget, since it works from the start that aiming was given to update.
    t.homing = HomingStrength(t.start, homingFactor);
    t.power = PowerUpFactor(robot);
    t.charge = robot.chargeLevel;
    // Each level adds a fifth, so level 3 gives 1.6.
    t.scale = t.charge == 0 ? 1.0f : 1.0f + 0.2f * static_cast<f32>(t.charge);
    return true;
}

}  // namespace

void CRobot_Normal::FireProc05Fannel(const i32* args)
{
    if (!args) return;
    // The mesh and bay checks come before BeginShot, so a drone that is already out or has no mesh
    // does not begin a shot.
    HodNode* bay = WeaponPointNode(*this, args[0]);
    // One bay holds one drone: while its part is hidden the drone is out.
    if (!bay || bay->hidden == 1) return;
    MeshObject* mesh = TypeMesh(*this, args[2]);
    if (!mesh) return;
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const i32 n = chargeLevel;
    const WeaponWorld& w = CurrentWeaponWorld();
    auto* drone = NewObject<LZ_Fannel>(w.weapons, 1);
    if (drone) {
        // The drone takes no damage, down value or hit flags from the script here: only its owner,
        // target, team and look.
        drone->Set({.start = &start.launch, .width = 0.05f, .maxPoints = 15, .blendMode = 1, .texture = w.Texture(19),
                    .colour = kOpaqueWhite},
                   0.6f, 8.0f, this, target, team,
                   {.durability = 1, .mesh = mesh, .shaderMode = TypeMeshFlag(*this, args[2])});
        drone->TrailFlag = 0;
        drone->TrailFactor = 1.0f;
    }
    // Gives 200 to 220. The draw is made even when there is no drone, so the sequence of battle
    // draws does not depend on whether the object was created.
    const i32 countdown = 200 + static_cast<i32>(BattleDraw() % 21);
    // Levels 0 and 1 both pass 0, and level 3 passes 2. The low byte of args[3] is read as signed,
    // so 255 arrives as -1.
    if (drone)
        drone->SetEx(bay, n == 0 ? 0 : n - 1, countdown, static_cast<i8>(args[3] & 0xFF), &colorSet);
    if (n != 0) MakeSparks(*this, 4);
}

void CRobot_Normal::FireProc07Grenade(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const Vec3 p = start.launch.Row(3);
    const ScriptContext& c = scriptContext;
    const f32 f = PowerUpFactor(*this);
    const i32 n = chargeLevel;
    const bool charged = n > 0;
    const f32 m = static_cast<f32>(n - 1);
    // Both radii grow by 0.1 for each level after the first: level 1 keeps the uncharged 0.4 and
    // 0.6, and level 3 gives 0.6 and 0.8.
    const f32 a = charged ? 0.4f + 0.1f * m : 0.4f;
    const f32 b = charged ? 0.6f + 0.1f * m : 0.6f;
    const i32 damage = ShotDamage(static_cast<f32>(c.attackPower), 1.0f, f);
    const WeaponWorld& w = CurrentWeaponWorld();
    // Levels 0 and 1 both throw one grenade, level 3 throws three. Each pass draws sideways
    // spread, speed and fuse in that order, before the object is made, so a failed creation does
    // not shift later draws.
    for (i32 i = 0; i < (charged ? n : 1); ++i) {
        // Recentres the fraction around zero: 0.25 gives -0.15, a lean against the robot's side
        // vector.
        const f32 s = BattleFraction() * 0.6f - 0.3f;
        Vec3 d = facing + side * s;
        // The lift goes in before normalizing, so it changes only the direction. The speed comes
        // from its own draw.
        d.y += 0.3f;
        plat::Vec3Normalize(&d, &d);
        const f32 speed = BattleFraction() * 0.1f + 0.3f;
        const Vec3 v = d * speed;
        // The fuse runs from 150 to 250.
        const u32 fuse = 150 + BattleDraw() % 101;
        if (auto* grenade = NewObject<BB_Grenade>(w.attackEffects, 1)) {
            // The hit data carries damage 0. The computed damage goes in separately as the
            // next-to-last argument, followed by the second radius.
            grenade->Set(&p, 0.4f, &v, 1, w.Texture(9), kOpaqueWhite, fuse, this,
                         {.hitRadius = a, .damage = 0, .downValue = c.attackDownF, .knockback = c.attackForce,
                          .hitFlags = static_cast<u32>(c.attackFlag), .team = team},
                         damage, b);
            // Not its thrower's for the first 20 frames.
            if (BBHITNODE* record = grenade->HitList.NewNodeFront(1)) {
                record->HitObject = this;
                record->Countdown = 20;
            }
        }
        // Inside the loop, so a level 3 throw makes three bursts of sparks.
        if (charged) MakeSparks(*this, 1);
    }
}

void CRobot_Normal::FireProc08CrasyBall(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const Vec3 p = start.launch.Row(3);
    // Half a unit of lift is added to the facing. Normalizing then fixes the speed at 0.1 however
    // steep the throw is.
    Vec3 d = facing + Vec3(0.0f, 0.5f, 0.0f);
    plat::Vec3Normalize(&d, &d);
    const Vec3 v = d * 0.1f;
    const WeaponWorld& w = CurrentWeaponWorld();
    // Rolled outside the branch, so the draw is used up whether or not a ball is made.
    const u8 sideRoll = static_cast<u8>(BattleDraw() % 2);
    // Goes into the effects list, not the weapons list. The charge is held at zero or above
    // because a negative level would become a huge number as u32.
    if (auto* ball = NewObject<BB_CrasyBall>(w.effects, 1))
        ball->Set(&p, 0.4f, &v, 1, w.Texture(10), kOpaqueWhite, this, static_cast<u32>(std::max(chargeLevel, 0)),
                  sideRoll, team);
    if (chargeLevel > 0) MakeSparks(*this, 30);
}

void CRobot_Normal::FireProc15TrapLaser(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const Vec3 p = start.launch.Row(3);
    const ScriptContext& c = scriptContext;
    const i32 n = chargeLevel;
    // Level 1 lasts as long as an uncharged trap, 600, and each further level adds 200, so level 3
    // lasts 1000. Without the separate case, level 0 would give 400.
    const i32 life = n != 0 ? 600 + 200 * (n - 1) : 600;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* laser = NewObject<LZ_TrapLaser>(w.weapons, 1)) {
        // With no target and a turn rate of 0 it is given nothing to home on. The damage is the
        // plain attack power: charge affects only the life, and the power-up factor is not
        // applied.
        laser->SetEx({.start = &start.launch, .width = 0.3f, .maxPoints = 200, .blendMode = 1, .texture = w.Texture(7),
                      .colour = kOpaqueWhite},
                     {.speed = 5.0f, .turnRate = 0.0f, .life = life},
                     {.owner = this, .target = nullptr, .damage = c.attackPower, .downValue = c.attackDownF,
                      .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 10,
                      .testSegments = 5, .team = team},
                     0);
        laser->TrailFlag = 0;
        laser->TrailFactor = 1.0f;
    }
    MakeMuzzleFlash(p, 1.5f, 10);
    if (n != 0) MakeSparks(*this, 10);
}

void CRobot_Normal::FireProc16Bomb(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    const Vec3 p = start.launch.Row(3);
    const ScriptContext& c = scriptContext;
    // The bomb leaves along row 2 of the launch matrix, scaled by 0.3. Charge plays no part in
    // this procedure.
    const Vec3 v = start.launch.Row(2) * 0.3f;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* bomb = NewObject<LZ_Bomb>(w.weapons, 1)) {
        bomb->Set({.start = &start.launch, .width = 0.1f, .maxPoints = 3, .blendMode = 0, .texture = w.Texture(6),
                   .colour = kOpaqueWhite},
                  {.owner = this, .target = target,
                   .damage = ShotDamage(static_cast<f32>(c.attackPower), 1.0f, PowerUpFactor(*this)),
                   .downValue = c.attackDownF, .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag),
                   .rehitInterval = 10, .testSegments = 1, .team = team},
                  {.durability = 1, .mesh = TypeMesh(*this, 1), .shaderMode = 0}, &v);
        bomb->TrailFlag = 0;
        bomb->TrailFactor = 1.0f;
    }
    PlayShotSound(14, p);
}

void CRobot_Normal::FireProc22DropCrystals(const i32* args)
{
    ShotStart start;
    if (!BeginShot(*this, args, &start)) return;
    // Widened to i64 so that n - 1 cannot overflow. The fraction is dropped after multiplying:
    // level 3 gives 4 crystals and level 4 gives 5. Level 22 reaches 32 exactly, and higher levels
    // are held there.
    const i64 n = chargeLevel;
    const i64 count = n == 0 ? 1 : std::clamp<i64>(1 + static_cast<i64>(static_cast<double>(n - 1) * 1.5), 1,
                                                   kMaxCrystalsPerDrop);
    // Every colour's mesh goes with a Silver crystal, so its Silver and Heal
    // children are drawn too.
    MeshObject* meshes[kCrystalColours];
    u8 flags[kCrystalColours];
    // The colour number doubles as the index into the type's mesh table, so the first
    // kCrystalColours entries must be in colour order. Colours without a mesh stay null.
    for (i32 k = 0; k < kCrystalColours; ++k) {
        meshes[k] = TypeMesh(*this, k);
        flags[k] = TypeMeshFlag(*this, k);
    }
    const Vec3 p = start.launch.Row(3);
    for (i64 i = 0; i < count; ++i) {
        Mat4 m;
        // Only the position of the launch is used, so the crystals start without the weapon's
        // rotation.
        plat::MatrixTranslation(&m, p.x, p.y, p.z);
        // One draw from 0 to 99 per crystal picks the kind, whose colour then selects the mesh and
        // flag.
        const CrystalKind kind = CrystalKindForRoll(BattleDraw() % 100);
        MakeCrystal(kind, &m, this, target, team, meshes[kind.colour], flags[kind.colour], meshes, flags,
                    kCrystalColours);
    }
    if (n != 0) MakeSparks(*this, 4);
}

void CRobot_Normal::FireProc59PassCrystals(const i32*)
{
    // Ignores its arguments and begins no shot, so none of the BeginShot conditions apply.
    const WeaponWorld& w = CurrentWeaponWorld();
    PassCrystalsToTeammates(*this, w.RobotTable(), w.RobotCount(), w.weapons);
}

void CRobot_Normal::FireProc29ShieldThrow(const i32* args)
{
    ThrowShot t;
    if (!BeginThrow(*this, args, 0.75f, t)) return;
    const ScriptContext& c = scriptContext;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* shield = NewObject<LZ_ShieldThrow>(w.weapons, 1)) {
        // The target is handed over only if the start reports one; otherwise it is null, whatever
        // the robot's target field holds.
        shield->Set({.start = &t.start.launch, .width = 0.2f, .maxPoints = 30, .blendMode = 2, .texture = w.Texture(0),
                     .colour = kOpaqueWhite},
                    {.speed = 0.5f, .turnRate = t.homing, .life = 30},
                    {.owner = this, .target = t.start.hasTarget ? target : nullptr,
                     .damage = ShotDamage(static_cast<f32>(c.attackPower), t.scale, t.power),
                     .downValue = c.attackDownF, .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag),
                     .rehitInterval = 5, .testSegments = 1, .team = team});
        // The flag passed here is always 0, while the sword throw looks its flag up in the type's
        // table.
        shield->SetEx(t.node, 0, 0, t.mesh, 0, &colorSet);
    }
    if (t.charge != 0) MakeSparks(*this, 1);
}

void CRobot_Normal::FireProc31SwordThrow(const i32* args)
{
    ThrowShot t;
    if (!BeginThrow(*this, args, 0.35f, t)) return;
    const ScriptContext& c = scriptContext;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* sword = NewObject<LZ_SwordThrow>(w.weapons, 1)) {
        // An uncharged sword gets a life of 180, a charged one only 30. The homing factor given to
        // BeginThrow is also lower than the shield's, 0.35 against 0.75.
        sword->Set({.start = &t.start.launch, .width = 0.2f, .maxPoints = 3, .blendMode = 2, .texture = nullptr,
                    .colour = kOpaqueWhite},
                   {.speed = 0.8f, .turnRate = t.homing, .life = t.charge == 0 ? 180 : 30},
                   {.owner = this, .target = t.start.hasTarget ? target : nullptr,
                    .damage = ShotDamage(static_cast<f32>(c.attackPower), t.scale, t.power), .downValue = c.attackDownF,
                    .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 5,
                    .testSegments = 1, .team = team});
        sword->SetEx(t.node, 0, 0, t.mesh, TypeMeshFlag(*this, args[2]), &colorSet);
    }
    if (t.charge != 0) MakeSparks(*this, 1);
}

// Shared by procedures 32 and 33, which differ only in the blade class. Any such class needs
// matching Set and SetEx methods. Damage is the plain attack power, so neither charge nor power-up
// raises it.
template <class Blade>
static void ConjureBlade(CRobot_Normal& robot, const i32* args)
{
    if (!args) return;
    MeshObject* mesh = TypeMesh(robot, args[2]);
    // Tested before BeginShot, so a missing mesh ends the call with no shot begun.
    if (!mesh) return;
    ShotStart start;
    if (!BeginShot(robot, args, &start)) return;
    const ScriptContext& c = robot.scriptContext;
    if (auto* blade = NewObject<Blade>(CurrentWeaponWorld().weapons, 1)) {
        blade->Set(&start.launch, nullptr,
                   {.owner = &robot, .target = robot.target, .damage = c.attackPower, .downValue = c.attackDownF,
                    .knockback = c.attackForce, .hitFlags = static_cast<u32>(c.attackFlag), .rehitInterval = 5,
                    .testSegments = 1, .team = robot.team});
        blade->SetEx(mesh, TypeMeshFlag(robot, args[2]), nullptr);
    }
}

void CRobot_Normal::FireProc32Sword(const i32* args) { ConjureBlade<LZ_Sword>(*this, args); }
void CRobot_Normal::FireProc33Sword2(const i32* args) { ConjureBlade<LZ_Sword2>(*this, args); }
