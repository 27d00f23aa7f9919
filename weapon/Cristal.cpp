/*
 * Runs the crystals that float near an owner and help it. MakeCrystal builds the class for a
 * rolled kind and calls Set, which must come before the first run. RunAs is the frame step: it
 * drops gone partners, then follows CrystalState from Orbit (0) through Approach (1) to Act (2)
 * and back to 0. In orbit, red, blue and green roll to go for the owner's lock target, silver
 * rolls to spawn another crystal, and gold and heal feed the owner. Age against Life decides when
 * the crystal retires, so the other methods end it by setting Age.
 */
#include "weapon/Cristal.h"

#include <algorithm>

#include "battle/BattleObject.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/Beam.h"
#include "weapon/Bullet.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Explode.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Smoke.h"
#include "weapon/effects/Spark.h"

namespace {

// Size of both spawn tables of a silver crystal. The constructor allocates this many entries,
// MakeCrystal copies no more than this, and SpawnChild passes it as the count.
constexpr i32 kSpawnEntries = 20;

// What a shooter's roll in orbit is taken modulo; the roll succeeds at or
// below FireChance.
u32 RollRange(CrystalColour c)
{
    // With a FireChance of 0, as MakeCrystal sets it, the one winning roll is 0: on average one
    // orbit frame in 500 for blue and one in 300 for silver. A smaller range therefore means more
    // frequent action.
    switch (c) {
    case kCrystalRed: return 1000;
    case kCrystalBlue: return 500;
    case kCrystalGreen: return 800;
    default: return 300;
    }
}

// Widening to a signed 64-bit value keeps the comparison signed. A negative chance then fails for
// any roll instead of turning into a huge unsigned number.
bool Succeeds(u32 roll, i32 chance) { return static_cast<i64>(roll) <= chance; }

}  // namespace

// Accepts any roll and reduces it to 0..99. The shares are 50 red, 35 blue, 10 green, 3 gold, 1
// silver and 1 heal: a roll of 1297 becomes 97 and gives gold.
CrystalKind CrystalKindForRoll(u32 roll)
{
    roll %= 100;
    if (roll < 50) return {kCrystalRed, 150, 3000};
    if (roll < 85) return {kCrystalBlue, 200, 3000};
    if (roll < 95) return {kCrystalGreen, 250, 3000};
    if (roll < 98) return {kCrystalGold, 500, 3000};
    if (roll == 98) return {kCrystalSilver, 1000, 4000};
    return {kCrystalHeal, 1000, 4000};
}

LZ_Cristal* MakeCrystal(const CrystalKind& kind, const Mat4* start, BB_Base* owner, BB_Base* target, i32 team,
                        MeshObject* mesh, u8 shaderMode, MeshObject* const* spawnMeshes,
                        const u8* spawnShaderModes, i32 spawnCount)
{
    CList<BB_Base>* list = CurrentWeaponWorld().weapons;
    LZ_Cristal* crystal = nullptr;
    LZ_Cristal_Silver* silver = nullptr;
    // Silver is kept in a second, typed pointer as well, because the tables copied below exist in
    // that class alone. A colour without its own case becomes a heal crystal.
    switch (kind.colour) {
    case kCrystalRed: crystal = NewObject<LZ_Cristal_Red>(list, 1); break;
    case kCrystalBlue: crystal = NewObject<LZ_Cristal_Blue>(list, 1); break;
    case kCrystalGreen: crystal = NewObject<LZ_Cristal_Green>(list, 1); break;
    case kCrystalGold: crystal = NewObject<LZ_Cristal_Gold>(list, 1); break;
    case kCrystalSilver: crystal = silver = NewObject<LZ_Cristal_Silver>(list, 1); break;
    default: crystal = NewObject<LZ_Cristal_Heal>(list, 1); break;
    }
    // Callers can get null when no object was made, so the result needs a check before use.
    if (!crystal) return nullptr;
    crystal->Set(start, 1, kOpaqueWhite, owner, target, team, kind.durability, mesh, shaderMode, kind.life, 0);
    if (silver) {
        // A short or negative count is fine: entries not copied keep the null mesh and mode 0 from
        // the constructor.
        const i32 n = std::min(spawnCount, kSpawnEntries);
        for (i32 i = 0; i < n; ++i) {
            silver->SpawnMeshes[i] = spawnMeshes ? spawnMeshes[i] : nullptr;
            silver->SpawnShaderModes[i] = spawnShaderModes ? spawnShaderModes[i] : 0;
        }
    }
    return crystal;
}

