/*
 * Loads a mesh with its materials and textures, draws it, and answers ray and sphere queries
 * against a copy of its triangles. The load calls release the old contents, read the file and end
 * in Finish, which checks the data and fills the material slots. Bounds and collision triangles
 * are separate steps that the caller runs after loading and again after processing changes the
 * mesh. Queries read the triangles and their four-lane blocks, not the mesh. Sphere push-out takes
 * two calls sharing one queue: faces first, then the edges and corners of the triangles queued.
 */
#include "engine/graphics/MeshObject.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/MatrixHelpers.h"
#include "engine/graphics/MeshBudget.h"
#include "engine/graphics/Shaders.h"
#include "engine/graphics/TextureManager.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/Effect.h"
#include "platform/math/Math.h"
#include "platform/gfx/TextureFile.h"
#include "platform/math/FourLanes.h"

namespace {

// Each thread has its own text, so a load on one thread does not overwrite the reason another is
// about to read.
thread_local std::string t_loadError;

// Meshes draw on the graphics object's device of the moment.
const bool g_deviceSourceSet = (plat::SetMeshDeviceSource(&GetGfxDevice), true);

// The name the size-levelled loaders share for materials without a usable texture.
constexpr const char* kDummyTexture = "dammy";

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    Vec3 r;
    plat::Vec3Cross(&r, &a, &b);
    return r;
}

float Dot(const Vec3& a, const Vec3& b) { return plat::Vec3Dot(&a, &b); }

// Reads a file whole and unscrambles it; empty when it cannot be read.
bool ReadScrambled(const char* name, u32 key, FileBuffer& out)
{
    if (!name || !out.Load(name)) return false;
    out.XorWords(key);
    return true;
}

// Reads a scrambled X file into a mesh; the memory image goes as soon as the
// mesh is made. Failures leave their reason in t_loadError.
bool LoadScrambledMesh(const char* fileName, u32 key, plat::LoadedMesh& loaded, MeshBudget* budget)
{
    FileBuffer file;
    if (!ReadScrambled(fileName, key, file)) {
        t_loadError = std::string("cannot read '") + (fileName ? fileName : "") + "'";
        if (fileName) plat::ReportLoadFailure(fileName, "cannot be read");
        return false;
    }
    // The budget is asked before the mesh is built, so an oversized file is turned away at the
    // cost of its file image alone.
    if (budget && !budget->Admit(fileName, file.data, file.size, nullptr, &t_loadError)) {
        // The owner of a refused budget reports it in its own words.
        if (!budget->Refused()) plat::ReportLoadFailure(fileName, t_loadError.c_str());
        return false;
    }
    if (plat::LoadMeshFromXInMemory(file.data, file.size, plat::MeshManaged, loaded, &t_loadError)) return true;
    plat::ReportLoadFailure(fileName, t_loadError.c_str());
    return false;
}

// Nearest hit wins; a tie keeps the earlier one.
void KeepNearest(bool hit, float d, u32 i, int* any, float* best, u32* bestIndex)
{
    if (!hit) return;
    // best holds nothing meaningful until any is set, hence the first test. Distances 5, 3, 3 for
    // triangles 0, 1, 2 leave triangle 1 as the result.
    if (!*any || *best > d) {
        *best = d;
        *bestIndex = i;
    }
    *any = 1;
}

void Push(Vec3* centre, Vec3* pushDir, Vec3 d, float depth)
{
    // d runs from the touched point to the centre. With radius 2 and d = (0, 0.5, 0) the depth is
    // 1.5, and the centre ends exactly 2 away from the point.
    d = Vec3Normalized(d) * depth;
    *pushDir += d;
    *centre += d;
}

}  // namespace

const char* MeshObject::LastLoadError()
{
    // The pointer is into this thread's string, so copy the text before the thread loads another
    // mesh.
    return t_loadError.c_str();
}

// ---- loading -------------------------------------------------------------------

int MeshObject::Load(const char* fileName, u32 textureLevel, TextureManager* manager, MeshBudget* budget)
{
    // Releasing first means a failed load leaves an empty object, and Finish can overwrite the
    // array pointers without leaking the old ones.
    Release();
    t_loadError.clear();
    plat::LoadedMesh loaded;
    // With a budget the file is read whole into memory, because its counts must be admitted before
    // the mesh is built. Without one the library loads straight from the path.
    if (budget ? !LoadScrambledMesh(fileName, 0, loaded, budget)
               : !plat::LoadMeshFromX(fileName, plat::MeshManaged, loaded, &t_loadError))
        return 0;
    return Finish(loaded, TextureSource::File, textureLevel, 0, manager);
}

int MeshObject::LoadScrambled(const char* fileName, u32 key, TextureManager* manager, MeshBudget* budget)
{
    Release();
    t_loadError.clear();
    plat::LoadedMesh loaded;
    if (!LoadScrambledMesh(fileName, key, loaded, budget)) return 0;
    // The level passed here has no effect: Finish loads the textures of a Scrambled source at
    // their own size.
    return Finish(loaded, TextureSource::Scrambled, 0, key, manager);
}

int MeshObject::LoadScrambledWithTextures(const char* fileName, u32 textureLevel, u32 key, TextureManager* manager,
                                          MeshBudget* budget)
{
    Release();
    t_loadError.clear();
    plat::LoadedMesh loaded;
    if (!LoadScrambledMesh(fileName, key, loaded, budget)) return 0;
    // The same key unscrambles the mesh and the texture files it names, and the level shrinks
    // those textures.
    return Finish(loaded, TextureSource::ScrambledSized, textureLevel, key, manager);
}

