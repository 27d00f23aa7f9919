// The battleship's life: construction, binding a ship type, the per-frame
// run (live update with lock-on and aim, the control procedure with sailing,
// weapon groups, turrets and burners), the sinking and the wreck.
#include "robot/ship/Ship.h"

#include <cstdio>
#include <cstring>

#include "battle/GameScene.h"
#include "engine/core/VectorFunctions.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/MeshObject.h"
#include "engine/graphics/ViewFrustum.h"
#include "engine/model/HodModel.h"
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"
#include "weapon/ObjectFactory.h"
#include "weapon/WeaponBase.h"
#include "weapon/WeaponScene.h"
#include "weapon/effects/Burner.h"
#include "weapon/effects/Explode.h"
#include "weapon/effects/Smoke.h"

namespace {

constexpr i32 kShipBurnerTexture = 8;
constexpr i32 kBurnerBallTexture = 9;
constexpr f32 kToDegrees = 57.3f;
// ControlProc fires from points 0..15: 0-3 for the main cannon, 4-13 for the guns, 14 and 15 for
// the missiles. CheckType therefore insists on these sixteen, while higher points may be absent.
constexpr i32 kUsedWeaponPoints = 16;

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Turns a matrix about the world Y axis, keeping its translation.
void TurnShipYInPlace(Mat4& m, f32 degrees)
{
    const Vec3 t = m.Row(3);
    // The translation is taken out before the multiplication. Left in, the rotation would swing
    // the ship around the world origin instead of turning it on the spot.
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    Mat4 r, out;
    plat::MatrixRotationY(&r, degrees * plat::kDegToRad);
    plat::MatrixMultiply(&out, &m, &r);
    m = out;
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
}

// The units after `from` in list order, wrapping past the end, up to and
// excluding `from`; the first that `pick` accepts, or null.
template <class Pick>
CRobot_Base* WalkAfter(CList<BB_Base>* list, BB_Base* from, Pick pick)
{
    // Head and tail are sentinels, not units: the walk starts at head->next and wraps on reaching
    // the tail.
    if (!list || !list->GetHead() || !from) return nullptr;
    BB_Base* tail = list->GetTail();
    BB_Base* n = from->next;
    // The cap ends the walk even if `from` is never met again, for example when it is not linked
    // in this list.
    for (i32 guard = 0; guard < 100000; ++guard) {
        if (!n || n == tail) n = list->GetHead()->next;
        // Still at the tail after wrapping means the list is empty; back at `from` means the
        // circle is complete with no match.
        if (!n || n == tail || n == from) return nullptr;
        if (!n->Removed && IsUnit(n) && pick(static_cast<CRobot_Base*>(n))) return static_cast<CRobot_Base*>(n);
        n = n->next;
    }
    return nullptr;
}

}  // namespace

CShip::CShip() { ResetShipState(); }

CShip::~CShip() { model.Release(); }

// Must run before BindType when a ship is reused. BindType fills just the named weapon points and
// the enabled turrets, so without this the other slots would keep node pointers from the previous
// model. The model itself and the base part are left alone.
void CShip::ResetShipState()
{
    moveAxis = Vec3(0.0f, 0.0f, 1.0f);
    aimDir = Vec3(0.0f, 0.0f, 1.0f);
    // The aim vectors agree from the start: aimOffset is aimDir times 20, and aimSide is world up
    // crossed with aimDir, (0,1,0) x (0,0,1) = (1,0,0).
    aimOffset = Vec3(0.0f, 0.0f, 20.0f);
    aimSide = Vec3(1.0f, 0.0f, 0.0f);
    turnRate = Vec3();
    speed = 0.0f;
    std::memset(weaponCooldown, 0, sizeof weaponCooldown);
    modelData = nullptr;
    lockReleased = 0;
    lockDistance = 0.0f;
    frameBody = nullptr;
    for (i32 i = 0; i < kShipBurners; ++i) {
        burnerFrames[i] = nullptr;
        burnerSizes[i] = 0.0f;
    }
    for (HodNode*& f : weaponFrames) f = nullptr;
    for (i32 i = 0; i < kShipTurrets; ++i) turretYawFrames[i] = turretPitchFrames[i] = nullptr;
    gunSide = gunPairSide = boostLocked = 0;
    hitMesh = nullptr;
    cullRadius = 26.0f;
    hitRadius = 7.0f;
    frameCounter = deathFrame = 0;
    hudFade = 0.0f;
    boostGaugeMax = boostGauge = 0;
    boostRegen = 15;
    energy = energyMax = 0;
    shipType = 0;
    aiMode = aiLevel = aiRetreat = 0;
    controlProc = nullptr;
    launchProc = nullptr;
    defeatProc = nullptr;
}

