// The battleship as a solid body: weapons, damaging billboards and blades
// against its hit mesh, robots riding and repaired on its deck, ships pushing
// each other apart, and the stage pushing it out.
#include <cfloat>

#include "battle/BattleObject.h"
#include "battle/GameScene.h"
#include "battle/stage/MapCollision.h"
#include "engine/core/Queue.h"
#include "engine/core/VectorFunctions.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/MeshObject.h"
#include "engine/model/HodModel.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/ship/Ship.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Spark.h"

namespace {

// Settles what happens when something touches the battleship. HitTestPass offers the ship to the
// other units and then pushes it out of the stage; HitTestObject is the other direction, sorting
// whatever meets the ship by kind into the matching handler. Weapon trails and blades are tested
// against the hit mesh in the pose of frameBody, while billboards and other ships use plain
// spheres. Damage from all three attack handlers ends in TakeHit, which takes off hp, pays the
// attacker and calls Defeat. Corrections to position are added straight to worldMatrix.
constexpr u32 kHitWithoutDamageBit = 0x01;
// Without this bit a weapon passes through the unit that fired it. The main cannon's flags of 3
// leave it clear, so the ship's own beam cannot hit it.
constexpr u32 kHitsOwnerBit = 0x04;

// Narrows a 64-bit sum to 32 bits by clamping. It helps only if callers widen before they add, as
// a sum already wrapped in 32 bits cannot be restored.
i32 Saturate(i64 v) { return v > 2147483647 ? 2147483647 : (v < -2147483647 - 1 ? -2147483647 - 1 : i32(v)); }

}  // namespace

// Returns true when this hit brings hp below 1. The hp is not checked on entry, so a call on a
// ship already at 0 would count another kill and call Defeat again; callers must test state first.
// A hit from the ship's own team uses friendlyLoss and earns no score or charge for the damage.
bool CShip::TakeHit(i32 enemyLoss, i32 friendlyLoss, i32 otherTeam, BB_Base* owner, i32 scoreGain, i32 chargeGain)
{
    CRobot_Base* o = AsUnit(owner);
    if (otherTeam == team) {
        hp = Saturate(static_cast<i64>(hp) - friendlyLoss);
    } else {
        hp = Saturate(static_cast<i64>(hp) - enemyLoss);
        if (o) {
            o->score = Saturate(static_cast<i64>(o->score) + scoreGain);
            if (o->GetKind() == kKindRobot) {
                auto* r = static_cast<CRobot_Normal*>(o);
                const i64 g = static_cast<i64>(r->chargeGauge) + chargeGain;
                r->chargeGauge = g > kChargeGaugeMax ? kChargeGaugeMax : Saturate(g);
            }
        }
    }
    if (hp >= 1) return false;
    if (o) {
        o->score = Saturate(static_cast<i64>(o->score) + (modelData ? modelData->score : 0));
        ++o->kills;
    }
    hp = 0;
    Defeat();
    return true;
}

i32 CShip::HitTestPass()
{
    const WeaponWorld& world = CurrentWeaponWorld();
    // The list's head and tail are markers, not units, so the walk runs strictly between them.
    if (CList<BB_Base>* units = world.robots; units && units->GetHead())
        for (BB_Base* n = units->GetHead()->next; n && n != units->GetTail(); n = n->next)
            if (!n->Removed) n->HitTestObject(this);
    if (!world.map) return 0;
    const Vec3 b = BodyPosition();
    Vec3 push;
    // Repairs further down need stage contact, because a miss returns here. On contact, every
    // third frame gives 1 hp and 5 energy to a ship that is stopped and holds direction 2.
    if (!CollideSphereWithMap(*world.map, b.x, b.y, b.z, hitRadius, nullptr, nullptr, &push)) return 0;
    AddMatrixTranslation(&worldMatrix, &push);
    // Resting on the ground, stopped and holding down: slow repairs.
    if (frameCounter % 3 == 0 && speed < 0.001f && speed > -0.001f && input.direction == 2) {
        if (hp < hpMax) ++hp;
        energy = energy + 5 > energyMax ? energyMax : (energy + 5 < 0 ? 0 : energy + 5);
    }
    return 0;
}