// The checks come before any member is touched, and the mesh is moved in last. A refusal therefore
// leaves the object as Release left it, with the reason in t_loadError.
int MeshObject::Finish(plat::LoadedMesh& loaded, TextureSource source, u32 textureLevel, u32 key,
                       TextureManager* manager)
{
    const u32 count = static_cast<u32>(loaded.materials.size());
    // Callers keep fixed tables of materials; a bigger mesh would run past them.
    if (count > MaxMaterials) {
        t_loadError = "mesh has " + std::to_string(count) + " materials, more than " + std::to_string(MaxMaterials);
        return 0;
    }
    // The level becomes a shift count below, and shifting a 32-bit value by 32 or more is
    // undefined. NoTextures is let through because it means no shift at all.
    if (source != TextureSource::Scrambled && textureLevel != NoTextures && textureLevel > 31) {
        t_loadError = "texture level " + std::to_string(textureLevel) + " is not supported";
        return 0;
    }
    // Every face must name a material the mesh has, or no subset would draw it.
    const u32* attr = loaded.mesh->AttributeData();
    // A mesh without materials skips the loop, since with a count of 0 every face would fail the
    // test.
    for (u32 f = 0; f < loaded.mesh->GetNumFaces() && count > 0; ++f) {
        if (attr[f] >= count) {
            t_loadError = "face " + std::to_string(f) + " names material " + std::to_string(attr[f]) + " of " +
                          std::to_string(count);
            return 0;
        }
    }
    materials = new (std::nothrow) plat::GfxMaterial[count ? count : 1];
    // The trailing parentheses set each slot to null, so a slot not yet filled is never a stray
    // pointer.
    textures = new (std::nothrow) TextureHandle*[count ? count : 1]();
    if (!materials || !textures) {
        delete[] materials;
        delete[] textures;
        materials = nullptr;
        textures = nullptr;
        t_loadError = "out of memory";
        return 0;
    }
    // Release walks the texture slots by this count, so it has to match the arrays from the moment
    // they exist.
    materialCount = count;
    // Level 2 gives a divisor of 4, so a 256 x 64 texture is loaded at 64 x 16.
    const u32 divisor = (textureLevel == NoTextures || textureLevel > 31) ? 1u : (1u << textureLevel);
    for (u32 i = 0; i < count; ++i) {
        const plat::MeshMaterial& m = loaded.materials[i].MatD3D;
        plat::GfxMaterial& g = materials[i];
        g.diffuse = m.Diffuse;
        // The loaded ambient colour is not used: ambient light is reflected in the diffuse colour.
        g.ambient = m.Diffuse;
        g.specular = m.Specular;
        g.emissive = m.Emissive;
        g.power = m.Power;
        const std::string& name = loaded.materials[i].textureFilename;
        // Shared by where the file is, not by its name: every stage has its own "sky.png".
        const std::string shareName = name.empty() ? name : plat::ResolvePath(name.c_str());

        if (source == TextureSource::Scrambled) {
            FileBuffer image;
            ReadScrambled(name.c_str(), key, image);  // unreadable: an empty image
            if (manager) {
                TextureHandle* h = manager->Find(shareName.c_str());
                if (!h) {
                    h = manager->Create(shareName.c_str());
                    // A handle that Find returned is shared as it is. Just a newly created one is
                    // filled, and it stays without an image when the file could not be read.
                    if (h && image.data) h->LoadMemory(image.data, image.size);
                }
                textures[i] = h;
            } else {
                textures[i] = new TextureHandle();
                if (image.data) textures[i]->LoadMemory(image.data, image.size);
            }
            if (!textures[i]) textures[i] = new TextureHandle();  // a refused Create keeps the slot usable
            continue;
        }
        // Each slot still gets a handle of its own, which belongs to this object and is deleted in
        // Release.
        if (textureLevel == NoTextures) {
            textures[i] = new TextureHandle();
            continue;
        }
        plat::ImageInfo info;
        // Declared outside the size check because the bytes read there are used again by the load
        // below.
        FileBuffer image;
        bool known = false;
        if (!name.empty()) {
            if (source == TextureSource::File) {
                known = plat::GetImageInfoFromFile(name.c_str(), &info) == plat::GfxResult::Ok;
            } else if (ReadScrambled(name.c_str(), key, image)) {
                known = plat::GetImageInfoFromFileInMemory(image.data, image.size, &info) == plat::GfxResult::Ok;
            }
        }
        // A missing name, an unreadable file and an unknown image format all end here. With a
        // manager these materials share one handle instead of making one each.
        if (!known) {
            if (manager) {
                TextureHandle* h = manager->Find(kDummyTexture);
                if (!h) h = manager->Create(kDummyTexture);
                textures[i] = h ? h : new TextureHandle();
            } else {
                textures[i] = new TextureHandle();
            }
            continue;
        }
        // Small sides stop at one texel: at level 3 a 256 x 4 image becomes 32 x 1, not 32 x 0.
        const u32 w = std::max(1u, info.width / divisor), h = std::max(1u, info.height / divisor);
        auto load = [&](TextureHandle* t) {
            if (source == TextureSource::File) {
                t->LoadFileEx(name.c_str(), w, h, plat::kGfxDefault, 0, plat::GfxFormat::Unknown,
                              plat::GfxPool::Managed, plat::kGfxDefault, plat::kGfxDefault, 0, nullptr);
            } else {
                t->LoadMemoryEx(image.data, image.size, w, h, plat::kGfxDefault, 0, plat::GfxFormat::Unknown,
                                plat::GfxPool::Managed, plat::kGfxDefault, plat::kGfxDefault, 0, nullptr);
            }
        };
        if (manager) {
            TextureHandle* t = manager->Find(shareName.c_str());
            // The share name does not include the level, so the first mesh to load a file decides
            // its size. A later mesh asking for another level gets the texture already there.
            if (!t) {
                t = manager->Create(shareName.c_str());
                if (t) load(t);
            }
            textures[i] = t ? t : new TextureHandle();
        } else {
            textures[i] = new TextureHandle();
            load(textures[i]);
        }
    }
    // From here on nothing can fail. The adjacency moves along with the mesh because the
    // processing steps read and rewrite it.
    mesh = std::move(loaded.mesh);
    adjacency = std::move(loaded.adjacency);
    faceCount = mesh->GetNumFaces();
    return 1;
}

