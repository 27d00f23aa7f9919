/*
 * Holds the points of a weapon trail in a linked list and draws them as a triangle strip, either a
 * ribbon turned to the eye or a smoothed blade. AddPoint and AddPointDir link new points right
 * behind the head, so the oldest sits at the tail end and is dropped when Count passes MaxPoints.
 * Points come from blocks the trail owns and return to its spare list for reuse; the blocks
 * themselves live until the destructor.
 */
#include "weapon/Laser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>

#include <sanitizer/asan_interface.h>

#include "engine/graphics/MatrixHelpers.h"
#include "platform/math/Math.h"

namespace {

// One array for every trail drawn, so drawing never allocates.
std::array<BillboardVertex, CLaser::kSharedVertices> g_trailVertices;

void PutVertex(i32 index, const Vec3& p, u32 colour, f32 u, f32 v)
{
    g_trailVertices[size_t(index)] = BillboardVertex{p.x, p.y, p.z, colour, u, v};
}

// The points are already in world space, hence the identity matrix. A strip of n vertices has n -
// 2 triangles, so callers pass at least 4 vertices.
void DrawStrip(plat::GfxDevice* device, plat::GfxTexture* texture, i32 vertices)
{
    device->SetTransform(plat::GfxTransform::World, Mat4::Identity());
    device->SetFVF(BillboardQuad::kFvf);
    device->SetTexture(0, texture);
    device->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, u32(vertices - 2), g_trailVertices.data(),
                            sizeof(BillboardVertex));
}

}  // namespace

// Sits in front of its points in one allocation: b + 1 is the first point, and bytes covers header
// and points together.
struct CLaser::NodeBlock {
    NodeBlock* next;
    std::size_t bytes;
};

namespace {

static_assert(sizeof(LASERNODE) == 64, "a point is one cache line");

// Blocks stay within the size pool's reach.
constexpr i32 kBlockNodes = 31;
constexpr i32 kSmallestBlock = 4;

// Spare points stay in their trail's block, out of the heap checker's sight:
// the sanitizer build marks all but a spare's link unreadable, as freeing it
// would, so a use of a dropped point is still caught. No-ops elsewhere.
void MarkSpare(LASERNODE* p)
{
    // Relies on next being the first field: the marked range begins right after it, so the spare
    // list can still be walked.
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(p) + sizeof p->next, sizeof *p - sizeof p->next);
}
void MarkInUse(LASERNODE* p) { ASAN_UNPOISON_MEMORY_REGION(p, sizeof *p); }

}  // namespace

CLaser::~CLaser()
{
    while (NodeBlock* b = blocks) {
        blocks = b->next;
        ASAN_UNPOISON_MEMORY_REGION(b, b->bytes);
        SizePoolGive(b, b->bytes);
    }
}

bool CLaser::AddBlock()
{
    // One more than MaxPoints, as a new point is linked before the oldest goes. MaxPoints 30 takes
    // one block of 31; 200 takes six of 31 and one of 15, made as needed.
    const i32 n = std::clamp(MaxPoints + 1 - capacity, kSmallestBlock, kBlockNodes);
    const std::size_t bytes = sizeof(NodeBlock) + std::size_t(n) * sizeof(LASERNODE);
    void* memory = SizePoolTake(bytes);
    if (!memory) return false;
    auto* block = new (memory) NodeBlock{blocks, bytes};
    blocks = block;
    capacity += n;
    // Threaded so the lowest address goes first.
    char* first = static_cast<char*>(memory) + sizeof(NodeBlock);
    for (i32 i = n - 1; i >= 0; --i) {
        auto* node = new (first + std::size_t(i) * sizeof(LASERNODE)) LASERNODE();
        node->next = spare;
        spare = node;
        MarkSpare(node);
    }
    return true;
}

LASERNODE* CLaser::NewPointAfter(LASERNODE* after, const Vec3& position)
{
    if (!spare && !AddBlock()) return nullptr;
    LASERNODE* node = spare;
    // Read before the reset below, which wipes the link.
    spare = node->next;
    MarkInUse(node);
    *node = LASERNODE();  // every field as a new point's
    Points.LinkAfter(after, node);
    node->Position = position;
    node->Life = kPointLife;
    ++Count;
    return node;
}

// Goes by address alone: it tells that p lies in one of this trail's blocks, not that it is
// linked.
bool CLaser::Holds(const LASERNODE* p) const
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    for (const NodeBlock* b = blocks; b; b = b->next) {
        const auto from = reinterpret_cast<std::uintptr_t>(b + 1);
        if (at >= from && at < reinterpret_cast<std::uintptr_t>(b) + b->bytes) return true;
    }
    return false;
}

// Unlinks first, as next is then reused for the spare list.
LASERNODE* CLaser::Drop(LASERNODE* point)
{
    --Count;
    LASERNODE* following = Points.Unlink(point);
    point->next = spare;
    point->prev = nullptr;
    spare = point;
    MarkSpare(point);
    return following;
}

LASERNODE* CLaser::AddPoint(const Vec3& position)
{
    LASERNODE* node = NewPointAfter(Points.GetHead(), position);
    if (!node) return nullptr;
    if (Count > MaxPoints) {
        LASERNODE* oldest = Oldest();
        if (oldest == node) node = nullptr;  // a trail of size 0 keeps nothing
        Drop(oldest);
    }
    return node;
}

