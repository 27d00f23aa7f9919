/*
 * Runs conjured blades as a state machine and makes the sparks, flashes and sounds of their hits.
 * Run moves the blade by its State, while the hit handlers place it, set a new State and leave the
 * rest to the next Run. Both kinds of blade share the stuck and breaking states but have waiting
 * and flying states of their own. BladeMatrix is what gets drawn and Laser.World is where trail
 * points come from, so a flying state has to bring the two together before it adds a point. Random
 * values come from one battle sequence, so the order and number of draws matter.
 */
#include "weapon/Sword.h"

#include <algorithm>

#include "battle/BattleMath.h"
#include "battle/BattleObject.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Bullet.h"
#include "weapon/Fannel.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Smoke.h"
#include "weapon/effects/Spark.h"
#include "weapon/effects/SwordEffect.h"
#include "weapon/effects/Wind.h"

namespace {

constexpr i32 kBladeTexture = 21;
constexpr i32 kGuardTexture = 22;
constexpr i32 kLightTexture = 32;
constexpr i32 kHitSound = 7;
constexpr i32 kShotButton = 2;  // input byte of the shot button

// Back out of the hit inside a cone around -Z: a, b, then the speed.
Vec3 SparkDirection(const Mat4& blade, f32 slow, f32 fast)
{
    // Drawn into locals one by one because C++ does not fix the order in which operands or
    // arguments are evaluated. With both a and b at 0.3 the direction leans about 23 degrees off
    // the blade's -Z.
    const f32 a = BattleBetween(-0.3f, 0.3f);
    const f32 b = BattleBetween(-0.3f, 0.3f);
    const f32 s = BattleBetween(slow, fast);
    Vec3 d = -blade.Row(2) + blade.Row(0) * a + blade.Row(1) * b;
    plat::Vec3Normalize(&d, &d);
    return d * s;
}

Mat4 RotationX(f32 degrees)
{
    Mat4 m;
    plat::MatrixRotationX(&m, degrees * 0.017453f);
    return m;
}
Mat4 RotationY(f32 degrees)
{
    Mat4 m;
    plat::MatrixRotationY(&m, degrees * 0.017453f);
    return m;
}
Mat4 RotationZ(f32 degrees)
{
    Mat4 m;
    plat::MatrixRotationZ(&m, degrees * 0.017453f);
    return m;
}
Mat4 SwordTranslation(f32 x, f32 y, f32 z)
{
    Mat4 m;
    plat::MatrixTranslation(&m, x, y, z);
    return m;
}

}  // namespace

void BladeHitSound(const Vec3& at, const Vec3& soundAt)
{
    if (WithinSoundRange(at)) PlayBattleSound(kHitSound, soundAt);
}

void BladeSparkBurst(const Vec3& at, const Mat4& blade)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    for (int i = 0; i < 20; ++i) {
        const Vec3 d = SparkDirection(blade, 0.05f, 0.2f);
        // The streak draws its own roll angle, so the length comes first.
        const f32 length = BattleBetween(0.2f, 1.0f);
        // When no streak could be made, the bare draw stands in for the roll angle its Set would
        // have taken, so later random values stay the same.
        if (auto* streak = NewObject<BB_EffectBeam>(w.effects, 1))
            streak->Set(&at, 0.02f, length, &d, 1, w.Texture(kHitSparkTexture), kOpaqueWhite, 360.0f);
        else
            BattleDraw();
    }
    for (int i = 0; i < 20; ++i) {
        const Vec3 d = SparkDirection(blade, 0.03f, 0.1f);
        if (auto* spark = NewObject<BB_Tiri2>(w.effects, 1))
            spark->Set(&at, 0.015f, 0.015f, 0.3f, 0.0f, &d, 1, w.Texture(kHitSparkTexture), kOpaqueWhite, 255);
    }
}

