/*
 * Steps long-lived battle effects through timed stages: circles that grow, attack and fade, and
 * elements that settle, orbit their owner, attack and fade. The circles pick a stage from a
 * counter or a state number, while the elements store the next phase as a member pointer that the
 * base Run calls. Owners and targets are borrowed pointers, tested with ObjectGone before use and
 * cleared when gone. Attacks are new objects put into the lists of the current WeaponWorld, and a
 * failed allocation just skips that shot. Run returns 0 to go on and 2 at the end.
 */
#include "weapon/effects/MagicCircle.h"

#include <algorithm>
#include <vector>

#include "engine/graphics/GraphicsDevice.h"
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Beam.h"
#include "weapon/Bullet.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Wind.h"

namespace {

// A knocked-down robot (action 3 or 6) no longer keeps its circles.
bool OwnerDown(const BB_Base* owner)
{
    // The cast gives null for a null owner or another kind of object, and both count as not down.
    const auto* r = dynamic_cast<const CRobot_Normal*>(owner);
    return r && (r->situation == kSituationHit || r->situation == kSituationDown);
}

// Run calls this on each attack frame that has a target, so a new node is requested each time
// instead of an old one being extended.
void AlertTarget(BB_Base* target, BB_Base* source)
{
    auto* r = dynamic_cast<CRobot_Base*>(target);
    if (!r) return;
    if (LockAlertNode* node = r->lockAlertList.NewNode(1)) {
        node->kind = 1;
        node->source = source;
        node->framesLeft = 4;
    }
}

LZ_HiLaser2* CircleLaser(const Mat4& from, f32 width, i32 texture, BB_Base* owner, BB_Base* target, i32 damage,
                         i32 down, i32 segments, u32 team, i32 life)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    auto* laser = NewObject<LZ_HiLaser2>(w.weapons, 1);
    if (!laser) return nullptr;
    laser->SetEx({.start = &from, .width = width, .maxPoints = 200, .blendMode = 1, .texture = w.Texture(texture),
                  .colour = kOpaqueWhite},
                 {.speed = 1.5f, .turnRate = 0.0f, .life = life},
                 {.owner = owner, .target = target, .damage = damage, .downValue = down, .knockback = 0.0f,
                  .hitFlags = 3, .rehitInterval = 5, .testSegments = segments, .team = i32(team)},
                 0, nullptr, 0);
    // Written after SetEx so that these values stand whatever SetEx stores.
    laser->TrailFlag = 0;
    laser->TrailFactor = 2.0f;
    return laser;
}

void Flash(const Vec3& at, i32 texture)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1))
        flash->Set(&at, 1.5f, 1, w.Texture(texture), kOpaqueWhite);
}

}  // namespace

// ---- BBMagicCir ----

i32 BBMagicCir::Draw() { return DrawInOwnMatrix(*this, Quad.Width() * kHalfDiagonal); }

void BBMagicCir::Set(const Vec3* position, f32 size, i32 blendMode, plat::GfxTexture* texture, u32 colour,
                     BB_Base* owner, BB_Base* target, f32 sizeLimit, f32 spin, u32 team, u32 firstFrame)
{
    Quad.InitSquare(size, colour);
    Mat4 flat;
    // The turn is multiplied in front of World, so it acts in the circle's own axes and lays the
    // quad flat.
    plat::MatrixRotationX(&flat, 90.0f * plat::kDegToRad);
    plat::MatrixMultiply(&World, &flat, &World);
    Place(position, blendMode, texture);
    Owner = owner;
    Target = target;
    SizeLimit = sizeLimit;
    Spin = spin;
    Team = team;
    // A delay is passed as a wrapped negative: u32(-60) matches none of the stages in Run for 60
    // frames, then wraps to 0 and growth begins.
    Counter = firstFrame;
    Pulse = 1;
    CheckOwnerDown = 1;
    Hunt = 0;
}

