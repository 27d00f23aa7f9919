/*
 * Moves the idle camera and draws the hangar's 3D picture, using tasks that share the scene
 * through the pointer taken at construction. The camera counts frames through a table of shots; at
 * the end of one it adds a fade to its own list, and it cuts to the next shot once that fade turns
 * from darkening to clearing. The robot is posed in Proc, and Draw then uses that pose for the
 * shadow pass, the visible robot and the glow.
 */
#include "frontend/hangar/HangarTasks.h"

#include <algorithm>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "battle/tasks/RenderPasses.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/Shaders.h"
#include "frontend/hangar/HangarScene.h"
#include "platform/math/Math.h"
#include "robot/RobotType.h"

namespace {

constexpr i32 HangarKeyF4 = 0x73, HangarKeyF5 = 0x74;
// Once per press: a key held down fires again only after this long.
constexpr u32 HangarOncePerPress = 100000;
constexpr u32 FadePriority = 100;

}  // namespace

// Each row gives the start point, the turn about the Y axis, the movement per frame and the length
// in frames. Shot 0 moves x by -0.002 for 1200 frames, from 1.5 to -0.9, and drifts on while its
// fade darkens.
const HangarShot HangarShots[HangarShotCount] = {
    {{1.5f, 1.6f, 1.0f}, 180.0f, {-0.002f, 0.0f, 0.0f}, 1200},
    {{-1.5f, 3.0f, 2.0f}, 180.0f, {0.0f, -0.002f, 0.0f}, 1200},
    {{0.0f, 0.1f, 3.0f}, 180.0f, {0.0f, 0.0f, 0.0f}, 700},
    {{2.0f, 0.1f, 0.0f}, 0.0f, {-0.001f, 0.0012f, 0.001f}, 1200},
    {{-2.0f, 0.1f, 3.0f}, 180.0f, {0.002f, 0.0f, 0.0f}, 1200},
    {{-1.5f, 1.42f, -0.87f}, 90.0f, {0.001f, 0.0f, 0.0f}, 2400},
};

// The pointer is null if no hangar exists at this moment, which is why the tasks test it before
// use.
HGTCB::HGTCB() : scene(SceneInstance<CHangarScene>()) {}

// ---- fade ----------------------------------------------------------------------

HGTCB_FadeInOut* HGTCB_FadeInOut::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_FadeInOut>(list, priority);
}

// Darkening takes 128 calls: 127 steps of 200 give 25400, and the next is capped at 25500. That
// same call falls through to the clearing step, so phase 1 is first seen at level 25400. The task
// removes itself at the end, so whoever keeps a pointer to it must drop it during phase 1.
i32 HGTCB_FadeInOut::Proc()
{
    if (phase == 0) {
        level += 200;
        if (level < FullLevel) return kTaskKeep;
        level = FullLevel;
        phase = 1;
    }
    level -= 100;
    if (level >= 0) return kTaskKeep;
    level = 0;
    return kTaskRemove;
}

void HGTCB_FadeInOut::Draw()
{
    const CApplication& app = *GetApplication();
    // Dividing by 100 maps 0..25500 to an alpha of 0..255; 25400 gives 254. Shifted to the top
    // byte, it leaves the colour black.
    const u32 a = u32(level / 100) & 0xFF;
    GetGraphicsDevice()->DrawScreenQuad(0.0f, 0.0f, f32(app.video.screenWidth), f32(app.video.screenHeight), a << 24);
}

// ---- camera --------------------------------------------------------------------

HGTCB_Camera* HGTCB_Camera::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_Camera>(list, priority);
}

// Shot 2 raises its target by 1/800 a frame, from 0.1 to 0.975 at frame 700, and further during
// the fade. Shot 3 climbs by 1/600 and stops at 1.5 from frame 840 on. The other targets stand
// still.
Vec3 HGTCB_Camera::Target(i32 s, i32 f)
{
    switch (s) {
    case 0: return Vec3(0.0f, 1.6f, 0.0f);
    case 1: return Vec3(0.0f, 1.0f, 0.0f);
    case 2: return Vec3(0.0f, 0.1f + f32(f) / 800.0f, 0.0f);
    case 3: return Vec3(0.0f, std::min(0.1f + f32(f) / 600.0f, 1.5f), 0.0f);
    default: return Vec3(0.0f, 1.5f, 0.0f);
    }
}

// A fade already running is only forgotten, not removed: it finishes by itself but no longer
// causes a cut. Frame 0 makes the next Draw place the camera afresh.
void HGTCB_Camera::Restart()
{
    shot = 0;
    frameInShot = 0;
    fade = nullptr;
}

