// The recording backend, and through it the device rules both backends share:
// validation, reference counts, default states, loss and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/gfx/GfxRecorder.h"
#include "platform/gfx/Window.h"
#include "support/GfxVertices.h"

using namespace plat;

namespace {

// Gives each test its own headless 800x600 window, system and recorder device, so no bound state
// or logged call carries over between tests. Tests drive the device through the general GfxDevice
// interface and judge it by return codes and getters, while rec_ is the same device seen as a
// recorder, for the call log and for simulating loss. The backend choice is global and must be
// made before CreateGfxSystem; TearDown sets it back to OpenGL.
class GfxRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGfxBackend(GfxBackend::Recorder);
        // RefusesTheFirstDevicesItIsToldTo sets a refusal count of 2 and does not undo it, so the
        // defaults are put back here; otherwise CreateDevice below could be refused.
        SetGfxRecorderOptions(GfxRecorderOptions{});
        window_ = Window::Create("rec", 0, 0, 800, 600, Window::Headless);
        *system_.put() = CreateGfxSystem();
        ASSERT_TRUE(system_);
        GfxPresentParams pp;
        pp.deviceWindow = window_.get();
        ASSERT_EQ(system_->CreateDevice(GfxDeviceType::Hal, window_.get(), 0x44, &pp, device_.put()), GfxResult::Ok);
        rec_ = AsRecorder(device_.get());
        ASSERT_NE(rec_, nullptr);
    }
    void TearDown() override { SetGfxBackend(GfxBackend::OpenGL); }

    // Destruction runs in reverse order, so the device reference goes before the system's, and the
    // window that both were created against goes last.
    std::unique_ptr<Window> window_;
    GfxRef<GfxSystem> system_;
    GfxRef<GfxDevice> device_;
    // Not a counted reference: it points at the object device_ holds and is valid only as long as
    // that is.
    GfxRecorderDevice* rec_ = nullptr;
};

// SetUp names a device window but no back buffer size, so 800x600 has to come from the window, and
// the first viewport has to cover it all.
TEST_F(GfxRecorderTest, WindowedBackBufferTakesTheClientSize) {
    EXPECT_EQ(device_->GetPresentParams().backBufferWidth, 800u);
    EXPECT_EQ(device_->GetPresentParams().backBufferHeight, 600u);
    GfxViewport vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 800u);
    EXPECT_EQ(vp.height, 600u);
}

// Creating the texture leaves no entry in the log: the expected list starts at Clear. The
// texture's name in the SetTexture entry comes from NameOf, as it is not a fixed text.
TEST_F(GfxRecorderTest, RecordsCallsInOrderWithTheirVertices) {
    GfxRef<GfxTexture> tex;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, tex.put()), GfxResult::Ok);
    const Vtx2D v[4] = {{1, 2, 0, 1, 0xFF00FF00u, 0, 0}, {3, 2, 0, 1, 0xFF00FF00u, 1, 0},
                        {1, 4, 0, 1, 0xFF00FF00u, 0, 1}, {3, 4, 0, 1, 0xFF00FF00u, 1, 1}};
    device_->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    device_->BeginScene();
    device_->SetRenderState(GfxRenderState::ZEnable, 0);
    device_->SetTexture(0, tex.get());
    device_->SetFVF(kFvf2D);
    device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(Vtx2D));
    device_->EndScene();
    device_->Present(nullptr);
    const std::vector<std::string> expected = {
        "Clear 1 0xff000000 1 0", "BeginScene", "SetRenderState ZEnable 0",
        "SetTexture 0 " + GfxRecorderDevice::NameOf(tex.get()), "SetFVF 0x144", "DrawPrimitiveUP TriangleStrip 2",
        "EndScene", "Present"};
    EXPECT_EQ(rec_->CallTexts(), expected);
    // Entry 5 is the draw, counting from Clear at 0. A strip of 2 triangles uses 2 + 2 = 4
    // vertices, so the recorded bytes must match the whole of v.
    const GfxRecordedCall& draw = rec_->Calls()[5];
    ASSERT_EQ(draw.vertices.size(), sizeof v);
    EXPECT_EQ(std::memcmp(draw.vertices.data(), v, sizeof v), 0);
    EXPECT_EQ(draw.stride, sizeof(Vtx2D));
    EXPECT_EQ(draw.fvf, kFvf2D);

    // Unrecorded, calls still run and are checked but leave no trace.
    rec_->SetRecording(false);
    device_->BeginScene();
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(Vtx2D)), GfxResult::Ok);
    // kFvf2D needs 28 bytes a vertex, so a stride of 20 is refused with recording off just as with
    // it on.
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, 20), GfxResult::InvalidCall);
    device_->EndScene();
    device_->Present(nullptr);
    EXPECT_EQ(rec_->Calls().size(), expected.size());
    // Both presents count, the recorded and the unrecorded one, while the log keeps its eight
    // entries.
    EXPECT_EQ(rec_->PresentCount(), 2u);
}

