// The stream laser of the beam family.
#include <bit>
#include <cmath>

#include "engine/graphics/MatrixHelpers.h"
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Beam.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Flash.h"

namespace {

constexpr i32 kReflectSound = 16;
constexpr i32 kLightningTexture = 4;
constexpr i32 kMuzzleTexture = 9;
constexpr f32 kShakeRadius = 7.0f;

// The far end's direction turned toward `to` by at most maxDegrees.
Vec3 TurnToward(const Vec3& direction, const Vec3& to, f32 maxDegrees)
{
    // Rounding can push the dot product of two unit vectors just past 1, where the arc cosine has
    // no value, hence the clamp. Exactly aligned or exactly opposite directions come back
    // unchanged.
    f32 c = plat::Vec3Dot(&direction, &to);
    if (c > 1.0f) c = 1.0f;
    if (c < -1.0f) c = -1.0f;
    if (!(c > -1.0f && c < 1.0f)) return direction;
    f32 degrees = plat::DetAcos(c) * 57.29578f;
    // With 10 degrees to go and a limit of 3 it turns by 3; with 2 to go it turns by 2, so it does
    // not overshoot.
    if (degrees > maxDegrees) degrees = maxDegrees;
    Vec3 axis;
    plat::Vec3Cross(&axis, &direction, &to);
    if (plat::Vec3LengthSq(&axis) == 0.0f)
        axis = Vec3(0.0f, 1.0f, 0.0f);
    else
        axis = Vec3Normalized(axis);
    Mat4 turn;
    plat::MatrixRotationAxis(&turn, &axis, degrees * kDegreesToRadians);
    Vec3 out;
    plat::Vec3TransformNormal(&out, &direction, &turn);
    return Vec3Normalized(out);
}

}  // namespace

// The entries must exist before SetEx clears them and MoveStream reads entry 0.
LZ_HiLaser2::LZ_HiLaser2() { StreamParams.Create(10); }

LZ_HiLaser2::~LZ_HiLaser2()
{
    // Both neighbours are unlinked. The parent also forgets its reflector, so a robot still
    // reflecting counts as new in OnReflect and gets another stream.
    if (ReflectedLaser) ReflectedLaser->ReflectedFrom = nullptr;
    if (ReflectedFrom) {
        ReflectedFrom->ReflectedLaser = nullptr;
        ReflectedFrom->Reflector = nullptr;
    }
    StreamParams.Release();
}

LASERNODE* LZ_HiLaser2::SetEx(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit,
                              i32 stopWithOwner, const Mat4* anchor, u8 smokeTrail)
{
    SetTrail(trail);
    SetHits(hit);
    Speed = flight.speed;
    TurnRate = flight.turnRate;
    Life = flight.life;
    StopWithOwner = stopWithOwner;
    Anchor = anchor;
    SmokeTrail = smokeTrail;
    BaseWidth = trail.width;
    HitMask = kHitRobots | kHitStage | kHitWeapons;
    EndReflection();
    ReflectHold = EffectCooldown = ShakeFrames = 0;
    StreamMode = 0;
    StreamParams.Fill(0);
    LASERNODE* first = Laser.Newest();
    // Every point carries its own heading for MoveStream; the first takes it here, later ones in
    // Run.
    if (first) first->Heading = Laser.World.Row(2);
    return first;
}

void LZ_HiLaser2::EndReflection()
{
    if (ReflectedLaser) {
        // Life 0 makes the reflected stream fade in its own next Run; it is not destroyed here.
        ReflectedLaser->Life = 0;
        ReflectedLaser->ReflectedFrom = nullptr;
    }
    ReflectedLaser = nullptr;
    Reflector = nullptr;
}

