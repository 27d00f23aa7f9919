/*
 * Wraps four effect files so that drawing code can feed them matrices, materials, light and fog
 * without knowing parameter names. Creating a wrapper loads its effect and looks up its handles,
 * and the shared base then turns the graphics device's view, projection and light into the values
 * it sends. Bloom and shadow wrappers also own render targets, which live and die with their
 * effect. Setters do nothing while no effect is loaded, so a failed load costs the picture and not
 * the program. The shadow wrapper keeps the light's matrix between calls, so a light pass has to
 * begin before world matrices are sent for it.
 */
#include "engine/graphics/Shaders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/graphics/GraphicsDevice.h"
#include "platform/math/Math.h"
#include "platform/mesh/Mesh.h"

namespace {

Vec4 AsVec4(const ColorF& c) { return Vec4(c.r, c.g, c.b, c.a); }

// Diffuse, ambient and specular as the material lit by the graphics object's light.
void LitColours(const plat::GfxMaterial& m, ColorF* diffuse, ColorF* ambient, ColorF* specular)
{
    // Emissive has no parameter of its own, so it is folded into ambient after the light is
    // applied. With material ambient 0.5, light ambient 0.4 and emissive 0.1 the result is 0.5 *
    // 0.4 + 0.1 = 0.3. Sums are not clamped here.
    const plat::GfxLight& l = GetGraphicsDevice()->light;
    *diffuse = ColorF(m.diffuse.r * l.diffuse.r, m.diffuse.g * l.diffuse.g, m.diffuse.b * l.diffuse.b,
                      m.diffuse.a * l.diffuse.a);
    *ambient = ColorF(m.ambient.r * l.ambient.r + m.emissive.r, m.ambient.g * l.ambient.g + m.emissive.g,
                      m.ambient.b * l.ambient.b + m.emissive.b, m.ambient.a * l.ambient.a + m.emissive.a);
    *specular = ColorF(m.specular.r * l.specular.r, m.specular.g * l.specular.g, m.specular.b * l.specular.b,
                       m.specular.a * l.specular.a);
}

}  // namespace

// ---- ShaderBase -----------------------------------------------------------------

void ShaderBase::Release()
{
    // Cached handles keep their old values after this. They go unused because the senders check
    // the effect first, and the next handle lookup replaces them.
    effect.reset();
}

void ShaderBase::SetFog(const float*) {}

// Loads the effect and remembers its name for Reload. The name is stored on failure too, so a
// later Reload tries the same file again. On failure the old effect is already gone, the wrapper
// is left without one, and lastError_ holds whatever message the loader gave.
bool ShaderBase::MakeEffect(const char* name)
{
    const std::string file = name ? name : "";  // Reload passes our own buffer
    Release();  // through the table: a second Create frees the first one's effect and targets
    lastError_.clear();
    std::unique_ptr<plat::Effect> made;
    const bool ok = !plat::Failed(plat::Effect::CreateFromFile(GetGfxDevice(), file.c_str(), &made, &lastError_));
    effect = ok ? std::move(made) : nullptr;
    // The stored copy is cut to leave room for the terminator, while the load above used the full
    // name.
    const size_t n = std::min(file.size(), sizeof fileName - 1);
    std::memcpy(fileName, file.data(), n);
    fileName[n] = '\0';
    return ok;
}

// Gives null without an effect. Looking handles up after a failed load therefore clears those left
// from the effect before it.
EffectHandle ShaderBase::Handle(const char* name) const
{
    return effect ? effect->GetParameterByName(nullptr, name) : nullptr;
}

EffectHandle ShaderBase::Technique(const char* name) const
{
    return effect ? effect->GetTechniqueByName(name) : nullptr;
}

void ShaderBase::GetCommonHandles()
{
    hW = Handle("mW");
    hP = Handle("mP");
    hWVP = Handle("mWVP");
    hWV = Handle("mWV");
    hLightDir = Handle("LightDir");
    hAmbient = Handle("Ambient");
    hDiffuse = Handle("Diffuse");
    hSpecular = Handle("Specular");
    hPower = Handle("Power");
    hMeshTex = Handle("MeshTex");
}

