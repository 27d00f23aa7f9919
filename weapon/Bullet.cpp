/*
 * Flies and detonates bullets, missiles, shells and fireballs. Each Run drops partners that are
 * gone, moves the shot and warns its target; while the shot lives it adds trail points, and
 * afterwards it shrinks away until Run returns 2. Hit handlers do not remove a shot: they spawn
 * effects and, where the hit is final, set Life to an ending value that the next Run acts on. Life
 * counts down in some classes and up in others, so a handler must match its own Run. Battle draws
 * are taken in separate statements, which keeps their order fixed.
 */
#include "weapon/Bullet.h"

#include "app/core/Application.h"
#include "engine/graphics/MatrixHelpers.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/LineEffect.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/Burner.h"
#include "weapon/effects/Explode.h"
#include "weapon/effects/Flash.h"
#include "weapon/effects/Smoke.h"
#include "weapon/effects/Spark.h"
#include "weapon/effects/Wind.h"

namespace {

Vec3 AimPoint(const Mat4& m) { return Vec3(m.m[3][0], m.m[3][1], m.m[3][2]); }

// Turned in its own frame by whole degrees of yaw, then pitch.
Mat4 TurnedYawPitch(const Mat4& m, f32 yawDegrees, f32 pitchDegrees)
{
    Mat4 ry, rx, t, out;
    plat::MatrixRotationY(&ry, yawDegrees * plat::kDegToRad);
    plat::MatrixRotationX(&rx, pitchDegrees * plat::kDegToRad);
    plat::MatrixMultiply(&t, &ry, &rx);
    // The turns stand left of m, so they act about its own axes and its position row comes through
    // unchanged.
    plat::MatrixMultiply(&out, &t, &m);
    return out;
}

// One battle draw as whole degrees -15 to 15.
f32 SpreadDegrees() { return static_cast<f32>(static_cast<i32>(BattleDraw() % 31u) - 15); }

void Burner(LZ_Basic& shot, f32 a, f32 b, f32 ball)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    const Vec3 p = shot.Position();
    const Vec3 still;
    if (auto* flame = NewObject<BB_Burner>(w.effects, 1))
        flame->Set(&p, a, b, 1, w.Texture(8), 0x80FFFFFFu, &shot, &shot.Laser.World, 0);
    if (auto* glow = NewObject<BB_BurnerBall>(w.effects, 1))
        glow->Set(&p, ball, &still, 1, w.Texture(9), 0xFFFFFFFFu, &shot, &shot.Laser.World, 4);
}

void Smoke(LZ_Bullet& shot, f32 size, u16 alphaStep)
{
    // The draws are taken before the puff is asked for, so their number is the same when none can
    // be made. The puff drifts backwards at 0.1 with a jitter of up to 0.01 on each axis.
    const f32 x = BattleFraction() * 0.02f - 0.01f;
    const f32 y = BattleFraction() * 0.02f - 0.01f;
    const f32 z = BattleFraction() * 0.02f - 0.01f;
    const Vec3 v = Vec3(x, y, z) - shot.Forward() * 0.1f;
    const Vec3 p = shot.Position();
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* puff = NewObject<BB_MSmoke>(w.effects, 1))
        puff->Set(&p, size, &v, 0, w.Texture(17), 0xFFFFFFFFu, alphaStep);
}

// The burst of the shells: a long-lived explosion sheet. Draws its length, then its size.
void ShellBurst(const Vec3& point, const Vec3& velocity, f32 sizeBase, f32 sizeRange)
{
    const f32 ra = BattleFraction();
    // The base is the smallest size and the range is added on top: 3 and 7 give sizes from 3 to
    // 10.
    const f32 size = sizeBase + BattleFraction() * sizeRange;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* e = NewObject<BB_Explode5>(w.effects, 3))
        e->SetEx(&point, size, &velocity, 0, w.Texture(3), 0xFFFFFFFFu, 18, 2.0f + ra, 0.96f, 0);
}

// Five low bursts thrown mostly upward (shell and carrier hits).
void GroundBursts(const Vec3& point, i32 count)
{
    // Each burst takes four battle draws, the velocity first and then the size, so a count of 5
    // takes 20.
    for (i32 i = 0; i < count; ++i) {
        const f32 x = BattleFraction() * 0.04f - 0.02f;
        const f32 y = BattleFraction() * 0.17f;
        const f32 z = BattleFraction() * 0.04f - 0.02f;
        VisualBurst(point, Vec3(x, y, z), 3.0f + BattleFraction() * 7.0f);
    }
}

