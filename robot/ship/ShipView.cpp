// What the player of a battleship sees: the ship camera (chase, free and the
// demonstration cycle, with the camera shake) and the ship's overlays (lock-on
// marker, warning arrows, gauges, cooldown bars, score). Presentation only:
// its chance draws come from the application's generator.
#include <cstdio>

#include "app/core/Application.h"
#include "app/scene/DigitDraw.h"
#include "battle/BattleObject.h"
#include "battle/GameScene.h"
#include "engine/core/MTRand.h"
#include "engine/core/VectorFunctions.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextureCache.h"
#include "engine/graphics/TextureManager.h"
#include "engine/model/HodModel.h"
#include "platform/math/Math.h"
#include "robot/ship/Ship.h"

namespace {

// Entries of the scene's interface texture table.
constexpr i32 kTexLock2 = 1, kTexEnergyGauge = 2, kTexGeneratorGauge = 3, kTexHp = 4, kTexLock = 6;
constexpr i32 kTexArrowLeft = 11, kTexArrowUp = 12, kTexArrowRight = 13, kTexArrowDown = 14;
constexpr i32 kTexEnergyGauge2 = 15, kTexWindow = 17, kTexExtW = 22;
constexpr u32 kYellow = 0xFFFFFF00u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
// White at alpha 200 of 255, so the panels let the scene show through.
constexpr u32 kPanelTint = 0xC8FFFFFFu;


// The top bit of a key's byte marks it as held down.
bool ShipKeyHeld(const CApplication& app, u8 key) { return (app.input.keyTable[key] & 0x80) != 0; }

// A camera at `eye` looking along `v`, with up (0, 1, 0) unless v is nearly vertical.
Mat4 LookAlong(const Vec3& eye, const Vec3& v)
{
    // Expects v to be of unit length. 0.9848 is the cosine of 10 degrees: closer to vertical than
    // that, the cross product with (0, 1, 0) would shrink toward zero and the side axis would be
    // unreliable.
    const Vec3 up = (v.y > 0.9848f || v.y < -0.9848f) ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f, 1.0f, 0.0f);
    Vec3 x = Vec3Cross(up, v);
    plat::Vec3Normalize(&x, &x);
    const Vec3 y = Vec3Cross(v, x);
    Mat4 m;
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
    m.m[2][0] = v.x, m.m[2][1] = v.y, m.m[2][2] = v.z;
    m.m[3][0] = eye.x, m.m[3][1] = eye.y, m.m[3][2] = eye.z;
    return m;
}

Mat4 ShipOrbit(f32 r, f32 degreesPerFrame, u32 frame, const Vec3& at)
{
    Mat4 m, t, rx, ry, tmp;
    plat::MatrixTranslation(&t, 0.0f, 0.0f, -r);
    plat::MatrixRotationX(&rx, 0.4363f);
    // The camera is set back by r, tilted by 25 degrees (0.4363 radians) and then swung round the
    // origin; the centre is added last so that it is not rotated. At 0.3333 degrees per frame,
    // 1080 frames make almost exactly one turn, so the wrap does not show.
    plat::MatrixRotationY(&ry, static_cast<f32>(frame % 1080u) * degreesPerFrame * plat::kDegToRad);
    plat::MatrixMultiply(&tmp, &t, &rx);
    plat::MatrixMultiply(&m, &tmp, &ry);
    m.m[3][0] += at.x;
    m.m[3][1] += at.y;
    m.m[3][2] += at.z;
    return m;
}

// A sprite at layout (x, y) scaled by (sx, sy), then the window's scale.
void Sprite(const TextureHandle& t, const plat::GfxRect* src, f32 x, f32 y, u32 colour, f32 sx = 1.0f, f32 sy = 1.0f)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    if (!t.texture || !gd || !gd->sprite) return;
    const CApplication& app = *GetApplication();
    Mat4 m;
    plat::MatrixScaling(&m, sx * app.video.screenScaleX, sy * app.video.screenScaleY, 1.0f);
    // Position takes the window's scale but not sx or sy, so resizing a sprite leaves its corner
    // where the layout puts it.
    m.m[3][0] = x * app.video.screenScaleX;
    m.m[3][1] = y * app.video.screenScaleY;
    gd->sprite->SetTransform(m);
    gd->sprite->Draw(t.texture, src ? src : &t.sourceRect, nullptr, nullptr, colour);
}

