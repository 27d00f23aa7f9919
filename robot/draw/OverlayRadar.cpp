// The radar in the top right corner: frame, stage walls and lock lines in the
// 3D pass, blips in the sprite pass.
#include <cmath>

#include "app/core/Application.h"
#include "app/scene/SceneDevice.h"
#include "battle/GameScene.h"
#include "battle/stage/BattleMap.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "robot/draw/Overlay.h"

namespace {

// Draws the battle radar as seen by one robot, in two passes. DrawRadar lays down the frame, the
// stage walls and the lock lines through the 3D device, and DrawRadarMarkers later adds the unit
// blips through the sprite interface. Both turn world positions into ahead and right distances
// with ProjectToRadar, then offset them from the same centre in a 1024 by 768 layout, one world
// unit to one layout unit. A change to the centre or scale therefore has to reach both passes.
constexpr f32 kRadarX = 908.0f, kRadarY = 110.0f;
constexpr i32 kRadarPicture = 10;  // "l.png"; the blip is its corner (201, 0)-(206, 5)

// Both passes dereference FindGameScene() and the device right after this test, so it must come
// before any other work.
bool CanDrawRadar()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    return gd->device && gd->sprite && FindGameScene();
}

}  // namespace

// The forward vector is flattened to the ground and renormalised, so looking up or down neither
// shortens distances nor lets height count towards ahead. A zero-length result is left as it is,
// which makes ahead 0 for every point.
RadarPoint ProjectToRadar(const CRobot_Normal& watcher, const Vec3& point)
{
    Vec3 f{watcher.forward.x, 0.0f, watcher.forward.z};
    if (plat::Vec3LengthSq(&f) > 0.0f) plat::Vec3Normalize(&f, &f);
    const Vec3 origin = watcher.frameBodyD ? watcher.frameBodyD->world.Row(3) : watcher.worldMatrix.Row(3);
    const Vec3 d = point - origin;
    RadarPoint p;
    p.ahead = plat::Vec3Dot(&f, &d);
    p.right = plat::Vec3Dot(&watcher.side, &d);
    return p;
}

void CRobot_Normal::DrawRadar()
{
    if (!CanDrawRadar()) return;
    CGameScene& scene = *FindGameScene();
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* device = gd->device;
    device->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterPoint);
    device->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterPoint);
    device->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterNone);
    plat::GfxViewport saved;
    device->GetViewport(&saved);
    const f32 sx = static_cast<f32>(saved.width) / 1024.0f, sy = static_cast<f32>(saved.height) / 768.0f;
    plat::GfxViewport radar;
    radar.x = saved.x + static_cast<u32>(sx * 808.0f);
    radar.y = saved.y + static_cast<u32>(sy * 10.0f);
    radar.width = static_cast<u32>(sx * 200.0f);
    radar.height = static_cast<u32>(sy * 200.0f);
    // Positions below still start from the saved viewport's origin, not from this narrowed one.
    device->SetViewport(radar);
    const f32 x0 = static_cast<f32>(saved.x), y0 = static_cast<f32>(saved.y);
    if (scene.interfaceTextures.IsCreated()) {
        TextureHandle& frame = scene.interfaceTextures[kRadarPicture];
        if (frame.texture)
            frame.DrawScreenQuadUV(x0 + sx * 808.0f, y0 + sy * 10.0f, sx * 200.0f, sy * 200.0f, 0.0f, 0.0f, 200.0f,
                                   200.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // Ahead is subtracted because screen y grows downwards. With a 1024 by 768 viewport at the
    // origin and no inset, a point 50 ahead and 20 right lands at (928, 60).
    auto at = [&](const RadarPoint& p, f32 inset, f32* x, f32* y) {
        *x = x0 + (kRadarX + p.right - inset) * sx;
        *y = y0 + (kRadarY - p.ahead - inset) * sy;
    };
    if (const MeshObject* walls = scene.battleMap.areaHitMesh; walls && walls->triangles) {
        // The wall mesh is centred on the stage's middle.
        const Vec3 shift{1500.0f, 0.0f, 1500.0f};
        for (u32 i = 0; i < walls->faceCount; ++i) {
            const CollisionTriangle& t = walls->triangles[i];
            // Only near-vertical faces pass, those whose normal has almost no y part; floors and
            // slopes would fill the radar with lines.
            if (t.normal.y < -0.01f || t.normal.y > 0.01f) continue;
            f32 x[3], y[3];
            const Vec3 corners[3] = {t.P0, t.P1, t.P2};
            for (i32 k = 0; k < 3; ++k) at(ProjectToRadar(*this, corners[k] + shift), 2.0f, &x[k], &y[k]);
            // The modulo closes the triangle by joining corner 2 back to corner 0.
            for (i32 k = 0; k < 3; ++k)
                gd->DrawLine2DGradient(x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3], 0xFFFF0000u, 0xFFFF0000u);
        }
    }
    CList<BB_Base>& units = scene.unitList;
    for (BB_Base* o = units.GetHead()->next; o && o != units.GetTail(); o = o->next) {
        if (!IsUnit(o)) continue;
        auto* unit = static_cast<CRobot_Base*>(o);
        if (unit->state != kRobotStateLive || !unit->lockTarget) continue;
        // The kind is tested first, so the cast to CRobot_Normal happens only for robots. Unlike
        // the blips, lock lines make no exception for the watcher's own team.
        if (tacticalRules == 1 &&
            (unit->GetKind() != kKindRobot || static_cast<CRobot_Normal*>(unit)->attackKind == 0))
            continue;
        const Mat4* from = unit->GetTargetMatrix();
        const Mat4* to = unit->lockTarget->GetTargetMatrix();
        if (!from || !to) continue;
        f32 ax, ay, bx, by;
        at(ProjectToRadar(*this, from->Row(3)), 0.0f, &ax, &ay);
        at(ProjectToRadar(*this, to->Row(3)), 0.0f, &bx, &by);
        const u32 colour = CApplication::GetColor(unit->displayTeam);
        // The line fades towards the target: the far end keeps the colour but takes alpha 0x40, so
        // 0xFF3366CC becomes 0x403366CC.
        gd->DrawLine2DGradient(ax, ay, bx, by, colour, (colour & 0x00FFFFFFu) | 0x40000000u);
    }
    // The early return above comes before any state is changed, so this is the one place that
    // restores it. The filters are set to linear, not to the values found on entry.
    device->SetViewport(saved);
    device->SetSamplerState(0, plat::GfxSamplerState::MinFilter, plat::FilterLinear);
    device->SetSamplerState(0, plat::GfxSamplerState::MagFilter, plat::FilterLinear);
    device->SetSamplerState(0, plat::GfxSamplerState::MipFilter, plat::FilterLinear);
}