// Draws nothing itself; RunAs lists the crystal for the mesh pass while Age is within Life.
i32 LZ_Cristal::Draw() { return 0; }
i32 LZ_Cristal::GetDamageType() const { return 1; }

void LZ_Cristal::Set(const Mat4* start, i32 blendMode, u32 colour, BB_Base* owner, BB_Base* target, i32 team,
                     i16 durability, MeshObject* mesh, u8 shaderMode, i32 life, i32 fireChance)
{
    SetTrail(start, 0.05f, 3, blendMode, nullptr, colour);
    SetHits({.owner = owner, .target = target, .testSegments = 1, .team = team});
    Durability = durability;
    Mesh = mesh;
    ShaderMode = AllowedShaderMode(shaderMode);
    Life = life;
    FireChance = fireChance;
    HitMask = kHitStage | kHitByWeapons;
    // Starting at Age 0 makes the first Orbit with an owner pick an offset at once, since 0 % 100
    // is 0, so the zero OrbitOffset below is replaced before it is used.
    Age = 0;
    CrystalState = 0;
    StateTimer = 0;
    Velocity = Vec3();
    OrbitOffset = Vec3();
}

// The kind check must come before the cast, since lockTarget belongs to CRobot_Base and an owner
// may be another kind of object. Null means no owner, an owner that is not a unit, or nothing
// locked.
BB_Base* LZ_Cristal::OwnerLockTarget() const
{
    if (!Owner || !IsUnitKind(Owner->GetKind())) return nullptr;
    return static_cast<CRobot_Base*>(Owner)->lockTarget;
}

// Without an owner, or with one that is not of the robot kind, there is no restriction. A robot
// that is neither neutral nor firing still lets one try in ten through, and a random number is
// drawn in that case alone.
bool LZ_Cristal::OwnerMayAct() const
{
    if (!Owner || Owner->GetKind() != kKindRobot) return true;
    const i32 s = static_cast<const CRobot_Normal*>(Owner)->situation;
    if (s == kSituationNeutral || s == kSituationFiring) return true;
    return BattleDraw() % 10 == 0;
}