void LZ_HiLaser2::MoveStream()
{
    const WeaponWorld& w = CurrentWeaponWorld();
    const Mat4* aim = Target ? Target->GetTargetMatrix() : nullptr;
    // The entry holds the bits of a float, so it is reinterpreted, not converted.
    const f32 amplitude = std::bit_cast<f32>(StreamParams[0]);
    Vec3 before;  // where the point ahead was before this frame's move
    i32 i = 0;
    // Walks from the far end to the muzzle. When homing, only the far end steers, and each later
    // point takes the place the one ahead held before this frame: at speed 1, points at 10 and 9
    // go to 11 and 10. A nonzero TurnRate wins over the waving mode.
    for (LASERNODE* p = Laser.Newest(); p; p = Laser.Older(p), ++i) {
        const Vec3 was = p->Position;
        if (TurnRate != 0.0f) {
            if (i == 0) {
                if (aim) p->Heading = TurnToward(p->Heading, Vec3Normalized(aim->Row(3) - p->Position), TurnRate);
                p->Position += p->Heading * Speed;
            } else {
                p->Position = before;
            }
        } else if (StreamMode == 1) {
            // Separate statements fix the order of the battle draws. An amplitude of 0.5 gives
            // offsets from -0.5 to 0.5; Heading itself is left alone, so each frame wobbles about
            // the same direction.
            const f32 x = BattleFraction() * 2.0f * amplitude - amplitude;
            const f32 y = BattleFraction() * 2.0f * amplitude - amplitude;
            const f32 z = BattleFraction() * 2.0f * amplitude - amplitude;
            p->Position += Vec3Normalized(p->Heading + Vec3(x, y, z)) * Speed;
        } else {
            p->Position += p->Heading * Speed;
        }
        before = was;
        // Every sixth point from the far end gets a bolt, in every third frame of Life: 13 points
        // give bolts at 0, 6 and 12.
        if (i % 6 == 0 && Life % 3 == 0) {
            Mat4 m;
            plat::MatrixTranslation(&m, p->Position.x, p->Position.y, p->Position.z);
            if (LZ_ThunderEffect* bolt = NewObject<LZ_ThunderEffect>(w.weapons, 1))
                bolt->Set(&m, 0.03f, 4, StreamMode == 1 ? 1.0f : 0.1f, 1, w.Texture(kLightningTexture), 0xFFFFFFFFu,
                          &p->Heading, Width * 1.2f, 5);
        }
    }
}

void LZ_HiLaser2::ShakeCamera()
{
    if (ShakeFrames <= 0) return;
    const WeaponWorld& w = CurrentWeaponWorld();
    // The shake is raised only in every second frame, but ShakeFrames counts down in each.
    if (Life % 2 == 0 && w.cameraShake) {
        const Vec3 d = Position() - w.Eye();
        const f32 e = plat::Vec3Length(&d);
        if (e < kShakeRadius && f32(*w.cameraShake) < (kShakeRadius - e) * 3.0f)
            *w.cameraShake = i32(kShakeRadius - e) * 3;
    }
    --ShakeFrames;
}

