// Acquiring, cycling, keeping and dropping a target, and turning the view
// basis toward it at a limited rate.
#include <cmath>

#include "battle/stage/BattleMap.h"
#include "battle/stage/MapCollision.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/ViewFrustum.h"
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/actions/ActionCore.h"
#include "robot/ship/Ship.h"
#include "weapon/WeaponScene.h"

namespace {

// Degrees the view may turn in one UpdateAim call.
constexpr f32 kMaxAimTurn = 8.0f;
// Serves both as a bound on the dot product with the up vector and as an angle in radians, about
// 45 degrees; see UpdateAim.
constexpr f32 kAimElevationLimit = 0.785385f;
// Calls of UpdateLockOn for which a tactical lock outlasts a blocked line of sight.
constexpr i32 kTacticalKeepFrames = 180;

// Uses the unit's target matrix, else its ordinary matrix, else the origin. r must not be null.
Vec3 TargetPoint(CRobot_Base* r)
{
    Mat4* m = r->GetTargetMatrix();
    if (!m) m = r->GetMatrix();
    return m ? m->Row(3) : Vec3();
}

// Transforms as a direction, so the vector keeps its length and no translation enters.
Vec3 Rotated(const Vec3& v, const Vec3& axis, f32 radians)
{
    Mat4 turn;
    plat::MatrixRotationAxis(&turn, &axis, radians);
    Vec3 out;
    plat::Vec3TransformNormal(&out, &v, &turn);
    return out;
}

// The units of the scene in list order, walked from the one after `from`
// (from the start when null), wrapping once; stops on reaching `from`.
template <class F>
CRobot_Base* WalkUnits(CList<BB_Base>& list, CRobot_Base* from, F accept)
{
    BB_Base* head = list.GetHead();
    if (!head) return nullptr;
    // The head is a sentinel too, so the first real unit is head->next.
    BB_Base* start = from ? from->next : head->next;
    for (i32 lap = 0; lap < 2; ++lap) {
        // The tail sentinel is the node without a successor.
        for (BB_Base* n = start; n && n->next; n = n->next) {
            // Tested before accept, so `from` itself is never returned. With units A, B, C and
            // from = B, the walk sees C, then A, then stops at B with null.
            if (n == from) return nullptr;
            if (IsUnit(n) && accept(static_cast<CRobot_Base*>(n))) return static_cast<CRobot_Base*>(n);
        }
        if (!from) return nullptr;
        start = head->next;
    }
    return nullptr;
}

}  // namespace

// A missing map or a null unit counts as a clear line.
bool CRobot_Normal::LineBlocked(CRobot_Base* other)
{
    BattleMap* map = CurrentWeaponWorld().map;
    if (!map || !other) return false;
    const Vec3 from = BodyNodePosition();
    const Vec3 to = TargetPoint(other);
    const Vec3 span = to - from;
    float distance = 0.0f;
    if (!HitTestMapSegmentWithin(*map, &from, &to, &distance, nullptr)) return false;
    // A hit counts only when it is no farther than the target point; a wall behind the target does
    // not block.
    return distance <= plat::Vec3Length(&span);
}

// Does nothing when the variable table is not created, is too short or has no pointer in this
// slot.
void CRobot_Normal::SetTargetDistanceVar(f32 value)
{
    if (floatVars.IsCreated() && floatVars.GetCount() > kVarTargetDistance && floatVars[kVarTargetDistance])
        *floatVars[kVarTargetDistance] = value;
}