void BladeGuardEffects(const Vec3& at, const Mat4& guard, const Vec3& soundAt)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
        flash->Set(&at, 1.0f, 1, w.Texture(kGuardTexture), kOpaqueWhite);
    for (int i = 0; i < 5; ++i) {
        const f32 k = static_cast<f32>(BattleDraw() % 360);
        // The streaks fly along their own Z. The turn about Y picks an angle, and the 90 degrees
        // about X lay that direction into the guard's XY plane, so the five fan out across the
        // guard and not through it.
        const Mat4 m = MatrixProduct(MatrixProduct(RotationY(k), RotationX(90.0f)), guard);
        const f32 width = BattleBetween(0.01f, 0.05f);
        if (auto* streak = NewObject<LZ_LineEffect>(w.weapons, 1)) {
            // With 8 bend frames a streak curls harder from its fourth run and thins from its
            // eighth; at 0.01 per run even the widest, 0.05, is gone about five runs later.
            streak->Set(&m, width, 20, 0.5f, 1, w.Texture(kBladeTexture), kOpaqueWhite, 8);
            streak->TrailFlag = 0;
            streak->TrailFactor = 1.0f;
        }
    }
    BladeHitSound(at, soundAt);
}

// ---- LZ_Sword ----------------------------------------------------------------

i32 LZ_Sword::GetDamageType() const { return 1; }

void LZ_Sword::Set(const Mat4* start, plat::GfxTexture* texture, const WeaponHit& hit)
{
    const Mat4 spawn = start ? *start : Mat4();
    Laser.MaxPoints = 2;
    Laser.Texture = texture;
    Laser.World = spawn;
    BladeMatrix = spawn;
    SpawnPosition = spawn.Row(3);
    const f32 ax = BattleFraction() * 360.0f;
    const f32 ay = BattleFraction() * 360.0f;
    // The offset comes first and the turns after it, so the blade sits 1.8 from the pivot at a
    // random angle and later turns swing it around that pivot. The pivot is the origin here; Run
    // adds SpawnPosition.
    SpinMatrix = MatrixProduct(MatrixProduct(SwordTranslation(0.0f, 0.0f, -1.8f), RotationX(ax)), RotationY(ay));
    Colour = kOpaqueWhite;
    BlendMode = 2;
    SetHits(hit);
    HitMask = 0;
    StateCounter = 0;
    // Gives 90 to 110. Run launches when its counter exceeds this, so a delay of 90 launches on
    // the 91st run.
    LaunchDelay = static_cast<i32>(BattleDraw() % 21) + 90;
    SpinX = BattleBetween(-10.0f, 10.0f);
    SpinY = BattleBetween(-10.0f, 10.0f);
    State = 0;
}

void LZ_Sword::SetEx(MeshObject* mesh, u8 shaderMode, RobotColorData* colourSet)
{
    Mesh = mesh;
    ShaderMode = AllowedShaderMode(shaderMode);
    ColourSet = colourSet;
}

// Called at the start of Run, before Owner or Target is used. As it sets State itself, a blade
// whose owner has gone breaks up in that same run. StuckRobot is not looked at here; state 4 lets
// go of it.
void LZ_Sword::CheckOwner()
{
    if (Owner && ObjectGone(Owner)) {
        Owner = nullptr;
        // The colours were the owner's: it may be deleted soon.
        ColourSet = nullptr;
        State = 999;
    }
    if (Target && ObjectGone(Target)) Target = nullptr;
}

// Both random values are taken before the ring is made, so a failed creation does not shift the
// sequence. A ring placed behind the blade runs after it in the same pass and finds BladeMatrix
// already moved; this needs the blade to be on the weapons list, otherwise no ring is made.
void LZ_Sword::WindRing(bool follow, bool behind)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    const f32 b = BattleBetween(0.02f, 0.1f);
    const f32 a = BattleFraction() * 0.2f;
    const Vec3 p = BladePosition();
    BB_WindRing* ring = behind ? NewObjectAfter<BB_WindRing>(w.weapons, this) : NewObject<BB_WindRing>(w.effects, 1);
    if (!ring) return;
    ring->Set(&p, a, 1, w.Texture(kLightTexture), kOpaqueWhite, b, -12);
    if (follow) {
        ring->Followed = this;
        ring->FollowedMatrix = &BladeMatrix;
    }
}