void MeshObject::Release()
{
    delete[] materials;
    materials = nullptr;
    if (textures) {
        // This loop needs materialCount, which is why the count is cleared at the very end.
        for (u32 i = 0; i < materialCount; ++i) {
            TextureHandle* t = textures[i];
            if (!t) continue;
            // A handle with a manager belongs to that manager, so this object gives up its hold
            // and must not delete it. One without a manager was made by Finish for this object
            // alone.
            if (t->manager) {
                t->Release();  // the manager keeps it while others hold it
            } else {
                t->Release();
                delete t;
            }
        }
        delete[] textures;
        textures = nullptr;
    }
    mesh.reset();
    progressiveMesh.reset();
    delete[] triangles;
    // Null triangles are what make the ray and sphere queries find nothing, as faceCount keeps its
    // old value here.
    triangles = nullptr;
    blocks.reset();
    adjacency.reset();
    materialCount = 0;
}

// ---- bounds and triangles ---------------------------------------------------------

void MeshObject::ComputeBounds()
{
    if (!mesh) return;
    void* data = nullptr;
    if (plat::Failed(mesh->LockVertexBuffer(plat::LockReadOnly, &data))) return;
    // Positions are read from the start of each vertex, stepping by the vertex size, so the
    // position must be the first element of the vertex format.
    const auto* first = static_cast<const Vec3*>(data);
    plat::ComputeBoundingBox(first, mesh->GetNumVertices(), mesh->GetNumBytesPerVertex(), &boxMin, &boxMax);
    boxSize = boxMax - boxMin;
    plat::ComputeBoundingSphere(first, mesh->GetNumVertices(), mesh->GetNumBytesPerVertex(), &sphereCentre,
                                &sphereRadius);
    mesh->UnlockVertexBuffer();
}