void HGTCB_Camera::Draw()
{
    if (!scene) return;
    // The next shot starts behind the fully dark screen of its fade; the
    // fade clears on its own afterwards.
    if (fade && fade->phase == 1) {
        // The old view stays for this one frame; the next Draw sees frame 0 and sets the new start
        // point.
        shot = (shot + 1) % HangarShotCount;
        frameInShot = 0;
        fade = nullptr;
        return;
    }
    const HangarShot& s = HangarShots[shot];
    Matrix& world = static_cast<Matrix&>(scene->camera.world);
    if (frameInShot == 0) {
        Mat4 turn, at;
        plat::MatrixRotationY(&turn, s.angleDegrees * kDegreesToRadians);
        plat::MatrixTranslation(&at, s.start[0], s.start[1], s.start[2]);
        // Turning comes before moving; the other way round, the turn would swing the start point
        // about the origin.
        plat::MatrixMultiply(&world, &turn, &at);
    }
    // The drift adds up in the scene camera's own matrix, so anything else that writes its
    // position shifts the rest of the shot.
    world.m[3][0] += s.drift[0];
    world.m[3][1] += s.drift[1];
    world.m[3][2] += s.drift[2];
    world.MatrixLookAtPoint(Target(shot, frameInShot), Vec3(0.0f, 1.0f, 0.0f));
    scene->camera.Apply();
    // The test is for equality because counting goes on during the fade; each shot passes its
    // length once and so asks for one fade.
    if (++frameInShot != s.length) return;
    fade = HGTCB_FadeInOut::Create(owner, FadePriority);
    if (!fade) {
        // No fade to hide the cut behind: cut at once.
        shot = (shot + 1) % HangarShotCount;
        frameInShot = 0;
    }
}

// ---- building and robot ----------------------------------------------------------

HGTCB_Normal* HGTCB_Normal::Create(CList<TCB>* list, u32 priority)
{
    return CreateInList<HGTCB_Normal>(list, priority);
}

i32 HGTCB_Normal::Proc()
{
    CApplication& app = *GetApplication();
    // With shaders disabled the key can only turn the glow off. The flag belongs to the
    // application's video settings, while shadowOn below belongs to this scene.
    if (app.IsKeyRepeat(HangarKeyF4, HangarOncePerPress))
        app.video.hdr = app.video.hdr || app.video.disableShader ? 0 : 1;
    if (scene && app.IsKeyRepeat(HangarKeyF5, HangarOncePerPress))
        scene->shadowOn = scene->shadowOn || app.video.disableShader || app.video.shadow == 0 ? 0 : 1;
    // There is no root until a hod has been loaded. The pose is set here once, ahead of the draws
    // that use it.
    if (scene)
        if (RobotModelData* model = scene->ShownModel(); model && model->hierarchy.root)
            model->hierarchy.ApplyAnime(&model->hierarchy.baseMatrix);
    return kTaskKeep;
}

void HGTCB_Normal::Draw()
{
    if (!scene) return;
    CApplication& app = *GetApplication();
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->SetTableFog(0.5f, 12.0f, 0xFFFFFFFFu);
    SetEffectFog(0.5f, 12.0f, 0xFFFFFFFFu);

    RobotModelData* model = scene->ShownModel();
    const bool robotShown = model && model->hierarchy.root && model->colorSets.GetCount() > 0;
    // A model with 3 colour sets and a shown set of 5 uses set 2, so the index stays inside
    // colorSets.
    const i32 colourSet = std::min(scene->ShownColourSet(), robotShown ? model->colorSets.GetCount() - 1 : 0);
    Shader_ShadowMap* sh = GetShaderShadowMap();
    MeshObject* building = scene->building.mesh;
    MeshObject* caster = scene->shadowCaster.mesh;
    // If the shadow pass is off or cannot begin, the building is still drawn, by the plain path
    // below.
    if (scene->shadowOn && sh->effect &&
        sh->BeginFixedLightPass(1.0f, 30.0f, Vec3(-1.0f, 5.0f, 2.0f), Vec3(0.3f, -1.0f, -0.5f), 6.0f)) {
        // The shadow pass uses its own caster mesh in place of the building; the building is drawn
        // afterwards with the scene technique.
        if (caster) {
            sh->SetWorldMatrix(&scene->shadowCaster.world);
            sh->SetWorld(&scene->shadowCaster.world);
            caster->DrawShader(sh);
        }
        if (robotShown) model->DrawRobotMeshShadow(&model->hierarchy, &model->colorSets[colourSet]);
        sh->EndShadowPass();
        sh->BeginSceneTechnique(0.0002f, 0.3f);
        if (building) {
            sh->SetWorldMatrix(&scene->building.world);
            sh->SetWorld(&scene->building.world);
            building->DrawShader(sh);
        }
    } else if (building) {
        static_cast<const Matrix&>(scene->building.world).SetWorldTransform();
        building->Draw();
    }

    // Device fog is off for the robot alone and back on for what follows.
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    if (robotShown) model->DrawMesh(&model->hierarchy, &model->colorSets[colourSet]);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);

    // The glow: the robot's bright parts alone, blurred and added on top.
    TextureHandle& glow = scene->glowTarget;
    plat::GfxDevice* d = gd->device;
    if (!app.video.hdr || !d || !glow.texture) return;
    glow.SetAsRenderTarget();
    // Only colour is cleared, and depth writes go off below, so this pass leaves the depth values
    // alone.
    d->Clear(plat::ClearTarget, 0xFF000000u, 1.0f, 0);
    d->SetTexture(0, nullptr);
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 0);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    if (robotShown) {
        SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
        model->DrawMeshHDR(&model->hierarchy, &model->colorSets[colourSet]);
        SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
    }
    // The normal target must be back before DrawGlowResult, which covers the whole screen.
    gd->RestoreRenderTarget();
    GetShaderBloom()->DrawBloom(&glow, 0.0f, 0.0f, f32(glow.sourceRect.Width()), f32(glow.sourceRect.Height()));
    DrawGlowResult(0.0f, 0.0f, f32(app.video.screenWidth), f32(app.video.screenHeight));
    // Undoes the two states switched off for the glow; the early return above comes before they
    // change.
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 1);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
}
