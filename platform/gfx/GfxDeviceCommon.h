/*
 * Turns the public device calls into one recorded pipeline state and a small set of virtual
 * backend steps. The setters and getters work on a single GfxPipelineState, and the four draw
 * entry points share one description, GfxDrawCall, which is the form a backend receives in DoDraw.
 * Resource bookkeeping sits apart in a GfxResourceHome held through a shared pointer, so it can
 * outlive the device. Loss, scene and held-frame flags sit beside the state and decide what a call
 * may do at a given moment.
 */
#pragma once
// State keeping, validation, resource creation and the lost/reset life shared
// by the OpenGL and the recording backends. A backend supplies the Do* steps.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace plat {

// The vector and the flag are plain data, so use from several threads needs the mutex. The two
// counters are atomic and can be read without it, as LiveDefaultPoolResources does.
struct GfxResourceHome {
    struct Grave {
        // A grave holds plain values and no pointer to the resource, so it stays usable after the
        // resource object is gone.
        GfxResourceType type;
        u32 name;
        u32 kind;
    };
    void Bury(GfxResourceType type, u32 name, u32 kind);
    // The list comes back by value, so the caller can work through it without holding the mutex.
    std::vector<Grave> TakeGraves();

    std::mutex mutex;
    std::vector<Grave> graves;
    bool deviceAlive = true;
    std::atomic<u32> liveDefault{0};
    // Starts at 1, so counting up yields 0 only after wrapping past 4294967295.
    std::atomic<u32> nextId{1};
};

// Where a draw's vertices and indices come from, validated.
struct GfxDrawCall {
    GfxPrimitive type = GfxPrimitive::TriangleList;
    u32 primitiveCount = 0;
    // Differs from numVertices below: an indexed quad drawn as a list of 2 triangles uses 6
    // indices here but only 4 distinct vertices.
    u32 vertexCount = 0;     // vertices the primitives use (indices for indexed draws)
    u32 fvf = 0;
    GfxVertexLayout layout;
    // Vertices: user memory, or a buffer from byte `vertexOffset`.
    const u8* userVertices = nullptr;
    // A raw pointer holds no reference by itself, so the description must not be kept beyond the
    // draw it was built for.
    GfxVertexBuffer* buffer = nullptr;
    u32 vertexOffset = 0;
    u32 stride = 0;
    // Counted in vertices, while vertexOffset is in bytes. With offset 64, stride 24 and first
    // vertex 2, reading begins at byte 64 + 2 * 24 = 112.
    u32 firstVertex = 0;     // non-indexed: first vertex drawn
    // Indices: none, user memory, or a buffer from index `startIndex`.
    bool indexed = false;
    const void* userIndices = nullptr;
    GfxIndexBuffer* indexBuffer = nullptr;
    GfxFormat indexFormat = GfxFormat::Index16;
    // Counted in indices, not bytes: with 16-bit indices a start of 6 lies 12 bytes into the
    // buffer.
    u32 startIndex = 0;
    // Signed, so indices can be shifted down as well as up: index 10 with a base of -4 reaches
    // vertex 6.
    i32 baseVertex = 0;
    u32 minIndex = 0;
    u32 numVertices = 0;
};

struct GfxPipelineState {
    Mat4 view, projection;
    Mat4 world[4];
    Mat4 texture[kGfxStages];
    // Zero is only the initial content of these arrays; states whose default is not zero need
    // SetDefaultStates.
    u32 renderStates[kGfxRenderStateCount] = {};
    // The bound is 8, while texture matrices use kGfxStages and samplers kGfxSamplers. An index
    // checked against one of these is not thereby valid for another.
    u32 stageStates[8][kGfxStageStateCount] = {};
    u32 samplerStates[kGfxSamplers][kGfxSamplerStateCount] = {};
    GfxBaseTexture* textures[kGfxSamplers] = {};
    GfxLight lights[8];
    // Kept apart from lightOn, so having been given values and being enabled are independent facts
    // about a light.
    bool lightSet[8] = {};
    bool lightOn[8] = {};
    GfxMaterial material;
    u32 fvf = 0;
    // There is room for one vertex stream only, although SetStreamSource takes a stream number.
    GfxVertexBuffer* stream = nullptr;
    u32 streamOffset = 0, streamStride = 0;
    GfxIndexBuffer* indices = nullptr;
    GfxSurface* renderTarget = nullptr;
    GfxSurface* depthStencil = nullptr;
    GfxViewport viewport;
    bool softwareVertexProcessing = false;
};

