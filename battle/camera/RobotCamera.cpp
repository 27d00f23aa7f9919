/*
 * Places the battle camera for the robot whose UpdateCamera runs: it finds the scene, builds
 * camera.world from the scene's cameraMode, adds the shake and then applies the camera. Mode 0
 * shows the view the robot's script asks for or one of two key-driven free cameras, mode 1 steps
 * the camera by the robot's key codes, and modes 2 to 4 are spectator views that change by chance.
 * The free cameras keep their state between calls in one record shared by all robots, until
 * ResetFreeCameras replaces it. Positions sit in a matrix's fourth row, so in a product the left
 * factor acts first.
 */
#include "battle/camera/RobotCamera.h"

#include <cmath>

#include "app/core/Application.h"
#include "battle/BattleMath.h"
#include "battle/GameScene.h"
#include "engine/core/VectorFunctions.h"
#include "engine/graphics/MatrixHelpers.h"
#include "platform/input/Keyboard.h"
#include "platform/input/Mouse.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/ObjectFactory.h"
#include "weapon/effects/Wind.h"

namespace {

struct FreeCameras {
    bool flyStarted = false;
    // In the fly camera's own turned axes, relative to the target; the start value is five units
    // behind it.
    Vec3 flyOffset{0.0f, 0.0f, -5.0f};
    // Degrees, converted to radians only when the matrix is built.
    f32 flyPitch = 0.0f, flyYaw = 0.0f;
    // False makes the next free-look frame place the camera at the target; after that the view is
    // carried on from camera.world itself.
    bool lookStarted = false;
};
FreeCameras& Free()
{
    static FreeCameras free;
    return free;
}

Vec3 Position(const Mat4& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }
void SetPosition(Mat4* m, const Vec3& p)
{
    m->m[3][0] = p.x;
    m->m[3][1] = p.y;
    m->m[3][2] = p.z;
}
Mat4 CameraTranslation(const Vec3& v)
{
    Mat4 m;
    plat::MatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}
Mat4 RotX(f32 radians)
{
    Mat4 m;
    plat::MatrixRotationX(&m, radians);
    return m;
}
Mat4 RotY(f32 radians)
{
    Mat4 m;
    plat::MatrixRotationY(&m, radians);
    return m;
}
Mat4 RotZ(f32 radians)
{
    Mat4 m;
    plat::MatrixRotationZ(&m, radians);
    return m;
}

// The mask keeps any code inside a 256-entry table; the top bit of an entry marks the key as down.
bool CameraKeyHeld(i32 key) { return (GetApplication()->input.keyTable[key & 0xFF] & 0x80) != 0; }

// A circle about a point: `radius` behind, 25 degrees down, turning with the
// running frame counter (degreesPerFrame may be negative).
Mat4 CameraOrbit(const Vec3& centre, f32 radius, f32 degreesPerFrame, u32 frame)
{
    // At 0.3333 degrees a frame, 1080 frames make 359.96 degrees, so the counter's wrap to 0 falls
    // almost exactly on a full turn. A rate whose 1080 frames do not come near whole turns would
    // make the view jump there.
    const f32 yaw = static_cast<f32>(frame % 1080u) * degreesPerFrame * kDegreesToRadians;
    Mat4 m = MatrixProduct(MatrixProduct(CameraTranslation({0.0f, 0.0f, -radius}), RotX(0.4363f)), RotY(yaw));
    SetPosition(&m, Position(m) + centre);
    return m;
}

}  // namespace

void RotateMatrixYInPlace(Mat4* m, float degrees)
{
    // A rotation multiplied on the right also swings the translation row around the world's Y
    // axis, so the position is taken out first and put back after the product.
    const Vec3 keep = Position(*m);
    SetPosition(m, Vec3());
    *m = MatrixProduct(*m, RotY(degrees * kDegreesToRadians));
    SetPosition(m, keep);
}

// The height offset shrinks as the counter runs down, and its sign flips whenever the counter is a
// multiple of three. From 30 the offsets are 0.15, 0.145 and 0.14 one way, then 0.135 the other
// way at 27.
void StepCameraShake(Mat4* camera, i32* counter, i32* phase)
{
    const i32 n = *counter;
    if (n <= 0) return;
    if (n % 3 == 0) *phase = *phase ? 0 : 1;
    const f32 rise = static_cast<f32>(n) / 200.0f;
    camera->m[3][1] += *phase == 0 ? rise : -rise;
    *counter = n - 1;
}