// Keeps a target until it is gone, then looks for a new one. Without Hunt that is whatever the
// owner is aiming at; with Hunt it is a random live robot of another team, and no draw is taken
// when there is none.
void BBMagicCir::ChooseTarget()
{
    if (!Target) {
        if (Hunt == 0) {
            if (const auto* r = dynamic_cast<const CRobot_Normal*>(Owner)) Target = r->target;
        } else if (CList<BB_Base>* robots = CurrentWeaponWorld().robots; robots && robots->GetHead()) {
            std::vector<BB_Base*> enemies;
            // The walk starts after the head and stops before the tail, so the two end nodes are
            // not candidates themselves.
            for (BB_Base* o = robots->GetHead()->next; o && o != robots->GetTail(); o = o->next) {
                const auto* r = dynamic_cast<const CRobot_Base*>(o);
                if (r && !ObjectGone(r) && u32(r->team) != Team) enemies.push_back(o);
            }
            if (!enemies.empty()) Target = enemies[BattleDraw() % u32(enemies.size())];
        }
    }
    // Checked after the search, so a gone target is dropped whether it was kept from before or
    // just copied from the owner.
    if (ObjectGone(Target)) Target = nullptr;
}

void BBMagicCir::Attack()
{
    i32 alpha = Quad.Alpha();
    // The alpha swings between 49 and 101, as the limit is tested after the step. A circle that
    // arrives from the growth stage at 120 goes to 121, turns round at once and sinks to 49.
    if (Pulse > 0) {
        if (++alpha > 100) Pulse = -1;
    } else if (--alpha < 50) {
        Pulse = 1;
    }
    Quad.SetAlpha(u8(std::clamp(alpha, 0, 255)));
    if (!Target || !Owner) return;
    // A chance of 1 in 1000 on each frame, so about 1.4 big lasers over the 1400 attack frames.
    // The draw stands first and is taken even when the owner is down.
    if (BattleDraw() % 1000 == 0 && !OwnerDown(Owner)) {
        CircleLaser(World, 1.0f, 29, Owner, Target, 20, 20, 200, Team, 80);
        Flash(Position(), 10);
    }
    if (Counter % 10 == 0) {
        // A random point of the circle: along its x axis, then its y axis.
        const f32 halfWidth = Quad.Width() / 2.0f;
        // The height is read from two corners, while Width gives the other side. The factor 0.707
        // keeps the point inside the round picture: with both fractions at 1 it is 0.707 half
        // sizes along each axis, just on the rim.
        const f32 halfHeight = (Quad.corners[1].y - Quad.corners[0].y) / 2.0f;
        const f32 ux = BattleFraction(), uy = BattleFraction();
        const Vec3 at =
            Position() + World.Row(0) * (halfWidth * ux * 0.707f) + World.Row(1) * (halfHeight * uy * 0.707f);
        Mat4 from = World;
        from.m[3][0] = at.x;
        from.m[3][1] = at.y;
        from.m[3][2] = at.z;
        CircleLaser(from, 0.5f, 27, Owner, Target, 5, 5, 1, Team, 30);
        Flash(at, 9);
    }
}

i32 BBMagicCir::Run()
{
    // Jumps straight to the fade. Clearing Owner makes this happen once; otherwise a downed owner
    // would put the counter back to the fade's start on each frame and the circle would not end.
    if (Owner && (ObjectGone(Owner) || (CheckOwnerDown && OwnerDown(Owner)))) {
        Owner = nullptr;
        Target = nullptr;
        Counter = kFadeFrame;
    }
    ChooseTarget();
    TurnLocal(World, plat::MatrixRotationZ, Spin);
    if (Target) {
        if (const Mat4* aim = Target->GetTargetMatrix())
            World.MatrixTurnToDirectionLimited(aim->Row(3) - Position(), 0.3f);
    }
    // Growth is 10 percent a frame, so a circle of size 1 with a limit of 10 is full after 25
    // frames and then waits for frame 300 before it attacks.
    if (Counter < 300) {
        Quad.SetSquare(std::min(Quad.Width() * 1.1f, SizeLimit));
        Quad.SetAlpha(u8(std::min(Quad.Alpha() + 2, 120)));
    } else if (Counter < kFadeFrame) {
        Attack();
        if (Target) AlertTarget(Target, this);
    } else if (Counter < 1900) {
        // The 200 frames from 1700 to 1899 are enough for any start: even an alpha of 255 is down
        // to 0 after 128.
        Quad.SetAlpha(u8(std::max(Quad.Alpha() - 2, 0)));
    }
    // Equality, not "at least": a delayed circle's counter lies far above the end.
    return ++Counter == kEndFrame ? 2 : 0;
}

