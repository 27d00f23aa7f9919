// The battleship's weapons, its computer control and its robot launcher.
#include <algorithm>

#include "app/core/Application.h"
#include "battle/BattleObject.h"
#include "battle/GameScene.h"
#include "engine/core/MTRand.h"
#include "engine/core/VectorFunctions.h"
#include "engine/model/HodModel.h"
#include "platform/math/Math.h"
#include "robot/ship/Ship.h"
#include "weapon/Beam.h"
#include "weapon/Bullet.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Flash.h"

namespace {

// Fires the battleship's guns, plays its computer pilot and sends out robots. The three Fire
// methods share one pattern: check the mount and the energy, pay the cost, then build the shot
// from the mount's world matrix and the locked target. ComputerControl fires nothing itself; it
// tops up energy and fills in the input buttons and direction. LaunchRobotProc runs on its own
// timer and leaves a type loading for the next launch. Draws made through NextDraw share one
// battle generator, so adding or reordering one shifts later results.
constexpr i32 kBeamTexture = 0;
// "[護衛兵]": the escort's name tag.
constexpr const char* kEscortTag = "[\xE8\xAD\xB7\xE8\xA1\x9B\xE5\x85\xB5]";

u32 NextDraw() { return GetBattleRandom().GetRand(); }
bool ShipOneIn(u32 n) { return NextDraw() % n == 0; }

// The shot leaves the point turned about its own X axis by a, then about Y by b.
Mat4 TurnedShot(f32 aDeg, f32 bDeg, const Mat4& point)
{
    Mat4 ry, rx, t, m;
    plat::MatrixRotationY(&ry, bDeg * plat::kDegToRad);
    plat::MatrixRotationX(&rx, aDeg * plat::kDegToRad);
    plat::MatrixMultiply(&t, &ry, &rx);
    plat::MatrixMultiply(&m, &t, &point);
    return m;
}

}  // namespace

void CShip::FireMainCannon(i32 point)
{
    // An unusable mount or too little energy ends the call before anything is paid. Past this line
    // the cost stands even if NewObject yields nothing.
    if (point < 0 || point >= kShipWeaponPoints || !weaponFrames[point] || energy < 100) return;
    energy -= 100;
    const WeaponWorld& w = CurrentWeaponWorld();
    const Mat4& m = weaponFrames[point]->world;
    const Vec3 at = m.Row(3);
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
        flash->Set(&at, 0.75f, 1, w.Texture(kBeamHitTexture), kOpaqueWhite);
    if (auto* beam = NewObject<LZ_Beam>(w.weapons, 1))
        beam->Set({.start = &m, .width = 0.4f, .maxPoints = 20, .blendMode = 1, .texture = w.Texture(kBeamTexture),
                   .colour = kOpaqueWhite},
                  {.speed = 1.0f, .turnRate = 0.05f, .life = 300},
                  {.owner = this, .target = lockTarget, .damage = 120, .downValue = 120, .knockback = 0.05f,
                   .hitFlags = 3, .rehitInterval = 10, .testSegments = 1, .team = team},
                  0);
    PlayBattleSound(kSoundShot, at);
}

void CShip::FireGun(i32 point)
{
    if (point < 0 || point >= kShipWeaponPoints || !weaponFrames[point] || energy < 10) return;
    energy -= 10;
    // Two statements keep a drawn before b. A unit draw of 0.75 turns the shot by 0.5 degrees.
    const f32 a = static_cast<f32>(BattleUnit()) * 2.0f - 1.0f;
    const f32 b = static_cast<f32>(BattleUnit()) * 2.0f - 1.0f;
    const Mat4 m = TurnedShot(a, b, weaponFrames[point]->world);
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* bullet = NewObject<LZ_Bullet>(w.weapons, 1))
        bullet->Set({.start = &m, .width = 0.05f, .maxPoints = 2, .blendMode = 1, .texture = w.Texture(kBulletTexture),
                     .colour = kOpaqueWhite},
                    {.speed = 1.2f, .turnRate = 0.0f, .life = 180},
                    {.owner = this, .target = lockTarget, .damage = 5, .downValue = 10, .knockback = 0.0f,
                     .hitFlags = 0, .rehitInterval = 10, .testSegments = 1, .team = team});
}

void CShip::FireMissile(i32 point, MeshObject* missileRecord)
{
    if (point < 0 || point >= kShipWeaponPoints || !weaponFrames[point] || energy < 40) return;
    energy -= 40;
    // b, then a, then the speed.
    const f32 b = static_cast<f32>(static_cast<i32>(NextDraw() % 31u) - 15);
    // The remainder is made signed before 15 is taken off, since unsigned arithmetic would wrap
    // below zero. A draw of 40 leaves 9 and gives -6 degrees; the range is -15 to 15.
    const f32 a = static_cast<f32>(static_cast<i32>(NextDraw() % 31u) - 15);
    const f32 speed = 0.4f + static_cast<f32>(BattleUnit()) * 0.1f;
    const Mat4 m = TurnedShot(a, b, weaponFrames[point]->world);
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* missile = NewObject<LZ_Missile>(w.weapons, 1))
        missile->SetEx({.start = &m, .width = 0.1f, .maxPoints = 30, .blendMode = 0,
                        .texture = w.Texture(kMissileTexture), .colour = kOpaqueWhite},
                       {.speed = speed, .turnRate = 0.7f, .life = 600},
                       {.owner = this, .target = lockTarget, .damage = 40, .downValue = 60, .knockback = 0.05f,
                        .hitFlags = 0, .rehitInterval = 10, .testSegments = 1, .team = team},
                       {.durability = 1, .mesh = missileRecord, .shaderMode = 0});
}

