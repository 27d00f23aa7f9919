// Skinned X meshes: loading through the hierarchy allocator, the skinning
// conversions, the converted animations and the three draws.
#include "engine/model/SkinXMesh.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MeshBudget.h"
#include "engine/graphics/Shaders.h"
#include "engine/graphics/TextureManager.h"
#include "platform/math/Math.h"

namespace {

// Loads skinned X meshes, converts them for one of several skinning methods and draws them. The
// parser calls CAllocateHierarchy for each frame and mesh container, which in turn calls
// GenerateSkinnedMesh, so skinningMethod must be set before a load starts. FinishLoad then links
// bones to frames, lists the frames and converts the animations, in that order. While drawing,
// BoneMatrix combines a bone's offset with the matrix its frame points to, and all containers
// share one matrix palette that is refilled as needed.
const Mat4 kSkinIdentity;

// Without a device the skinning conversions work from default-constructed caps.
plat::GfxCaps DeviceCaps()
{
    plat::GfxDevice* device = GetGfxDevice();
    return device ? device->GetCaps() : plat::GfxCaps{};
}

// Null means either no name or no memory, so callers test the name first to tell them apart. The
// copy comes from new[] and is freed with delete[] in the Destroy methods.
char* CopyName(const char* name)
{
    if (!name) return nullptr;
    const size_t n = std::strlen(name) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, name, n);
    return copy;
}

plat::GfxMaterial DrawMaterial(const plat::MeshMaterial& m)
{
    plat::GfxMaterial out;
    out.diffuse = m.Diffuse;
    out.ambient = m.Diffuse;  // lit by the diffuse colour whatever the file says
    out.specular = m.Specular;
    out.emissive = m.Emissive;
    out.power = m.Power;
    return out;
}

// A missing handle gives a null texture, which clears the stage instead of leaving the previous
// material's texture bound.
plat::GfxBaseTexture* TextureOf(TextureHandle* handle) { return handle ? handle->texture : nullptr; }

// Used bone slots of a blended group: entries other than NoIndex.
u32 UsedBones(const plat::BoneCombination& bc, u32 influences)
{
    // Empty slots are not counted: ids {3, NoIndex, 7} with 3 influences give 2.
    u32 n = 0;
    for (u32 k = 0; k < influences && k < bc.BoneId.size(); ++k)
        if (bc.BoneId[k] != plat::NoIndex) ++n;
    return n;
}

}  // namespace

// Starting at a valid matrix lets a frame be drawn before any skinned object has bound its nodes
// to it.
SkinFrame::SkinFrame() : combined(&kSkinIdentity) {}

// CSkinObject::Clear points frames back at this matrix, which outlives every mesh and object.
const Mat4* SkinFrame::Identity() { return &kSkinIdentity; }

// ---- allocator ------------------------------------------------------------------

plat::Result CAllocateHierarchy::CreateFrame(const char* name, plat::MeshFrame** newFrame)
{
    if (!newFrame) return plat::ResultInvalidCall;
    *newFrame = nullptr;
    // Frames are created as SkinFrame here, which is what makes the casts from MeshFrame in the
    // rest of the code valid.
    SkinFrame* frame = new (std::nothrow) SkinFrame();
    if (!frame) return plat::ResultOutOfMemory;
    if (name) {
        frame->Name = CopyName(name);
        if (!frame->Name) {
            delete frame;
            return plat::ResultOutOfMemory;
        }
    }
    *newFrame = frame;
    return plat::ResultOk;
}

