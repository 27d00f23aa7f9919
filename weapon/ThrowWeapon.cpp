/*
 * Flies a thrown shield out and back to its owner, and a thrown sword out until it hits or its
 * time runs out. Laser.World holds the flight; a second matrix is drawn and takes over only its
 * position, so the tumbling never turns the heading. The shield passes from outbound (0) to
 * returning (1) to docking (2), and stage or guard hits send it to 1 early. It borrows a model
 * node from its owner, which has to be shown again however the flight ends. The sword uses the
 * shared stuck and breaking states for all but its flight.
 */
#include "weapon/ThrowWeapon.h"

#include "battle/BattleObject.h"
#include "engine/model/HodModel.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Bullet.h"
#include "weapon/Fannel.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Spark.h"
#include "weapon/effects/Wind.h"

namespace {

void FlyForward(Matrix& flight, f32 speed)
{
    // The step is multiplied on the left, so it goes along the flight's own Z axis and not the
    // world's.
    Mat4 t, out;
    plat::MatrixTranslation(&t, 0.0f, 0.0f, speed);
    plat::MatrixMultiply(&out, &t, &flight);
    flight = out;
}

// 20 degrees about the drawn part's own Z axis; its position stays.
void Spin(Mat4& m)
{
    Mat4 r, out;
    plat::MatrixRotationZ(&r, 20.0f * 0.017453f);
    plat::MatrixMultiply(&out, &r, &m);
    m = out;
}

// Weak homing on the way out; a target left behind is dropped for good.
void HomeOutbound(Matrix& flight, BB_Base*& target, f32 turnLimit)
{
    if (!target || turnLimit == 0.0f) return;
    const Mat4* aim = target->GetTargetMatrix();
    if (!aim) return;
    Vec3 d = aim->Row(3) - flight.Row(3);
    plat::Vec3Normalize(&d, &d);
    flight.MatrixTurnToDirectionLimited(d, turnLimit);
    const Vec3 z = flight.Row(2);
    // A negative dot product means the target is still more than 90 degrees off after the turn.
    // The pointer is the caller's own, so the threat report and alert later in the same run
    // already find no target.
    if (plat::Vec3Dot(&d, &z) < 0.0f) target = nullptr;
}

void ReportThreat(BB_Base* target, const Vec3& position)
{
    CRobot_Base* unit = AsUnit(target);
    const Mat4* aim = target ? target->GetTargetMatrix() : nullptr;
    if (!unit || !aim) return;
    const Vec3 o = position - aim->Row(3);
    // Keeps the nearest threat only: an offset of length 5 replaces a stored 8, one of 12 does
    // not.
    if (plat::Vec3Length(&unit->nearestThreat) > plat::Vec3Length(&o)) unit->nearestThreat = o;
}

void AlertThrowTarget(BB_Base* target, BB_Base* source)
{
    CRobot_Base* unit = AsUnit(target);
    if (!unit || !unit->lockAlertList.GetHead()) return;
    if (LockAlertNode* alert = unit->lockAlertList.NewNode(1)) {
        alert->kind = 3;
        alert->source = source;
        alert->framesLeft = 1;
    }
}

}  // namespace

// ---- LZ_ShieldThrow ----------------------------------------------------------

i32 LZ_ShieldThrow::GetDamageType() const { return 1; }

void LZ_ShieldThrow::Set(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit)
{
    SetTrail(trail.start, trail.width, 3, trail.blendMode, nullptr, trail.colour);
    // SetEx puts the node's pose over this, so it has to run after Set.
    SpinMatrix = Laser.World;
    SetHits(hit);
    HitMask = kHitRobots | kHitStage | kHitWeapons;
    Speed = flight.speed;
    TurnLimit = flight.turnRate;
    OutboundFrames = flight.life;
}

void LZ_ShieldThrow::SetEx(HodNode* node, i32, i32, MeshObject* mesh, u8 shaderMode, RobotColorData* colourSet)
{
    ShieldNode = node;
    // Hides the shield on the robot while the thrown one is drawn; GiveBackNode undoes it.
    SetModelNodeHidden(node, 1);
    Mesh = mesh;
    ShaderMode = AllowedShaderMode(shaderMode);
    if (node) SpinMatrix = node->world;
    State = 0;
    ColourSet = colourSet;
}