i32 CShip::HitTestObject(BB_Base* other)
{
    if (!other || other == this) return 0;
    switch (other->GetKind()) {
    case kKindWeapon:
        if (state == kRobotStateLive) HitByWeapon(static_cast<LZ_Standard*>(other));
        break;
    case kKindBillboard:
        // The billboard kind alone does not prove this is an attack, hence the checked cast;
        // others are ignored.
        if (state == kRobotStateLive)
            if (auto* b = dynamic_cast<BB_AtkStandard*>(other)) HitByBillboard(b);
        break;
    case kKindSwordBeam:
        if (state == kRobotStateLive)
            if (auto* blade = dynamic_cast<BB_SwordBeamAtk*>(other)) HitByBlade(blade);
        break;
    case kKindRobot:
        // A destroyed ship still carries robots, though it no longer takes hits.
        if (state == kRobotStateLive || state == kRobotStateDestroyed) CarryRobot(static_cast<CRobot_Normal*>(other));
        break;
    case kKindShip:
        PushShip(static_cast<CShip*>(other));
        break;
    default:
        break;
    }
    return 0;
}

void CShip::HitByWeapon(LZ_Standard* w)
{
    if (w->HasHit(this) || (w->Owner == this && !(w->HitFlags & kHitsOwnerBit))) return;
    if (w->Laser.Count < 2 || !frameBody || !hitMesh) return;
    Mat4 inverse;
    if (!plat::MatrixInverse(&inverse, nullptr, &frameBody->world)) return;
    const Vec3 body = BodyPosition();
    const i32 limit = w->SegmentsToTest();
    i32 tested = 0;
    // Walks the trail from its newest node back, one segment per pair of neighbours. HasHit was
    // asked once before the loop, so several segments crossing the mesh in one call each deal
    // damage.
    for (LASERNODE* a = w->Laser.Newest(); a && tested < limit; a = w->Laser.Older(a)) {
        LASERNODE* b = w->Laser.Older(a);
        if (!b) break;
        ++tested;
        const Vec3 span = a->Position - b->Position;
        const f32 length = Vec3Length(span);
        // Coincident nodes have no direction, and the division below needs a length above zero.
        if (length <= 0.0f) continue;
        const Vec3 n = span / length;
        const Vec3 mid = b->Position + span / 2.0f;
        // Cheap sphere test before the mesh is touched. With a segment 2 long and cullRadius 10, a
        // midpoint more than 11 away is skipped.
        if (!(Vec3Length(body - mid) <= length / 2.0f + cullRadius)) continue;
        Vec3 o, u;
        // The ray goes into mesh space rather than the mesh into the world. It starts at the older
        // node, so t runs from b toward a, and a hit at or beyond length lies past the segment.
        plat::Vec3TransformCoord(&o, &b->Position, &inverse);
        plat::Vec3TransformNormal(&u, &n, &inverse);
        f32 t = FLT_MAX;
        u32 face = 0;
        if (!hitMesh->IntersectRay(&o, &u, &t, &face) || !(t < length)) continue;
        MarkWeaponPassChanged();
        // A sunk ship takes no more from the rest of the trail.
        if (state == kRobotStateLive && (w->Damage > 0 || (w->HitFlags & kHitWithoutDamageBit))) {
            w->RecordHit(this);
            TakeHit(w->Damage, static_cast<i32>(static_cast<f32>(w->Damage) * 0.4f), w->Team, w->Owner, w->Damage,
                    w->Damage / 2);
        }
        // Puts the contact 0.1 short of the surface on the side the shot came from. With length 2
        // and t 1.5 it backs 0.6 from a, which is 1.4 from b.
        const Vec3 contact = a->Position - n * (length - t + 0.1f);
        Vec3 normal(0.0f, 1.0f, 0.0f);
        if (hitMesh->triangles && face < hitMesh->faceCount) {
            Vec3 turned;
            plat::Vec3TransformNormal(&turned, &hitMesh->triangles[face].normal, &frameBody->world);
            normal = Vec3Normalized(turned);
        }
        w->OnHitMap(&contact, a, &normal);
    }
}

void CShip::HitByBillboard(BB_AtkStandard* b)
{
    if (b->HasHit(this)) return;
    const Vec3 centre = b->Position();
    const Vec3 d = BodyPosition() - centre;
    const f32 distance = Vec3Length(d);
    if (!(distance <= hitRadius + b->HitRadius)) return;
    MarkWeaponPassChanged();
    if (b->Damage > 0) {
        b->RecordHit(this);
        // A teammate's billboard costs the ship 40 percent: damage 40 takes off 16. The charge
        // gain is the full damage, where a weapon trail gives half.
        TakeHit(b->Damage, static_cast<i32>(static_cast<f32>(b->Damage) * 0.4f), b->Team, b->HitOwner(), b->Damage,
                b->Damage);
    }
    const Vec3 contact = centre + Vec3Normalized(d) * (distance / 2.0f);
    b->OnHitRobot(&contact, this);
}