// One centre burst and `count` sparks along (sign 1) or against (-1) the flight.
void ShellBursts(const LZ_Bullet& shell, const Vec3& point, i32 count, f32 sizeBase, f32 sizeRange, f32 sBase,
                 f32 sRange, f32 sign)
{
    // The flight direction is normalized so that s alone sets how fast the sparks travel. The
    // centre burst takes two battle draws and each spark six: 8 sparks make 50 in all.
    Vec3 f = shell.Forward();
    plat::Vec3Normalize(&f, &f);
    ShellBurst(point, Vec3(), sizeBase, sizeRange);
    for (i32 i = 0; i < count; ++i) {
        const f32 x = BattleFraction() * 0.04f - 0.02f;
        const f32 y = BattleFraction() * 0.04f - 0.02f;
        const f32 z = BattleFraction() * 0.04f - 0.02f;
        const f32 s = sBase + BattleFraction() * sRange;
        ShellBurst(point, Vec3(x, y, z) + f * (s * sign), sizeBase, sizeRange);
    }
}

void SoundAndShake(i32 sound, const Vec3& soundAt, f32 distance, f32 factor)
{
    // The distance is passed in apart from the sound's place, since some callers measure from the
    // shell but sound the contact. Out of hearing, the shake is still tried, as it has its own
    // limit.
    if (distance <= kSoundRange) PlayBattleSound(sound, soundAt);
    ShakeCamera(distance, factor);
}

// Burning debris thrown out around a missile's blast, then its sound and shake.
void DebrisAndBang(const Vec3& at, i32 pieces)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    for (i32 i = 0; i < pieces; ++i) {
        const f32 x = BattleFraction() * 0.56f - 0.28f;
        const f32 y = BattleFraction() * 0.25f;
        const f32 z = BattleFraction() * 0.56f - 0.28f;
        const Vec3 v(x, y, z);
        // A piece starts five frames of its own travel out from the centre: a sideways speed of
        // 0.28 puts it 1.4 away.
        const Vec3 from = at + v * 5.0f;
        if (auto* piece = NewObject<BB_BP>(w.effects, 1)) piece->Set(&from, 1.0f, &v, 0, nullptr, 0xFFFFFFFFu, 200);
    }
    SoundAndShake(4, at, DistanceToEye(at), 1.5f);
}

}  // namespace

void SetBody(LZ_Standard& weapon, const WeaponBody& body)
{
    weapon.Durability = body.durability;
    weapon.Mesh = body.mesh;
    weapon.ShaderMode = AllowedShaderMode(body.shaderMode);
}

i8 AllowedShaderMode(u8 requested)
{
    // The player's video setting wins over the weapon's request, and 0 stands for no shader.
    return GetApplication()->video.disableShader ? 0 : static_cast<i8>(requested);
}

void VisualBurst(const Vec3& point, const Vec3& velocity, f32 size)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    // This is the class the damaging blasts use too, but here it goes into the plain effects list
    // with no owner and with default hit values.
    if (auto* e = NewObject<BB_GrenadeExplode>(w.effects, 3))
        e->Set(&point, size, &velocity, 0, w.Texture(3), 0xFFFFFFFFu, nullptr, {});
}

// Doubling (scale 2) is exact in floating point, so a doubled burst draws
// exactly the values the doubled constants would.
void BlastBursts(const Vec3& point, f32 scale)
{
    // Each round makes one narrow, upward burst and one wide, flat burst of four draws each, so
    // the loop makes 16 bursts from 64 draws. The scale is applied after drawing, so it changes
    // sizes and speeds but not the draws: scale 2 gives sizes from 6 to 20.
    for (i32 i = 0; i < 8; ++i) {
        {
            const f32 x = scale * (BattleFraction() * 0.04f - 0.02f);
            const f32 y = scale * (BattleFraction() * 0.17f);
            const f32 z = scale * (BattleFraction() * 0.04f - 0.02f);
            VisualBurst(point, Vec3(x, y, z), scale * (3.0f + BattleFraction() * 7.0f));
        }
        const f32 x = scale * (BattleFraction() * 0.1f - 0.05f);
        const f32 y = scale * (BattleFraction() * 0.01f);
        const f32 z = scale * (BattleFraction() * 0.1f - 0.05f);
        VisualBurst(point, Vec3(x, y, z), scale * (3.0f + BattleFraction() * 7.0f));
    }
}

