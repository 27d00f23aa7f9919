/*
 * Draws the battle scene as a sequence of small tasks that share the scene and the global device
 * states. Begin and end tasks bracket the shadow, glow and effect passes and must run around the
 * draws between them, which rely on the states set by the begin task. The sky pass may only mark
 * the sky as waiting; the robot and map passes then draw it before anything that could blend with
 * it, or at the end of the map pass at the latest. The map pass also collects the objects hiding
 * the watched robot in map.alphaList, which GMTCB_DrawAlphaBuild draws afterwards.
 */
#include "battle/tasks/RenderPasses.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#include "app/core/Application.h"
#include "app/scene/Camera.h"
#include "battle/GameScene.h"
#include "battle/stage/BattleMap.h"
#include "engine/core/VectorFunctions.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/MeshObject.h"
#include "engine/graphics/Shaders.h"
#include "platform/math/Math.h"
#include "robot/Robot.h"
#include "weapon/WeaponBase.h"

namespace {

// Sampler states are 32-bit integers, so the bias is handed over as the bit pattern of the float,
// not converted to a whole number. It applies to sampler 0.
void SetMipBias(f32 bias)
{
    if (plat::GfxDevice* device = GetGfxDevice())
        device->SetSamplerState(0, plat::GfxSamplerState::MipMapLodBias, plat::GfxFloatBits(bias));
}

// Passes that drew to another target or over the full picture call this afterwards, so that the
// next pass draws in the current view's own rectangle again.
void SetCurrentViewport(const CGameScene& scene)
{
    plat::GfxDevice* device = GetGfxDevice();
    if (device && scene.currentView) device->SetViewport(scene.currentView->viewport);
}

bool ShadowsOn(const CGameScene& scene) { return scene.shadowOn != 0; }

// Glow needs both its own setting and shaders. The glow tasks each ask this themselves, so they
// are skipped together when either is off.
bool HdrOn() { return GetApplication()->video.hdr != 0 && GetApplication()->video.disableShader == 0; }

// The scene's shadow range: how far from the camera the shadow map reaches.
float ShadowRange()
{
    const u8 setting = GetApplication()->video.shadow;
    return setting == 3 ? 80.0f : setting == 4 ? 160.0f : 40.0f;
}

// Grid position under a world point, truncating toward zero like every
// other grid lookup; the camera may stand outside the grid.
void CellOf(const BattleMap& map, const Vec3& p, i32* column, i32* row)
{
    // A cell size of 0 or less would break the division, so 1 stands in. With size 50, x 120 gives
    // column 2, and x -20 gives -0.4, which truncates to column 0 and not -1.
    const f32 size = map.cellSize > 0.0f ? map.cellSize : 1.0f;
    // Far off (or not a number) is outside the grid; the cast would overflow.
    auto cell = [](f32 v) { return v > -1e6f && v < 1e6f ? static_cast<i32>(v) : -1; };
    *column = cell(p.x / size);
    *row = cell(p.z / size);
}

// Every unit of the robot list that is a robot or a ship and is not
// skipped, with the pass given.
template <class Pass>
void ForEachUnit(CGameScene& scene, Pass pass)
{
    CList<BB_Base>& list = scene.unitList;
    if (!list.GetHead()) return;
    for (BB_Base* o = list.GetHead()->next; o && o != list.GetTail(); o = o->next) {
        if (o->Removed) continue;
        const i32 kind = o->GetKind();
        // The kind test is what makes the unchecked cast valid. A kind added between
        // kKindRobotBase and kKindShip must therefore derive from CRobot_Base.
        if (kind >= kKindRobotBase && kind <= kKindShip) pass(static_cast<CRobot_Base*>(o));
    }
}

void DrawList(CList<BB_Base>& list)
{
    if (!list.GetHead()) return;
    // The next pointer is read after Draw returns, so an object must not unlink itself while
    // drawing. Setting Removed is enough to have it skipped.
    for (BB_Base* o = list.GetHead()->next; o && o != list.GetTail(); o = o->next)
        if (!o->Removed) o->Draw();
}

template <class Pass>
void ForEachXFile(CGameScene& scene, Pass pass)
{
    CList<LazerXDrawNode>& list = scene.laserDrawList;
    if (!list.GetHead()) return;
    // The nodes hold objects of more general type. The dynamic_cast passes over those that are not
    // LZ_Basic, and over null ones.
    for (LazerXDrawNode* n = list.GetHead()->next; n && n != list.GetTail(); n = n->next)
        if (auto* weapon = dynamic_cast<LZ_Basic*>(n->object)) pass(weapon);
}

// The near and far distances of the scene's frustum, put back when the
// pass that narrowed them ends.
class FrustumRange {
public:
    explicit FrustumRange(ViewFrustum& f) : f_(f), near_(f.nearDist), far_(f.farDist) {}
    ~FrustumRange()
    {
        f_.nearDist = near_;
        f_.farDist = far_;
    }
    // A copy would put the distances back a second time when it ends, possibly over values set
    // since.
    FrustumRange(const FrustumRange&) = delete;
    FrustumRange& operator=(const FrustumRange&) = delete;

private:
    ViewFrustum& f_;
    f32 near_, far_;
};

void SetAlphaTest(bool on)
{
    // With the test on, a pixel is kept when its alpha is at least 200 of 255, so 199 is dropped
    // and 200 stays.
    if (on)
        SetAlphaTestState(1, 200, plat::CmpGreaterEqual);
    else
        SetAlphaTestState(0, 200, plat::CmpGreaterEqual);
}

}  // namespace

