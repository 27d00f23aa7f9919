// Posing, blending, track events, copies and swing nodes of model trees.
#include "engine/model/HierarchyObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/MeshObject.h"
#include "engine/graphics/Shaders.h"
#include "engine/model/SkinObject.h"
#include "engine/core/VectorFunctions.h"
#include "platform/math/Math.h"

namespace {

// The parent of a walk given none; built once, not on every walk.
constexpr Mat4 kWalkIdentity;

// Frame position split into a key index and the fraction towards the next
// key. Negative or NaN positions count as 0; huge ones saturate instead of
// overflowing the conversion.
void SplitFrame(f32 frame, u32* key, f32* fraction)
{
    // The test is negated so that NaN, which fails every comparison, takes this branch too.
    if (!(frame > 0.0f)) {
        *key = 0;
        *fraction = 0.0f;
        return;
    }
    // This is the largest float below 2 to the power 32, so every value that passes this test
    // converts to u32 without overflow.
    if (frame >= 4294967040.0f) {
        *key = 0xFFFFFF00u;
        *fraction = 0.0f;
        return;
    }
    *key = static_cast<u32>(frame);
    *fraction = frame - static_cast<f32>(*key);
}

Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 out;
    plat::MatrixMultiply(&out, &a, &b);
    return out;
}

Vec3 CrossOf(const Vec3& a, const Vec3& b)
{
    Vec3 out;
    plat::Vec3Cross(&out, &a, &b);
    return out;
}

Vec3 TransformNormal(const Vec3& v, const Mat4& m)
{
    Vec3 out;
    plat::Vec3TransformNormal(&out, &v, &m);
    return out;
}

// Interpolation of one channel between two keys by the key's mode; false for
// a mode the data never uses, which leaves the previous value in place.
bool InterpolateRotation(const HodKeyTable& table, u32 k0, u32 k1, f32 f, Quat* out)
{
    const HodKey& a = table.keys[k0];
    const HodKey& b = table.keys[k1];
    // The earlier key's mode governs the whole stretch up to the next key.
    switch (a.rotationMode) {
    case kHodRotSlerp:
        plat::QuaternionSlerp(out, &a.rotation, &b.rotation, f);
        return true;
    case kHodRotSquad:
        plat::QuaternionSquad(out, &a.rotation, &a.squadA, &a.squadB, &a.squadC, f);
        return true;
    case kHodRotSquadAuto: {
        // The curve needs a neighbour on each side. At the ends of the table the end key stands
        // in: with 4 keys, k0 = 2 and k1 = 3 use keys 1 and 3 as neighbours.
        const u32 prev = k0 > 0 ? k0 - 1 : 0;
        const u32 next = k1 + 1 < table.count ? k1 + 1 : table.count - 1;
        Quat qa, qb, qc;
        plat::QuaternionSquadSetup(&qa, &qb, &qc, &table.keys[prev].rotation, &a.rotation, &b.rotation,
                                   &table.keys[next].rotation);
        plat::QuaternionSquad(out, &a.rotation, &qa, &qb, &qc, f);
        return true;
    }
    default:
        return false;
    }
}