void CShip::HitByBlade(BB_SwordBeamAtk* blade)
{
    if (blade->Owner == this || blade->HasHit(this) || !frameBody || !hitMesh) return;
    const Vec3 q0 = blade->World.Row(3);
    const Vec3 q2 = blade->PrevWorld.Row(3);
    // The area swept since the last frame: base and tip now, then base and tip before. Testing the
    // whole quad catches a swing that jumps across the hull between two frames.
    const Vec3 quad[4] = {q0, q0 + blade->World.Row(2) * blade->Length, q2,
                          q2 + blade->PrevWorld.Row(2) * blade->Length};
    Vec3 h;
    if (!HitTestQuadAgainstMesh(quad, hitMesh, &frameBody->world, &h)) return;
    MarkWeaponPassChanged();
    blade->RecordHit(this);
    const WeaponWorld& world = CurrentWeaponWorld();
    if (blade->Owner && blade->Owner->GetKind() == kKindRobot) {
        auto* o = static_cast<CRobot_Normal*>(blade->Owner);
        o->hitStop = static_cast<i32>(blade->Value);
        ++o->comboCount;
        o->comboTimer = 10;
        PlayBattleSound(kSoundBeamHit2, h);
        const i32 a = o->scriptContext.attackPower;
        // With attackPower 100 an enemy blade takes 300 hp and a friendly one 60, and an enemy
        // owner gains 50 score and 50 charge. Multiplying as 3LL keeps the product in 64 bits
        // until Saturate.
        TakeHit(Saturate(3LL * a), static_cast<i32>(static_cast<f32>(3LL * a) * 0.2f), o->team, o,
                static_cast<i32>(static_cast<f32>(a) * 0.5f), a / 2);
        // Sparks fly out round the owner's facing: a yaw draw, then a width draw each.
        Vec3 z = Vec3Normalized(o->facing);
        if (Vec3Length(z) == 0.0f) z = Vec3(0.0f, 0.0f, 1.0f);
        Vec3 x = Vec3Cross(Vec3(0.0f, 1.0f, 0.0f), z);
        // A vertical facing is parallel to the up vector and leaves no side axis, so a fixed one
        // stands in.
        x = Vec3Length(x) == 0.0f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3Normalized(x);
        const Vec3 y = Vec3Cross(z, x);
        Mat4 look;
        look.m[0][0] = x.x, look.m[0][1] = x.y, look.m[0][2] = x.z;
        look.m[1][0] = y.x, look.m[1][1] = y.y, look.m[1][2] = y.z;
        look.m[2][0] = z.x, look.m[2][1] = z.y, look.m[2][2] = z.z;
        look.m[3][0] = h.x, look.m[3][1] = h.y, look.m[3][2] = h.z;
        for (i32 i = 0; i < 20; ++i) {
            Mat4 yaw, tip, turned, m;
            plat::MatrixRotationY(&yaw, static_cast<f32>(BattleDraw() % 360u) * plat::kDegToRad);
            // Tipping by 90 degrees after the yaw lays the drawn directions in the plane at right
            // angles to the facing, so the lines form a ring.
            plat::MatrixRotationX(&tip, 90.0f * plat::kDegToRad);
            plat::MatrixMultiply(&turned, &yaw, &tip);
            plat::MatrixMultiply(&m, &turned, &look);
            const f32 width = 0.01f + BattleBetween(0.0f, 0.02f);
            if (auto* line = NewObject<LZ_LineEffect2>(world.weapons, 1)) {
                line->Set(&m, width, 10, 0.5f, 1, world.Texture(kHitSparkTexture), kOpaqueWhite, 8);
                line->TrailFlag = 0;
                line->TrailFactor = 1.0f;
            }
        }
    }
    if (auto* flash = NewObject<BB_ExplodeBeam>(world.effects, 1))
        flash->Set(&h, 2.0f, 1, world.Texture(kBeamHitTexture), kOpaqueWhite);
    for (i32 i = 0; i < 40; ++i) {
        Vec3 v;
        // Separate statements fix the order x, y, z; as constructor arguments the three draws
        // could be evaluated in any order.
        v.x = BattleBetween(-0.3f, 0.3f);
        v.y = BattleBetween(-0.3f, 0.3f);
        v.z = BattleBetween(-0.3f, 0.3f);
        if (auto* spark = NewObject<BB_Tiri2>(world.effects, 1))
            spark->Set(&h, 0.01f, 0.01f, 0.1f, 0.0f, &v, 1, world.Texture(kHitSparkTexture), kOpaqueWhite, 255);
    }
}