// The three states are set together, so a reference or function left by another pass cannot change
// the outcome.
void SetAlphaTestState(u32 enable, u32 reference, u32 function)
{
    SetDeviceRenderState(plat::GfxRenderState::AlphaTestEnable, enable);
    SetDeviceRenderState(plat::GfxRenderState::AlphaRef, reference);
    SetDeviceRenderState(plat::GfxRenderState::AlphaFunc, function);
}

// The current view's player number is the index into the robot table. Callers must expect null,
// which is given between views and for a number past the end of the table.
CRobot_Base* WatchedRobot(const CGameScene& scene)
{
    if (!scene.currentView) return nullptr;
    const u32 slot = scene.currentView->player;
    if (slot >= static_cast<u32>(scene.robotTable.GetCount())) return nullptr;
    return scene.robotTable[static_cast<i32>(slot)];
}

// ---- fog ---------------------------------------------------------------------

void BattleFog(const CGameScene& scene, const Vec3& watched, f32* start, f32* end, u32* colour)
{
    const BattleMap& map = scene.battleMap;
    const f32 r = static_cast<f32>(map.viewRadius);
    // A robot off the grid stands in no water.
    const MapCell* cell = const_cast<BattleMap&>(map).CellAt(watched.x, watched.z);
    // It is the camera's height, not the robot's, that is compared with the water level of the
    // robot's cell, so the fog changes when the camera dips under.
    if (cell && scene.camera.world.m[3][1] < cell->waterY) {
        *start = 0.0f;
        *end = r * 5.0f;
        *colour = kUnderwaterFogColour;
    } else {
        *start = r * map.cellSize * 0.6f;
        *end = r * map.cellSize;
        *colour = map.fogColor;
    }
}

void GMTCB_SetFog::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    CRobot_Base* robot = WatchedRobot(*scene);
    if (!robot) return;
    const Mat4* m = robot->GetMatrix();
    if (!m) return;
    f32 start = 0.0f, end = 0.0f;
    u32 colour = 0;
    BattleFog(*scene, Vec3(m->m[3][0], m->m[3][1], m->m[3][2]), &start, &end, &colour);
    // Fog is set once for the fixed pipeline and once for the effects, so that objects drawn
    // either way fade alike.
    GetGraphicsDevice()->SetVertexFog(start, end, colour);
    SetEffectFog(start, end, colour);
}

void SetEffectFog(f32 start, f32 end, u32 colour)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    // The effects take the fog as factor = x + y * distance; a stage seen
    // from nowhere (radius 0) has no range to fade over and gets none.
    const f32 span = end - start;
    // The pair comes from factor = (end - distance) / span. A start of 60 and an end of 100 give
    // 2.5 and -0.025, so distance 60 yields 1, no fog, and distance 100 yields 0, full fog. An
    // empty span gives 1 at every distance.
    const float fog[2] = {span > 0.0f ? end / span : 1.0f, span > 0.0f ? -1.0f / span : 0.0f};
    // Red is in bits 16 to 23, green in 8 to 15 and blue in the lowest byte. The top byte is
    // ignored and alpha is set to 1.
    const float fogColour[4] = {static_cast<f32>((colour >> 16) & 0xFF) / 255.0f,
                                static_cast<f32>((colour >> 8) & 0xFF) / 255.0f,
                                static_cast<f32>(colour & 0xFF) / 255.0f, 1.0f};
    for (ShaderBase* effect : gd->effects) {
        if (!effect) continue;
        effect->SetFog(fog);
        if (effect->effect) effect->effect->SetValue("FogColor", fogColour, sizeof fogColour);
    }
}

// ---- shadow map --------------------------------------------------------------

void GMTCB_BeginSHADOWState::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !ShadowsOn(*scene)) return;
    const CApplication& app = *GetApplication();
    GetShaderShadowMap()->BeginShadowPass(scene->camera.world, scene->camera.view,
                                          static_cast<f32>(app.video.screenWidth),
                                          static_cast<f32>(app.video.screenHeight), 45.0f, 0.1f, ShadowRange(),
                                          scene->battleMap.lightDir);
    // Culling is reversed for the shadow map, so the faces that normal drawing leaves out are the
    // ones stored. This is a common way to lessen surfaces shadowing themselves.
    // GMTCB_EndSHADOWState turns it back.
    SetDeviceRenderState(plat::GfxRenderState::CullMode, plat::CullCW);
}