TEST_F(GfxRecorderTest, DrawsNeedAScenePositionsAndEnoughVertices) {
    const Vtx2D v[4] = {};
    device_->SetFVF(kFvf2D);
    // The format and stride are right here; the draw fails only because no scene is open.
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(Vtx2D)), GfxResult::InvalidCall);
    device_->BeginScene();
    // Scenes do not nest, and the refused second call leaves the first scene open for the draws
    // that follow.
    EXPECT_EQ(device_->BeginScene(), GfxResult::InvalidCall);
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, 20), GfxResult::InvalidCall);  // stride short
    device_->SetFVF(FvfNormal);  // no position
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleStrip, 2, v, sizeof(Vtx2D)), GfxResult::InvalidCall);
    device_->SetFVF(kFvf2D);
    GfxRef<GfxVertexBuffer> vb;
    // Room for exactly three vertices: a triangle from vertex 0 reads 0 to 2 and fits, one from
    // vertex 1 would read 1 to 3.
    device_->CreateVertexBuffer(3 * sizeof(Vtx2D), 0, kFvf2D, GfxPool::Managed, vb.put());
    device_->SetStreamSource(0, vb.get(), 0, sizeof(Vtx2D));
    EXPECT_EQ(device_->DrawPrimitive(GfxPrimitive::TriangleList, 0, 1), GfxResult::Ok);
    EXPECT_EQ(device_->DrawPrimitive(GfxPrimitive::TriangleList, 1, 1), GfxResult::InvalidCall);  // past the end
    const u16 idx[3] = {0, 1, 7};
    EXPECT_EQ(device_->DrawIndexedPrimitiveUP(GfxPrimitive::TriangleList, 0, 4, 1, idx, GfxFormat::Index16, v,
                                              sizeof(Vtx2D)),
              GfxResult::InvalidCall);  // index 7 is outside the four vertices
    device_->EndScene();
    EXPECT_EQ(device_->EndScene(), GfxResult::InvalidCall);
}

TEST_F(GfxRecorderTest, VertexLayoutsOfTheFormatsInUse) {
    // Four position floats take 16 bytes, so the diffuse colour sits at 16, the texture
    // coordinates at 20, and two floats more end the vertex at 28.
    GfxVertexLayout l = GfxComputeVertexLayout(kFvf2D);
    EXPECT_TRUE(l.valid && l.pretransformed);
    EXPECT_EQ(l.size, 28u);
    EXPECT_EQ(l.diffuse, 16);
    EXPECT_EQ(l.texOffset[0], 20);
    // 12 bytes of position, 4 of colour and 8 of texture coordinates make 24.
    l = GfxComputeVertexLayout(FvfXyz | FvfDiffuse | FvfTex1);
    EXPECT_EQ(l.size, 24u);
    // The last of the three betas holds four packed bytes but still counts as a weight and still
    // takes 4 bytes: 12 + 3 * 4 puts the normal at 24, and 24 + 12 + 8 gives 44.
    l = GfxComputeVertexLayout(FvfXyzB3 | FvfLastBetaUByte4 | FvfNormal | FvfTex1);
    EXPECT_EQ(l.weights, 3u);
    EXPECT_TRUE(l.lastBetaUByte4);
    EXPECT_EQ(l.normal, 24);
    EXPECT_EQ(l.size, 44u);
    // 12 bytes of position, one 4-byte weight and 4 bytes of colour.
    l = GfxComputeVertexLayout(FvfXyzB1 | FvfDiffuse);
    EXPECT_EQ(l.weights, 1u);
    EXPECT_EQ(l.size, 20u);
    // The size flag applies to set 1 alone; set 0 keeps two floats, hence 12 + 8 + 12 = 32.
    l = GfxComputeVertexLayout(FvfXyz | FvfTex2 | FvfTexCoordSize3(1));
    EXPECT_EQ(l.texSize[1], 3u);
    EXPECT_EQ(l.size, 12u + 8u + 12u);
}

