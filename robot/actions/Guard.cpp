// The guard: the shield held up at a boost cost a frame, and what follows
// it (release, guard attack, a saber, a called-in reward).
#include "robot/Robot.h"
#include "robot/actions/ActionCore.h"

namespace {

// The third sub-weapon byte: from the guard it calls in a reward.
constexpr i32 kInRewardCall = kInSub1 + 2;

}  // namespace

// Runs once a frame while the shield is up. The ending is tested first, then shot, saber and
// reward call, so the earlier button wins when several are pressed. Each of these branches
// returns, and actionFrame grows just on frames in which nothing was started.
void CRobot_Normal::StateGuard()
{
    situation = kSituationGuard;
    const i32 d0 = input.direction;
    if (scriptContext.move[2] > 0.1f) scriptContext.move[2] = 0.1f;
    DecayImpact();
    // Paid without the parts' bonus: only gains are scaled.
    SpendBoost(5);
    AddEnergy(1.0f);
    // The robot may turn toward the view during frames 0 to 5; after that the guard keeps its
    // heading.
    const f32 yaw = actionFrame < 6 ? TurnTowardView(false) : 0.0f;
    // A blocked hit keeps the shield up for its whole timer.
    if ((layerEnded[0] == 1 || boostGauge == 0 || !Pressed(kInGuard)) && guardHitTimer == 0) {
        layerEnded[0] = 0;
        if (airborne == 0) {
            SetAction(kActionBrake, 5.0f, kRestartAnime, 0, 0.9f, kWholeBody, &CRobot_Normal::StateGuardRelease);
        } else {
            // Read before SetAction so the test below sees the guard's own length: after 30 frames
            // or more the fall starts at frame 0, while a shorter guard leaves the count as
            // SetAction set it.
            const i32 n = actionFrame;
            SetAction(kActionFall, 5.0f, kRestartAnime, 60, 0.99f, kWholeBody, &CRobot_Normal::StateFall);
            if (n >= 30) actionFrame = 0;
        }
        guardCooldown = 10;
        UpdatePosture(yaw);
        return;
    }
    if (Pressed(kInShot)) {
        // The latch lets one press act once. It is set before HasScript is asked, so a robot
        // without a guard attack still uses up the press and must let go first.
        if (!buttonLatch[kInShot]) {
            buttonLatch[kInShot] = 1;
            if (HasScript(kActionGuardAttack))
                SetAction(kActionGuardAttack, 3.0f, kRestartAnime, 0, 1.0f, kWholeBody,
                          &CRobot_Normal::StateGuardAttack);
            UpdatePosture(yaw);
            return;
        }
    } else {
        buttonLatch[kInShot] = 0;
    }
    if (Pressed(kInSaber)) {
        if (!buttonLatch[kInSaber]) {
            buttonLatch[kInSaber] = 1;
            chargeLevel = 0;
            StartSaber(d0, 1);
            UpdatePosture(yaw);
            return;
        }
    } else {
        buttonLatch[kInSaber] = 0;
    }
    if (Pressed(kInRewardCall)) {
        if (!buttonLatch[kInRewardCall]) {
            buttonLatch[kInRewardCall] = 1;
            if (!pendingRewards.empty()) {
                // The oldest reward goes first. Its code is copied and the entry removed before
                // CarryOutReward runs, so the queue is already shortened by then.
                const i32 code = pendingRewards.front();
                pendingRewards.erase(pendingRewards.begin());
                CarryOutReward(code);
            }
            return;
        }
    } else {
        buttonLatch[kInRewardCall] = 0;
    }
    UpdatePosture(yaw);
    ++actionFrame;
}

// A direction ends the release at once, then come falling, the end of the animation and the
// buttons.
void CRobot_Normal::StateGuardRelease()
{
    situation = kSituationNeutral;
    const i32 d0 = input.direction;
    DecayImpact();
    AddBoostGauge(boostRegen);
    AddEnergy(3.0f);
    if (d0 != 5) {
        // Set before the call, so that an action chosen inside StateIdle is not overwritten.
        // Calling it here means the move begins in this same frame.
        stateProc = &CRobot_Normal::StateIdle;
        StateIdle();
        UpdatePosture(0.0f);
        return;
    }
    if (airborne == 1) {
        SetAction(kActionFall, 3.0f, kRestartAnime, 0, 0.99f, kWholeBody, &CRobot_Normal::StateFall);
        UpdatePosture(0.0f);
        return;
    }
    if (layerEnded[0] == 1) {
        layerEnded[0] = 0;
        SetAction(kActionIdle, 3.0f, kRestartAnime, 0, 0.9f, kWholeBody, &CRobot_Normal::StateIdle);
        UpdatePosture(0.0f);
        return;
    }
    if (ButtonHandlers(1, d0)) {
        UpdatePosture(0.0f);
        return;
    }
    UpdatePosture(0.0f);
    ++actionFrame;
}

// Costs 25 a frame against 5 for the plain shield, and ends with the animation or an empty gauge.
void CRobot_Normal::StateGuardAttack()
{
    situation = kSituationGuardAttack;
    DecayImpact();
    SpendBoost(25);
    // Held every frame, so the cooldown runs from the attack's end.
    guardCooldown = 120;
    const f32 yaw = actionFrame < 6 ? TurnTowardView(true) : 0.0f;
    facing = forward;
    if (layerEnded[0] == 1 || boostGauge == 0) {
        layerEnded[0] = 0;
        if (airborne != 1)
            SetAction(kActionLanding, 2.0f, kRestartAnime, 0, 0.9f, kWholeBody, &CRobot_Normal::StateBrake);
        else
            SetAction(kActionFall, 5.0f, kRestartAnime, 0, 0.9f, kWholeBody, &CRobot_Normal::StateFall);
        UpdatePosture(yaw);
        return;
    }
    UpdatePosture(yaw);
    ++actionFrame;
}