// Run this again after Clean, OptimizeInplace or WeldVertices: until then the queries use the old
// triangles and report indices in the old face order.
void MeshObject::BuildCollisionTriangles()
{
    if (!mesh) return;
    delete[] triangles;
    triangles = nullptr;
    blocks.reset();
    // The processing steps may have changed the face count since the load;
    // the triangles follow the mesh as it is now.
    faceCount = mesh->GetNumFaces();
    triangles = new (std::nothrow) CollisionTriangle[faceCount ? faceCount : 1]();
    // The block count rounds up, so 5 faces take 2 blocks. The spare lanes stay zero and are
    // masked out by LanesHeld.
    blocks.reset(new (std::nothrow) CollisionBlock[(faceCount + 3) / 4]());
    if (!triangles || !blocks) {
        delete[] triangles;
        triangles = nullptr;
        blocks.reset();
        faceCount = 0;
        return;
    }
    void* vdata = nullptr;
    void* idata = nullptr;
    mesh->LockVertexBuffer(plat::LockReadOnly, &vdata);
    mesh->LockIndexBuffer(plat::LockReadOnly, &idata);
    const u8* vb = static_cast<const u8*>(vdata);
    // Indices are read as 16-bit values, so the mesh has to use a 16-bit index buffer.
    const u16* ib = static_cast<const u16*>(idata);
    const u32 stride = mesh->GetNumBytesPerVertex();
    const u32 verts = mesh->GetNumVertices();
    for (u32 i = 0; i < faceCount; ++i) {
        CollisionTriangle& t = triangles[i];
        const u32 a = ib[i * 3], b = ib[i * 3 + 1], c = ib[i * 3 + 2];
        if (a >= verts || b >= verts || c >= verts) continue;  // left all zero
        std::memcpy(&t.P0, vb + static_cast<size_t>(a) * stride, 12);
        std::memcpy(&t.P1, vb + static_cast<size_t>(b) * stride, 12);
        std::memcpy(&t.P2, vb + static_cast<size_t>(c) * stride, 12);
        // The corner order decides which way the normal points: (0,0,0), (1,0,0), (0,1,0) gives
        // (0, 0, 1). The sphere stages push toward that side.
        t.normal = Vec3Normalized(Cross(t.P1 - t.P0, t.P2 - t.P0));
        t.min = t.P0;
        t.max = t.P0;
        for (const Vec3* p : {&t.P1, &t.P2}) {
            t.min = Vec3(std::min(t.min.x, p->x), std::min(t.min.y, p->y), std::min(t.min.z, p->z));
            t.max = Vec3(std::max(t.max.x, p->x), std::max(t.max.y, p->y), std::max(t.max.z, p->z));
        }
        // A block keeps each coordinate of four triangles side by side so that one operation
        // handles all four. Triangle 6 goes to block 1, lane 2. The edges are stored instead of P1
        // and P2 because the ray test works from them.
        CollisionBlock& block = blocks[i / 4];
        const Vec3 e1 = t.P1 - t.P0, e2 = t.P2 - t.P0;
        const Vec3* from[6] = {&t.P0, &e1, &e2, &t.min, &t.max, &t.normal};
        float(*into[6])[4] = {block.p0, block.e1, block.e2, block.min, block.max, block.normal};
        for (int k = 0; k < 6; ++k) {
            into[k][0][i % 4] = from[k]->x;
            into[k][1][i % 4] = from[k]->y;
            into[k][2][i % 4] = from[k]->z;
        }
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
}

// ---- drawing -----------------------------------------------------------------------

plat::BaseMesh* MeshObject::DrawnMesh() const
{
    // Once a progressive mesh exists it is the one drawn, even while the source mesh is still
    // held.
    if (progressiveMesh) return progressiveMesh.get();
    return mesh.get();
}

// The geometry comes from this object, the materials and textures from source. If this mesh has 5
// materials and source has 3, subsets 3 and 4 are not drawn.
void MeshObject::DrawWith(MeshObject* source, bool alpha, float alphaScale)
{
    plat::BaseMesh* drawn = DrawnMesh();
    plat::GfxDevice* device = GetGraphicsDevice()->device;
    if (!drawn || !source || !device || !source->materials) return;
    plat::SetMeshDeviceSource(&GetGfxDevice);
    const u32 count = std::min(materialCount, source->materialCount);
    for (u32 i = 0; i < count; ++i) {
        // The material is copied so that the alpha scale does not build up in the source from one
        // draw to the next.
        plat::GfxMaterial m = source->materials[i];
        if (alpha) m.diffuse.a *= alphaScale;
        device->SetMaterial(m);
        TextureHandle* t = source->textures[i];
        device->SetTexture(0, t ? t->texture : nullptr);
        drawn->DrawSubset(i);
    }
}

void MeshObject::DrawShaderWith(ShaderBase* shader, MeshObject* source, bool alpha, float alphaScale)
{
    plat::BaseMesh* drawn = DrawnMesh();
    if (!drawn || !shader || !shader->effect || !source || !source->materials) return;
    plat::Effect* e = shader->effect.get();
    plat::SetMeshDeviceSource(&GetGfxDevice);
    const u32 count = std::min(materialCount, source->materialCount);
    // Begin fills in passCount, which the loop below depends on.
    e->Begin(&shader->passCount, 0);
    for (u32 p = 0; p < shader->passCount; ++p) {
        e->BeginPass(p);
        for (u32 i = 0; i < count; ++i) {
            plat::GfxMaterial m = source->materials[i];
            if (alpha) m.diffuse.a *= alphaScale;
            shader->SetMaterial(&m, source->textures[i]);
            // Parameters set between BeginPass and EndPass reach the device at this call. Without
            // it the subset would be drawn with the previous material.
            e->CommitChanges();
            drawn->DrawSubset(i);
        }
        e->EndPass();
    }
    e->End();
}

namespace {

// An alpha argument that is the diffuse, the texture's or the previous
// stage's alpha as it is.
bool PlainAlphaArg(u32 arg)
{
    // The comparison is exact, so an argument with modifier bits added, such as a complemented
    // alpha, is refused.
    return arg == plat::TaDiffuse || arg == plat::TaCurrent || arg == plat::TaTexture;
}

}  // namespace

// Tells whether pixels drawn with alpha 1 under the device's current state fully cover what lies
// behind them. It looks at the state alone, so it has to be combined with DrawsOpaque, which
// judges the mesh.
bool DrawStateHidesBehind(plat::GfxDevice* d)
{
    using RS = plat::GfxRenderState;
    using SS = plat::GfxStageState;
    if (!d) return false;
    const u32 zfunc = d->RenderState(RS::ZFunc);
    // Hiding needs depth that is both tested and written, with the nearer pixel winning. Otherwise
    // something farther away could still be drawn over this one.
    if (!d->RenderState(RS::ZEnable) || !d->RenderState(RS::ZWriteEnable) ||
        (zfunc != plat::CmpLess && zfunc != plat::CmpLessEqual))
        return false;
    // A stencil test could drop pixels, and a partial colour mask would let some channels of the
    // background remain.
    if (d->RenderState(RS::StencilEnable) || (d->RenderState(RS::ColorWriteEnable) & 0xF) != 0xF) return false;
    if (d->RenderState(RS::AlphaBlendEnable)) {
        const u32 src = d->RenderState(RS::SrcBlend), dest = d->RenderState(RS::DestBlend);
        // With alpha 1 each accepted pair gives source x 1 + destination x 0, which is the source
        // colour unchanged. Other factors or operations could let the background through.
        if (d->RenderState(RS::BlendOp) != plat::BlendOpAdd || (src != plat::BlendSrcAlpha && src != plat::BlendOne) ||
            (dest != plat::BlendInvSrcAlpha && dest != plat::BlendZero))
            return false;
    }
    // Stage 0 gives the diffuse alpha when off; a stage after it must pass
    // the alpha on or be off.
    if (d->TextureStageState(0, SS::ColorOp) != plat::TopDisable) {
        const u32 op = d->TextureStageState(0, SS::AlphaOp);
        const u32 a1 = d->TextureStageState(0, SS::AlphaArg1), a2 = d->TextureStageState(0, SS::AlphaArg2);
        // Selecting a plain alpha keeps a 1, and modulating two of them gives 1 x 1 = 1. Other
        // operations might lower it, so they count as not hiding.
        const bool plain = (op == plat::TopSelectArg1 && PlainAlphaArg(a1)) ||
                           (op == plat::TopSelectArg2 && PlainAlphaArg(a2)) ||
                           (op == plat::TopModulate && PlainAlphaArg(a1) && PlainAlphaArg(a2));
        if (!plain) return false;
        if (d->TextureStageState(1, SS::ColorOp) != plat::TopDisable) {
            const u32 op1 = d->TextureStageState(1, SS::AlphaOp);
            if (!(op1 == plat::TopSelectArg1 && d->TextureStageState(1, SS::AlphaArg1) == plat::TaCurrent) &&
                !(op1 == plat::TopSelectArg2 && d->TextureStageState(1, SS::AlphaArg2) == plat::TaCurrent))
                return false;
        }
    }
    return true;
}

bool MaterialsOpaque(const plat::GfxMaterial* materials, TextureHandle* const* textures, u32 count)
{
    if (count != 0 && !materials) return false;
    for (u32 i = 0; i < count; ++i) {
        // Written as a negation so that a NaN alpha also counts as not opaque.
        if (!(materials[i].diffuse.a >= 1.0f)) return false;
        const TextureHandle* t = textures ? textures[i] : nullptr;
        // A slot with no texture cannot add transparency, so the material's alpha alone decides
        // for it.
        if (t && t->texture && !t->texture->Opaque()) return false;
    }
    return true;
}

bool MeshObject::DrawsOpaque(const MeshObject* source) const
{
    if (!source) source = this;
    const plat::BaseMesh* drawn = DrawnMesh();
    if (!drawn || !source->materials) return true;  // draws nothing
    // The count is the same minimum DrawWith uses, so materials that would not be drawn have no
    // say. An alpha scale passed to a draw call is not considered here.
    return drawn->VertexColoursOpaque() &&
           MaterialsOpaque(source->materials, source->textures, std::min(materialCount, source->materialCount));
}

// These wrappers differ in whose materials are used and whether alpha is scaled. The 1.0 passed
// with false is ignored.
void MeshObject::Draw() { DrawWith(this, false, 1.0f); }
void MeshObject::DrawAlpha(float alpha) { DrawWith(this, true, alpha); }
void MeshObject::DrawShader(ShaderBase* shader) { DrawShaderWith(shader, this, false, 1.0f); }
void MeshObject::DrawShaderAlpha(ShaderBase* shader, float alpha) { DrawShaderWith(shader, this, true, alpha); }
void MeshObject::DrawMeshObject(MeshObject* other) { DrawWith(other, false, 1.0f); }
void MeshObject::DrawMeshObjectAlpha(MeshObject* other, float alpha) { DrawWith(other, true, alpha); }
void MeshObject::DrawMeshObjectShader(ShaderBase* shader, MeshObject* other) { DrawShaderWith(shader, other, false, 1.0f); }
void MeshObject::DrawMeshObjectShaderAlpha(ShaderBase* shader, MeshObject* other, float alpha)
{
    DrawShaderWith(shader, other, true, alpha);
}

// ---- picking -----------------------------------------------------------------------

namespace {

using plat::Four;
using plat::FourMask;
using plat::LaneBits;
using plat::Lanes;
using plat::Spread;

// The lanes of the block starting at triangle first that hold triangles.
u32 LanesHeld(u32 faceCount, u32 first) { return faceCount - first >= 4 ? 0xFu : (1u << (faceCount - first)) - 1; }

// plat::IntersectTri for the four triangles of a block, each lane making its
// operations in its order, so a lane accepts exactly what it would accept
// with the same distance.
FourMask RayHitsFour(const CollisionBlock& b, const Four (&o)[3], const Four (&d)[3], Four* dist)
{
    const Four e1x = Lanes(b.e1[0]), e1y = Lanes(b.e1[1]), e1z = Lanes(b.e1[2]);
    const Four e2x = Lanes(b.e2[0]), e2y = Lanes(b.e2[1]), e2z = Lanes(b.e2[2]);
    // This is the Moller-Trumbore test. For a triangle at the origin with edges (1,0,0) and
    // (0,1,0), a ray from (0.25, 0.25, -2) along (0,0,1) gives det = -1, hu = hv = 0.25 and t = 2,
    // a hit.
    const Four px = d[1] * e2z - d[2] * e2y, py = d[2] * e2x - d[0] * e2z, pz = d[0] * e2y - d[1] * e2x;
    const Four det = e1x * px + e1y * py + e1z * pz;
    const Four zero = Spread(0.0f), one = Spread(1.0f);
    // A ray parallel to the plane divides by zero here. The infinity or NaN does no harm, because
    // the mask at the end rejects lanes whose det is zero.
    const Four inv = one / det;
    const Four tx = o[0] - Lanes(b.p0[0]), ty = o[1] - Lanes(b.p0[1]), tz = o[2] - Lanes(b.p0[2]);
    const Four hu = (tx * px + ty * py + tz * pz) * inv;
    const Four qx = ty * e1z - tz * e1y, qy = tz * e1x - tx * e1z, qz = tx * e1y - ty * e1x;
    const Four hv = (d[0] * qx + d[1] * qy + d[2] * qz) * inv;
    const Four t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    *dist = t;
    // The sign of det is not tested, so both sides of a triangle can be hit. The distance counts
    // in lengths of d, which need not be a unit vector.
    return ~(det == zero) & (hu >= zero) & (hu <= one) & (hv >= zero) & (hu + hv <= one) & (t >= zero);
}

}  // namespace

int MeshObject::NearestRayHit(const Vec3& origin, const Vec3& dir, const Vec3* lo, const Vec3* hi, float* dist,
                              u32* index) const
{
    int any = 0;
    float best = 0.0f;
    u32 bestIndex = 0;
    const Four o[3] = {Spread(origin.x), Spread(origin.y), Spread(origin.z)};
    const Four d[3] = {Spread(dir.x), Spread(dir.y), Spread(dir.z)};
    for (u32 first = 0; first < faceCount; first += 4) {
        const CollisionBlock& b = blocks[first / 4];
        // With 6 faces the block starting at 4 holds two triangles, giving the mask 0b11. The
        // empty lanes must not reach the hit test's result.
        u32 lanes = LanesHeld(faceCount, first);
        if (lo && hi) {
            // The triangle bounds test of each lane.
            lanes &= plat::FourBoxesMeet(*lo, *hi, b.min[0], b.max[0], 4);
            if (!lanes) continue;
        }
        Four t;
        lanes &= LaneBits(RayHitsFour(b, o, d, &t));
        // In triangle order, as one at a time.
        for (; lanes; lanes &= lanes - 1) {
            // The lowest set bit is taken first and then cleared: 0b1010 gives lane 1, then lane
            // 3. This order lets KeepNearest settle ties in favour of the lower index.
            const u32 lane = __builtin_ctz(lanes);
            KeepNearest(true, t[lane], first + lane, &any, &best, &bestIndex);
        }
    }
    // On a miss the caller's dist and index are left untouched.
    if (any) {
        if (dist) *dist = best;
        if (index) *index = bestIndex;
    }
    return any;
}

int MeshObject::IntersectRay(const Vec3* origin, const Vec3* dir, float* dist, u32* index)
{
    // BuildCollisionTriangles makes the triangles and blocks together or leaves both null, so this
    // one test covers the blocks as well.
    if (!triangles || !origin || !dir) return 0;
    return NearestRayHit(*origin, *dir, nullptr, nullptr, dist, index);
}

// The box, in the mesh's own space, chooses which triangles are tried and does not clip the ray. A
// hit on a triangle that reaches into the box may itself lie outside it.
int MeshObject::IntersectRayInBox(const Vec3* origin, const Vec3* dir, const Vec3& lo, const Vec3& hi, float* dist,
                                  u32* index)
{
    if (!triangles || !origin || !dir) return 0;
    return NearestRayHit(*origin, *dir, &lo, &hi, dist, index);
}

int MeshObject::IntersectRayWorld(const Vec3* origin, const Vec3* dir, float* dist, u32* index, const Mat4* world)
{
    if (!origin || !dir || !world) return 0;
    Mat4 inv;  // a singular matrix leaves it at identity
    plat::MatrixInverse(&inv, nullptr, world);
    Vec3 o, d;
    // The direction is deliberately not normalized, so the distance stays in the caller's units.
    // With a world scale of 2, a ray from z = -10 along (0,0,1) becomes z = -5 and (0,0,0.5), and
    // still meets z = 0 at distance 10.
    plat::Vec3TransformNormal(&d, dir, &inv);
    plat::Vec3TransformCoord(&o, origin, &inv);
    return IntersectRay(&o, &d, dist, index);
}

int BoxIntersectRayMinMax(const Vec3* min, const Vec3* max, const Vec3* origin, const Vec3* dir, float* dist)
{
    if (!min || !max || !origin || !dir) return 0;
    const float lo[3] = {min->x, min->y, min->z};
    const float hi[3] = {max->x, max->y, max->z};
    int any = 0;
    float best = 0.0f;
    u32 unused = 0;
    // The box is tested as six faces of two triangles each, and the nearest hit is kept. An origin
    // inside the box therefore gets the distance to the face where the ray leaves.
    for (int axis = 0; axis < 3; ++axis) {
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            // The face's corners in strip order.
            Vec3 c[4];
            for (int k = 0; k < 4; ++k) {
                float p[3];
                p[axis] = side ? hi[axis] : lo[axis];
                // Bit 0 of k picks the side along a and bit 1 the side along b, so corners 1 and 2
                // are the diagonal that both triangles share.
                p[a] = (k & 1) ? hi[a] : lo[a];
                p[b] = (k & 2) ? hi[b] : lo[b];
                c[k] = Vec3(p[0], p[1], p[2]);
            }
            float d = 0.0f;
            bool hit = plat::IntersectTri(&c[0], &c[1], &c[2], origin, dir, nullptr, nullptr, &d);
            KeepNearest(hit, d, 0, &any, &best, &unused);
            hit = plat::IntersectTri(&c[1], &c[2], &c[3], origin, dir, nullptr, nullptr, &d);
            KeepNearest(hit, d, 0, &any, &best, &unused);
        }
    }
    if (any && dist) *dist = best;
    return any;
}

