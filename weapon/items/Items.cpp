/*
 * DropBattleItem puts pick-ups into the attack effect list; Run spins and drops them, and the hit
 * callbacks bounce them off the map or hand them to a robot. A taken item sets Taken against a
 * second taker and raises Counter to Life, so that its next Run ends it. The summon item uses
 * battle draws to choose which units to spawn for the picker's team, while the parts item rolls
 * paint or a part and reports it in the chat. Spawning and the right to take parts go through
 * function pointers that fall back to the scene's own rules.
 */
#include "weapon/items/Items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "battle/BattleObject.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MeshObject.h"
#include "engine/graphics/ViewFrustum.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/AttackEffects.h"
#include "weapon/effects/Smoke.h"
#include "weapon/effects/Wind.h"

namespace {

constexpr i32 kSummonTexture = 23;
constexpr i32 kItemSmokeTexture = 32;

// Spin a degree about y in place, then move and fall.
void SpinAndFall(Mat4& world, Vec3& velocity)
{
    // The translation is taken out before the turn and put back after it; left in, it would make
    // the item circle the world origin.
    const Vec3 at(world.m[3][0], world.m[3][1], world.m[3][2]);
    for (int i = 0; i < 3; ++i) world.m[3][i] = 0.0f;
    Mat4 r;
    plat::MatrixRotationY(&r, 0.017453f);
    plat::MatrixMultiply(&world, &world, &r);
    const Vec3 next = at + velocity;
    world.m[3][0] = next.x;
    world.m[3][1] = next.y;
    world.m[3][2] = next.z;
    // Gravity acts after the move, so this step still used the old velocity. From rest the fall
    // reaches its limit of 0.3 per run after about 30 runs.
    velocity.y -= 0.01f;
    if (velocity.y < -0.3f) velocity.y = -0.3f;
}

CRobot_Normal* SceneSpawn(i32 type, const Vec3& at, f32 hpScale, i32 team, i32 colourSet)
{
    return CurrentWeaponWorld().CallUnit(type, at, hpScale, team, colourSet);
}

// Robots are matched by objectId, not by address. A null robot or one that is no CRobot_Base fails
// the cast and is refused, as is everyone when there is no table.
bool ScenePlayerSlot(const BB_Base* robot)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    CRobot_Base* const* table = w.RobotTable();
    const auto* r = dynamic_cast<const CRobot_Base*>(robot);
    if (!table || !r) return false;
    // RobotCount also bounds the loop, so a table with one robot is not read past its end.
    for (i32 slot = 0; slot < 2 && slot < w.RobotCount(); ++slot) {
        const CRobot_Base* p = table[slot];
        if (p && p->objectId == r->objectId) return true;
    }
    return false;
}

// One outcome of the summon cascade.
struct Call {
    i32 units;
    i32 type;  // -1: each unit draws 0 or 1
    f32 strength;
    i32 colourSet;  // -1: the picker's team number
    i32 level;
    const char* label;  // appended to the name
    const char* name;   // replaces the name
};

constexpr Call kReinforcements{10, -1, 0.2f, -1, 5, "[援軍]", nullptr};
constexpr Call kCalls[5] = {
    {3, 15, 0.7f, -1, 10, "[砲撃部隊]", nullptr},
    {3, 10, 0.7f, 9, 10, "[暗殺部隊]", nullptr},
    {3, 7, 0.7f, 6, 10, "[騎士団]", nullptr},
    {3, 11, 0.7f, 0, 10, "[殲滅部隊]", nullptr},
    {3, 13, 0.7f, 4, 10, nullptr, "ヴァルキュレ"},
};
constexpr Call kWizards{3, 16, 0.7f, 8, 10, nullptr, "ウィザード"};

// Each call uses up one battle draw, so callers must not ask more often than they need.
bool OneIn300() { return BattleDraw() % 300 == 0; }

void Name(CRobot_Normal& unit, const Call& call)
{
    if (call.name) {
        // AppendWholeCharacters adds to the text already there, so the buffer is emptied first to
        // make this a replacement. A label skips that and follows the unit's own name.
        std::memset(unit.displayName, 0, sizeof unit.displayName);
        AppendWholeCharacters(unit.displayName, sizeof unit.displayName, call.name);
    } else if (call.label) {
        AppendWholeCharacters(unit.displayName, sizeof unit.displayName, call.label);
    }
}