bool CShip::CheckType(RobotModelData& type, const char** why)
{
    // One buffer serves all calls. The text behind *why lasts until the next refusal overwrites
    // it, so a caller that wants to keep it must copy it.
    static char reason[160];
    auto refuse = [&](const char* text, const char* name) {
        std::snprintf(reason, sizeof reason, "%s%s%s", text, name ? ": " : "", name ? name : "");
        if (why) *why = reason;
        return false;
    };
    if (!type.hierarchy.root || !type.hierarchy.FindNode("body.x")) return refuse("the ship has no \"body.x\"", nullptr);
    if (!type.hitMesh.triangles || type.hitMesh.faceCount == 0) return refuse("the ship has no \"hit.x\"", nullptr);
    for (i32 i = 0; i < kUsedWeaponPoints; ++i) {
        const bool named = i < type.weaponPointKinds.GetCount() && i < type.weaponPointNames.GetCount() &&
                           type.weaponPointKinds[i] == 1 &&
                           type.hierarchy.FindNode(type.weaponPointNames[i].c_str()) != nullptr;
        if (!named) {
            char point[16];
            std::snprintf(point, sizeof point, "%d", i);
            return refuse("the ship lacks weapon point", point);
        }
    }
    for (i32 i = 0; i < kShipTurrets; ++i) {
        // A disabled turret is skipped before its frame names are looked at, so they may be left
        // blank.
        if (!type.batteryEnabled[i]) continue;
        if (!type.hierarchy.FindNode(type.batteryNodeNamesA[i])) return refuse("a turret has no frame", type.batteryNodeNamesA[i]);
        if (!type.hierarchy.FindNode(type.batteryNodeNamesB[i])) return refuse("a turret has no frame", type.batteryNodeNamesB[i]);
    }
    if (why) *why = "";
    return true;
}

bool CShip::BindType(RobotModelData* type, const char** why)
{
    const char* reason = "no ship type";
    // The check comes before any member is touched, so a refused type leaves the current model and
    // frames as they were.
    if (!type || !CheckType(*type, &reason)) {
        if (why) *why = reason;
        return false;
    }
    model.Release();
    type->hierarchy.CopyTo(&model);
    // The type is borrowed, not copied: modelData and hitMesh point into it, so it has to outlive
    // the ship's use of them. Only the node tree is the ship's own.
    modelData = type;
    controlProc = &CShip::ControlProc;
    // Frames are looked up in the ship's copy of the hierarchy, not in the type's, because
    // AimTurret writes into these nodes and ships of one type must not turn each other's turrets.
    frameBody = model.FindNode("body.x");
    for (i32 i = 0; i < kShipWeaponPoints && i < type->weaponPointKinds.GetCount(); ++i)
        if (type->weaponPointKinds[i] == 1) weaponFrames[i] = model.FindNode(type->weaponPointNames[i].c_str());
    for (i32 i = 0; i < kShipBurners && i < type->burnerNodeNames.GetCount(); ++i) {
        // A burner without a name stays null, and ControlProc passes over null burner frames.
        burnerFrames[i] = type->burnerNodeNames[i].empty() ? nullptr : model.FindNode(type->burnerNodeNames[i].c_str());
        burnerSizes[i] = type->burnerValues[i];
    }
    for (i32 i = 0; i < kShipTurrets; ++i) {
        if (!type->batteryEnabled[i]) continue;
        turretYawFrames[i] = model.FindNode(type->batteryNodeNamesA[i]);
        if (turretYawFrames[i]) model.SetNodeLinkMode(turretYawFrames[i], 1);
        turretPitchFrames[i] = model.FindNode(type->batteryNodeNamesB[i]);
    }
    hitMesh = &type->hitMesh;
    if (why) *why = "";
    return true;
}