i32 LZ_Sword::RunStuckOrBreaking()
{
    switch (State) {
    case 3:
        HitMask = 0;
        // At 300 frames the 301st run changes the state. The blade is still drawn in that run and
        // breaks up in the next.
        if (++StateCounter > GroundFrames()) State = 999;
        QueueMeshDraw(this);
        return 0;
    case 4: {
        HitMask = 0;
        if (!StuckRobot) return 1;
        // The robot's matrix is used once more before the check for a gone robot, as it still
        // exists in this frame. After that the pointer is null and the next run ends the blade
        // without puffs.
        if (const Mat4* aim = StuckRobot->GetTargetMatrix()) BladeMatrix = MatrixProduct(RelativeMatrix, *aim);
        if (ObjectGone(StuckRobot)) StuckRobot = nullptr;
        if (++StateCounter > RobotFrames()) State = 999;
        QueueMeshDraw(this);
        return 0;
    }
    case 999: {
        HitMask = 0;
        const WeaponWorld& w = CurrentWeaponWorld();
        const Vec3 axis = BladeMatrix.Row(2);
        for (int i = 0; i < 10; ++i) {
            const f32 x = BattleFraction() * 0.02f - 0.01f;
            const f32 y = BattleFraction() * 0.02f - 0.01f;
            const f32 z = BattleFraction() * 0.02f - 0.01f;
            const Vec3 v(x, y, z);
            // i - 10 runs from -10 to -1, so the puffs line up from 2.0 to 0.2 behind the blade's
            // origin along its Z row. This happens once, since the blade finishes in this run.
            const Vec3 p = BladePosition() + axis * (static_cast<f32>(i - 10) * 0.2f);
            if (auto* puff = NewObject<BB_MSmoke>(w.effects, 1))
                puff->Set(&p, 0.5f, &v, 1, w.Texture(kLightTexture), kOpaqueWhite, static_cast<u16>(-4));
        }
        return 1;
    }
    default:
        return -1;
    }
}

i32 LZ_Sword::Run()
{
    CheckOwner();
    if (State == 0) {
        // SpinMatrix stays centred on the origin and only the copy in BladeMatrix is moved to the
        // spawn point; turning a matrix that already held the spawn position would swing the blade
        // around the world origin. The damping leaves about a fortieth of the speed after 90 runs,
        // so 10 degrees per run falls to about 0.25.
        SpinMatrix = MatrixProduct(MatrixProduct(SpinMatrix, RotationX(SpinX)), RotationY(SpinY));
        SpinX *= 0.96f;
        SpinY *= 0.96f;
        BladeMatrix = SpinMatrix;
        AddMatrixTranslation(&BladeMatrix, &SpawnPosition);
        if (++StateCounter > LaunchDelay) {
            State = 5;
            StateCounter = 0;
            // Gives the trail its starting point, so the first flying run already completes a
            // segment. With two points at most, the trail is just the latest step.
            Laser.AddPoint(BladePosition());
        }
        QueueMeshDraw(this);
        WindRing(false, false);
        return 0;
    }
    if (State == 5) {
        BladeMatrix = MatrixProduct(SwordTranslation(0.0f, 0.0f, 0.25f), BladeMatrix);
        // Has to be copied before the point is added, because Position reads the trail's matrix
        // and not BladeMatrix.
        Laser.World = BladeMatrix;
        Laser.AddPoint(Position());
        QueueMeshDraw(this);
        // The counter restarts at 0 on launch, so hits begin in the third flying run, after the
        // blade has moved 0.75.
        if (StateCounter == 2) HitMask = kHitRobots | kHitStage;
        // A blade sent into open sky would fly and shed rings for ever.
        if (++StateCounter > kMaxFlightFrames) {
            HitMask = 0;
            return 1;
        }
        WindRing(false, false);
        return 0;
    }
    const i32 r = RunStuckOrBreaking();
    // A state that the shared code does not know comes back as -1 and counts as staying alive.
    return r < 0 ? 0 : r;
}

