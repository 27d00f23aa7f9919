// The continuous laser and the trap laser of the beam family.
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Beam.h"
#include "weapon/WeaponScene.h"

namespace {

constexpr i32 kLaserGuardSparkTexture = 0;

void PlaceAt(Mat4& m, const Vec3& p)
{
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
}

// Whether the laser's owner is a robot being hit (or defeated).
bool OwnerBeingHit(const BB_Base* owner)
{
    // The kind is tested before the cast, because an owner of another kind has no situation to
    // read.
    return owner && owner->GetKind() == kKindRobot &&
           static_cast<const CRobot_Normal*>(owner)->situation == kSituationHit;
}

}  // namespace

LASERNODE* LZ_HiLaser::SetEx(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit,
                             i32 stopWithOwner)
{
    SetTrail(trail);
    SetHits(hit);
    Speed = flight.speed;
    TurnRate = flight.turnRate;
    Life = flight.life;
    StopWithOwner = stopWithOwner;
    BaseWidth = trail.width;
    HoldFrames = 0;
    HitMask = kHitRobots | kHitStage | kHitWeapons;
    return Laser.Newest();
}

void LZ_HiLaser::Lead()
{
    if (Owner) {
        // This comes before Run's --Life, so a stopped laser starts fading in the same frame. An
        // owner that is merely gone is forgotten and the laser lives on.
        if (StopWithOwner != 0 && OwnerBeingHit(Owner)) Life = 0;
        if (ObjectGone(Owner)) Owner = nullptr;
    }
    if (ObjectGone(Target)) Target = nullptr;
    // The step stands left of the world matrix, so it moves the head along the laser's own forward
    // axis. At 200 points the head stops advancing, though Steer still turns it.
    if (Laser.Count < kGrowthLimit && HoldFrames == 0) {
        Mat4 step;
        plat::MatrixTranslation(&step, 0.0f, 0.0f, Speed);
        plat::MatrixMultiply(&Laser.World, &step, &Laser.World);
    }
}

void LZ_HiLaser::Steer()
{
    if (Target && TurnRate != 0.0f) {
        if (const Mat4* aim = Target->GetTargetMatrix()) {
            const Vec3 to = aim->Row(3) - Position();
            Vec3 d;
            plat::Vec3Normalize(&d, &to);
            Laser.World.MatrixTurnToDirectionLimited(d, TurnRate);
        }
    }
    WarnTarget();
    // Counted after Lead but before Run adds its point: a hold of 3 keeps the head still for three
    // runs, the third already adds a point at the held spot, and the fourth moves on.
    if (HoldFrames > 0) --HoldFrames;
}

i32 LZ_HiLaser::Run()
{
    Lead();
    Steer();
    --Life;
    if (Life > 0) {
        if (Laser.Count < kGrowthLimit && HoldFrames == 0) Laser.AddPoint(Position());
        // With a base width of 1.0 the width climbs by 0.15 a frame and drops to 0.7 once it
        // passes 1.0.
        Width += BaseWidth * 0.15f;
        if (Width > BaseWidth) Width = BaseWidth * 0.7f;
        AlertTarget();
        return 0;
    }
    // A fading laser hits nothing more and loses a twentieth of its base width a frame: from 0.7
    // with a base of 1.0 that takes about 14 frames.
    HitMask = 0;
    Width -= BaseWidth * 0.05f;
    return Width < 0.01f ? 2 : 0;
}

void LZ_HiLaser::HoldAt(LASERNODE* segment)
{
    // This only marks the point for the cut; moving the head back at once makes the next growth
    // start from there.
    segment->Mark = kMarkRemoveNewerStop;
    PlaceAt(Laser.World, segment->Position);
    HoldFrames = RehitInterval;
}

i32 LZ_HiLaser::OnHitMap(const Vec3* point, LASERNODE* segment, const Vec3*)
{
    if (!segment) return 0;
    HoldAt(segment);
    const Vec3 at = point ? *point : Position();
    HitBurst(at, 0.015f, 0.3f, 10, 10);
    PlayBattleSound(kBeamHitSound, at);
    // Life stays: after the hold the head strikes the wall again.
    return 0;
}

i32 LZ_HiLaser::OnHitGuard(const Vec3* point, LASERNODE* segment, BB_Base*, const Mat4* guard)
{
    if (!segment) return 0;
    HoldAt(segment);
    const Vec3 at = point ? *point : Position();
    HitFlash(at);
    if (guard) GuardSparks(*guard, 10, CurrentWeaponWorld().Texture(kLaserGuardSparkTexture));
    HitSparks(at, 0.015f, 0.3f, 2);
    // Heard when the guard is near the camera, from the laser's head.
    if (WithinSoundRange(at)) PlayBattleSound(kBeamHitSound, Position());
    return 0;
}

i32 LZ_HiLaser::OnReflect(const Vec3* point, LASERNODE* segment, BB_Base* robot)
{
    CRobot_Base* reflector = AsUnit(robot);
    if (!segment || !reflector) return 0;
    const Vec3 at = point ? *point : Position();
    segment->Mark = kMarkRemoveNewerStop;
    PlaceAt(Laser.World, at);
    HoldFrames = 0;
    Team = reflector->team;
    BB_Base* aimAt = reflector->lockTarget;
    if (const Mat4* aim = aimAt ? aimAt->GetTargetMatrix() : nullptr) {
        Laser.World.MatrixLookAtPoint(aim->Row(3), Vec3(0.0f, 1.0f, 0.0f));
    } else {
        Mat4 turn;
        plat::MatrixRotationY(&turn, kHalfTurn);
        // The position is cleared first so that the half-turn about the vertical axis turns only
        // the directions; otherwise it would swing the laser round the origin. A heading of (0.6,
        // 0.8, 0) becomes about (-0.6, 0.8, 0), so a climb stays a climb.
        PlaceAt(Laser.World, Vec3());
        plat::MatrixMultiply(&Laser.World, &turn, &Laser.World);
        PlaceAt(Laser.World, at);
    }
    // The beam bends at the reflection and grows on from there once the cut
    // has taken the part beyond it.
    Laser.InsertPoint(at, segment, 0);
    Laser.InsertPoint(at, segment, 0);
    return 0;
}

i32 LZ_TrapLaser::Run()
{
    Lead();
    // Each run that finds fewer than seven points pitches the laser by 5 degrees about its own
    // side axis, so six such runs bend it by 30.
    if (Laser.Count < kChainPoints) {
        Mat4 curl;
        plat::MatrixRotationX(&curl, 5.0f * kDegreesToRadians);
        plat::MatrixMultiply(&Laser.World, &curl, &Laser.World);
    }
    Steer();
    --Life;
    if (Life < 1) {
        // Still hitting while it fades.
        Width -= 0.01f;
        return Width < 0.01f ? 1 : 0;
    }
    if (HoldFrames == 0) {
        // At seven points the newest one is moved to the head instead of adding an eighth, so the
        // count stays far below Lead's growth limit and the head keeps advancing.
        if (Laser.Count >= kChainPoints) {
            if (LASERNODE* head = Laser.Newest()) head->Position = Position();
        } else {
            Laser.AddPoint(Position());
        }
    }
    Width += 0.04f;
    if (Width > BaseWidth) Width = BaseWidth * 0.7f;
    return 0;
}

i32 LZ_TrapLaser::OnHitMap(const Vec3*, LASERNODE*, const Vec3*) { return 0; }
i32 LZ_TrapLaser::OnReflect(const Vec3*, LASERNODE*, BB_Base*) { return 0; }
i32 LZ_TrapLaser::SetOption(i32) { return 0; }