// Tells the locked unit from which of its four sides this robot is aiming at it. The direction to
// this robot is measured along the target's own side and front vectors, and the larger share picks
// the arrow.
void CRobot_Normal::WarnLockTarget()
{
    CRobot_Base* target = lockTarget;
    Mat4* targetMatrix = target ? target->GetTargetMatrix() : nullptr;
    if (!targetMatrix) return;
    const Vec3 at = targetMatrix->Row(3);
    // A computer warns only from within the locked unit's own lock distance.
    if (IsComputer()) {
        // A lock target that is not a ship is taken to be a CRobot_Normal here and below, so
        // another kind of unit needs its own branch.
        const f32 range = target->GetKind() == kKindShip ? static_cast<CShip*>(target)->lockDistance
                                                           : static_cast<CRobot_Normal*>(target)->lockDistance;
        const Vec3 between = TargetPoint(this) - at;
        if (plat::Vec3Length(&between) > range) return;
    }
    Vec3 side(1.0f, 0.0f, 0.0f), front(0.0f, 0.0f, 1.0f);
    if (target->GetKind() == kKindShip) {
        const Mat4* m = target->GetMatrix();
        if (m) {
            side = Vec3(m->m[0][0], m->m[0][1], m->m[0][2]);
            front = Vec3(m->m[2][0], m->m[2][1], m->m[2][2]);
        }
    } else {
        side = static_cast<CRobot_Normal*>(target)->side;
        front = static_cast<CRobot_Normal*>(target)->forward;
    }
    Vec3 from = TargetPoint(this) - at;
    plat::Vec3Normalize(&from, &from);
    f32 s = plat::Vec3Dot(&from, &side), f = plat::Vec3Dot(&from, &front);
    // Rescaling the two parts to unit length drops the height difference, so a robot high above is
    // still placed by its bearing. Directly overhead both parts are 0 and arrow 0 is chosen.
    const f32 length = std::sqrt(s * s + f * f);
    if (length > 0.0f) {
        s /= length;
        f /= length;
    }
    constexpr f32 kDiagonal = 0.707106f;
    // Arrow 0 is the negative side, 1 the front, 2 the positive side, and 3, the back, is what
    // remains. For example s = 0.6, f = 0.8 fails the first test because f exceeds 0.7071, then
    // passes the second and gives 1.
    i32 arrow = 3;
    if (-kDiagonal < f && f < kDiagonal && s <= 0.0f) arrow = 0;
    else if (-kDiagonal < s && s < kDiagonal && f >= 0.0f) arrow = 1;
    else if (-kDiagonal < f && f < kDiagonal && s > 0.0f) arrow = 2;
    const bool shooting = attackKind != 0;
    target->statusFlags[arrow] = shooting ? 2 : 1;
    target->statusTimers[arrow] = 2;
    // The arrow is already set by now, so it shows even if no alert node can be had.
    if (LockAlertNode* alert = target->lockAlertList.NewNode(1)) {
        alert->kind = shooting ? 1 : 0;
        alert->source = this;
        alert->framesLeft = 2;
    }
}

// Levels the view along the robot's own heading. A heading with no horizontal part falls back to
// +Z, because a zero vector cannot be normalized.
void CRobot_Normal::FaceForward()
{
    Vec3 f(worldMatrix.m[2][0], 0.0f, worldMatrix.m[2][2]);
    if (plat::Vec3LengthSq(&f) == 0.0f) f = Vec3(0.0f, 0.0f, 1.0f);
    plat::Vec3Normalize(&forward, &f);
    // With no target to give a distance, the aim vector gets a fixed length of 20.
    aimVector = forward * 20.0f;
    const Vec3 up(0.0f, 1.0f, 0.0f);
    // forward is level and of unit length here, so the product is already a unit vector.
    plat::Vec3Cross(&side, &up, &forward);
}

// The lock comes first because UpdateAim turns toward the target chosen in this same call, and may
// drop it again.
void CRobot_Normal::LockOnAndAim()
{
    UpdateLockOn();
    UpdateAim();
}

void CRobot_Normal::UpdateLockOn()
{
    if (CList<BB_Base>* units = CurrentWeaponWorld().robots) UpdateLockOn(*units);
}