void CLaser::AddPointDir(const Vec3& position, const Vec3& direction)
{
    LASERNODE* node = NewPointAfter(Points.GetHead(), position);
    if (!node) return;
    node->Direction = direction;
    if (Count > MaxPoints) Drop(Oldest());
}

// The head is allowed though it lies in no block, so a point can go in as the newest; the tail is
// refused. In a full trail trimFromHead chooses which end loses a point, and null comes back if
// that is the new one.
LASERNODE* CLaser::InsertPoint(const Vec3& position, LASERNODE* after, i32 trimFromHead)
{
    if (!after || after == Points.GetTail() || (after != Points.GetHead() && !Holds(after))) return nullptr;
    LASERNODE* node = NewPointAfter(after, position);
    if (!node) return nullptr;
    if (Count > MaxPoints) {
        LASERNODE* victim = trimFromHead ? Newest() : Oldest();
        if (victim == node) node = nullptr;
        Drop(victim);
    }
    return node;
}

void CLaser::RemovePoint()
{
    LASERNODE* oldest = Oldest();
    if (Count > 0 && oldest) Drop(oldest);
}

LASERNODE* CLaser::ErasePoint(LASERNODE* point)
{
    if (!point || point == Points.GetHead() || point == Points.GetTail() || !Holds(point)) return nullptr;
    return Drop(point);
}

// Hands the whole list to the spares without freeing, so refilling up to the same count needs no
// new memory.
void CLaser::Clear()
{
    [[maybe_unused]] LASERNODE* const wasSpare = spare;
    Points.MoveAllTo(spare);
#if defined(__SANITIZE_ADDRESS__)
    for (LASERNODE* p = spare; p != wasSpare; p = p->next) MarkSpare(p);
#endif
    Count = 0;
}

// Stepping sideways at right angles to both the segment and the line of sight makes the ribbon
// face the eye, 2 * halfWidth wide. The texture runs from newest to oldest: 5 points with
// TextureLength 1 get 0, 0.25, 0.5, 0.75 and 1.
i32 CLaser::Draw(plat::GfxDevice* device, const Vec3& eye, f32 halfWidth, u8, f32, u32 colour)
{
    if (!device || Count <= 1) return 0;
    const f32 step = TextureLength / f32(Count - 1);
    i32 k = 0;
    for (LASERNODE* p = Newest(); p && 2 * k < kMaxDrawVertices; p = Older(p), ++k) {
        const LASERNODE* older = Older(p);
        const LASERNODE* newer = Newer(p);
        Vec3 d;
        if (older)
            d = p->Position - older->Position;
        else if (newer)
            d = newer->Position - p->Position;
        // Replaces a direction given through AddPointDir.
        p->Direction = d;
        const Vec3 e = Vec3Normalized(eye - p->Position);
        Vec3 side;
        plat::Vec3Cross(&side, &d, &e);
        side = Vec3Normalized(side) * halfWidth;
        PutVertex(2 * k, p->Position + side, colour, 0.0f, f32(k) * step);
        PutVertex(2 * k + 1, p->Position - side, colour, 1.0f, f32(k) * step);
    }
    if (k >= 2) DrawStrip(device, Texture, 2 * k);
    return 0;
}

i32 CLaser::DrawSmooth(plat::GfxDevice* device, f32 tipLength, u32 baseColour, u32 tipColour)
{
    if (!device || Count <= 1) return 0;
    const f32 step = TextureLength / (f32(Count - 1) * 5.0f);
    i32 k = 0;
    for (LASERNODE* p1 = Newest(); p1 && 2 * k < kMaxDrawVertices; p1 = Older(p1)) {
        // The spline needs four points, so at either end of the trail the nearest one is repeated.
        const LASERNODE* p0 = Newer(p1) ? Newer(p1) : p1;
        const LASERNODE* p2 = Older(p1) ? Older(p1) : p1;
        const LASERNODE* p3 = Older(p2) ? Older(p2) : p2;
        const Vec3 t0 = p0->Position + p0->Direction * tipLength, t1 = p1->Position + p1->Direction * tipLength;
        const Vec3 t2 = p2->Position + p2->Direction * tipLength, t3 = p3->Position + p3->Direction * tipLength;
        for (i32 s = 0; s < 5 && 2 * k < kMaxDrawVertices; ++s, ++k) {
            const f32 t = f32(s) * 0.2f;
            Vec3 base, tip;
            plat::Vec3CatmullRom(&base, &p0->Position, &p1->Position, &p2->Position, &p3->Position, t);
            plat::Vec3CatmullRom(&tip, &t0, &t1, &t2, &t3, t);
            PutVertex(2 * k, base, baseColour, 0.0f, f32(k) * step);
            PutVertex(2 * k + 1, tip, tipColour, 1.0f, f32(k) * step);
        }
    }
    if (k < 2) return 0;
    // The oldest point gets five samples too, which run past the texture's end: 3 points with
    // TextureLength 1 reach 1.4. Clamping holds them at the edge instead of starting the picture
    // again.
    device->SetSamplerState(0, plat::GfxSamplerState::AddressU, plat::AddressClamp);
    device->SetSamplerState(0, plat::GfxSamplerState::AddressV, plat::AddressClamp);
    // Only what was written: a trail too long for the shared array is cut short.
    DrawStrip(device, Texture, 2 * k);
    // Back to wrapping, as Draw sets no address mode itself.
    device->SetSamplerState(0, plat::GfxSamplerState::AddressU, plat::AddressWrap);
    device->SetSamplerState(0, plat::GfxSamplerState::AddressV, plat::AddressWrap);
    return 0;
}
