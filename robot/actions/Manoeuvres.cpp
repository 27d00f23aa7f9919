// The two air manoeuvres and the callbacks that close shots and upper-body
// attacks and hand the upper layer back.
#include "platform/math/DetMath.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/actions/ActionCore.h"
#include "weapon/WeaponBase.h"

namespace {

constexpr i32 kManoeuvreSubChannel = 9;

// Returns a unit vector whatever the length of the input, so a direction turned again every frame
// does not drift in length.
Vec3 RotateAbout(const Vec3& v, const Vec3& axis, f32 degrees)
{
    Mat4 r;
    plat::MatrixRotationAxis(&r, &axis, degrees * plat::kDegToRad);
    Vec3 out;
    plat::Vec3TransformNormal(&out, &v, &r);
    plat::Vec3Normalize(&out, &out);
    return out;
}

// Rounding can push the dot product of two unit vectors just past 1, where the arc cosine has no
// value.
f32 DotClamped(const Vec3& a, const Vec3& b)
{
    const f32 c = plat::Vec3Dot(&a, &b);
    return c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
}

}  // namespace

// The part both manoeuvres share: costs, smoke and the direction asked for. The result is not
// normalized, since a diagonal such as 9 is a plain sum, so callers must do that themselves.
Vec3 CRobot_Normal::ManoeuvreCommon(i32 d0)
{
    situation = kSituationManoeuvre;
    ClearJumpTapProgress();
    DecayImpact();
    if (groundDistance < 2.0f && actionFrame % 2 == 0) {
        // Drift first, then the offsets: x, y, z each.
        Vec3 drift;
        drift.x = static_cast<f32>(0.1 * BattleUnit() - 0.05);
        drift.y = static_cast<f32>(0.04 * BattleUnit());
        drift.z = static_cast<f32>(0.1 * BattleUnit() - 0.05);
        // Moved down by the ground distance, so the smoke rises from the ground and not from the
        // robot.
        Vec3 p(worldMatrix.m[3][0], worldMatrix.m[3][1] - groundDistance, worldMatrix.m[3][2]);
        p.x += static_cast<f32>(0.2 * BattleUnit() - 0.1);
        p.z += static_cast<f32>(0.2 * BattleUnit() - 0.1);
        RaiseSmoke(p, 1.4f, drift, 0xFFFFFFFFu);
    }
    SpendBoost(5);
    AddEnergy(1.0f);
    if (!lockTarget) TurnViewByDirection(d0);
    switch (d0) {
    case 8: return forward;
    case 2: return -forward;
    case 6: return side;
    case 4: return -side;
    case 9: return forward + side;
    case 7: return forward - side;
    case 3: return side - forward;
    case 1: return -forward - side;
    // Without a direction the wish equals the present facing, so the robot flies straight on.
    case 5: return facing;
    default: return Vec3();
    }
}

// Both ways out lead to StateFall; the closing animation is used if the robot has one. A running
// attack is dropped with it, since a leftover attackKind would block later ones. The caller still
// updates the posture.
void CRobot_Normal::CloseManoeuvre(u32 closing, f32 closingBlend, f32 fallBlend)
{
    layerEnded[0] = 0;
    if (HasScript(static_cast<i32>(closing)))
        SetAction(closing, closingBlend, kRestartAnime, 15, 0.98f, kWholeBody, &CRobot_Normal::StateFall);
    else
        SetAction(kActionFall, fallBlend, kRestartAnime, 15, 0.98f, kWholeBody, &CRobot_Normal::StateFall);
    attackKind = 0;
    subStateProc = nullptr;
}

// Returns 1 when the shot button has taken the frame. That holds for each frame the button stays
// down after frame 5, not just the one that fires, so the callers' later buttons wait until it is
// released.
i32 CRobot_Normal::ManoeuvreShotRule()
{
    if (Pressed(kInShot) && actionFrame > 5) {
        if (!buttonLatch[kInShot]) {
            buttonLatch[kInShot] = 1;
            if (attackKind == 0 && timers5[0] == 0) StartManoeuvreShot();
        }
        return 1;
    }
    buttonLatch[kInShot] = 0;
    // Reached with the button up, or in the first frames. A long enough hold fires the charged
    // shot if the gauge has a step to spend and no attack is running; unlike the plain shot it
    // does not wait for timers5[0].
    const i32 hold = buttonHold[kInShot];
    if (hold >= kChargeFrames && chargeGauge >= kChargeStep && attackKind == 0) {
        StartManoeuvreShot();
        TakeCharge(hold);
        return 1;
    }
    return 0;
}