f32 DistanceToEye(const Vec3& p)
{
    const Vec3 d = p - WeaponCameraEye();
    return plat::Vec3Length(&d);
}

void ShakeCamera(f32 distance, f32 factor)
{
    i32* shake = CurrentWeaponWorld().cameraShake;
    // Written as a negated test so that a distance that is not a number is turned away as well.
    if (!shake || !(distance <= 30.0f)) return;
    const f32 length = (30.0f - distance) * factor;
    // At a distance of 20 with factor 1.5 the length is 15. It replaces only a smaller value, so a
    // weak blast does not shorten the shake of a strong one.
    if (static_cast<f32>(*shake) < length) *shake = static_cast<i32>(length);
}

void QueueMeshDraw(BB_Base* weapon)
{
    CList<LazerXDrawNode>* list = CurrentWeaponWorld().meshDraws;
    if (!list) return;
    // The node keeps a plain pointer, so the weapon must outlive it.
    if (LazerXDrawNode* node = list->NewNodeFront(1)) node->object = weapon;
}

// ---- the shared flight steps ----

void LZ_Bullet::DropGonePartners()
{
    // The Run methods call this before anything else, because the homing and warning steps that
    // follow read through Target.
    if (ObjectGone(Owner)) Owner = nullptr;
    if (ObjectGone(Target)) Target = nullptr;
}

void LZ_Bullet::Advance()
{
    Mat4 t, out;
    plat::MatrixTranslation(&t, 0.0f, 0.0f, Speed);
    // With the translation on the left, the step is taken along the shot's own forward axis; the
    // other order would move it along the world's Z axis.
    plat::MatrixMultiply(&out, &t, &Laser.World);
    Laser.World = out;
}

void LZ_Bullet::Home(bool giveUp)
{
    if (!Target || TurnRate == 0.0f) return;
    const Mat4* aim = Target->GetTargetMatrix();
    if (!aim) return;
    Vec3 d = AimPoint(*aim) - Position();
    plat::Vec3Normalize(&d, &d);
    Matrix m(Laser.World);
    m.MatrixTurnToDirectionLimited(d, TurnRate);
    Laser.World = m;
    const Vec3 f = Forward();
    // Tested after the turn: a negative dot product means the target is still more than 90 degrees
    // off the nose. It is then dropped for good and the shot flies straight on. Callers that pass
    // false keep circling back instead.
    if (giveUp && plat::Vec3Dot(&d, &f) < 0.0f) Target = nullptr;
}

void LZ_Bullet::ReportThreat()
{
    CRobot_Base* robot = AsUnit(Target);
    if (!robot) return;
    const Mat4* aim = Target->GetTargetMatrix();
    if (!aim) return;
    const Vec3 v = Position() - AimPoint(*aim);
    // Shots on the same target share this one vector, and the shortest wins: with 8 stored, a shot
    // 5 away replaces it and one 9 away does not. It points from the target to the shot.
    if (plat::Vec3Length(&v) < plat::Vec3Length(&robot->nearestThreat)) robot->nearestThreat = v;
}

void LZ_Bullet::AddLockAlert()
{
    CRobot_Base* robot = AsUnit(Target);
    if (!robot) return;
    if (LockAlertNode* node = robot->lockAlertList.NewNode(1)) {
        node->kind = 3;
        node->source = this;
        // The alert is given a single frame, so a shot in flight adds a new one in each Run and
        // the warning lapses soon after it stops.
        node->framesLeft = 1;
    }
}

void LZ_Bullet::FadeOut()
{
    // Zeroing the speed pins the shot where it ended. Callers that change Speed on the way must
    // call this afterwards in every fading run, or it would creep on. One trail point goes per
    // call, so 20 points take 20 runs.
    Speed = 0.0f;
    HitMask = 0;
    if (Laser.Count > 0) Laser.RemovePoint();
}

// ---- bullet ----

