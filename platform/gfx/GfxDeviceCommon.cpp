/*
 * Implements the backend-independent half of the device: it checks arguments, keeps the whole
 * pipeline state in state_ and passes accepted work on to the backend through the Do... methods.
 * Set calls store values and references, and the draw calls gather them into a GfxDrawCall that
 * goes through SubmitDraw. Back buffer and automatic depth surface belong to the device and are
 * rebuilt by Reset, followed by the default states. Two conditions stop work late, after the
 * checks: a lost device (loss_) and a held frame (heldFrame_, read at BeginScene).
 */
#include "platform/gfx/GfxDeviceCommon.h"

#include <algorithm>
#include <new>

#include "platform/gfx/FrameHold.h"
#include "platform/gfx/GfxPixel.h"
#include "platform/gfx/Window.h"

namespace plat {

// Stores the parameters and creates the home shared with resources, but makes no surfaces and sets
// no states. MakeBackBuffers and then SetDefaultStates have to follow, in the order Reset uses,
// because the defaults bind the surfaces and take the viewport size from params_.
GfxDeviceCommon::GfxDeviceCommon(const GfxPresentParams& params, const GfxCaps& caps)
    : params_(params), caps_(caps), home_(std::make_shared<GfxResourceHome>()) {}

// Bindings go first because they hold references to the same surfaces the device owns; the
// device's own references follow.
GfxDeviceCommon::~GfxDeviceCommon() {
    ReleaseBindings();
    if (backBuffer_) backBuffer_->Release();
    if (autoDepth_) autoDepth_->Release();
    // Resources share home_ and can outlive the device, so the change to deviceAlive and graves is
    // made under the home's mutex.
    std::lock_guard<std::mutex> lock(home_->mutex);
    home_->deviceAlive = false;
    home_->graves.clear();
}

// Rebuilds the device's own surfaces from params_ and writes the values it settled on back into
// params_, so later readers see the real size and format. The old surfaces lose just the device's
// reference here; Reset has already refused if anybody else holds one.
void GfxDeviceCommon::MakeBackBuffers() {
    if (backBuffer_) backBuffer_->Release();
    if (autoDepth_) autoDepth_->Release();
    backBuffer_ = autoDepth_ = nullptr;
    // One zero dimension is enough to replace both: 800 x 0 on a window with a 1024 x 768 client
    // area becomes 1024 x 768.
    if (params_.windowed && (params_.backBufferWidth == 0 || params_.backBufferHeight == 0) &&
        params_.deviceWindow != nullptr) {
        int w = 0, h = 0;
        params_.deviceWindow->GetClientSize(&w, &h);
        // A client area without width or height still gives a surface of at least one pixel.
        params_.backBufferWidth = u32(std::max(w, 1));
        params_.backBufferHeight = u32(std::max(h, 1));
    }
    // Catches sizes still zero after the window step, as in full screen or without a device
    // window.
    if (params_.backBufferWidth == 0) params_.backBufferWidth = 1;
    if (params_.backBufferHeight == 0) params_.backBufferHeight = 1;
    // The default Unknown, or a depth format, falls back to X8R8G8B8, so the back buffer passes
    // the colour checks in GpuSurface.
    if (!GfxFormatIsColor(params_.backBufferFormat)) params_.backBufferFormat = GfxFormat::X8R8G8B8;
    GfxSurfaceDesc d;
    d.format = params_.backBufferFormat;
    d.usage = GfxUsageRenderTarget;
    d.pool = GfxPool::Default;
    d.width = params_.backBufferWidth;
    d.height = params_.backBufferHeight;
    backBuffer_ = new GfxSurface(home_, d, nullptr, 0, 0, true);
    if (params_.enableAutoDepthStencil) {
        d.format = GfxFormat::D24S8;
        d.usage = GfxUsageDepthStencil;
        // Owned by the device like the back buffer: never blocks a Reset.
        autoDepth_ = new GfxSurface(home_, d, nullptr, 0, 0, true);
    }
    // Comes last, when both surfaces exist and params_ holds the final size and format.
    OnBackBufferMade();
}

// Drops each reference state_ holds and nulls the pointer, so a second call in a row does nothing.
// Reset relies on that: it calls this itself and again through SetDefaultStates. Viewport,
// transforms and the other plain values stay as they were.
void GfxDeviceCommon::ReleaseBindings() {
    for (auto& t : state_.textures) {
        if (t) t->Release();
        t = nullptr;
    }
    if (state_.stream) state_.stream->Release();
    if (state_.indices) state_.indices->Release();
    if (state_.renderTarget) state_.renderTarget->Release();
    if (state_.depthStencil) state_.depthStencil->Release();
    state_.stream = nullptr;
    state_.indices = nullptr;
    state_.renderTarget = nullptr;
    state_.depthStencil = nullptr;
}

// Puts the pipeline in its starting state and binds the device's own surfaces. The old bindings
// must be released before the pointers are overwritten, or their references would leak. Needs
// MakeBackBuffers to have run.
void GfxDeviceCommon::SetDefaultStates() {
    ReleaseBindings();
    GfxPipelineState& s = state_;
    s.view = s.projection = Mat4();
    for (auto& w : s.world) w = Mat4();
    for (auto& t : s.texture) t = Mat4();
    // States not named below start at 0, which leaves alpha test, blending, fog and stencil off.
    std::fill(std::begin(s.renderStates), std::end(s.renderStates), 0u);
    auto rs = [&](GfxRenderState st, u32 v) { s.renderStates[u32(st)] = v; };
    // Depth testing starts on just when the device made its own depth surface.
    rs(GfxRenderState::ZEnable, autoDepth_ ? 1 : 0);
    rs(GfxRenderState::FillMode, FillSolid);
    rs(GfxRenderState::ShadeMode, ShadeGouraud);
    rs(GfxRenderState::ZWriteEnable, 1);
    rs(GfxRenderState::SrcBlend, BlendOne);
    rs(GfxRenderState::DestBlend, BlendZero);
    rs(GfxRenderState::CullMode, CullCCW);
    rs(GfxRenderState::ZFunc, CmpLessEqual);
    rs(GfxRenderState::AlphaFunc, CmpAlways);
    // The table holds u32 values, so float states are stored as their bits: 1.0f becomes
    // 0x3F800000. Storing a plain 1 would read back as a tiny fraction.
    rs(GfxRenderState::FogEnd, GfxFloatBits(1.0f));
    rs(GfxRenderState::FogDensity, GfxFloatBits(1.0f));
    rs(GfxRenderState::StencilFail, StencilKeep);
    rs(GfxRenderState::StencilZFail, StencilKeep);
    rs(GfxRenderState::StencilPass, StencilKeep);
    rs(GfxRenderState::StencilFunc, CmpAlways);
    rs(GfxRenderState::StencilMask, 0xFFFFFFFFu);
    rs(GfxRenderState::StencilWriteMask, 0xFFFFFFFFu);
    rs(GfxRenderState::TextureFactor, 0xFFFFFFFFu);
    rs(GfxRenderState::Lighting, 1);
    rs(GfxRenderState::ColorVertex, 1);
    rs(GfxRenderState::LocalViewer, 1);
    rs(GfxRenderState::DiffuseMaterialSource, MaterialSourceColor1);
    rs(GfxRenderState::SpecularMaterialSource, MaterialSourceColor2);
    rs(GfxRenderState::PointSize, GfxFloatBits(1.0f));
    rs(GfxRenderState::ColorWriteEnable, 0xF);
    rs(GfxRenderState::BlendOp, BlendOpAdd);
    for (u32 i = 0; i < 8; ++i) {
        u32* t = s.stageStates[i];
        std::fill(t, t + kGfxStageStateCount, 0u);
        // Stage 0 starts by multiplying texture and current colour and taking alpha from the
        // texture alone; stages 1 to 7 start disabled. Each stage reads the coordinate set with
        // its own number.
        t[u32(GfxStageState::ColorOp)] = i == 0 ? TopModulate : TopDisable;
        t[u32(GfxStageState::ColorArg1)] = TaTexture;
        t[u32(GfxStageState::ColorArg2)] = TaCurrent;
        t[u32(GfxStageState::AlphaOp)] = i == 0 ? TopSelectArg1 : TopDisable;
        t[u32(GfxStageState::AlphaArg1)] = TaTexture;
        t[u32(GfxStageState::AlphaArg2)] = TaCurrent;
        t[u32(GfxStageState::TexCoordIndex)] = i;
    }
    for (auto& smp : s.samplerStates) {
        std::fill(std::begin(smp), std::end(smp), 0u);
        smp[u32(GfxSamplerState::AddressU)] = AddressWrap;
        smp[u32(GfxSamplerState::AddressV)] = AddressWrap;
        smp[u32(GfxSamplerState::AddressW)] = AddressWrap;
        smp[u32(GfxSamplerState::MagFilter)] = FilterPoint;
        smp[u32(GfxSamplerState::MinFilter)] = FilterPoint;
        smp[u32(GfxSamplerState::MipFilter)] = FilterNone;
    }
    for (u32 i = 0; i < 8; ++i) {
        s.lights[i] = GfxLight();
        s.lightSet[i] = s.lightOn[i] = false;
    }
    s.material = GfxMaterial();
    s.fvf = 0;
    s.streamOffset = s.streamStride = 0;
    s.softwareVertexProcessing = false;
    // The binding takes its own reference besides the one the device holds, so a bound back buffer
    // has a count of at least 2. Reset depends on this when it counts holders.
    s.renderTarget = backBuffer_;
    if (backBuffer_) backBuffer_->AddRef();
    s.depthStencil = autoDepth_;
    if (autoDepth_) autoDepth_->AddRef();
    s.viewport = GfxViewport{0, 0, params_.backBufferWidth, params_.backBufferHeight, 0.0f, 1.0f};
}

// ---- presentation and loss ---------------------------------------------

GfxResult GfxDeviceCommon::TestCooperativeLevel() {
    switch (loss_) {
        case Loss::None: return GfxResult::Ok;
        case Loss::Lost: return GfxResult::DeviceLost;
        case Loss::Resettable: return GfxResult::DeviceNotReset;
    }
    return GfxResult::Ok;
}

// Rebuilds the device with new parameters. On success the caller's params receive the size and
// format really used, and every state is back at its default, so lights, textures and transforms
// have to be set again.
GfxResult GfxDeviceCommon::Reset(GfxPresentParams* params) {
    if (params == nullptr) return GfxResult::InvalidCall;
    if (loss_ == Loss::Lost) return GfxResult::DeviceLost;
    // Has to come before the counts are read: a bound back buffer counts 2, and just 1 once
    // unbound, which means nobody outside holds it. If the reset is then refused, the bindings
    // stay gone.
    ReleaseBindings();
    // Everything in the default pool must be gone first, the device's own
    // back buffer and depth surface included (nobody else may hold them).
    const bool backHeld = backBuffer_ && backBuffer_->RefCount() > 1;
    const bool depthHeld = autoDepth_ && autoDepth_->RefCount() > 1;
    if (home_->liveDefault.load() != 0 || backHeld || depthHeld) {
        // A refused reset leaves a working device in need of one: draws are accepted but dropped
        // and Present fails until a later Reset succeeds.
        if (loss_ == Loss::None) loss_ = Loss::Resettable;
        return GfxResult::InvalidCall;
    }
    // Null keeps the window used so far. It is read before params_ is overwritten, since the old
    // value would be gone afterwards.
    Window* window = params->deviceWindow ? params->deviceWindow : params_.deviceWindow;
    params_ = *params;
    params_.deviceWindow = window;
    MakeBackBuffers();
    *params = params_;
    // Runs after MakeBackBuffers because it binds the new surfaces and sizes the viewport to them.
    SetDefaultStates();
    inScene_ = false;
    loss_ = Loss::None;
    return GfxResult::Ok;
}

// Opens a scene; scenes do not nest. The hold switch is copied into heldFrame_ once, so flipping
// it halfway through a scene has no effect until the next one.
GfxResult GfxDeviceCommon::BeginScene() {
    if (inScene_) return GfxResult::InvalidCall;
    inScene_ = true;
    heldFrame_ = BackBufferFramesHeld();
    // Saved before HoldViewport shrinks it, and after inScene_ is set, because HoldViewport does
    // nothing outside a scene.
    keptViewport_ = state_.viewport;
    HoldViewport();
    return GfxResult::Ok;
}

// heldFrame_ is left standing, since Present comes after the scene and still has to know whether
// the frame was held.
GfxResult GfxDeviceCommon::EndScene() {
    if (!inScene_) return GfxResult::InvalidCall;
    inScene_ = false;
    // The next frame finds the viewport a held one found.
    if (heldFrame_ && state_.renderTarget == backBuffer_) state_.viewport = keptViewport_;
    return GfxResult::Ok;
}

// Reports DeviceLost for both kinds of loss; TestCooperativeLevel tells whether a Reset can be
// tried yet. A held frame counts as shown, so the caller's loop runs on as usual.
GfxResult GfxDeviceCommon::Present(Window* destWindow) {
    if (loss_ != Loss::None) return GfxResult::DeviceLost;
    if (heldFrame_) return GfxResult::Ok;
    return DoPresent(destWindow);
}

// Shrinks the viewport to one pixel while a held scene has the back buffer as its target; depth
// range is kept. BeginScene, SetRenderTarget and SetViewport all end with it, because each can
// leave a full-size viewport on the back buffer. Texture targets keep theirs.
void GfxDeviceCommon::HoldViewport() {
    if (!heldFrame_ || !inScene_ || state_.renderTarget == nullptr || state_.renderTarget != backBuffer_) return;
    state_.viewport.x = state_.viewport.y = 0;
    state_.viewport.width = state_.viewport.height = 1;
}

GfxResult GfxDeviceCommon::Clear(u32 flags, u32 color, float z, u32 stencil) {
    if ((flags & (ClearZBuffer | ClearStencil)) && state_.depthStencil == nullptr) return GfxResult::InvalidCall;
    if ((flags & ClearTarget) && state_.renderTarget == nullptr) return GfxResult::InvalidCall;
    if ((flags & (ClearTarget | ClearZBuffer | ClearStencil)) == 0) return GfxResult::InvalidCall;
    if (loss_ == Loss::None && !HeldDraw()) DoClear(flags, color, std::clamp(z, 0.0f, 1.0f), stencil);
    return GfxResult::Ok;
}

// ---- targets -------------------------------------------------------------

bool GfxDeviceCommon::GpuSurface(const GfxSurface* s) {
    // Tells whether the backend holds the surface's pixels and can draw colour into them. A depth
    // texture also answers true to IsRenderTarget, so the format test is what keeps it out. Null
    // gives false, which lets callers skip their own null check.
    if (s == nullptr) return false;
    if (s->Container()) return s->Container()->IsRenderTarget() && GfxFormatIsColor(s->Desc().format);
    return GfxFormatIsColor(s->Desc().format) && (s->Desc().usage & GfxUsageRenderTarget);
}

GfxResult GfxDeviceCommon::SetRenderTarget(u32 index, GfxSurface* surface) {
    // No colour target draws depth only (a shadow map): the depth surface
    // then gives the viewport.
    const GfxSurface* sized = surface ? surface : state_.depthStencil;
    // The device has a single colour target, index 0. Everything is checked before any reference
    // moves, so a refused call leaves the old target and viewport in place.
    if (index != 0 || sized == nullptr || (surface && !GpuSurface(surface))) return GfxResult::InvalidCall;
    // The new reference is taken before the old one is given up: if the same surface is set again
    // and the binding holds its last reference, the opposite order would destroy it.
    if (surface) surface->AddRef();
    if (state_.renderTarget) state_.renderTarget->Release();
    state_.renderTarget = surface;
    // A new target brings a viewport covering all of it.
    state_.viewport = GfxViewport{0, 0, sized->Desc().width, sized->Desc().height, 0.0f, 1.0f};
    // A texture target keeps the full viewport just set; going back to the back buffer in a held
    // scene shrinks it again.
    HoldViewport();
    return GfxResult::Ok;
}

// The caller owns the added reference and must release it. An empty binding gives null and
// NotAvailable, which is normal while drawing depth only.
GfxResult GfxDeviceCommon::GetRenderTarget(u32 index, GfxSurface** out) {
    if (index != 0 || out == nullptr) return GfxResult::InvalidCall;
    if (state_.renderTarget == nullptr) {
        *out = nullptr;
        return GfxResult::NotAvailable;
    }
    state_.renderTarget->AddRef();
    *out = state_.renderTarget;
    return GfxResult::Ok;
}

// Leaves the viewport alone. To go over to depth-only drawing, set the depth surface first and
// then the null colour target, so that SetRenderTarget sizes the viewport from the right surface;
// to leave it, set the colour target before removing the depth surface.
GfxResult GfxDeviceCommon::SetDepthStencilSurface(GfxSurface* surface) {
    if (surface != nullptr && !GfxFormatIsDepth(surface->Desc().format)) return GfxResult::InvalidCall;
    // Drawing needs a target: without a colour one the depth surface is it.
    if (surface == nullptr && state_.renderTarget == nullptr) return GfxResult::InvalidCall;
    if (surface) surface->AddRef();
    if (state_.depthStencil) state_.depthStencil->Release();
    state_.depthStencil = surface;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetDepthStencilSurface(GfxSurface** out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    if (state_.depthStencil == nullptr) {
        *out = nullptr;
        return GfxResult::NotAvailable;
    }
    state_.depthStencil->AddRef();
    *out = state_.depthStencil;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetBackBuffer(GfxSurface** out) {
    if (out == nullptr || backBuffer_ == nullptr) return GfxResult::InvalidCall;
    backBuffer_->AddRef();
    *out = backBuffer_;
    return GfxResult::Ok;
}

// The rectangle must be non-empty and lie wholly inside the colour target, or inside the depth
// surface when there is none. The sums are 64-bit because x = 0xFFFFFFFF with width 2 would wrap
// to 1 in 32 bits and pass.
GfxResult GfxDeviceCommon::SetViewport(const GfxViewport& vp) {
    const GfxSurface* rt = state_.renderTarget ? state_.renderTarget : state_.depthStencil;
    if (rt == nullptr || vp.width == 0 || vp.height == 0 || u64(vp.x) + vp.width > rt->Desc().width ||
        u64(vp.y) + vp.height > rt->Desc().height)
        return GfxResult::InvalidCall;
    state_.viewport = vp;
    // In a held scene on the back buffer the accepted viewport is replaced by the one-pixel one,
    // which is also what GetViewport then returns.
    HoldViewport();
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetViewport(GfxViewport* out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = state_.viewport;
    return GfxResult::Ok;
}

// ---- state ---------------------------------------------------------------

GfxResult GfxDeviceCommon::SetTransform(GfxTransform which, const Mat4& m) {
    switch (which) {
        case GfxTransform::View: state_.view = m; return GfxResult::Ok;
        case GfxTransform::Projection: state_.projection = m; return GfxResult::Ok;
        case GfxTransform::Texture0: state_.texture[0] = m; return GfxResult::Ok;
        case GfxTransform::Texture1: state_.texture[1] = m; return GfxResult::Ok;
        default: break;
    }
    // World matrices are numbered from 256, so World2 (258) gives 2. Smaller unknown numbers wrap
    // round to huge ones (18 gives 4294967058), so the single test below refuses both sides.
    const u32 w = u32(which) - u32(GfxTransform::World);
    if (w >= 4) return GfxResult::InvalidCall;
    state_.world[w] = m;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetTransform(GfxTransform which, Mat4* out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    switch (which) {
        case GfxTransform::View: *out = state_.view; return GfxResult::Ok;
        case GfxTransform::Projection: *out = state_.projection; return GfxResult::Ok;
        case GfxTransform::Texture0: *out = state_.texture[0]; return GfxResult::Ok;
        case GfxTransform::Texture1: *out = state_.texture[1]; return GfxResult::Ok;
        default: break;
    }
    const u32 w = u32(which) - u32(GfxTransform::World);
    if (w >= 4) return GfxResult::InvalidCall;
    *out = state_.world[w];
    return GfxResult::Ok;
}

// A state without a name is refused before its number is used as an index. The value itself is
// stored unchecked, floats as their bits.
GfxResult GfxDeviceCommon::SetRenderState(GfxRenderState state, u32 value) {
    if (GfxRenderStateName(state) == nullptr) return GfxResult::InvalidCall;
    state_.renderStates[u32(state)] = value;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetRenderState(GfxRenderState state, u32* out) {
    if (out == nullptr || GfxRenderStateName(state) == nullptr) return GfxResult::InvalidCall;
    *out = state_.renderStates[u32(state)];
    return GfxResult::Ok;
}

// State numbers index the table directly, so slot 0 is unused and 1 to 13 are accepted.
GfxResult GfxDeviceCommon::SetSamplerState(u32 sampler, GfxSamplerState state, u32 value) {
    if (sampler >= kGfxSamplers || u32(state) == 0 || u32(state) >= kGfxSamplerStateCount) return GfxResult::InvalidCall;
    state_.samplerStates[sampler][u32(state)] = value;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetSamplerState(u32 sampler, GfxSamplerState state, u32* out) {
    if (out == nullptr || sampler >= kGfxSamplers || u32(state) == 0 || u32(state) >= kGfxSamplerStateCount)
        return GfxResult::InvalidCall;
    *out = state_.samplerStates[sampler][u32(state)];
    return GfxResult::Ok;
}

// Accepts eight stages, as many as the default states fill, though the fixed pipeline blends
// kGfxStages of them.
GfxResult GfxDeviceCommon::SetTextureStageState(u32 stage, GfxStageState state, u32 value) {
    if (stage >= 8 || u32(state) == 0 || u32(state) >= kGfxStageStateCount) return GfxResult::InvalidCall;
    state_.stageStates[stage][u32(state)] = value;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetTextureStageState(u32 stage, GfxStageState state, u32* out) {
    if (out == nullptr || stage >= 8 || u32(state) == 0 || u32(state) >= kGfxStageStateCount)
        return GfxResult::InvalidCall;
    *out = state_.stageStates[stage][u32(state)];
    return GfxResult::Ok;
}

// Null unbinds the stage. As with targets, the new reference comes before the old release, so
// setting the same texture again cannot destroy it.
GfxResult GfxDeviceCommon::SetTexture(u32 stage, GfxBaseTexture* texture) {
    if (stage >= kGfxSamplers) return GfxResult::InvalidCall;
    if (texture) texture->AddRef();
    if (state_.textures[stage]) state_.textures[stage]->Release();
    state_.textures[stage] = texture;
    return GfxResult::Ok;
}

// An empty stage is a normal answer here: Ok with null, unlike the target getters. A texture comes
// with a reference the caller must release.
GfxResult GfxDeviceCommon::GetTexture(u32 stage, GfxBaseTexture** out) {
    if (out == nullptr || stage >= kGfxSamplers) return GfxResult::InvalidCall;
    *out = state_.textures[stage];
    if (*out) (*out)->AddRef();
    return GfxResult::Ok;
}

// Stores the light without switching it on; LightEnable does that. Setting a light that is already
// on changes it for later draws.
GfxResult GfxDeviceCommon::SetLight(u32 index, const GfxLight& light) {
    if (index >= 8) return GfxResult::InvalidCall;
    state_.lights[index] = light;
    state_.lightSet[index] = true;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetLight(u32 index, GfxLight* out) {
    if (out == nullptr || index >= 8 || !state_.lightSet[index]) return GfxResult::InvalidCall;
    *out = state_.lights[index];
    return GfxResult::Ok;
}

// An index that was never set gets the default light whichever way it is switched, so GetLight
// succeeds for it afterwards.
GfxResult GfxDeviceCommon::LightEnable(u32 index, bool enable) {
    if (index >= 8) return GfxResult::InvalidCall;
    if (!state_.lightSet[index]) {
        // An unset light switched on is a white light shining along +z.
        GfxLight l;
        l.diffuse = ColorF(1, 1, 1, 0);
        l.direction = Vec3(0, 0, 1);
        state_.lights[index] = l;
        state_.lightSet[index] = true;
    }
    state_.lightOn[index] = enable;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetLightEnable(u32 index, bool* out) {
    if (out == nullptr || index >= 8) return GfxResult::InvalidCall;
    *out = state_.lightOn[index];
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::SetMaterial(const GfxMaterial& material) {
    state_.material = material;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetMaterial(GfxMaterial* out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = state_.material;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::SetFVF(u32 fvf) {
    state_.fvf = fvf;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::GetFVF(u32* out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = state_.fvf;
    return GfxResult::Ok;
}

// Offset and stride are stored unchecked, since the draw calls test them against the buffer. A
// null buffer unbinds the stream, and stream draws are then refused.
GfxResult GfxDeviceCommon::SetStreamSource(u32 stream, GfxVertexBuffer* buffer, u32 offset, u32 stride) {
    if (stream != 0) return GfxResult::InvalidCall;
    if (buffer) buffer->AddRef();
    if (state_.stream) state_.stream->Release();
    state_.stream = buffer;
    state_.streamOffset = offset;
    state_.streamStride = stride;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::SetIndices(GfxIndexBuffer* buffer) {
    if (buffer) buffer->AddRef();
    if (state_.indices) state_.indices->Release();
    state_.indices = buffer;
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::SetSoftwareVertexProcessing(bool on) {
    state_.softwareVertexProcessing = on;
    return GfxResult::Ok;
}

// ---- drawing -------------------------------------------------------------

GfxResult GfxDeviceCommon::SubmitDraw(GfxDrawCall& call) {
    // Last step of all four draw calls, which have checked their own buffers and ranges by now. It
    // adds vertex format, layout and vertex count to the call, then decides whether the backend
    // sees it.
    if (!inScene_) return GfxResult::InvalidCall;
    call.fvf = state_.fvf;
    call.layout = GfxComputeVertexLayout(state_.fvf);
    // The stride may exceed the layout's size, for vertices with extra data, but a smaller one
    // would make neighbouring vertices overlap.
    if (!call.layout.valid || call.stride < call.layout.size) return GfxResult::InvalidCall;
    call.vertexCount = GfxVertexCount(call.type, call.primitiveCount);
    // Drawing nothing succeeds, but only after the scene and vertex format have passed.
    if (call.primitiveCount == 0) return GfxResult::Ok;
    if (GfxPrimitiveName(call.type)[0] == '?') return GfxResult::InvalidCall;
    if (loss_ != Loss::None) return GfxResult::Ok;  // a lost device swallows draws
    // Nobody sees a held frame: the software renderer's work on its
    // vertices, even into one pixel, would be most of a scripted game's time.
    if (HeldDraw()) return GfxResult::Ok;
    DoDraw(call);
    return GfxResult::Ok;
}

namespace {
// Whether every index lies inside the vertices the caller said it uses.
bool IndicesInRange(const void* indices, GfxFormat format, u32 count, u32 minIndex, u32 numVertices, i64 base,
                    u64 vertexCapacity) {
    // Walks every index of the draw, so the cost grows with the index count. Two limits apply: the
    // range the caller declared, and the vertices that really exist once base is added.
    for (u32 i = 0; i < count; ++i) {
        const u32 idx = format == GfxFormat::Index16 ? static_cast<const u16*>(indices)[i]
                                                     : static_cast<const u32*>(indices)[i];
        // With minIndex 10 and numVertices 4 the indices 10 to 13 pass. Subtracting after the
        // first test cannot wrap, whereas minIndex + numVertices could.
        if (idx < minIndex || idx - minIndex >= numVertices) return false;
        // The base may be negative: base -10 turns index 10 into vertex 0, while index 9 would
        // give -1 and is refused. Signed 64 bits hold every such sum.
        const i64 v = base + i64(idx);
        if (v < 0 || u64(v) >= vertexCapacity) return false;
    }
    return true;
}
}  // namespace

// Starts a call from the bound stream. The buffer pointer is borrowed from state_ without a
// reference, so the call must not outlive the binding.
GfxDrawCall GfxDeviceCommon::StreamDraw(GfxPrimitive type, u32 primitiveCount) const {
    GfxDrawCall c;
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.buffer = state_.stream;
    c.vertexOffset = state_.streamOffset;
    c.stride = state_.streamStride;
    return c;
}

GfxResult GfxDeviceCommon::DrawPrimitive(GfxPrimitive type, u32 startVertex, u32 primitiveCount) {
    GfxDrawCall c = StreamDraw(type, primitiveCount);
    c.firstVertex = startVertex;
    if (c.buffer == nullptr || c.stride == 0) return GfxResult::InvalidCall;
    // Counts bytes up to the end of the last vertex: offset 0, start vertex 4 and two listed
    // triangles (6 vertices) at stride 24 need (4 + 6) * 24 = 240. The 64-bit arithmetic keeps
    // large start values from wrapping.
    const u64 need = u64(c.vertexOffset) + (u64(startVertex) + GfxVertexCount(type, primitiveCount)) * c.stride;
    if (need > c.buffer->Size()) return GfxResult::InvalidCall;
    return SubmitDraw(c);
}

// Draws from the bound stream and index buffer; both must be set. The indices are checked here, on
// the CPU-side data, so the backend receives just draws whose vertices exist.
GfxResult GfxDeviceCommon::DrawIndexedPrimitive(GfxPrimitive type, i32 baseVertex, u32 minIndex, u32 numVertices,
                                                u32 startIndex, u32 primitiveCount) {
    GfxDrawCall c = StreamDraw(type, primitiveCount);
    c.indexed = true;
    c.indexBuffer = state_.indices;
    c.startIndex = startIndex;
    c.baseVertex = baseVertex;
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    if (c.buffer == nullptr || c.indexBuffer == nullptr || c.stride == 0) return GfxResult::InvalidCall;
    c.indexFormat = c.indexBuffer->Format();
    const u32 isz = GfxFormatBytes(c.indexFormat);
    const u32 count = GfxVertexCount(type, primitiveCount);
    if ((u64(startIndex) + count) * isz > c.indexBuffer->Size()) return GfxResult::InvalidCall;
    // Must precede the capacity below, where an offset past the end would wrap the unsigned
    // subtraction to a huge number.
    if (c.vertexOffset > c.buffer->Size()) return GfxResult::InvalidCall;
    // Whole vertices after the offset; a partial one at the end does not count. A 1000-byte buffer
    // with offset 40 and stride 32 has 960 / 32 = 30.
    const u64 capacity = (c.buffer->Size() - c.vertexOffset) / c.stride;
    if (!IndicesInRange(c.indexBuffer->Data() + size_t(startIndex) * isz, c.indexFormat, count, minIndex,
                        numVertices, baseVertex, capacity))
        return GfxResult::InvalidCall;
    return SubmitDraw(c);
}

// The bound stream plays no part. The length of the caller's memory is unknown here, so it must
// hold the full vertex count times stride bytes: two listed triangles at stride 20 need 120.
GfxResult GfxDeviceCommon::DrawPrimitiveUP(GfxPrimitive type, u32 primitiveCount, const void* vertices, u32 stride) {
    if (vertices == nullptr || stride == 0) return GfxResult::InvalidCall;
    GfxDrawCall c;
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.userVertices = static_cast<const u8*>(vertices);
    c.stride = stride;
    return SubmitDraw(c);
}

// There is no base vertex, so indices count from the start of the caller's array, even when
// minIndex is above 0. The bound stream and index buffer are neither used nor changed.
GfxResult GfxDeviceCommon::DrawIndexedPrimitiveUP(GfxPrimitive type, u32 minIndex, u32 numVertices,
                                                  u32 primitiveCount, const void* indices, GfxFormat indexFormat,
                                                  const void* vertices, u32 stride) {
    if (vertices == nullptr || indices == nullptr || stride == 0 ||
        (indexFormat != GfxFormat::Index16 && indexFormat != GfxFormat::Index32))
        return GfxResult::InvalidCall;
    GfxDrawCall c;
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.userVertices = static_cast<const u8*>(vertices);
    c.stride = stride;
    c.indexed = true;
    c.userIndices = indices;
    c.indexFormat = indexFormat;
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    // User vertices are trusted to cover [0, minIndex + numVertices).
    if (!IndicesInRange(indices, indexFormat, GfxVertexCount(type, primitiveCount), minIndex, numVertices, 0,
                        u64(minIndex) + numVertices))
        return GfxResult::InvalidCall;
    return SubmitDraw(c);
}

// ---- resources -----------------------------------------------------------

GfxResult GfxDeviceCommon::CreateTexture(u32 width, u32 height, u32 levels, u32 usage, GfxFormat format, GfxPool pool,
                                         GfxTexture** out) {
    // The result starts as null and is set once construction succeeds, so a failed call leaves
    // null behind. On success the caller owns the one reference.
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) return GfxResult::InvalidCall;
    // A depth texture is drawn into as a depth surface and read as depth.
    const bool depth = (usage & GfxUsageDepthStencil) != 0;
    // Reads as two separate rules: a depth texture must be D24X8 and not also a colour target; any
    // other texture must have a colour format.
    if (depth ? format != GfxFormat::D24X8 || (usage & GfxUsageRenderTarget) : !GfxFormatIsColor(format))
        return GfxResult::InvalidCall;
    // Textures the device draws into have no CPU-side pixels, so the managed and system pools are
    // refused for them.
    if ((usage & (GfxUsageRenderTarget | GfxUsageDepthStencil)) && pool != GfxPool::Default) return GfxResult::InvalidCall;
    try {
        *out = new GfxTexture(home_, GfxResourceType::Texture, pool, usage, format, width, height, levels);
    } catch (const std::bad_alloc&) {
        return GfxResult::OutOfMemory;
    }
    return GfxResult::Ok;
}

// Cube textures are for reading only as colour targets go: that usage is refused. The single edge
// length serves as width and height of every face.
GfxResult GfxDeviceCommon::CreateCubeTexture(u32 edge, u32 levels, u32 usage, GfxFormat format, GfxPool pool,
                                             GfxCubeTexture** out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = nullptr;
    if (edge == 0 || edge > kMaxTextureSize || !GfxFormatIsColor(format) || (usage & GfxUsageRenderTarget))
        return GfxResult::InvalidCall;
    try {
        *out = new GfxCubeTexture(home_, GfxResourceType::CubeTexture, pool, usage, format, edge, edge, levels);
    } catch (const std::bad_alloc&) {
        return GfxResult::OutOfMemory;
    }
    return GfxResult::Ok;
}

// The fvf is handed to the buffer as given. Draws take their layout from SetFVF instead, so the
// two have to be kept in step by the caller.
GfxResult GfxDeviceCommon::CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, GfxPool pool, GfxVertexBuffer** out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = nullptr;
    if (bytes == 0) return GfxResult::InvalidCall;
    try {
        *out = new GfxVertexBuffer(home_, bytes, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        return GfxResult::OutOfMemory;
    }
    return GfxResult::Ok;
}

GfxResult GfxDeviceCommon::CreateIndexBuffer(u32 bytes, u32 usage, GfxFormat format, GfxPool pool,
                                             GfxIndexBuffer** out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = nullptr;
    // No other format may get through, because IndicesInRange reads anything that is not Index16
    // as 32-bit indices.
    if (bytes == 0 || (format != GfxFormat::Index16 && format != GfxFormat::Index32)) return GfxResult::InvalidCall;
    try {
        *out = new GfxIndexBuffer(home_, bytes, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return GfxResult::OutOfMemory;
    }
    return GfxResult::Ok;
}

// Makes a stand-alone surface without a container texture. The final false marks it as not the
// device's own, unlike autoDepth_.
GfxResult GfxDeviceCommon::CreateDepthStencilSurface(u32 width, u32 height, GfxFormat format, GfxSurface** out) {
    if (out == nullptr) return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        format != GfxFormat::D24S8)
        return GfxResult::InvalidCall;
    GfxSurfaceDesc d;
    d.format = format;
    d.usage = GfxUsageDepthStencil;
    d.pool = GfxPool::Default;
    d.width = width;
    d.height = height;
    *out = new GfxSurface(home_, d, nullptr, 0, 0, false);
    return GfxResult::Ok;
}

// ---- copies --------------------------------------------------------------

bool GfxDeviceCommon::ClampRect(const GfxSurface* s, const GfxRect* in, GfxRect* out) {
    // Nothing is clamped in fact: null means the whole surface, and a rectangle that is empty,
    // reversed or sticks out is refused. On a 100 pixel wide surface, left 90 with right 110 fails
    // instead of being cut to 100.
    const i32 w = i32(s->Desc().width), h = i32(s->Desc().height);
    if (in == nullptr) {
        *out = GfxRect{0, 0, w, h};
        return true;
    }
    if (in->left < 0 || in->top < 0 || in->right > w || in->bottom > h || in->left >= in->right ||
        in->top >= in->bottom)
        return false;
    *out = *in;
    return true;
}

GfxResult GfxDeviceCommon::StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst,
                                       const GfxRect* dstRect, GfxFilter filter) {
    // GpuSurface also turns away null. Copying within one surface is refused, while two levels of
    // one texture are different surfaces and pass.
    if (!GpuSurface(src) || !GpuSurface(dst) || src == dst) return GfxResult::InvalidCall;
    GfxRect s, d;
    if (!ClampRect(src, srcRect, &s) || !ClampRect(dst, dstRect, &d)) return GfxResult::InvalidCall;
    if (loss_ == Loss::None) DoStretchRect(src, s, dst, d, filter);
    return GfxResult::Ok;
}

// Fills by one of two routes: the backend for surfaces whose pixels it holds, otherwise a CPU
// write through LockRect and UnlockRect. The unlock raises the content version, which tells the
// backend to upload the texture again.
GfxResult GfxDeviceCommon::ColorFill(GfxSurface* surface, const GfxRect* rect, u32 color) {
    if (surface == nullptr || !GfxFormatIsColor(surface->Desc().format)) return GfxResult::InvalidCall;
    GfxRect r;
    if (!ClampRect(surface, rect, &r)) return GfxResult::InvalidCall;
    if (GpuSurface(surface)) {
        if (loss_ == Loss::None) DoColorFill(surface, r, color);
        return GfxResult::Ok;
    }
    GfxLockedRect lr;
    const GfxResult res = surface->LockRect(&lr, &r, 0);
    if (res != GfxResult::Ok) return res;
    const GfxFormat f = surface->Desc().format;
    const u32 bpp = GfxFormatBytes(f);
    // Eight bytes fit the largest colour format, A16B16G16R16F. The colour is converted once and
    // then copied to each pixel.
    u8 px[8];
    ArgbToPixel(f, color, px);
    for (i32 y = 0; y < r.Height(); ++y) {
        // Rows count from the locked rectangle's corner, not the surface's, but step by the full
        // pitch of the level.
        u8* row = static_cast<u8*>(lr.bits) + size_t(y) * lr.pitch;
        for (i32 x = 0; x < r.Width(); ++x) std::copy(px, px + bpp, row + size_t(x) * bpp);
    }
    return surface->UnlockRect();
}

GfxResult GfxDeviceCommon::ReadPixels(GfxSurface* surface, const GfxRect* rect, std::vector<u32>* out) {
    if (surface == nullptr || out == nullptr || !GfxFormatIsColor(surface->Desc().format)) return GfxResult::InvalidCall;
    GfxRect r;
    if (!ClampRect(surface, rect, &r)) return GfxResult::InvalidCall;
    // Sized to the rectangle before either route fills it, with no gaps between rows.
    out->assign(size_t(r.Width()) * r.Height(), 0);
    if (GpuSurface(surface)) {
        DoReadPixels(surface, r, out);
        return GfxResult::Ok;
    }
    GfxBaseTexture* t = surface->Container();
    // A surface without a texture has no CPU-side pixels to read here.
    if (t == nullptr) return GfxResult::InvalidCall;
    // Read directly instead of through a lock, so the content version stays put and no new upload
    // is caused.
    const std::vector<u8>& data = t->LevelData(surface->Face(), surface->Level());
    const GfxFormat f = surface->Desc().format;
    const u32 bpp = GfxFormatBytes(f), pitch = t->LevelPitch(surface->Level());
    // Source rows are a pitch apart, output rows one rectangle width. In an 8 pixel wide A8R8G8B8
    // level (pitch 32), a rectangle starting at left 2, top 1 begins at byte 1 * 32 + 2 * 4 = 40
    // and lands in output element 0.
    for (i32 y = 0; y < r.Height(); ++y)
        for (i32 x = 0; x < r.Width(); ++x)
            (*out)[size_t(y) * r.Width() + x] =
                PixelToArgb(f, data.data() + size_t(r.top + y) * pitch + size_t(r.left + x) * bpp);
    return GfxResult::Ok;
}

}  // namespace plat