TEST_F(GfxRecorderTest, DeviceStartsWithTheDirect3D9Defaults) {
    u32 v = 0;
    device_->GetRenderState(GfxRenderState::ZEnable, &v);
    EXPECT_EQ(v, 1u);
    device_->GetRenderState(GfxRenderState::Lighting, &v);
    EXPECT_EQ(v, 1u);
    device_->GetRenderState(GfxRenderState::CullMode, &v);
    EXPECT_EQ(v, u32(CullCCW));
    // Stage 0 modulates and stage 1 is disabled, so a fresh device applies just the first texture
    // stage.
    device_->GetTextureStageState(0, GfxStageState::ColorOp, &v);
    EXPECT_EQ(v, u32(TopModulate));
    device_->GetTextureStageState(1, GfxStageState::ColorOp, &v);
    EXPECT_EQ(v, u32(TopDisable));
    device_->GetSamplerState(0, GfxSamplerState::MinFilter, &v);
    EXPECT_EQ(v, u32(FilterPoint));
    EXPECT_EQ(device_->GetCaps().maxVertexBlendMatrices, 4u);
    EXPECT_GE(device_->GetCaps().vertexShaderVersion, GfxVertexShaderVersion(1, 1));
}

// Raw pointers are used so that the test owns its references itself. The count goes 1 on creation,
// 2 when bound, 3 with the level surface, back to 2 on its release and 1 on unbinding; Release
// returns what is left, so the final 0 means the texture is gone.
TEST_F(GfxRecorderTest, BoundObjectsAreHeldAndLetGoWhenReplaced) {
    GfxTexture* t = nullptr;
    device_->CreateTexture(2, 2, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &t);
    device_->SetTexture(0, t);
    EXPECT_EQ(t->RefCount(), 2u);
    GfxSurface* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    EXPECT_EQ(t->RefCount(), 3u);  // a level shares its texture's count
    s->Release();
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(t->RefCount(), 1u);
    EXPECT_EQ(t->Release(), 0u);
}

TEST_F(GfxRecorderTest, LocksCheckTheirRectanglesAndRenderTargetsCannotBeLocked) {
    GfxRef<GfxTexture> t, rt;
    // A level count of 0 asks for the full chain: 8, 4, 2 and 1 texels wide, which makes four
    // levels.
    device_->CreateTexture(8, 8, 0, 0, GfxFormat::R8G8B8, GfxPool::Managed, t.put());
    EXPECT_EQ(t->GetLevelCount(), 4u);
    GfxLockedRect lr;
    // The right edge of 9 lies one past the width of 8; the refused lock does not leave the level
    // locked, as the next one succeeds.
    const GfxRect outside{4, 4, 9, 8};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), GfxResult::InvalidCall);
    // The edges are left, top, right, bottom. A row is 8 * 3 = 24 bytes, so bits points at row 1,
    // texel 2, which is byte 30 of the level, and the pitch stays that of the whole level.
    const GfxRect inside{2, 1, 4, 3};
    ASSERT_EQ(t->LockRect(0, &lr, &inside, 0), GfxResult::Ok);
    EXPECT_EQ(lr.pitch, 24);
    EXPECT_EQ(static_cast<u8*>(lr.bits) - t->LevelData(0, 0).data(), 1 * 24 + 2 * 3);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), GfxResult::InvalidCall);  // already locked
    // Taken while the level is still locked, so the rise checked below cannot come from the lock
    // itself.
    const u32 before = t->Version();
    EXPECT_EQ(t->UnlockRect(0), GfxResult::Ok);
    EXPECT_GT(t->Version(), before);
    EXPECT_EQ(t->UnlockRect(0), GfxResult::InvalidCall);
    EXPECT_EQ(t->LockRect(4, &lr, nullptr, 0), GfxResult::InvalidCall);  // no such level
    device_->CreateTexture(8, 8, 1, GfxUsageRenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.put());
    EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), GfxResult::InvalidCall);
}