// Returns 0 while the crystal is in use and 2 once its life is over and its trail is gone. The
// colour must match the object's class, because Act casts to the silver class on the strength of
// it.
i32 LZ_Cristal::RunAs(CrystalColour colour)
{
    Mat4 spin, out;
    // About 2 degrees a frame, a full turn in 180 frames. The spin stands on the left of the
    // product, so the crystal turns about its own axis and its position in row 3 stays put.
    plat::MatrixRotationY(&spin, 0.034906f);
    plat::MatrixMultiply(&out, &spin, &Laser.World);
    Laser.World = out;

    if (Owner && ObjectGone(Owner)) {
        Owner = nullptr;
        // The ++Age below then passes Life, so a crystal whose owner is gone starts to retire in
        // this same frame.
        Age = Life;
    }
    if (Target) {
        if (const Mat4* aim = Target->GetTargetMatrix(); aim && IsUnitKind(Target->GetKind())) {
            auto* unit = static_cast<CRobot_Base*>(Target);
            const Vec3 v = Position() - aim->Row(3);
            // The vector runs from the unit to the crystal and replaces the stored one only if it
            // is shorter, so a nearer threat is kept.
            if (plat::Vec3Length(&v) < plat::Vec3Length(&unit->nearestThreat)) unit->nearestThreat = v;
        }
        if (ObjectGone(Target)) {
            // The state must go back to orbit along with the pointer: Approach returns at once
            // without a target and would leave the crystal stuck in state 1.
            Target = nullptr;
            CrystalState = 0;
            StateTimer = 0;
        }
    }

    switch (CrystalState) {
    case 0: Orbit(colour); break;
    case 1: Approach(colour); break;
    case 2: Act(colour); break;
    default: break;
    }

    ++Age;
    if (Age <= Life) {
        Laser.AddPoint(Position());
        if (Age % 6 == 0) {
            // Three separate statements fix the draw order as x, y, z. As arguments of one call,
            // their order would be up to the compiler.
            const f32 x = BattleFraction() * 0.02f - 0.01f;
            const f32 y = BattleFraction() * 0.02f - 0.01f;
            const f32 z = BattleFraction() * 0.02f - 0.01f;
            const Vec3 v(x, y, z);
            const Vec3 p = Position();
            const WeaponWorld& w = CurrentWeaponWorld();
            if (auto* glitter = NewObject<BB_MSmoke>(w.effects, 1))
                glitter->Set(&p, 0.01f, &v, 1, w.Texture(32), kOpaqueWhite, static_cast<u16>(-4));
        }
        QueueMeshDraw(this);
        return 0;
    }
    HitMask = 0;
    // After its life, the trail loses one point a frame. A shooter also waits for Age to reach
    // Life + 20, so with a life of 3000 it ends no earlier than 3020; the other colours end as
    // soon as the trail is empty.
    const bool shooter = colour == kCrystalRed || colour == kCrystalBlue || colour == kCrystalGreen;
    if (Laser.Count > 0)
        Laser.RemovePoint();
    else if (Age >= (shooter ? Life + 20 : Life))
        return 2;
    return 0;
}

void LZ_Cristal::Orbit(CrystalColour colour)
{
    if (!Owner) return;
    if (Age % 100 == 0) {
        const f32 x = BattleFraction() * 3.0f - 1.5f;
        const f32 y = BattleFraction() * 1.0f;
        const f32 z = BattleFraction() * 3.0f - 1.5f;
        OrbitOffset = Vec3(x, y, z);
    }
    const Mat4* aim = Owner->GetTargetMatrix();
    // An owner without a target matrix leaves the origin as the centre.
    const Vec3 q = (aim ? aim->Row(3) : Vec3()) + OrbitOffset;
    Vec3 to = q - Position();
    const f32 d = plat::Vec3Length(&to);
    // Holds the crystal about 2 units from the offset point. At d = 2 the speed is 0, at 2.2 it is
    // 0.1, from 2.4 outward it stays at 0.2, and below 2 it turns negative and backs the crystal
    // away, by 0.2 at most.
    const f32 s = std::clamp(d / 2.0f - 1.0f, -0.2f, 0.2f);
    plat::Vec3Normalize(&to, &to);
    Velocity = to * s;
    Decide(colour);
    AddMatrixTranslation(&Laser.World, &Velocity);
    Benefit(colour);
}

void LZ_Cristal::Decide(CrystalColour colour)
{
    switch (colour) {
    case kCrystalRed:
    case kCrystalBlue:
    case kCrystalGreen: {
        BB_Base* lock = OwnerLockTarget();
        // The roll stands before the lock test, so a number is drawn each frame even with nothing
        // locked. When roll and lock both succeed but the owner may not act, the try is lost, and
        // red gets no second roll.
        if (Succeeds(BattleDraw() % RollRange(colour), FireChance) && lock) {
            if (OwnerMayAct()) {
                Target = lock;
                CrystalState = 1;
            }
        } else if (colour == kCrystalRed) {
            // Red alone has a second chance: firing from where it floats.
            if (Succeeds(BattleDraw() % 1000, FireChance) && lock && OwnerMayAct()) {
                // Goes straight to Act without Approach, so StateTimer has to be zeroed here: Act
                // fires at 0 only.
                Target = lock;
                CrystalState = 2;
                StateTimer = 0;
            }
        }
        break;
    }
    case kCrystalSilver:
        // Silver needs neither a lock target nor the owner's leave. Target may become null here,
        // and SpawnChild does not use it.
        if (Succeeds(BattleDraw() % RollRange(colour), FireChance)) {
            Target = OwnerLockTarget();
            CrystalState = 2;
            StateTimer = 0;
        }
        break;
    default:
        break;
    }
}