void CRobot_Normal::DrawRadarMarkers()
{
    if (!CanDrawRadar()) return;
    CGameScene& scene = *FindGameScene();
    if (!scene.interfaceTextures.IsCreated() || !scene.interfaceTextures[kRadarPicture].texture) return;
    GraphicsDevice* gd = GetGraphicsDevice();
    // The blips sit on the frame the 3D pass drew in this view.
    const Mat4 screen = LayoutToScreen();
    plat::GfxTexture* picture = scene.interfaceTextures[kRadarPicture].texture;
    const plat::GfxRect blip{201, 0, 206, 5};
    CList<BB_Base>& units = scene.unitList;
    for (BB_Base* o = units.GetHead()->next; o && o != units.GetTail(); o = o->next) {
        if (!IsUnit(o)) continue;
        auto* unit = static_cast<CRobot_Base*>(o);
        if (unit->state != kRobotStateLive) continue;
        const bool friendly = unit->team == team;
        // Under tactical rules an enemy shows only while it attacks.
        if (tacticalRules == 1 && !friendly &&
            (unit->GetKind() != kKindRobot || static_cast<CRobot_Normal*>(unit)->attackKind == 0))
            continue;
        const Mat4* point = unit->GetTargetMatrix();
        if (!point) continue;
        const RadarPoint p = ProjectToRadar(*this, point->Row(3));
        // A unit out of range is dropped, not pinned to the edge.
        if (!p.Inside()) continue;
        Mat4 m, placed;
        // Teammates get a half-transparent white halo, drawn first so the coloured blip lands on
        // top. The 5-unit picture scaled by 1.5 covers 7.5 units, from -3 to 4.5 around the point,
        // while the blip covers -2 to 3.
        if (friendly) {
            plat::MatrixScaling(&m, 1.5f, 1.5f, 1.0f);
            // The position is written after MatrixScaling, which fills the whole matrix and would
            // wipe it.
            m.m[3][0] = kRadarX + p.right - 3.0f;
            m.m[3][1] = kRadarY - p.ahead - 3.0f;
            plat::MatrixMultiply(&placed, &m, &screen);
            gd->sprite->SetTransform(placed);
            gd->sprite->Draw(picture, &blip, nullptr, nullptr, 0x80FFFFFFu);
        }
        plat::MatrixTranslation(&m, kRadarX + p.right - 2.0f, kRadarY - p.ahead - 2.0f, 0.0f);
        plat::MatrixMultiply(&placed, &m, &screen);
        gd->sprite->SetTransform(placed);
        gd->sprite->Draw(picture, &blip, nullptr, nullptr, CApplication::GetColor(unit->displayTeam));
    }
}