// Opacity is read from the alpha bytes of every level and read again after
// a lock changes them; formats without alpha are opaque, targets never.
TEST_F(GfxRecorderTest, TexturesAreOpaqueWhileEveryAlphaByteIsFull) {
    GfxRef<GfxTexture> rgb, argb, target, half;
    device_->CreateTexture(8, 8, 0, 0, GfxFormat::R8G8B8, GfxPool::Managed, rgb.put());
    device_->CreateTexture(8, 8, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, argb.put());
    // X8R8G8B8 has no alpha, yet the answer must be false: being a render target outweighs the
    // format.
    device_->CreateTexture(8, 8, 1, GfxUsageRenderTarget, GfxFormat::X8R8G8B8, GfxPool::Default, target.put());
    device_->CreateTexture(8, 8, 1, 0, GfxFormat::A16B16G16R16F, GfxPool::Managed, half.put());
    ASSERT_TRUE(rgb && argb && target && half);
    EXPECT_TRUE(rgb->Opaque());
    EXPECT_FALSE(target->Opaque());
    EXPECT_FALSE(half->Opaque());
    EXPECT_FALSE(argb->Opaque()) << "a new texture is all zero";
    // Sets every byte of the level, colour as well as alpha, going row by row through the pitch. A
    // failed ASSERT inside the lambda leaves only the lambda, not the test.
    auto fill = [&](u32 level, u8 alpha) {
        GfxLockedRect lr;
        ASSERT_EQ(argb->LockRect(level, &lr, nullptr, 0), GfxResult::Ok);
        const u32 w = argb->LevelWidth(level), h = argb->LevelHeight(level);
        for (u32 y = 0; y < h; ++y) std::memset(static_cast<u8*>(lr.bits) + y * lr.pitch, alpha, w * 4);
        argb->UnlockRect(level);
    };
    for (u32 level = 0; level < argb->GetLevelCount(); ++level) fill(level, 0xFF);
    EXPECT_TRUE(argb->Opaque());
    // The last level is a single texel, and 0xFE is one short of full, so this fails if levels are
    // skipped, if the limit is looser than 0xFF, or if the earlier true answer is kept.
    fill(argb->GetLevelCount() - 1, 0xFE);
    EXPECT_FALSE(argb->Opaque()) << "the smallest level let something through";
}

TEST_F(GfxRecorderTest, ResourceCreationRefusesNonsense) {
    // A junk value that is not null, so that the check below proves a refused creation clears the
    // output pointer. It must never be dereferenced.
    GfxTexture* t = reinterpret_cast<GfxTexture*>(1);
    EXPECT_EQ(device_->CreateTexture(0, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &t), GfxResult::InvalidCall);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(device_->CreateTexture(100000, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &t),
              GfxResult::InvalidCall);
    // The next two are refused for how they combine: a depth format without depth usage, and a
    // render target outside the default pool.
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, GfxFormat::D24S8, GfxPool::Managed, &t), GfxResult::InvalidCall);
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, GfxUsageRenderTarget, GfxFormat::A8R8G8B8, GfxPool::Managed, &t),
              GfxResult::InvalidCall);
    GfxIndexBuffer* ib = nullptr;
    // An index buffer takes index formats only, so a colour format is refused although the length
    // is fine.
    EXPECT_EQ(device_->CreateIndexBuffer(12, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &ib), GfxResult::InvalidCall);
    GfxVertexBuffer* vb = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(0, 0, 0, GfxPool::Managed, &vb), GfxResult::InvalidCall);
}