i32 LZ_Bullet::Run()
{
    DropGonePartners();
    Advance();
    Home(true);
    ReportThreat();
    Life -= 1;
    if (Life > 0) {
        Laser.AddPoint(Position());
        AddLockAlert();
        return 0;
    }
    // Unlike FadeOut this thins the trail and keeps its points. A width of 0.055 falls to 0.005 on
    // the fifth run, which returns 2. Life is pinned at 0 so that it does not count on downwards.
    HitMask = 0;
    Life = 0;
    Width -= 0.01f;
    return Width < 0.01f ? 2 : 0;
}

i32 LZ_Bullet::GetDamageType() const { return 1; }

void LZ_Bullet::Set(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit)
{
    SetTrail(trail);
    SetHits(hit);
    Speed = flight.speed;
    TurnRate = flight.turnRate;
    Life = flight.life;
    // Set after the hit values; kHitByWeapons is what lets other weapons strike the bullet in
    // turn.
    HitMask = kHitRobots | kHitStage | kHitWeapons | kHitByWeapons;
}

void LZ_Bullet::SetEx(const WeaponTrail& trail, const WeaponFlight& flight, const WeaponHit& hit,
                      const WeaponBody& body)
{
    Set(trail, flight, hit);
    SetBody(*this, body);
}

// The common burst for robots, walls and weapons. It takes 3 draws for the explosion, 25 for the
// five streaks and 9 for the three sparks, 37 in all. Without a point nothing happens and the
// bullet flies on.
i32 LZ_Bullet::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    if (!point) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    {
        const f32 x = BattleFraction() * 0.004f - 0.002f;
        const f32 y = BattleFraction() * 0.004f - 0.002f;
        const f32 z = BattleFraction() * 0.004f - 0.002f;
        const Vec3 v(x, y, z);
        if (auto* e = NewObject<BB_Explode>(w.effects, 2)) e->Set(point, 0.5f, &v, 1, w.Texture(2), 0xFFFFFFFFu);
    }
    for (i32 i = 0; i < 5; ++i) {
        const f32 x = BattleFraction() * 0.2f - 0.1f;
        const f32 y = BattleFraction() * 0.2f - 0.1f;
        const f32 z = BattleFraction() * 0.2f - 0.1f;
        const Vec3 v(x, y, z);
        const f32 a = BattleFraction() * 360.0f;
        const f32 s = BattleFraction() * 1.25f + 0.25f;
        if (auto* e = NewObject<BB_EffectBeam>(w.effects, 1))
            e->Set(point, 0.025f, s, &v, 1, w.Texture(21), 0xFFFFFFFFu, a);
    }
    for (i32 i = 0; i < 3; ++i) {
        const f32 x = (BattleFraction() * 0.6f - 0.3f) * 0.5f;
        const f32 y = (BattleFraction() * 0.6f - 0.3f) * 0.5f;
        const f32 z = (BattleFraction() * 0.6f - 0.3f) * 0.5f;
        const Vec3 v(x, y, z);
        if (auto* e = NewObject<BB_Tiri2>(w.effects, 1))
            e->Set(point, 0.015f, 0.015f, 0.3f, 0.0f, &v, 1, w.Texture(26), 0xFFFFFFFFu, 255);
    }
    PlayBattleSound(15, *point);
    Life = 0;
    return 0;
}

i32 LZ_Bullet::OnHitGuard(const Vec3* point, LASERNODE*, BB_Base*, const Mat4* guard)
{
    if (!point) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* e = NewObject<BB_ExplodeBeam>(w.effects, 1)) e->Set(point, 1.0f, 1, w.Texture(22), 0xFFFFFFFFu);
    // Without a guard matrix the sparks spread around the bullet's own frame.
    const Mat4 base = guard ? *guard : Laser.World;
    for (i32 i = 0; i < 5; ++i) {
        const f32 k = static_cast<f32>(BattleDraw() % 360u);
        Mat4 ry, rx, t, m;
        plat::MatrixRotationY(&ry, k * plat::kDegToRad);
        // After a random yaw, the quarter-turn of pitch tips the forward axes from the level plane
        // into the upright one, so the sparks fan out across the guard's face and not along its
        // forward axis.
        plat::MatrixRotationX(&rx, 90.0f * plat::kDegToRad);
        plat::MatrixMultiply(&t, &ry, &rx);
        plat::MatrixMultiply(&m, &t, &base);
        const f32 width = BattleFraction() * 0.04f + 0.01f;
        if (auto* spark = NewObject<LZ_LineEffect>(w.weapons, 1)) {
            spark->Set(&m, width, 20, 0.5f, 1, w.Texture(21), 0xFFFFFFFFu, 8);
            spark->TrailFlag = 0;
            spark->TrailFactor = 1.0f;
        }
    }
    // Hearing range is judged at the contact, while the sound is placed at the bullet.
    if (WithinSoundRange(*point)) PlayBattleSound(7, Position());
    Life = 0;
    return 0;
}