void GMTCB_DrawCharaShadow::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !ShadowsOn(*scene)) return;
    // Draws into whatever GMTCB_BeginSHADOWState set up, so it belongs between that task and the
    // end task.
    ForEachUnit(*scene, [](CRobot_Base* r) { r->DrawShadow(); });
}

void GMTCB_DrawMapShadow::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !ShadowsOn(*scene)) return;
    BattleMap& map = scene->battleMap;
    Shader_ShadowMap* sh = GetShaderShadowMap();
    if (!sh->effect || !map.cells) return;
    i32 cx = 0, cz = 0;
    CellOf(map, scene->Eye(), &cx, &cz);
    ViewFrustum& frustum = scene->frustum;
    // Has to be made before the two distances change, since it remembers them here and puts them
    // back on return.
    FrustumRange keep(frustum);
    // The negative near distance keeps objects up to 5 units behind the camera, whose shadows can
    // still fall into view.
    frustum.nearDist = -5.0f;
    frustum.farDist = 30.0f;
    for (i32 g = 0; g < kMapDrawGroups; ++g) {
        // Only the 5 by 5 block around the camera casts shadows. A camera in column 10, row 7
        // covers columns 8 to 12 and rows 5 to 9; places outside the grid come back null.
        for (i32 row = cz - 2; row <= cz + 2; ++row) {
            for (i32 column = cx - 2; column <= cx + 2; ++column) {
                MapCell* cell = map.GetCell(column, row);
                if (!cell || cell->drawGroups[g].empty()) continue;
                // The cell's box is tested before its objects, so one test can drop the whole
                // cell.
                if (frustum.TestBox(cell->drawMin, cell->drawMax) == -1) continue;
                for (CMapObjNode* o : cell->drawGroups[g]) {
                    const i32 shadowFlag = o->GetInt(kMapVarShadowFlag);
                    if (shadowFlag == 0) continue;
                    // Chosen for each object, as neighbours may differ. A flag of 1 takes the
                    // plain technique and any other nonzero value the alpha-tested one, so that
                    // holes in a texture stay open in its shadow.
                    sh->effect->SetTechnique(shadowFlag == 1 ? sh->hShadowMap : sh->hShadowMapAlphaTest);
                    if (o->partIndex >= map.parts.GetCount()) continue;
                    MapPartData& part = map.parts[o->partIndex];
                    if (!part.drawMesh || o->GetInt(kMapVarFlag) == 2) continue;
                    if (frustum.TestBox(o->drawMin, o->drawMax) == -1) continue;
                    sh->SetWorldMatrix(&o->matrix);
                    sh->SetWorld(&o->matrix);
                    // A negative materialSource means the part uses its own materials. Otherwise
                    // it is the index of the part whose mesh lends them, and an index past the
                    // table, or a lender without a mesh, draws nothing.
                    if (part.materialSource < 0) {
                        part.drawMesh->DrawShader(sh);
                    } else if (part.materialSource < map.parts.GetCount()) {
                        MeshObject* source = map.parts[part.materialSource].drawMesh.get();
                        if (source) part.drawMesh->DrawMeshObjectShader(sh, source);
                    }
                }
            }
        }
    }
}

void GMTCB_EndSHADOWState::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !ShadowsOn(*scene)) return;
    GetShaderShadowMap()->EndShadowPass();
    SetDeviceRenderState(plat::GfxRenderState::CullMode, plat::CullCCW);
    // Comes after EndShadowPass, so that the view's rectangle is the one left for the passes that
    // follow.
    SetCurrentViewport(*scene);
}

// ---- sky, robots, map ----------------------------------------------------------