TEST_F(GfxRecorderTest, ColorFillAndReadPixelsOnCpuTextures) {
    GfxRef<GfxTexture> t;
    device_->CreateTexture(4, 2, 1, 0, GfxFormat::X8R8G8B8, GfxPool::Managed, t.put());
    GfxRef<GfxSurface> s;
    t->GetSurfaceLevel(0, s.put());
    // Right and bottom are exclusive, so this covers texels 1 and 2 of the first row.
    const GfxRect r{1, 0, 3, 1};
    ASSERT_EQ(device_->ColorFill(s.get(), &r, 0x00112233u), GfxResult::Ok);
    std::vector<u32> px;
    ASSERT_EQ(device_->ReadPixels(s.get(), nullptr, &px), GfxResult::Ok);
    // The format stores no alpha, so ReadPixels reports it as 0xFF: the fill 0x00112233 comes back
    // as 0xFF112233 and untouched zero texels as 0xFF000000.
    const std::vector<u32> expected = {0xFF000000u, 0xFF112233u, 0xFF112233u, 0xFF000000u,
                                       0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    EXPECT_EQ(px, expected);
    const GfxRect bad{3, 0, 5, 1};
    EXPECT_EQ(device_->ColorFill(s.get(), &bad, 0), GfxResult::InvalidCall);
}

TEST_F(GfxRecorderTest, NewRenderTargetBringsAFullViewport) {
    GfxRef<GfxTexture> rt;
    device_->CreateTexture(64, 16, 1, GfxUsageRenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, rt.put());
    GfxRef<GfxSurface> s;
    rt->GetSurfaceLevel(0, s.put());
    // An offset viewport, so that the 0, 64 and 16 read back below can only come from
    // SetRenderTarget replacing it.
    device_->SetViewport(GfxViewport{10, 10, 100, 100, 0, 1});
    device_->SetRenderTarget(0, s.get());
    GfxViewport vp;
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.x, 0u);
    EXPECT_EQ(vp.width, 64u);
    EXPECT_EQ(vp.height, 16u);
    // One texel wider than the 64-wide target; the limit follows the bound target, not the window.
    EXPECT_EQ(device_->SetViewport(GfxViewport{0, 0, 65, 16, 0, 1}), GfxResult::InvalidCall);
    GfxRef<GfxTexture> plain;
    device_->CreateTexture(4, 4, 1, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, plain.put());
    GfxRef<GfxSurface> ps;
    plain->GetSurfaceLevel(0, ps.put());
    EXPECT_EQ(device_->SetRenderTarget(0, ps.get()), GfxResult::InvalidCall);

    // A depth texture: drawn into as the depth surface with no colour
    // target, never locked, never a colour target, only in the default pool.
    GfxRef<GfxTexture> depth;
    GfxTexture* refused = nullptr;
    EXPECT_EQ(device_->CreateTexture(32, 8, 1, GfxUsageDepthStencil, GfxFormat::D24X8, GfxPool::Managed, &refused),
              GfxResult::InvalidCall);
    EXPECT_EQ(device_->CreateTexture(32, 8, 1, GfxUsageDepthStencil, GfxFormat::A8R8G8B8, GfxPool::Default, &refused),
              GfxResult::InvalidCall);
    EXPECT_EQ(device_->CreateTexture(32, 8, 1, 0, GfxFormat::D24X8, GfxPool::Managed, &refused), GfxResult::InvalidCall);
    // The level count of 0 would mean a full chain for an ordinary texture, but a depth texture
    // gets one level.
    ASSERT_EQ(device_->CreateTexture(32, 8, 0, GfxUsageDepthStencil, GfxFormat::D24X8, GfxPool::Default, depth.put()),
              GfxResult::Ok);
    EXPECT_EQ(depth->GetLevelCount(), 1u);
    GfxLockedRect lr;
    EXPECT_EQ(depth->LockRect(0, &lr, nullptr, 0), GfxResult::InvalidCall);
    GfxRef<GfxSurface> ds, autoDepth;
    depth->GetSurfaceLevel(0, ds.put());
    EXPECT_EQ(device_->SetRenderTarget(0, ds.get()), GfxResult::InvalidCall);
    // Holds on to the device's own depth surface, so it can be put back at the end of the test.
    device_->GetDepthStencilSurface(autoDepth.put());
    ASSERT_EQ(device_->SetDepthStencilSurface(ds.get()), GfxResult::Ok);
    // With no colour target left, the viewport and its limits come from the depth surface, 32x8.
    ASSERT_EQ(device_->SetRenderTarget(0, nullptr), GfxResult::Ok);
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.width, 32u);
    EXPECT_EQ(vp.height, 8u);
    EXPECT_EQ(device_->SetViewport(GfxViewport{0, 0, 33, 8, 0, 1}), GfxResult::InvalidCall);
    // Asking to clear a missing colour target fails the whole call; the depth bit alone is
    // accepted.
    EXPECT_EQ(device_->Clear(ClearTarget | ClearZBuffer, 0, 1.0f, 0), GfxResult::InvalidCall);
    EXPECT_EQ(device_->Clear(ClearZBuffer, 0, 1.0f, 0), GfxResult::Ok);
    EXPECT_EQ(rec_->CallTexts().back(), "Clear 2 0x0 1 0");
    EXPECT_EQ(device_->SetDepthStencilSurface(nullptr), GfxResult::InvalidCall);  // nothing left to draw into
    // Starts as a live pointer, so the null checked below shows that the failed getter wrote to
    // it.
    GfxSurface* none = ps.get();
    EXPECT_EQ(device_->GetRenderTarget(0, &none), GfxResult::NotAvailable);
    EXPECT_EQ(none, nullptr);
    device_->SetRenderTarget(0, s.get());
    device_->SetDepthStencilSurface(autoDepth.get());
}