int MeshObject::BoxIntersectRay(const Vec3* origin, const Vec3* dir, float* dist)
{
    // Uses the box of the last ComputeBounds, in the mesh's own space.
    return BoxIntersectRayMinMax(&boxMin, &boxMax, origin, dir, dist);
}

// ---- sphere push-out ----------------------------------------------------------------

namespace {

// The face stage for one triangle: pushes the centre out along the normal
// when it lies over the face within radius of its plane (true), or queues
// the triangle for the edge stage when it lies beside it near enough.
bool PushFromFace(CollisionTriangle& t, Vec3* centre, float radius, Vec3* pushDir, CQueue<FaceQ>* faces)
{
    const float dist = Dot(*centre - t.P0, t.normal);
    // The distance is signed, so a centre slightly behind the face is still caught.
    if (!(-radius < dist && dist < radius)) return false;
    const Vec3* corners[3] = {&t.P0, &t.P1, &t.P2};
    bool outside = false;
    for (int e = 0; e < 3; ++e) {
        const Vec3& a = *corners[e];
        const Vec3& b = *corners[(e + 1) % 3];
        // A negative value puts the centre beyond this edge as seen along the normal. Zero,
        // exactly on the edge, counts as over the face.
        if (Dot(Cross(b - a, *centre - a), t.normal) < 0.0f) {
            outside = true;
            break;
        }
    }
    if (outside) {
        // Only a triangle whose box reaches the sphere's box can touch it by an edge.
        const float c[3] = {centre->x, centre->y, centre->z};
        const float mn[3] = {t.min.x, t.min.y, t.min.z};
        const float mx[3] = {t.max.x, t.max.y, t.max.z};
        bool overlap = true;
        for (int k = 0; k < 3; ++k) overlap &= mx[k] >= c[k] - radius && mn[k] <= c[k] + radius;
        if (overlap) {
            // The node points into the triangles array, so the queue must be used up before the
            // triangles are rebuilt or released. If Add gives no node, the triangle misses the
            // edge stage.
            if (FaceQ* node = faces->Add()) node->triangle = &t;
        }
        return false;
    }
    // With radius 2, a distance of 0.5 pushes by 1.5 and a distance of -0.5 by 2.5. Either way the
    // sphere ends up touching the plane from the front.
    const Vec3 push = t.normal * (radius - dist);
    *pushDir += push;
    *centre += push;  // later triangles see the moved centre
    return true;
}

// The lanes whose plane PushFromFace finds within radius of the centre: its
// own distance, lane by lane.
u32 PlanesNear(const CollisionBlock& b, const Vec3& centre, float radius)
{
    const Four dist = (Spread(centre.x) - Lanes(b.p0[0])) * Lanes(b.normal[0]) +
                      (Spread(centre.y) - Lanes(b.p0[1])) * Lanes(b.normal[1]) +
                      (Spread(centre.z) - Lanes(b.p0[2])) * Lanes(b.normal[2]);
    return LaneBits((Spread(-radius) < dist) & (dist < Spread(radius)));
}

}  // namespace

