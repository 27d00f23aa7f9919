// The beam procedures: homing beams, spread beams, decaying beams, scatter
// beams, lightning beams and the continuous laser.
#include <cstdio>

#include "battle/BattleObject.h"
#include "battle/FireStats.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "script/ScriptCommand.h"
#include "script/fire/FireSteps.h"
#include "weapon/Beam.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"

namespace {

constexpr i32 kBeamSound = 0;
// This and the life below apply to beams made by LaunchBeam; FireProc17HiLaser passes its own 5
// and 80.
constexpr i32 kRehitFrames = 10;
constexpr i32 kBeamLife = 300;

// The hit values a beam takes from the robot's attack settings.
struct BeamHits {
    i32 damage = 0;
    i32 down = 0;
    f32 force = 0.0f;
};

// Down value and force are read at the moment of the shot, so attack statements must have run
// before it to count. Damage is passed in because each procedure scales it differently.
BeamHits RobotHits(const CRobot_Normal& robot, i32 damage)
{
    return BeamHits{damage, robot.scriptContext.attackDownF, robot.scriptContext.attackForce};
}

// Creates and sets up one beam of class T owned by the robot and on its team. The result is null
// when no object could be made, so callers must check it before they touch the trail fields.
template <class T>
T* LaunchBeam(CRobot_Normal& robot, const Mat4& m, f32 width, i32 points, f32 speed, f32 turn, i32 texture,
              BB_Base* target, const BeamHits& hits, i32 segments, u8 stopOnHit)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    T* beam = NewObject<T>(w.weapons, 1);
    if (!beam) return nullptr;
    beam->Set({.start = &m, .width = width, .maxPoints = points, .blendMode = 1, .texture = w.Texture(texture),
               .colour = kOpaqueWhite},
              {.speed = speed, .turnRate = turn, .life = kBeamLife},
              {.owner = &robot, .target = target, .damage = hits.damage, .downValue = hits.down,
               .knockback = hits.force, .hitFlags = u32(robot.scriptContext.attackFlag), .rehitInterval = kRehitFrames,
               .testSegments = segments, .team = robot.team},
              stopOnHit);
    return beam;
}

// Pushes the robot back against its facing. Procedures call it once per charged shot, not once per
// beam, so extra beams add no recoil.
void BeamRecoil(CRobot_Normal& robot) { robot.velocity += robot.facing * -0.005f; }

// The weapon point turned about its own Y axis by a random whole turn's fraction.
Mat4 RandomlyTurned(const Mat4& w)
{
    Mat4 r, m;
    // A unit of 0.25 turns the beam by 90 degrees. The turn stands left of the weapon matrix, so
    // it acts in the weapon point's own axes and leaves its position alone.
    plat::MatrixRotationY(&r, f32(BattleUnit()) * 360.0f * kDegreesToRadians);
    plat::MatrixMultiply(&m, &r, &w);
    return m;
}

// Applies the first turn, then the second, then the weapon matrix. Rotations do not commute, so
// swapping the two changes the direction. Angles are in degrees, and the position of w is kept.
Mat4 TurnedTwice(Mat4* (*first)(Mat4*, float), f32 a, Mat4* (*second)(Mat4*, float), f32 b, const Mat4& w)
{
    Mat4 r1, r2, m;
    first(&r1, a * kDegreesToRadians);
    second(&r2, b * kDegreesToRadians);
    plat::MatrixMultiply(&m, &r1, &r2);
    plat::MatrixMultiply(&m, &m, &w);
    return m;
}