namespace {

// The device states the sky is drawn under wherever it is drawn.
constexpr plat::GfxRenderState kSkyStates[] = {
    plat::GfxRenderState::AlphaBlendEnable, plat::GfxRenderState::SrcBlend, plat::GfxRenderState::DestBlend,
    plat::GfxRenderState::BlendOp,          plat::GfxRenderState::ZEnable,  plat::GfxRenderState::ZFunc,
    plat::GfxRenderState::CullMode,
};
// scene.skyStates is filled and read by the same index as this list. A state added here needs a
// larger array in CGameScene.
static_assert(std::size(kSkyStates) == std::extent_v<decltype(CGameScene::skyStates)>);

// The sky is drawn unlit and without fog, which would cover something so far away. Both are
// switched on afterwards whatever they were before, so a caller that needs other values must
// restore them, as DrawPendingSky does.
void DrawSky(CGameScene& scene)
{
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 0);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    scene.battleMap.sky.SetWorld();
    scene.battleMap.sky.Draw();
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// Draws a waiting sky under the states the sky pass saw, then puts back
// the states the pass in progress had.
void DrawPendingSky(CGameScene& scene)
{
    if (!scene.skyPending) return;
    // Cleared before any drawing, so a waiting sky is drawn at most once.
    scene.skyPending = false;
    plat::GfxDevice* device = GetGfxDevice();
    if (!device) return;
    using RS = plat::GfxRenderState;
    // These are the states changed here or in DrawSky beyond those in kSkyStates. One changed but
    // not listed would leak into the pass in progress.
    constexpr RS kTouched[] = {RS::AlphaTestEnable, RS::Lighting, RS::FogEnable, RS::ZWriteEnable};
    u32 kept[std::size(kSkyStates) + std::size(kTouched)];
    u32 n = 0;
    // Saved and restored in the same order, seven sky states and then four others, 11 in all.
    // Changing the order in one place means changing it in the other.
    for (RS s : kSkyStates) kept[n++] = device->RenderState(s);
    for (RS s : kTouched) kept[n++] = device->RenderState(s);
    u32 bias = 0;
    device->GetSamplerState(0, plat::GfxSamplerState::MipMapLodBias, &bias);
    for (u32 i = 0; i < std::size(kSkyStates); ++i) SetDeviceRenderState(kSkyStates[i], scene.skyStates[i]);
    SetDeviceRenderState(RS::AlphaTestEnable, 0);
    SetDeviceRenderState(RS::ZWriteEnable, 1);
    // The robot and map passes run with a mip bias of their own. The sky is drawn with 0, and the
    // saved bias returns at the end.
    SetMipBias(0.0f);
    DrawSky(scene);
    n = 0;
    for (RS s : kSkyStates) SetDeviceRenderState(s, kept[n++]);
    for (RS s : kTouched) SetDeviceRenderState(s, kept[n++]);
    device->SetSamplerState(0, plat::GfxSamplerState::MipMapLodBias, bias);
}

// Before a draw that would not hide the sky wholly behind it, the sky goes
// first, as the pass order has it. drawsOpaque is asked only while the sky
// waits.
template <class Opaque>
void SkyBefore(CGameScene& scene, Opaque drawsOpaque)
{
    // A blended draw mixes with what is already in the picture, so the sky must be there first. An
    // opaque draw that hides what lies behind it lets the sky go on waiting. Once the sky is
    // drawn, the flag alone ends the test.
    if (scene.skyPending && !(drawsOpaque() && DrawStateHidesBehind(GetGfxDevice()))) DrawPendingSky(scene);
}

}  // namespace

void GMTCB_DrawSkyDome::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // Most of the sky ends up behind the ground: when the sky and the draws
    // before it are opaque, drawing it after them gives the same picture and
    // skips the pixels they cover.
    scene->skyPending = false;
    const MeshObject* mesh = scene->battleMap.sky.mesh;
    plat::GfxDevice* device = GetGfxDevice();
    if (mesh && mesh->DrawsOpaque() && DrawStateHidesBehind(device)) {
        // Later passes change these states before DrawPendingSky runs, so the values of this
        // moment are kept for it.
        for (u32 i = 0; i < std::size(kSkyStates); ++i) scene->skyStates[i] = device->RenderState(kSkyStates[i]);
        scene->skyPending = true;
        // DrawSky leaves lighting and fog on. Setting them here gives the next pass the same
        // states whether the sky was drawn or put off.
        SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
        SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
        return;
    }
    DrawSky(*scene);
}

void GMTCB_DrawChara::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // A bias of -1 selects textures one mip level finer, which keeps robots sharper. It is set
    // back to 0 for the passes after this one.
    SetMipBias(-1.0f);
    ForEachUnit(*scene, [scene](CRobot_Base* r) {
        // Asked before each unit, because an opaque robot may be followed by one that blends.
        SkyBefore(*scene, [r] { return r->DrawsOpaque(); });
        r->Draw();
    });
    SetMipBias(0.0f);
}