// Sends a world matrix together with every product derived from it. Vectors are rows here, so
// products read left to right: world, then view, then projection. The view-projection part is
// optional, and a wrapper whose effect has no such parameter passes null for both arguments.
void ShaderBase::SendWorld(const Mat4* world, EffectHandle hVP, Mat4* viewProj)
{
    if (!effect || !world) return;
    const GraphicsDevice* gd = GetGraphicsDevice();
    if (hVP && viewProj) {
        plat::MatrixMultiply(viewProj, &gd->view, &gd->projection);
        effect->SetMatrix(hVP, viewProj);
    }
    effect->SetMatrix(hW, world);
    effect->SetMatrix(hP, &gd->projection);
    // worldView has to be computed first, because worldViewProj is built from it. Both stay in the
    // object after the call.
    plat::MatrixMultiply(&worldView, world, &gd->view);
    effect->SetMatrix(hWV, &worldView);
    plat::MatrixMultiply(&worldViewProj, &worldView, &gd->projection);
    effect->SetMatrix(hWVP, &worldViewProj);
}

// For callers that already have the products. All three matrices are checked before anything is
// sent, so the effect never gets a partial set. The worldView and worldViewProj members are not
// touched and keep the values of the last SendWorld.
void ShaderBase::SendMatrices(const Mat4* world, const Mat4* wv, const Mat4* wvp, EffectHandle hVP, Mat4* viewProj)
{
    if (!effect || !world || !wv || !wvp) return;
    SendViewProjection(hVP, viewProj);
    effect->SetMatrix(hW, world);
    effect->SetMatrix(hP, &GetGraphicsDevice()->projection);
    effect->SetMatrix(hWV, wv);
    effect->SetMatrix(hWVP, wvp);
}

// viewProj receives the product and must not be null, unlike in SendWorld, where it may be.
void ShaderBase::SendViewProjection(EffectHandle hVP, Mat4* viewProj)
{
    if (!effect) return;
    const GraphicsDevice* gd = GetGraphicsDevice();
    plat::MatrixMultiply(viewProj, &gd->view, &gd->projection);
    effect->SetMatrix(hVP, viewProj);
}

// Sends the lit colours and the specular power. A true result also tells the caller that the
// effect exists, which is why the SetMaterial methods use it afterwards without a check of their
// own.
bool ShaderBase::SendMaterial(const plat::GfxMaterial* material)
{
    if (!effect || !material) return false;
    LitColours(*material, &diffuse, &ambient, &specular);
    const Vec4 d = AsVec4(diffuse), a = AsVec4(ambient), s = AsVec4(specular);
    effect->SetVector(hDiffuse, &d);
    effect->SetVector(hAmbient, &a);
    effect->SetVector(hSpecular, &s);
    effect->SetFloat(hPower, material->power);
    return true;
}

void ShaderBase::SendLighting(const float* lightDir, const Vec4* eyePos)
{
    if (!effect) return;
    // 12 bytes are the three floats of a direction, so lightDir must point to at least that many.
    // Either argument may be null, which leaves the effect's current value in place.
    if (lightDir) effect->SetValue(hLightDir, lightDir, 12);
    if (eyePos) effect->SetVector("Eyepos", eyePos);
}

void ShaderBase::SendFog(const float* fog)
{
    // 8 bytes, so fog must point to at least two floats.
    if (effect && fog) effect->SetValue("vFog", fog, 8);
}

// ---- Shader_Basic ------------------------------------------------------------------

Shader_Basic::Shader_Basic() = default;

void Shader_Basic::Create(const char* name)
{
    // The handle lookup runs even when the load failed, so that no handle of a previous effect
    // remains.
    MakeEffect(name);
    GetHandles();
}

void Shader_Basic::GetHandles()
{
    hBasic = Technique("Basic");
    hSkinBasic = Technique("SkinBasic");
    GetCommonHandles();
    hVP = Handle("mVP");
    hNoTexFlag = Handle("NoTexFlag");
}

void Shader_Basic::Reload()
{
    Create(fileName);
}

void Shader_Basic::SetWorld(const Mat4* world)
{
    SendWorld(world, hVP, &viewProj);
}

void Shader_Basic::SetMaterial(const plat::GfxMaterial* material, TextureHandle* texture)
{
    // A null handle leaves the previous texture and flag in the effect, although the new colours
    // have already been sent. A handle that holds no texture does go through: it unbinds the
    // texture and raises NoTexFlag.
    if (!SendMaterial(material) || !texture) return;
    effect->SetTexture(hMeshTex, texture->texture);
    effect->SetInt(hNoTexFlag, texture->texture ? 0 : 1);
}