plat::Result CAllocateHierarchy::CreateMeshContainer(const char* name, const plat::MeshContainerData* meshData,
                                                     const plat::XMaterial* materials, const void*,
                                                     u32 numMaterials, const u32* adjacency,
                                                     const std::shared_ptr<plat::SkinInfo>& skinInfo,
                                                     plat::MeshContainer** newContainer)
{
    // The output is nulled before anything can fail and is set again only when the container is
    // complete.
    if (!newContainer) return plat::ResultInvalidCall;
    *newContainer = nullptr;
    // The steps below read and extend the FVF bits, so a mesh that reports none is refused, as is
    // anything but a plain mesh.
    if (!meshData || meshData->Type != plat::MeshTypeMesh || !meshData->pMesh || meshData->pMesh->GetFVF() == 0)
        return plat::ResultFail;

    SkinMeshContainer* c = new (std::nothrow) SkinMeshContainer();
    if (!c) return plat::ResultOutOfMemory;
    // Every failure from here on goes through this, so the half-built container is freed with
    // whatever it already holds. That relies on members not yet filled being null.
    auto fail = [&](plat::Result r) {
        DestroyMeshContainer(c);
        return r;
    };
    if (name && !(c->Name = CopyName(name))) return fail(plat::ResultOutOfMemory);

    const std::shared_ptr<plat::Mesh>& given = meshData->pMesh;
    c->MeshData.Type = plat::MeshTypeMesh;
    // Lighting needs normals, so a mesh without them is cloned with room for them and they are
    // computed. The given mesh is not altered.
    if (!(given->GetFVF() & plat::FvfNormal)) {
        std::shared_ptr<plat::Mesh> withNormals;
        if (plat::Failed(given->CloneMeshFVF(given->GetOptions(), given->GetFVF() | plat::FvfNormal, &withNormals)))
            return fail(plat::ResultFail);
        plat::ComputeNormals(withNormals.get());
        c->MeshData.pMesh = std::move(withNormals);
    } else {
        c->MeshData.pMesh = given;
    }

    // At least one material slot exists, so a mesh without materials can still be drawn through
    // slot 0.
    c->NumMaterials = numMaterials ? numMaterials : 1;
    c->numFaces = c->MeshData.pMesh->GetNumFaces();
    // Three neighbours per face: 100 faces need 300 entries.
    const size_t adjacencyCount = static_cast<size_t>(c->numFaces) * 3;
    c->pMaterials = new (std::nothrow) plat::XMaterial[c->NumMaterials];
    c->materials = new (std::nothrow) plat::GfxMaterial[c->NumMaterials];
    // The trailing parentheses null every handle. A failure halfway through the materials makes
    // DestroyMeshContainer visit all the slots, including those not reached.
    c->textures = new (std::nothrow) TextureHandle*[c->NumMaterials]();
    c->pAdjacency = new (std::nothrow) u32[adjacencyCount ? adjacencyCount : 1];
    if (!c->pMaterials || !c->materials || !c->textures || !c->pAdjacency) return fail(plat::ResultOutOfMemory);
    // Without adjacency from the caller, every edge is marked as having no neighbour.
    if (adjacency)
        std::copy_n(adjacency, adjacencyCount, c->pAdjacency);
    else
        std::fill_n(c->pAdjacency, adjacencyCount, plat::NoIndex);

    if (numMaterials == 0 || !materials) {
        plat::XMaterial& m = c->pMaterials[0];
        m.MatD3D = plat::MeshMaterial{};
        m.MatD3D.Diffuse = ColorF(0.5f, 0.5f, 0.5f, 0.0f);
        m.MatD3D.Specular = m.MatD3D.Diffuse;
        m.MatD3D.Ambient = ColorF();
        c->materials[0] = DrawMaterial(m.MatD3D);
        c->materials[0].ambient = m.MatD3D.Ambient;  // the grey default keeps its black ambient
        c->textures[0] = new (std::nothrow) TextureHandle();
        if (!c->textures[0]) return fail(plat::ResultOutOfMemory);
    } else {
        for (u32 i = 0; i < c->NumMaterials; ++i) {
            c->pMaterials[i] = materials[i];
            TextureHandle* t = new (std::nothrow) TextureHandle();
            if (!t) return fail(plat::ResultOutOfMemory);
            // Stored before the texture is loaded, so the container already owns the handle if a
            // later slot fails.
            c->textures[i] = t;
            std::string& file = c->pMaterials[i].textureFilename;
            if (!file.empty()) {
                // Textures follow their mesh: key 0 reads a plain file, any other key is the one
                // the mesh itself was loaded with.
                if (assetKey == 0)
                    t->LoadFile(file.c_str());
                else
                    t->LoadScrambledDefault(file.c_str(), assetKey);
                // The handle now stands for the texture, so the container does not keep the file
                // name.
                file.clear();
            }
            c->pMaterials[i].MatD3D.Ambient = c->pMaterials[i].MatD3D.Diffuse;
            c->materials[i] = DrawMaterial(c->pMaterials[i].MatD3D);
        }
    }

    if (skinInfo) {
        c->pSkinInfo = skinInfo;
        // The original stays as the source for every conversion, because GenerateSkinnedMesh
        // replaces MeshData.pMesh. RebuildSkinning can therefore change the method without reading
        // the file again.
        c->origMesh = c->MeshData.pMesh;
        const u32 bones = skinInfo->GetNumBones();
        plat::Result r = plat::ResultFail;
        // The skinning conversions are the load's biggest step: memory
        // running short there refuses the mesh.
        try {
            c->boneOffsets.resize(bones);
            for (u32 b = 0; b < bones; ++b)
                if (const Mat4* offset = skinInfo->GetBoneOffsetMatrix(b)) c->boneOffsets[b] = *offset;
            // Without an owner r keeps its failure value, so a skinned container is refused
            // instead of being left unconverted.
            if (owner) r = owner->GenerateSkinnedMesh(c);
        } catch (const std::bad_alloc&) {
            r = plat::ResultOutOfMemory;
        }
        if (plat::Failed(r)) return fail(r);
    }
    *newContainer = c;
    return plat::ResultOk;
}

plat::Result CAllocateHierarchy::DestroyFrame(plat::MeshFrame* frame)
{
    // Frees the frame and its name. The child frames and mesh containers are left to FrameDestroy,
    // which walks the tree.
    if (!frame) return plat::ResultOk;
    delete[] frame->Name;
    delete static_cast<SkinFrame*>(frame);
    return plat::ResultOk;
}