// The homing beams of procedures 1 and 14, which differ in weapon and a few values.
template <class T>
void FireHomingBeam(CRobot_Normal& robot, const i32* args, f32 homing, i32 segments, bool lightning)
{
    ShotStart s;
    if (!BeginShot(robot, args, &s)) return;
    // Taken before AimAtTarget, which is handed the whole shot and may alter it. The muzzle flash
    // uses this point, the sound the launch matrix as it is after aiming.
    const Vec3 muzzle = s.launch.Row(3);
    AimAtTarget(robot, &s);
    const f32 h = HomingStrength(s, homing);
    // The fifth argument adds percent to the turn rate: 50 gives 1.5 times the homing strength, 0
    // leaves it unchanged.
    const f32 turn = (1.0f + f32(args[5]) * 0.01f) * h;
    BB_Base* target = robot.aimOff ? nullptr : robot.target;
    const f32 f = PowerUpFactor(robot);
    const f32 pow = f32(robot.scriptContext.attackPower);
    const i32 n = robot.chargeLevel;
    // Width and speed arrive in hundredths, so 150 means 1.5.
    const f32 width = f32(args[4]) / 100.0f, speed = f32(args[3]) / 100.0f;
    // Lightning beams ignore the seventh argument.
    const u8 stop = lightning ? 0 : u8(args[7] & 0xFF);
    T* beam = nullptr;
    if (n == 0) {
        beam = LaunchBeam<T>(robot, s.launch, width, args[2], speed, turn, args[6], target,
                             RobotHits(robot, ShotDamage(pow, 1.0f, f)), segments, stop);
        if (beam) beam->TrailFlag = lightning ? 0 : 3;
    } else {
        // Charge raises the two kinds differently. With power 100 at level 2, the ordinary beam
        // passes power 100 with factor 1.8, while the lightning beam passes power 100.8 with
        // factor 1.
        const i32 damage = lightning ? ShotDamage(pow + 0.4f * f32(n), 1.0f, f) : ShotDamage(pow, 1.0f + 0.4f * f32(n), f);
        BeamHits hits = RobotHits(robot, damage);
        // Level 1 keeps the plain down value, level 2 doubles it.
        hits.down = robot.scriptContext.attackDownF * n;
        // Each level adds half the width, 30 percent of the points and a tenth of the speed. At
        // level 2, width 1, 40 points and speed 1 become 2, 64 and 1.2.
        beam = LaunchBeam<T>(robot, s.launch, width + width * 0.5f * f32(n),
                             ScriptTruncate(f32(args[2]) + f32(args[2]) * 0.3f * f32(n)), speed + speed * 0.1f * f32(n), turn,
                             args[6], target, hits, segments, stop);
        if (beam) beam->TrailFlag = 0;
    }
    if (beam) beam->TrailFactor = 1.0f;
    // Sparks, flash and sound do not depend on the beam, so they appear even if none could be
    // made.
    if (n != 0) MakeSparks(robot, 1);
    MakeMuzzleFlash(muzzle, lightning ? 1.5f : 0.75f, 10);
    PlayShotSound(kBeamSound, s.launch.Row(3));
}

}  // namespace

void CRobot_Normal::FireProc01Beam(const i32* args) { FireHomingBeam<LZ_Beam>(*this, args, 0.4f, 1, false); }

void CRobot_Normal::FireProc14ThunderBeam(const i32* args)
{
    FireHomingBeam<LZ_ThunderBeam>(*this, args, 0.35f, 3, true);
}

// Beam values are fixed here; the arguments matter only to BeginShot.
void CRobot_Normal::FireProc02Beam(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    const f32 f = PowerUpFactor(*this);
    const f32 pow = f32(scriptContext.attackPower);
    const i32 n = chargeLevel;
    if (n == 0) {
        LaunchBeam<LZ_Beam>(*this, s.launch, 0.2f, 40, 0.6f, 0.4f, 16, target, RobotHits(*this, ShotDamage(pow, 1, f)),
                            1, 0);
    } else {
        // Counts from the first charge level, so level 1 raises only the speed, from 0.6 to 1.0,
        // and keeps width, turn rate and damage. Level 3 gives width 0.4, speed 1.2 and damage
        // factor 1.4.
        const f32 m = f32(n - 1);
        LaunchBeam<LZ_Beam>(*this, s.launch, 0.2f + 0.1f * m, 40, 1.0f + 0.1f * m, 0.4f + 0.05f * m, 16, target,
                            RobotHits(*this, ShotDamage(pow, 1.0f + 0.2f * m, f)), 1, 0);
        MakeSparks(*this, 5);
        BeamRecoil(*this);
    }
    MakeMuzzleFlash(s.launch.Row(3), 0.5f, 9);
}