// The mode is passed in because scale and translation each have their own, while the member
// pointer lets one routine serve both channels.
bool InterpolateVector(const HodKeyTable& table, u32 k0, u32 k1, f32 f, u8 mode, Vec3 HodKey::*field, Vec3* out)
{
    const Vec3& a = table.keys[k0].*field;
    const Vec3& b = table.keys[k1].*field;
    switch (mode) {
    case kHodVecLinear:
        *out = a + (b - a) * f;
        return true;
    case kHodVecCatmullRom: {
        const u32 prev = k0 > 0 ? k0 - 1 : 0;
        const u32 next = k1 + 1 < table.count ? k1 + 1 : table.count - 1;
        plat::Vec3CatmullRom(out, &(table.keys[prev].*field), &a, &b, &(table.keys[next].*field), f);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// ---- construction and reset ------------------------------------------------------

CHierarchyObject::CHierarchyObject() { ResetAnime(); }

CHierarchyObject::~CHierarchyObject() { events.DeleteAll(); }

// Runs before the base destructor, while root is still a member in use; a null root is accepted.
CHierarchyObjectEx::~CHierarchyObjectEx() { HodNode::FreePoseCacheTree(root); }

// Puts the animation state back to its start, with no events and default tracks. The tree and its
// matrices are left alone.
void CHierarchyObject::ResetAnime()
{
    currentTrack = previousTrack = 0;
    clock = 0.0f;
    activeCount = 0;
    events.Init();
    for (AnimeTrackSlot& slot : tracks) slot = AnimeTrackSlot{};
}

void CHierarchyObject::ClearTrackEvents() { events.Init(); }

// ---- tree ------------------------------------------------------------------------

HodNode* CHierarchyObject::CreateRoot()
{
    // The old tree goes first, along with its share in any common data; otherwise its nodes would
    // be lost when root is overwritten.
    ReleaseTree();
    root = new (std::nothrow) HodNode();
    // The root always gets a mesh object because Draw passes it down as the palette and draws
    // nothing without one.
    if (root) root->HoldMesh(std::make_shared<MeshObject>());
    return root;
}

void CHierarchyObject::FreeNodeTable()
{
    delete[] nodeTable;
    nodeTable = nullptr;
    nodeCount = 0;
}

// The table holds plain pointers into the tree, so it has to be rebuilt whenever nodes are added
// or freed.
void CHierarchyObject::RebuildNodeTable()
{
    FreeNodeTable();
    nodeCount = CollectNodes(root, &nodeTable);
}

namespace {

// Counts the node itself and everything below it; node must not be null. FillNodes has to visit
// exactly the same nodes, since this count sizes its array.
u32 CountNodes(const HodNode* node)
{
    u32 n = 1;
    for (const HodNode* child : node->children)
        if (child) n += CountNodes(child);
    return n;
}

// Writes each parent before its children, in slot order.
void FillNodes(HodNode* node, HodNode** out, u32* at)
{
    out[(*at)++] = node;
    for (HodNode* child : node->children)
        if (child) FillNodes(child, out, at);
}

// Searches depth first, so of several nodes with the same name the first in that order is found.
HodNode* FindByName(HodNode* node, const char* name)
{
    if (std::strcmp(node->meshName, name) == 0) return node;
    for (HodNode* child : node->children)
        if (child)
            if (HodNode* found = FindByName(child, name)) return found;
    return nullptr;
}

}  // namespace

// On success the caller owns the array and frees it with delete[]. With no tree, no start node or
// no memory the result is 0, and *out, if given, is null.
u32 CHierarchyObject::CollectNodes(HodNode* start, HodNode*** out) const
{
    if (out) *out = nullptr;
    if (!root || !start || !out) return 0;
    const u32 n = CountNodes(start);
    HodNode** nodes = new (std::nothrow) HodNode*[n];
    if (!nodes) return 0;
    u32 at = 0;
    FillNodes(start, nodes, &at);
    *out = nodes;
    return n;
}

HodNode* CHierarchyObject::FindNode(const char* meshName) const
{
    if (!root || !meshName) return nullptr;
    return FindByName(root, meshName);
}

void CHierarchyObject::SetNodeHidden(HodNode* node, u8 hidden)
{
    if (!node) return;
    node->hidden = hidden;
    // Empty slots are passed on as null, which the check at the top ends.
    for (HodNode* child : node->children) SetNodeHidden(child, hidden);
}

void CHierarchyObject::SetNodeLinkMode(HodNode* node, u8 mode)
{
    if (!node) return;
    node->linkMode = mode;
    for (HodNode* child : node->children) SetNodeLinkMode(child, mode);
}

void CHierarchyObject::ReleaseTree()
{
    if (root) {
        // The original and its copies share one counter. With two copies it stands at 2: the first
        // two releases lower it to 1 and 0 and pass false, and the last holder, whichever it is,
        // passes true.
        if (share && share->copies > 0) {
            --share->copies;
            root->FreeTree(false);
        } else {
            root->FreeTree(true);
        }
        root = nullptr;
    }
    share.reset();
    source = nullptr;
}

void CHierarchyObject::Release()
{
    ReleaseTree();
    events.DeleteAll();
    FreeNodeTable();
}

// Copies one node and, by recursion, its subtree. Mesh and skin are held jointly, while names,
// matrices and swing parameters are duplicated.
void CHierarchyObject::CopyNode(const HodNode* from, HodNode* to, u32 depth)
{
    std::memcpy(to->meshName, from->meshName, kHodNameBytes);
    to->HoldMesh(from->meshHold);
    // The new node's own table array is freed before the pointer is replaced. Afterwards both
    // nodes point at the same array, which is why CopyTo has to count the copies.
    delete[] to->keyTables;
    to->keyTables = from->keyTables;
    to->local = from->local;
    to->hidden = from->hidden;
    to->linkMode = from->linkMode;
    std::memcpy(to->swingParams, from->swingParams, kHodSwingParamBytes);
    to->skinned = from->skinned;
    to->HoldSkin(from->skinHold);
    if (to->skinMesh) {
        // The skin object belongs to the copy alone; only the mesh it works on is shared.
        if (!to->skinObject) to->skinObject = new (std::nothrow) CSkinObject();
        if (to->skinObject) to->skinObject->SetMesh(to->skinMesh);
    }
    if (depth + 1 >= kHodMaxDepth * 4) return;  // code-built trees only; keeps recursion bounded
    for (u32 i = 0; i < kHodMaxChildren; ++i) {
        if (!from->children[i]) continue;
        // Children keep their slot numbers, gaps included, because code such as AimNodeCallback
        // picks a child by slot.
        HodNode* child = to->AddChildAt(static_cast<int>(i));
        if (child) CopyNode(from->children[i], child, depth + 1);
    }
}

void CHierarchyObject::CopyTo(CHierarchyObject* dest)
{
    // Copying onto itself must be refused: CreateRoot would release the very tree being copied.
    if (!dest || dest == this || !root) return;
    if (!dest->CreateRoot()) return;
    CopyNode(root, dest->root, 0);
    // The table is rebuilt once all nodes exist, so that it covers the whole copied tree.
    dest->RebuildNodeTable();
    RebindCopy(root, dest->root);
    // The counter is made with the first copy and then handed on, so a copy of a copy joins the
    // same count.
    if (!share) share = std::make_shared<HodShareCount>();
    ++share->copies;
    dest->share = share;
    // A copy of a copy refers to the first original, not to the object in between.
    dest->source = source ? source : this;
}

// ---- drawing ---------------------------------------------------------------------

namespace {

// A hidden node skips only its own drawing; its children are still visited, so hiding a whole
// branch takes SetNodeHidden.
void DrawNode(plat::GfxDevice* device, HodNode* node, MeshObject* palette)
{
    if (!node->hidden) {
        device->SetTransform(plat::GfxTransform::World, node->world);
        if (node->level > 0 && node->mesh) node->mesh->DrawMeshObject(palette);
    }
    for (HodNode* child : node->children)
        if (child) DrawNode(device, child, palette);
}

bool NodeDrawsOpaque(const HodNode* node, const MeshObject* palette)
{
    // These conditions mirror those in DrawNode, so a node that would not be drawn cannot make the
    // object count as non-opaque. Change both together.
    if (!node->hidden && node->level > 0 && node->mesh && !node->mesh->DrawsOpaque(palette)) return false;
    for (const HodNode* child : node->children)
        if (child && !NodeDrawsOpaque(child, palette)) return false;
    return true;
}

}  // namespace

bool CHierarchyObject::DrawsOpaque() const
{
    // An object that Draw would skip counts as opaque.
    return !root || !root->mesh || NodeDrawsOpaque(root, root->mesh);
}

void CHierarchyObject::Draw()
{
    if (!root || !root->mesh) return;
    plat::GfxDevice* device = GetGraphicsDevice()->device;
    if (!device) return;
    DrawNode(device, root, root->mesh);
}

// Draws this node's geometry with the materials and textures of the other node.
void HodNode::DrawSubsetsWith(ShaderBase* shader, HodNode* other)
{
    if (!shader || !shader->effect || !other || !mesh || !other->mesh || !other->mesh->materials) return;
    plat::BaseMesh* drawn = mesh->DrawnMesh();
    if (!drawn) return;
    plat::SetMeshDevice(GetGraphicsDevice()->device);
    // The index runs through both material lists, so the shorter one sets the limit; further
    // subsets are not drawn.
    const u32 count = std::min(mesh->materialCount, other->mesh->materialCount);
    for (u32 i = 0; i < count; ++i) {
        shader->SetMaterial(&other->mesh->materials[i], other->mesh->textures[i]);
        // Has to come between SetMaterial and DrawSubset, so that the new parameters are committed
        // before the subset that uses them.
        shader->effect->CommitChanges();
        drawn->DrawSubset(i);
    }
}

// ---- animation -------------------------------------------------------------------

u32 CHierarchyObject::AnimeKeyCount(u32 anime) const
{
    // The root's table sets the length for the whole tree. Nodes with shorter tables are caught by
    // the range checks when they are sampled.
    const HodKeyTable* table = root ? root->KeyTable(anime) : nullptr;
    return table && table->keys ? table->count : 0;
}

// Mind the argument order: the end value comes before the start value. Times are measured on
// clock, and the event is silently dropped when no list node can be had.
void CHierarchyObject::AddEvent(u32 type, u32 track, u32 flag, f32 endValue, f32 startValue, f32 startTime,
                                f32 duration)
{
    TrackEvent* e = events.NewNode(1);
    if (!e) return;
    e->type = type;
    e->track = track;
    e->flag = flag;
    e->endValue = endValue;
    e->startValue = startValue;
    e->startTime = startTime;
    e->duration = duration;
}

void CHierarchyObject::DropTrackEvents(u32 track)
{
    // The list has a head and a tail node that carry no event, so walks start behind the head and
    // stop at the tail. Erase gives the next node, so the walk can go on after a removal.
    TrackEvent* e = events.GetHead() ? events.GetHead()->next : nullptr;
    while (e && e != events.GetTail()) e = e->track == track ? events.Erase(e) : e->next;
}

// Cross-fades from the current track to the next one in the ring of change tracks, using events
// that AdvanceAnime carries out later.
void CHierarchyObject::ChangeAnime(u32 anime, float startTime, float blendTime, float speed, float weight,
                                   float startFrame, u32 loop)
{
    previousTrack = currentTrack;
    currentTrack = (currentTrack + 1) % kHierarchyChangeTracks;
    // Events left on either track would go on changing the weights that the new fade is about to
    // drive.
    DropTrackEvents(previousTrack);
    DropTrackEvents(currentTrack);
    // Tracks still fading from earlier changes fade out now instead.
    for (TrackEvent* e = events.GetHead() ? events.GetHead()->next : nullptr; e && e != events.GetTail();
         e = e->next) {
        if (e->type == kTrackEventEnable && e->flag == 1) e->flag = 0;
        if (e->type == kTrackEventWeight && e->track < kHierarchyTracks) {
            e->endValue = 0.0f;
            e->startValue = tracks[e->track].weight;
            e->startTime = 0.0f;
            e->duration = 5.0f;
        }
    }
    AnimeTrackSlot& next = tracks[currentTrack];
    const AnimeTrackSlot& prev = tracks[previousTrack];
    next.keyCount = AnimeKeyCount(anime);
    next.anime = anime;
    next.loop = loop;
    // With startTime 10 and blendTime 5 the old track's weight falls to 0 between 10 and 15, and
    // the track is switched off at 15.
    AddEvent(kTrackEventEnable, previousTrack, 0, 0.0f, 0.0f, startTime + blendTime, 0.0f);
    AddEvent(kTrackEventWeight, previousTrack, 0, 0.0f, prev.weight, startTime, blendTime);
    next.enabled = 1;
    // The ramp starts from whatever weight the slot still holds, so reusing a track causes no
    // jump. The track is enabled at once, even if the ramp starts later.
    AddEvent(kTrackEventWeight, currentTrack, 0, weight, next.weight, startTime, blendTime);
    next.speed = speed;
    next.frame = startFrame;
}

// Sets a track directly, without a fade. A negative frame, speed or weight keeps the slot's
// present value, and a track out of range changes nothing. Pending events of the track remain and
// may still alter it.
CHierarchyObject* CHierarchyObject::PlayAnimation(u32 anime, u32 track, float speed, float weight, float frame,
                                                  u32 loop, u32 enabled)
{
    if (track >= kHierarchyTracks) return this;
    previousTrack = currentTrack;
    currentTrack = track;
    AnimeTrackSlot& slot = tracks[track];
    slot.anime = anime;
    if (frame >= 0.0f) slot.frame = frame;
    if (speed >= 0.0f) slot.speed = speed;
    if (weight >= 0.0f) slot.weight = weight;
    slot.enabled = enabled;
    slot.loop = loop;
    slot.keyCount = AnimeKeyCount(anime);
    return this;
}

void CHierarchyObject::AdvanceAnime(float dt)
{
    for (AnimeTrackSlot& slot : tracks) {
        if (!slot.enabled) continue;
        const u32 count = AnimeKeyCount(slot.anime);
        // With fewer than two keys there is nothing to move between, and the frame stays as it is.
        if (count < 2) continue;
        slot.frame += slot.speed * dt;
        const u32 last = count - 1;
        u32 key;
        f32 fraction;
        SplitFrame(slot.frame, &key, &fraction);
        // With 5 keys last is 4, so a looping frame of 4.5 becomes 0.5 and a non-looping one stops
        // at 4. Only one length is taken off per call; CollectActiveTracks brings larger
        // overshoots into range.
        if (key >= last) slot.frame = slot.loop ? slot.frame - static_cast<f32>(last) : static_cast<f32>(last);
    }
    TrackEvent* e = events.GetHead() ? events.GetHead()->next : nullptr;
    while (e && e != events.GetTail()) {
        // Events not yet due stay in the list, and the track check protects the array access
        // below.
        if (!(clock >= e->startTime) || e->track >= kHierarchyTracks) {
            e = e->next;
            continue;
        }
        AnimeTrackSlot& slot = tracks[e->track];
        bool done = true;
        switch (e->type) {
        case kTrackEventEnable:
            slot.enabled = e->flag;
            break;
        case kTrackEventFrame:
            slot.frame = e->endValue;
            break;
        case kTrackEventSpeed:
        case kTrackEventWeight: {
            // A ramp of no (or negative) length lands on its end value at once.
            f32 t = e->duration > 0.0f ? (clock - e->startTime) / e->duration : 1.0f;
            if (t > 1.0f) t = 1.0f;
            // From 0.2 to 1 over a duration of 4, after 1 unit: t is 0.25 and the value 0.25 +
            // 0.15 = 0.4.
            const f32 value = e->endValue * t + e->startValue * (1.0f - t);
            (e->type == kTrackEventSpeed ? slot.speed : slot.weight) = value;
            // A ramp stays listed until it has written its end value; the other kinds act once and
            // are removed.
            done = t >= 1.0f;
            break;
        }
        default:
            break;
        }
        e = done ? events.Erase(e) : e->next;
    }
    // The clock moves last, so events are judged by the time before this step, and one with start
    // time 0 acts in the first call.
    clock += dt;
}

// Moves the clock back to 0 and shifts all events with it. At clock 100 a start of 103 becomes 3,
// and a ramp begun at 98 gets -2, so its progress is unchanged.
void CHierarchyObject::RebaseClock()
{
    for (TrackEvent* e = events.GetHead() ? events.GetHead()->next : nullptr; e && e != events.GetTail();
         e = e->next)
        e->startTime -= clock;
    clock = 0.0f;
}

void CHierarchyObject::CollectActiveTracks()
{
    activeCount = 0;
    f32 sum = 0.0f;
    // Remembers which track each active entry came from, since skipped tracks make the two
    // numberings differ.
    u32 slots[kHierarchyTracks];
    for (u32 s = 0; s < kHierarchyTracks; ++s) {
        const AnimeTrackSlot& slot = tracks[s];
        if (!slot.enabled) continue;
        const u32 count = AnimeKeyCount(slot.anime);
        if (count == 0) continue;  // nothing to sample, and no modulo by zero
        u32 key0;
        f32 fraction;
        SplitFrame(slot.frame, &key0, &fraction);
        // With 5 keys, key 7 becomes 2 when looping and 4 otherwise.
        if (key0 >= count) key0 = slot.loop ? key0 % count : count - 1;
        u32 key1 = key0 + 1;
        if (key1 >= count) {
            // From the last key a looping track blends towards key 0; any other holds the last
            // key, and the zero fraction prevents blending.
            if (slot.loop) {
                key1 %= count;
            } else {
                key1 = count - 1;
                fraction = 0.0f;
            }
        }
        const u32 i = activeCount++;
        slots[i] = s;
        activeAnime[i] = slot.anime;
        activeKeys[i][0] = key0;
        activeKeys[i][1] = key1;
        activeFraction[i] = fraction;
        activeWeight[i] = slot.weight;
        sum += slot.weight;
    }
    // Normalise the weights of the tracks that are actually blended, before
    // the blend uses them.
    if (activeCount > 1 && sum > 0.0f) {
        // Weights 1 and 3 become 0.25 and 0.75. They are also written back to the tracks, so later
        // fades start from the normalised values. A single track is left alone because
        // AnimateSingle uses no weight.
        for (u32 i = 0; i < activeCount; ++i) {
            tracks[slots[i]].weight /= sum;
            activeWeight[i] = tracks[slots[i]].weight;
        }
    }
}

bool CHierarchyObject::SampleTrack(const HodNode* node, u32 entry, Quat* rotation, Vec3* scale,
                                   Vec3* translation) const
{
    const HodKeyTable* table = node->KeyTable(activeAnime[entry]);
    const u32 k0 = activeKeys[entry][0], k1 = activeKeys[entry][1];
    // False tells the caller that this node has no keys here, which can happen because the key
    // numbers were worked out from the root's table.
    if (!table || !table->keys || k0 >= table->count || k1 >= table->count) return false;
    const f32 f = activeFraction[entry];
    const HodKey& key = table->keys[k0];
    // Exactly on a key, its values are taken as they are, whatever its interpolation modes.
    if (f == 0.0f) {
        *rotation = key.rotation;
        *scale = key.scale;
        *translation = key.translation;
        return true;
    }
    // The results can be ignored because an unknown mode leaves the output untouched, so the
    // caller must fill in usable values beforehand.
    InterpolateRotation(*table, k0, k1, f, rotation);
    InterpolateVector(*table, k0, k1, f, key.scaleMode, &HodKey::scale, scale);
    InterpolateVector(*table, k0, k1, f, key.translationMode, &HodKey::translation, translation);
    return true;
}

void CHierarchyObject::AnimateSingle(HodNode* node)
{
    const HodKeyTable* table = node->KeyTable(activeAnime[0]);
    const u32 k0 = activeKeys[0][0];
    // A node without keys for the animation keeps its local matrix.
    if (!table || !table->keys || k0 >= table->count || activeKeys[0][1] >= table->count) return;
    if (activeFraction[0] == 0.0f) {
        // On a key the stored matrix is used directly, with no need to rebuild it from its parts.
        node->local = table->keys[k0].matrix;
        return;
    }
    Quat rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f}, translation;
    SampleTrack(node, 0, &rotation, &scale, &translation);
    // The matrix step expects a unit quaternion, and interpolation may leave the length slightly
    // off.
    plat::QuaternionNormalize(&rotation, &rotation);
    plat::MatrixScaleRotateTranslate(&node->local, &scale, &rotation, &translation);
}

void CHierarchyObject::AnimateBlended(HodNode* node)
{
    Quat acc;
    Vec3 accScale{1.0f, 1.0f, 1.0f}, accTranslation;
    bool any = false;
    for (u32 i = 0; i < activeCount; ++i) {
        // Starting from the running result means that a channel the track cannot supply adds no
        // change to the blend.
        Quat rotation = acc;
        Vec3 scale = accScale, translation = accTranslation;
        if (!SampleTrack(node, i, &rotation, &scale, &translation)) continue;
        // The first track with keys becomes the base in full; its weight is not applied.
        if (!any) {
            acc = rotation;
            accScale = scale;
            accTranslation = translation;
            any = true;
            continue;
        }
        const f32 w = activeWeight[i];
        // Each later track pulls the result towards itself by its own weight. With 0.25 and 0.75
        // the base keeps 0.25, but with three tracks of 0.2, 0.3 and 0.5 the shares are 0.35, 0.15
        // and 0.5, so track order matters.
        plat::QuaternionSlerp(&acc, &acc, &rotation, w);
        accScale = accScale + (scale - accScale) * w;
        accTranslation = accTranslation + (translation - accTranslation) * w;
    }
    if (!any) return;
    plat::QuaternionNormalize(&acc, &acc);
    plat::MatrixScaleRotateTranslate(&node->local, &accScale, &acc, &accTranslation);
}

// Places a node and then its children, whose matrices depend on the node's world matrix. The
// result is true when placedLater was reached and its children were left for the caller to place.
bool CHierarchyObject::WalkLinkModes(HodNode* node, const Mat4* parentWorld, AnimateNode animate,
                                     const HodNode* placedLater)
{
    switch (node->linkMode) {
    case kHodLinkAnimated:
        if (animate) (this->*animate)(node);
        plat::MatrixMultiply(&node->world, &node->local, parentWorld);
        break;
    case kHodLinkFixed:
        plat::MatrixMultiply(&node->world, &node->local, parentWorld);
        break;
    case kHodLinkCallback:
        // The callback has to set the world matrix itself. Returning false skips everything below
        // this node, while its siblings are still walked.
        if (nodeCallback && !nodeCallback(node, parentWorld, nodeCallbackArg)) return false;
        break;
    default:
        return false;
    }
    // The node itself has been placed by now; only what lies below it is left out.
    if (node == placedLater) return true;
    bool left = false;
    for (HodNode* child : node->UsedChildSlots())
        if (child) left |= WalkLinkModes(child, &node->world, animate, placedLater);
    return left;
}

// Searches only where WalkLinkModes would go on: a child with an unknown link mode ends the walk,
// so nothing below it matters.
bool CHierarchyObject::CallbackBelow(const HodNode* node)
{
    for (const HodNode* child : node->UsedChildSlots()) {
        if (!child) continue;
        if (child->linkMode == kHodLinkCallback) return true;
        // Leaves are most of a tree: no call for them.
        if (child->childSlots > 0 && (child->linkMode == kHodLinkAnimated || child->linkMode == kHodLinkFixed) &&
            CallbackBelow(child))
            return true;
    }
    return false;
}

CHierarchyObject::AnimateNode CHierarchyObject::Animator() const
{
    // With no active track the null result makes the walk keep the local matrices and only place
    // the nodes.
    if (activeCount > 1) return &CHierarchyObject::AnimateBlended;
    if (activeCount == 1) return &CHierarchyObject::AnimateSingle;
    return nullptr;
}

void CHierarchyObject::ApplyAnime(const Mat4* parentWorld) { ApplyAnimeFrom(root, parentWorld); }

bool CHierarchyObject::ApplyAnimeFrom(HodNode* start, const Mat4* parentWorld, const HodNode* placedLater)
{
    if (!root || !start) return false;
    if (!parentWorld) parentWorld = &kWalkIdentity;
    // Must come before Animator, which chooses by the number of active tracks counted here.
    CollectActiveTracks();
    // A callback may read placed matrices and keeps state: with one below
    // placedLater the whole walk runs.
    if (placedLater && CallbackBelow(placedLater)) placedLater = nullptr;
    return WalkLinkModes(start, parentWorld, Animator(), placedLater);
}

namespace {

// Ignores link modes, callbacks and animation: every node is simply its local matrix times its
// parent's world matrix.
void UpdatePlain(HodNode* node, const Mat4* parentWorld)
{
    plat::MatrixMultiply(&node->world, &node->local, parentWorld);
    for (HodNode* child : node->UsedChildSlots())
        if (child) UpdatePlain(child, &node->world);
}

}  // namespace

void CHierarchyObject::UpdateMatrices(const Mat4* parentWorld)
{
    if (!root) return;
    UpdatePlain(root, parentWorld ? parentWorld : &kWalkIdentity);
}

void CHierarchyObject::UpdateMatricesEx(const Mat4* parentWorld) { UpdateNodeMatricesEx(root, parentWorld); }

// With animate set, this uses the tracks as last collected by ApplyAnimeFrom; it does not collect
// them again.
void CHierarchyObject::UpdateNodeMatricesEx(HodNode* node, const Mat4* parentWorld, bool animate)
{
    if (!root || !node) return;
    WalkLinkModes(node, parentWorld ? parentWorld : &kWalkIdentity, animate ? Animator() : nullptr);
}

// ---- swing nodes -----------------------------------------------------------------

void HodNode::CreatePoseCacheTree(HodNode* node)
{
    if (!node) return;
    // An existing cache is kept and only its rest pose is refreshed, so a repeated call does not
    // allocate again.
    if (!node->poseCache) node->poseCache = new (std::nothrow) HodPoseCache();
    if (node->poseCache) node->poseCache->rest = node->local;
    for (HodNode* child : node->children) CreatePoseCacheTree(child);
}

// Copies the swing settings into the caches, where AimNodeCallback reads them. Run it after
// CreatePoseCacheTree, as nodes without a cache are skipped, and again whenever the settings
// change.
void HodNode::StoreAimLimitsTree(HodNode* node)
{
    if (!node) return;
    if (HodPoseCache* cache = node->poseCache) {
        cache->maxAngle = node->SwingMaxAngle();
        cache->follow = node->SwingFollow();
        cache->spring = node->SwingSpring();
    }
    for (HodNode* child : node->children) StoreAimLimitsTree(child);
}

void HodNode::FreePoseCacheTree(HodNode* node)
{
    if (!node) return;
    delete node->poseCache;
    node->poseCache = nullptr;
    for (HodNode* child : node->children) FreePoseCacheTree(child);
}

// Swings a node so that its z axis trails behind its motion and springs back towards the rest
// pose. It always returns true, so the walk goes on to the children.
bool AimNodeCallback(HodNode* node, const Mat4* /*parentWorld*/, void* /*arg*/)
{
    if (!node) return true;
    HodNode* parent = node->parent;
    if (parent) node->world = Multiply(node->local, parent->world);
    // The walk places children after this callback, so the tip's world matrix is still the one
    // from the previous pass. That lag is what produces the swing.
    HodNode* tip = node->children[0];
    HodPoseCache* cache = node->poseCache;
    if (!tip || !cache || cache->disabled == 1) return true;

    Mat4 inv;
    if (parent) plat::MatrixInverse(&inv, nullptr, &parent->world);  // a singular parent leaves identity
    // Points from the tip to the node. The inverse brings it into the parent's space, where the
    // rest pose is given.
    Vec3 d = node->world.Row(3) - tip->world.Row(3);
    const f32 length = plat::Vec3Length(&d);
    d = Vec3Normalized(TransformNormal(d, inv));

    Vec3 a = Vec3Normalized(TransformNormal(node->world.Row(2), inv));
    const Vec3 r = Vec3Normalized(cache->rest.Row(2));
    const Vec3 up = Vec3Normalized(cache->rest.Row(1));

    // Covers only the share follow of the way to the lagging direction: 0 keeps the present axis
    // and 1 takes the new one.
    if (Vec3DotClamped(a, d) < 1.0f) a = Vec3Normalized(a + (d - a) * cache->follow);

    const f32 angle = plat::DetAcos(Vec3DotClamped(a, r)) * plat::kRadToDegRough;
    if (angle > cache->maxAngle) {
        const Vec3 axis = Vec3Normalized(CrossOf(a, r));
        if (plat::Vec3Length(&axis) > 0.0f) {
            Mat4 turn;
            // Only the excess is turned back: at 40 degrees with a limit of 30, the axis moves 10
            // degrees towards the rest direction.
            plat::MatrixRotationAxis(&turn, &axis, (angle - cache->maxAngle) * plat::kDegToRad);
            a = Vec3Normalized(TransformNormal(a, turn));
        }
    }

    // The pull grows with the distance from rest and with the length of the node; the next line
    // then keeps 92 percent of the velocity per call, so the swing dies down.
    cache->velocity += (r - a) * length * cache->spring * cache->follow;
    cache->velocity *= 0.92f;

    const Vec3 t = Vec3Normalized(a * length + cache->velocity);
    const f32 c = Vec3DotClamped(a, t);
    // The axis is perpendicular to both the direction and the velocity. When the two are parallel,
    // or the velocity is zero, there is no axis and the turn is skipped.
    const Vec3 axis = Vec3Normalized(CrossOf(a, Vec3Normalized(cache->velocity)));
    if (plat::Vec3Length(&axis) > 0.0f) {
        Mat4 turn;
        plat::MatrixRotationAxis(&turn, &axis, plat::DetAcos(c));
        a = Vec3Normalized(TransformNormal(a, turn));
    }

    Matrix local(node->local);
    local.MatrixLookDirection(a, up);
    node->local = local;
    // The world matrix is computed again because the children are placed from it next.
    if (parent) node->world = Multiply(node->local, parent->world);
    return true;
}