i32 LZ_HiLaser2::Run()
{
    if (Owner) {
        if (StopWithOwner != 0 && Owner->GetKind() == kKindRobot &&
            static_cast<const CRobot_Normal*>(Owner)->situation == kSituationHit)
            Life = 0;
        if (ObjectGone(Owner)) {
            // The stream ends with its owner.
            Owner = nullptr;
            Anchor = nullptr;
            Life = 0;
        }
    }
    if (Owner && Anchor) Laser.World = *Anchor;
    if (ObjectGone(Target)) Target = nullptr;
    CRobot_Base* warned = AsUnit(Target);
    const Mat4* aim = Target ? Target->GetTargetMatrix() : nullptr;
    if (warned && aim && Laser.Count >= 2) {
        // The threat is measured from the muzzle end, not the far end, and replaces only a longer
        // one.
        const Vec3 v = Laser.Oldest()->Position - aim->Row(3);
        if (plat::Vec3Length(&warned->nearestThreat) > plat::Vec3Length(&v)) warned->nearestThreat = v;
    }
    --Life;
    // The reflected stream is told to end as well. The points stay where they are during the fade,
    // since MoveStream comes after this return, and they go on hitting until the width is below
    // half the base.
    if (Life < 1) {
        EndReflection();
        if (Width < BaseWidth / 2.0f) HitMask = 0;
        Width -= BaseWidth * 0.05f;
        return Width < 0.01f ? 2 : 0;
    }
    MoveStream();
    const Vec3 muzzle = Position();
    const Vec3 heading = Laser.World.Row(2);
    // The older points have already moved, so the new one starts exactly at the muzzle. When a cut
    // has taken the whole trail there is no oldest point to join, and AddPoint begins it again.
    LASERNODE* fresh = Laser.Oldest() ? Laser.InsertPoint(muzzle, Laser.Oldest(), 1) : Laser.AddPoint(muzzle);
    if (fresh) fresh->Heading = heading;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (Life % 5 == 0) {
        if (BB_ExplodeBeam* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
            flash->Set(&muzzle, 0.2f, 1, w.Texture(kMuzzleTexture), 0xFFFFFFFFu);
    }
    if (SmokeTrail != 0) {
        const Vec3 down(0.0f, -1.0f, 0.0f);
        if (LZ_LineSmokeOut* smoke = NewObject<LZ_LineSmokeOut>(w.weapons, 1)) smoke->SetEx(&Laser.World, &down);
    }
    Width += BaseWidth * 0.15f;
    if (Width > BaseWidth) Width = BaseWidth * 0.7f;
    // OnReflect sets this back to 3 at each reflection; after three runs without one it reaches 0
    // and the reflected stream ends.
    if (ReflectHold > 0 && --ReflectHold == 0) EndReflection();
    if (EffectCooldown > 0) --EffectCooldown;
    ShakeCamera();
    AlertTarget();
    return 0;
}

i32 LZ_HiLaser2::OnHitMap(const Vec3* point, LASERNODE* segment, const Vec3*)
{
    if (!segment) return 0;
    segment->Mark = kMarkRemoveNewerGoOn;
    // The cut above is marked on every hit, the effects only when the cooldown has run out. Set to
    // 3 and lowered once a Run, it lets a stream held on a wall burst in every third frame.
    if (EffectCooldown != 0) return 0;
    const Vec3 at = point ? *point : segment->Position;
    HitBurst(at, 0.015f, 0.3f, 3, 3);
    PlayBattleSound(kBeamHitSound, at);
    EffectCooldown = kEffectCooldown;
    return 0;
}

i32 LZ_HiLaser2::OnHitGuard(const Vec3* point, LASERNODE* segment, BB_Base* robot, const Mat4* guard)
{
    if (!segment) return 0;
    segment->Mark = kMarkRemoveNewerGoOn;
    // The guarding robot is tested again in the next pass.
    RemoveHitNode(robot);
    if (EffectCooldown != 0) return 0;
    const Vec3 at = point ? *point : segment->Position;
    HitFlash(at);
    if (guard) GuardSparks(*guard, 10, Laser.Texture);
    HitSparks(at, 0.015f, 0.3f, 2);
    PlayBattleSound(kBeamHitSound, at);
    EffectCooldown = kEffectCooldown;
    return 0;
}

i32 LZ_HiLaser2::OnReflect(const Vec3* point, LASERNODE* segment, BB_Base* robot)
{
    CRobot_Base* reflector = AsUnit(robot);
    if (!segment || !reflector) return 0;
    segment->Mark = kMarkRemoveNewerGoOn;
    RemoveHitNode(robot);
    ReflectHold = kReflectHold;
    const Vec3 at = point ? *point : segment->Position;
    // A reflector already known keeps its stream; only a new one gets another. EndReflection
    // clears Reflector, so the new robot is stored after it.
    if (Reflector != robot) {
        EndReflection();
        Reflector = robot;
        Matrix m;
        const Mat4* aim = reflector->lockTarget ? reflector->lockTarget->GetTargetMatrix() : nullptr;
        const Mat4* own = reflector->GetMatrix();
        // Aims at the reflector's lock target, else along the reflector's own forward axis, else
        // along plus Z.
        const Vec3 direction = aim ? aim->Row(3) - at : (own ? own->Row(2) : Vec3(0.0f, 0.0f, 1.0f));
        m.MatrixLookDirection(direction, Vec3(0.0f, 1.0f, 0.0f));
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        const WeaponWorld& w = CurrentWeaponWorld();
        if (LZ_HiLaser2* child = NewObject<LZ_HiLaser2>(w.weapons, 1)) {
            // The child takes this stream's momentary width as its base (0.85 if a base of 1.0 is
            // caught there) and only the Life that is left. Its owner is the reflector, so
            // StopWithOwner now watches that robot; with no anchor its muzzle stays at the
            // reflection point.
            child->SetEx({.start = &m, .width = Width, .maxPoints = Laser.MaxPoints, .blendMode = BlendMode,
                          .texture = Laser.Texture, .colour = 0xFFFFFFFFu},
                         {.speed = Speed, .turnRate = TurnRate, .life = Life},
                         {.owner = robot, .target = reflector->lockTarget, .damage = Damage, .downValue = DownValue,
                          .knockback = Knockback, .hitFlags = HitFlags, .rehitInterval = RehitInterval,
                          .testSegments = TestSegments, .team = reflector->team},
                         StopWithOwner, nullptr, SmokeTrail);
            child->TrailFlag = 0;
            child->TrailFactor = 2.0f;
            child->ReflectedFrom = this;
            child->FireProc = FireProc;  // made in the hit pass: its hits count for this stream's shot
            ReflectedLaser = child;
        }
    }
    if (EffectCooldown == 0) {
        PlayBattleSound(kReflectSound, at);
        EffectCooldown = kEffectCooldown;
    }
    return 0;
}