namespace {

// One map object of the colour pass, after its culling.
void DrawMapObject(CGameScene& scene, BattleMap& map, CMapObjNode* o, MapPartData& part, bool nearCamera)
{
    Shader_ShadowMap* sh = GetShaderShadowMap();
    // The shadow shader is kept for objects near the camera that are flagged to receive shadows.
    // The rest, and all objects when the effect is not loaded, go through the fixed pipeline.
    const bool shadowed = nearCamera && ShadowsOn(scene) && sh->effect && o->GetInt(kMapVarShadowDrawFlag) != 0;
    if (part.materialSource < 0) {
        const i32 drawMode = o->GetInt(kMapVarDrawMode);
        if (shadowed) {
            sh->SetWorldMatrix(&o->matrix);
            if (drawMode == 0) {
                sh->SetWorld(&o->matrix);
                part.drawMesh->DrawShader(sh);
            } else if (drawMode == 1) {
                // A billboard is turned toward the camera and drawn by the fixed pipeline even
                // where shadows are on. Modes other than 0 and 1 draw nothing.
                static_cast<const Matrix&>(static_cast<const Mat4&>(o->matrix)).SetBillboardWorld(scene.camera.world);
                part.drawMesh->Draw();
            }
        } else if (drawMode == 0) {
            static_cast<const Matrix&>(static_cast<const Mat4&>(o->matrix)).SetWorldTransform();
            part.drawMesh->Draw();
        } else if (drawMode == 1) {
            static_cast<const Matrix&>(static_cast<const Mat4&>(o->matrix)).SetBillboardWorld(scene.camera.world);
            part.drawMesh->Draw();
        }
        return;
    }
    // From here on the part borrows its materials. The draw mode is not consulted, so such a part
    // is not turned into a billboard.
    if (part.materialSource >= map.parts.GetCount()) return;
    MeshObject* source = map.parts[part.materialSource].drawMesh.get();
    if (!source) return;
    if (shadowed) {
        sh->SetWorldMatrix(&o->matrix);
        sh->SetWorld(&o->matrix);
        part.drawMesh->DrawMeshObjectShader(sh, source);
    } else {
        static_cast<const Matrix&>(static_cast<const Mat4&>(o->matrix)).SetWorldTransform();
        part.drawMesh->DrawMeshObject(source);
    }
}

// Follows the same material choice as DrawMapObject, and the two must change together. Where that
// function draws nothing for want of a source, this answers true, since no draw means nothing can
// blend with the missing sky.
bool MapObjectDrawsOpaque(BattleMap& map, const MapPartData& part)
{
    if (part.materialSource < 0) return part.drawMesh->DrawsOpaque();
    if (part.materialSource >= map.parts.GetCount()) return true;
    const MeshObject* source = map.parts[part.materialSource].drawMesh.get();
    return !source || part.drawMesh->DrawsOpaque(source);
}

// Whether the object stands between the watched robot and the camera: the
// ray from the robot to the camera meets its mesh nearer than the camera.
bool HidesWatchedRobot(const CMapObjNode* o, MeshObject* mesh, const Vec3& robot, const Vec3& eye)
{
    Vec3 dir(eye.x - robot.x, eye.y - robot.y, eye.z - robot.z);
    const f32 distance = plat::Vec3Length(&dir);
    // Robot and camera at one point leave no ray to test. GMTCB_DrawMap relies on this when no
    // robot is watched, as it then passes the camera position for both.
    if (distance <= 0.0f) return false;
    plat::Vec3Normalize(&dir, &dir);
    Vec3 localOrigin, localDir;
    // The ray is taken into the object's space, so the mesh itself needs no transforming. The
    // direction is not normalised again, so a hit counted in lengths of localDir is also a world
    // distance and can be compared with distance.
    plat::Vec3TransformCoord(&localOrigin, &robot, &o->inverse);
    plat::Vec3TransformNormal(&localDir, &dir, &o->inverse);
    f32 hit = 0.0f;
    u32 face = 0;
    return mesh->IntersectRay(&localOrigin, &localDir, &hit, &face) && hit < distance;
}

}  // namespace