// ---- BB_MagicCircleEffect ----

i32 BB_MagicCircleEffect::Draw() { return DrawInOwnMatrix(*this, Quad.Width() * kHalfDiagonal); }

void BB_MagicCircleEffect::Set(const Mat4* matrix, f32 size, i32 blendMode, plat::GfxTexture* texture, u32 colour,
                               f32 spin, u32 countdown, u32 flags, BB_Base* owner)
{
    if (matrix) World = *matrix;
    Quad.InitSquare(size, colour);
    Place(nullptr, blendMode, texture);
    Spin = spin;
    // The cap keeps a huge count positive: 0xFFFFFFFF would become -1 as a signed number and end
    // the hold on its first frame.
    Countdown = i32(std::min<u32>(countdown, 0x7FFFFFFFu));
    Flags = flags;
    Owner = owner;
    Alpha = 0;
    State = 0;
    // Overrides the alpha in the colour, since the fade in starts from nothing.
    Quad.SetAlpha(0);
}

i32 BB_MagicCircleEffect::Run()
{
    if (ObjectGone(Owner)) Owner = nullptr;
    if (State == 0) {
        // Steps 10, 20 and so on to 190, then 200 is cut to 192, so the fade in takes 20 frames.
        Alpha += 10;
        if (Alpha > 192) {
            Alpha = 192;
            State = 1;
        }
        Quad.SetAlpha(u8(Alpha));
    } else if (State == 1) {
        // With this flag a circle that was given no owner also ends its hold on the first hold
        // frame.
        if (Flags & kEndWithOwner) {
            const auto* r = dynamic_cast<const CRobot_Normal*>(Owner);
            if (!Owner || (r && r->situation == kSituationHit)) Countdown = 0;
        }
        // Counts down before testing: 3 holds for three frames, and 0 still spends one frame here.
        if (--Countdown < 1) {
            State = 2;
            Countdown = 0;
        }
    } else {
        // From 192 the alpha reaches 2 after 19 frames; the 20th step goes below zero and ends the
        // effect.
        Alpha -= 10;
        if (Alpha < 0) {
            Alpha = 0;
            Quad.SetAlpha(0);
            return 2;
        }
        Quad.SetAlpha(u8(Alpha));
    }
    TurnLocal(World, plat::MatrixRotationZ, Spin);
    return 0;
}

// ---- fire and light elements ----

i32 BB_BaseMaterial::Run() { return phase ? (this->*phase)() : 2; }

bool BB_BaseMaterial::CheckOwner()
{
    if (ObjectGone(Owner)) {
        Owner = nullptr;
        Finished = 1;
    }
    return Finished != 0;
}

// Null when the owner is gone, is no CRobot_Normal, or has no living target, so callers need a
// single test.
BB_Base* BB_BaseMaterial::OwnerTarget() const
{
    const auto* r = dynamic_cast<const CRobot_Normal*>(Owner);
    return r && !ObjectGone(r->target) ? r->target : nullptr;
}

void BB_BaseMaterial::Orbit()
{
    if (!Owner) return;
    const Mat4* aim = Owner->GetTargetMatrix();
    if (!aim) return;
    // Three degrees a frame, so the small 0.05 wobble around the orbit offset comes round in 120
    // frames.
    const f32 a = f32(Counter) * 3.0f * plat::kDegToRad;
    const Vec3 bent(Direction.x + plat::DetSin(a) * 0.05f, Direction.y + plat::DetCos(a) * 0.05f, Direction.z);
    Vec3 turned;
    // Transformed as a direction, so the offset turns with the robot but does not pick up its
    // position; that is added in the next step.
    plat::Vec3TransformNormal(&turned, &bent, aim);
    const Vec3 goal = aim->Row(3) + turned;
    const Vec3 d = goal - Position();
    const f32 distance = plat::Vec3Length(&d);
    // Written as a negated test so that a NaN distance leaves here too, along with the zero that
    // would divide by zero below.
    if (!(distance > 0.0f)) return;
    // Works out to a fifth of the gap a frame: a gap of 1 shrinks to 0.8, then 0.64, so the
    // element trails a moving robot smoothly.
    const Vec3 velocity = d / distance * (distance / 5.0f);
    AddMatrixTranslation(&World, &velocity);
}