// The first of the two stages. It returns 1 for a face push alone: triangles that were just queued
// do not count until CollideSphere2 has been run on the same queue.
int MeshObject::CollideSphere(Vec3* centre, float radius, float* pushLength, Vec3* pushDir, CQueue<FaceQ>* faces)
{
    if (!faces || !centre || !pushLength || !pushDir) return 0;
    *pushDir = Vec3();
    *pushLength = 0.0f;
    int result = 0;
    for (u32 first = 0; triangles && first < faceCount; first += 4) {
        // Most planes are out of reach: only the triangles of lanes within
        // it take the face test, in order. A push moves the centre, so the
        // lanes after it are looked at again from there.
        const CollisionBlock& b = blocks[first / 4];
        const u32 held = LanesHeld(faceCount, first);
        for (u32 lanes = PlanesNear(b, *centre, radius) & held; lanes;) {
            const u32 lane = __builtin_ctz(lanes);
            if (PushFromFace(triangles[first + lane], centre, radius, pushDir, faces)) {
                result = 1;
                // The mask drops the lanes already handled: for lane 1, (2 << 1) - 1 = 3 clears
                // lanes 0 and 1. Lanes 2 and 3 are tested again because the push may have brought
                // them into reach or out of it.
                lanes = PlanesNear(b, *centre, radius) & held & ~((2u << lane) - 1);
            } else {
                lanes &= lanes - 1;
            }
        }
    }
    *pushLength = plat::Vec3Length(pushDir);
    // The length has to be taken before this, since normalizing discards it. Direction times
    // length is the sum of all the pushes.
    plat::Vec3Normalize(pushDir, pushDir);
    return result;
}