void Shader_Basic::SetLighting(const float* lightDir, const Vec4* eyePos)
{
    SendLighting(lightDir, eyePos);
}

void Shader_Basic::SetFog(const float* fog)
{
    SendFog(fog);
}

// ---- Shader_Reflection ---------------------------------------------------------------

Shader_Reflection::Shader_Reflection() = default;

void Shader_Reflection::Create(const char* name)
{
    MakeEffect(name);
    GetHandles();
    if (!effect) return;
}

void Shader_Reflection::GetHandles()
{
    hReflectionTech = Technique("Reflection");
    hSkin = Technique("Skin");
    GetCommonHandles();
    hVP = Handle("mVP");
    hReflection = Handle("Reflection");
    hEnvTex = Handle("EnvTex");
}

void Shader_Reflection::Reload()
{
    Create(fileName);
}

void Shader_Reflection::SetWorld(const Mat4* world)
{
    SendWorld(world, hVP, &viewProj);
}

void Shader_Reflection::SetMatrices(const Mat4* world, const Mat4* wv, const Mat4* wvp)
{
    SendMatrices(world, wv, wvp, hVP, &viewProj);
}

void Shader_Reflection::SetViewProjection()
{
    SendViewProjection(hVP, &viewProj);
}

void Shader_Reflection::SetMaterial(const plat::GfxMaterial* material, TextureHandle* texture)
{
    if (!SendMaterial(material) || !texture) return;
    effect->SetTexture(hMeshTex, texture->texture);  // none reads white
}

void Shader_Reflection::SetLighting(const float* lightDir, const Vec4* eyePos)
{
    SendLighting(lightDir, eyePos);
}

void Shader_Reflection::SetFog(const float* fog)
{
    SendFog(fog);
}

// ---- Shader_Bloom -----------------------------------------------------------------------

Shader_Bloom::Shader_Bloom() = default;

void Shader_Bloom::Create(const char* name, int w, int h)
{
    // Runs this class's own Release first, so the old targets are gone before new ones are made
    // below.
    MakeEffect(name);
    // Kept even when the load failed, since Reload passes them back in.
    width = w;
    height = h;
    GetHandles();
    if (!effect) return;
    // Integer division truncates toward zero: 1023 x 767 gives 255 x 191.
    hdrTarget.CreateBlank(static_cast<u32>(std::max(width / 4, 0)), static_cast<u32>(std::max(height / 4, 0)), 1,
                          plat::GfxUsageRenderTarget, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default);
    // The blur targets have a fixed square size that does not follow the screen, so only hdrTarget
    // depends on width and height.
    for (TextureHandle& t : bloomTargets) {
        t.CreateBlank(kBloomTargetSize, kBloomTargetSize, 1, plat::GfxUsageRenderTarget, plat::GfxFormat::A8R8G8B8,
                      plat::GfxPool::Default);
    }
}

void Shader_Bloom::GetHandles()
{
    hBloom = Technique("Bloom");
    hSpecularOnly = Technique("SpecluarOnly");
    GetCommonHandles();
    hSampleOffset = Handle("SampleOffset");
    hSampleWeight = Handle("SampleWeight");
    hInputTex = Handle("InputTex");
}

void Shader_Bloom::Release()
{
    ShaderBase::Release();
    hdrTarget.Release();
    for (TextureHandle& t : bloomTargets) t.Release();
}

void Shader_Bloom::Reload()
{
    Create(fileName, width, height);
}

void Shader_Bloom::SetWorld(const Mat4* world)
{
    SendWorld(world, nullptr, nullptr);
}

void Shader_Bloom::SetMaterial(const plat::GfxMaterial* material, TextureHandle* texture)
{
    if (!SendMaterial(material) || !texture) return;
    effect->SetTexture(hMeshTex, texture->texture);
}

void Shader_Bloom::SetLighting(const float* lightDir, const Vec4* eyePos)
{
    SendLighting(lightDir, eyePos);
}

