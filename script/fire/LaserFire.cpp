// The stream-laser procedures (24, 25, 28): the script tunes width, speed,
// life, texture and homing, so one type can shape its laser line by line.
#include <bit>

#include "battle/BattleObject.h"
#include "engine/model/HodModel.h"
#include "robot/Robot.h"
#include "script/fire/FireSteps.h"
#include "weapon/Beam.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"

namespace {

constexpr i32 kLaserSound = 0;
constexpr i32 kStreamRehitFrames = 5;
constexpr i32 kTestedSegments = 200;
// Stored bit for bit in an integer parameter slot by procedure 25, so it has to stay an f32.
constexpr f32 kWaveAmplitude = 0.2f;

// What the script's arguments and the charge make of one stream.
struct Stream {
    // Points into the caller's ShotStart, a local of the fire procedure, so a Stream must not be
    // kept beyond that call.
    const Mat4* launch = nullptr;
    i32 points = 0;
    f32 chargeDamage = 0.0f;  // damage scale added per charge level
    i32 stopWithOwner = 0;
    // Stays null for procedure 24; 25 and 28 point it at the weapon point's own world matrix.
    const Mat4* anchor = nullptr;
    u8 smoke = 0;
};

// Reads only args[2] to args[6]. Later arguments differ between the procedures, so the callers
// decode them. The result is null when no object could be made, and a caller that sets more fields
// must check for that.
LZ_HiLaser2* LaunchStream(CRobot_Normal& robot, const i32* args, const Stream& s)
{
    const i32 n = robot.chargeLevel;
    // Each level adds 0.1 to both width and speed: args[2] = 50 and args[3] = 120 at level 3 give
    // 0.8 and 1.5. The turn rate takes no charge bonus.
    const f32 charge = f32(n) * 0.1f;
    const f32 width = f32(args[2]) / 100.0f + charge, speed = f32(args[3]) / 100.0f + charge;
    const f32 turn = f32(args[6]) / 100.0f;
    const ScriptContext& c = robot.scriptContext;
    // The scale grows from 1: with chargeDamage 0.4, level 2 gives 1.8.
    const i32 damage = ShotDamage(f32(c.attackPower), 1.0f + s.chargeDamage * f32(n), PowerUpFactor(robot));
    const WeaponWorld& w = CurrentWeaponWorld();
    LZ_HiLaser2* laser = NewObject<LZ_HiLaser2>(w.weapons, 1);
    if (!laser) return nullptr;
    // A texture number outside the table leaves the laser untextured.
    laser->SetEx({.start = s.launch, .width = width, .maxPoints = s.points, .blendMode = 1,
                  .texture = w.Texture(args[5]), .colour = kOpaqueWhite},
                 {.speed = speed, .turnRate = turn, .life = FireLife(args[4])},
                 {.owner = &robot, .target = robot.target, .damage = damage, .downValue = c.attackDownF,
                  .knockback = c.attackForce, .hitFlags = u32(c.attackFlag), .rehitInterval = kStreamRehitFrames,
                  .testSegments = kTestedSegments, .team = robot.team},
                 s.stopWithOwner, s.anchor, s.smoke);
    laser->TrailFlag = 0;
    laser->TrailFactor = 2.0f;
    return laser;
}

// Charged lasers throw sparks and push their robot back.
void ChargedKick(CRobot_Normal& robot)
{
    if (robot.chargeLevel == 0) return;
    MakeSparks(robot, 30);
    robot.velocity -= robot.facing * 0.1f;
}

void Finish(const Vec3& muzzle)
{
    MakeMuzzleFlash(muzzle, 0.2f, 9);
    PlayShotSound(kLaserSound, muzzle);
}

}  // namespace

void CRobot_Normal::FireProc24HiLaser2(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    // Copied before aiming, because AimAtTarget gets the start by pointer; the flash and the sound
    // use this position.
    const Vec3 muzzle = s.launch.Row(3);
    AimAtTarget(*this, &s);
    Stream stream;
    stream.launch = &s.launch;
    stream.points = 200;
    stream.chargeDamage = 0.4f;
    stream.stopWithOwner = 1;
    // Only the low byte survives, so 256 becomes 0 and -1 becomes 255.
    stream.smoke = u8(args[7] & 0xFF);
    LaunchStream(*this, args, stream);
    ChargedKick(*this);
    Finish(muzzle);
}

void CRobot_Normal::FireProc25HiLaser2(const i32* args)
{
    // A hidden weapon point (a part put away) fires nothing and costs nothing.
    if (args && args[0] >= 0 && args[0] < weaponPointNodes.GetCount() && weaponPointNodes[args[0]] &&
        weaponPointNodes[args[0]]->hidden)
        return;
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    Stream stream;
    stream.launch = &s.launch;
    stream.points = 100;
    stream.chargeDamage = 0.2f;
    stream.stopWithOwner = 1;
    stream.anchor = &weaponPointNodes[args[0]]->world;
    stream.smoke = u8(args[8] & 0xFF);
    // The extra settings need a laser, but the kick, flash and sound below run even when none was
    // made.
    if (LZ_HiLaser2* laser = LaunchStream(*this, args, stream)) {
        laser->ShakeFrames = FireLife(args[7]);
        // Values other than 0 and 1 leave StreamMode as the laser already had it.
        if (args[9] == 0) {
            laser->StreamMode = 0;
        } else if (args[9] == 1) {
            laser->StreamMode = 1;
            // The slot is a u32, so the float's bits are copied. A plain conversion would turn 0.2
            // into 0.
            laser->StreamParams[0] = std::bit_cast<u32>(kWaveAmplitude);
        }
    }
    ChargedKick(*this);
    Finish(s.launch.Row(3));
}

void CRobot_Normal::FireProc28HiLaser2(const i32* args)
{
    ShotStart s;
    if (!BeginShot(*this, args, &s)) return;
    Stream stream;
    stream.launch = &s.launch;
    stream.points = 20;
    stream.chargeDamage = 0.2f;
    // Unlike 24 and 25, which pass 1 at every level, this one passes 1 only when charged.
    stream.stopWithOwner = chargeLevel == 0 ? 0 : 1;
    stream.anchor = &weaponPointNodes[args[0]]->world;
    stream.smoke = u8(args[8] & 0xFF);
    if (LZ_HiLaser2* laser = LaunchStream(*this, args, stream)) laser->ShakeFrames = FireLife(args[7]);
    ChargedKick(*this);
    Finish(s.launch.Row(3));
}