void CRobot_Normal::FireProc12Beam(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    // Each angle lies within 10 degrees either way. The draws are separate statements because the
    // order in which function arguments are evaluated is not fixed, and that would let the two
    // angles trade places.
    const f32 a = f32(BattleUnit() * 20.0 - 10.0);
    const f32 b = f32(BattleUnit() * 20.0 - 10.0);
    const Mat4 m = TurnedTwice(plat::MatrixRotationY, a, plat::MatrixRotationX, b, s.launch);
    const f32 f = PowerUpFactor(*this);
    const f32 pow = f32(scriptContext.attackPower);
    const i32 n = chargeLevel;
    LZ_Beam* beam = nullptr;
    if (n == 0) {
        beam = LaunchBeam<LZ_Beam>(*this, m, 0.3f, 10, 1.0f, 0.4f, 24, target,
                                   RobotHits(*this, ShotDamage(pow, 1, f)), 1, 0);
    } else {
        // Charge lengthens and speeds up the beam: level 3 gives 25 points and speed 1.3. The
        // damage gains 0.4 power per level.
        beam = LaunchBeam<LZ_Beam>(*this, m, 0.3f, 10 + 5 * n, 1.0f + 0.1f * f32(n), 0.4f, 24, target,
                                   RobotHits(*this, ShotDamage(pow + 0.4f * f32(n), 1, f)), 1, 0);
    }
    if (beam) {
        beam->TrailFlag = 0;
        beam->TrailFactor = 1.0f;
    }
    if (n != 0) {
        MakeSparks(*this, 5);
        BeamRecoil(*this);
    }
    MakeMuzzleFlash(s.launch.Row(3), 0.1f, 9);
}

void CRobot_Normal::FireProc13Beam2(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    const f32 f = PowerUpFactor(*this);
    const f32 pow = f32(scriptContext.attackPower);
    const i32 n = chargeLevel;
    // Shared by the main beam and the side beams, which differ only in direction and hit values.
    auto fire = [&](const Mat4& m, const BeamHits& hits) {
        if (LZ_Beam2* beam = LaunchBeam<LZ_Beam2>(*this, m, 0.3f, 30, 0.6f, 9.0f, 24, target, hits, 1, 0)) {
            beam->TrailFlag = 0;
            beam->TrailFactor = 1.0f;
        }
    };
    // The main beam flies straight along the launch matrix with full hits, whatever the charge;
    // charge only adds side beams.
    fire(s.launch, RobotHits(*this, ShotDamage(pow, 1, f)));
    if (n > 0) {
        // Side beams take 0.3 as damage factor, a tenth of the down value and a fifth of the
        // force. The down value loses its fraction, so 25 becomes 2 and anything under 10 becomes
        // 0.
        const BeamHits side{ShotDamage(pow, 0.3f, f), i32(f32(scriptContext.attackDownF) * 0.1f),
                            scriptContext.attackForce * 0.2f};
        for (i32 i = 0; i < n; ++i) {
            // Whole degrees from -5 to 5. The remainder is made signed before the subtraction, so
            // a remainder of 0 gives -5 and cannot wrap.
            const f32 c = f32(i32(BattleDraw() % 11) - 5);
            const f32 d = f32(i32(BattleDraw() % 11) - 5);
            fire(TurnedTwice(plat::MatrixRotationZ, c, plat::MatrixRotationX, d, s.launch), side);
        }
        MakeSparks(*this, 5);
        BeamRecoil(*this);
    }
    MakeMuzzleFlash(s.launch.Row(3), 1.5f, 10);
}