// Under tactical rules the nearest visible enemy is locked and a timer keeps it through short
// blockages. Otherwise the first enemy in list order within range is taken and the target button
// cycles, by how long it is held. Both ways end in the lockOff check.
void CRobot_Normal::UpdateLockOn(CList<BB_Base>& units)
{
    const Vec3 me = BodyNodePosition();
    auto enemyLive = [this](CRobot_Base* r) { return r != this && r->team != team && r->state == kRobotStateLive; };
    auto within = [&me](CRobot_Base* r, f32 range) {
        const Vec3 d = TargetPoint(r) - me;
        return plat::Vec3Length(&d) <= range;
    };

    if (tacticalRules == 1) {
        // The narrow lock view in front of the robot.
        Vec3 d = aimVector;
        // Tips the view downward: a level aim vector of length 20 drops by 20 / 4 + 1 = 6, about
        // 17 degrees.
        d.y -= plat::Vec3Length(&aimVector) / 4.0f + 1.0f;
        plat::Vec3Normalize(&d, &d);
        const Vec3 worldUp(0.0f, 1.0f, 0.0f);
        const f32 upDot = plat::Vec3Dot(&d, &worldUp);
        // Within about 10 degrees of vertical the world's up is nearly parallel to the view and
        // gives no stable basis, so Z takes its place.
        const Vec3 up = upDot > 0.9848f || upDot < -0.9848f ? Vec3(0.0f, 0.0f, 1.0f) : worldUp;
        Matrix view;
        view.MatrixLookDirection(d, up);
        // Raised over the shoulder: up, then further along the view's own up.
        const Vec3 ownUp(view.m[1][0], view.m[1][1], view.m[1][2]);
        const Vec3 eye = worldMatrix.Row(3) - d * 4.0f + Vec3(0.0f, 1.1f * bodyRadius, 0.0f) +
                         ownUp * (1.3f * bodyRadius);
        view.m[3][0] = eye.x;
        view.m[3][1] = eye.y;
        view.m[3][2] = eye.z;
        lockFrustumMatrix = view;
        ViewFrustum frustum;
        frustum.Build(1.0f, 1.0f, 0.0f, lockDistance, &lockFrustumMatrix);

        const i32 dir = input.direction;
        if (Pressed(kInTarget)) {
            // Directions follow a numeric keypad, with 5 as neutral. The view turns freely only
            // while nothing is locked; a lock or a neutral stick resets the ramp, so the next turn
            // starts slowly.
            if (lockTarget || dir == 5) {
                freeLookRamp = 0.0f;
            } else {
                FreeLook(dir);
            }
            // The held button claims the stick, so code that reads the input after this sees no
            // direction or press.
            input.Clear();
        } else {
            freeLookRamp = 0.0f;
        }

        if (!lockTarget && lockOff == 0) {
            CRobot_Base* best = nullptr;
            f32 bestDistance = 0.0f;
            for (BB_Base* n = units.GetHead() ? units.GetHead()->next : nullptr; n && n->next; n = n->next) {
                if (!IsUnit(n)) continue;
                auto* r = static_cast<CRobot_Base*>(n);
                if (!enemyLive(r)) continue;
                const Vec3 p = TargetPoint(r);
                const Vec3 span = p - me;
                const f32 distance = plat::Vec3Length(&span);
                // An enemy closer than 10 can be locked even outside the view, for example from
                // behind.
                if (!frustum.TestSphere(p.x, p.y, p.z, 1.0f) && !(distance < 10.0f)) continue;
                // The map test comes after the cheaper checks, so it runs only for units that
                // could be chosen.
                if (LineBlocked(r)) continue;
                if (!best || distance < bestDistance) {
                    best = r;
                    bestDistance = distance;
                }
            }
            if (best) {
                lockTarget = best;
                lockTimer = 60;
            }
        }
        if (lockTarget) {
            // One clear call refills the timer to 180, so only 180 blocked calls in a row use it
            // up.
            if (LineBlocked(lockTarget)) {
                if (lockTimer > 0) --lockTimer;
            } else {
                lockTimer = kTacticalKeepFrames;
            }
        }
        if (commandProgress.IsCreated() && commandProgress[kCmdTargetTap].doneTimer > 0) {
            if (lockTarget) {
                // Clearing doneTimer spends the tap, so it cannot also drop a lock gained on the
                // next call. The zero lockTimer takes effect at the end of this branch.
                commandProgress[kCmdTargetTap].doneTimer = 0;
                lockTimer = 0;
            } else {
                FaceForward();
            }
        }
        if (lockTimer < 1) lockTarget = nullptr;
    } else {
        const f32 range = LockRange();
        // The latch counts the calls for which the button is held: 1 on the press, and 0 once
        // released.
        if (!Pressed(kInTarget)) {
            buttonLatch[kInTarget] = 0;
        } else if (buttonLatch[kInTarget] == 0) {
            buttonLatch[kInTarget] = 1;
            lockOff = 0;
            if (lockTarget) {
                const i32 d = input.direction;
                // The upper row searches the whole lock range, the lower row only 10, and the
                // middle row or neutral 50. If no other enemy fits, the present lock stays.
                const f32 search = (d == 7 || d == 8 || d == 9) ? range : (d == 1 || d == 2 || d == 3) ? 10.0f : 50.0f;
                CRobot_Base* next = WalkUnits(units, lockTarget, [&](CRobot_Base* r) {
                    return enemyLive(r) && within(r, search);
                });
                if (next) lockTarget = next;
            }
        } else {
            buttonLatch[kInTarget] = static_cast<u8>(buttonLatch[kInTarget] + 1);
            // On the 20th held call the lock moves to the next live unit that has this robot
            // locked.
            if (buttonLatch[kInTarget] == 20 && lockTarget) {
                CRobot_Base* next = WalkUnits(units, lockTarget, [this](CRobot_Base* r) {
                    return r->state == kRobotStateLive && r->lockTarget == this;
                });
                if (next) lockTarget = next;
            }
            // The press cleared lockOff, so holding on to the 40th call switches locking off; a
            // new press switches it on again.
            if (buttonLatch[kInTarget] == 40) lockOff = lockOff ? 0 : 1;
        }
        if (!lockTarget && lockOff == 0)
            lockTarget = WalkUnits(units, nullptr, [&](CRobot_Base* r) { return enemyLive(r) && within(r, range); });
    }
    // The lock is cleared here as well, so the view is levelled once and not on each later call.
    if (lockOff == 1 && lockTarget) {
        lockTarget = nullptr;
        FaceForward();
    }
}