i32 LZ_Bullet::OnHitMap(const Vec3* point, LASERNODE* segment, const Vec3*)
{
    // The call is virtual, so a class that overrides OnHitRobot changes its wall hits too, unless
    // it overrides this as well.
    return OnHitRobot(point, segment, nullptr);
}

i32 LZ_Bullet::OnHitWeapon(const Vec3* contact) { return OnHitRobot(contact, nullptr, nullptr); }
i32 LZ_Bullet::OnHitByWeapon(const Vec3* contact) { return OnHitRobot(contact, nullptr, nullptr); }

// ---- missiles ----

i32 LZ_Missile::Run()
{
    DropGonePartners();
    Advance();
    Home(false);
    ReportThreat();
    Life -= 1;
    if (Life < 1) {
        FadeOut();
        // An empty trail alone is not enough: after a hit has set Life to 0, the twentieth run
        // brings it to -20 and may end the missile, however short its trail was.
        return Laser.Count == 0 && Life < -19 ? 2 : 0;
    }
    Laser.AddPoint(Position());
    if (Life % 4 == 1) Burner(*this, 0.35f, 0.7f, 0.2f);
    QueueMeshDraw(this);
    AddLockAlert();
    return 0;
}

// Every kind of hit explodes the missile the same way.
i32 LZ_Missile::OnHitRobot(const Vec3* point, LASERNODE* segment, BB_Base*)
{
    return OnHitMap(point, segment, nullptr);
}
i32 LZ_Missile::OnHitGuard(const Vec3* point, LASERNODE* segment, BB_Base*, const Mat4*)
{
    return OnHitMap(point, segment, nullptr);
}
i32 LZ_Missile::OnHitWeapon(const Vec3* contact) { return OnHitMap(contact, nullptr, nullptr); }
i32 LZ_Missile::OnHitByWeapon(const Vec3* contact) { return OnHitMap(contact, nullptr, nullptr); }

i32 LZ_Missile::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    // A missile already ended this frame has Life 0, so a second contact before its next Run does
    // not explode it again.
    if (!point || Life <= 0) return 0;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (auto* e = NewObject<BB_ExplodeMissile>(w.effects, 2)) e->Set(point, 4.0f, 1, w.Texture(3), 0xFFFFFFFFu, 0);
    PlayBattleSound(3, *point);
    Life = 0;
    return 0;
}