void LZ_Cristal::Benefit(CrystalColour colour)
{
    if (colour != kCrystalGold && colour != kCrystalHeal) return;
    if (colour == kCrystalGold && Age % 60 == 0 && Owner && Owner->GetKind() == kKindRobot) {
        auto* robot = static_cast<CRobot_Normal*>(Owner);
        robot->AddEnergy(30.0f);
        robot->AddBoostGauge(50);
    }
    // One point every 15 frames, so 4 in 60. The lower bound keeps a robot at 0 hp from being
    // revived, the upper one stops at hpMax, and the cast gives null for an owner that is not a
    // CRobot_Normal.
    if (colour == kCrystalHeal && Age % 15 == 0)
        if (auto* robot = dynamic_cast<CRobot_Normal*>(Owner); robot && robot->hp > 0 && robot->hp < robot->hpMax)
            ++robot->hp;
    // The ring appears at this rate even when the owner had nothing to gain.
    if (Age % 60 == 0) {
        const WeaponWorld& w = CurrentWeaponWorld();
        const Vec3 p = Position();
        if (auto* ring = NewObject<BB_Circle>(w.effects, 3))
            ring->Set(&p, 0.0f, 1, w.Texture(34), kOpaqueWhite, 3, 0.02f, this);
    }
}

void LZ_Cristal::Approach(CrystalColour colour)
{
    if (!Target) return;
    const Mat4* aim = Target->GetTargetMatrix();
    if (aim) {
        Vec3 p = aim->Row(3);
        // Blue heads for a point 8 units above the target, and its range of 7 is measured to that
        // point.
        if (colour == kCrystalBlue) p.y += 8.0f;
        Vec3 to = p - Position();
        const f32 d = plat::Vec3Length(&to);
        plat::Vec3Normalize(&to, &to);
        Velocity = to * 0.2f;
        const f32 range = colour == kCrystalGreen ? 40.0f : 7.0f;
        // The distance was taken before this frame's move. At 0.2 a frame, a red crystal 27 units
        // from a still target needs about 100 frames to come within 7.
        if (d < range) {
            CrystalState = 2;
            StateTimer = 0;
        }
        AddMatrixTranslation(&Laser.World, &Velocity);
    }
    if (Owner && Owner->GetKind() == kKindRobot) {
        const i32 s = static_cast<CRobot_Normal*>(Owner)->situation;
        // Placed after the range test on purpose of order: an owner that is hit or down calls the
        // crystal back even if it came into range in this very frame.
        if (s == kSituationHit || s == kSituationDown) {
            CrystalState = 0;
            StateTimer = 0;
        }
    }
    if (Target && IsUnitKind(Target->GetKind())) {
        auto* unit = static_cast<CRobot_Base*>(Target);
        // The alert lasts one frame and is added again on each frame of the approach, so it ends
        // by itself when the crystal stops approaching.
        if (unit->lockAlertList.GetHead())
            if (LockAlertNode* alert = unit->lockAlertList.NewNode(1)) {
                alert->kind = 4;
                alert->source = this;
                alert->framesLeft = 1;
            }
    }
}