plat::Result CAllocateHierarchy::DestroyMeshContainer(plat::MeshContainer* container)
{
    if (!container) return plat::ResultOk;
    SkinMeshContainer* c = static_cast<SkinMeshContainer*>(container);
    delete[] c->Name;
    delete[] c->pAdjacency;
    delete[] c->pMaterials;
    if (c->textures) {
        // The loop trusts NumMaterials to match the arrays the container owns, so a container must
        // not be destroyed while a MaterialSwap is in force.
        for (u32 i = 0; i < c->NumMaterials; ++i) {
            if (!c->textures[i]) continue;
            // The texture is released through its handle before the handle itself is deleted.
            c->textures[i]->Release();
            delete c->textures[i];
        }
        delete[] c->textures;
    }
    delete[] c->materials;
    delete c;
    return plat::ResultOk;
}

// ---- loading ----------------------------------------------------------------------

SkinXMesh::SkinXMesh() = default;

SkinXMesh::~SkinXMesh() { Release(); }

void SkinXMesh::Release()
{
    // Brings the mesh back to its empty state, so it can be called repeatedly and before each
    // load. Skinned objects built over the mesh keep SkinNode::frame pointers into the freed tree
    // and must be set up again.
    fileCounts = {};
    if (rootFrame) {
        // The allocator is needed here just for its Destroy methods, so its key does not matter.
        CAllocateHierarchy allocator(this, 0);
        plat::FrameDestroy(rootFrame, &allocator);
        rootFrame = nullptr;
    }
    boneMatrices.clear();
    boneMatrices.shrink_to_fit();
    boneMatrixCapacity = 0;
    animController.reset();
    allFrames.clear();
    meshFrames.clear();
    animations.clear();
}

bool SkinXMesh::LoadFromFile(const char* path, u32 method, MeshBudget* budget)
{
    Release();
    // Set before parsing, because the allocator converts each skinned container while the
    // hierarchy is still being read.
    skinningMethod = method;
    if (!path) return false;
    // A budget has to see the file's bytes, so this case takes the in-memory route with key 0.
    if (budget) return LoadImage(path, 0, budget) != 0;
    CAllocateHierarchy allocator(this, 0);
    plat::MeshFrame* root = nullptr;
    if (plat::Failed(plat::LoadMeshHierarchyFromX(path, plat::MeshManaged, &allocator, &root, &animController)) ||
        !root) {
        // The parser may have produced a controller even though no usable root came back.
        animController.reset();
        return false;
    }
    rootFrame = static_cast<SkinFrame*>(root);
    return FinishLoad();
}

int SkinXMesh::LoadScrambled(const char* path, u32 key, u32 method, MeshBudget* budget)
{
    // An earlier hierarchy would otherwise be lost with its meshes.
    Release();
    // LoadImage converts skins as it parses, so the method has to be known first.
    skinningMethod = method;
    if (!path) return 0;
    return LoadImage(path, key, budget);
}

int SkinXMesh::LoadImage(const char* path, u32 key, MeshBudget* budget)
{
    FileBuffer file;
    if (!file.Load(path) || !file.data) {
        plat::ReportLoadFailure(path, "cannot be read");
        return 0;
    }
    // Has to come before the budget check and the parser, both of which read the bytes in place.
    file.XorWords(key);
    std::string why;
    // The budget is asked before parsing, so a file that exceeds it is turned away before its
    // meshes and skins take up memory.
    if (budget && !budget->Admit(path, file.data, file.size, &fileCounts, &why)) {
        // The owner of a refused budget reports it in its own words.
        if (!budget->Refused()) plat::ReportLoadFailure(path, why.c_str());
        return 0;
    }
    CAllocateHierarchy allocator(this, key);
    plat::MeshFrame* root = nullptr;
    const plat::Result r = plat::LoadMeshHierarchyFromXInMemory(file.data, file.size, plat::MeshManaged, &allocator,
                                                                &root, &animController, &why);
    // The image is no longer needed once it is parsed; dropping it here keeps it from adding to
    // the memory FinishLoad uses. The error text in why is a separate string and stays usable.
    file.Clear();
    if (plat::Failed(r) || !root) {
        plat::ReportLoadFailure(path, why.empty() ? "is no skinned mesh the game can use" : why.c_str());
        animController.reset();
        return 0;
    }
    // Stored before FinishLoad, which looks bones up from rootFrame and, on failure, frees the
    // tree through it.
    rootFrame = static_cast<SkinFrame*>(root);
    try {
        return FinishLoad() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        // Frees the tree together with frame lists or animations that were only partly built.
        Release();
        plat::ReportLoadFailure(path, "out of memory");
        return 0;
    }
}