Mat4 BB_BaseMaterial::AimedMatrix() const
{
    // Aims a copy. World keeps its own orientation, which Draw uses, and comes back unturned when
    // there is no target.
    Matrix m(World);
    if (BB_Base* t = OwnerTarget())
        if (const Mat4* aim = t->GetTargetMatrix()) m.MatrixLookAtPoint(aim->Row(3), Vec3(0, 1, 0));
    return m;
}

namespace {

void PlaceMaterial(BB_BaseMaterial& m, const Vec3* position, f32 size, i32 blendMode, plat::GfxTexture* texture,
                   u32 colour, BB_Base* owner)
{
    // A quarter of the size to each side and the full size upward, so the quad stands on its
    // position instead of being centred on it.
    m.Quad.InitRect(size / 4, size / 4, size, 0.0f, colour);
    m.Place(position, blendMode, texture);
    m.Owner = owner;
    m.Counter = 0;
    m.Angle = 0.0f;
    m.Launched = 0;
}

}  // namespace

// Fire.

void BB_FireMaterial::Set(const Vec3* position, f32 size, i32 blendMode, plat::GfxTexture* texture, u32 colour,
                          i16 directionIndex, BB_Base* owner)
{
    PlaceMaterial(*this, position, size, blendMode, texture, colour, owner);
    Quad.SetSheet(4, 4);
    phase = static_cast<Phase>(&BB_FireMaterial::StartPhase);
    static const Vec3 kDirections[4] = {{0.6f, 0.3f, 0.0f}, {-0.6f, 0.3f, 0.0f}, {0.8f, -0.4f, 0.0f},
                                        {-0.8f, -0.4f, 0.0f}};
    // Finished does not remove the element here: the first Run sees it through CheckOwner and goes
    // directly into the fade.
    if (directionIndex >= 0 && directionIndex < 4)
        Direction = kDirections[directionIndex];
    else
        Finished = 1;
}

// The element stays where it was placed for 61 frames, as Orbit is first called in AttackPhase. A
// Launch during this time is remembered in Launched and acted on there.
i32 BB_FireMaterial::StartPhase()
{
    if (CheckOwner()) {
        // The fade counts from 0 to its end; entering it with a counter of 40 would leave 21
        // frames instead of 61.
        Counter = 0;
        phase = static_cast<Phase>(&BB_FireMaterial::FadePhase);
        return FadePhase();
    }
    Quad.AdvanceCell(0.5f, true);
    Angle += 1.0f;
    if (++Counter > 60) {
        Counter = 0;
        phase = static_cast<Phase>(&BB_FireMaterial::AttackPhase);
    }
    return 0;
}