// The aim vectors are turned from their present values, not set afresh. Spawn relies on
// ResetShipState having pointed them along +Z; a second call without that reset would add its yaw
// to the first.
void CShip::Place(f32 x, f32 y, f32 z, f32 yawDeg)
{
    Mat4 yaw;
    plat::MatrixRotationY(&yaw, yawDeg * plat::kDegToRad);
    worldMatrix = yaw;
    worldMatrix.m[3][0] += x;
    worldMatrix.m[3][1] += y;
    worldMatrix.m[3][2] += z;
    // Both matrices start equal, so the placement itself does not look like a movement between two
    // frames.
    prevWorldMatrix = worldMatrix;
    // The aim starts along the ship's heading.
    plat::Vec3TransformNormal(&aimDir, &aimDir, &yaw);
    plat::Vec3TransformNormal(&aimOffset, &aimOffset, &yaw);
    plat::Vec3TransformNormal(&aimSide, &aimSide, &yaw);
    // Brings the nodes' world matrices up to date at once, so BodyPosition and GetTargetMatrix
    // give the spawn point before the first Run.
    model.UpdateMatricesEx(&worldMatrix);
}

bool CShip::Spawn(RobotModelData& type, const RobotSpawn& spawn)
{
    // The resets run before the type is checked, so a refused spawn leaves a blank ship, not the
    // previous one. They must also precede BindType, Place and the values set below, which they
    // would otherwise wipe.
    Reset();
    ResetShipState();
    if (!BindType(&type, nullptr)) return false;
    Place(spawn.x, spawn.y, spawn.z, spawn.yawDeg);
    TakeSpawn(spawn, type);
    // A computer ship sees the whole stage.
    lockDistance = spawn.controlMode == kControlComputer ? 10000.0f : static_cast<f32>(type.lockDist);
    restBody = type.restBody;
    shipType = spawn.type;
    // No part bonus: ships carry no parts.
    boostGaugeMax = boostGauge = type.generator;
    energyMax = energy = type.energy;
    boostRegen = 15;
    return true;
}

// Other units measure their lock distance to this frame. It is null until a type is bound, and
// callers have to test for that.
Mat4* CShip::GetTargetMatrix() { return frameBody ? &frameBody->world : nullptr; }

Vec3 CShip::BodyPosition() const { return frameBody ? frameBody->world.Row(3) : Position(); }

// Starts the sinking that Run then carries on. With input disabled, UpdateLive clears the controls
// each frame and the ship coasts. A second call during the sinking would start the sequence again,
// since deathFrame goes back to 0.
void CShip::Defeat()
{
    frameCounter = 0;
    state = kRobotStateDestroyed;
    deathFrame = 0;
    inputEnabled = 0;
}

// Steps the life cycle: live until Defeat, destroyed for 90 frames, down for 180 more, then none.
// The result is 0 except on the frame the wreck expires, when it is defeatProc's answer, or 2 if
// there is no such procedure.
i32 CShip::Run()
{
    // Homing shots keep adding alerts while they fly; they must age away.
    AgeLockAlerts();
    switch (state) {
    case kRobotStateLive:
        UpdateLive();
        return 0;
    case kRobotStateDestroyed:
        // The ship moves first, so the blasts made by UpdateDying start from this frame's body
        // position.
        UpdateLive();
        UpdateDying();
        return 0;
    case kRobotStateDown:
        // UpdateLockTarget no longer runs in this state, so nothing would check whether the target
        // still exists; the pointer is dropped instead.
        lockTarget = nullptr;
        if (++deathFrame >= kShipWreckFrames) {
            state = kRobotStateNone;
            return defeatProc ? defeatProc(this) : 2;
        }
        return 0;
    default:
        return 0;
    }
}

i32 CShip::Draw()
{
    if (state != kRobotStateLive && state != kRobotStateDestroyed) return 0;
    const Vec3 b = BodyPosition();
    const ViewFrustum* frustum = CurrentWeaponWorld().frustum;
    // The sphere is centred on the body frame, not the model's root. Without a frustum the ship is
    // drawn untested.
    if (frustum && !frustum->TestSphere(b.x, b.y, b.z, cullRadius)) return 0;
    model.Draw();
    return 0;
}

bool CShip::DrawsOpaque() { return model.DrawsOpaque(); }