// A plain bar w x h at layout (x, y).
void Bar(f32 x, f32 y, f32 w, f32 h, u32 colour)
{
    const TextureHandle& dot = GetApplication()->sharedTextures[0];
    const i32 dw = dot.sourceRect.Width(), dh = dot.sourceRect.Height();
    // Guards the divisions below and drops empty bars, which lets callers pass a share of zero. A
    // dot 4 wide is stretched 12.5 times for a bar of 50.
    if (dw <= 0 || dh <= 0 || w <= 0.0f) return;
    Sprite(dot, nullptr, x, y, colour, w / static_cast<f32>(dw), h / static_cast<f32>(dh));
}

// A gauge frame and its fill, which shrinks from the top as `f` (the spent share) grows.
void Gauge(const TextureHandle& frame, const TextureHandle& fill, f32 x, f32 spent)
{
    const f32 f = spent > 1.0f ? 1.0f : spent;
    Sprite(frame, nullptr, x, 100.0f, kPanelTint);
    // The same offset is cut from the top of the picture and added to its place on screen, so the
    // bottom edge stays put. With 0.25 spent the source starts at row 150 and is drawn at 265; its
    // 450 rows end at 715, as a full gauge does.
    const plat::GfxRect src{0, static_cast<i32>(600.0f * f), 28, 600};
    Sprite(fill, &src, x + 2.0f, 600.0f * f + 115.0f, kPanelTint);
}

// A maximum of zero or less gives a share of 0 instead of a division by zero.
f32 ShipGaugeShare(i32 value, i32 max) { return max > 0 ? static_cast<f32>(value) / static_cast<f32>(max) : 0.0f; }

}  // namespace