i32 BB_FireMaterial::AttackPhase()
{
    if (CheckOwner()) {
        Counter = 0;
        phase = static_cast<Phase>(&BB_FireMaterial::FadePhase);
        return FadePhase();
    }
    Quad.AdvanceCell(0.5f, true);
    Angle += 1.0f;
    ++Counter;
    Orbit();
    const WeaponWorld& w = CurrentWeaponWorld();
    BB_Base* target = OwnerTarget();
    if (Launched == 1) {
        // Off along the ground at the target: x offset, then z.
        Mat4 m = AimedMatrix();
        // Shifted after aiming, so the fire runs parallel to the line to the target and may pass
        // beside it.
        m.m[3][0] += 2.0f * BattleFraction() - 1.0f;
        m.m[3][2] += 2.0f * BattleFraction() - 1.0f;
        const Vec3 at = m.Row(3);
        const Vec3 velocity = m.Row(2) * 0.6f;
        if (auto* run = NewObject<BB_FireRun>(w.effects, 3)) {
            run->Set(&at, &velocity, Owner);
            // Copies the rotation alone; row 3 already holds the position from Set.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) run->World.m[r][c] = m.m[r][c];
        }
        // Makes the next Run start the fade, so a second launch cannot follow.
        Finished = 1;
        return 0;
    }
    if (!target) return 0;
    const auto* robot = dynamic_cast<const CRobot_Normal*>(Owner);
    if (robot && robot->situation != kSituationFiring) return 0;
    // Six chances in 1000 a frame, about one ball in 167 frames of firing.
    if (BattleDraw() % 1000 >= 6) return 0;
    const Mat4 from = AimedMatrix();
    const i32 team = robot ? robot->team : 0;
    if (auto* ball = NewObject<LZ_FireBall>(w.weapons, 1))
        ball->SetEx({.start = &from, .width = 0.15f, .maxPoints = 3, .blendMode = 2, .texture = nullptr,
                     .colour = kOpaqueWhite},
                    {.speed = 0.7f, .turnRate = 0.0f, .life = 180},
                    {.owner = Owner, .target = target, .damage = 30, .downValue = 100, .knockback = 0.1f, .hitFlags = 1,
                     .rehitInterval = 10, .testSegments = 1, .team = team},
                    {.durability = 1, .mesh = nullptr, .shaderMode = 0});
    return 0;
}

i32 BB_FireMaterial::FadePhase()
{
    Quad.AdvanceCell(0.5f, true);
    Angle += 1.0f;
    Quad.GrowX(-0.01f, -0.01f);
    Quad.GrowY(0.005f, 0.0f);
    return ++Counter >= 61 ? 2 : 0;
}

i32 BB_FireMaterial::Draw()
{
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!d || !PrepareDraw(Quad.Width() * kHalfDiagonal) || !Quad.texture) return 0;
    // The turns go into a copy because World also serves movement and aiming. They add up, so the
    // three quads stand at 0, 60 and 120 degrees from Angle and the flame has body from all sides.
    Mat4 m = World;
    TurnLocal(m, plat::MatrixRotationY, Angle);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) TurnLocal(m, plat::MatrixRotationY, 60.0f);
        d->SetTransform(plat::GfxTransform::World, m);
        Quad.Draw();
    }
    return 0;
}

// Light.

void BB_LightMaterial::Set(const Vec3* position, f32 size, i32 blendMode, plat::GfxTexture* texture, u32 colour,
                           i16 directionIndex, u32, BB_Base* owner)
{
    PlaceMaterial(*this, position, size, blendMode, texture, colour, owner);
    LaunchDelay = 20;
    phase = static_cast<Phase>(&BB_LightMaterial::StartPhase);
    static const Vec3 kDirections[3] = {{1.0f, 0.1f, 0.0f}, {-1.0f, 0.1f, 0.0f}, {0.0f, 0.1f, 1.0f}};
    if (directionIndex >= 0 && directionIndex < 3)
        Direction = kDirections[directionIndex];
    else
        Finished = 1;
}

void BB_LightMaterial::Pulse()
{
    // The cosine runs 1, -0.5, -0.5, so the growth is 0.1, -0.05, -0.05 and sums to nothing over
    // three frames: a flicker without drift.
    Quad.Grow(plat::DetCos(f32(Counter) * 120.0f * plat::kDegToRad) * 0.1f);
    Angle += 2.0f;
    ++Counter;
}

i32 BB_LightMaterial::StartPhase()
{
    if (CheckOwner()) {
        Counter = 0;
        phase = static_cast<Phase>(&BB_LightMaterial::FadePhase);
        return FadePhase();
    }
    Pulse();
    // Counter is not reset here, so the orbit wobble carries on from 61.
    if (Counter > 60) phase = static_cast<Phase>(&BB_LightMaterial::AttackPhase);
    return 0;
}

