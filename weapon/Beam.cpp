/*
 * Moves weapon beams frame by frame, steers them at a target, and answers their hits with flashes,
 * sparks, smoke and sound. A beam's Run moves it with Fly, warns the target, then hands a trail
 * point to Age, which counts down Life and afterwards thins the trail until it is finished. The
 * hit handlers end a beam by setting Life to 0, so the fading happens in later Run calls. Random
 * draws are made in a fixed order, even where an effect cannot be created.
 */
#include "weapon/Beam.h"

#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Spark.h"

namespace {

// Both the width lost per frame after Life runs out and the width below which the beam is
// finished.
constexpr f32 kFadeStep = 0.01f;
constexpr i32 kBeamSparkTexture = 14;
constexpr i32 kBeamSmokeTexture = 17;

}  // namespace

i32 LZ_Beam::HitTestObject(BB_Base*) { return 0; }

// Fills in a newly made beam and returns the newest trail node. HitMask is written last, and Age
// clears it once the beam starts to fade.
LASERNODE* LZ_Beam::Set(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit, u8 stopOnHit)
{
    SetTrail(trail);
    SetHits(hit);
    Speed = flight.speed;
    TurnRate = flight.turnRate;
    Life = flight.life;
    StopOnHit = stopOnHit;
    HitMask = kHitRobots | kHitStage | kHitWeapons;
    return Laser.Newest();
}

void LZ_Beam::Fly(bool dropBehind)
{
    // Both pointers are dropped before anything reads them, as either object may have gone since
    // the last frame.
    if (ObjectGone(Owner)) Owner = nullptr;
    if (ObjectGone(Target)) Target = nullptr;
    Mat4 step;
    plat::MatrixTranslation(&step, 0.0f, 0.0f, Speed);
    // With the step on the left, the move is along the beam's own z axis, whatever way it faces.
    plat::MatrixMultiply(&Laser.World, &step, &Laser.World);
    if (!Target || TurnRate == 0.0f) return;
    const Mat4* aim = Target->GetTargetMatrix();
    if (!aim) return;
    const Vec3 to = aim->Row(3) - Position();
    Vec3 d;
    plat::Vec3Normalize(&d, &to);
    Laser.World.MatrixTurnToDirectionLimited(d, TurnRate);
    const Vec3 forward = Laser.World.Row(2);
    // Measured after the turn: a target still behind the beam is given up for good and the beam
    // flies on straight. LZ_Beam2 passes false and keeps chasing.
    if (dropBehind && plat::Vec3Dot(&d, &forward) < 0.0f) Target = nullptr;
}

void LZ_Beam::WarnTarget()
{
    CRobot_Base* robot = AsUnit(Target);
    if (!robot) return;
    const Mat4* aim = Target->GetTargetMatrix();
    if (!aim) return;
    const Vec3 v = Position() - aim->Row(3);
    // Keeps the shortest offset from the robot to a beam. If 30 is stored, a beam at 12 replaces
    // it and one at 40 does not.
    if (plat::Vec3Length(&robot->nearestThreat) > plat::Vec3Length(&v)) robot->nearestThreat = v;
}

// Returns 2 when the beam is finished and 0 before that. While Life lasts, each call adds a trail
// point and renews the alert.
i32 LZ_Beam::Age(const Vec3& point)
{
    --Life;
    if (Life > 0) {
        Laser.AddPoint(point);
        AlertTarget();
        return 0;
    }
    // A fading trail must not hit anything more. Width 0.055 shrinks to 0.005 in five calls, and
    // the fifth returns 2.
    HitMask = 0;
    Life = 0;
    Width -= kFadeStep;
    return Width < kFadeStep ? 2 : 0;
}

// The alert lasts a single frame, so Age raises it again on each frame the beam lives. If no node
// is available, the alert is skipped.
void LZ_Beam::AlertTarget()
{
    CRobot_Base* robot = AsUnit(Target);
    if (!robot) return;
    if (LockAlertNode* alert = robot->lockAlertList.NewNode(1)) {
        alert->kind = 2;
        alert->source = this;
        alert->framesLeft = 1;
    }
}

i32 LZ_Beam::Run()
{
    Fly(true);
    WarnTarget();
    return Age(Position());
}