// Builds the camera matrix for the current mode, adds the shake and applies it. Mode 0 stays with
// the ship, either chasing or set by hand, mode 1 flies freely, and modes 2, 3 and 4 hand over to
// each other by chance. Key steps and chances count per call, so calling this more often speeds
// them up.
void CShip::UpdateCamera()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    CApplication& app = *GetApplication();
    CCamera& camera = scene->camera;
    const Vec3 body = BodyPosition();
    const Vec3 w = Position();
    auto chase = [&](const Vec3& from, f32 back, f32 rise) {
        Vec3 v = aimOffset;
        // Aims below the target by a quarter of its distance plus 1: an offset of (0, 0, 40) looks
        // along (0, -11, 40). With a zero offset the extra 1 still gives a direction, straight
        // down.
        v.y -= Vec3Length(aimOffset) / 4.0f + 1.0f;
        plat::Vec3Normalize(&v, &v);
        camera.world = LookAlong(from - v * back, v);
        camera.world.m[3][1] += rise;
    };
    switch (scene->cameraMode) {
    case 0:
        if (scene->freeCameraMode == 0) {
            chase(body, 30.0f, 5.8f);
        } else {
            if (ShipKeyHeld(app, 'A')) freeCameraOffset.x -= 0.03f;
            if (ShipKeyHeld(app, 'D')) freeCameraOffset.x += 0.03f;
            if (ShipKeyHeld(app, 'W')) freeCameraOffset.y += 0.03f;
            if (ShipKeyHeld(app, 'S')) freeCameraOffset.y -= 0.03f;
            if (ShipKeyHeld(app, 'Z')) freeCameraOffset.z += 0.03f;
            if (ShipKeyHeld(app, 'X')) freeCameraOffset.z -= 0.03f;
            if (ShipKeyHeld(app, 0x26)) freeCameraPitch -= 1.0f;
            if (ShipKeyHeld(app, 0x28)) freeCameraPitch += 1.0f;
            if (ShipKeyHeld(app, 0x25)) freeCameraYaw -= 1.0f;
            if (ShipKeyHeld(app, 0x27)) freeCameraYaw += 1.0f;
            Mat4 t, rx, ry, tmp;
            // The offset is applied before the turns, so pitch and yaw swing the camera round the
            // ship instead of turning it on the spot. The codes 0x25 to 0x28 above are the left,
            // up, right and down arrow keys.
            plat::MatrixTranslation(&t, freeCameraOffset.x, freeCameraOffset.y, freeCameraOffset.z);
            plat::MatrixRotationX(&rx, freeCameraPitch * plat::kDegToRad);
            plat::MatrixRotationY(&ry, freeCameraYaw * plat::kDegToRad);
            plat::MatrixMultiply(&tmp, &t, &rx);
            plat::MatrixMultiply(&camera.world, &tmp, &ry);
            camera.world.m[3][0] += body.x;
            camera.world.m[3][1] += body.y;
            camera.world.m[3][2] += body.z;
        }
        break;
    case 1: {
        // Free flight on the ship's own keys: left, up, right, down, jump,
        // shot, saber, guard, target change, sub 1.
        Vec3 move;
        if (ShipKeyHeld(app, keyCodes[0])) move.x -= 0.3f;
        if (ShipKeyHeld(app, keyCodes[2])) move.x += 0.3f;
        if (ShipKeyHeld(app, keyCodes[1])) move.z += 0.3f;
        if (ShipKeyHeld(app, keyCodes[3])) move.z -= 0.3f;
        if (ShipKeyHeld(app, keyCodes[4])) move.y += 0.3f;
        if (ShipKeyHeld(app, keyCodes[5])) move.y -= 0.3f;
        f32 yaw = 0.0f, pitch = 0.0f;
        if (ShipKeyHeld(app, keyCodes[6])) yaw -= 1.0f;
        if (ShipKeyHeld(app, keyCodes[7])) yaw += 1.0f;
        if (ShipKeyHeld(app, keyCodes[8])) pitch -= 1.0f;
        if (ShipKeyHeld(app, keyCodes[9])) pitch += 1.0f;
        Mat4 t, rx, ry, tmp, out;
        plat::MatrixTranslation(&t, move.x, move.y, move.z);
        plat::MatrixRotationY(&ry, yaw * plat::kDegToRad);
        plat::MatrixRotationX(&rx, pitch * plat::kDegToRad);
        plat::MatrixMultiply(&tmp, &rx, &ry);
        plat::MatrixMultiply(&out, &tmp, &t);
        // The step stands before the old matrix in the product, so it moves and turns along the
        // camera's own axes. This mode builds on the previous matrix where the others start
        // afresh, and tmp keeps the input from being overwritten while it is read.
        plat::MatrixMultiply(&tmp, &out, &camera.world);
        camera.world = tmp;
        break;
    }
    case 2:
        chase(w, 5.0f, 1.8f);
        // A 1 in 800 chance per call, so the view lasts 800 calls on average. The two orbit views
        // use 1 in 200.
        if (app.random.GetRand() % 800u == 0) scene->cameraMode = 3;
        break;
    case 3:
        camera.world = ShipOrbit(20.0f, 0.3333f, scene->frameCount, w);
        if (app.random.GetRand() % 200u == 0) scene->cameraMode = 4;
        break;
    case 4:
        camera.world = ShipOrbit(8.0f, -0.3333f, scene->frameCount, w);
        camera.world.m[3][1] += 1.8f;
        if (app.random.GetRand() % 200u == 0) {
            scene->cameraMode = 2;
            // Drawn as the cycle returns to the chase view, to pick whom to watch next. The slot
            // may lie beyond the views or the robot table, or be empty; the current player then
            // stays.
            const u32 slot = app.random.GetRand() % 4u;
            if (slot < static_cast<u32>(scene->views.GetCount()) && scene->currentView &&
                static_cast<i32>(slot) < scene->robotTable.GetCount() && scene->robotTable[static_cast<i32>(slot)])
                scene->currentView->player = slot;
        }
        break;
    default:
        break;
    }
    if (scene->cameraShake > 0) {
        if (scene->cameraShake % 3 == 0) shakeFlip = shakeFlip ? 0 : 1;
        // The height offset fades with the counter: 60 left gives 0.3, 20 left gives 0.1. Its sign
        // flips on every third count. It goes in after the mode has set the matrix and before
        // Apply, or it would be lost or not seen.
        const f32 s = static_cast<f32>(scene->cameraShake) / 200.0f;
        camera.world.m[3][1] += shakeFlip ? s : -s;
        --scene->cameraShake;
    }
    camera.Apply();
}