void SpawnUnit(const Call& call, const Mat4& aim, i32 team)
{
    // u1 goes to z and is drawn first; a drawn type follows both.
    const f32 u1 = BattleFraction();
    const f32 u2 = BattleFraction();
    // A fixed type makes no draw here, so a unit costs two draws with one and three without.
    const i32 type = call.type >= 0 ? call.type : i32(BattleDraw() & 1);
    // Units appear 2 above the aim point and up to 2 to either side in x and z; draws of 0.5 put
    // one straight above it.
    const Vec3 at(aim.m[3][0] + u2 * 4.0f - 2.0f, aim.m[3][1] + 2.0f, aim.m[3][2] + u1 * 4.0f - 2.0f);
    const BB_SummonItem::SpawnFn spawn = BB_SummonItem::spawnUnit ? BB_SummonItem::spawnUnit : &SceneSpawn;
    CRobot_Normal* unit = spawn(type, at, call.strength, team, call.colourSet >= 0 ? call.colourSet : team);
    if (!unit) return;
    unit->aiLevel = call.level;
    Name(*unit, call);
}

}  // namespace

// ---- summon item ----

void BB_SummonItem::Set(const Vec3* position, f32 size, const Vec3* velocity, i32 blendMode, plat::GfxTexture* texture,
                        u32 colour, u32 life, i32 team)
{
    Quad.InitSquare(size, colour);
    Place(position, blendMode, texture);
    if (velocity) Velocity = *velocity;
    // Without the cap, a life above 2147483647 would turn negative in the cast and end the item on
    // its first Run.
    Life = i32(std::min<u32>(life, 0x7FFFFFFFu));
    SetHits({.hitRadius = 1.0f, .team = team});  // a pick-up, not a blow
    Counter = 0;
    Taken = 0;
}

i32 BB_SummonItem::Run()
{
    SpinAndFall(World, Velocity);
    ++Counter;
    // The test is strict, so a Life of 100 lasts 101 runs unless the item is taken.
    return Counter > Life ? 1 : 0;
}

i32 BB_SummonItem::Draw() { return DrawInOwnMatrix(*this, Quad.Width() * 0.7071059942f); }

i32 BB_SummonItem::OnHitMap(const Vec3* push)
{
    BounceVelocity(Velocity, push);
    return 0;
}

i32 BB_SummonItem::OnHitRobot(const Vec3*, BB_Base* robot)
{
    // Taken is set before the null test, so even a hit without a robot uses up the item.
    if (Taken) return 0;
    Taken = 1;
    Counter = Life;
    if (!robot) return 0;
    const auto* picker = dynamic_cast<const CRobot_Base*>(robot);
    // A toucher that is not a CRobot_Base has no team to read, so the item's own is used.
    const i32 team = picker ? picker->team : Team;
    // The tests run in order and the first that holds is taken.
    const Call* call = nullptr;
    // Up to seven tests are made, each at 1 in 300, and a hit stops further draws. All seven fail
    // about 97.7% of the time, which leads to the plain allies below.
    if (OneIn300()) call = &kReinforcements;
    for (i32 i = 0; !call && i < 5; ++i)
        if (OneIn300()) call = &kCalls[i];
    if (!call) {
        if (BattleDraw() % 300 == 0) {
            call = &kWizards;
        } else {
            // The usual answer: one or two plain allies around one aim point.
            const i32 units = i32(BattleDraw() & 1) + 1;
            const Mat4* aim = robot->GetTargetMatrix();
            if (!aim) return 0;
            // Copied once, so both plain units gather round the same point even if the target
            // matrix changes while they spawn.
            const Mat4 at = *aim;
            const Call plain{units, -1, 0.2f, -1, 5, nullptr, nullptr};
            for (i32 i = 0; i < units; ++i) SpawnUnit(plain, at, team);
            return 0;
        }
    }
    for (i32 i = 0; i < call->units; ++i) {
        // Here the aim is fetched again for each unit, and a null one skips just that unit, along
        // with its draws.
        const Mat4* aim = robot->GetTargetMatrix();
        if (!aim) continue;
        SpawnUnit(*call, *aim, team);
    }
    return 0;
}

// ---- parts item ----

void BB_PartsItem::Set(const Vec3* position, u32, const Vec3* velocity, i32 blendMode, MeshObject* mesh, u32, i32 life,
                       i32 team, f32 strength)
{
    // The position is added to World's translation, not written over it, so it is the final place
    // only if World starts with none.
    if (position) AddMatrixTranslation(&World, position);
    BlendMode = blendMode;
    if (velocity) Velocity = *velocity;
    Mesh = mesh;
    Life = life;
    Strength = strength;
    SetHits({.hitRadius = 1.0f, .team = team});  // a pick-up, not a blow
    Counter = 0;
    Taken = 0;
}

i32 BB_PartsItem::Run()
{
    SpinAndFall(World, Velocity);
    // Smoke comes in every second run, starting with the first. Its three draws are made even if
    // no smoke object can be created: one for a rise of 0.1 to 0.2, two for an offset of up to 0.2
    // in x and z.
    if (Counter % 2 == 0) {
        const WeaponWorld& w = CurrentWeaponWorld();
        const f32 u1 = BattleFraction(), u2 = BattleFraction(), u3 = BattleFraction();
        const Vec3 at = Position() + Vec3(u2 * 0.4f - 0.2f, 0.0f, u3 * 0.4f - 0.2f);
        const Vec3 rise(0.0f, u1 * 0.1f + 0.1f, 0.0f);
        if (auto* smoke = NewObject<BB_MSmoke>(w.effects, 1))
            smoke->Set(&at, 0.3f, &rise, 1, w.Texture(kItemSmokeTexture), kOpaqueWhite, i16(-2));
    }
    ++Counter;
    return Counter > Life ? 1 : 0;
}