TEST_F(GfxRecorderTest, LostDeviceResetsOnlyOnceDefaultPoolResourcesAreGone) {
    rec_->SimulateLoss();
    EXPECT_EQ(device_->TestCooperativeLevel(), GfxResult::DeviceLost);
    EXPECT_EQ(device_->Present(nullptr), GfxResult::DeviceLost);
    EXPECT_EQ(rec_->CallTexts().back(), "Present -> DeviceLost");
    // A copy of the current parameters, used for every Reset attempt below.
    GfxPresentParams pp = device_->GetPresentParams();
    EXPECT_EQ(device_->Reset(&pp), GfxResult::DeviceLost);  // not yet
    rec_->AllowReset();
    EXPECT_EQ(device_->TestCooperativeLevel(), GfxResult::DeviceNotReset);

    // Creation has to work even before the reset, since rt is released through its pointer below.
    GfxTexture* rt = nullptr;
    device_->CreateTexture(8, 8, 1, GfxUsageRenderTarget, GfxFormat::A8R8G8B8, GfxPool::Default, &rt);
    GfxSurface* back = nullptr;
    device_->GetBackBuffer(&back);
    // Moved off its default of 1, so reading 1 after the reset proves the states were restored.
    device_->SetRenderState(GfxRenderState::Lighting, 0);
    EXPECT_EQ(device_->Reset(&pp), GfxResult::InvalidCall);  // a render target is alive
    // The two blockers are released one at a time, so each is shown to stop the reset by itself.
    rt->Release();
    EXPECT_EQ(device_->Reset(&pp), GfxResult::InvalidCall);  // the back buffer is still held
    back->Release();
    EXPECT_EQ(device_->Reset(&pp), GfxResult::Ok);
    EXPECT_EQ(device_->TestCooperativeLevel(), GfxResult::Ok);
    u32 v = 0;
    device_->GetRenderState(GfxRenderState::Lighting, &v);
    EXPECT_EQ(v, 1u);  // states are back at their defaults
    EXPECT_EQ(device_->Present(nullptr), GfxResult::Ok);
    // Four Reset calls were made, but only the successful one is counted.
    EXPECT_EQ(rec_->ResetCount(), 1u);
}