// Shows the node before letting go of it; otherwise the robot's own shield would stay hidden. The
// colour set goes too, since it may not outlast the owner.
void LZ_ShieldThrow::GiveBackNode()
{
    SetModelNodeHidden(ShieldNode, 0);
    ShieldNode = nullptr;
    ColourSet = nullptr;
}

i32 LZ_ShieldThrow::Run()
{
    if (Owner && ObjectGone(Owner)) {
        // The robot still exists this frame; later it may not.
        GiveBackNode();
        Owner = nullptr;
    }
    if (Target && ObjectGone(Target)) Target = nullptr;

    if (State == 0) {
        FlyForward(Laser.World, Speed);
        HomeOutbound(Laser.World, Target, TurnLimit);
        SpinMatrix.SetRow(3, Position());
        Spin(SpinMatrix);
        ReportThreat(Target, Position());
        AlertThrowTarget(Target, this);
        // With a life of 3, two runs fly and draw, and the third turns the shield back.
        if (--OutboundFrames > 0) {
            Laser.AddPoint(Position());
            QueueMeshDraw(this);
        } else {
            State = 1;
        }
        return 0;
    }
    if (State == 1) {
        // The frame limit ends a shield that cannot reach its owner, for example one that moves
        // away as fast as the shield flies.
        if (!Owner || ++ReturnFrames > kMaxReturnFrames) {
            HitMask = 0;
            OutboundFrames = 0;
            GiveBackNode();
            return 2;
        }
        FlyForward(Laser.World, Speed);
        if (const Mat4* aim = Owner->GetTargetMatrix()) {
            Vec3 d = aim->Row(3) - Position();
            if (plat::Vec3Length(&d) < 0.5f) {
                State = 2;
                DockProgress = 0.0f;
                // Docking turns from this fixed pose, so it has to be kept before the spin below
                // changes the matrix.
                DockStartMatrix = SpinMatrix;
            }
            plat::Vec3Normalize(&d, &d);
            // Takes no turn limit, unlike the way out.
            Laser.World.MatrixTurnToDirection(d);
        }
        SpinMatrix.SetRow(3, Position());
        Spin(SpinMatrix);
        Laser.AddPoint(Position());
        QueueMeshDraw(this);
        AlertThrowTarget(Target, this);
        return 0;
    }
    if (State == 2) {
        HitMask = 0;
        if (!Owner) {
            OutboundFrames = 0;
            GiveBackNode();
            return 1;
        }
        // Read anew in each run, so the shield docks onto a robot that keeps moving. Without a
        // node it holds the pose it had when docking began.
        const Mat4& home = ShieldNode ? ShieldNode->world : DockStartMatrix;
        Quat from, to, q;
        plat::QuaternionRotationMatrix(&from, &DockStartMatrix);
        plat::QuaternionRotationMatrix(&to, &home);
        plat::QuaternionSlerp(&q, &from, &to, DockProgress);
        const Vec3 p0 = SpinMatrix.Row(3);
        // The rotation is blended from the fixed start pose, but the position covers a share of
        // what is still left: nothing in the first run, 5 percent in the second, half at 0.5 and
        // all of it near 1.
        const Vec3 p = p0 + (home.Row(3) - p0) * DockProgress;
        plat::MatrixRotationQuaternion(&SpinMatrix, &q);
        // Building the rotation overwrites the whole matrix, so the position is worked out before
        // it and put back here.
        SpinMatrix.SetRow(3, p);
        Laser.AddPoint(Position());
        QueueMeshDraw(this);
        DockProgress += 0.05f;
        // Clearing the owner marks docking as complete, after about 21 runs; the next run finds no
        // owner, shows the node again and finishes.
        if (DockProgress > 1.0f) Owner = nullptr;
        return 0;
    }
    return 0;
}