void GMTCB_DrawMap::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // The sky waits no longer than this pass: what follows may blend over it.
    struct SkyAtEnd {
        CGameScene& scene;
        // As a destructor this also covers the early return for a map without cells, so the sky
        // appears there too.
        ~SkyAtEnd() { DrawPendingSky(scene); }
    } skyAtEnd{*scene};
    BattleMap& map = scene->battleMap;
    if (!map.cells) return;
    i32 cx = 0, cz = 0;
    const Vec3 eye = scene->Eye();
    CellOf(map, eye, &cx, &cz);
    SetMipBias(scene->mapDetailBias);
    // Last frame's transparent objects go; the list itself stays.
    if (!map.alphaList.GetHead()) map.alphaList.Init();
    while (map.alphaList.GetHead()->next != map.alphaList.GetTail()) map.alphaList.Erase(map.alphaList.GetHead()->next);
    // Prepares the shadow shader once for the whole pass. DrawMapObject depends on it for the
    // objects near the camera.
    if (ShadowsOn(*scene)) GetShaderShadowMap()->BeginSceneTechnique(0.001f, 0.3f);

    // The box spanned by the watched robot and the camera: only cells
    // whose hit boxes reach into it can hide the robot.
    Vec3 robot = eye;
    if (CRobot_Base* watched = WatchedRobot(*scene)) {
        if (const Mat4* m = watched->GetMatrix()) robot = Vec3(m->m[3][0], m->m[3][1], m->m[3][2]);
    }
    const Vec3 occluderMin(std::min(robot.x, eye.x), std::min(robot.y, eye.y), std::min(robot.z, eye.z));
    const Vec3 occluderMax(std::max(robot.x, eye.x), std::max(robot.y, eye.y), std::max(robot.z, eye.z));
    const i32 r = map.viewRadius;
    // Scales each object's own cull distance with the view radius, with 5 as the neutral value. At
    // radius 10, an object with a cull distance of 200 is drawn up to 400.
    const f32 k = static_cast<f32>(r) / 5.0f;
    ViewFrustum& frustum = scene->frustum;
    FrustumRange keep(frustum);
    const f32 cellFar = static_cast<f32>(r) * map.cellSize;

    // Groups form the outer loop, so group 0 of all cells is drawn before group 1 of any cell.
    for (i32 g = 0; g < kMapDrawGroups; ++g) {
        // One cell more than the radius is tried on each side. Radius 5 gives a block of 13 by 13
        // cells around the camera.
        for (i32 row = cz - (r + 1); row <= cz + r + 1; ++row) {
            for (i32 column = cx - (r + 1); column <= cx + r + 1; ++column) {
                MapCell* cell = map.GetCell(column, row);
                if (!cell) {
                    SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
                    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
                    continue;
                }
                if (cell->drawGroups[g].empty()) continue;
                // Set again for every cell, because the object loop below leaves the last object's
                // far distance in the frustum.
                frustum.farDist = cellFar;
                if (frustum.TestBox(cell->drawMin, cell->drawMax) == -1) {
                    SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
                    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
                    continue;
                }
                // Shadows are received in the 3 by 3 cells around the camera, while
                // GMTCB_DrawMapShadow casts from 5 by 5, so an object just outside can still throw
                // its shadow in.
                const bool nearCamera = std::abs(cx - column) <= 1 && std::abs(cz - row) <= 1;
                for (CMapObjNode* o : cell->drawGroups[g]) {
                    if (o->partIndex >= map.parts.GetCount()) continue;
                    MapPartData& part = map.parts[o->partIndex];
                    if (!part.drawMesh || o->GetInt(kMapVarFlag) == 2) continue;
                    frustum.farDist = o->GetFloat(kMapVarCullFar) * k;
                    bool visible;
                    // The two tests answer differently. A box counts as visible unless the result
                    // is -1, a sphere only when it is exactly 1.
                    if (o->GetInt(kMapVarCullMode) == 0) {
                        visible = frustum.TestBox(o->drawMin, o->drawMax) != -1;
                    } else {
                        const MeshObject& m = *part.drawMesh;
                        visible = frustum.TestSphere(o->matrix.m[3][0] + m.sphereCentre.x,
                                                     o->matrix.m[3][1] + m.sphereCentre.y,
                                                     o->matrix.m[3][2] + m.sphereCentre.z, m.sphereRadius) == 1;
                    }
                    if (!visible) continue;
                    // The checks run from cheap to costly, and the ray against the mesh is tried
                    // only after the flag and the boxes agree.
                    if (o->GetInt(kMapVarCamAlpha) == 1 &&
                        BoxesOverlap(cell->hitMin, cell->hitMax, occluderMin, occluderMax) &&
                        HidesWatchedRobot(o, part.drawMesh.get(), robot, eye)) {
                        // A hiding object is left for GMTCB_DrawAlphaBuild, which blends it. If no
                        // node can be made, it falls through and is drawn solid instead of
                        // vanishing.
                        if (MapAlphaObjNode* a = map.alphaList.NewNodeFront(1)) {
                            a->column = column;
                            a->row = row;
                            a->cell = cell;
                            a->object = o;
                            continue;
                        }
                    }
                    SetAlphaTest(o->GetInt(kMapVarAlphaTestFlag) == 1);
                    // Values other than 0 and 1 leave the state as the previous object in the cell
                    // set it. Both states are therefore switched on again after each cell.
                    const i32 light = o->GetInt(kMapVarLightEnable);
                    if (light == 0 || light == 1) SetDeviceRenderState(plat::GfxRenderState::Lighting, static_cast<u32>(light));
                    const i32 zwrite = o->GetInt(kMapVarZWriteEnable);
                    if (zwrite == 0 || zwrite == 1)
                        SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, static_cast<u32>(zwrite));
                    // Comes after the object's own states are set, because the answer depends on
                    // them: with depth writing off, the object would not hide a sky drawn later.
                    SkyBefore(*scene, [&map, &part] { return MapObjectDrawsOpaque(map, part); });
                    DrawMapObject(*scene, map, o, part, nearCamera);
                }
                SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
                SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
            }
        }
    }
    SetAlphaTest(false);
    SetMipBias(0.0f);
}