void CRobot_Normal::FreeLook(i32 dir)
{
    f32 yawStep = 0.0f;
    f32 pitchStep = 0.0f;
    if (dir == 1 || dir == 4 || dir == 7) yawStep = -2.0f;
    if (dir == 3 || dir == 6 || dir == 9) yawStep = 2.0f;
    if (dir == 7 || dir == 8 || dir == 9) pitchStep = -2.0f;
    if (dir == 1 || dir == 2 || dir == 3) pitchStep = 2.0f;
    // Speed builds up by 0.03 a call, so the first step is 0.06 degrees and the full 2 degrees are
    // reached on the 34th call; holding guard doubles them.
    freeLookRamp = freeLookRamp + 0.03f > 1.0f ? 1.0f : freeLookRamp + 0.03f;
    const f32 scale = freeLookRamp * (Pressed(kInGuard) ? 2.0f : 1.0f);
    yawStep *= scale;
    pitchStep *= scale;
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const f32 upDot = plat::Vec3Dot(&forward, &up);
    // Only the step that leads farther up or down is cancelled, so the view can always come back
    // from the limit of about 53 degrees.
    if (pitchStep < 0.0f && upDot >= 0.8f) pitchStep = 0.0f;
    if (pitchStep > 0.0f && upDot <= -0.8f) pitchStep = 0.0f;
    forward = Rotated(forward, up, yawStep * plat::kDegToRad);
    // aimVector gets the same turns as forward, which keeps its direction in step and its length
    // unchanged.
    aimVector = Rotated(aimVector, up, yawStep * plat::kDegToRad);
    const Vec3 s = side;
    forward = Rotated(forward, s, pitchStep * plat::kDegToRad);
    aimVector = Rotated(aimVector, s, pitchStep * plat::kDegToRad);
    plat::Vec3Cross(&side, &up, &forward);
    // A pitched forward is not at right angles to up, so the product is shorter than 1 and must be
    // normalized.
    plat::Vec3Normalize(&side, &side);
    plat::Vec3Normalize(&forward, &forward);
}

