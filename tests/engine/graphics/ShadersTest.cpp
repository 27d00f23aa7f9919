/*
 * Checks the Basic, Reflection, Bloom and ShadowMap wrappers in two ways: by reading values back
 * from their effects and by reading the pixels they draw. CreateShaderWrappers loads the wrappers
 * returned by the GetShader functions and lists them in gd_->effects. A mesh picture needs the
 * camera in gd_, then a technique, world and lighting on the wrapper, then DrawShader, with pixels
 * read after the scene has ended. Bloom and shadows add a step through the wrapper's own render
 * targets, after which drawing must return to the back buffer. The last test loses the device and
 * checks that the wrappers are built again and still draw.
 */
#include "engine/graphics/Shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MeshObject.h"
#include "engine/graphics/ViewFrustum.h"
#include "platform/math/Math.h"
#include "platform/gfx/TextureFile.h"
#include "platform/gfx/Window.h"
#include "support/EngineGraphics.h"

using namespace plat;

namespace {

class ShaderFixture : public EngineGraphicsFixture {
protected:
    void SetUp() override
    {
        EngineGraphicsFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would go on with a device that was not set up.
        if (HasFatalFailure()) return;
        gd_->SetDirectionalLight(0, Vec3(0.3f, -1.0f, 0.2f), ColorF(1, 1, 1, 1), ColorF(0.4f, 0.4f, 0.4f, 1),
                                 ColorF(1, 1, 1, 1));
    }
    // Brightness (sum of channels) of a back-buffer pixel.
    int Brightness(int x, int y) { return Sum(ReadPixel(gd_->backBuffer, x, y)); }
    // Alpha is ignored. The result runs from 0 for black to 765 for white, the scale for the
    // brightness limits below.
    static int Sum(u32 c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
    // Fills only the matrices in gd_, from which the wrappers take view and projection. The
    // device's own transforms are not set, so this camera does not serve fixed-pipeline draws.
    void Camera(const Vec3& eye, const Vec3& at)
    {
        const Vec3 up(0, 1, 0);
        MatrixLookAtLH(&gd_->view, &eye, &at, &up);
        MatrixPerspectiveFovLH(&gd_->projection, 0.8f, 1.0f, 0.5f, 200.0f);
    }
    // Screen pixel of a world point with the current camera.
    void Project(const Vec3& p, int* x, int* y)
    {
        // Clip x from -1 to 1 maps to pixels 0 to 256, and y is flipped because rows count
        // downwards. A point in the middle of the view lands on 128, 128.
        Mat4 vp;
        MatrixMultiply(&vp, &gd_->view, &gd_->projection);
        Vec3 s;
        Vec3TransformCoord(&s, &p, &vp);
        *x = int((s.x * 0.5f + 0.5f) * 256.0f);
        *y = int((-s.y * 0.5f + 0.5f) * 256.0f);
    }
    void Begin()
    {
        gd_->device->BeginScene();
        // Clearing to black makes any brightness found later the work of the draw under test.
        gd_->device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
    }
    void End() { gd_->device->EndScene(); }
    // A lost device that can be reset, recovered the way every frame does.
    void LoseAndRecover()
    {
        // A reset refused for live default-pool targets leaves the device resettable.
        GfxPresentParams pp = gd_->presentParams;
        // Needs wrappers with live render targets, so CreateShaderWrappers has to run first; with
        // nothing in the default pool the reset would not be refused.
        ASSERT_NE(gd_->device->Reset(&pp), GfxResult::Ok);
        ASSERT_EQ(gd_->device->TestCooperativeLevel(), GfxResult::DeviceNotReset);
        // CheckDeviceLost does the whole recovery and returns 0. The device must be usable
        // straight afterwards, with no further call.
        ASSERT_EQ(gd_->CheckDeviceLost(), 0);
        ASSERT_EQ(gd_->device->TestCooperativeLevel(), GfxResult::Ok);
    }

};

using ShaderWrappers = ShaderFixture;

TEST_F(ShaderWrappers, StartUpCreatesEveryWrapperWithItsHandlesAndTargets)
{
    // The odd size shows the rounding: a quarter of 1023 x 767, rounded down, is 255 x 191 for the
    // HDR target.
    CreateShaderWrappers(1023, 767, 2);
    ASSERT_EQ(gd_->effects.size(), 4u);
    EXPECT_EQ(gd_->effects[0], GetShaderBasic());
    EXPECT_EQ(gd_->effects[3], GetShaderShadowMap());
    Shader_Basic* b = GetShaderBasic();
    ASSERT_TRUE(b->effect) << b->LastError();
    // A null handle means that the effect has no technique or parameter of that name, so a renamed
    // one in the effect file shows up here.
    for (EffectHandle h : {b->hBasic, b->hSkinBasic, b->hW, b->hP, b->hWVP, b->hWV, b->hVP, b->hLightDir, b->hAmbient,
                           b->hDiffuse, b->hSpecular, b->hPower, b->hMeshTex, b->hNoTexFlag})
        EXPECT_NE(h, nullptr);
    Shader_Reflection* r = GetShaderReflection();
    ASSERT_TRUE(r->effect) << r->LastError();
    EXPECT_NE(r->hReflectionTech, nullptr);
    EXPECT_NE(r->hSkin, nullptr);
    EXPECT_NE(r->hReflection, nullptr);
    EXPECT_NE(r->hEnvTex, nullptr);
    Shader_Bloom* bl = GetShaderBloom();
    ASSERT_TRUE(bl->effect) << bl->LastError();
    EXPECT_NE(bl->hSpecularOnly, nullptr);
    EXPECT_NE(bl->hSampleWeight, nullptr);
    ASSERT_TRUE(bl->hdrTarget.texture);
    EXPECT_EQ(bl->hdrTarget.texture->Width(), 255u);
    EXPECT_EQ(bl->hdrTarget.texture->Height(), 191u);
    for (const TextureHandle& t : bl->bloomTargets) {
        ASSERT_TRUE(t.texture);
        // The bloom targets stay 128 wide whatever the screen size, unlike the HDR target.
        EXPECT_EQ(t.texture->Width(), 128u);
    }
    Shader_ShadowMap* s = GetShaderShadowMap();
    ASSERT_TRUE(s->effect) << s->LastError();
    EXPECT_EQ(s->shadowSize, 1024);
    ASSERT_TRUE(s->shadowTarget.texture);
    EXPECT_EQ(s->shadowTarget.texture->Format(), GfxFormat::D24X8);
    // The shadow map is a depth texture, and its own surface serves as the depth buffer, so no
    // separate one is kept.
    EXPECT_EQ(s->shadowDepth, s->shadowTarget.surface);
    // The first half moves the range -0.5 to 0.5 to 0 to 1, and 0.5 / 1024 adds half a texel so
    // that lookups hit texel centres.
    EXPECT_FLOAT_EQ(s->texBias.m[3][0], 0.5f + 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(s->texBias.m[3][1], 0.5f + 0.5f / 1024.0f);
    EXPECT_EQ(s->texBias.m[2][2], 0.0f);
    for (EffectHandle h : {s->hShadowMap, s->hShadowMapSkin, s->hShadowMapAlphaTest, s->hShadowMapScene, s->hLightVP,
                           s->hShadowTex, s->hLightWVP, s->hLightWVPB, s->hShadowTexel, s->hShadowTexSize, s->hMargin,
                           s->hShadowPow})
        EXPECT_NE(h, nullptr);
    // Selects the scene technique and passes the size of one texel, 1 / 1024 for this map.
    s->BeginSceneTechnique(0.01f, 0.4f);
    float texel = 0;
    s->effect->GetFloatArray(s->hShadowTexel, &texel, 1);
    EXPECT_FLOAT_EQ(texel, 1.0f / 1024.0f);
    EXPECT_EQ(s->effect->GetCurrentTechnique(), s->hShadowMapScene);
    // A second start-up does not list the wrappers twice.
    CreateShaderWrappers(1023, 767, 2);
    EXPECT_EQ(gd_->effects.size(), 4u);
}

TEST_F(ShaderWrappers, CreatingTwiceKeepsOneEffectAndOneSetOfTargets)
{
    Shader_Bloom* bl = GetShaderBloom();
    bl->Create("data/Bloom.fx", 256, 256);
    // Taken after the first Create, so the second one must release its old targets before or while
    // making new ones for the count to stay the same.
    const u32 live = gd_->device->LiveDefaultPoolResources();
    const Effect* first = bl->effect.get();
    bl->Create("data/Bloom.fx", 256, 256);
    EXPECT_EQ(gd_->device->LiveDefaultPoolResources(), live);
    EXPECT_NE(bl->effect.get(), nullptr);
    (void)first;
    bl->Release();
    // Release gives back the wrapper's five default-pool resources at once, and the effect goes
    // with them.
    EXPECT_EQ(gd_->device->LiveDefaultPoolResources(), live - 5);
    EXPECT_EQ(bl->effect, nullptr);
}

TEST_F(ShaderWrappers, MaterialColoursAreLitAndTexturesFollowEachWrappersRule)
{
    CreateShaderWrappers(256, 256, 1);
    // The three light colours differ in red (0.5, 0.5 and 0.25), and diffuse and ambient green
    // differ too, so a mixed-up product shows in the values below.
    gd_->SetDirectionalLight(0, Vec3(0, -1, 0), ColorF(0.5f, 1, 1, 1), ColorF(0.5f, 0.5f, 0.5f, 1),
                             ColorF(0.25f, 0.25f, 0.25f, 1));
    GfxMaterial m;
    m.diffuse = ColorF(0.8f, 0.4f, 0.2f, 1);
    m.ambient = ColorF(0.8f, 0.4f, 0.2f, 1);
    m.emissive = ColorF(0.1f, 0, 0, 0);
    m.specular = ColorF(1, 1, 1, 1);
    m.power = 12;
    TextureHandle empty, real;
    ASSERT_EQ(real.CreateBlank(2, 2, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed), 1);

    Shader_Basic* b = GetShaderBasic();
    b->SetMaterial(&m, &real);
    float v[4];
    b->effect->GetFloatArray(b->hDiffuse, v, 4);
    // Material times light: 0.8 * 0.5 = 0.4.
    EXPECT_FLOAT_EQ(v[0], 0.4f);
    b->effect->GetFloatArray(b->hAmbient, v, 4);
    // Emissive is added to ambient after the light has been applied: 0.8 * 0.5 + 0.1 = 0.5.
    EXPECT_FLOAT_EQ(v[0], 0.8f * 0.5f + 0.1f);
    b->effect->GetFloatArray(b->hSpecular, v, 4);
    EXPECT_FLOAT_EQ(v[1], 0.25f);
    b->effect->GetFloatArray(b->hPower, v, 1);
    EXPECT_FLOAT_EQ(v[0], 12.0f);
    EXPECT_EQ(b->effect->GetTexture(b->hMeshTex), real.texture);
    // No handle: only colours and power change.
    m.power = 3;
    b->SetMaterial(&m, nullptr);
    // A null handle means no change of texture, which differs from an empty handle: the texture of
    // the previous call stays bound.
    EXPECT_EQ(b->effect->GetTexture(b->hMeshTex), real.texture);
    b->effect->GetFloatArray(b->hPower, v, 1);
    EXPECT_FLOAT_EQ(v[0], 3.0f);
    // An empty handle: Basic says so; every wrapper leaves the texture unset, which reads white.
    b->SetMaterial(&m, &empty);
    i32 flag = 0;
    b->effect->GetInt(b->hNoTexFlag, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(b->effect->GetTexture(b->hMeshTex), nullptr);
    Shader_Reflection* r = GetShaderReflection();
    r->SetMaterial(&m, &empty);
    EXPECT_EQ(r->effect->GetTexture(r->hMeshTex), nullptr);
    Shader_ShadowMap* s = GetShaderShadowMap();
    s->SetMaterial(&m, &empty);
    EXPECT_EQ(s->effect->GetTexture(s->hMeshTex), nullptr);
    Shader_Bloom* bl = GetShaderBloom();
    // A real texture goes in first, so the null read back shows that the empty handle clears it
    // and not that it was never set.
    bl->SetMaterial(&m, &real);
    bl->SetMaterial(&m, &empty);
    EXPECT_EQ(bl->effect->GetTexture(bl->hMeshTex), nullptr);

    // Fog and lighting: Bloom ignores fog; Reflection does what Basic does.
    const float fog[2] = {10, 50};
    const float light[3] = {0, 0, 1};
    const Vec4 eye(1, 2, 3, 1);
    bl->SetFog(fog);
    r->SetFog(fog);
    r->SetLighting(light, &eye);
    b->SetFog(fog);
    float got[4];
    r->effect->GetFloatArray(r->effect->GetParameterByName(nullptr, "vFog"), got, 2);
    EXPECT_EQ(got[1], 50.0f);
    b->effect->GetFloatArray(b->effect->GetParameterByName(nullptr, "vFog"), got, 2);
    EXPECT_EQ(got[1], 50.0f);
    r->effect->GetFloatArray(r->effect->GetParameterByName(nullptr, "Eyepos"), got, 4);
    EXPECT_EQ(got[2], 3.0f);
    r->effect->GetFloatArray(r->hLightDir, got, 3);
    EXPECT_EQ(got[2], 1.0f);
}

TEST_F(ShaderWrappers, ShadowsOffAndMissingFilesLeaveQuietWrappers)
{
    Shader_ShadowMap* s = GetShaderShadowMap();
    // Setting 7 means shadows off. The effect still loads, but no technique handles are fetched
    // and no target is made, so callers can tell by the null handle.
    s->Create("data/ShadowMap.fx", ShadowMapSizeFromSetting(7));
    EXPECT_TRUE(s->effect);
    EXPECT_EQ(s->hShadowMap, nullptr);
    EXPECT_EQ(s->shadowTarget.texture, nullptr);
    EXPECT_EQ(s->shadowDepth, nullptr);
    EXPECT_EQ(ShadowMapSizeFromSetting(3), 2048);

    Shader_Basic* b = GetShaderBasic();
    b->Create("data/NoSuchEffect.fx");
    // A failed load leaves the effect and its handles null and the file name in the error text.
    EXPECT_FALSE(b->effect);
    EXPECT_NE(b->LastError().find("NoSuchEffect"), std::string::npos);
    EXPECT_EQ(b->hBasic, nullptr);
    const Mat4 world;
    GfxMaterial m;
    b->SetWorld(&world);  // nothing to set, nothing breaks
    b->SetMaterial(&m, nullptr);
    b->Reload();
    EXPECT_FALSE(b->effect);
    // The name is kept even though loading failed, because Reload goes back to that same file.
    EXPECT_STREQ(b->fileName, "data/NoSuchEffect.fx");
}

TEST_F(ShaderWrappers, AFixedLightSeesABoxOfItsWidthAlongItsDirection)
{
    CreateShaderWrappers(256, 256, 2);
    Shader_ShadowMap* s = GetShaderShadowMap();
    const Vec3 from(-1, 5, 2), dir(0.3f, -1, -0.5f);
    // The arguments are near 1, far 30, position, direction and a box width of 6. The pass must be
    // closed with EndShadowPass, after which lightViewProj can still be read.
    ASSERT_EQ(s->BeginFixedLightPass(1.0f, 30.0f, from, dir, 6.0f), 1);
    s->EndShadowPass();
    // On the light's axis: the map's centre, depth growing from near to far;
    // 3 across the axis: the map's edge.
    Vec3 d = dir;
    // The direction has a length of about 1.16. It is normalised so that t below is a true
    // distance along the light.
    Vec3Normalize(&d, &d);
    // Projects the point t units along the light, moved sideways by side, into the light's clip
    // space.
    const auto at = [&](float t, const Vec3& side) {
        Vec3 p(from.x + d.x * t + side.x, from.y + d.y * t + side.y, from.z + d.z * t + side.z), out;
        Vec3TransformCoord(&out, &p, &s->lightViewProj);
        return out;
    };
    const Vec3 none(0, 0, 0);
    EXPECT_NEAR(at(1.0f, none).z, 0.0f, 1e-5f);
    EXPECT_NEAR(at(30.0f, none).z, 1.0f, 1e-5f);
    EXPECT_NEAR(at(10.0f, none).x, 0.0f, 1e-5f);
    EXPECT_NEAR(at(10.0f, none).y, 0.0f, 1e-5f);
    Vec3 across;
    const Vec3 up(0, 1, 0);
    // Up cross the light's direction lies across the light. The box is 6 wide, so 3 units along it
    // should reach clip x = 1 or -1, and the check takes the absolute value to allow both.
    Vec3Cross(&across, &up, &d);
    Vec3Normalize(&across, &across);
    const Vec3 edge(across.x * 3, across.y * 3, across.z * 3);
    EXPECT_NEAR(std::abs(at(10.0f, edge).x), 1.0f, 1e-4f);
    EXPECT_EQ(s->BeginFixedLightPass(1.0f, 30.0f, from, dir, 0.0f), 0) << "no box, no pass";
}

using ShaderPictures = ShaderFixture;

TEST_F(ShaderPictures, ReflectionMirrorsTheCubeWhereBasicDoesNot)
{
    CreateShaderWrappers(256, 256, 0);
    MeshObject sphere;
    ASSERT_EQ(sphere.Load("Quillon/Mesh/Sphere.x", 0, &gd_->textureManager), 1);
    GfxRef<GfxCubeTexture> cube;
    ASSERT_EQ(CreateCubeTextureFromFile(gd_->device, "Quillon/CubeMap.dds", cube.put()), GfxResult::Ok);
    Camera(Vec3(0, 0, -4), Vec3(0, 0, 0));
    const Mat4 world;
    const float light[3] = {0.3f, -1.0f, 0.2f};
    const Vec4 eye(0, 0, -4, 1);

    Begin();
    Shader_Basic* b = GetShaderBasic();
    b->effect->SetTechnique(b->hBasic);
    b->SetWorld(&world);
    b->SetLighting(light, &eye);
    sphere.DrawShader(b);
    End();
    // Three points on the sphere, the first at its middle. The second picture is sampled at the
    // same pixels so that they can be compared one by one.
    const u32 plain[3] = {ReadPixel(gd_->backBuffer, 128, 128), ReadPixel(gd_->backBuffer, 110, 100),
                          ReadPixel(gd_->backBuffer, 150, 150)};

    Begin();
    Shader_Reflection* r = GetShaderReflection();
    r->effect->SetTechnique(r->hReflectionTech);
    // Sets the reflection amount to 1 and binds the cube before the draw; together they are what
    // sets this picture apart from the Basic one.
    r->effect->SetFloat(r->hReflection, 1.0f);
    r->effect->SetTexture(r->hEnvTex, cube.get());
    r->SetWorld(&world);
    r->SetLighting(light, &eye);
    sphere.DrawShader(r);
    End();
    const u32 mirrored[3] = {ReadPixel(gd_->backBuffer, 128, 128), ReadPixel(gd_->backBuffer, 110, 100),
                             ReadPixel(gd_->backBuffer, 150, 150)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(plain[i] & 0xFFFFFF, 0u);
        EXPECT_NE(mirrored[i] & 0xFFFFFF, plain[i] & 0xFFFFFF) << "sample " << i;
    }
    // Straight back from the sphere's front lies the cube's -z face (cyan-ish, no red).
    EXPECT_LT(int((mirrored[0] >> 16) & 0xFF), 0x60);
    EXPECT_GT(int(mirrored[0] & 0xFF), 0x80);
    // Unbinds the cube, which belongs to this test, so the wrapper does not go on pointing at it.
    r->effect->SetTexture(r->hEnvTex, nullptr);
    sphere.Release();
}

TEST_F(ShaderPictures, BloomSpreadsABrightSpot)
{
    CreateShaderWrappers(256, 256, 0);
    Shader_Bloom* bl = GetShaderBloom();
    ASSERT_TRUE(bl->hdrTarget.texture);  // 64 x 64
    gd_->device->BeginScene();
    bl->hdrTarget.SetAsRenderTarget();
    // The spot is a flat quad and needs no depth test, so the depth surface is taken off while the
    // small target is in use.
    gd_->device->SetDepthStencilSurface(nullptr);
    gd_->device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    // With no texture bound the quad shows its plain vertex colour, white.
    gd_->device->SetTexture(0, nullptr);
    gd_->DrawScreenQuad(28, 28, 8, 8, 0xFFFFFFFFu);  // bright spot in the middle
    bl->DrawBloom();
    gd_->device->EndScene();
    // The spot covers 56..72 of the 128 x 128 bloom targets.
    GfxSurface* out = bl->bloomTargets[3].surface;
    ASSERT_NE(out, nullptr);
    EXPECT_GT(Sum(ReadPixel(out, 64, 64)), 300);
    // Two pixels outside the spot on each side were black before the blur.
    EXPECT_GT(Sum(ReadPixel(out, 54, 64)), 60) << "left of the spot";
    EXPECT_GT(Sum(ReadPixel(out, 64, 73)), 20) << "below the spot";
    // The blur has to fall off: a pixel beside the spot gains light but stays darker than the
    // middle.
    EXPECT_LT(Sum(ReadPixel(out, 54, 64)), Sum(ReadPixel(out, 64, 64)));
    // Far from the spot the result must be exactly black, so the blur has a limited reach and adds
    // no overall haze.
    EXPECT_EQ(Sum(ReadPixel(out, 10, 10)), 0);
    // Drawing goes back to the back buffer afterwards.
    GfxRef<GfxSurface> target;
    gd_->device->GetRenderTarget(0, target.put());
    EXPECT_EQ(target.get(), gd_->backBuffer);
}

TEST_F(ShaderPictures, SpecularOnlyDrawsJustTheHighlight)
{
    CreateShaderWrappers(256, 256, 0);
    MeshObject sphere;
    ASSERT_EQ(sphere.Load("Quillon/Mesh/Sphere.x", MeshObject::NoTextures, nullptr), 1);
    Camera(Vec3(0, 0, -4), Vec3(0, 0, 0));
    // Replaces the fixture's light with one along the view direction, so the mirror direction at
    // the sphere's front points back at the eye.
    gd_->SetDirectionalLight(0, Vec3(0, 0, 1), ColorF(1, 1, 1, 1), ColorF(0.5f, 0.5f, 0.5f, 1), ColorF(1, 1, 1, 1));
    Shader_Bloom* bl = GetShaderBloom();
    const Mat4 world;
    const float light[3] = {0, 0, 1};
    const Vec4 eye(0, 0, -4, 1);
    Begin();
    bl->effect->SetTechnique(bl->hSpecularOnly);
    bl->SetWorld(&world);
    bl->SetLighting(light, &eye);
    sphere.DrawShader(bl);
    End();
    // Light and eye both straight ahead: the highlight sits in the middle;
    // the lit but dull rim stays dark.
    EXPECT_GT(Brightness(128, 128), 600);
    int sx, sy;
    // This point is about 0.996 from the centre, and its normal has only about 0.3 along the
    // light. Diffuse light would still show there, but a highlight would not.
    Project(Vec3(0.95f, 0, -0.3f), &sx, &sy);
    EXPECT_LT(Brightness(sx, sy), 60);
    sphere.Release();
}

TEST_F(ShaderPictures, GroundIsDarkerInTheBoxsShadow)
{
    CreateShaderWrappers(256, 256, 2);
    Shader_ShadowMap* s = GetShaderShadowMap();
    ASSERT_TRUE(s->effect) << s->LastError();
    MeshObject ground, box;
    ASSERT_EQ(ground.Load("Quillon/Mesh/Ground.x", 0, &gd_->textureManager), 1);
    ASSERT_EQ(box.Load("Quillon/Mesh/Box.x", 0, &gd_->textureManager), 1);
    const Vec3 eyePos(0, 15, -25), at(0, 0, 0);
    Camera(eyePos, at);
    // The viewing direction is target minus eye, brought to unit length before it goes into the
    // shadow fit.
    Vec3 viewDir = at - eyePos;
    Vec3Normalize(&viewDir, &viewDir);
    const Vec3 light(0.3f, -1.0f, 0.2f);
    // Fits the light's matrices to the view from 0.5 to 40. The eye is about 29 from the origin,
    // so the box and the ground around it are inside, though the camera itself sees to 200.
    ComputeShadowMatrices(&s->fit, &viewDir, &eyePos, &light, &gd_->view, 0.8f, 1.0f, 0.5f, 40.0f);
    // Stored before any drawing, because both the depth pass and the scene pass place points by
    // this matrix.
    MatrixMultiply(&s->lightViewProj, &s->fit.lightView, &s->fit.lightProjection);
    Mat4 boxWorld;
    MatrixTranslation(&boxWorld, 0, 3, 0);
    const Mat4 groundWorld;

    gd_->device->BeginScene();
    // Shadow map: depth from the light of both meshes.
    ASSERT_EQ(s->BeginShadowTarget(), 1);
    // Both sides of the triangles are drawn into the map, so the depth does not depend on which
    // way a face is turned. The usual culling comes back before the scene pass.
    gd_->device->SetRenderState(GfxRenderState::CullMode, CullNone);
    s->effect->SetTechnique(s->hShadowMap);
    s->SetWorldMatrix(&boxWorld);
    box.DrawShader(s);
    s->SetWorldMatrix(&groundWorld);
    ground.DrawShader(s);
    gd_->device->SetRenderState(GfxRenderState::CullMode, CullCCW);
    // The scene: the ground darkened where the map shows the box.
    gd_->device->SetRenderTarget(0, gd_->backBuffer);
    gd_->device->SetDepthStencilSurface(gd_->depthSurface);
    gd_->device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
    s->effect->SetTexture(s->hShadowTex, s->shadowTarget.texture);
    s->BeginSceneTechnique(0.002f, 0.3f);
    const float lightDir[3] = {light.x, light.y, light.z};
    const Vec4 eye(eyePos.x, eyePos.y, eyePos.z, 1);
    s->SetLighting(lightDir, &eye);
    s->SetWorld(&groundWorld);
    // The scene pass needs the world matrix twice: SetWorld for the camera and lighting,
    // SetWorldMatrix for the position in the shadow map.
    s->SetWorldMatrix(&groundWorld);
    // The box is left out of this pass, so a dark spot on the ground can come only from the map
    // and not from the box standing in front of it.
    ground.DrawShader(s);
    gd_->device->EndScene();
    s->effect->SetTexture(s->hShadowTex, nullptr);

    // The box's centre seen along the light lands on the ground at (0.9, 0, 0.6).
    int sx, sy, lx, ly;
    // The box stands 3 above the ground, so its centre travels 3 times (0.3, -1, 0.2) to get
    // there.
    Project(Vec3(0.9f, 0, 0.6f), &sx, &sy);
    Project(Vec3(-8.0f, 0, -6.0f), &lx, &ly);
    const int shadowed = Brightness(sx, sy), lit = Brightness(lx, ly);
    EXPECT_GT(lit, 100);
    // The ground in shadow must have less than 60 percent of the brightness found at a spot well
    // away from it.
    EXPECT_LT(shadowed, lit * 6 / 10) << "shadow " << shadowed << " lit " << lit;
    ground.Release();
    box.Release();
}

TEST_F(ShaderPictures, WrappersDrawAgainAfterTheDeviceIsLostAndReset)
{
    CreateShaderWrappers(256, 256, 2);
    Shader_Basic* b = GetShaderBasic();
    Shader_Bloom* bl = GetShaderBloom();
    // A value set on the old effect marks it: a reloaded effect starts from
    // the file again, wherever the allocator puts it.
    f32 power = 0.0f;
    b->effect->SetFloat(b->hPower, 77.0f);
    b->effect->GetFloatArray(b->hPower, &power, 1);
    // Makes sure the mark was really stored; otherwise its absence after the reload would prove
    // nothing.
    ASSERT_EQ(power, 77.0f);
    LoseAndRecover();
    for (ShaderBase* s : gd_->effects) ASSERT_TRUE(s->effect);
    ASSERT_NE(b->hBasic, nullptr);
    // Handles belong to the effect that gave them out, so after a reload the wrapper has to look
    // them up again rather than keep the old ones.
    EXPECT_EQ(b->effect->GetTechniqueByName("Basic"), b->hBasic);
    EXPECT_EQ(b->effect->GetParameterByName(nullptr, "Power"), b->hPower) << "handles of the new effect";
    b->effect->GetFloatArray(b->hPower, &power, 1);
    EXPECT_NE(power, 77.0f) << "the effect was not made again";
    EXPECT_STREQ(bl->fileName, "data/Bloom.fx");
    // The file name and size given at creation are kept through the loss, since the wrapper is
    // rebuilt from them.
    EXPECT_EQ(bl->width, 256);
    EXPECT_TRUE(bl->hdrTarget.texture);
    EXPECT_EQ(GetShaderShadowMap()->shadowSize, 1024);
    EXPECT_TRUE(GetShaderShadowMap()->shadowTarget.texture);

    MeshObject box;
    ASSERT_EQ(box.Load("Quillon/Mesh/Box.x", 0, &gd_->textureManager), 1);
    Camera(Vec3(0, 0, -5), Vec3(0, 0, 0));
    const Mat4 world;
    Begin();
    b->effect->SetTechnique(b->hBasic);
    b->SetWorld(&world);
    const float light[3] = {0, 0, 1};
    const Vec4 eye(0, 0, -5, 1);
    b->SetLighting(light, &eye);
    box.DrawShader(b);
    End();
    // Valid handles alone would not show that the wrapper can draw, so a box is rendered with the
    // new effect as the last step.
    EXPECT_GT(Brightness(128, 128), 0);
    box.Release();
}

}  // namespace