void CShip::CarryRobot(CRobot_Normal* r)
{
    if (!frameBody || !hitMesh) return;
    const Vec3 centre = BodyPosition() + hitMesh->sphereCentre;
    // The ray starts one unit above the robot's origin, so feet slightly sunk into the deck still
    // find it. That unit comes off again below: t of 1.5 means 0.5 above the deck.
    const Vec3 o = r->worldMatrix.Row(3) + Vec3(0.0f, 1.0f, 0.0f);
    bool contact = false;
    if (Vec3Length(o - centre) <= hitMesh->sphereRadius + 3.0f) {
        const Vec3 down(0.0f, -1.0f, 0.0f);
        f32 t = FLT_MAX;
        if (!hitMesh->IntersectRayWorld(&o, &down, &t, nullptr, &frameBody->world)) t = FLT_MAX;
        // The deck counts as ground just when it is nearer than what groundDistance already holds,
        // so that value must be set before this call. A miss leaves t at FLT_MAX and does not win.
        if (t - 1.0f < r->groundDistance) {
            r->groundDistance = t - 1.0f;
            // The deck point under the robot where the ship held it last frame,
            // and where the ship holds it now: the robot moves with it.
            const Vec3 under = o + down * t;
            Mat4 inverse;
            if (r->actionVars[0] != 1 && plat::MatrixInverse(&inverse, nullptr, &prevWorldMatrix)) {
                Vec3 local, before, after;
                plat::Vec3TransformCoord(&local, &under, &inverse);
                plat::Vec3TransformCoord(&before, &local, &prevWorldMatrix);
                plat::Vec3TransformCoord(&after, &local, &worldMatrix);
                // Taking the point through both matrices includes the ship's turning as well as
                // its travel. A ship that moved 2 along z without turning gives (0, 0, 2). The
                // robot is shifted, not rotated.
                const Vec3 ride = after - before;
                AddMatrixTranslation(&r->worldMatrix, &ride);
            }
            contact = true;
        }
    }
    if (r->frameBodyD) {
        Vec3 p = r->frameBodyD->world.Row(3);
        if (Vec3Length(p - centre) <= r->bodyRadius + hitMesh->sphereRadius) {
            CQueue<FaceQ> faces;
            f32 depth = 0.0f;
            Vec3 dir;
            Vec3 probe = p;
            if (hitMesh->CollideSphereWorld(&probe, r->bodyRadius, &depth, &dir, &faces, &frameBody->world)) {
                const Vec3 out = dir * depth;
                AddMatrixTranslation(&r->worldMatrix, &out);
                // Moving worldMatrix does not move frameBodyD, so p follows the push by hand and
                // the second pass starts from the corrected place.
                p += out;
                contact = true;
            }
            if (faces.GetCount() > 0) {
                probe = p;
                if (hitMesh->CollideSphere2World(&probe, r->bodyRadius, &depth, &dir, &faces, &frameBody->world)) {
                    const Vec3 out = dir * depth;
                    AddMatrixTranslation(&r->worldMatrix, &out);
                    contact = true;
                }
            }
        }
    }
    // Care on deck is for live robots of the ship's own team. Healing also needs the neutral
    // situation and gives 1 hp every sixth frame, while boost and energy come with each call.
    if (!contact || r->team != team || r->state != kRobotStateLive) return;
    if (r->situation == kSituationNeutral && frameCounter % 6 == 0 && r->hp < r->hpMax) ++r->hp;
    r->AddBoostGauge(5);
    r->AddEnergy(1.0f);
}

void CShip::PushShip(CShip* other)
{
    if (other->state != kRobotStateLive) return;
    const Mat4* t = other->GetTargetMatrix();
    if (!t) return;
    const Vec3 d = t->Row(3) - BodyPosition();
    const f32 distance = Vec3Length(d);
    const f32 reach = hitRadius + other->hitRadius;
    if (!(distance < reach) || distance <= 0.0f) return;
    // Each ship gives way by half the overlap. With reach 30 and distance 20, d is scaled by 0.25
    // to a length of 5. Ships at the same spot were skipped above, as there is no direction to
    // push in.
    const Vec3 half = d * ((reach - distance) / 2.0f / distance);
    const Vec3 back = half * -1.0f;
    AddMatrixTranslation(&other->worldMatrix, &half);
    AddMatrixTranslation(&worldMatrix, &back);
}