void CRobot_Normal::UpdateAim()
{
    if (lockTarget) {
        Mat4* mine = GetTargetMatrix();
        Mat4* theirs = lockTarget->GetTargetMatrix();
        const Vec3 span = theirs ? theirs->Row(3) - BodyNodePosition() : Vec3();
        // A destroyed target is still followed; one in any other state except live is let go, as
        // is one out of range, removed or without a target matrix.
        const bool gone = !mine || !theirs ||
                          (lockTarget->state != kRobotStateLive && lockTarget->state != kRobotStateDestroyed) ||
                          plat::Vec3Length(&span) > LockRange() || lockTarget->Removed;
        if (gone) {
            lockTarget = nullptr;
            FaceForward();
        }
    }
    // Copied after the check above, so target never holds a lock that was just dropped.
    target = lockTarget;
    aimOff = 0;
    if (!lockTarget) {
        // A huge distance stands for having no target.
        SetTargetDistanceVar(1e9f);
        return;
    }
    targetSituation = 0;
    if (lockTarget->GetKind() == kKindRobot) targetSituation = static_cast<CRobot_Normal*>(lockTarget)->situation;

    Vec3 span = TargetPoint(lockTarget) - BodyNodePosition();
    const f32 distance = plat::Vec3Length(&span);
    Vec3 a;
    plat::Vec3Normalize(&a, &span);
    Vec3 targetVector = span;
    aimClamped = 0;
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const f32 upDot = plat::Vec3Dot(&a, &up);
    // A direction whose dot with up reaches the limit, about 52 degrees above the horizon, is
    // replaced by one 45 degrees from vertical with the same bearing. Straight up is excluded
    // because it yields no axis to turn about.
    if (upDot >= kAimElevationLimit && upDot < 1.0f) {
        Vec3 axis;
        plat::Vec3Cross(&axis, &up, &a);
        plat::Vec3Normalize(&axis, &axis);
        a = Rotated(up, axis, kAimElevationLimit);
        targetVector = a * distance;
        aimClamped = 1;
    }
    const f32 c = plat::Vec3Dot(&forward, &a);
    // Within about 1.1 degrees the view snaps to the target. Exactly opposite vectors have no
    // cross product to turn about, so they snap too. A target 90 degrees off takes twelve calls:
    // eleven of 8 degrees, then one of 2.
    if (c < 0.9998f && c > -1.0f) {
        Vec3 axis;
        plat::Vec3Cross(&axis, &forward, &a);
        plat::Vec3Normalize(&axis, &axis);
        f32 angle = plat::DetAcos(c) * plat::kRadToDeg;
        if (angle > kMaxAimTurn) angle = kMaxAimTurn;
        forward = Rotated(forward, axis, angle * plat::kDegToRad);
        plat::Vec3Normalize(&forward, &forward);
        aimVector = forward * distance;
    } else {
        forward = a;
        aimVector = targetVector;
    }
    plat::Vec3Cross(&side, &up, &forward);
    // Looking straight up or down leaves no sideways direction, so X is used.
    if (plat::Vec3LengthSq(&side) == 0.0f)
        side = Vec3(1.0f, 0.0f, 0.0f);
    else
        plat::Vec3Normalize(&side, &side);
    const Vec3 down(0.0f, -1.0f, 0.0f);
    if (plat::Vec3Dot(&forward, &down) > 0.99984f) {
        Vec3 flat(forward.x, 0.0f, forward.z);
        plat::Vec3Normalize(&flat, &flat);
        // With the target almost straight below, the robot is nudged backward, away from the point
        // above it.
        velocity -= flat * 0.05f;
    }
    // A shot does not aim while the aim is held down in elevation.
    aimOff = aimClamped;
    // aimVector has the length of the target distance whether the turn was limited or not, so this
    // stores that distance.
    SetTargetDistanceVar(plat::Vec3Length(&aimVector));
}
