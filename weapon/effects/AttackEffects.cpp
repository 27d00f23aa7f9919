/*
 * Runs a bouncing grenade with its explosion, and two blades that ride on a matrix owned
 * elsewhere. The grenade counts Runs up to its fuse, then adds one damaging blast to the attack
 * effects and five harmless puffs to the plain effects. The blades take position and direction
 * from FollowedMatrix in Run and end with their life or their owner. Set has to come before the
 * first Run, since it fills in the fuse, life and links that Run reads.
 */
#include "weapon/effects/AttackEffects.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/GraphicsDevice.h"
#include "platform/math/Math.h"
#include "weapon/Bullet.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"

namespace {

constexpr i32 kGrenadeSound = 14;

// The walk starts behind the head node and stops at the tail, so neither end node is offered.
// Removed robots are still linked and have to be skipped.
void OfferToRobots(BB_Base* billboard)
{
    CList<BB_Base>* robots = CurrentWeaponWorld().robots;
    if (!robots || !robots->GetHead()) return;
    for (BB_Base* r = robots->GetHead()->next; r && r != robots->GetTail(); r = r->next)
        if (!r->Removed) r->HitTestObject(billboard);
}

}  // namespace

void BounceVelocity(Vec3& velocity, const Vec3* push)
{
    if (!push) return;
    const f32 length = plat::Vec3Length(push);
    // Written as a negated test so that a NaN length returns here too, before the division.
    if (!(length > 0.0f)) return;
    const Vec3 n = -*push / length;
    // The sign of n cancels out, so only the push's line matters. Velocity (0.1, -0.2, 0) with
    // push (0, 0.5, 0) gives (0.1, 0.2, 0), then (0.07, 0.14, 0) after damping.
    velocity = (velocity - n * (2.0f * plat::Vec3Dot(&velocity, &n))) * 0.7f;
    if (plat::Vec3Length(&velocity) < 0.02f) velocity = Vec3();
}

// ---- grenade ----

i32 BB_Grenade::GetDamageType() const { return 1; }

i32 BB_Grenade::Run()
{
    // Dropped before the detonation below hands the pointer on to the blast.
    if (ObjectGone(Owner)) Owner = nullptr;
    AddMatrixTranslation(&World, &Velocity);
    Velocity.y -= 0.01f;
    Quad.Grow(0.075f);
    // Makes the sprite pulse: it grows until it is wider than BlastSize, then starts again at 0.1.
    if (Quad.Width() > BlastSize) Quad.SetSquare(0.1f);
    // A fuse of 60 burns through 60 Runs and goes off in the 61st. The clamp keeps a huge unsigned
    // fuse from turning negative, which would set the grenade off at once.
    if (++Counter <= i32(std::min<u32>(Fuse, 0x7FFFFFFFu))) return 0;

    const WeaponWorld& w = CurrentWeaponWorld();
    const Vec3 at = Position();
    {
        // Draw order x, y, z.
        Vec3 v;
        // One draw per statement fixes their order; as arguments of a single call, the order would
        // be left open by the language. The draws are also made when no object can be created, so
        // the generator advances alike.
        v.x = BattleFraction() * 0.1f - 0.05f;
        v.y = BattleFraction() * 0.17f;
        v.z = BattleFraction() * 0.1f - 0.05f;
        if (auto* blast = NewObjectLast<BB_GrenadeExplode>(w.attackEffects, 3))
            blast->Set(&at, 10.0f, &v, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu, Owner,
                       {.hitRadius = BlastSize * 5.0f, .damage = BlastDamage, .downValue = DownValue,
                        .knockback = Knockback, .hitFlags = HitFlags, .team = Team});
    }
    for (i32 i = 0; i < 5; ++i) {
        // Velocity x, y, z, then position x, z, then the size.
        Vec3 v;
        v.x = BattleFraction() * 0.04f - 0.02f;
        v.y = BattleFraction() * 0.17f;
        v.z = BattleFraction() * 0.04f - 0.02f;
        Vec3 p = at;
        p.x += 2.0f * BattleFraction() - 1.0f;
        p.z += 2.0f * BattleFraction() - 1.0f;
        const f32 size = (BattleFraction() * 7.0f + 3.0f) * BlastSize;
        // No owner and empty hit data: these puffs are for show, in the list that does no damage.
        if (auto* smoke = NewObject<BB_GrenadeExplode>(w.effects, 3))
            smoke->Set(&p, size, &v, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu, nullptr, {});
    }
    const f32 d = DistanceToEye(at);
    if (d <= kSoundRange) PlayBattleSound(kGrenadeSound, at);
    ShakeCamera(d, 1.5f);
    return 1;
}