void GMTCB_DrawAlphaBuild::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    BattleMap& map = scene->battleMap;
    // GMTCB_DrawMap fills this list in the same frame, so it must have run first. The objects
    // passed culling there and are not tested again.
    CList<MapAlphaObjNode>& list = map.alphaList;
    if (!list.GetHead()) return;
    Shader_ShadowMap* sh = GetShaderShadowMap();
    const bool shadows = ShadowsOn(*scene) && sh->effect;
    if (shadows) sh->BeginSceneTechnique(0.001f, 0.3f);
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 1);
    for (MapAlphaObjNode* a = list.GetHead()->next; a && a != list.GetTail(); a = a->next) {
        CMapObjNode* o = a->object;
        if (!o || o->partIndex >= map.parts.GetCount()) continue;
        MapPartData& part = map.parts[o->partIndex];
        if (!part.drawMesh) continue;
        // Unlike in DrawMapObject, a part with its own materials simply names itself as the
        // source, so one call serves both kinds.
        MeshObject* source = part.drawMesh.get();
        if (part.materialSource >= 0) {
            source = part.materialSource < map.parts.GetCount() ? map.parts[part.materialSource].drawMesh.get()
                                                                : nullptr;
            if (!source) continue;
        }
        SetAlphaTest(o->GetInt(kMapVarAlphaTestFlag) == 1);
        // Nearness to the camera is not checked here, so a listed object takes the shadow shader
        // at any distance.
        if (shadows && o->GetInt(kMapVarShadowDrawFlag) != 0) {
            sh->SetWorldMatrix(&o->matrix);
            sh->SetWorld(&o->matrix);
            part.drawMesh->DrawMeshObjectShaderAlpha(sh, source, 0.5f);
        } else {
            static_cast<const Matrix&>(static_cast<const Mat4&>(o->matrix)).SetWorldTransform();
            part.drawMesh->DrawMeshObjectAlpha(source, 0.5f);
        }
    }
    SetAlphaTest(false);
}

// ---- X-file weapons ------------------------------------------------------------

void GMTCB_DrawLaserXFile::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // Runs over laserDrawList, whereas GMTCB_DrawLaser draws weaponList.
    ForEachXFile(*scene, [](LZ_Basic* w) { w->DrawXFile(); });
}

// ---- glow ----------------------------------------------------------------------

namespace {

// The frustum's far distance while the glow pass narrows it; set by the
// pass's begin task and put back by its end task (main thread only).
struct {
    // True only between a begin task that really started and its end task. Without it, an end task
    // whose begin was refused, for example for want of a target surface, would set the far
    // distance to 0.
    bool active = false;
    f32 far = 0.0f;
} hdrPass;

}  // namespace

void GMTCB_BeginHDRState::Draw()
{
    CGameScene* scene = FindGameScene();
    plat::GfxDevice* device = GetGfxDevice();
    // Everything is checked before anything is changed, so a refused begin leaves the render
    // target and the frustum as they were.
    if (!scene || !device || !HdrOn() || !scene->hdrTarget.surface) return;
    device->SetRenderTarget(0, scene->hdrTarget.surface);
    SetCurrentViewport(*scene);
    // Black, because the glow is later added to the picture and black adds nothing. Only colour is
    // cleared and depth writing goes off below, so this pass leaves the depth values alone.
    device->Clear(plat::ClearTarget, 0xFF000000u, 1.0f, 0);
    device->SetTexture(0, nullptr);
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 0);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    // Only what is near enough to glow is drawn into the glow picture.
    hdrPass.active = true;
    hdrPass.far = scene->frustum.farDist;
    scene->frustum.farDist = 30.0f;
}

void GMTCB_DrawCharaHDR::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !HdrOn()) return;
    ForEachUnit(*scene, [](CRobot_Base* r) { r->DrawHDR(); });
}

void GMTCB_DrawLaserXFileHDR::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !HdrOn()) return;
    ForEachXFile(*scene, [](LZ_Basic* w) { w->DrawXFileHDR(); });
}

void GMTCB_EndHDRState::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || !HdrOn() || !hdrPass.active) return;
    hdrPass.active = false;
    scene->frustum.farDist = hdrPass.far;
    // The normal target must be back before DrawBloom reads hdrTarget, as a surface cannot be
    // drawn into and sampled at the same time.
    GetGraphicsDevice()->RestoreRenderTarget();
    const plat::GfxViewport& vp = scene->currentView->viewport;
    GetShaderBloom()->DrawBloom(&scene->hdrTarget, static_cast<f32>(vp.x), static_cast<f32>(vp.y),
                                static_cast<f32>(vp.width), static_cast<f32>(vp.height));
    // The view's rectangle and blending, which the begin task turned off, are set for the passes
    // that follow.
    SetCurrentViewport(*scene);
    SetDeviceRenderState(plat::GfxRenderState::AlphaBlendEnable, 1);
}