// The order matters: input first, then lock and aim, then the control procedure that uses them.
// Lock and aim therefore measure from the node matrices left by the previous update, before this
// frame's move.
void CShip::UpdateLive()
{
    prevWorldMatrix = worldMatrix;
    switch (controlMode) {
    case kControlLocal:
        ClearInput();
        if (inputEnabled) ReadPilotInput(keyCodes);
        break;
    case kControlComputer:
        if (inputEnabled) ComputerControl();
        else ClearInput();
        break;
    case kControlNetwork:
        // A sinking ship coasts with neutral input whatever its peer sends.
        if (inputEnabled) input = receivedInput;
        else ClearInput();
        break;
    default:
        break;
    }
    // Counting down before the control procedure makes a cooldown of 15 mean one shot every 15
    // frames: set on frame 0, it reaches 0 on frame 15 and the group fires in that same frame.
    for (i32& c : weaponCooldown)
        if (c > 0) --c;
    if (hudFade < 1.0f) hudFade += 0.1f;
    // A unit locked on sets an arrow each frame; it goes once the lock ends.
    for (i32 i = 0; i < 4; ++i) {
        // The flag outlives its timer by one frame: a timer of 1 drops to 0 now, and the flag is
        // cleared on the next pass.
        if (statusTimers[i] > 0) --statusTimers[i];
        else statusFlags[i] = 0;
    }
    UpdateLockTarget();
    TurnAim();
    if (controlProc) controlProc(this);
    if (launchProc) launchProc(this);
}

// One button gives three commands by how long it is held: the press moves to the next enemy, frame
// 20 picks a unit that is locked on this ship, frame 40 gives up the lock. Then an empty lock is
// filled automatically, unless released, and the result is checked for range and state.
void CShip::UpdateLockTarget()
{
    CList<BB_Base>* units = CurrentWeaponWorld().robots;
    const Mat4* own = GetTargetMatrix();
    auto within = [&](CRobot_Base* o, f32 range) {
        const Mat4* t = o->GetTargetMatrix();
        if (!t || !own) return false;
        const Vec3 d = t->Row(3) - own->Row(3);
        return Vec3Length(d) <= range;
    };
    // The hold counter for buttons[4] lives in buttonLatch[5]; the two indices differ.
    u8& hold = buttonLatch[5];
    if (!input.buttons[4]) {
        hold = 0;
    } else if (hold == 0) {
        hold = 1;
        // A new press also ends an earlier release, so with no target the search below can find
        // one in this same frame.
        lockReleased = 0;
        const u8 d = input.direction;
        // The direction picks the reach of the switch: 7-9 the full lock distance, 1-3 just 10
        // units, otherwise 50. The final check still applies lockDistance, so with a lockDistance
        // of 40 a unit chosen at 45 is dropped again before this call ends.
        const f32 range = d >= 7 && d <= 9 ? lockDistance : (d >= 1 && d <= 3 ? 10.0f : 50.0f);
        if (lockTarget) {
            CRobot_Base* next = WalkAfter(units, lockTarget, [&](CRobot_Base* o) {
                return o->team != team && o->state == kRobotStateLive && within(o, range);
            });
            // With no other match the present lock is kept.
            if (next) lockTarget = next;
        }
    } else {
        // Held: the counter stops at its top so a long hold never starts over.
        if (hold < 255) ++hold;
        if (hold == 20 && lockTarget) {
            CRobot_Base* next = WalkAfter(units, lockTarget, [&](CRobot_Base* o) {
                return o->lockTarget == this && o->state == kRobotStateLive;
            });
            if (next) lockTarget = next;
        }
        if (hold == 40) lockReleased = lockReleased ? 0 : 1;
    }
    if (!lockTarget && lockReleased == 0 && units && units->GetHead()) {
        // Takes the first enemy in list order that is within range, not the nearest one.
        for (BB_Base* n = units->GetHead()->next; n && n != units->GetTail(); n = n->next) {
            if (n == this || n->Removed || !IsUnit(n)) continue;
            auto* o = static_cast<CRobot_Base*>(n);
            if (o->team != team && o->state == kRobotStateLive && within(o, lockDistance)) {
                lockTarget = o;
                break;
            }
        }
    }
    if (lockReleased == 1 && lockTarget) {
        lockTarget = nullptr;
        ResetAim();
    }
    if (lockTarget) {
        const Mat4* t = lockTarget->GetTargetMatrix();
        // A sinking target keeps its lock although a new lock needs a live one, so the aim stays
        // on it until it leaves the destroyed state.
        const bool keep = t && own && (lockTarget->state == kRobotStateLive || lockTarget->state == kRobotStateDestroyed) &&
                          Vec3Length(t->Row(3) - own->Row(3)) <= lockDistance && !lockTarget->Removed;
        if (!keep) {
            lockTarget = nullptr;
            ResetAim();
        }
    }
}