i32 BB_Grenade::OnHitRobot(const Vec3* point, BB_Base*)
{
    // Stuck where it touched: the next Run sets it off.
    World = Mat4::Identity();
    if (point) AddMatrixTranslation(&World, point);
    // The next Run still moves the grenade before it detonates, so the velocity must be zero for
    // the blast to sit at the touched point.
    Velocity = Vec3();
    // With a fuse of 90 the counter becomes 90, and the next Run raises it to 91, past the fuse.
    Counter = i32(std::min<u32>(Fuse, 0x7FFFFFFFu));
    return 0;
}

i32 BB_Grenade::OnHitMap(const Vec3* push)
{
    BounceVelocity(Velocity, push);
    return 0;
}

void BB_Grenade::Set(const Vec3* position, f32 size, const Vec3* velocity, i32 blendMode, plat::GfxTexture* texture,
                     u32 colour, u32 fuse, BB_Base* owner, const BillboardHit& hit, i32 blastDamage, f32 blastSize)
{
    Quad.InitSquare(size, colour);
    Place(position, blendMode, texture);
    if (velocity) Velocity = *velocity;
    Fuse = fuse;
    Owner = owner;
    SetHits(hit);
    // Kept for the detonation. The blast's remaining hit values, such as team and knockback, are
    // those of the grenade itself.
    BlastDamage = blastDamage;
    BlastSize = blastSize;
    Counter = 0;
}

i32 BB_GrenadeExplode::GetDamageType() const { return 1; }

void BB_GrenadeExplode::Set(const Vec3* position, f32 size, const Vec3* velocity, i32 blendMode,
                            plat::GfxTexture* texture, u32 colour, BB_Base* owner, const BillboardHit& hit)
{
    Quad.InitSquare(size, colour);
    Place(position, blendMode, texture);
    Quad.SetSheet(8, 8);
    if (velocity) Velocity = *velocity;
    Owner = owner;
    SetHits(hit);
    Counter = 0;
}

i32 BB_GrenadeExplode::Run()
{
    if (ObjectGone(Owner)) Owner = nullptr;
    AddMatrixTranslation(&World, &Velocity);
    // The first Run leaves Counter at 2, so the second clears the mask before another hit pass.
    // This test must stay ahead of the counting.
    if (Counter == 2) HitMask = 0;
    if (Counter < 60) {
        BlendMode = 1;
        Counter += 2;
    } else {
        BlendMode = 0;
        Counter += 1;
    }
    // Counter takes 30 Runs to reach 60 and 68 more to reach 128, so the blast ends in its 98th
    // Run. Stopping here keeps the cell at 63 or below.
    if (Counter >= 128) return 1;
    Quad.Grow(0.0075f);
    Quad.SetCell(u32(Counter / 2));
    return 0;
}

BB_SwordBeam::BB_SwordBeam() = default;

BB_SwordBeam::~BB_SwordBeam() { Trail.Clear(); }

i32 BB_SwordBeam::GetKind() const { return kKindSwordBeam; }