bool SkinXMesh::FinishLoad()
{
    // A bone that names no frame could never be posed: the mesh is refused.
    if (!LinkBoneFrames(rootFrame)) {
        Release();
        return false;
    }
    // Fills allFrames first, because ConvertAnimations makes one track for each entry.
    CollectFrames(rootFrame, 0);
    ConvertAnimations();
    return true;
}

bool SkinXMesh::LinkBoneFrames(plat::MeshFrame* frame)
{
    // Siblings are handled by the loop and children by recursion, so the recursion is as deep as
    // the tree and not as long as a row of siblings.
    for (; frame; frame = frame->pFrameSibling) {
        for (plat::MeshContainer* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            SkinMeshContainer* c = static_cast<SkinMeshContainer*>(mc);
            if (!c->pSkinInfo) continue;
            // Cleared so that a second run replaces the links. Entry b must keep matching bone b,
            // since BoneMatrix uses one index for boneFrames and boneOffsets.
            c->boneFrames.clear();
            const u32 bones = c->pSkinInfo->GetNumBones();
            for (u32 b = 0; b < bones; ++b) {
                const char* boneName = c->pSkinInfo->GetBoneName(b);
                // The search starts at the root and not at this frame, because a bone can sit
                // anywhere in the hierarchy.
                plat::MeshFrame* found = boneName ? plat::FrameFind(rootFrame, boneName) : nullptr;
                if (!found) return false;
                c->boneFrames.push_back(static_cast<SkinFrame*>(found));
            }
        }
        if (!LinkBoneFrames(frame->pFrameFirstChild)) return false;
    }
    return true;
}

void SkinXMesh::CollectFrames(SkinFrame* frame, u32 depth)
{
    for (; frame; frame = static_cast<SkinFrame*>(frame->pFrameSibling)) {
        // Depth first: root A with children B and C and sibling D gives A, B, C, D.
        // CSkinObject::SetMesh builds its nodes in the same order, and the two lists are paired by
        // index, so changing one means changing both.
        allFrames.push_back(frame);
        if (frame->pMeshContainer) meshFrames.push_back(frame);
        CollectFrames(static_cast<SkinFrame*>(frame->pFrameFirstChild), depth + 1);
    }
}

void SkinXMesh::ConvertAnimations()
{
    if (!animController) return;
    const u32 sets = animController->GetNumAnimationSets();
    for (u32 i = 0; i < sets; ++i) {
        std::shared_ptr<plat::KeyframedAnimationSet> set;
        // A set that cannot be fetched is skipped, so an index into animations may be lower than
        // the controller's index for the same set.
        if (plat::Failed(animController->GetAnimationSet(i, &set)) || !set) continue;
        auto anim = std::make_unique<SkinAnimation>();
        anim->name = set->GetName();
        anim->ticksPerSecond = set->GetSourceTicksPerSecond();
        anim->period = set->GetPeriod();
        // Frames the set does not animate still get an empty track, which keeps tracks[j] in step
        // with allFrames[j].
        for (size_t j = 0; j < allFrames.size(); ++j) {
            auto track = std::make_unique<SkinAnimTrack>();
            u32 index = 0;
            const char* frameName = allFrames[j]->Name;
            if (frameName && plat::Succeeded(set->GetAnimationIndexByName(frameName, &index))) {
                std::vector<plat::KeyQuaternion> rot(set->GetNumRotationKeys(index));
                std::vector<plat::KeyVector3> scale(set->GetNumScaleKeys(index));
                std::vector<plat::KeyVector3> move(set->GetNumTranslationKeys(index));
                set->GetRotationKeys(index, rot);
                set->GetScaleKeys(index, scale);
                set->GetTranslationKeys(index, move);
                // The file stores the conjugate rotation.
                for (plat::KeyQuaternion& k : rot) k.Value.w = -k.Value.w;
                const size_t n = rot.size();
                for (size_t k = 0; k < n; ++k) {
                    // Neighbours beyond either end are replaced by key k itself. With 3 keys, k =
                    // 0 uses keys 0, 0, 1, 2 and k = 2 uses 1, 2, 2, 2.
                    const size_t k0 = k > 0 ? k - 1 : 0;
                    const size_t k2 = k + 1 < n ? k + 1 : k;
                    const size_t k3 = k + 2 < n ? k + 2 : k;
                    SkinRotKey key;
                    key.time = rot[k].Time;
                    key.value = rot[k].Value;
                    // Works on the values whose w was flipped above. Negating w gives the
                    // conjugate up to overall sign, so it is the same inverse rotation: (0, 0,
                    // 0.707, -0.707) turns like (0, 0, -0.707, 0.707). Flipping after this call
                    // would leave a, b and c belonging to other rotations.
                    plat::QuaternionSquadSetup(&key.a, &key.b, &key.c, &rot[k0].Value, &rot[k].Value, &rot[k2].Value,
                                               &rot[k3].Value);
                    track->rotationKeys.push_back(key);
                }
                for (const plat::KeyVector3& k : scale) track->scaleKeys.push_back({k.Time, k.Value, 0});
                for (const plat::KeyVector3& k : move) track->translationKeys.push_back({k.Time, k.Value, 0});
            }
            anim->tracks.push_back(std::move(track));
        }
        animations.push_back(std::move(anim));
    }
}