i32 LZ_ThunderBeam::Run()
{
    Fly(true);
    WarnTarget();
    // Only the drawn (and hit-tested) trail zigzags; the beam flies straight.
    Vec3 point = Position();
    // The same test Age makes after its decrement, so random numbers are used only when the point
    // will be added. A fraction of 0.5 means no shift.
    if (Life - 1 > 0) {
        const f32 a = BattleFraction() * 0.6f - 0.3f;
        const f32 b = BattleFraction() * 0.6f - 0.3f;
        point += Laser.World.Row(0) * a + Laser.World.Row(1) * b;
    }
    return Age(point);
}

i32 LZ_Beam2::Run()
{
    Fly(false);
    WarnTarget();
    // Steering weakens by 5 percent a frame down to 0.2; from 1.0 that takes 32 frames. The floor
    // also lifts a rate that started lower, even 0.
    TurnRate *= 0.95f;
    if (TurnRate < 0.2f) TurnRate = 0.2f;
    return Age(Position());
}

void LZ_Beam::HitFlash(const Vec3& at)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (BB_ExplodeBeam* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
        flash->Set(&at, 2.0f, 1, w.Texture(kBeamHitTexture), 0xFFFFFFFFu);
}

void LZ_Beam::HitStreaks(const Vec3& at, i32 count)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    for (int i = 0; i < count; ++i) {
        // Separate statements fix the order of the draws, which C++ would leave open between
        // function arguments.
        const f32 x = BattleFraction() * 0.4f - 0.2f;
        const f32 y = BattleFraction() * 0.4f - 0.2f;
        const f32 z = BattleFraction() * 0.4f - 0.2f;
        const Vec3 v(x, y, z);
        // The streak draws its own roll angle in its initialiser, so the
        // size is drawn before the angle.
        const f32 size = BattleFraction() * 2.5f + 0.5f;
        if (BB_EffectBeam* streak = NewObject<BB_EffectBeam>(w.effects, 1))
            streak->Set(&at, 0.05f, size, &v, 1, w.Texture(kBeamSparkTexture), 0xFFFFFFFFu, 360.0f);
        else
            BattleDraw();  // the angle is drawn all the same
    }
}

void LZ_Beam::HitSparks(const Vec3& at, f32 size, f32 length, i32 count)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    for (int i = 0; i < count; ++i) {
        const f32 x = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const f32 y = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const f32 z = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const Vec3 v(x, y, z);
        if (BB_Tiri2* spark = NewObject<BB_Tiri2>(w.effects, 1))
            spark->Set(&at, size, size, length, 0.0f, &v, 1, w.Texture(kBeamSparkTexture), 0xFFFFFFFFu, 255);
    }
}

// The streaks come before the sparks, and swapping them would change which random numbers each
// receives.
void LZ_Beam::HitBurst(const Vec3& at, f32 sparkSize, f32 sparkLength, i32 streaks, i32 sparks)
{
    HitFlash(at);
    HitStreaks(at, streaks);
    HitSparks(at, sparkSize, sparkLength, sparks);
}

i32 LZ_Beam::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    const Vec3 at = point ? *point : Position();
    HitBurst(at, 0.01f, 0.1f);
    PlayBattleSound(kBeamHitSound, at);
    // Other values let the beam pass through the robot and fly on; hitting the stage always ends
    // it.
    if (StopOnHit == 1) Life = 0;
    return 0;
}

i32 LZ_Beam::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    const Vec3 at = point ? *point : Position();
    HitBurst(at, 0.015f, 0.3f);
    // Heard when the hit is near the camera, from the beam's own place.
    if (WithinSoundRange(at)) PlayBattleSound(kBeamHitSound, Position());
    Life = 0;
    return 0;
}

void LZ_Beam::GuardSparks(const Mat4& guard, i32 count, plat::GfxTexture* texture)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    for (int i = 0; i < count; ++i) {
        Mat4 m, x90;
        // A random spin about y, then a quarter turn about x, then the guard's own placing. The
        // sparks thus fan out in the guard's x-y plane.
        plat::MatrixRotationY(&m, f32(BattleDraw() % 360) * kDegreesToRadians);
        plat::MatrixRotationX(&x90, 90.0f * kDegreesToRadians);
        plat::MatrixMultiply(&m, &m, &x90);
        plat::MatrixMultiply(&m, &m, &guard);
        // Drawn before the spark is created, so a failed creation uses up the same random numbers.
        const f32 width = BattleFraction() * 0.1f + 0.05f;
        if (LZ_LineEffect* spark = NewObject<LZ_LineEffect>(w.weapons, 1)) {
            spark->Set(&m, width, 20, 0.5f, 1, texture, 0xFFFFFFFFu, 8);
            spark->TrailFlag = 0;
            spark->TrailFactor = 1.0f;
        }
    }
}