i32 BB_PartsItem::Draw()
{
    plat::GfxDevice* d = GetGraphicsDevice()->device;
    const WeaponWorld& w = CurrentWeaponWorld();
    if (!d || !Mesh) return 0;
    if (w.frustum && !w.frustum->TestSphere(World.m[3][0], World.m[3][1], World.m[3][2], Quad.Width() * 0.7071f))
        return 0;
    // The early returns above come before any state change, so only this path has something to
    // restore.
    d->SetRenderState(plat::GfxRenderState::Lighting, 1);
    d->SetRenderState(plat::GfxRenderState::FogEnable, 1);
    d->SetRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    SetAlphaBlend();
    d->SetRenderState(plat::GfxRenderState::CullMode, plat::CullCCW);
    d->SetTransform(plat::GfxTransform::World, World);
    Mesh->Draw();
    // Back to what every effect draw expects.
    d->SetRenderState(plat::GfxRenderState::Lighting, 0);
    d->SetRenderState(plat::GfxRenderState::FogEnable, 0);
    d->SetRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    SetAlphaBlend();
    d->SetRenderState(plat::GfxRenderState::CullMode, plat::CullNone);
    return 0;
}

i32 BB_PartsItem::OnHitMap(const Vec3* push)
{
    BounceVelocity(Velocity, push);
    return 0;
}

i32 BB_PartsItem::OnHitRobot(const Vec3*, BB_Base* robot)
{
    if (!robot || Taken) return 0;
    const TakerFn may = mayTake ? mayTake : &ScenePlayerSlot;
    // A refused robot leaves Taken at 0, so the item stays for a player who touches it later.
    if (!may(robot)) return 0;
    CApplication* app = GetApplication();
    if (!app) return 0;
    Taken = 1;
    Counter = Life;
    // The menu generator: an online battle's shared sequence stays untouched.
    const u32 roll = app->random.GetRand() % 1000;
    char line[128];
    // Rolls 0 to 199, one in five, give paint; the other 800 try for a part.
    if (roll < 200) {
        auto* r = dynamic_cast<CRobot_Normal*>(robot);
        if (!r) return 0;
        const u32 n = app->random.GetRand() % 10;
        // spawnType indexes the robots array, so a value below 0 or from RobotRecordCount up
        // writes nothing. A colour already owned is just set again; n runs from 0 to 9 and is
        // shown as 1 to 10.
        if (r->spawnType >= 0 && u32(r->spawnType) < RobotRecordCount)
            app->partInventory.robots[r->spawnType].colourOwned[n] = 1;
        std::snprintf(line, sizeof line, "获得涂装 [%u号]     ", n + 1);
        app->AddChatLine(line, kOpaqueWhite);
        return 0;
    }
    if (CGameItem_PowerUp* part = app->partInventory.AddNewPart()) {
        // The name and colour are read after this, so the chat line describes the part as rolled.
        part->Randomize(Strength);
        std::snprintf(line, sizeof line, "获得 %s", part->name);
        app->AddChatLine(line, part->colour);
    } else {
        // AddNewPart returned null, so nothing is added; the item is used up all the same.
        std::snprintf(line, sizeof line, "无法获得更多的装备                ");
        app->AddChatLine(line, kOpaqueWhite);
    }
    return 0;
}

// ---- drops ----

void DropBattleItem(CRobot_Normal* robot, i32 kind, const Vec3& at, const Vec3& velocity, i32 life, f32 value)
{
    const WeaponWorld& w = CurrentWeaponWorld();
    if (kind == CRobot_Normal::kItemSummon) {
        // If NewObject yields nothing, no item is dropped. The value argument is not used for this
        // kind.
        if (auto* item = NewObject<BB_SummonItem>(w.attackEffects, 1))
            item->Set(&at, 2.0f, &velocity, 0, w.Texture(kSummonTexture), kOpaqueWhite, u32(life), 1000);
        return;
    }
    (void)robot;
    // Any kind other than the summon item becomes a parts item; kItemParts2 differs only in its
    // mesh, and value becomes the Strength used to roll the part.
    MeshObject* mesh = w.SceneMesh(kind == CRobot_Normal::kItemParts2 ? 1 : 0);
    if (auto* item = NewObject<BB_PartsItem>(w.attackEffects, 1))
        item->Set(&at, 0, &velocity, 0, mesh, 0xFFFFFFFFu, life, 1000, value);
}