i32 LZ_Missile2::Run()
{
    DropGonePartners();
    Advance();
    Home(false);
    ReportThreat();
    Speed -= 0.002f;
    // The carrier slows to a crawl but does not stop while it lives: from 0.24 it reaches this
    // floor after 100 runs.
    if (Speed < 0.04f) Speed = 0.04f;
    // Life counts up here and picks the phase: powered flight below 110, coasting without new
    // trail points to 140, releasing warheads to 210, then fading. The mesh is no longer queued
    // from 141 on.
    Life += 1;
    if (Life < 110) {
        Laser.AddPoint(Position());
        if (Life % 4 == 1) Burner(*this, 0.6f, 1.2f, 0.3f);
        QueueMeshDraw(this);
        AddLockAlert();
    } else if (Life <= 140) {
        QueueMeshDraw(this);
        AddLockAlert();
    } else if (Life <= 210) {
        // Even values from 142 to 210 release one each, which makes 35 warheads. Each starts at
        // the carrier's place, turned by up to 15 degrees in yaw and in pitch.
        if (Life % 2 == 0) {
            // Draw order yaw, pitch, speed, whether or not the warhead could be made.
            const f32 yaw = SpreadDegrees();
            const f32 pitch = SpreadDegrees();
            const Mat4 m = TurnedYawPitch(Laser.World, yaw, pitch);
            LZ_Missile* warhead = NewObject<LZ_Missile>(CurrentWeaponWorld().weapons, 1);
            const f32 speed = 0.5f + BattleFraction() * 0.2f;
            if (warhead)
                warhead->SetEx({.start = &m, .width = 0.1f, .maxPoints = 20, .blendMode = 0,
                                .texture = CurrentWeaponWorld().Texture(6), .colour = 0x80FFFFFFu},
                               {.speed = speed, .turnRate = 0.3f, .life = 300},
                               {.owner = Owner, .target = Target, .damage = WarheadDamage, .downValue = DownValue,
                                .knockback = Knockback, .hitFlags = HitFlags, .rehitInterval = 10, .testSegments = 1,
                                .team = Team},
                               {.durability = 1, .mesh = WarheadMesh, .shaderMode = 0});
        }
        // The trail is eaten away during the release as well, so less of it is left for the fade.
        if (Laser.Count > 0) Laser.RemovePoint();
        AddLockAlert();
    } else {
        FadeOut();
        if (Laser.Count == 0 && Life >= 320) return 2;
    }
    return 0;
}

i32 LZ_Missile2::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point || Life >= 300) return 0;
    GroundBursts(*point, 5);
    PlayBattleSound(3, *point);
    // Jumping to 300 skips any warheads not yet released. The next Run fades, and 320, the
    // earliest end, comes 20 runs after the hit. The test above keeps a second contact from
    // bursting again.
    Life = 300;
    return 0;
}

i32 LZ_Missile2::SetOption(MeshObject* warheadMesh, i32 warheadDamage)
{
    // Both values are read as each warhead is made, so they must be in place before Life reaches
    // 141.
    WarheadMesh = warheadMesh;
    WarheadDamage = warheadDamage;
    return 0;
}

i32 LZ_Missile3::SetOption(const Vec3* launchVelocity)
{
    if (launchVelocity) LaunchVelocity = *launchVelocity;
    return 0;
}

i32 LZ_Missile3::Run()
{
    ExplosionsThisFrame = 0;
    DropGonePartners();
    // The missile is first thrown: only its position moves, so its heading stays as launched while
    // it falls. Thirty such runs take 0.18 off the upward speed. The engine sound at 29 comes one
    // run before powered flight.
    if (Life < 30) {
        Laser.World.m[3][0] += LaunchVelocity.x;
        Laser.World.m[3][1] += LaunchVelocity.y;
        Laser.World.m[3][2] += LaunchVelocity.z;
        LaunchVelocity.y -= 0.006f;
        if (Life == 29) PlayBattleSound(14, Position());
    } else {
        Advance();
        // The engine runs straight at first and homing begins only past 50, so the missile gathers
        // speed before it turns.
        if (Life > 50) Home(false);
        Speed += 0.003f;
        // Gaining 0.003 a run, a start at 0.1 takes 200 runs to reach this cap.
        if (Speed > 0.7f) Speed = 0.7f;
        Smoke(*this, 0.4f, 0xFFFEu);
    }
    ReportThreat();
    Life += 1;
    if (Life > Lifetime) {
        FadeOut();
        // Both must hold: a long trail may need more than 20 runs to empty, and a short one still
        // waits for them.
        if (Laser.Count == 0 && Life >= Lifetime + 20) return 2;
        return 0;
    }
    Laser.AddPoint(Position());
    if (Life > 29 && Life % 4 == 1) Burner(*this, 0.6667f, 2.0f, 1.0f);
    QueueMeshDraw(this);
    AddLockAlert();
    return 0;
}

i32 LZ_Missile3::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    // Once the flight has ended, further contacts in the same frame or during the fade are
    // ignored.
    if (!point || Life >= EndOfFlight()) return 0;
    Explode(point);
    Life = EndOfFlight();
    return 0;
}
i32 LZ_Missile3::OnHitGuard(const Vec3* point, LASERNODE* segment, BB_Base* robot, const Mat4*)
{
    // The qualified call stays with this class's handler even where a derived class overrides
    // OnHitRobot.
    return LZ_Missile3::OnHitRobot(point, segment, robot);
}
i32 LZ_Missile3::OnHitMap(const Vec3* point, LASERNODE* segment, const Vec3*)
{
    return LZ_Missile3::OnHitRobot(point, segment, nullptr);
}