void GMTCB_DrawHDRTex::Draw()
{
    CGameScene* scene = FindGameScene();
    plat::GfxDevice* device = GetGfxDevice();
    if (!scene || !device || !HdrOn() || !scene->currentView) return;
    // With several views this task runs for each, but the glow covers the whole picture. Adding it
    // in the last active view alone keeps it from being added twice.
    if (scene->currentView != &scene->views[static_cast<i32>(scene->lastActiveView)]) return;
    TextureHandle* glow = GetShaderBloom()->BloomResult();
    if (!glow || !glow->texture) return;
    const plat::GfxViewport& full = scene->fullView.viewport;
    // The quad spans all views, so the viewport is widened to the full picture and then set back
    // to the current view.
    device->SetViewport(full);
    DrawGlowResult(static_cast<f32>(full.x), static_cast<f32>(full.y), static_cast<f32>(full.width),
                   static_cast<f32>(full.height));
    SetCurrentViewport(*scene);
}

void DrawGlowResult(f32 x, f32 y, f32 width, f32 height)
{
    // Checks the glow again because this function can also be called without GMTCB_DrawHDRTex.
    TextureHandle* glow = GetShaderBloom()->BloomResult();
    plat::GfxDevice* device = GetGfxDevice();
    if (!glow || !glow->texture || !device) return;
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    SetAddBlend();
    // The glow lies over everything already: a depth test would pass at
    // every pixel and only cost the fill.
    u32 depthTest = 1;
    // If the device gives no answer, the 1 set above is what gets restored, which leaves the depth
    // test on.
    device->GetRenderState(plat::GfxRenderState::ZEnable, &depthTest);
    SetDeviceRenderState(plat::GfxRenderState::ZEnable, 0);
    glow->DrawScreenQuad(x, y, width, height, 1.0f, 1.0f, 1.0f, 1.0f);
    SetDeviceRenderState(plat::GfxRenderState::ZEnable, depthTest);
    // Unbound so that the glow texture is no longer in use for reading when it is next drawn into.
    device->SetTexture(0, nullptr);
    SetAlphaBlend();
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// ---- area wall -----------------------------------------------------------------

void GMTCB_DrawAreaWall::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene || scene->battleEnd != 0 || (scene->displayFlags & 4) != 0) return;
    // A stage without a boundary mesh has no wall to draw.
    MeshObject* wall = scene->battleMap.areaHitMesh;
    if (!wall) return;
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 0);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    // The wall is see-through. If it wrote depth, things drawn later behind it would be missing.
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    // Both faces of the wall show; whatever culling was set comes back after.
    u32 cull = plat::CullCCW;
    if (plat::GfxDevice* d = GetGfxDevice()) d->GetRenderState(plat::GfxRenderState::CullMode, &cull);
    SetDeviceRenderState(plat::GfxRenderState::CullMode, plat::CullNone);
    // The wall's texture runs up it with the scene's fast phase.
    plat::GfxDevice* device = GetGfxDevice();
    if (device) {
        Mat4 scroll = Mat4::Identity();
        // For two texture coordinates the third matrix row holds the shift, and this element moves
        // the vertical one. A phase of 0.25 shifts the texture by a quarter of its height.
        scroll.m[2][1] = scene->animPhase[2];
        device->SetTransform(plat::GfxTransform::Texture0, scroll);
        device->SetTextureStageState(0, plat::GfxStageState::TextureTransformFlags, plat::TtfCount2);
    }
    SetAddBlend();
    Matrix world;
    // Only the offsets are filled in, which relies on a new Matrix being the identity.
    world.m[3][0] = kMapAreaOrigin;
    world.m[3][2] = kMapAreaOrigin;
    world.SetWorldTransform();
    wall->Draw();
    SetAlphaBlend();
    // Left on, the scroll would move the textures of every later draw that uses stage 0.
    if (device) device->SetTextureStageState(0, plat::GfxStageState::TextureTransformFlags, plat::TtfDisable);
    SetDeviceRenderState(plat::GfxRenderState::CullMode, cull);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
}

// ---- effects and weapons -------------------------------------------------------

void GMTCB_DrawBeginStateBB::Draw()
{
    // These states hold for all tasks up to GMTCB_DrawEndStateBB, which rely on them. Effects are
    // unlit and visible from both sides, and without depth writes they do not cut pieces out of
    // one another.
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 0);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 0);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    SetDeviceRenderState(plat::GfxRenderState::CullMode, plat::CullNone);
}

void GMTCB_DrawBB::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    // With depth writing off, later draws land over earlier ones, so items appear on top of the
    // effects they overlap.
    DrawList(scene->effectList);
    DrawList(scene->itemList);
}

void GMTCB_DrawLaser::Draw()
{
    CGameScene* scene = FindGameScene();
    if (!scene) return;
    DrawList(scene->weaponList);
}

void GMTCB_DrawEndStateBB::Draw()
{
    SetDeviceRenderState(plat::GfxRenderState::Lighting, 1);
    SetDeviceRenderState(plat::GfxRenderState::FogEnable, 1);
    SetDeviceRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    // The begin task does not touch blending, but the objects drawn since may have, so normal
    // blending is set here along with the other states.
    SetAlphaBlend();
    SetDeviceRenderState(plat::GfxRenderState::CullMode, plat::CullCCW);
}