void LZ_Cristal::Act(CrystalColour colour)
{
    // Shoots or spawns on the first frame of the state, then stays in place for the rest. The 60th
    // call raises the timer to 60 and returns the crystal to orbit.
    if (StateTimer == 0) {
        const bool shooter = colour == kCrystalRed || colour == kCrystalBlue || colour == kCrystalGreen;
        if (shooter && Target)
            Shoot(colour);
        else if (colour == kCrystalSilver && Owner)
            SpawnChild();
    }
    if (++StateTimer > 59) {
        CrystalState = 0;
        StateTimer = 0;
    }
}

// Needs a Target, which Act has checked. The shots carry the crystal's Owner and Team, so they
// count as the owner's own.
void LZ_Cristal::Shoot(CrystalColour colour)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    // Aims a copy, so the crystal's own matrix keeps its spin. If the target has no matrix, the
    // shot leaves along the crystal's current facing.
    Matrix m = Laser.World;
    if (const Mat4* aim = Target->GetTargetMatrix()) m.MatrixLookAtPoint(aim->Row(3), Vec3(0, 1, 0));
    // The red and the blue beam hit alike and fly straight for 300 frames.
    const WeaponHit beamHit{.owner = Owner, .target = nullptr, .damage = 25, .downValue = 40, .knockback = 0.02f,
                            .hitFlags = 2, .rehitInterval = 10, .testSegments = 1, .team = Team};
    if (colour == kCrystalRed) {
        if (auto* beam = NewObject<LZ_Beam>(w.weapons, 1))
            beam->Set({.start = &m, .width = 0.15f, .maxPoints = 30, .blendMode = 1, .texture = w.Texture(0),
                       .colour = kOpaqueWhite},
                      {.speed = 0.75f, .turnRate = 0.0f, .life = 300}, beamHit, 0);
    } else if (colour == kCrystalBlue) {
        if (auto* beam = NewObject<LZ_ThunderBeam>(w.weapons, 1)) {
            beam->Set({.start = &m, .width = 0.3f, .maxPoints = 30, .blendMode = 1, .texture = w.Texture(4),
                       .colour = kOpaqueWhite},
                      {.speed = 1.0f, .turnRate = 0.0f, .life = 300}, beamHit, 0);
            beam->TrailFlag = 0;
            beam->TrailFactor = 1.0f;
        }
    } else if (auto* laser = NewObject<LZ_HiLaser2>(w.weapons, 1)) {
        laser->SetEx({.start = &m, .width = 0.28f, .maxPoints = 200, .blendMode = 1, .texture = w.Texture(29),
                      .colour = kOpaqueWhite},
                     {.speed = 1.5f, .turnRate = 0.0f, .life = 40},
                     {.owner = Owner, .target = Target, .damage = 5, .downValue = 41, .knockback = 0.0f, .hitFlags = 3,
                      .rehitInterval = 5, .testSegments = 200, .team = Team},
                     0, nullptr, 0);
        laser->TrailFlag = 0;
        laser->TrailFactor = 2.0f;
    }
    const Vec3 p = Position();
    if (auto* flash = NewObject<BB_ExplodeBeam>(w.effects, 1)) flash->Set(&p, 1.5f, 1, w.Texture(10), kOpaqueWhite);
    PlayBattleSound(0, p);
}

void LZ_Cristal::SpawnChild()
{
    // Valid for a silver crystal alone, which Act ensures through the colour.
    auto* self = static_cast<LZ_Cristal_Silver*>(this);
    Mat4 m;
    plat::MatrixTranslation(&m, Position().x, Position().y, Position().z);
    // The child's colour also serves as the index into both tables. One roll in a hundred gives
    // another silver crystal, which copies the tables and can spawn in turn.
    const CrystalKind kind = CrystalKindForRoll(BattleDraw());
    // The child inherits the whole table, so Silver and Heal children of a
    // Silver crystal are drawn too.
    MakeCrystal(kind, &m, Owner, OwnerLockTarget(), Team, self->SpawnMeshes[kind.colour],
                self->SpawnShaderModes[kind.colour], &self->SpawnMeshes[0], &self->SpawnShaderModes[0], kSpawnEntries);
    const WeaponWorld& w = CurrentWeaponWorld();
    const Vec3 p = Position();
    if (auto* ring = NewObject<BB_Circle>(w.effects, 3))
        ring->Set(&p, 0.0f, 1, w.Texture(34), kOpaqueWhite, 3, 0.05f, this);
}