void LZ_ShieldThrow::Burst(const Vec3& at, f32 a, f32 b, f32 c, const Vec3& soundAt)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1)) flash->Set(&at, 2.0f, 1, w.Texture(21), kOpaqueWhite);
    for (int i = 0; i < 40; ++i) {
        const f32 x = BattleFraction() * 0.4f - 0.2f;
        const f32 y = BattleFraction() * 0.4f - 0.2f;
        const f32 z = BattleFraction() * 0.4f - 0.2f;
        const Vec3 v(x, y, z);
        // The streak draws its own roll angle, so the length comes first.
        const f32 length = BattleFraction() * 2.5f + 0.5f;
        // As in the blade's burst, a failed streak still costs one draw, which keeps the random
        // sequence in step.
        if (auto* streak = NewObject<BB_EffectBeam>(w.effects, 1))
            streak->Set(&at, 0.05f, length, &v, 1, w.Texture(26), kOpaqueWhite, 360.0f);
        else
            BattleDraw();
    }
    for (int i = 0; i < 20; ++i) {
        const f32 x = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const f32 y = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const f32 z = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const Vec3 v(x, y, z);
        if (auto* spark = NewObject<BB_Tiri2>(w.effects, 1))
            spark->Set(&at, a, b, c, 0.0f, &v, 1, w.Texture(26), kOpaqueWhite, 255);
    }
    BladeHitSound(at, soundAt);
}

i32 LZ_ShieldThrow::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    if (point) Burst(*point, 0.01f, 0.01f, 0.1f, *point);
    return 0;
}

// A stage hit on the way out always bursts and turns the shield back. ReturnBursts is counted only
// when State is already 1, so outbound hits use up none of that allowance.
i32 LZ_ShieldThrow::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point) return 0;
    // A way back that runs through the stage would burst on every frame.
    if (State != 1 || ReturnBursts++ < kMaxReturnBursts) Burst(*point, 0.015f, 0.015f, 0.3f, Position());
    State = 1;
    return 0;
}

i32 LZ_ShieldThrow::OnHitGuard(const Vec3* point, LASERNODE*, BB_Base*, const Mat4* guard)
{
    if (!point) return 0;
    Mat4 g;
    if (guard)
        g = *guard;
    else
        g.SetRow(3, *point);
    BladeGuardEffects(*point, g, Position());
    State = 1;
    return 0;
}

i32 LZ_ShieldThrow::DrawXFile() { return DrawWeaponMeshAt(*this, SpinMatrix, ColourSet, false); }
i32 LZ_ShieldThrow::DrawXFileHDR() { return DrawWeaponMeshAt(*this, SpinMatrix, nullptr, true); }

// ---- LZ_SwordThrow -----------------------------------------------------------

void LZ_SwordThrow::Set(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit)
{
    SetTrail(trail);
    BladeMatrix = Laser.World;
    SetHits(hit);
    HitMask = kHitRobots | kHitStage | kHitWeapons;
    StuckRobot = nullptr;
    Speed = flight.speed;
    TurnLimit = flight.turnRate;
    // Counts down the flight here, while the stuck states count the same field up.
    StateCounter = flight.life;
    State = 0;
}

void LZ_SwordThrow::SetEx(HodNode* node, i32, i32, MeshObject* mesh, u8 shaderMode, RobotColorData* colourSet)
{
    Mesh = mesh;
    ShaderMode = AllowedShaderMode(shaderMode);
    // The node only lends its pose; it is neither hidden nor kept, so there is nothing to give
    // back.
    if (node) BladeMatrix = node->world;
    State = 0;
    ColourSet = colourSet;
}

i32 LZ_SwordThrow::Run()
{
    CheckOwner();
    if (State == 0) {
        FlyForward(Laser.World, Speed);
        HomeOutbound(Laser.World, Target, TurnLimit);
        BladeMatrix.SetRow(3, Position());
        Spin(BladeMatrix);
        ReportThreat(Target, Position());
        AlertThrowTarget(Target, this);
        // A life of 3 gives two flying runs, and the third ends the blade without break-up puffs.
        // If the owner goes first, CheckOwner has already set 999 and this block is skipped.
        if (--StateCounter < 1) {
            HitMask = 0;
            StateCounter = 0;
            return 1;
        }
        Laser.AddPoint(Position());
        QueueMeshDraw(this);
        WindRing(true, false);
        return 0;
    }
    const i32 r = RunStuckOrBreaking();
    return r < 0 ? 0 : r;
}