// The three sub-weapons run side by side: for k = 1 the button is kInSub1 + 1, the timer
// timers5[3] and the script firstTable + 1.
void CRobot_Normal::ManoeuvreSubRule(u32 firstTable)
{
    for (i32 k = 0; k < 3; ++k) {
        const i32 b = kInSub1 + k;
        if (!(Pressed(b) && actionFrame > 5)) {
            buttonLatch[b] = 0;
            continue;
        }
        if (buttonLatch[b]) continue;
        buttonLatch[b] = 1;
        // The latch is already set, so a press made during an attack or a running timer is lost
        // and not saved up.
        if (attackKind != 0 || timers5[2 + k] != 0) continue;
        chargeLevel = 0;
        ScriptEntry* table = modelData ? modelData->ScriptTable(static_cast<i32>(firstTable) + k) : nullptr;
        // All three share one channel, so a second sub-weapon cannot start while the first one's
        // script is active. The count check guards the index.
        if (subActive.IsCreated() && subActive.GetCount() > kManoeuvreSubChannel &&
            subActive[kManoeuvreSubChannel] == 0 && table) {
            subActive[kManoeuvreSubChannel] = 1;
            SetSubScript(table, 0, kManoeuvreSubChannel);
        }
    }
}

void CRobot_Normal::StateManoeuvre1()
{
    const i32 d0 = input.direction;
    Vec3 v = ManoeuvreCommon(d0);
    // With the target more than 30 away the flight stays level; nearer, the wish may climb or
    // dive.
    if (plat::Vec3Length(&aimVector) > 30.0f) v.y = 0.0f;
    plat::Vec3Normalize(&v, &v);
    const f32 c = DotClamped(facing, v);
    Vec3 axis;
    plat::Vec3Cross(&axis, &facing, &v);
    // If the two directions are equal or exactly opposite there is no axis to turn about, and
    // facing stays as it is.
    if (c > -1.0f && c < 1.0f && plat::Vec3LengthSq(&axis) > 0.0f) {
        plat::Vec3Normalize(&axis, &axis);
        // The first ten frames allow a sharp turn of 15 degrees each. Later the limit grows with
        // the angle: 0.5 nearly straight ahead, 2.5 at a right angle and close to 4.5 for a
        // reversal.
        const f32 limit = actionFrame < 10 ? 15.0f : 2.5f - 2.0f * c;
        const f32 angle = plat::DetAcos(c) * plat::kRadToDeg;
        facing = RotateAbout(facing, axis, angle < limit ? angle : limit);
    }
    const f32 yaw = TurnToward(facing, 360.0f);

    // Letting go ends the flight after frame 30 at the earliest, and not in the middle of an
    // attack.
    const bool letGo = !Pressed(kInJump) && d0 == 5 && actionFrame > 30 && attackKind == 0;
    if (layerEnded[0] == 1 || letGo || boostGauge <= 0) {
        CloseManoeuvre(kActionManoeuvre1End, 10.0f, 20.0f);
        UpdatePosture(yaw);
        return;
    }
    if (ManoeuvreShotRule()) {
        UpdatePosture(yaw);
        return;
    }
    if (FreshPress(kInSaber)) {
        if (attackKind == 0 && timers5[1] == 0) {
            chargeLevel = 0;
            StartSaber(d0, 1);
            UpdatePosture(yaw);
            return;
        }
    }
    if (Pressed(kInGuard) && actionFrame > 5) {
        if (!buttonLatch[kInGuard]) {
            buttonLatch[kInGuard] = 1;
            if (attackKind == 0 && HasScript(kActionManoeuvre2)) {
                SetAction(kActionManoeuvre2, 3.0f, kRestartAnime, 0, 1.0f, kWholeBody, &CRobot_Normal::StateManoeuvre2);
                aimQuats[0] = Quat();
                attackKind = 0;
                subStateProc = nullptr;
                UpdatePosture(yaw);
            }
        }
    } else {
        buttonLatch[kInGuard] = 0;
    }
    ManoeuvreSubRule(kActionManoeuvreSub1);
    UpdatePosture(yaw);
    ++actionFrame;
}