void CShip::DrawInterface()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !scene->interfaceTextures.IsCreated()) return;
    CApplication& app = *GetApplication();
    const auto& tex = scene->interfaceTextures;
    DrawLockOn();
    struct Arrow {
        i32 texture;
        f32 x, y;
    };
    // The order must match statusFlags, which is read with the same index: left, up, right, down.
    // A flag of 1 shows yellow and other non-zero values show red.
    static const Arrow arrows[4] = {{kTexArrowLeft, 0.0f, 352.0f},
                                    {kTexArrowUp, 480.0f, 0.0f},
                                    {kTexArrowRight, 960.0f, 352.0f},
                                    {kTexArrowDown, 480.0f, 704.0f}};
    for (i32 i = 0; i < 4; ++i)
        if (statusFlags[i]) Sprite(tex[arrows[i].texture], nullptr, arrows[i].x, arrows[i].y, statusFlags[i] == 1 ? kYellow : kRed);
    // Gauge wants the spent share, hence one minus what is left.
    Gauge(tex[kTexGeneratorGauge], tex[kTexEnergyGauge], 30.0f, 1.0f - ShipGaugeShare(boostGauge, boostGaugeMax));
    Gauge(tex[kTexGeneratorGauge], tex[kTexEnergyGauge2], 70.0f, 1.0f - ShipGaugeShare(energy, energyMax));
    const plat::GfxRect hpSource{0, 0, 313, 129};
    Sprite(tex[kTexHp], &hpSource, 8.0f, 638.0f, kOpaqueWhite);
    DrawNumber(app, hp, 154.0f, 650.0f, 1.0f, -10, 0xC8FF742Fu);
    Sprite(tex[kTexExtW], nullptr, 196.0f, 742.0f, kOpaqueWhite);
    struct Cooldown {
        i32 group;
        f32 x, y;
    };
    // The first number is the index into weaponCooldown. Group 1 has no bar.
    static const Cooldown bars[4] = {{0, 32.0f, 737.0f}, {2, 32.0f, 759.0f}, {3, 119.0f, 737.0f}, {4, 119.0f, 759.0f}};
    for (const Cooldown& c : bars) {
        Bar(c.x, c.y, 50.0f, 4.0f, kYellow);
        // Red covers the yellow from the left while the weapon recovers: a cooldown of 1000 fills
        // all 50 units, 400 fills 20. At zero nothing is drawn and the bar is plain yellow.
        Bar(c.x, c.y, static_cast<f32>(weaponCooldown[c.group]) / 20.0f, 4.0f, kRed);
    }
    const plat::GfxRect windowSource{0, 0, 256, 90};
    Sprite(tex[kTexWindow], &windowSource, 10.0f, 10.0f, kOpaqueWhite);
    char text[32];
    std::snprintf(text, sizeof text, "%02d", static_cast<i32>(kills));
    DrawDigitString(app, text, -1, 18.0f, 34.0f, 0.8f, -10, kPanelTint);
    std::snprintf(text, sizeof text, "%09d", score);
    DrawDigitString(app, text, -1, 90.0f, 34.0f, 0.5f, -10, kPanelTint);
}

void CShip::DrawLockOn()
{
    CGameScene* scene = FindGameScene();
    // A target with a screen depth of zero or less gets no marker, as its x and y would not be a
    // usable place on the screen.
    if (!lockTarget || lockTarget->screenPos.z <= 0.0f || !scene || !scene->interfaceTextures.IsCreated()) return;
    CApplication& app = *GetApplication();
    const auto& tex = scene->interfaceTextures;
    const f32 x = lockTarget->screenPos.x, y = lockTarget->screenPos.y;
    u32 colour = kRed;
    // The kind is tested first because hitImmunity is read through a cast to the robot class.
    if (lockTarget->GetKind() == kKindRobot && static_cast<CRobot_Normal*>(lockTarget)->hitImmunity != 0) colour = kYellow;
    // Shifting by 64 times the scale keeps the texture's point (64, 64) on the target at any size.
    Sprite(tex[kTexLock], nullptr, x - 64.0f * hudFade, y - 64.0f * hudFade, colour, hudFade, hudFade);
    if (hudFade < 1.0f) {
        // The ring closes in as hudFade rises: 6 times size at 0, 3.5 times at 0.5, and down to
        // normal size at 1, where it is no longer drawn.
        const f32 ring = 6.0f - 5.0f * hudFade;
        Sprite(tex[kTexLock2], nullptr, x - 64.0f * ring, y - 64.0f * ring, colour, ring, ring);
    }
    GraphicsDevice* gd = GetGraphicsDevice();
    TextureCache* cache = GetTextureCache();
    if (gd && cache) {
        char text[64];
        // One world unit is shown as ten metres, so a distance of 12.34 reads 123.40m.
        std::snprintf(text, sizeof text, "%.2fm", static_cast<double>(Vec3Length(aimOffset) * 10.0f));
        const i32 ix = static_cast<i32>(x), iy = static_cast<i32>(y);
        const plat::GfxRect distanceRect{ix + 36, iy + 10, 1024, 768};
        cache->DrawTextDefault(gd->fonts[0], text, -1, &distanceRect, 0, kGreen);
        const plat::GfxRect nameRect{ix - 16, iy - 55, app.video.screenWidth, app.video.screenHeight};
        cache->DrawTextDefault(gd->fonts[0], lockTarget->displayName, -1, &nameRect, 0, kOpaqueWhite);
    }
    // The full red bar goes down first and the green share over it, so lost hp shows as red on the
    // right. At zero hp Bar skips the green altogether.
    Bar(x - 16.0f, y - 40.0f, 100.0f, 4.0f, kRed);
    Bar(x - 16.0f, y - 40.0f, lockTarget->HpFraction() * 100.0f, 4.0f, kGreen);
}