void BB_SwordBeam::Set(const Vec3* position, f32 fullLength, f32 length, i32 blendMode, plat::GfxTexture* texture,
                       plat::GfxTexture* trailTexture, u32 colour, const SwordBeamLink& link)
{
    Quad.InitRect(0.075f, 0.075f, length, 0.0f, colour);
    Place(position, blendMode, texture);
    FullLength = fullLength;
    Length = length;
    Trail.Texture = trailTexture;
    Trail.Clear();
    Trail.MaxPoints = 5;
    Life = i32(std::min<u32>(link.life, 0x7FFFFFFFu));
    Owner = link.owner;
    FollowedMatrix = link.followedMatrix;
    Value = link.value;
    SetHits({.hitRadius = 1.0f, .team = link.team});
    RehitInterval = link.rehitInterval;
    Hold = 0;
}

i32 BB_SwordBeam::Run()
{
    PrevWorld = World;
    // A life of 999999999 or more does not run down, and a held blade does not age.
    if (Life < 999999999 && Hold == 0) --Life;
    if (Life < 1 || ObjectGone(Owner)) return 2;
    if (FollowedMatrix) {
        World = Mat4::Identity();
        // Only the position is taken over; the blade's axis goes into Direction, from which Draw
        // builds the camera-facing matrix.
        for (int i = 0; i < 3; ++i) World.m[3][i] = FollowedMatrix->m[3][i];
        Direction = Vec3(FollowedMatrix->m[2][0], FollowedMatrix->m[2][1], FollowedMatrix->m[2][2]);
    }
    if (Length < FullLength) {
        // From 0 to a full length of 1.5 takes eight Runs, the last one cut short by the limit.
        Length = std::min(Length + 0.2f, FullLength);
        Quad.SetExtents(0.1f, 0.1f, Length, 0.0f);
    }
    f32 width = Quad.Width() + 0.02f;
    // At full length the width cycles through 0.10, 0.12 and 0.14, which makes the blade flicker.
    if (width > 0.15f) width = 0.1f;
    Quad.SetExtents(width / 2, width / 2, Length, 0.0f);
    if (Hold == 0 && FollowedMatrix) Trail.AddPointDir(Position(), Direction);
    return 0;
}

i32 BB_SwordBeam::Draw()
{
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    if (!d || !PrepareDraw(Length)) return 0;
    World.SetAxisBillboardWorld(CurrentWeaponWorld().camera, Direction);
    if (Quad.texture) Quad.Draw();
    d->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterPoint);
    d->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterPoint);
    d->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterNone);
    Trail.DrawSmooth(d, Length, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The trail is drawn with point filtering; linear is put back because later draws share the
    // device's sampler state.
    d->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterLinear);
    d->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterLinear);
    d->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterLinear);
    return 0;
}

void BB_SwordBeamAtk::SetEx(const Vec3* position, f32 length, i32 blendMode, plat::GfxTexture* texture, u32 colour,
                            const SwordBeamLink& link, const i32 values[10])
{
    // Both lengths are equal, so the blade has its full reach from the start.
    Set(position, length, length, blendMode, texture, nullptr, colour, link);
    // The size comes from the member, because the array parameter is really a pointer. Null leaves
    // the old values in place.
    if (values) std::memcpy(Values, values, sizeof(Values));
}

i32 BB_SwordBeamAtk::HitTestPass()
{
    // A held blade keeps what it hit blocked until it moves again.
    if (Hold == 0) UpdateHitNodes();
    if (HitMask & kHitRobots) OfferToRobots(this);
    return 0;
}

i32 BB_SwordBeamAtk::Run()
{
    PrevWorld = World;
    if (Hold == 0) --Life;
    if (Life < 1 || ObjectGone(Owner)) return 2;
    if (FollowedMatrix) {
        // Takes the whole matrix, rotation included, unlike the visible blade, which needs only
        // the position.
        World = *FollowedMatrix;
        Direction = Vec3(FollowedMatrix->m[2][0], FollowedMatrix->m[2][1], FollowedMatrix->m[2][2]);
        if (Hold == 0) Trail.AddPointDir(Position(), Direction);
    }
    return 0;
}