// Runs the blur chain over what hdrTarget holds. Pass 0 reads hdrTarget and writes target 0, pass
// 1 reads target 0 and writes target 1, and so on, so no pass reads the target it writes.
// Afterwards the back buffer and the usual depth surface are bound again.
void Shader_Bloom::DrawBloom()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* device = gd->device;
    if (!effect || !device || !hdrTarget.texture) return;
    struct QuadVertex {
        float x, y, z, rhw;
        u32 colour;
        float u, v;
    };
    static_assert(sizeof(QuadVertex) == 28, "pre-transformed vertex");
    // The vertices are already in screen space (rhw is 1), so positions are pixels of the target
    // and the quad spans all of it. Four strip vertices make the two triangles drawn below.
    const float s = static_cast<float>(kBloomTargetSize);
    const QuadVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                {s, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                                {0, s, 0, 1, 0xFFFFFFFFu, 0, 1},
                                {s, s, 0, 1, 0xFFFFFFFFu, 1, 1}};
    effect->SetTechnique(hBloom);
    // Begin fills passCount, which bounds the loop and is read again later by BlurPassCount.
    effect->Begin(&passCount, 0);
    for (i32 i = 0; i < bloomPassCount && i < 4 && static_cast<u32>(i) < passCount; ++i) {
        if (!bloomTargets[i].texture) continue;
        for (int k = 0; k < 3; ++k) {
            // Even passes spread the three samples along u, odd passes along v, which splits the
            // blur into two cheap directions. For k = 0, 1, 2 the spread axis gets -0.002, 0.005
            // and 0.012, while the other axis stays at 0.005.
            const float o = static_cast<float>(k - 1) * 0.007f;
            sampleOffsets[k][0] = ((i & 1) == 0 ? o : 0.0f) + 0.005f;
            sampleOffsets[k][1] = ((i & 1) == 0 ? 0.0f : o) + 0.005f;
        }
        effect->SetValue(hSampleOffset, sampleOffsets, sizeof sampleOffsets);
        // Parameters are set before BeginPass, so the pass starts with its own input and offsets.
        effect->SetTexture(hInputTex, i == 0 ? hdrTarget.texture : bloomTargets[i - 1].texture);
        bloomTargets[i].SetAsRenderTarget();
        effect->BeginPass(static_cast<u32>(i));
        effect->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof(QuadVertex),
                                plat::FvfXyzRhw | plat::FvfDiffuse | plat::FvfTex1);
        effect->EndPass();
    }
    effect->End();
    // The last target must not stay bound as an input while it is drawn into elsewhere.
    effect->SetTexture(hInputTex, nullptr);
    if (gd->backBuffer) device->SetRenderTarget(0, gd->backBuffer);
    device->SetDepthStencilSurface(gd->depthSurface);
}

// Uses the same limits as the loop in DrawBloom. A bloomPassCount of 6 with an effect of 3 passes
// gives 3, and a negative count gives 0. passCount comes from the last Begin, so the answer
// describes the last blur drawn.
u32 Shader_Bloom::BlurPassCount() const
{
    const u32 wanted = static_cast<u32>(std::clamp(bloomPassCount, 0, 4));
    return std::min(wanted, passCount);
}

// The result is the target written last: after two passes that is target 1. With no passes there
// is none, and callers must expect null.
TextureHandle* Shader_Bloom::BloomResult()
{
    const u32 n = BlurPassCount();
    return n > 0 ? &bloomTargets[n - 1] : nullptr;
}

// Copies a rectangle of source into hdrTarget and then blurs it. The order matters, because the
// first blur pass reads hdrTarget.
void Shader_Bloom::DrawBloom(TextureHandle* source, float x, float y, float w, float h)
{
    GraphicsDevice* gd = GetGraphicsDevice();
    plat::GfxDevice* device = gd->device;
    if (!effect || !device || !source || !source->texture || !hdrTarget.surface) return;
    device->SetRenderState(plat::GfxRenderState::AlphaBlendEnable, 1);
    device->SetRenderState(plat::GfxRenderState::ZWriteEnable, 0);
    device->SetRenderState(plat::GfxRenderState::Lighting, 0);
    device->SetRenderState(plat::GfxRenderState::FogEnable, 0);
    // The target is cleared to opaque black first, so nothing of the previous picture can show
    // through the blended quad.
    hdrTarget.SetAsRenderTarget();
    device->Clear(plat::ClearTarget, 0xFF000000u, 1.0f, 0);
    // The view's part of the glow picture, shrunk to a quarter.
    source->DrawScreenQuadUV(0.0f, 0.0f, static_cast<float>(hdrTarget.surface->Desc().width),
                             static_cast<float>(hdrTarget.surface->Desc().height), x, y, w, h, 1.0f, 1.0f, 1.0f,
                             1.0f);
    device->SetTexture(0, nullptr);
    DrawBloom();
    // These states are set to fixed values, not put back to what they were. A caller that had
    // depth writes, lighting or fog off must turn them off again, and alpha blending stays on.
    device->SetRenderState(plat::GfxRenderState::ZWriteEnable, 1);
    device->SetRenderState(plat::GfxRenderState::Lighting, 1);
    device->SetRenderState(plat::GfxRenderState::FogEnable, 1);
}