void CRobot_Normal::FireProc21Beam2(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    const f32 f = PowerUpFactor(*this);
    const f32 pow = f32(scriptContext.attackPower);
    const i32 n = chargeLevel;
    // Every call makes its own random turn, so unlike in procedure 13 the main beam is scattered
    // too. A shot at charge n makes n + 1 such turns.
    auto fire = [&](f32 width, const BeamHits& hits) {
        const Mat4 m = RandomlyTurned(s.launch);
        if (LZ_Beam2* beam = LaunchBeam<LZ_Beam2>(*this, m, width, 30, 0.75f, 7.0f, 27, target, hits, 1, 0)) {
            beam->TrailFlag = 0;
            beam->TrailFactor = 1.0f;
        }
    };
    fire(0.2f, RobotHits(*this, ShotDamage(pow, 1, f)));
    if (n > 0) {
        const BeamHits extra{ShotDamage(pow, 0.3f, f), i32(f32(scriptContext.attackDownF) * 0.1f),
                             scriptContext.attackForce * 0.3f};
        // One extra beam per charge level, narrower than the main one.
        for (i32 i = 0; i < n; ++i) fire(0.15f, extra);
        MakeSparks(*this, 5);
        BeamRecoil(*this);
    }
    MakeMuzzleFlash(s.launch.Row(3), 0.5f, 9);
    PlayShotSound(kBeamSound, s.launch.Row(3));
}

void CRobot_Normal::FireProc17HiLaser(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    // The warning that this procedure is not meant for use: once a battle, on
    // stderr, never as a box (a box would stall a running battle).
    u8& warned = BattleFireStats().warned[17];
    if (!warned) {
        warned = 1;
        std::fprintf(stderr, "Fire procedure 17 is not meant for use: \"この関数はつかっちゃダメポ\"\n");
    }
    const f32 f = PowerUpFactor(*this);
    const f32 pow = f32(scriptContext.attackPower);
    const i32 n = chargeLevel;
    const WeaponWorld& w = CurrentWeaponWorld();
    // At level 0 this is -1, which is why speed and damage each test n first. Level 1 equals the
    // uncharged shot; level 3 gives speed 1.7 and 0.4 more power.
    const f32 m = f32(n - 1);
    const f32 speed = n == 0 ? 1.5f : 1.5f + 0.1f * m;
    const i32 damage = n == 0 ? ShotDamage(pow, 1, f) : ShotDamage(pow + 0.2f * m, 1, f);
    // Set up directly and not through LaunchBeam, since this beam needs SetEx and its own life,
    // rehit interval and test segments. With no target and a turn rate of 0 it does not home.
    if (LZ_HiLaser* laser = NewObject<LZ_HiLaser>(w.weapons, 1)) {
        laser->SetEx({.start = &s.launch, .width = f32(args[2]) / 100.0f, .maxPoints = 200, .blendMode = 1,
                      .texture = w.Texture(args[3]), .colour = kOpaqueWhite},
                     {.speed = speed, .turnRate = 0.0f, .life = 80},
                     {.owner = this, .target = nullptr, .damage = damage, .downValue = scriptContext.attackDownF,
                      .knockback = scriptContext.attackForce, .hitFlags = u32(scriptContext.attackFlag),
                      .rehitInterval = 5, .testSegments = 200, .team = team},
                     1);
        laser->TrailFlag = 0;
        laser->TrailFactor = 2.0f;
    }
    // Charge brings sparks here but no recoil, unlike in procedures 2, 12, 13 and 21.
    if (n != 0) MakeSparks(*this, 10);
    MakeMuzzleFlash(s.launch.Row(3), 1.5f, 10);
    PlayShotSound(kBeamSound, s.launch.Row(3));
}