i32 LZ_Beam::OnHitGuard(const Vec3*, LASERNODE* segment, BB_Base*, const Mat4* guard)
{
    if (!guard) {
        Life = 0;
        return 0;
    }
    // Moves the struck trail node onto the guard, so the trail ends there.
    if (segment) segment->Position = guard->Row(3);
    GuardSparks(*guard, 20, Laser.Texture);
    Life = 0;
    return 0;
}

i32 LZ_Beam::OnReflect(const Vec3* point, LASERNODE*, BB_Base* robot)
{
    CRobot_Base* reflector = AsUnit(robot);
    if (!reflector) return 0;
    Team = reflector->team;
    BB_Base* aimAt = reflector->lockTarget;
    // Tests the old owner, so it has to come before Owner is replaced below.
    if (Owner) Target = aimAt;
    const Mat4* aim = aimAt ? aimAt->GetTargetMatrix() : nullptr;
    if (aim) {
        // A target with a matrix is aimed at directly. With no target the beam turns half way
        // round on the spot, and with a target that has no matrix it keeps its direction.
        Laser.World.MatrixLookAtPoint(aim->Row(3), Vec3(0.0f, 1.0f, 0.0f));
    } else if (!aimAt) {
        Mat4 turn;
        plat::MatrixRotationY(&turn, kHalfTurn);
        const Vec3 at = Position();
        Laser.World.m[3][0] = Laser.World.m[3][1] = Laser.World.m[3][2] = 0.0f;
        plat::MatrixMultiply(&Laser.World, &turn, &Laser.World);
        Laser.World.m[3][0] = at.x;
        Laser.World.m[3][1] = at.y;
        Laser.World.m[3][2] = at.z;
    }
    Owner = robot;
    // Adds the bend to the trail, so it is drawn through the point of reflection.
    Laser.AddPoint(point ? *point : Position());
    return 0;
}

// Moves by Velocity, not along its facing. With the Life of 3 from SetEx, the third call returns
// 1.
i32 LZ_LineSmokeOut::Run()
{
    Laser.World.m[3][0] += Speed * Velocity.x;
    Laser.World.m[3][1] += Speed * Velocity.y;
    Laser.World.m[3][2] += Speed * Velocity.z;
    Laser.AddPoint(Position());
    --Life;
    return Life < 1 ? 1 : 0;
}

i32 LZ_LineSmokeOut::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point) return 0;
    const Vec3 forward = Laser.World.Row(2), side = Laser.World.Row(0);
    Vec3 v;
    plat::Vec3Normalize(&v, &forward);
    // The smoke drifts backwards at 0.4, with a random sideways part and a slight rise. The three
    // puffs share this velocity and differ in where they start.
    v = v * -0.4f;
    v += side * (BattleFraction() * 0.4f - 0.2f);
    v.y += BattleFraction() * 0.05f;
    const WeaponWorld& w = CurrentWeaponWorld();
    for (int i = 0; i < 3; ++i) {
        Vec3 p = *point + side * (BattleFraction() - 0.5f);
        p.y += 0.2f;
        if (BB_GSmoke* smoke = NewObject<BB_GSmoke>(w.effects, 1))
            smoke->Set(&p, 1.0f, &v, 0, w.Texture(kBeamSmokeTexture), 0x80FFFFFFu, -8, 0.01f);
    }
    Life = 0;
    return 0;
}

// Sets up a short-lived trail that tests against the stage alone and does no damage. A null
// velocity leaves the current one in place.
void LZ_LineSmokeOut::SetEx(const Mat4* start, const Vec3* velocity)
{
    SetTrail(start, 0.3f, 2, 2, nullptr, 0xFFFFFFFFu);
    HitMask = kHitStage;
    Damage = 0;
    TestSegments = 1;
    Speed = 1.0f;
    Life = 3;
    if (velocity) Velocity = *velocity;
}