i32 LZ_Sword::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base* robot)
{
    if (!point) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    const Mat4* aim = robot ? robot->GetTargetMatrix() : nullptr;
    if (robot) {
        const Vec3 z = BladeMatrix.Row(2);
        if (auto* flash = NewObject<BB_SwordEffect3>(w.effects, 1)) flash->Set(robot, aim, &z, 4, HitStrength(), 0);
    }
    BladeSparkBurst(*point, BladeMatrix);
    BladeHitSound(*point, *point);
    const Vec3 toEye = *point - w.Eye();
    const f32 d = plat::Vec3Length(&toEye);
    if (robot && aim) {
        Mat4 inverse;
        // Without an aim matrix, or with one that cannot be inverted, the blade does not stick and
        // keeps its present state.
        if (plat::MatrixInverse(&inverse, nullptr, aim)) {
            StuckRobot = robot;
            // Takes the robot's pose out of the blade's. State 4 multiplies the robot's current
            // pose back in, so the blade starts exactly where it hit and then follows each move
            // and turn.
            RelativeMatrix = MatrixProduct(BladeMatrix, inverse);
            State = 4;
            StateCounter = 0;
        }
    }
    // Only raises the shake: a hit 5 away asks for 15 and changes nothing if 15 or more is already
    // running. From 20 on there is no shake.
    if (ShakesOnHit() && w.cameraShake && d <= 20.0f && static_cast<f32>(*w.cameraShake) < 20.0f - d)
        *w.cameraShake = static_cast<i32>(20.0f - d);
    return 0;
}

i32 LZ_Sword::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
        flash->Set(point, 1.0f, 1, w.Texture(kBladeTexture), kOpaqueWhite);
    BladeSparkBurst(*point, BladeMatrix);
    BladeHitSound(*point, Position());
    BladeMatrix.SetRow(3, *point);
    State = 3;
    StateCounter = 0;
    return 0;
}

i32 LZ_Sword::OnHitGuard(const Vec3* point, LASERNODE*, BB_Base*, const Mat4* guard)
{
    if (!point) return 0;
    // Without a guard matrix the streaks fan out around the hit point in world axes.
    const Mat4 g = guard ? *guard : SwordTranslation(point->x, point->y, point->z);
    BladeGuardEffects(*point, g, Position());
    // Moved to the guard first, so that the puffs of the next run trail from there.
    BladeMatrix.SetRow(3, *point);
    State = 999;
    return 0;
}

i32 LZ_Sword::DrawXFile() { return DrawWeaponMeshAt(*this, BladeMatrix, ColourSet, false); }

i32 LZ_Sword::DrawXFileHDR()
{
    if (ShaderMode == 1) return DrawWeaponMeshAt(*this, BladeMatrix, ColourSet, false);
    return DrawWeaponMeshAt(*this, BladeMatrix, nullptr, true);
}

// ---- LZ_Sword2 ---------------------------------------------------------------

void LZ_Sword2::Set(const Mat4* start, plat::GfxTexture* texture, const WeaponHit& hit)
{
    const Mat4 spawn = start ? *start : Mat4();
    Laser.MaxPoints = 2;
    Laser.Texture = texture;
    Laser.World = spawn;
    BladeMatrix.SetRow(3, spawn.Row(3));
    // The turn is on the left, so it changes the axes and leaves the position in row 3 alone.
    BladeMatrix = MatrixProduct(RotationX(-90.0f), BladeMatrix);
    // Drawn as the launched sword draws its spin and delay, so both kinds
    // take the same share of the battle sequence.
    BattleFraction();
    BattleFraction();
    BattleDraw();
    Colour = kOpaqueWhite;
    BlendMode = 2;
    SetHits(hit);
    HitMask = 0;
    StateCounter = 0;
    Speed = 0.0f;
    TurnLimit = 0.0f;
    SpinZ = 3.0f + 2.0f * BattleFraction();
    State = 0;
}