i32 LZ_Cristal::OnHitByWeapon(const Vec3* contact)
{
    if (!contact) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    // Durability of exactly 0 still survives and gives sparks; the burst needs a value below 0.
    // Clearing HitMask first takes the crystal out of further hits.
    if (Durability < 0) {
        HitMask = 0;
        if (auto* blast = NewObject<BB_ExplodeMissile>(w.effects, 2))
            blast->Set(contact, 4.0f, 1, w.Texture(2), kOpaqueWhite, 0);
        PlayBattleSound(3, *contact);
        // Shot down means retiring now, whatever the colour's life.
        Age = Life;
        return 0;
    }
    for (int i = 0; i < 5; ++i) {
        const f32 x = (BattleFraction() * 0.6f - 0.3f) * 0.5f;
        const f32 y = (BattleFraction() * 0.6f - 0.3f) * 0.6f;
        const f32 z = (BattleFraction() * 0.6f - 0.3f) * 0.5f;
        const Vec3 v(x, y, z);
        if (auto* spark = NewObject<BB_Tiri2>(w.effects, 1))
            spark->Set(contact, 0.015f, 0.015f, 0.3f, 0.0f, &v, 1, w.Texture(26), kOpaqueWhite, 255);
    }
    return 0;
}

// A crystal without a target ignores the stage. One with a target is put on the contact point and
// sent back to orbit; StateTimer can stay as it is, since Decide and Approach zero it before they
// enter state 2.
i32 LZ_Cristal::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!Target || !point) return 0;
    Laser.World.m[3][0] = point->x;
    Laser.World.m[3][1] = point->y;
    Laser.World.m[3][2] = point->z;
    CrystalState = 0;
    return 0;
}

// Hands over the robot's crystals to live teammates among the first 10 table entries. With none
// found they keep their owner, and the early return also prevents a modulo by zero below.
void PassCrystalsToTeammates(CRobot_Normal& robot, CRobot_Base* const* table, i32 count, CList<BB_Base>* weapons)
{
    i32 candidates[10];
    i32 found = 0;
    for (i32 i = 0; i < count && i < 10; ++i) {
        const CRobot_Base* r = table[i];
        if (r && r != &robot && r->team == robot.team && r->state == kRobotStateLive) candidates[found++] = i;
    }
    if (found == 0 || !weapons || !weapons->GetHead()) return;
    // Head and tail are markers rather than weapons, so the walk starts after one and stops at the
    // other.
    for (BB_Base* o = weapons->GetHead()->next; o && o != weapons->GetTail(); o = o->next) {
        auto* crystal = dynamic_cast<LZ_Cristal*>(o);
        if (!crystal || crystal->Owner != &robot) continue;
        // Drawn anew for each crystal, so they can spread over several teammates.
        crystal->Owner = table[candidates[BattleDraw() % static_cast<u32>(found)]];
    }
}

// Both tables get defined values here because MakeCrystal may fill just part of them.
LZ_Cristal_Silver::LZ_Cristal_Silver()
{
    SpawnMeshes.Create(kSpawnEntries);
    for (i32 i = 0; i < kSpawnEntries; ++i) SpawnMeshes[i] = nullptr;
    SpawnShaderModes.Create(kSpawnEntries);
    SpawnShaderModes.Fill(0);
}

LZ_Cristal_Silver::~LZ_Cristal_Silver()
{
    SpawnShaderModes.Release();
    SpawnMeshes.Release();
}
