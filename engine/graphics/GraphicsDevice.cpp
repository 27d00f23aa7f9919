/*
 * Owns the graphics device and what hangs on it: sprite, fonts, and the saved back buffer and
 * depth surface. Create makes the device and these objects; CheckDeviceLost, meant to run before a
 * frame, releases and remakes them around a device reset, using the stored presentParams and
 * fontDescs. Other code joins in through the effects list and the lost and reset callbacks. The
 * remaining methods set render states or draw simple screen shapes, and they leave device state
 * changed for whatever draws next.
 */
#include "engine/graphics/GraphicsDevice.h"

#include "engine/graphics/Shaders.h"
#include "platform/math/Math.h"
#include "platform/core/MessageBox.h"

using plat::GfxRenderState;
using plat::GfxResult;

namespace {

// XyzRhw marks vertices already in screen pixels, so the device skips transform and lighting for
// them.
constexpr u32 kScreenFvf = plat::FvfXyzRhw | plat::FvfDiffuse | plat::FvfTex1;
constexpr const char* kDefaultFace = "ＭＳ Ｐゴシック";

// Takes the pointer by reference so the member itself becomes null; releasing it a second time
// then does nothing.
template <class T>
void ReleaseAndNull(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

}  // namespace

GraphicsDevice* GetGraphicsDevice() {
    static GraphicsDevice instance;
    return &instance;
}

// Returns 1 on success and 0 on failure. A failure can leave window and system set, so Release
// still has work to do after it.
int GraphicsDevice::Create(plat::Window* win, u32 width, u32 height, plat::GfxFormat backBufferFormat,
                           bool fullScreen) {
    window = win;
    system = plat::CreateGfxSystem();
    if (system == nullptr) return 0;
    plat::GfxDisplayMode mode;
    if (system->GetDisplayMode(&mode) != GfxResult::Ok) return 0;

    presentParams = plat::GfxPresentParams();
    presentParams.backBufferCount = 1;
    if (fullScreen) {
        presentParams.windowed = false;
        presentParams.backBufferWidth = width;
        presentParams.backBufferHeight = height;
        presentParams.backBufferFormat = backBufferFormat;
    } else {
        // The back buffer takes the desktop's format, and its zero size means the window's client
        // area. That is why the client size is set before the device is created.
        presentParams.windowed = true;
        presentParams.backBufferWidth = 0;
        presentParams.backBufferHeight = 0;
        presentParams.backBufferFormat = mode.format;
    }
    if (window) window->SetClientSize(i32(width), i32(height));
    presentParams.deviceWindow = window;
    presentParams.enableAutoDepthStencil = true;
    presentParams.autoDepthStencilFormat = plat::GfxFormat::D24S8;
    presentParams.presentImmediately = true;

    struct Attempt {
        plat::GfxDeviceType type;
        u32 behavior;
    };
    // Tried in order of preference: hardware vertex processing, then software vertex processing on
    // the same adapter, then the slow reference device.
    const Attempt attempts[3] = {
        {plat::GfxDeviceType::Hal, plat::GfxBehaviorHardwareVertexProcessing | plat::GfxBehaviorMultithreaded},
        {plat::GfxDeviceType::Hal, plat::GfxBehaviorSoftwareVertexProcessing | plat::GfxBehaviorMultithreaded},
        {plat::GfxDeviceType::Ref, plat::GfxBehaviorSoftwareVertexProcessing | plat::GfxBehaviorMultithreaded},
    };
    for (const Attempt& a : attempts) {
        // A fresh copy for each try, so values changed by a failed attempt do not carry over to
        // the next one.
        plat::GfxPresentParams p = presentParams;
        if (system->CreateDevice(a.type, window, a.behavior, &p, &device) == GfxResult::Ok) {
            presentParams = p;  // the back buffer's size as made
            break;
        }
        device = nullptr;
    }
    if (device == nullptr) {
        plat::ShowMessageBox(window, "Direct3Dの初期化に失敗。", "Direct3D初期化",
                             plat::MessageBoxError);
        return 0;
    }

    // From here on failures do not stop Create: a font slot may stay null, and its users must
    // check for that.
    plat::CreateSprite(device, &sprite);
    for (int i = 0; i < kFontSlots; ++i) CreateFont(i, kDefaultFace, 12);
    device->GetRenderTarget(0, &backBuffer);
    device->GetDepthStencilSurface(&depthSurface);
    deviceLost = 0;
    return 1;
}

// Replaces the font in a slot. The old one is released first, so pointers taken from the slot
// earlier must not be kept. On success the description is read back from the new font, and
// MakeDeviceObjects uses it to build the same font after a reset.
GfxResult GraphicsDevice::CreateFont(int slot, const char* faceName, i32 height) {
    if (slot < 0 || slot >= kFontSlots || device == nullptr) return GfxResult::InvalidCall;
    ReleaseAndNull(fonts[slot]);
    plat::FontDesc desc;
    desc.height = height;
    desc.faceName = faceName ? faceName : "";
    plat::CreateFont(device, desc, &fonts[slot]);
    // A font that could not be made keeps the asked-for description, so a
    // reset tries it again.
    if (fonts[slot] == nullptr) {
        fontDescs[slot] = desc;
        return GfxResult::NotAvailable;
    }
    return fonts[slot]->GetDesc(&fontDescs[slot]);
}

void GraphicsDevice::Release() {
    // Textures go first, while the device that made them is still held.
    textureManager.Clear();
    ReleaseAndNull(backBuffer);
    ReleaseAndNull(depthSurface);
    ReleaseAndNull(device);
    ReleaseAndNull(system);
    ReleaseAndNull(sprite);
    for (auto& f : fonts) ReleaseAndNull(f);
}

// Sets the baseline the drawing code starts from: depth test on, alpha blending on, lighting off.
// MakeDeviceObjects calls it because a reset returns render states to the device's own defaults;
// Create does not call it.
void GraphicsDevice::SetDefaultRenderStates() {
    if (device == nullptr) return;
    plat::GfxDevice* d = device;
    d->SetRenderState(GfxRenderState::ZEnable, 1);
    d->SetRenderState(GfxRenderState::ZWriteEnable, 1);
    d->SetRenderState(GfxRenderState::StencilEnable, 1);
    d->SetRenderState(GfxRenderState::AlphaBlendEnable, 1);
    d->SetRenderState(GfxRenderState::SrcBlend, plat::BlendSrcAlpha);
    d->SetRenderState(GfxRenderState::DestBlend, plat::BlendInvSrcAlpha);
    // Normals are brought back to unit length after the world transform; without this a scaled
    // model would be lit too brightly or too darkly.
    d->SetRenderState(GfxRenderState::NormalizeNormals, 1);
    d->SetRenderState(GfxRenderState::ShadeMode, plat::ShadeGouraud);
    d->SetRenderState(GfxRenderState::CullMode, plat::CullCCW);
    d->SetRenderState(GfxRenderState::Lighting, 0);
    using plat::GfxStageState;
    // Alpha and colour are both texture times vertex colour, so a vertex alpha of 128 draws an
    // opaque texel at about half strength.
    d->SetTextureStageState(0, GfxStageState::AlphaOp, plat::TopModulate);
    d->SetTextureStageState(0, GfxStageState::AlphaArg1, plat::TaTexture);
    d->SetTextureStageState(0, GfxStageState::AlphaArg2, plat::TaDiffuse);
    d->SetTextureStageState(0, GfxStageState::ColorOp, plat::TopModulate);
    d->SetTextureStageState(0, GfxStageState::ColorArg1, plat::TaTexture);
    d->SetTextureStageState(0, GfxStageState::ColorArg2, plat::TaDiffuse);
    using plat::GfxSamplerState;
    for (u32 s = 0; s < 2; ++s) {
        d->SetSamplerState(s, GfxSamplerState::MinFilter, plat::FilterLinear);
        d->SetSamplerState(s, GfxSamplerState::MagFilter, plat::FilterLinear);
        d->SetSamplerState(s, GfxSamplerState::MipFilter, plat::FilterLinear);
    }
    d->SetSamplerState(0, GfxSamplerState::AddressU, plat::AddressWrap);
    d->SetSamplerState(0, GfxSamplerState::AddressV, plat::AddressWrap);
    d->SetSamplerState(0, GfxSamplerState::MipMapLodBias, plat::GfxFloatBits(0.0f));
}

// The light is recorded in the member even without a device. Direction need not have unit length.
// Lighting and specular stay on afterwards, and since a reset loses lights and the default states
// turn lighting off, the call has to be repeated after one.
void GraphicsDevice::SetDirectionalLight(u32 index, const Vec3& direction, const ColorF& diffuse,
                                         const ColorF& ambient, const ColorF& specular) {
    light = plat::GfxLight();
    light.type = plat::GfxLightType::Directional;
    light.diffuse = diffuse;
    light.ambient = ambient;
    light.specular = specular;
    plat::Vec3Normalize(&light.direction, &direction);
    if (device == nullptr) return;
    device->SetLight(index, light);
    device->LightEnable(index, true);
    device->SetRenderState(GfxRenderState::Lighting, 1);
    device->SetRenderState(GfxRenderState::SpecularEnable, 1);
}

// Fog worked out per vertex. Render states take a u32, so the distances are passed as the bits of
// the float, not converted to integers.
void GraphicsDevice::SetVertexFog(float start, float end, u32 colour) {
    if (device == nullptr) return;
    device->SetRenderState(GfxRenderState::FogColor, colour);
    device->SetRenderState(GfxRenderState::FogStart, plat::GfxFloatBits(start));
    device->SetRenderState(GfxRenderState::FogEnd, plat::GfxFloatBits(end));
    device->SetRenderState(GfxRenderState::FogVertexMode, plat::FogLinear);
    device->SetRenderState(GfxRenderState::FogTableMode, plat::FogNone);
    // Range fog uses the true distance from the eye instead of depth, so fog does not shift at the
    // screen edges as the camera turns.
    device->SetRenderState(GfxRenderState::RangeFogEnable, 1);
    device->SetRenderState(GfxRenderState::FogEnable, 1);
}

void GraphicsDevice::SetTableFog(float start, float end, u32 colour) {
    if (device == nullptr) return;
    device->SetRenderState(GfxRenderState::FogColor, colour);
    device->SetRenderState(GfxRenderState::FogStart, plat::GfxFloatBits(start));
    device->SetRenderState(GfxRenderState::FogEnd, plat::GfxFloatBits(end));
    // Each fog function switches the other's mode off, so the one called last decides how fog is
    // computed.
    device->SetRenderState(GfxRenderState::FogVertexMode, plat::FogNone);
    device->SetRenderState(GfxRenderState::FogTableMode, plat::FogLinear);
    device->SetRenderState(GfxRenderState::FogEnable, 1);
}

void GraphicsDevice::DrawLine2DGradient(float x1, float y1, float x2, float y2, u32 colour1, u32 colour2) {
    if (device == nullptr) return;
    const PretransformedVertex v[2] = {{x1, y1, 0.0f, 1.0f, colour1, 0.0f, 0.0f},
                                       {x2, y2, 0.0f, 1.0f, colour2, 0.0f, 0.0f}};
    // Pretransformed vertices ignore this matrix, but it stays set, as does the empty texture
    // stage; later drawing must set its own.
    device->SetTransform(plat::GfxTransform::World, Mat4::Identity());
    device->SetTexture(0, nullptr);
    device->SetFVF(kScreenFvf);
    device->DrawPrimitiveUP(plat::GfxPrimitive::LineList, 1, v, sizeof(PretransformedVertex));
}

void GraphicsDevice::DrawLine2D(float x1, float y1, float x2, float y2, u32 colour, const Mat4& world) {
    if (device == nullptr) return;
    const PretransformedVertex v[2] = {{x1, y1, 0.0f, 1.0f, colour, 0.0f, 0.0f},
                                       {x2, y2, 0.0f, 1.0f, colour, 0.0f, 0.0f}};
    device->SetTransform(plat::GfxTransform::World, world);
    device->SetTexture(0, nullptr);
    device->SetFVF(kScreenFvf);
    device->DrawPrimitiveUP(plat::GfxPrimitive::LineList, 1, v, sizeof(PretransformedVertex));
}

// Projects the world matrix's origin, not an arbitrary point: row 3 of the combined matrix is
// where (0, 0, 0) ends up. out->z receives w rather than a depth-buffer value; with a perspective
// projection that is the distance in front of the camera, negative behind it, so callers can use
// its sign to reject points.
void GraphicsDevice::ProjectToScreen(Vec3* out, const Mat4* world, const Mat4* viewM, const Mat4* proj) const {
    Mat4 m;
    plat::MatrixMultiply(&m, world, viewM);
    plat::MatrixMultiply(&m, &m, proj);
    const u32 halfW = presentParams.backBufferWidth / 2;
    const u32 halfH = presentParams.backBufferHeight / 2;
    out->z = m.m[3][3];
    // Maps -1..1 to pixels, with y flipped because screen y grows downwards. At 1024 x 768, a
    // projected (0.5, 0.5) gives x = 0.5 * 512 + 512 = 768 and y = 0.5 * -384 + 384 = 192.
    out->x = m.m[3][0] / out->z * float(halfW) + float(halfW);
    out->y = m.m[3][1] / out->z * -float(halfH) + float(halfH);
}

// Direct3D refuses a reset while such objects are held. fontDescs is left alone, since
// MakeDeviceObjects needs it.
void GraphicsDevice::ReleaseDeviceObjects() {
    ReleaseAndNull(sprite);
    for (auto& f : fonts) ReleaseAndNull(f);
    ReleaseAndNull(backBuffer);
    ReleaseAndNull(depthSurface);
}

// Overwrites the pointers without releasing them, so ReleaseDeviceObjects must have run first.
void GraphicsDevice::MakeDeviceObjects() {
    plat::CreateSprite(device, &sprite);
    for (int i = 0; i < kFontSlots; ++i) {
        if (fontDescs[i].faceName.empty()) continue;  // a slot never filled
        plat::CreateFont(device, fontDescs[i], &fonts[i]);
    }
    SetDefaultRenderStates();
    device->GetRenderTarget(0, &backBuffer);
    device->GetDepthStencilSurface(&depthSurface);
}

// Returns 1 when the frame must be skipped and 0 when it can go on, including when there is no
// device. After a failed reset a later call starts over from the release step, so lost callbacks
// and the effects' Release must bear being run several times before one reset succeeds.
int GraphicsDevice::CheckDeviceLost() {
    if (device == nullptr) return 0;
    const GfxResult level = device->TestCooperativeLevel();
    if (level == GfxResult::Ok) return 0;
    // The device cannot be reset yet; nothing is released until it reports DeviceNotReset.
    if (level == GfxResult::DeviceLost) return 1;
    if (level != GfxResult::DeviceNotReset) return 0;

    // Everything tied to the device has to be let go before Reset, or Reset fails.
    for (DeviceCallback cb : lostCallbacks)
        if (cb) cb(0);
    for (ShaderBase* e : effects) e->Release();
    ReleaseDeviceObjects();

    const GfxResult r = device->Reset(&presentParams);
    if (r != GfxResult::Ok) {
        switch (r) {
            case GfxResult::DeviceLost:
            case GfxResult::DriverInternalError:
            case GfxResult::InvalidCall:
            case GfxResult::OutOfVideoMemory:
            case GfxResult::OutOfMemory: return 1;  // try again next frame
            default:
                // The frame will run: give it a sprite, fonts and surfaces
                // again rather than leave them null under the drawing code.
                MakeDeviceObjects();
                return 0;
        }
    }
    MakeDeviceObjects();
    // Reset callbacks come last, so they find the sprite, fonts, surfaces and default states in
    // place and the effects already reloaded.
    for (ShaderBase* e : effects) e->Reload();
    for (DeviceCallback cb : resetCallbacks)
        if (cb) cb(0);
    return 0;
}

// Goes back to the surfaces saved at creation or after the last reset, for use after drawing into
// another target.
void GraphicsDevice::RestoreRenderTarget() {
    if (device == nullptr) return;
    device->SetRenderTarget(0, backBuffer);
    device->SetDepthStencilSurface(depthSurface);
}

// Uses whatever texture is bound to stage 0, stretched once over the rectangle. The corners run
// top-left, top-right, bottom-left, bottom-right, which makes the first triangle clockwise and
// keeps it from being culled under CullCCW.
void GraphicsDevice::DrawScreenQuad(float x, float y, float width, float height, u32 colour) {
    if (device == nullptr) return;
    const PretransformedVertex v[4] = {{x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f},
                                       {x + width, y, 0.0f, 1.0f, colour, 1.0f, 0.0f},
                                       {x, y + height, 0.0f, 1.0f, colour, 0.0f, 1.0f},
                                       {x + width, y + height, 0.0f, 1.0f, colour, 1.0f, 1.0f}};
    device->SetRenderState(GfxRenderState::ZEnable, 0);
    device->SetRenderState(GfxRenderState::ZWriteEnable, 0);
    device->SetFVF(kScreenFvf);
    device->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, v, sizeof(PretransformedVertex));
    // Depth test and writes are switched on, not put back to what they were; a caller that had
    // them off must turn them off again.
    device->SetRenderState(GfxRenderState::ZEnable, 1);
    device->SetRenderState(GfxRenderState::ZWriteEnable, 1);
}