// ---- Shader_ShadowMap -----------------------------------------------------------------------

Shader_ShadowMap::Shader_ShadowMap() = default;

// A size of 0 means shadows are off: the effect is loaded, but no handles are looked up and no
// target is made, so BeginShadowTarget returns 0.
void Shader_ShadowMap::Create(const char* name, int size)
{
    // Handles of an earlier Create must not survive a Create that looks none up.
    hShadowMap = hShadowMapSkin = hShadowMapAlphaTest = hShadowMapScene = nullptr;
    hW = hP = hWVP = hWV = hVP = hLightDir = hAmbient = hDiffuse = hSpecular = hPower = hMeshTex = nullptr;
    hLightVP = hShadowTex = hLightWVP = hLightWVPB = hShadowTexel = hShadowTexSize = hMargin = hShadowPow = nullptr;
    MakeEffect(name);
    shadowSize = size;
    reloadSize = size;
    if (size == 0) return;
    if (!effect) return;
    GetHandles();
    if (size > 0) {
        // Maps clip space to texture space, flipping y and adding half a texel. For size 1024,
        // half is 0.50048828, so x = -1 lands on 0.00048828 (the centre of the first texel) and y
        // = +1 lands on the same value in v. The depth column is zero, so the result carries no
        // depth.
        const double half = 0.5 + 0.5 / static_cast<double>(size);
        texBias = Mat4();
        texBias.m[0][0] = 0.5f;
        texBias.m[1][1] = -0.5f;
        texBias.m[2][2] = 0.0f;
        texBias.m[3][0] = static_cast<float>(half);
        texBias.m[3][1] = static_cast<float>(half);
        texBias.m[3][2] = 0.0f;
        texBias.m[3][3] = 1.0f;
        // Depth only: the map is drawn without colour and read with the
        // comparison the depth sampler makes.
        shadowTarget.CreateBlank(static_cast<u32>(size), static_cast<u32>(size), 1, plat::GfxUsageDepthStencil,
                                 plat::GfxFormat::D24X8, plat::GfxPool::Default);
        // A second counted reference to the target's surface, independent of the one shadowTarget
        // holds. Release gives it back.
        shadowDepth = shadowTarget.surface;
        if (shadowDepth) shadowDepth->AddRef();
    }
}

void Shader_ShadowMap::GetHandles()
{
    hShadowMap = Technique("ShadowMap");
    hShadowMapSkin = Technique("ShadowMapSkin");
    hShadowMapAlphaTest = Technique("ShadowMapAlphaTest");
    hShadowMapScene = Technique("ShadowMapScene");
    GetCommonHandles();
    hVP = Handle("mVP");
    hLightVP = Handle("mLightVP");
    hShadowTex = Handle("ShadowTex");
    hLightWVP = Handle("mLightWVP");
    hLightWVPB = Handle("mLightWVPB");
    hShadowTexel = Handle("ShadowTexel");
    hShadowTexSize = Handle("SHADOW_TEX_SIZE");
    hMargin = Handle("Margin");
    hShadowPow = Handle("ShadowPow");
}

void Shader_ShadowMap::Release()
{
    ShaderBase::Release();
    shadowTarget.Release();
    // Clearing the pointer keeps a second Release from dropping the reference twice.
    if (shadowDepth) {
        shadowDepth->Release();
        shadowDepth = nullptr;
    }
}

void Shader_ShadowMap::Reload()
{
    Create(fileName, reloadSize);
}