class GfxDeviceCommon : public GfxDevice {
public:
    GfxResult TestCooperativeLevel() override;
    GfxResult Reset(GfxPresentParams* params) override;
    GfxResult BeginScene() override;
    GfxResult EndScene() override;
    GfxResult Present(Window* destWindow) override;
    GfxResult Clear(u32 flags, u32 color, float z, u32 stencil) override;
    const GfxCaps& GetCaps() const override { return caps_; }
    // Returns a reference to the member, so a caller who wants to compare values across a Reset
    // must take a copy first.
    const GfxPresentParams& GetPresentParams() const override { return params_; }

    GfxResult SetRenderTarget(u32 index, GfxSurface* surface) override;
    GfxResult GetRenderTarget(u32 index, GfxSurface** out) override;
    GfxResult SetDepthStencilSurface(GfxSurface* surface) override;
    GfxResult GetDepthStencilSurface(GfxSurface** out) override;
    GfxResult GetBackBuffer(GfxSurface** out) override;
    GfxResult SetViewport(const GfxViewport& viewport) override;
    GfxResult GetViewport(GfxViewport* out) override;

    GfxResult SetTransform(GfxTransform which, const Mat4& m) override;
    GfxResult GetTransform(GfxTransform which, Mat4* out) override;
    GfxResult SetRenderState(GfxRenderState state, u32 value) override;
    GfxResult GetRenderState(GfxRenderState state, u32* out) override;
    GfxResult SetSamplerState(u32 sampler, GfxSamplerState state, u32 value) override;
    GfxResult GetSamplerState(u32 sampler, GfxSamplerState state, u32* out) override;
    GfxResult SetTextureStageState(u32 stage, GfxStageState state, u32 value) override;
    GfxResult GetTextureStageState(u32 stage, GfxStageState state, u32* out) override;
    GfxResult SetTexture(u32 stage, GfxBaseTexture* texture) override;
    GfxResult GetTexture(u32 stage, GfxBaseTexture** out) override;
    GfxResult SetLight(u32 index, const GfxLight& light) override;
    GfxResult GetLight(u32 index, GfxLight* out) override;
    GfxResult LightEnable(u32 index, bool enable) override;
    GfxResult GetLightEnable(u32 index, bool* out) override;
    GfxResult SetMaterial(const GfxMaterial& material) override;
    GfxResult GetMaterial(GfxMaterial* out) override;
    GfxResult SetFVF(u32 fvf) override;
    GfxResult GetFVF(u32* out) override;
    GfxResult SetStreamSource(u32 stream, GfxVertexBuffer* buffer, u32 offset, u32 stride) override;
    GfxResult SetIndices(GfxIndexBuffer* buffer) override;
    GfxResult SetSoftwareVertexProcessing(bool on) override;
    bool GetSoftwareVertexProcessing() override { return state_.softwareVertexProcessing; }

    GfxResult DrawPrimitive(GfxPrimitive type, u32 startVertex, u32 primitiveCount) override;
    GfxResult DrawIndexedPrimitive(GfxPrimitive type, i32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                   u32 primitiveCount) override;
    // There is no start vertex, so drawing begins at the pointer passed. To skip 3 vertices of
    // stride 24, the caller advances it by 72 bytes.
    GfxResult DrawPrimitiveUP(GfxPrimitive type, u32 primitiveCount, const void* vertices, u32 stride) override;
    GfxResult DrawIndexedPrimitiveUP(GfxPrimitive type, u32 minIndex, u32 numVertices, u32 primitiveCount,
                                     const void* indices, GfxFormat indexFormat, const void* vertices,
                                     u32 stride) override;