// The second stage, meant to start from the centre CollideSphere left. It empties the queue,
// except when a null argument makes it return early.
int MeshObject::CollideSphere2(Vec3* centre, float radius, float* pushLength, Vec3* pushDir, CQueue<FaceQ>* faces)
{
    if (!faces || !centre || !pushLength || !pushDir) return 0;
    *pushDir = Vec3();
    *pushLength = 0.0f;
    int result = 0;
    const float r2 = radius * radius;
    while (FaceQ* node = faces->Pop()) {
        if (const CollisionTriangle* t = node->triangle) {
            const Vec3* corners[3] = {&t->P0, &t->P1, &t->P2};
            for (int e = 0; e < 3; ++e) {
                const Vec3& a = *corners[e];
                const Vec3 edge = *corners[(e + 1) % 3] - a;
                // This is the nearest point's position along the edge, from 0 to 1. With a =
                // (0,0,0), edge (4,0,0) and centre (1,1,0) it is 4 / 16 = 0.25, so d = (0,1,0). A
                // zero-length edge gives NaN, which fails the range test below.
                const float along = Dot(*centre - a, edge) / Dot(edge, edge);
                const Vec3 d = *centre - (a + edge * along);
                const float d2 = Dot(d, d);
                if (along >= 0.0f && along <= 1.0f && d2 <= r2) {
                    Push(centre, pushDir, d, radius - std::sqrt(d2));
                    result = 1;
                }
            }
            // Corners come after the edges and use the centre as already moved, so a corner that
            // an edge push has cleared adds nothing more.
            for (const Vec3* v : corners) {
                const Vec3 d = *centre - *v;
                const float d2 = Dot(d, d);
                if (d2 <= r2) {
                    Push(centre, pushDir, d, radius - std::sqrt(d2));
                    result = 1;
                }
            }
        }
        // Pop hands the node over, so it is freed here whether or not it led to a push.
        delete node;
    }
    *pushLength = plat::Vec3Length(pushDir);
    plat::Vec3Normalize(pushDir, pushDir);
    return result;
}