// Levels the aim but keeps its compass direction. An aim straight up or down has none, so +Z
// stands in. With aimDir level and of length 1, the cross product already has length 1 and needs
// no normalizing.
void CShip::ResetAim()
{
    aimDir.y = 0.0f;
    if (aimDir.x == 0.0f && aimDir.z == 0.0f) aimDir.z = 1.0f;
    aimDir = Vec3Normalized(aimDir);
    aimOffset = aimDir * 20.0f;
    aimSide = Vec3Cross(Vec3(0.0f, 1.0f, 0.0f), aimDir);
}

// Swings aimDir toward the target, or toward the ship's heading without one, by at most 5 degrees
// a frame. aimOffset takes the full distance at once: for a target 40 units away and 30 degrees
// off, it is 40 long after the first frame but needs about six frames to point there. A zero
// distance leaves the direction unchanged.
void CShip::TurnAim()
{
    const Mat4* own = GetTargetMatrix();
    const Mat4* t = lockTarget ? lockTarget->GetTargetMatrix() : nullptr;
    const Vec3 wanted = t && own ? t->Row(3) - own->Row(3) : worldMatrix.Row(2) * 20.0f;
    const f32 length = Vec3Length(wanted);
    if (length > 0.0f) {
        const Vec3 u = wanted / length;
        const f32 dot = Vec3DotClamped(u, aimDir);
        // 0.9998 is the cosine of about 1.15 degrees. Closer than that the aim snaps to the
        // target, which also avoids building an axis from two nearly parallel vectors.
        if (dot < 0.9998f) {
            f32 angle = plat::DetAcos(dot) * kToDegrees;
            if (angle > 5.0f) angle = 5.0f;
            Vec3 axis = Vec3Cross(aimDir, wanted);
            // Straight behind: any vertical turn will do.
            if (Vec3Length(axis) == 0.0f) axis = Vec3(0.0f, 1.0f, 0.0f);
            Mat4 r;
            plat::MatrixRotationAxis(&r, &axis, angle * plat::kDegToRad);
            Vec3 turned;
            plat::Vec3TransformNormal(&turned, &aimDir, &r);
            aimDir = Vec3Normalized(turned);
            aimOffset = aimDir * length;
        } else {
            aimDir = u;
            aimOffset = wanted;
        }
    }
    const Vec3 side = Vec3Cross(Vec3(0.0f, 1.0f, 0.0f), aimDir);
    // Aiming straight up or down makes the cross product zero, so world X is used to keep aimSide
    // at length 1.
    aimSide = Vec3Length(side) == 0.0f ? Vec3(1.0f, side.y, side.z) : Vec3Normalized(side);
}