    GfxResult CreateTexture(u32 width, u32 height, u32 levels, u32 usage, GfxFormat format, GfxPool pool,
                            GfxTexture** out) override;
    GfxResult CreateCubeTexture(u32 edge, u32 levels, u32 usage, GfxFormat format, GfxPool pool,
                                GfxCubeTexture** out) override;
    GfxResult CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, GfxPool pool, GfxVertexBuffer** out) override;
    GfxResult CreateIndexBuffer(u32 bytes, u32 usage, GfxFormat format, GfxPool pool, GfxIndexBuffer** out) override;
    GfxResult CreateDepthStencilSurface(u32 width, u32 height, GfxFormat format, GfxSurface** out) override;

    // Rectangles arrive as pointers but reach DoStretchRect as references, so a null one has to be
    // resolved before the backend step.
    GfxResult StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                          GfxFilter filter) override;
    GfxResult ColorFill(GfxSurface* surface, const GfxRect* rect, u32 color) override;
    GfxResult ReadPixels(GfxSurface* surface, const GfxRect* rect, std::vector<u32>* out) override;
    u32 LiveDefaultPoolResources() const override { return home_->liveDefault.load(); }

    const GfxPipelineState& State() const { return state_; }
    bool InScene() const { return inScene_; }

    // Largest texture edge either backend accepts.
    static constexpr u32 kMaxTextureSize = 8192;

protected:
    // Virtual calls made here or in the destructor do not reach the backend class, so neither may
    // rely on a Do* step or on an overridden OnBackBufferMade.
    GfxDeviceCommon(const GfxPresentParams& params, const GfxCaps& caps);
    ~GfxDeviceCommon() override;

    // Three values rather than a flag, so that a lost device which cannot be reset yet is told
    // apart from one that can.
    enum class Loss { None, Lost, Resettable };

    // Backend steps. Surfaces handed in are validated.
    virtual void DoDraw(const GfxDrawCall& call) = 0;
    virtual void DoClear(u32 flags, u32 color, float z, u32 stencil) = 0;
    // The only Do* step that returns a result; the others are void and cannot report failure to
    // the common code.
    virtual GfxResult DoPresent(Window* destWindow) = 0;
    virtual void DoStretchRect(GfxSurface* src, const GfxRect& srcRect, GfxSurface* dst, const GfxRect& dstRect,
                               GfxFilter filter) = 0;
    virtual void DoColorFill(GfxSurface* surface, const GfxRect& rect, u32 color) = 0;
    virtual void DoReadPixels(GfxSurface* surface, const GfxRect& rect, std::vector<u32>* out) = 0;
    // Called after the back buffer and depth surface were (re)made.
    virtual void OnBackBufferMade() {}

    // Makes the back buffer and automatic depth surface of params_.
    void MakeBackBuffers();
    void SetDefaultStates();
    void ReleaseBindings();
    static bool GpuSurface(const GfxSurface* s);
    // In a held frame (FrameHold.h) the back buffer's viewport is one pixel,
    // and what would be drawn or cleared there is checked, then dropped.
    void HoldViewport();
    // All three conditions must hold. In a held frame, drawing into a render target other than the
    // back buffer gives false, so off-screen work is not dropped by this test.
    bool HeldDraw() const { return heldFrame_ && inScene_ && state_.renderTarget == backBuffer_; }

    GfxPresentParams params_;
    GfxCaps caps_;
    std::shared_ptr<GfxResourceHome> home_;
    GfxPipelineState state_;
    // HeldDraw compares this with the bound render target by address, so both must be kept in step
    // when the back buffer is remade.
    GfxSurface* backBuffer_ = nullptr;
    GfxSurface* autoDepth_ = nullptr;
    Loss loss_ = Loss::None;
    bool inScene_ = false;
    bool heldFrame_ = false;
    GfxViewport keptViewport_;

private:
    // A draw from the current stream source, before its own fields.
    GfxDrawCall StreamDraw(GfxPrimitive type, u32 primitiveCount) const;
    // Takes the call by non-const reference, so fields can still be filled in here; DoDraw sees it
    // as const.
    GfxResult SubmitDraw(GfxDrawCall& call);
    // Being static it sees no device state, so the limits must come from the surface passed in.
    static bool ClampRect(const GfxSurface* s, const GfxRect* in, GfxRect* out);
};

}  // namespace plat