// A missile with durability left explodes and flies on.
i32 LZ_Missile3::OnHitWeapon(const Vec3* contact)
{
    if (!contact || Life >= EndOfFlight()) return 0;
    Explode(contact);
    if (Durability < 1) Life = EndOfFlight();
    return 0;
}
i32 LZ_Missile3::OnHitByWeapon(const Vec3* contact) { return OnHitWeapon(contact); }

void LZ_Missile3::Explode(const Vec3* point)
{
    if (!MayExplode()) return;
    const WeaponWorld& w = CurrentWeaponWorld();
    // The doubled bursts are for show; the one blast below carries the owner, the team and a
    // quarter of the missile's damage. Its velocity is not doubled.
    BlastBursts(*point, 2.0f);
    {
        const f32 x = BattleFraction() * 0.1f - 0.05f;
        const f32 y = BattleFraction() * 0.17f;
        const f32 z = BattleFraction() * 0.1f - 0.05f;
        const Vec3 v(x, y, z);
        if (auto* blast = NewObject<BB_GrenadeExplode>(w.attackEffects, 3))
            blast->Set(point, 15.0f, &v, 0, w.Texture(3), 0xFFFFFFFFu, Owner,
                       {.hitRadius = Spare, .damage = Damage / 4, .downValue = 401, .knockback = 0.6f, .hitFlags = 16,
                        .team = Team});
    }
    // Debris, sound and shake start from the missile itself, which may lie a little away from the
    // contact.
    DebrisAndBang(Position(), 5);
}

i32 LZ_Missile4::Run()
{
    ExplosionsThisFrame = 0;
    DropGonePartners();
    // Only three thrown runs, at an unchanging velocity and without any fall, before the engine
    // takes over.
    if (Life < 3) {
        Laser.World.m[3][0] += LaunchVelocity.x;
        Laser.World.m[3][1] += LaunchVelocity.y;
        Laser.World.m[3][2] += LaunchVelocity.z;
        if (Life == 2) PlayBattleSound(14, Position());
    } else {
        Advance();
        if (Life > 50) Home(false);
        Speed += 0.003f;
        if (Speed > 0.7f) Speed = 0.7f;
        Smoke(*this, 0.2f, 0xFFFCu);
    }
    ReportThreat();
    Life += 1;
    if (Life >= 501) {
        FadeOut();
        // From 500, where Explode puts it, Life reaches 520 on the twentieth run, the earliest
        // end.
        if (Laser.Count == 0 && Life > 519) return 2;
        return 0;
    }
    Laser.AddPoint(Position());
    if (Life > 2 && Life % 4 == 1) Burner(*this, 0.6667f, 1.0f, 0.5f);
    QueueMeshDraw(this);
    AddLockAlert();
    return 0;
}

// Every hit ends it, a weapon hit with durability left included.
void LZ_Missile4::Explode(const Vec3* point)
{
    // Set before the limit is asked, so the flight ends even when the burst itself is refused. No
    // damaging blast is made here, only bursts and debris.
    Life = 500;
    if (!MayExplode()) return;
    BlastBursts(*point, 1.0f);
    DebrisAndBang(Position(), 3);
}

// ---- shells and fireballs ----

i32 LZ_Canon::Run()
{
    DropGonePartners();
    Advance();
    Home(true);
    ReportThreat();
    if (Life % 2 == 0) {
        const WeaponWorld& w = CurrentWeaponWorld();
        const Vec3 p = Position();
        const Vec3 drift = Forward() * 0.1f;
        if (auto* ring = NewObject<BB_WindRing3>(w.effects, 1))
            ring->SetEx(&p, 0.3f, &drift, 1, w.Texture(36), 0xFFFFFFFFu);
    }
    Life -= 1;
    if (Life < 1) {
        FadeOut();
        // A shell goes as soon as its trail is empty, with no least waiting time as the missiles
        // have.
        return Laser.Count == 0 ? 2 : 0;
    }
    Laser.AddPoint(Position());
    QueueMeshDraw(this);
    AddLockAlert();
    return 0;
}