// Steered like an aircraft: the direction input turns the heading by up to 2 degrees a frame,
// while guard and jump change the pitch. Weapons open at frame 20.
void CRobot_Normal::StateManoeuvre2()
{
    const i32 d0 = input.direction;
    Vec3 v = ManoeuvreCommon(d0);
    v.y = 0.0f;
    plat::Vec3Normalize(&v, &v);
    // The climb comes from the pitch alone. A pitch of 25 gives y = -0.5 beside a level length of
    // 1, a dive of about 27 degrees; guard raises the pitch and so dives, jump climbs.
    v.y = -bodyPitch / 50.0f;
    plat::Vec3Normalize(&v, &v);
    f32 bankAxis = 0.0f;
    f32 c = DotClamped(facing, v);
    if (c < 1.0f) {
        Vec3 axis;
        plat::Vec3Cross(&axis, &facing, &v);
        if (plat::Vec3LengthSq(&axis) == 0.0f) {
            axis = Vec3(0.0f, 1.0f, 0.0f);
            // For an opposite direction the vertical axis stands in, and a cosine of 0 gives 90
            // degrees, so the turn runs at the full 2 degrees.
            c = 0.0f;
        }
        // Taken before any normalizing, so its size shrinks with the angle left to turn. Near the
        // wanted heading it falls within 0.1 and the banking below stops.
        bankAxis = axis.y;
        const f32 angle = plat::DetAcos(c) * plat::kRadToDeg;
        facing = RotateAbout(facing, axis, angle < 2.0f ? angle : 2.0f);
    }
    const f32 yaw = TurnToward(facing, 360.0f);

    const bool letGo =
        !Pressed(kInGuard) && !Pressed(kInJump) && d0 == 5 && actionFrame > 30 && attackKind == 0;
    if (layerEnded[0] == 1 || letGo || boostGauge <= 0) {
        CloseManoeuvre(kActionManoeuvre2End, 10.0f, 15.0f);
        // Aim, roll and pitch are cleared so that the fall does not inherit the tilt of the
        // flight.
        aimQuats[0] = Quat();
        bodyRoll = 0.0f;
        bodyPitch = 0.0f;
        UpdatePosture(yaw);
        return;
    }
    if (Pressed(kInGuard)) {
        bodyPitch += 2.0f;
        if (bodyRoll > 30.0f) bodyRoll = 30.0f;
    }
    if (Pressed(kInJump)) {
        bodyPitch -= 2.0f;
        if (bodyRoll < -30.0f) bodyRoll = -30.0f;
    }
    if (actionFrame >= 10) {
        // The roll builds up by 2.5 a frame, so going from level to the full 60 takes 24 frames.
        if (bankAxis < -0.1f) bodyRoll = bodyRoll + 2.5f > 60.0f ? 60.0f : bodyRoll + 2.5f;
        if (bankAxis > 0.1f) bodyRoll = bodyRoll - 2.5f < -60.0f ? -60.0f : bodyRoll - 2.5f;
    }
    if (actionFrame >= 20) {
        if (ManoeuvreShotRule()) {
            UpdatePosture(yaw);
            return;
        }
        ManoeuvreSubRule(kActionManoeuvre2Sub1);
    }
    UpdatePosture(yaw);
    ++actionFrame;
}

// Called while an upper-body attack runs. Idle legs are moved to the action set in force on each
// call; the rest waits for the upper layer to end.
void CRobot_Normal::UpperAttackEnd()
{
    const u32 lower = LayerAnime(0);
    if (altActionSet == 0 && lower == kAltActionOffset + kActionIdle) SwitchLayerAnime(0, kActionIdle, 10.0f);
    if (altActionSet == 1 && lower == kActionIdle) SwitchLayerAnime(0, kAltActionOffset + kActionIdle, 10.0f);
    if (layerEnded[1] != 1) return;
    layerEnded[1] = 0;
    u32 n = LayerAnime(0);
    // Finds the legs' animation in the current set: number 3 becomes kAltActionOffset + 3 when set
    // 1 is on, and the next line maps it back for set 0.
    if (n <= kActionEscapeDash && altActionSet == 1) n += kAltActionOffset;
    if (n >= kAltActionOffset && n <= kAltActionOffset + kActionEscapeDash && altActionSet == 0) n -= kAltActionOffset;
    const i32 started = channelTable[0] ? SetScript(channelTable[0], 0, 1) : 0;
    // If the legs' script could not be started on the upper channel, the model is changed
    // directly. It enters at the legs' frame so both halves keep step.
    if (!started && upperModel.root) {
        const f32 frame = lowerModel.currentTrack < kHierarchyTracks ? lowerModel.tracks[lowerModel.currentTrack].frame
                                                                    : 0.0f;
        upperModel.ChangeAnime(n, 0.0f, 10.0f, scriptContext.speed[1], 1.0f, frame,
                               static_cast<u32>(scriptContext.loop[1]));
    }
    attackKind = 0;
    subStateProc = nullptr;
}