namespace {

using Collide = int (MeshObject::*)(Vec3*, float, float*, Vec3*, CQueue<FaceQ>*);

// Runs either stage in the mesh's own space. The radius goes in unscaled, so the world matrix
// should carry no scale. Both stages of one test need the same mesh, matrix and queue, as the
// queued triangles are in mesh coordinates.
int CollideInWorld(MeshObject* m, Collide stage, Vec3* centre, float radius, float* pushLength, Vec3* pushDir,
                   CQueue<FaceQ>* faces, const Mat4* world)
{
    if (!centre || !world || !pushLength || !pushDir) return 0;
    Mat4 inv;
    plat::MatrixInverse(&inv, nullptr, world);
    Vec3 local;
    plat::Vec3TransformCoord(&local, centre, &inv);
    const int r = (m->*stage)(&local, radius, pushLength, pushDir, faces);
    if (r) {
        // The stage moved just the local copy of the centre. The push is turned into world space
        // and applied to the caller's centre here.
        plat::Vec3TransformNormal(pushDir, pushDir, world);
        *centre += *pushDir * *pushLength;
    }
    return r;
}

}  // namespace

int MeshObject::CollideSphereWorld(Vec3* centre, float radius, float* pushLength, Vec3* pushDir,
                                   CQueue<FaceQ>* faces, const Mat4* world)
{
    return CollideInWorld(this, &MeshObject::CollideSphere, centre, radius, pushLength, pushDir, faces, world);
}

int MeshObject::CollideSphere2World(Vec3* centre, float radius, float* pushLength, Vec3* pushDir,
                                    CQueue<FaceQ>* faces, const Mat4* world)
{
    return CollideInWorld(this, &MeshObject::CollideSphere2, centre, radius, pushLength, pushDir, faces, world);
}

// ---- processing ------------------------------------------------------------------------

std::span<u32> MeshObject::AdjacencySpan() const
{
    if (!adjacency) return {};
    // The span's length counts entries, not bytes, so the library can check it against the three
    // entries each face needs.
    return {static_cast<u32*>(adjacency->GetBufferPointer()), adjacency->GetBufferSize() / sizeof(u32)};
}

int MeshObject::CreateAdjacency(float epsilon, u32 bufferBytes)
{
    if (!mesh) return 0;
    adjacency.reset();
    // At three 4-byte entries per face, 100 faces need 1200 bytes. The old adjacency is already
    // gone by now, even if this attempt fails.
    adjacency = plat::CreateBuffer(bufferBytes);
    if (!adjacency) return 0;
    // A buffer too small for three entries per face is refused, not overrun.
    return plat::Succeeded(mesh->GenerateAdjacency(epsilon, AdjacencySpan())) ? 1 : 0;
}

int MeshObject::Clean(u32 cleanType)
{
    if (!mesh) return 0;
    std::shared_ptr<plat::Mesh> cleaned;
    const std::span<u32> adj = AdjacencySpan();
    // The adjacency is both input and output, so it is updated to suit the cleaned mesh. On
    // failure the old mesh stays in place.
    if (plat::Failed(plat::CleanMesh(cleanType, mesh.get(), adj, &cleaned, adj))) return 0;
    mesh = std::move(cleaned);
    return 1;
}

int MeshObject::OptimizeInplace(u32 flags)
{
    if (!mesh) return 0;
    const std::span<u32> adj = AdjacencySpan();
    // Optimizing can reorder faces, so the adjacency is rewritten in the same buffer to keep
    // matching them for the next step.
    return plat::Succeeded(mesh->OptimizeInplace(flags, adj, adj)) ? 1 : 0;
}

int MeshObject::WeldVertices(u32 flags, const plat::WeldEpsilons* epsilons)
{
    if (!mesh) return 0;
    const std::span<u32> adj = AdjacencySpan();
    return plat::Succeeded(plat::WeldVertices(mesh.get(), flags, epsilons, adj, adj)) ? 1 : 0;
}

int MeshObject::ComputeNormals()
{
    if (!mesh) return 0;
    // This changes the normals stored in the vertices. The collision normals come from the
    // triangle corners and are not affected.
    return plat::Succeeded(plat::ComputeNormals(mesh.get())) ? 1 : 0;
}

int MeshObject::GenerateProgressiveMesh(const plat::AttributeWeights* attributeWeights, const float* vertexWeights,
                                        u32 minValue, u32 options, u32 releaseSource)
{
    if (!mesh) return 0;
    std::shared_ptr<plat::PMesh> pm;
    if (plat::Failed(plat::GeneratePMesh(mesh.get(), AdjacencySpan(), attributeWeights, vertexWeights, minValue,
                                         options, &pm))) {
        return 0;
    }
    // The result is stored after success, so a failed attempt keeps any earlier progressive mesh.
    // From here on DrawnMesh picks this one.
    progressiveMesh = std::move(pm);
    // With the source gone, ComputeBounds, BuildCollisionTriangles and the processing steps do
    // nothing, so run them before releasing it.
    if (releaseSource && mesh) mesh.reset();
    return progressiveMesh ? 1 : 0;
}