// Drawing on a lost device still reports Ok, so callers need no special path for it, but no vertex
// data is kept.
TEST_F(GfxRecorderTest, ALostDeviceSwallowsDrawing) {
    rec_->SimulateLoss();
    device_->BeginScene();
    const Vtx2D v[3] = {};
    device_->SetFVF(kFvf2D);
    EXPECT_EQ(device_->DrawPrimitiveUP(GfxPrimitive::TriangleList, 1, v, sizeof(Vtx2D)), GfxResult::Ok);
    device_->EndScene();
    for (const auto& c : rec_->Calls())
        if (c.text.rfind("DrawPrimitiveUP", 0) == 0) {
            EXPECT_TRUE(c.vertices.empty());
        }
}

// Stands outside the fixture because SetUp requires its first CreateDevice to succeed.
TEST(GfxRecorderSystemTest, RefusesTheFirstDevicesItIsToldTo) {
    SetGfxBackend(GfxBackend::Recorder);
    // The 2 is the number of attempts to refuse, counted across calls: Hal with 0x44 and Hal with
    // 0x24 fail, and the third attempt gets a device.
    SetGfxRecorderOptions(GfxRecorderOptions{2});
    auto window = Window::Create("rec", 0, 0, 64, 64, Window::Headless);
    GfxRef<GfxSystem> sys(CreateGfxSystem());
    GfxPresentParams pp;
    GfxRef<GfxDevice> d;
    EXPECT_EQ(sys->CreateDevice(GfxDeviceType::Hal, window.get(), 0x44, &pp, d.put()), GfxResult::NotAvailable);
    EXPECT_EQ(sys->CreateDevice(GfxDeviceType::Hal, window.get(), 0x24, &pp, d.put()), GfxResult::NotAvailable);
    EXPECT_EQ(sys->CreateDevice(GfxDeviceType::Ref, window.get(), 0x24, &pp, d.put()), GfxResult::Ok);
    const std::vector<std::string> expected = {"Hal 0x44 refused", "Hal 0x24 refused", "Ref 0x24 made"};
    EXPECT_EQ(GfxRecorderCreationLog(), expected);
    // There is no TearDown here, so the global backend is put back by hand.
    SetGfxBackend(GfxBackend::OpenGL);
}

TEST_F(GfxRecorderTest, AnyThreadMayCreateAndFillTextures) {
    // Sized before the threads start, so it never reallocates; each thread writes only its own
    // slot, and the slots are read after the joins. A slot left null reports a failed creation to
    // the main thread.
    std::vector<GfxTexture*> made(8, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            GfxTexture* t = nullptr;
            if (device_->CreateTexture(16, 16, 0, 0, GfxFormat::A8R8G8B8, GfxPool::Managed, &t) != GfxResult::Ok)
                return;
            GfxLockedRect lr;
            t->LockRect(0, &lr, nullptr, 0);
            // Fills all of level 0 in one go, 16 * 16 * 4 = 1024 bytes, which relies on rows
            // having no padding.
            std::memset(lr.bits, i, 16 * 16 * 4);
            t->UnlockRect(0);
            made[i] = t;
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(made[i], nullptr);
        // One byte from inside the fill is enough to show that each texture kept its own thread's
        // value.
        EXPECT_EQ(made[i]->LevelData(0, 0)[100], u8(i));
        made[i]->Release();
    }
    // The textures came from the managed pool, so none may show up in the count of default-pool
    // resources.
    EXPECT_EQ(device_->LiveDefaultPoolResources(), 0u);
}

}  // namespace