// Installed by BindType and called from UpdateLive. Weapons fire before the move, so their points
// still hold the previous update's matrices; turrets and burners come after it and read the new
// ones.
void CShip::ControlProc(CShip* ship)
{
    CShip& s = *ship;
    s.energy = Clamp(s.energy + 3, 0, s.energyMax);
    const u8 d = s.input.direction;
    const u8* b = s.input.buttons;
    f32 climb = 0.0f;
    if (!s.boostLocked) {
        // The direction is laid out like a numeric keypad: the left column turns one way, the
        // right column the other. The rate is set, not accumulated. While boostLocked is set this
        // is skipped, and the last rate dies away by the 0.97 factor below.
        s.turnRate.y = (d == 1 || d == 4 || d == 7) ? -0.1f : ((d == 3 || d == 6 || d == 9) ? 0.1f : 0.0f);
        climb = (d >= 7 && d <= 9) ? 0.01f : ((d >= 1 && d <= 3) ? -0.01f : 0.0f);
        // At 0.0004 a frame, going from rest to the top speed of 0.15 takes about 375 frames.
        // Releasing both buttons keeps the speed.
        if (b[0]) s.speed = s.speed + 0.0004f > 0.15f ? 0.15f : s.speed + 0.0004f;
        if (b[1]) s.speed = s.speed - 0.0004f < -0.05f ? -0.05f : s.speed - 0.0004f;
        if (s.speed < 0.08f) {
            s.boostGauge = Clamp(s.boostGauge + s.boostRegen, 0, s.boostGaugeMax);
        } else {
            // The cast drops the fraction: at 0.08 the product is -4.8 and costs 4 a frame, at
            // 0.15 it costs 9.
            s.boostGauge += static_cast<i32>(s.speed * 10.0f * -6.0f);
            // An empty gauge takes away throttle, steering and climb until it is completely full
            // again, not merely above zero.
            if (s.boostGauge <= 0) s.boostLocked = 1;
            s.boostGauge = Clamp(s.boostGauge, 0, s.boostGaugeMax);
        }
    } else {
        s.speed = s.speed - 0.0004f < 0.0f ? 0.0f : s.speed - 0.0004f;
        // Integer halving turns the usual 15 into 7, so a gauge of 700 takes 100 frames to refill.
        s.boostGauge = Clamp(s.boostGauge + s.boostRegen / 2, 0, s.boostGaugeMax);
        if (s.boostGauge >= s.boostGaugeMax) s.boostLocked = 0;
    }

    // Holding a button repeats its group whenever the cooldown allows.
    if (b[2] == 1 && s.weaponCooldown[0] == 0) {
        for (i32 p = 0; p < 4; ++p) s.FireMainCannon(p);
        // The cooldown starts even if the shots lacked the energy to appear; the same holds for
        // the groups below.
        s.weaponCooldown[0] = 300;
    }
    if (b[3] == 1 && s.weaponCooldown[1] == 0) {
        s.FireGun(s.gunSide == 1 ? 5 : 4);
        s.gunSide = s.gunSide ? 0 : 1;
        s.weaponCooldown[1] = 15;
    }
    if (b[5] == 1 && s.weaponCooldown[2] == 0) {
        // This group and the next share gunPairSide, so firing one changes the side the other uses
        // next. If both fire in one frame starting from 0, this one uses 8 and 10 and flips the
        // flag, and the next uses 7 and 13 and flips it back.
        s.FireGun(s.gunPairSide == 1 ? 9 : 8);
        s.FireGun(s.gunPairSide == 1 ? 11 : 10);
        s.gunPairSide = s.gunPairSide ? 0 : 1;
        s.weaponCooldown[2] = 15;
    }
    if (b[6] == 1 && s.weaponCooldown[3] == 0) {
        s.FireGun(s.gunPairSide == 1 ? 7 : 6);
        s.FireGun(s.gunPairSide == 1 ? 13 : 12);
        s.gunPairSide = s.gunPairSide ? 0 : 1;
        s.weaponCooldown[3] = 15;
    }
    if (b[7] == 1 && s.weaponCooldown[4] == 0) {
        MeshObject* missile = s.modelData && s.modelData->extraMeshes.GetCount() > 0 ? s.modelData->extraMeshes[0].get()
                                                                                     : nullptr;
        // A full salvo is 40 missiles, 20 from each point. Each call pays for itself, so low
        // energy shortens the salvo.
        for (i32 i = 0; i < 20; ++i) {
            s.FireMissile(14, missile);
            s.FireMissile(15, missile);
        }
        s.weaponCooldown[4] = 400;
    }

    Mat4 step, moved;
    const Vec3 along = s.moveAxis * s.speed;
    plat::MatrixTranslation(&step, along.x, along.y, along.z);
    // The step stands on the left, so it is taken along the ship's own axes and follows its
    // heading. The climb added afterwards goes along world Y.
    plat::MatrixMultiply(&moved, &step, &s.worldMatrix);
    s.worldMatrix = moved;
    s.worldMatrix.m[3][1] += climb;
    TurnShipYInPlace(s.worldMatrix, s.turnRate.y);
    // Must follow the move and the turn: AimTurret and EmitBurner read the nodes' world matrices.
    // The turret turns made below are written to local matrices and reach the world ones at the
    // next update.
    s.model.UpdateMatricesEx(&s.worldMatrix);
    s.turnRate = s.turnRate * 0.97f;

    if (s.modelData)
        for (i32 i = 0; i < kShipTurrets; ++i) {
            if (!s.modelData->batteryEnabled[i]) continue;
            const RobotModelData& t = *s.modelData;
            s.AimTurret(s.turretYawFrames[i], t.batteryValues[0][i], t.batteryValues[1][i], s.turretPitchFrames[i],
                        t.batteryValues[2][i], t.batteryValues[3][i], t.batteryValues[4][i]);
        }
    // Reversing gives no thrust. At the top speed of 0.15 the burners reach 1.5 times their stored
    // size.
    const f32 thrust = s.speed * 10.0f < 0.0f ? 0.0f : s.speed * 10.0f;
    if (s.frameCounter % 4 == 0)
        for (i32 i = 0; i < kShipBurners; ++i)
            if (s.burnerFrames[i]) s.EmitBurner(i, s.burnerSizes[i] * thrust);
    ++s.frameCounter;
}