// Until the upper layer ends, picks the aiming animation by the angle between view and body; then
// hands the upper body back to whatever the legs play.
void CRobot_Normal::ShotEndCommon(u32 a0, u32 a1, u32 a2, f32 aimBlend, f32 lowerBlend, f32 upperBlend,
                                  bool clearGuard)
{
    Vec3 t(forward.x, 0.0f, forward.z);
    plat::Vec3Normalize(&t, &t);
    Vec3 b(worldMatrix.m[2][0], worldMatrix.m[2][1], worldMatrix.m[2][2]);
    plat::Vec3Normalize(&b, &b);
    const f32 c = DotClamped(t, b);
    // With the view well behind the body none of the three fits, so the present animation stays.
    if (c >= -0.1f) {
        Vec3 x;
        plat::Vec3Cross(&x, &t, &b);
        // Within about 45 degrees a0 is used, beyond that the sign of the cross product picks the
        // side: a view along +z with the body along +x gives y = 1 and so a1.
        const u32 wanted = c >= 0.707f ? a0 : (x.y > 0.0f ? a1 : a2);
        // Asking first keeps a running animation from being started again on each call.
        if (LayerAnime(1) != wanted) SwitchLayerAnime(1, wanted, aimBlend);
    }
    if (layerEnded[1] != 1) return;
    layerEnded[1] = 0;
    if (clearGuard) buttonLatch[kInGuard] = 0;
    ScriptEntry* lowerTable = channelTable[0];
    if (modelData && lowerTable &&
        (lowerTable == modelData->ScriptTable(static_cast<i32>(a0)) ||
         lowerTable == modelData->ScriptTable(static_cast<i32>(a1)) ||
         lowerTable == modelData->ScriptTable(static_cast<i32>(a2)))) {
        // A whole-body shot: the legs go back to standing.
        if (ScriptEntry* stand = modelData->ScriptTable(kActionIdle)) SetScript(stand, 0, 0);
        SwitchLayerAnime(0, kActionIdle, lowerBlend);
        // Set here because the upper body copies its speed from this track further down.
        if (lowerModel.currentTrack < kHierarchyTracks)
            lowerModel.tracks[lowerModel.currentTrack].speed = scriptContext.speed[0];
    }
    // Read again, since the block above may have put the standing script on channel 0. The upper
    // channel joins it at the same position.
    if (channelTable[0]) SetScript(channelTable[0], channelIndex[0], 1);
    if (upperModel.root && lowerModel.currentTrack < kHierarchyTracks) {
        const AnimeTrackSlot& lt = lowerModel.tracks[lowerModel.currentTrack];
        upperModel.ChangeAnime(lt.anime, 0.0f, upperBlend, lt.speed, 1.0f, lt.frame, lt.loop);
    }
    attackKind = 0;
    subStateProc = nullptr;
}

void CRobot_Normal::ShotEnd()
{
    situation = kSituationFiring;
    ShotEndCommon(kActionShot, kActionShotLeft, kActionShotRight, 20.0f, 10.0f, 20.0f, true);
}

// Mode 0 aims with the three directional animations. In other modes the upper layer is left alone
// until it ends, then it takes over the legs' script.
void CRobot_Normal::ManoeuvreShotEnd()
{
    if (manoeuvreShotMode == 0) {
        ShotEndCommon(kActionManoeuvreShot, kActionManoeuvreShotLeft, kActionManoeuvreShotRight, 10.0f, 5.0f, 10.0f,
                      true);
        return;
    }
    if (layerEnded[1] != 1) return;
    if (channelTable[0]) SetScript(channelTable[0], channelIndex[0], 1);
    attackKind = 0;
    subStateProc = nullptr;
    layerEnded[1] = 0;
}

void CRobot_Normal::ManoeuvreShotEnd2()
{
    if (manoeuvreShotMode == 0) {
        // The last argument is false, so the guard latch is left as it is when this shot ends.
        ShotEndCommon(kActionManoeuvreShot2, kActionManoeuvreShot2Left, kActionManoeuvreShot2Right, 10.0f, 5.0f, 10.0f,
                      false);
        return;
    }
    if (layerEnded[1] != 1) return;
    if (channelTable[0]) SetScript(channelTable[0], channelIndex[0], 1);
    // Blends the upper body into the legs' animation, a step the other manoeuvre's ending does not
    // take.
    SwitchLayerAnime(1, LayerAnime(0), 10.0f);
    attackKind = 0;
    subStateProc = nullptr;
    layerEnded[1] = 0;
}