i32 LZ_Canon::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    if (!point) return 0;
    // Sign 1 throws the sparks onward through the target at 0.05 to 1.0 a frame, on top of one
    // burst at the contact.
    ShellBursts(*this, *point, 8, 3.0f, 7.0f, 0.05f, 0.95f, 1.0f);
    SoundAndShake(3, *point, DistanceToEye(Position()), 1.0f);
    Life = 0;
    return 0;
}
i32 LZ_Canon::OnHitGuard(const Vec3* point, LASERNODE* segment, BB_Base*, const Mat4*)
{
    return OnHitRobot(point, segment, nullptr);
}
i32 LZ_Canon::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point) return 0;
    // Against a wall the bursts are thrown upward instead of along the flight, and the shake is
    // measured from the contact.
    GroundBursts(*point, 5);
    SoundAndShake(3, *point, DistanceToEye(*point), 1.0f);
    Life = 0;
    return 0;
}
// A shell with durability left bursts and flies on.
i32 LZ_Canon::OnHitWeapon(const Vec3* contact)
{
    if (!contact) return 0;
    GroundBursts(*contact, 5);
    const Vec3 own = Position();
    SoundAndShake(3, own, DistanceToEye(own), 1.0f);
    // Durability is only read here, so it must already have been lowered by the time this runs.
    if (Durability < 1) Life = 0;
    return 0;
}
i32 LZ_Canon::OnHitByWeapon(const Vec3* contact) { return OnHitWeapon(contact); }

i32 LZ_Canon2::OnHitRobot(const Vec3* point, LASERNODE*, BB_Base*)
{
    if (!point) return 0;
    // The sparks fly back against the flight at 0.01 to 0.2 a frame. Life is left alone, so this
    // shell passes through what it hits and ends only when its time runs out.
    ShellBursts(*this, *point, 4, 0.5f, 2.5f, 0.01f, 0.19f, -1.0f);
    SoundAndShake(3, *point, DistanceToEye(Position()), 1.0f);
    return 0;
}
i32 LZ_Canon2::OnHitMap(const Vec3* point, LASERNODE*, const Vec3*)
{
    if (!point) return 0;
    ShellBursts(*this, *point, 4, 0.5f, 2.5f, 0.01f, 0.19f, -1.0f);
    SoundAndShake(3, *point, DistanceToEye(*point), 1.0f);
    return 0;
}
i32 LZ_Canon2::OnHitWeapon(const Vec3* contact)
{
    if (!contact) return 0;
    GroundBursts(*contact, 5);
    const Vec3 own = Position();
    SoundAndShake(3, own, DistanceToEye(own), 1.0f);
    return 0;
}

i32 LZ_FireBall::Run()
{
    DropGonePartners();
    Advance();
    Home(true);
    ReportThreat();
    {
        const WeaponWorld& w = CurrentWeaponWorld();
        // The flame is laid before Life is looked at, so a spent fireball still leaves one in
        // every run until its trail is gone. The drift has no vertical part.
        const f32 x = BattleFraction() * 0.04f - 0.02f;
        const f32 z = BattleFraction() * 0.04f - 0.02f;
        const Vec3 v(x, 0.0f, z);
        const Vec3 p = Position();
        if (auto* flame = NewObjectLast<BB_Explode5>(w.effects, 2))
            flame->SetEx(&p, 0.7f, &v, 1, w.Texture(2), 0xFFFFFFFFu, 15, 1.0f, 0.99f, 10);
    }
    Life -= 1;
    if (Life < 1) {
        // A spent fireball flies on as a fading flame.
        HitMask = 0;
        // FadeOut is not used here because it would zero the speed and stop the flame in the air.
        if (Laser.Count > 0) Laser.RemovePoint();
        return Laser.Count == 0 ? 2 : 0;
    }
    Laser.AddPoint(Position());
    AddLockAlert();
    return 0;
}

// Other weapons find nothing to hit, and the two weapon handlers below leave Life alone, where the
// bullet's own would burst and end the shot.
i32 LZ_FireBall::HitTestObject(BB_Base*) { return 0; }
i32 LZ_FireBall::OnHitWeapon(const Vec3*) { return 0; }
i32 LZ_FireBall::OnHitByWeapon(const Vec3*) { return 0; }