// Expresses the target in each frame's own axes and turns that frame's Z axis toward it, first the
// yaw frame, then the pitch frame, each by at most its rate per call. Without a target the turret
// stays where it points.
void CShip::AimTurret(HodNode* yawFrame, f32 yawRate, f32, HodNode* pitchFrame, f32 pitchRate, f32 pitchLow,
                      f32 pitchHigh)
{
    const Mat4* t = lockTarget ? lockTarget->GetTargetMatrix() : nullptr;
    if (!t || !yawFrame) return;
    auto local = [&](const HodNode* frame) {
        const Vec3 v = t->Row(3) - frame->world.Row(3);
        const Vec3 x = frame->world.Row(0), y = frame->world.Row(1), z = frame->world.Row(2);
        return Vec3(plat::Vec3Dot(&v, &x), plat::Vec3Dot(&v, &y), plat::Vec3Dot(&v, &z));
    };
    Vec3 v = local(yawFrame);
    v.y = 0.0f;
    v = Vec3Normalized(v);
    const f32 c = v.z;
    // At 1 there is nothing to turn, and at -1 the cross product is zero and cannot tell which
    // side to turn to.
    if (c > -1.0f && c < 1.0f) {
        f32 angle = plat::DetAcos(c) * kToDegrees;
        if (angle > yawRate) angle = yawRate;
        const Vec3 axis = Vec3Cross(Vec3(0.0f, 0.0f, 1.0f), v);
        Mat4 r, out;
        plat::MatrixRotationY(&r, (axis.y > 0.0f ? angle : -angle) * plat::kDegToRad);
        // With the rotation on the left the frame turns about its own axis, and its offset from
        // the parent is unchanged.
        plat::MatrixMultiply(&out, &r, &yawFrame->local);
        yawFrame->local = out;
    }
    // 0.707106 is the cosine of 45 degrees: the barrels move up or down only once the target is
    // within that angle of the yaw frame's Z axis, as measured before this call's turn.
    if (c < 0.707106f || !pitchFrame) return;
    Vec3 w = local(pitchFrame);
    w.x = 0.0f;
    w = Vec3Normalized(w);
    const f32 cp = w.z;
    if (!(cp > -1.0f && cp < 1.0f)) return;
    f32 angle = plat::DetAcos(cp) * kToDegrees;
    if (angle > pitchRate) angle = pitchRate;
    const Vec3 axis = Vec3Cross(Vec3(0.0f, 0.0f, 1.0f), w);
    // The height of the frame's Z axis in its parent, which for an unscaled frame is the sine of
    // its elevation. The limits are compared with this number, so they are sines, not degrees: 0.5
    // means 30 degrees. They are tested before the turn, so a step can end past a limit by up to
    // pitchRate.
    const f32 p = pitchFrame->local.m[2][1];
    f32 turn = 0.0f;
    if (axis.x > 0.0f) {
        if (pitchLow <= p) turn = angle;
    } else if (p < pitchHigh) {
        turn = -angle;
    }
    if (turn == 0.0f) return;
    Mat4 r, out;
    plat::MatrixRotationX(&r, turn * plat::kDegToRad);
    plat::MatrixMultiply(&out, &r, &pitchFrame->local);
    pitchFrame->local = out;
}

// Both effects scale with size: a burner of 2 at full speed arrives here as 3, giving a flame of
// 1.5 by 3 and a ball of 1 that drifts 0.375.
void CShip::EmitBurner(i32 i, f32 size)
{
    if (i < 0 || i >= kShipBurners || !burnerFrames[i]) return;
    const WeaponWorld& w = CurrentWeaponWorld();
    const Mat4* frame = &burnerFrames[i]->world;
    const Vec3 at = frame->Row(3);
    if (auto* flame = NewObject<BB_Burner>(w.effects, 1))
        flame->Set(&at, size / 2.0f, size, 1, w.Texture(kShipBurnerTexture), 0x80FFFFFFu, this, frame, 1);
    const Vec3 drift(0.0f, 0.0f, size / 8.0f);
    if (auto* ball = NewObject<BB_BurnerBall>(w.effects, 1))
        ball->Set(&at, size / 3.0f, &drift, 1, w.Texture(kBurnerBallTexture), 0xFFFFFFFFu, this, frame, 4);
}