void Shader_ShadowMap::SetWorld(const Mat4* world)
{
    SendWorld(world, hVP, &viewProj);
}

void Shader_ShadowMap::SetViewProjection()
{
    SendViewProjection(hVP, &viewProj);
}

void Shader_ShadowMap::SetMatrices(const Mat4* world, const Mat4* wv, const Mat4* wvp)
{
    SendMatrices(world, wv, wvp, hVP, &viewProj);
}

void Shader_ShadowMap::SetMaterial(const plat::GfxMaterial* material, TextureHandle* texture)
{
    if (!SendMaterial(material) || !texture) return;
    effect->SetTexture(hMeshTex, texture->texture);  // none reads white
}

void Shader_ShadowMap::SetLighting(const float* lightDir, const Vec4* eyePos)
{
    SendLighting(lightDir, eyePos);
}

void Shader_ShadowMap::SetFog(const float* fog)
{
    SendFog(fog);
}

// Sends the matrices that take one object into the light's view. It uses the lightViewProj left by
// the last light pass, so that pass must have been begun first, and it is called again for each
// object with a different world matrix.
void Shader_ShadowMap::SetWorldMatrix(const Mat4* world)
{
    if (!effect || !world) return;
    effect->SetMatrix(hLightVP, &lightViewProj);
    Mat4 lightWVP;
    plat::MatrixMultiply(&lightWVP, world, &lightViewProj);
    effect->SetMatrix(hLightWVP, &lightWVP);
    // The bias comes last because it acts on the light's clip space position.
    plat::MatrixMultiply(&lightWVPB, &lightWVP, &texBias);
    effect->SetMatrix(hLightWVPB, &lightWVPB);
}

void Shader_ShadowMap::BeginSceneTechnique(float margin, float shadowPow)
{
    if (!effect) return;
    effect->SetTechnique(hShadowMapScene);
    effect->SetFloat(hShadowPow, shadowPow);
    effect->SetFloat(hMargin, margin);
    // One texel's width in texture coordinates, 1 / 2048 = 0.00048828 for a 2048 map. Without a
    // map it is 0, which avoids dividing by zero.
    effect->SetFloat(hShadowTexel, shadowSize > 0 ? 1.0f / static_cast<float>(shadowSize) : 0.0f);
    effect->SetInt(hShadowTexSize, shadowSize);
}

// Fits the light's view and projection to the camera's frustum, then binds the shadow map. Returns
// 1 when casters can be drawn and 0 when the map could not be bound. The light matrix is updated
// in both cases.
int Shader_ShadowMap::BeginShadowPass(const Mat4& cameraWorld, const Mat4& cameraView, float width, float height,
                                      float fovDegrees, float nearDist, float farDist, const Vec3& lightDir)
{
    Vec3 light = lightDir;
    plat::Vec3Normalize(&light, &light);
    // In the camera's world matrix row 3 is the position and row 2 the forward axis.
    const Vec3 eye(cameraWorld.m[3][0], cameraWorld.m[3][1], cameraWorld.m[3][2]);
    const Vec3 forward(cameraWorld.m[2][0], cameraWorld.m[2][1], cameraWorld.m[2][2]);
    const float aspect = height != 0.0f ? width / height : 1.0f;
    // The factor turns degrees into radians: 45 degrees become about 0.7854.
    ComputeShadowMatrices(&fit, &forward, &eye, &light, &cameraView, fovDegrees * 0.017453f, aspect, nearDist,
                          farDist);
    plat::MatrixMultiply(&lightViewProj, &fit.lightView, &fit.lightProjection);
    return BeginShadowTarget();
}