i32 BB_LightMaterial::AttackPhase()
{
    if (CheckOwner()) {
        Counter = 0;
        phase = static_cast<Phase>(&BB_LightMaterial::FadePhase);
        return FadePhase();
    }
    const WeaponWorld& w = CurrentWeaponWorld();
    if (Launched) {
        // The element hangs still for the delay, with no orbit or flicker, and fires on the 20th
        // frame. Losing the owner meanwhile cancels the shot, as CheckOwner runs first.
        if (--LaunchDelay < 1) {
            const Mat4 from = AimedMatrix();
            const auto* robot = dynamic_cast<const CRobot_Base*>(Owner);
            if (auto* laser = NewObject<LZ_HiLaser2>(w.weapons, 1)) {
                laser->SetEx({.start = &from, .width = 0.15f, .maxPoints = 100, .blendMode = 1,
                              .texture = w.Texture(27), .colour = kOpaqueWhite},
                             {.speed = 1.3f, .turnRate = 0.0f, .life = 40},
                             {.owner = Owner, .target = OwnerTarget(), .damage = 10, .downValue = 11, .knockback = 0.0f,
                              .hitFlags = 1, .rehitInterval = 5, .testSegments = 100, .team = robot ? robot->team : 0},
                             0, nullptr, 0);
                laser->TrailFlag = 0;
                laser->TrailFactor = 2.0f;
            }
            Finished = 1;
        }
        return 0;
    }
    Orbit();
    // Its crackle: a direction drawn x, y, z.
    Vec3 dir;
    // Separate statements fix the order of the draws; as arguments of one call their order would
    // be up to the compiler.
    dir.x = 2.0f * BattleFraction() - 1.0f;
    dir.y = 2.0f * BattleFraction() - 1.0f;
    dir.z = 2.0f * BattleFraction() - 1.0f;
    if (auto* spark = NewObject<LZ_ThunderEffect>(w.weapons, 1))
        spark->Set(&World, 0.02f, 4, 0.1f, 1, w.Texture(4), kOpaqueWhite, &dir, 0.1f, 5);
    Pulse();
    return 0;
}

i32 BB_LightMaterial::FadePhase()
{
    Quad.Grow(0.02f);
    // A full alpha of 255 is used up on the 20th frame, yet the element lives on until the 101st.
    const i32 alpha = Quad.Alpha() - 13;
    if (alpha < 0) {
        Quad.SetAlpha(0);
        BlendMode = 2;  // used up: hidden until it ends
    } else {
        Quad.SetAlpha(u8(alpha));
    }
    return ++Counter > 100 ? 2 : 0;
}

i32 BB_LightMaterial::Draw()
{
    if (!PrepareDraw(Quad.Width() * kHalfDiagonal) || !Quad.texture) return 0;
    World.SetBillboardWorldRotZ(CurrentWeaponWorld().camera, Angle);
    Quad.Draw();
    return 0;
}

// ---- BB_FireRun ----

void BB_FireRun::Set(const Vec3* position, const Vec3* velocity, BB_Base* owner)
{
    if (position) AddMatrixTranslation(&World, position);
    if (velocity) Velocity = *velocity;
    Owner = owner;
    BlendMode = 2;  // the fire shows through what it spawns
    Counter = 0;
}

i32 BB_FireRun::Run()
{
    AddMatrixTranslation(&World, &Velocity);
    if (ObjectGone(Owner)) Owner = nullptr;
    const Vec3 at = Position();
    // Without an owner no more explosions are made, but the run still moves, sounds and shakes the
    // camera until its 61 frames are over.
    if (Owner) {
        const WeaponWorld& w = CurrentWeaponWorld();
        Vec3 v;
        v.x = BattleFraction() * 0.02f - 0.01f;
        v.y = BattleFraction() * 0.06f;
        v.z = BattleFraction() * 0.02f - 0.01f;
        const auto* robot = dynamic_cast<const CRobot_Base*>(Owner);
        if (auto* burn = NewObjectLast<BB_GrenadeExplode>(w.attackEffects, 3))
            burn->Set(&at, 2.0f, &v, 0, w.Texture(3), kOpaqueWhite, Owner,
                      {.hitRadius = 0.2f, .damage = 210, .downValue = 410, .knockback = 0.2f, .hitFlags = 8,
                       .team = robot ? robot->team : 0});
    }
    if (Counter % 3 == 0) {
        const f32 d = DistanceToEye(at);
        PlayBattleSound(14, at);
        ShakeCamera(d, 1.0f);
    }
    return ++Counter > 60 ? 2 : 0;
}