// Runs after UpdateLive on each destroyed frame. Ten small blasts come on frames 3 to 30, the
// large burst on 31, then the ship coasts until frame 90 hands it over to the wreck state.
void CShip::UpdateDying()
{
    inputEnabled = 0;
    ++deathFrame;
    const WeaponWorld& w = CurrentWeaponWorld();
    const Vec3 body = BodyPosition();
    // Every blast draws its offset, then its drift, each in x, y, z order.
    if (deathFrame >= 1 && deathFrame <= 30) {
        if (deathFrame % 3 == 0) {
            Vec3 at;
            // Separate statements fix the order of the random draws; as arguments of one
            // constructor call they could be evaluated in any order. They are also made before the
            // effect is created, so a failed creation does not shift later draws.
            at.x = body.x + BattleBetween(-0.4f, 0.4f);
            at.y = body.y + BattleBetween(-0.4f, 0.4f);
            at.z = body.z + BattleBetween(-0.4f, 0.4f);
            Vec3 v;
            v.x = BattleBetween(-0.01f, 0.01f);
            v.y = BattleBetween(-0.01f, 0.01f);
            v.z = BattleBetween(-0.01f, 0.01f);
            if (auto* e = NewObject<BB_Explode4>(w.effects, 3))
                e->Set(&at, 5.0f, &v, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu);
        }
        if (deathFrame == 20) PlayBattleSound(kSoundExplodeM, Position());
    } else if (deathFrame == 31) {
        auto offset = [&] {
            Vec3 at;
            at.x = body.x + BattleBetween(-3.0f, 3.0f);
            at.y = body.y + BattleBetween(-1.0f, 3.0f);
            at.z = body.z + BattleBetween(-3.0f, 3.0f);
            return at;
        };
        auto velocity = [] {
            Vec3 v;
            v.x = BattleBetween(-0.28f, 0.28f);
            v.y = BattleBetween(0.0f, 0.25f);
            v.z = BattleBetween(-0.28f, 0.28f);
            return v;
        };
        const Vec3 still;
        for (i32 i = 0; i < 3; ++i) {
            const Vec3 at = offset();
            if (auto* e = NewObject<BB_Explode2>(w.effects, 4))
                e->Set(&at, 10.0f, &still, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu);
        }
        for (i32 i = 0; i < 10; ++i) {
            const Vec3 at = offset();
            const Vec3 v = velocity();
            if (auto* e = NewObject<BB_Explode2>(w.effects, 3))
                e->Set(&at, 4.0f, &v, 0, w.Texture(kExplodeTexture), 0xFFFFFFFFu);
        }
        for (i32 i = 0; i < 10; ++i) {
            const Vec3 v = velocity();
            // Pieces start five frames along their own path, up to 1.4 units out on x and z, so
            // they appear already spreading from the body.
            const Vec3 at = body + v * 5.0f;
            if (auto* piece = NewObject<BB_BP>(w.effects, 1)) piece->Set(&at, 1.0f, &v, 0, nullptr, 0xFFFFFFFFu, 200);
        }
        PlayBattleSound(kSoundExplodeL, Position());
        if (w.cameraShake) {
            const f32 distance = Vec3Length(w.Eye() - Position());
            if (distance < 30.0f) {
                const i32 shake = static_cast<i32>((30.0f - distance) * 1.5f);
                // The shake is only ever raised, so a stronger one in progress survives. At 10
                // units it is (30 - 10) * 1.5 = 30, and it fades to nothing at 30 units.
                if (*w.cameraShake < shake) *w.cameraShake = shake;
            }
        }
    } else if (deathFrame == kShipDyingFrames) {
        ClearInput();
        ResetReleasedHoldCounters();
        state = kRobotStateDown;
        // Run counts the wreck's frames with this same counter, so it has to start again from 0.
        deathFrame = 0;
    }
}