// Shadow pass for a light with a fixed place and a square view of the given width, independent of
// the camera. The up vector is fixed at +y, so lightDir must not point straight up or down.
int Shader_ShadowMap::BeginFixedLightPass(float nearDist, float farDist, const Vec3& lightPos, const Vec3& lightDir,
                                          float width)
{
    Vec3 dir = lightDir;
    plat::Vec3Normalize(&dir, &dir);
    const Vec3 at(lightPos.x + dir.x, lightPos.y + dir.y, lightPos.z + dir.z);
    const Vec3 up(0.0f, 1.0f, 0.0f);
    Mat4 view;
    plat::MatrixLookAtLH(&view, &lightPos, &at, &up);
    Mat4 ortho = Mat4::Identity();
    const float depth = farDist - nearDist;
    // Checked before the divisions below. On this path lightViewProj keeps its earlier value.
    if (width <= 0.0f || depth <= 0.0f) return 0;
    // Scales the box to clip space. With width 40, x = 20 gives 1. With nearDist 10 and farDist
    // 110, depth is 100, so z = 10 gives 0.01 * 10 - 0.1 = 0 and z = 110 gives 1.
    ortho.m[0][0] = 2.0f / width;
    ortho.m[1][1] = 2.0f / width;
    ortho.m[2][2] = 1.0f / depth;
    ortho.m[3][2] = -nearDist / depth;
    plat::MatrixMultiply(&lightViewProj, &view, &ortho);
    return BeginShadowTarget();
}

// Shared end of both light passes. Only depth is drawn, so there is no colour target, and clearing
// to 1 sets every texel to the farthest depth. After a result of 1 the caller draws the casters
// and then calls EndShadowPass.
int Shader_ShadowMap::BeginShadowTarget()
{
    plat::GfxDevice* device = GetGfxDevice();
    if (!effect || !device || !shadowTarget.surface || !shadowDepth) return 0;
    if (!plat::Succeeded(device->SetDepthStencilSurface(shadowDepth))) return 0;
    if (!plat::Succeeded(device->SetRenderTarget(0, nullptr))) return 0;
    device->Clear(plat::ClearZBuffer, 0, 1.0f, 0);
    effect->SetTexture(hShadowTex, shadowTarget.texture);
    // The plain caster technique is the starting choice.
    effect->SetTechnique(hShadowMap);
    device->SetRenderState(plat::GfxRenderState::AlphaBlendEnable, 0);
    return 1;
}

// Turns blending on whatever it was before the pass, matching the switch-off in BeginShadowTarget.
void Shader_ShadowMap::EndShadowPass()
{
    GraphicsDevice* gd = GetGraphicsDevice();
    gd->RestoreRenderTarget();
    if (gd->device) gd->device->SetRenderState(plat::GfxRenderState::AlphaBlendEnable, 1);
}

// ---- singletons and start-up ----------------------------------------------------------------

Shader_Basic* GetShaderBasic()
{
    // Built on the first call and kept until the program ends, so the pointer may be stored. It
    // has no effect loaded until Create is called.
    static Shader_Basic s;
    return &s;
}

Shader_Reflection* GetShaderReflection()
{
    static Shader_Reflection s;
    return &s;
}

Shader_Bloom* GetShaderBloom()
{
    static Shader_Bloom s;
    return &s;
}

Shader_ShadowMap* GetShaderShadowMap()
{
    static Shader_ShadowMap s;
    return &s;
}

// Each step doubles the side and so takes four times the memory. A setting outside 1 to 4 gives 0,
// which Create treats as shadows off.
int ShadowMapSizeFromSetting(int shadowSetting)
{
    switch (shadowSetting) {
    case 1: return 512;
    case 2: return 1024;
    case 3: return 2048;
    case 4: return 4096;
    default: return 0;
    }
}

void CreateShaderWrappers(int width, int height, int shadowSetting)
{
    GetShaderBasic()->Create("data/Basic.fx");
    GetShaderReflection()->Create("data/Reflection.fx");
    GetShaderBloom()->Create("data/Bloom.fx", width, height);
    GetShaderShadowMap()->Create("data/ShadowMap.fx", ShadowMapSizeFromSetting(shadowSetting));
    std::vector<ShaderBase*>& list = GetGraphicsDevice()->effects;
    for (ShaderBase* s : {static_cast<ShaderBase*>(GetShaderBasic()), static_cast<ShaderBase*>(GetShaderReflection()),
                          static_cast<ShaderBase*>(GetShaderBloom()), static_cast<ShaderBase*>(GetShaderShadowMap())}) {
        // The check keeps a repeated start-up from listing a wrapper twice. The list only borrows
        // the pointers, since the wrappers are static objects.
        if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
    }
}

// Frees the effects and targets but leaves the wrappers in the device's list. They can be created
// again afterwards.
void ReleaseShaderWrappers()
{
    GetShaderBasic()->Release();
    GetShaderReflection()->Release();
    GetShaderBloom()->Release();
    GetShaderShadowMap()->Release();
}