i32 LZ_Sword2::Run()
{
    CheckOwner();
    if (State == 0) {
        if (!Owner) return 0;
        // A new hover point at 0, 200, 400 and so on. An offset shorter than 1 is stretched to 1,
        // which keeps the blade from hovering inside its owner.
        if (StateCounter % 200 == 0) {
            const f32 x = BattleBetween(-1.5f, 1.5f);
            const f32 y = BattleBetween(0.0f, 0.5f);
            const f32 z = BattleBetween(-1.5f, 1.5f);
            Offset = Vec3(x, y, z);
            if (plat::Vec3Length(&Offset) < 1.0f) plat::Vec3Normalize(&Offset, &Offset);
        }
        const Mat4* aim = Owner->GetTargetMatrix();
        const Vec3 h = aim ? aim->Row(3) + Offset : Vec3();
        Vec3 v = h - Position();
        const f32 length = plat::Vec3Length(&v);
        plat::Vec3Normalize(&v, &v);
        // Covers a tenth of what is left per run: from 10 away it moves 1, then 0.9, and so
        // settles gently.
        v *= length / 10.0f;
        AddMatrixTranslation(&Laser.World, &v);
        BladeMatrix.SetRow(3, Position());
        BladeMatrix = MatrixProduct(RotationZ(SpinZ), BladeMatrix);
        if (++StateCounter > 3600) State = 999;
        QueueMeshDraw(this);
        if (StateCounter % 4 == 0) WindRing(true, true);
        // The kind is checked before the cast because Pressed and the target fields belong to
        // CRobot_Normal. This comes after the waiting limit, so a press in that very run still
        // launches the blade.
        if (Owner->GetKind() == kKindRobot && static_cast<CRobot_Normal*>(Owner)->Pressed(kShotButton)) {
            const auto* robot = static_cast<CRobot_Normal*>(Owner);
            Target = robot->target ? robot->target : robot->lockTarget;
            State = 1;
            // From here the counter runs down: 300 homing runs at most.
            StateCounter = 300;
            HitMask = kHitRobots | kHitStage;
            Speed = BattleBetween(-0.1f, 0.1f);
            TurnLimit = 3.0f;
        }
        return 0;
    }
    if (State == 1) {
        Laser.World = MatrixProduct(SwordTranslation(0.0f, 0.0f, Speed), Laser.World);
        // A start at -0.1 drifts backwards for about 20 runs; from 0 it takes 160 runs to reach
        // 0.8. The turn limit meanwhile sinks from 3.0 to 0.5 in 125 runs, so the blade turns best
        // while it is slow.
        Speed = std::min(Speed + 0.005f, 0.8f);
        TurnLimit = std::max(TurnLimit - 0.02f, 0.5f);
        const Mat4* aim = Target ? Target->GetTargetMatrix() : nullptr;
        if (aim && TurnLimit != 0.0f) {
            Vec3 a = aim->Row(3) - Position();
            // 300 divides by 20, so the first homing run with an aim already replaces the hover
            // offset. The wobble is up to 2 percent of the distance per axis, 1 at 50 away, and
            // narrows as the blade closes in.
            if (StateCounter % 20 == 0) {
                const f32 scale = plat::Vec3Length(&a) * 0.02f;
                const f32 x = 2.0f * BattleFraction() - 1.0f;
                const f32 y = 2.0f * BattleFraction() - 1.0f;
                const f32 z = 2.0f * BattleFraction() - 1.0f;
                Offset = Vec3(x, y, z) * scale;
            }
            a += Offset;
            plat::Vec3Normalize(&a, &a);
            Laser.World.MatrixTurnToDirectionLimited(a, TurnLimit);
        }
        // Laser.World was only shifted while waiting, so the launch drops the hovering spin and
        // shows the flight direction.
        BladeMatrix = Laser.World;
        if (CRobot_Base* unit = AsUnit(Target)) {
            if (aim) {
                const Vec3 r = Position() - aim->Row(3);
                if (plat::Vec3Length(&r) < plat::Vec3Length(&unit->nearestThreat)) unit->nearestThreat = r;
            }
            if (unit->lockAlertList.GetHead())
                if (LockAlertNode* alert = unit->lockAlertList.NewNode(1)) {
                    alert->kind = 3;
                    alert->source = this;
                    alert->framesLeft = 1;
                }
        }
        if (--StateCounter <= 0) {
            HitMask = 0;
            StateCounter = 0;
            return 1;
        }
        Laser.AddPoint(Position());
        QueueMeshDraw(this);
        if (StateCounter % 2 == 0) WindRing(true, true);
        return 0;
    }
    const i32 r = RunStuckOrBreaking();
    return r < 0 ? 0 : r;
}