void ResetFreeCameras() { Free() = FreeCameras(); }

void CRobot_Normal::UpdateCamera()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    CCamera& camera = scene->camera;
    CApplication& app = *GetApplication();
    const Mat4* targetMatrix = GetTargetMatrix();
    // With no target the robot's own position stands in, so every view below has a point to look
    // at.
    const Vec3 target = targetMatrix ? Position(*targetMatrix) : Position(worldMatrix);
    const Vec3 position = Position(worldMatrix);
    const u32 frame = scene->battleFrame;

    auto lookFrom = [&](const Vec3& eye) {
        Matrix m;
        SetPosition(&m, eye);
        m.MatrixLookAtPoint(target, Vec3(0.0f, 1.0f, 0.0f));
        return static_cast<Mat4>(m);
    };
    // Floats 0 to 2 are pitch, yaw and roll in degrees, 3 is the distance back and 4 to 6 the
    // offset, all relative to the robot's world matrix. Put in front, the offset is turned along
    // with the camera; otherwise it stays on the robot's axes. With a yaw of 90 and an offset of 1
    // on X, the first shifts the camera along the robot's Z, the second along its X.
    auto scripted = [&](bool offsetInFront) {
        const f32 pitch = scriptFloats[0] * kDegreesToRadians, yaw = scriptFloats[1] * kDegreesToRadians;
        const f32 roll = scriptFloats[2] * kDegreesToRadians, distance = scriptFloats[3];
        const Vec3 offset{scriptFloats[4], scriptFloats[5], scriptFloats[6]};
        Mat4 local = MatrixProduct(
            MatrixProduct(MatrixProduct(CameraTranslation({0.0f, 0.0f, -distance}), RotX(pitch)), RotY(yaw)),
            RotZ(roll));
        if (offsetInFront)
            local = MatrixProduct(CameraTranslation(offset), local);
        else
            SetPosition(&local, Position(local) + offset);
        return MatrixProduct(local, worldMatrix);
    };
    // Looks along the aim from four units behind, tipped down by a quarter of the aim's length
    // plus one. A level aim of length 4 drops by 2, about 27 degrees; a zero aim looks straight
    // down.
    auto follow = [&]() {
        Vec3 v = aimVector;
        const f32 length = plat::Vec3Length(&v);
        v.y -= length / 4.0f + 1.0f;
        v = Vec3Normalized(v);
        Matrix m;
        SetPosition(&m, position - v * 4.0f);
        v = Vec3Normalized(v);
        // Within about ten degrees of vertical the Y axis is too near the view direction to serve
        // as up, so Z takes its place.
        const Vec3 up = std::fabs(Vec3DotClamped(v, Vec3(0.0f, 1.0f, 0.0f))) > 0.9848f ? Vec3(0.0f, 0.0f, 1.0f)
                                                                                      : Vec3(0.0f, 1.0f, 0.0f);
        m.MatrixLookDirection(v, up);
        // This lift is along the world's Y, while the 1.3 radii in the next product go along the
        // camera's own tilted up axis.
        m.m[3][1] += bodyRadius * 1.1f;
        Mat4 out = MatrixProduct(CameraTranslation({0.0f, bodyRadius * 1.3f, 0.0f}), m);
        const bool fast = stateProc == &CRobot_Normal::StateDash || stateProc == &CRobot_Normal::StateDashSlash ||
                          stateProc == &CRobot_Normal::EscapeDashState ||
                          stateProc == &CRobot_Normal::StateGuardAttack ||
                          stateProc == &CRobot_Normal::StateManoeuvre1 || stateProc == &CRobot_Normal::StateManoeuvre2;
        // Five lines are added on each call in a fast state, each within five units of the body
        // frame on every axis. Only the follow view does this, so scripted and orbit views add
        // none.
        if (scene->battleEnd == 0 && fast && frameBodyD) {
            // Speed lines are scenery: their offsets come from the
            // application's generator, never the battle's.
            const Vec3 at = Position(frameBodyD->world);
            plat::GfxTexture* line = scene->effectTextures.IsCreated() ? scene->effectTextures[6].texture : nullptr;
            for (i32 i = 0; i < 5; ++i) {
                Vec3 p = at;
                p.x += static_cast<f32>(static_cast<double>(app.random.GetRand()) / 4294967296.0 * 10.0 - 5.0);
                p.y += static_cast<f32>(static_cast<double>(app.random.GetRand()) / 4294967296.0 * 10.0 - 5.0);
                p.z += static_cast<f32>(static_cast<double>(app.random.GetRand()) / 4294967296.0 * 10.0 - 5.0);
                if (auto* wind = NewObject<BB_WindLine>(&scene->effectList, 1))
                    wind->Set(&p, 0.01f, 4.0f, &velocity, 1, line, 0xA8FFFFFFu);
            }
        }
        return out;
    };
    // Views 1 and 2 stand five units to either side of the target and three along Z, measured on
    // this robot's axes, not the target's. Any code without a case gets the follow view.
    auto robotCamera = [&](u8 effect) {
        switch (effect) {
        case 1: return lookFrom(target + worldMatrix.Row(0) * 5.0f + worldMatrix.Row(2) * 3.0f);
        case 2: return lookFrom(target - worldMatrix.Row(0) * 5.0f + worldMatrix.Row(2) * 3.0f);
        case 3: return CameraOrbit(target, 7.0f, 0.3333f, frame);
        case 4: return scripted(true);
        case 5: return scripted(false);
        default: return follow();
        }
    };
    // The spectator cameras pick their next view with the application's
    // generator: which robot a viewer watches must not move the battle's.
    auto watch = [&](u32 index) {
        // An empty table slot leaves the present view as it is, so a draw can pass without a
        // change.
        if (index < static_cast<u32>(kRobotTableSize) && scene->robotTable.IsCreated() &&
            scene->robotTable[static_cast<i32>(index)] && scene->currentView)
            scene->currentView->player = index;
    };
    const u8 effect = static_cast<u8>(scriptContext.camEffect);

    switch (scene->cameraMode) {
    case 0:
        if (scene->freeCameraMode == 1) {
            FreeCameras& f = Free();
            const f32 s = CameraKeyHeld(plat::vk::Shift) ? 2.0f : 1.0f;
            if (CameraKeyHeld('A')) f.flyOffset.x -= 0.03f * s;
            if (CameraKeyHeld('D')) f.flyOffset.x += 0.03f * s;
            if (CameraKeyHeld('W')) f.flyOffset.y += 0.03f * s;
            if (CameraKeyHeld('S')) f.flyOffset.y -= 0.03f * s;
            if (CameraKeyHeld('Z')) f.flyOffset.z += 0.03f * s;
            if (CameraKeyHeld('X')) f.flyOffset.z -= 0.03f * s;
            if (CameraKeyHeld(plat::vk::Left)) f.flyYaw += s;
            if (CameraKeyHeld(plat::vk::Right)) f.flyYaw -= s;
            if (CameraKeyHeld(plat::vk::Up)) f.flyPitch += s;
            if (CameraKeyHeld(plat::vk::Down)) f.flyPitch -= s;
            if (CameraKeyHeld('R')) {
                f.flyOffset = Vec3(0.0f, 0.0f, -5.0f);
                f.flyPitch = f.flyYaw = 0.0f;
            }
            // The offset comes before the rotations, so the keys move the camera along its turned
            // axes and the arrows swing it around the target. Adding the target afterwards makes
            // it travel along.
            Mat4 m = MatrixProduct(MatrixProduct(CameraTranslation(f.flyOffset), RotX(f.flyPitch * kDegreesToRadians)),
                                   RotY(f.flyYaw * kDegreesToRadians));
            SetPosition(&m, Position(m) + target);
            camera.world = m;
        } else if (scene->freeCameraMode == 2) {
            FreeCameras& f = Free();
            if (!f.lookStarted) {
                f.lookStarted = true;
                camera.world = Mat4::Identity();
                SetPosition(&camera.world, target + Vec3(0.0f, 0.0f, -5.0f));
            }
            const bool shift = CameraKeyHeld(plat::vk::Shift);
            const f32 speed = shift ? 0.4f : 0.1f, factor = shift ? 0.6f : 0.4f;
            // The cursor's offset from the window's centre turns the view;
            // the cursor goes back to the centre for the next frame.
            f32 dx = 0.0f, dy = 0.0f;
            // The same rounded centre is used for measuring and for putting the cursor back, so an
            // odd window size causes no steady drift. If the cursor cannot be read, both offsets
            // stay 0 and the view does not turn.
            const i32 cx = app.video.screenWidth / 2, cy = app.video.screenHeight / 2;
            i32 x = 0, y = 0;
            if (plat::GetCursorClientPos(app.mainWindow, x, y)) {
                dx = static_cast<f32>(x - cx);
                dy = static_cast<f32>(y - cy);
                plat::MoveCursorToClient(app.mainWindow, cx, cy);
            }
            // Dropping the height and normalizing again keeps the walking speed the same at any
            // pitch. An axis that points straight up or down has no level part and gives no
            // movement.
            auto flat = [&](i32 row) {
                Vec3 a = camera.world.Row(row);
                a.y = 0.0f;
                return plat::Vec3LengthSq(&a) > 0.0f ? Vec3Normalized(a) : Vec3();
            };
            Vec3 move;
            if (CameraKeyHeld('A')) move -= flat(0) * speed;
            if (CameraKeyHeld('D')) move += flat(0) * speed;
            if (CameraKeyHeld('W')) move += flat(2) * speed;
            if (CameraKeyHeld('S')) move -= flat(2) * speed;
            if (app.input.mouseButtons[0] & 2u) move.y += speed;
            if (app.input.mouseButtons[1] & 2u) move.y -= speed;
            SetPosition(&camera.world, Position(camera.world) + move);
            // Yaw goes on the right, about the world's Y, and pitch on the left, about the
            // camera's own X, so turning does not roll the horizon. Ten pixels turn 1.6 degrees,
            // or 2.4 with Shift.
            RotateMatrixYInPlace(&camera.world, dx * 0.4f * factor);
            camera.world = MatrixProduct(RotX(dy * 0.4f * factor * kDegreesToRadians), camera.world);
        } else {
            camera.world = robotCamera(effect);
        }
        break;
    case 1: {
        auto held = [&](i32 code) { return CameraKeyHeld(keyCodes[code]); };
        Vec3 move;
        f32 yaw = 0.0f, pitch = 0.0f;
        if (held(0)) move.x -= 0.3f;
        if (held(2)) move.x += 0.3f;
        if (held(1)) move.z += 0.3f;
        if (held(3)) move.z -= 0.3f;
        if (held(4)) move.y += 0.3f;
        if (held(5)) move.y -= 0.3f;
        if (held(6)) yaw += 1.0f;
        if (held(7)) yaw -= 1.0f;
        if (held(8)) pitch += 1.0f;
        if (held(9)) pitch -= 1.0f;
        Mat4 step = MatrixProduct(RotX(pitch * kDegreesToRadians), RotY(yaw * kDegreesToRadians));
        SetPosition(&step, Position(step) + move);
        // The step starts from camera.second, not from the world matrix written last time, and
        // stands on the left so that it moves and turns in the camera's own axes.
        camera.world = MatrixProduct(step, camera.second);
        break;
    }
    case 2:
        // Only effect 1 changes this view, to an orbit; the other scripted effects are passed over
        // for the follow view.
        camera.world = effect == 1 ? CameraOrbit(target, 7.0f, 0.3333f, frame) : robotCamera(0);
        // About one call in 800 draws a new robot, index 0 to 3.
        if (app.random.GetRand() % 800u == 0) watch((app.random.GetRand() % 400u) / 100u);
        break;
    case 3:
        camera.world = CameraOrbit(position, 20.0f, 0.3333f, frame);
        // The new mode takes effect on the next call; mode 4 later leads to mode 2, which stays
        // until something else changes it.
        if (app.random.GetRand() % 200u == 0) scene->cameraMode = 4;
        break;
    case 4:
        camera.world = CameraOrbit(position, 8.0f, -0.3333f, frame);
        camera.world.m[3][1] += 1.8f;
        if (app.random.GetRand() % 200u == 0) {
            scene->cameraMode = 2;
            watch(app.random.GetRand() % 4u);
        }
        break;
    default: break;
    }
    // The shake comes after every mode has set its matrix and before Apply, or it would not show
    // in this frame. Once the battle has ended the counter is no longer stepped.
    if (scene->battleEnd == 0) StepCameraShake(&camera.world, &scene->cameraShake, &scene->cameraShakePhase);
    camera.Apply();
}