// ---- skinning conversions ----------------------------------------------------------

template <class Fn>
void SkinXMesh::ForEachContainer(Fn fn)
{
    // Containers of a frame, then its first child's subtree, then its next
    // sibling's: the same order as the frame lists.
    for (SkinFrame* frame : allFrames)
        for (plat::MeshContainer* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer)
            fn(static_cast<SkinMeshContainer*>(mc), frame);
}

void SkinXMesh::RebuildSkinning(u32 method)
{
    // Each skin is converted again from its origMesh. A container that fails ends up without a
    // mesh, and the draw methods skip it while the others still draw.
    skinningMethod = method;
    ForEachContainer([this](SkinMeshContainer* c, SkinFrame*) {
        if (c->pSkinInfo && plat::Failed(GenerateSkinnedMesh(c))) c->MeshData.pMesh.reset();
    });
}

bool SkinXMesh::ReservePalette(u32 count)
{
    // The palette only grows and is shared by all containers. Growing does not carry old matrices
    // over, so a caller must fill its entries after this call; on failure the old palette stays as
    // it was.
    if (count <= boneMatrixCapacity) return true;
    std::vector<Mat4> grown;
    try {
        grown.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    boneMatrices.swap(grown);
    boneMatrixCapacity = count;
    return true;
}

plat::Result SkinXMesh::GenerateSkinnedMesh(SkinMeshContainer* c)
{
    // Containers without a skin keep the mesh they have, and that counts as success.
    if (!c || !c->pSkinInfo || !c->origMesh) return plat::ResultOk;
    const plat::GfxCaps caps = DeviceCaps();
    // The old result goes first, so a failure below leaves no mesh that disagrees with the new
    // group data.
    c->MeshData.pMesh.reset();
    c->boneCombinations.clear();
    const plat::SkinInfo& skin = *c->pSkinInfo;
    const u32 bones = skin.GetNumBones();
    // The length must equal what CreateMeshContainer allocated for pAdjacency, three entries per
    // face.
    const std::span<const u32> adjacency(c->pAdjacency, static_cast<size_t>(c->numFaces) * 3);
    std::shared_ptr<plat::Mesh> mesh;

    switch (skinningMethod) {
    case kSkinBlended: {
        plat::Result r = skin.ConvertToBlendedMesh(c->origMesh.get(), plat::MeshManaged | plat::MeshOptVertexCache,
                                                   adjacency, {}, nullptr, nullptr, &c->numInfluences,
                                                   &c->numAttributeGroups, &c->boneCombinations, &mesh);
        if (plat::Failed(r)) return r;
        if (!mesh) return plat::ResultFail;
        // Equal to the group count means that no group needs software processing.
        c->firstSoftwareGroup = c->numAttributeGroups;
        for (u32 g = 0; g < c->numAttributeGroups && g < c->boneCombinations.size(); ++g) {
            // With a device limit of 2 and groups using 2, 1, 3 and 2 bones, firstSoftwareGroup
            // becomes 2. Group 3 lies after it but is tested again when drawn.
            if (UsedBones(c->boneCombinations[g], c->numInfluences) > caps.maxVertexBlendMatrices) {
                c->firstSoftwareGroup = g;
                break;
            }
        }
        if (c->firstSoftwareGroup < c->numAttributeGroups) {
            std::shared_ptr<plat::Mesh> clone;
            // Direct3D wants vertex buffers created for software processing when they are drawn
            // that way, so the mesh is cloned with that flag as soon as one group needs it.
            r = mesh->CloneMeshFVF(mesh->GetOptions() | plat::MeshSoftwareProcessing, mesh->GetFVF(), &clone);
            if (plat::Failed(r)) return r;
            mesh = std::move(clone);
        }
        break;
    }
    case kSkinIndexed:
    case kSkinIndexedEffect: {
        // A skin with fewer bones than the palette size gets a palette as long as its bone list.
        // Larger skins are split into groups that each fit the palette.
        c->numPaletteEntries = std::min(kSkinPaletteSize, bones);
        u32 flags;
        // Without vertex shader 1.1 the skinning shader has to run on the CPU, so the mesh stays
        // in system memory and the draw switches to software processing.
        if (caps.vertexShaderVersion >= plat::GfxVertexShaderVersion(1, 1)) {
            c->useSoftwareVP = 0;
            flags = plat::MeshOptVertexCache | plat::MeshManaged;
        } else {
            c->useSoftwareVP = 1;
            flags = plat::MeshOptVertexCache | plat::MeshSystemMem;
        }
        plat::Result r = skin.ConvertToIndexedBlendedMesh(c->origMesh.get(), flags, c->numPaletteEntries, adjacency,
                                                          {}, nullptr, nullptr, &c->numInfluences,
                                                          &c->numAttributeGroups, &c->boneCombinations, &mesh);
        if (plat::Failed(r)) return r;
        if (!mesh) return plat::ResultFail;
        // Keeps the position and blend weight part and forces one normal, one texture coordinate
        // set and byte indices in the last weight, so every mesh reaches the effect in the same
        // layout.
        const u32 fvf = (mesh->GetFVF() & plat::FvfPositionMask) | plat::FvfNormal | plat::FvfTex1 |
                        plat::FvfLastBetaUByte4;
        if (fvf != mesh->GetFVF()) {
            std::shared_ptr<plat::Mesh> clone;
            r = mesh->CloneMeshFVF(mesh->GetOptions(), fvf, &clone);
            if (plat::Failed(r)) return r;
            mesh = std::move(clone);
        }
        std::vector<plat::VertexElement> decl = mesh->GetDeclaration();
        // The index field changes from four bytes to a colour, which is the same size. Updating
        // the declaration is therefore enough and the vertex data is left alone.
        for (plat::VertexElement& e : decl)
            if (e.usage == plat::UsageBlendIndices && e.usageIndex == 0) e.type = plat::DeclColor;
        r = mesh->UpdateSemantics(decl);
        if (plat::Failed(r)) return r;
        if (!ReservePalette(bones)) return plat::ResultOutOfMemory;
        break;
    }
    case kSkinSoftware: {
        // A separate copy is needed because SoftwareSkin writes posed vertices into it on each
        // draw, while origMesh must keep the unposed ones.
        plat::Result r = c->origMesh->CloneMeshFVF(plat::MeshManaged, c->origMesh->GetFVF(), &mesh);
        if (plat::Failed(r)) return r;
        if (!mesh) return plat::ResultFail;
        u32 count = 0;
        // The first call asks for the number of ranges and the second fills them.
        mesh->GetAttributeTable(nullptr, &count);
        c->attributeTable.assign(count, plat::AttributeRange{});
        if (count) mesh->GetAttributeTable(c->attributeTable.data(), &count);
        if (c->attributeTable.empty()) {
            // A mesh straight from the file has no table yet: one range per
            // material, drawn by its attribute id.
            for (u32 i = 0; i < c->NumMaterials; ++i) {
                plat::AttributeRange range;
                range.AttribId = i;
                c->attributeTable.push_back(range);
            }
        }
        // In this method a group is one entry of the attribute table, not a bone combination.
        c->numAttributeGroups = static_cast<u32>(c->attributeTable.size());
        if (!ReservePalette(bones)) return plat::ResultOutOfMemory;
        break;
    }
    default:
        // An unknown method reports success but leaves the container without a mesh, so nothing is
        // drawn for it.
        return plat::ResultOk;
    }
    // Reached only when every step worked, so the container never holds a half-converted mesh.
    c->MeshData.pMesh = std::move(mesh);
    return plat::ResultOk;
}

// ---- drawing ------------------------------------------------------------------------

Mat4 SkinXMesh::BoneMatrix(const SkinMeshContainer* c, u32 bone)
{
    Mat4 out;
    // A bone out of range or without a frame yields the default matrix, so callers need no check
    // of their own.
    if (bone >= c->boneOffsets.size() || bone >= c->boneFrames.size() || !c->boneFrames[bone]) return out;
    const Mat4* combined = c->boneFrames[bone]->combined ? c->boneFrames[bone]->combined : &kSkinIdentity;
    // The offset takes a vertex from mesh space into the bone's space, and combined then takes it
    // to where the frame is posed. For bound frames that already includes the object's world
    // matrix.
    plat::MatrixMultiply(&out, &c->boneOffsets[bone], combined);
    return out;
}

bool SkinXMesh::SoftwareSkin(SkinMeshContainer* c)
{
    plat::Mesh* mesh = c->MeshData.pMesh.get();
    // origMesh is the input and MeshData.pMesh the output, so both must exist, and the output is a
    // plain copy only under the software method.
    if (!c->pSkinInfo || !c->origMesh || !mesh || skinningMethod != kSkinSoftware) return false;
    const u32 bones = c->pSkinInfo->GetNumBones();
    // Another container may have left the palette smaller than this skin needs.
    if (!ReservePalette(bones)) return false;
    for (u32 b = 0; b < bones; ++b) boneMatrices[b] = BoneMatrix(c, b);
    return plat::Succeeded(c->pSkinInfo->UpdateSkinnedMesh(std::span<const Mat4>(boneMatrices.data(), bones), {},
                                                           c->origMesh.get(), mesh));
}

void SkinXMesh::DrawMeshContainer(SkinMeshContainer* c, SkinFrame* frame)
{
    plat::GfxDevice* device = GetGfxDevice();
    plat::Mesh* mesh = c->MeshData.pMesh.get();
    if (!device || !mesh) return;
    plat::SetMeshDevice(device);
    // Does no range check, so each caller must make sure that id is below NumMaterials.
    auto bindMaterial = [&](u32 id) {
        device->SetMaterial(c->materials[id]);
        device->SetTexture(0, TextureOf(c->textures[id]));
    };

    if (!c->pSkinInfo) {
        // A rigid mesh is placed by its frame's matrix alone, and subset i uses material i.
        device->SetTransform(plat::GfxTransform::World, frame->combined ? *frame->combined : kSkinIdentity);
        for (u32 i = 0; i < c->NumMaterials; ++i) {
            bindMaterial(i);
            mesh->DrawSubset(i);
        }
        return;
    }

    switch (skinningMethod) {
    case kSkinBlended: {
        const u32 maxBlend = device->GetCaps().maxVertexBlendMatrices;
        // Highest blend matrix a group uses.
        auto lastUsed = [&](const plat::BoneCombination& bc) {
            u32 n = 0;
            // Remembers the position of the last used slot, not a count: ids {5, 8, 9} give 2 and
            // a single bone gives 0.
            for (u32 k = 0; k < c->numInfluences && k < bc.BoneId.size(); ++k)
                if (bc.BoneId[k] != plat::NoIndex) n = k;
            return n;
        };
        auto needsSoftware = [&](u32 g, const plat::BoneCombination& bc) {
            // lastUsed is an index, so one is added to compare it with the device's matrix count.
            // With a limit of 2, ids {5, 8, 9} need 3 matrices and go to software, while {5, 8}
            // stay in hardware.
            return g >= c->firstSoftwareGroup && lastUsed(bc) + 1 > maxBlend;
        };
        auto setGroup = [&](const plat::BoneCombination& bc) {
            for (u32 k = 0; k < c->numInfluences && k < bc.BoneId.size(); ++k)
                if (bc.BoneId[k] != plat::NoIndex)
                    device->SetTransform(plat::GfxWorldMatrix(k), BoneMatrix(c, bc.BoneId[k]));
            // Direct3D counts blend weights here, one fewer than the matrices because the last
            // weight is implied. The slot index fits as it is: 3 matrices give 2, and one bone
            // gives 0, which turns blending off.
            device->SetRenderState(plat::GfxRenderState::VertexBlend, lastUsed(bc));
        };
        // Groups with more matrices than the device blends are drawn once,
        // by the software pass below, not twice.
        for (u32 g = 0; g < c->numAttributeGroups && g < c->boneCombinations.size(); ++g) {
            const plat::BoneCombination& bc = c->boneCombinations[g];
            // Skips groups whose material is missing from the list in use, which may be a caller's
            // shorter one, and groups left to the software pass.
            if (bc.AttribId >= c->NumMaterials || needsSoftware(g, bc)) continue;
            setGroup(bc);
            bindMaterial(bc.AttribId);
            mesh->DrawSubset(g);
        }
        if (c->firstSoftwareGroup < c->numAttributeGroups) {
            device->SetSoftwareVertexProcessing(true);
            // NoIndex matches no valid material, so the first group drawn here binds its own.
            u32 lastMaterial = plat::NoIndex;
            for (u32 g = c->firstSoftwareGroup; g < c->numAttributeGroups && g < c->boneCombinations.size(); ++g) {
                const plat::BoneCombination& bc = c->boneCombinations[g];
                if (bc.AttribId >= c->NumMaterials || !needsSoftware(g, bc)) continue;
                setGroup(bc);
                // Neighbouring groups with the same material share one binding.
                if (bc.AttribId != lastMaterial) {
                    bindMaterial(bc.AttribId);
                    lastMaterial = bc.AttribId;
                }
                mesh->DrawSubset(g);
            }
            device->SetSoftwareVertexProcessing(false);
        }
        // Blending is device state and would otherwise affect whatever is drawn next.
        device->SetRenderState(plat::GfxRenderState::VertexBlend, 0);
        break;
    }
    case kSkinSoftware: {
        // The vertices are posed again for every draw, because objects sharing the mesh each bring
        // their own frame matrices.
        if (!SoftwareSkin(c)) return;
        // The skinned vertices already include the object's world matrix through the bones, so a
        // further transform would move them twice.
        device->SetTransform(plat::GfxTransform::World, kSkinIdentity);
        for (u32 r = 0; r < c->numAttributeGroups && r < c->NumMaterials && r < c->attributeTable.size(); ++r) {
            const u32 id = c->attributeTable[r].AttribId;
            if (id >= c->NumMaterials) continue;
            bindMaterial(id);
            // Draws by the range's attribute id, not its position in the table, because the id
            // names both the subset and the material.
            mesh->DrawSubset(id);
        }
        break;
    }
    default:
        break;  // the indexed methods draw only through the effect
    }
}

void SkinXMesh::DrawMeshContainerWithEffect(ShaderBase* shader, SkinMeshContainer* c)
{
    plat::Mesh* mesh = c->MeshData.pMesh.get();
    // Rigid containers and skins converted for another method are passed over without drawing.
    if (!shader || !shader->effect || !c->pSkinInfo || skinningMethod != kSkinIndexedEffect || !mesh) return;
    plat::GfxDevice* device = GetGfxDevice();
    plat::SetMeshDevice(device);
    const bool software = c->useSoftwareVP && device;
    if (software) device->SetSoftwareVertexProcessing(true);
    if (!ReservePalette(std::max(c->numPaletteEntries, 1u))) return;

    plat::Effect* effect = shader->effect.get();
    u32 passes = 0;
    effect->Begin(&passes, 0);
    effect->BeginPass(0);
    for (u32 g = 0; g < c->numAttributeGroups && g < c->boneCombinations.size(); ++g) {
        const plat::BoneCombination& bc = c->boneCombinations[g];
        // Leaves the loop and not the method, so that EndPass and End still close the effect.
        if (bc.AttribId >= c->NumMaterials) break;
        // The palette is filled per group: slot k of a group means bone BoneId[k], so the same
        // slot can hold different bones in the next group. Unused slots keep their earlier
        // contents.
        for (u32 k = 0; k < c->numPaletteEntries && k < bc.BoneId.size(); ++k)
            if (bc.BoneId[k] != plat::NoIndex) boneMatrices[k] = BoneMatrix(c, bc.BoneId[k]);
        effect->SetMatrixArray("mWorldMatrixArray", boneMatrices.data(), c->numPaletteEntries);
        shader->SetMaterial(&c->materials[bc.AttribId], c->textures[bc.AttribId]);
        // The effect receives one less than the number of influences, so 4 influences are passed
        // as 3.
        effect->SetInt("CurNumBones", static_cast<int>(c->numInfluences) - 1);
        // Parameters changed inside an open pass reach the device only after this call; without it
        // a group would draw with the previous bones and material.
        effect->CommitChanges();
        mesh->DrawSubset(g);
    }
    effect->EndPass();
    effect->End();
    if (software) device->SetSoftwareVertexProcessing(false);
}

namespace {

// Swaps a caller's material list into a container for one draw.
struct MaterialSwap {
    // The saved values are the container's own arrays. They must be back in place before the
    // container is destroyed, or it would free the caller's arrays.
    SkinMeshContainer* c;
    plat::GfxMaterial* materials;
    TextureHandle** textures;
    u32 count;
    MaterialSwap(SkinMeshContainer* c, const plat::GfxMaterial* m, TextureHandle** t, u32 n)
        : c(c), materials(c->materials), textures(c->textures), count(c->NumMaterials)
    {
        // Without a complete list the container draws with its own materials, and the destructor
        // then writes back the same values.
        if (!m || !t) return;
        c->materials = const_cast<plat::GfxMaterial*>(m);
        c->textures = t;
        // The count changes along with the arrays, because the draw methods use it as the bound
        // for both.
        c->NumMaterials = n;
    }
    ~MaterialSwap()
    {
        // Restoring in the destructor also covers the early returns inside the draw methods.
        c->materials = materials;
        c->textures = textures;
        c->NumMaterials = count;
    }
};

}  // namespace

void SkinXMesh::Draw(const plat::GfxMaterial* materials, TextureHandle** textures, u32 count)
{
    for (SkinFrame* frame : meshFrames)
        for (plat::MeshContainer* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            SkinMeshContainer* c = static_cast<SkinMeshContainer*>(mc);
            // Created anew for each container, so its own materials return before the next one is
            // drawn. Posed objects must have called BindBoneMatrices first, or the frames still
            // show another object's pose.
            MaterialSwap swap(c, materials, textures, count);
            DrawMeshContainer(c, frame);
        }
}

void SkinXMesh::DrawWithEffect(ShaderBase* shader, const plat::GfxMaterial* materials, TextureHandle** textures,
                               u32 count)
{
    // The technique is set once for all containers, since they are drawn with the same effect.
    if (!shader || !shader->effect) return;
    // Only the two wrappers with a skinned technique can draw skins.
    if (auto* basic = dynamic_cast<Shader_Basic*>(shader))
        shader->effect->SetTechnique(basic->hSkinBasic);
    else if (auto* reflection = dynamic_cast<Shader_Reflection*>(shader))
        shader->effect->SetTechnique(reflection->hSkin);
    else
        return;
    for (SkinFrame* frame : meshFrames)
        for (plat::MeshContainer* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            SkinMeshContainer* c = static_cast<SkinMeshContainer*>(mc);
            MaterialSwap swap(c, materials, textures, count);
            DrawMeshContainerWithEffect(shader, c);
        }
}

void SkinXMesh::DrawShadowWithEffect(ShaderBase* shader)
{
    // Sets no technique, so the caller must have chosen one on the effect. The containers draw
    // with their own materials, as no list is swapped in.
    if (!shader || !shader->effect) return;
    for (SkinFrame* frame : meshFrames)
        for (plat::MeshContainer* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer)
            DrawMeshContainerWithEffect(shader, static_cast<SkinMeshContainer*>(mc));
}