void CShip::ComputerControl()
{
    const f32 d = Vec3Length(aimOffset);
    // Integer halving: level 5 restores 2 per call, level 10 restores 5.
    energy = std::clamp(energy + aiLevel / 2, 0, energyMax);
    u8* b = input.buttons;
    auto release = [&] {
        for (i32 i = 2; i < 8; ++i) b[i] = 0;
    };
    // The firing rules both modes share; each draw only when the rule before it holds.
    auto fire = [&] {
        // At distance 80 with energy 5500 this takes four draws: 1 in 100 for button 2, 1 in 5 for
        // the guns, 1 in 50 for button 7 and 1 in 300 for button 4. At distance 30 with energy
        // 6500 the gun buttons need no draw, and just the first and last draws remain.
        if (d <= 100.0f) {
            if (ShipOneIn(100) && energy >= 3000) b[2] = 1;
            bool guns = false;
            if (energy >= 6000) guns = true;
            else if (energy >= 5000) guns = d <= 50.0f || ShipOneIn(5);
            else if (energy >= 3000) guns = ShipOneIn(50);
            if (guns) b[3] = b[5] = b[6] = 1;
        }
        if (d >= 50.0f && d <= 100.0f && energy >= 3000 && ShipOneIn(50)) b[7] = 1;
        if (ShipOneIn(300)) b[4] = 1;
    };
    auto withdraw = [&] {
        // Asks for button 1 while moving forward, button 0 while moving backward, and neither once
        // the speed is within 0.001 of zero. That, with direction 2, is what HitTestPass wants
        // before it repairs a ship touching the stage.
        b[0] = b[1] = 0;
        if (speed > 0.001f) b[1] = 1;
        if (speed < -0.001f) b[0] = 1;
        input.direction = 2;
        if (ShipOneIn(2000)) aiRetreat = 0;
    };
    // Scaled by ten in 64 bits, so tenths compare exactly without overflow. With hpMax 5000 and hp
    // 2500, 25000 is above 20000 but not above 30000, which means a 1 in 1000 chance to retreat on
    // this call.
    const i64 h10 = static_cast<i64>(hp) * 10, max = hpMax;
    if (aiMode == 0) {
        release();
        // With no target the weapon buttons stay released, while buttons 0 and 1 and the direction
        // keep what they last held.
        if (!lockTarget) return;
        fire();
        if (h10 <= max * 4) {
            if (ShipOneIn(500)) aiRetreat = 1;
        } else if (h10 <= max * 6) {
            if (ShipOneIn(1000)) aiRetreat = 1;
        } else if (h10 <= max * 8) {
            if (ShipOneIn(2000)) aiRetreat = 1;
        }
        if (aiRetreat == 0) {
            b[0] = speed < 0.08f ? 1 : 0;
            b[1] = speed > 0.08f ? 1 : 0;
            // Far: head for the target; near: turn the broadside to it.
            Vec3 v = d >= 100.0f ? aimDir : aimSide;
            v.y = 0.0f;
            Vec3 n;
            plat::Vec3Normalize(&n, &v);
            // The sign of y tells the side: facing +z with the wanted heading at +x gives +1,
            // hence 6. Dead ahead and dead astern both give 0, hence 5.
            const Vec3 s = Vec3Cross(worldMatrix.Row(2), n);
            input.direction = s.y > 0.0f ? 6 : (s.y < 0.0f ? 4 : 5);
            if (worldMatrix.m[3][1] < 20.0f) input.direction = 8;
        } else {
            withdraw();
        }
        return;
    }
    input.direction = 5;
    release();
    if (lockTarget) fire();
    if (aiRetreat == 0) {
        if (static_cast<i64>(hp) * 2 <= max && ShipOneIn(1000)) aiRetreat = 1;
        b[1] = speed > 0.08f ? 1 : 0;
        if (worldMatrix.m[3][1] < 20.0f) input.direction = 8;
    } else {
        withdraw();
    }
}

void CShip::LaunchRobotProc(CShip* ship)
{
    if (ship->frameCounter % kShipLaunchPeriod != 0) return;
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    const u32 types = std::min<u32>(GetApplication()->robotFolders.count, static_cast<u32>(kRobotTypeCount));
    // Also keeps the modulo by types * 100 below from dividing by zero.
    if (types == 0) return;
    const i32 type = scene->nextRandomType;
    // A type that failed to load costs this launch only.
    const bool ready = scene->WaitTypeLoaded(type);
    const bool escort = ShipOneIn(100);
    const Vec3 p = ship->Position();
    // The ship's team picks the robots' colours, within the type's ten sets.
    const i32 colours = std::clamp(ship->team, 0, kRobotColorSets - 1);
    CRobot_Normal* robot = ready ? scene->SpawnRobot(type, p.x, p.y + 10.0f, p.z, escort ? 1.5f : 0.2f, ship->team,
                                                     kControlComputer, colours, 180.0f, nullptr)
                                 : nullptr;
    if (robot) {
        robot->DefeatProcList.push_back(&CRobot_Normal::DefeatProc_DropSummonItem);
        robot->aiLevel = escort || ship->team != 0 ? 10 : 5;
        robot->inputEnabled = 1;
        if (escort) AppendWholeCharacters(robot->displayName, sizeof robot->displayName, kEscortTag);
    }
    // Runs whether or not a robot came out, so a fresh pick follows a failed one and has a whole
    // launch period to load. With 7 types a draw of 1234 leaves 534, which gives type 5.
    scene->nextRandomType = static_cast<i32>((NextDraw() % (types * 100u)) / 100u);
    scene->StartTypeLoader(scene->nextRandomType);
}
