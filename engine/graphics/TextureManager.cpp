/*
 * Makes textures from files, memory, scrambled files or raw pixels, draws them as screen-space
 * quads and shares them by name with reference counts. Loaders start with PrepareLoad, which drops
 * the held texture, and end in Adopt, which takes the new one and records picture size and scales
 * for drawing. Loaders return 1 on success and 0 on failure. A handle with a manager is owned by
 * that manager's map: Create and Find hand out references, and the Release that brings the count
 * to zero removes and deletes the handle, so the caller's pointer is dead afterwards.
 */
#include "engine/graphics/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/AssetFile.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/gfx/GfxPixel.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/MessageBox.h"

namespace {

// Width, height, mipLevels and usage are neighbours of one type, as are filter, mipFilter and
// colorKey, so a swapped pair compiles silently; keep the order in step with the callers. The
// palette is passed on as a pointer, not copied here.
plat::TextureLoadOptions Options(u32 width, u32 height, u32 mipLevels, u32 usage, plat::GfxFormat format,
                                 plat::GfxPool pool, u32 filter, u32 mipFilter, u32 colorKey,
                                 plat::PaletteEntry* palette) {
    plat::TextureLoadOptions o;
    o.width = width;
    o.height = height;
    o.mipLevels = mipLevels;
    o.usage = usage;
    o.format = format;
    o.pool = pool;
    o.filter = filter;
    o.mipFilter = mipFilter;
    o.colorKey = colorKey;
    o.palette = palette;
    return o;
}

// Reads an image file whole and unscrambles it; false when it cannot be read
// or is too short to be one.
bool ReadScrambledImage(const char* name, u32 key, FileBuffer& file) {
    // The failure is reported here, so callers only return 0. The key is applied in place, so the
    // buffer holds the plain picture afterwards.
    if (!file.Load(name) || file.size < 4) {
        plat::ReportLoadFailure(name, "cannot be read");
        return false;
    }
    file.XorWords(key);
    return true;
}

}  // namespace

// Clamps to 0..1, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, 0.25 gives 64.25, cut to
// 64.
u8 ColourChannelByte(float value) {
    if (value >= 1.0f) return 255;
    if (value <= 0.0f) return 0;
    return u8(value * 255.0f + 0.5f);
}

// Packs as 0xAARRGGBB although alpha is the last argument: (1, 0.5, 0, 1) gives 0xFFFF8000.
u32 ColourFromChannels(float r, float g, float b, float a) {
    return (u32(ColourChannelByte(a)) << 24) | (u32(ColourChannelByte(r)) << 16) | (u32(ColourChannelByte(g)) << 8) |
           ColourChannelByte(b);
}

// ---- TextureHandle -------------------------------------------------------

TextureHandle::~TextureHandle() {
    // For a managed handle this drops only the texture and surface. Calling Release here instead
    // could lead back into Remove, which is what deletes such a handle.
    PrepareLoad();
}

// Surface and texture are separate references and both must be given back. Nulling the pointers
// makes a second call harmless, which happens when Release leads to the destructor. Picture size
// and scales keep their old values.
void TextureHandle::ReleaseTexture() {
    if (surface) surface->Release();
    if (texture) texture->Release();
    surface = nullptr;
    texture = nullptr;
}

// A count already at 0 stays there and still releases, so a plain handle that was never counted
// can be emptied this way. Nothing may touch a member after the Remove call.
void TextureHandle::Release() {
    if (refCount > 0) --refCount;
    if (refCount != 0) return;
    ReleaseTexture();
    fileName.clear();
    fileName.shrink_to_fit();
    if (manager != nullptr) manager->Remove(this);  // destroys this handle
}

void TextureHandle::PrepareLoad() {
    // A plain handle starts afresh. A managed one keeps its references, but
    // a texture it already held would otherwise be lost along with its memory.
    if (manager == nullptr) Release();
    else ReleaseTexture();
}

// Takes over the caller's reference to the texture. With info, the picture size may differ from
// the texture's: a 600-wide picture in a 1024-wide texture gives uScale 0.586. Without info both
// sizes come from the surface and the scales are 1.
int TextureHandle::Adopt(plat::GfxTexture* made, const plat::ImageInfo* info) {
    texture = made;
    if (texture->GetSurfaceLevel(0, &surface) != plat::GfxResult::Ok) {
        surface = nullptr;
        return 0;  // the texture stays held until Release
    }
    const plat::GfxSurfaceDesc& d = surface->Desc();
    if (info != nullptr) {
        imageInfo = *info;
    } else {
        imageInfo = plat::ImageInfo();
        imageInfo.width = d.width;
        imageInfo.height = d.height;
        imageInfo.mipLevels = texture->GetLevelCount();
        imageInfo.format = d.format;
    }
    uScale = float(imageInfo.width) / float(d.width);
    vScale = float(imageInfo.height) / float(d.height);
    sourceRect = plat::GfxRect{0, 0, i32(imageInfo.width), i32(imageInfo.height)};
    return 1;
}

int TextureHandle::LoadFile(const char* name) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    plat::GfxTexture* made = nullptr;
    if (dev == nullptr || name == nullptr || plat::CreateTextureFromFile(dev, name, &made) != plat::GfxResult::Ok)
        return 0;
    // The name is recorded only once a texture exists, so a failed load never stores the name it
    // was asked for.
    fileName = name;
    return Adopt(made, nullptr);
}

int TextureHandle::LoadFileEx(const char* name, u32 width, u32 height, u32 mipLevels, u32 usage,
                              plat::GfxFormat format, plat::GfxPool pool, u32 filter, u32 mipFilter, u32 colorKey,
                              plat::PaletteEntry* palette) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    plat::GfxTexture* made = nullptr;
    plat::ImageInfo info;
    if (dev == nullptr || name == nullptr ||
        plat::CreateTextureFromFileEx(
            dev, name, Options(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, palette),
            &info, &made) != plat::GfxResult::Ok)
        return 0;
    fileName = name;
    return Adopt(made, &info);
}

// No file name is stored, as there is none; a managed handle keeps the one it had.
int TextureHandle::LoadMemory(const void* data, u32 size) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    plat::GfxTexture* made = nullptr;
    if (dev == nullptr || plat::CreateTextureFromFileInMemory(dev, data, size, &made) != plat::GfxResult::Ok)
        return 0;
    return Adopt(made, nullptr);
}

int TextureHandle::LoadMemoryEx(const void* data, u32 size, u32 width, u32 height, u32 mipLevels, u32 usage,
                                plat::GfxFormat format, plat::GfxPool pool, u32 filter, u32 mipFilter, u32 colorKey,
                                plat::PaletteEntry* palette) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    plat::GfxTexture* made = nullptr;
    plat::ImageInfo info;
    if (dev == nullptr ||
        plat::CreateTextureFromFileInMemoryEx(
            dev, data, size,
            Options(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, palette), &info,
            &made) != plat::GfxResult::Ok)
        return 0;
    return Adopt(made, &info);
}

// Bad arguments return before anything is released, so the handle keeps its current texture,
// unlike a failure inside LoadMemoryEx.
int TextureHandle::LoadBgra(const u8* bgra, u32 width, u32 height) {
    if (bgra == nullptr || width == 0 || height == 0) return 0;
    // Wrapped as a top-down 32-bit bitmap with an alpha mask, which the
    // texture maker takes as it is: no picture format is parsed again.
    constexpr u32 kHeader = 14 + 56;
    // Rows carry no padding, since 4-byte pixels already end on the bitmap format's 4-byte row
    // boundary. A 2 x 2 picture has 16 pixel bytes and makes an 86-byte bitmap.
    const u64 pixels = u64(width) * height * 4;
    std::vector<u8> bmp(kHeader + size_t(pixels), 0);
    u8* h = bmp.data();
    h[0] = 'B';
    h[1] = 'M';
    PutU32(h + 2, u32(bmp.size()));
    PutU32(h + 10, kHeader);
    PutU32(h + 14, 56);
    PutU32(h + 18, width);
    // A negative height marks the rows as top-down; a positive one would show the picture upside
    // down.
    PutU32(h + 22, u32(-i32(height)));
    PutU16(h + 26, 1);
    PutU16(h + 28, 32);
    // 3 selects explicit channel masks, given at offsets 54 to 66. Read as little-endian words,
    // the bytes B, G, R, A match blue 0x000000FF up to alpha 0xFF000000.
    PutU32(h + 30, 3);
    PutU32(h + 34, u32(pixels));
    PutU32(h + 54, 0x00FF0000u);
    PutU32(h + 58, 0x0000FF00u);
    PutU32(h + 62, 0x000000FFu);
    PutU32(h + 66, 0xFF000000u);
    std::memcpy(h + kHeader, bgra, size_t(pixels));
    return LoadMemoryEx(bmp.data(), u32(bmp.size()), plat::kGfxFromFile, plat::kGfxFromFile, 1, 0,
                        plat::GfxFormat::Unknown, plat::GfxPool::Managed, plat::ImageFilterNone, plat::ImageFilterNone,
                        0, nullptr);
}

// Passes no picture info, so the texture's own size counts as the picture size and both scales are
// 1. LoadScrambled keeps the size the loader reports instead.
int TextureHandle::LoadScrambledDefault(const char* name, u32 key) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    if (dev == nullptr || name == nullptr) return 0;
    FileBuffer file;
    if (!ReadScrambledImage(name, key, file)) return 0;
    plat::GfxTexture* made = nullptr;
    std::string why;
    const plat::GfxResult r = plat::CreateTextureFromFileInMemoryEx(dev, file.data, file.size,
                                                                    plat::TextureLoadOptions(), nullptr, &made, &why);
    // The file's bytes are no longer needed once the texture call returns, whether or not it
    // succeeded; the reason for a refusal is held in why.
    file.Clear();
    if (r != plat::GfxResult::Ok) {
        plat::ReportLoadFailure(name, plat::PictureRefusal(why).c_str());
        return 0;
    }
    fileName = name;
    return Adopt(made, nullptr);
}

int TextureHandle::LoadScrambled(const char* name, u32 width, u32 height, u32 mipLevels, u32 usage,
                                 plat::GfxFormat format, plat::GfxPool pool, u32 filter, u32 mipFilter, u32 colorKey,
                                 plat::PaletteEntry* palette, u32 key) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    if (dev == nullptr || name == nullptr) return 0;
    FileBuffer file;
    if (!ReadScrambledImage(name, key, file)) return 0;
    plat::GfxTexture* made = nullptr;
    plat::ImageInfo info;
    std::string why;
    const plat::GfxResult r = plat::CreateTextureFromFileInMemoryEx(
        dev, file.data, file.size,
        Options(width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey, palette), &info, &made,
        &why);
    file.Clear();
    if (r != plat::GfxResult::Ok) {
        plat::ReportLoadFailure(name, plat::PictureRefusal(why).c_str());
        return 0;
    }
    fileName = name;
    return Adopt(made, &info);
}

// Writes no pixels itself; what the new texture holds is up to the device until something is drawn
// or filled into it.
int TextureHandle::CreateBlank(u32 width, u32 height, u32 levels, u32 usage, plat::GfxFormat format,
                               plat::GfxPool pool) {
    PrepareLoad();
    plat::GfxDevice* dev = GetGfxDevice();
    plat::GfxTexture* made = nullptr;
    if (dev == nullptr || dev->CreateTexture(width, height, levels, usage, format, pool, &made) != plat::GfxResult::Ok)
        return 0;
    return Adopt(made, nullptr);
}

// Binds level 0 to target slot 0. The previous target is not remembered, so a caller that needs it
// back must save it first.
plat::GfxResult TextureHandle::SetAsRenderTarget() {
    plat::GfxDevice* dev = GetGfxDevice();
    if (dev == nullptr) return plat::GfxResult::InvalidCall;
    return dev->SetRenderTarget(0, surface);
}

// An empty handle counts as success. Only the picture area is written: a 600-wide picture in a
// 1024-wide texture leaves columns 600 to 1023 as they were.
plat::GfxResult TextureHandle::Fill(u32 colour) {
    if (texture == nullptr) return plat::GfxResult::Ok;
    plat::GfxLockedRect lr;
    const plat::GfxResult r = texture->LockRect(0, &lr, nullptr, 0);
    if (r != plat::GfxResult::Ok) return r;
    // The picture may be larger than a texture made smaller than the file,
    // and not every format has 32-bit pixels: stay inside level 0 and write
    // the colour in the texture's own format.
    const plat::GfxFormat f = texture->Format();
    // Bytes per pixel, not bits; px has room for formats of up to 8.
    const u32 bpp = plat::GfxFormatBytes(f);
    const u32 w = std::min(imageInfo.width, texture->LevelWidth(0));
    const u32 h = std::min(imageInfo.height, texture->LevelHeight(0));
    u8 px[8];
    plat::ArgbToPixel(f, colour, px);
    for (u32 y = 0; y < h; ++y) {
        // Rows are stepped by the pitch because a locked row may be longer than its pixels.
        u8* row = static_cast<u8*>(lr.bits) + size_t(y) * lr.pitch;
        for (u32 x = 0; x < w; ++x) std::copy(px, px + bpp, row + size_t(x) * bpp);
    }
    return texture->UnlockRect(0);
}

// Positions are final screen pixels, so no transform applies. The corners run top-left, top-right,
// bottom-left, bottom-right, the order a strip needs to cover the rectangle with two triangles.
// Vertex format and texture stay set on the device afterwards.
void TextureHandle::DrawQuad(float x, float y, float w, float h, float u0, float v0, float u1, float v1, float r,
                             float g, float b, float a) {
    plat::GfxDevice* dev = GetGfxDevice();
    if (dev == nullptr) return;
    const u32 c = ColourFromChannels(r, g, b, a);
    const PretransformedVertex v[4] = {{x, y, 0.0f, 1.0f, c, u0, v0},
                                       {x + w, y, 0.0f, 1.0f, c, u1, v0},
                                       {x, y + h, 0.0f, 1.0f, c, u0, v1},
                                       {x + w, y + h, 0.0f, 1.0f, c, u1, v1}};
    dev->SetFVF(plat::FvfXyzRhw | plat::FvfDiffuse | plat::FvfTex1);
    dev->SetTexture(0, texture);
    dev->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, v, sizeof(PretransformedVertex));
}

// Spans the whole texture, including any part beyond the picture; DrawScreenQuadUV can pick out
// the picture alone.
void TextureHandle::DrawScreenQuad(float x, float y, float width, float height, float r, float g, float b, float a) {
    DrawQuad(x, y, width, height, 0.0f, 0.0f, 1.0f, 1.0f, r, g, b, a);
}

// The source rectangle is in texels of the texture. The scale divided by the picture width comes
// to 1 / texture width: for 600 in 1024, 0.586 / 600 = 1/1024, so srcX 512 gives u = 0.5.
void TextureHandle::DrawScreenQuadUV(float x, float y, float width, float height, float srcX, float srcY,
                                     float srcWidth, float srcHeight, float r, float g, float b, float a) {
    // An empty handle has no picture size; its coordinates stay at 0.
    const float su = imageInfo.width ? uScale / float(imageInfo.width) : 0.0f;
    const float sv = imageInfo.height ? vScale / float(imageInfo.height) : 0.0f;
    DrawQuad(x, y, width, height, srcX * su, srcY * sv, (srcX + srcWidth) * su, (srcY + srcHeight) * sv, r, g, b, a);
}

// ---- TextureManager ------------------------------------------------------

TextureManager::~TextureManager() {
    // An entry still here was not released as often as it was handed out; each one is shown by its
    // key.
    for (const auto& e : entries_)
        plat::ShowMessageBox(nullptr, e.first.c_str(), "TextureManager 未解放テクスチャ！", plat::MessageBoxPlain);
    // The records go, their textures are not released: they belonged to a
    // device that is gone by now.
    for (const auto& e : entries_) delete e.second;
}

// A hit adds a reference that the caller must pair with a Release. A null name looks up the empty
// key.
TextureHandle* TextureManager::Find(const char* name) {
    const auto it = entries_.find(name ? name : "");
    if (it == entries_.end()) return nullptr;
    ++it->second->refCount;
    return it->second;
}

// Returns null when the name is taken, so callers wanting to share try Find first. The new handle
// is empty with one reference; a failed load does not remove it, only Release does.
TextureHandle* TextureManager::Create(const char* name) {
    const std::string key = name ? name : "";
    if (entries_.count(key)) return nullptr;
    auto* h = new TextureHandle(this);
    h->refCount = 1;
    entries_.emplace(key, h);
    return h;
}

// Searches by pointer because the handle does not store its key. The count is not checked: a
// handle found is deleted whatever references remain, and an unknown one is left alone.
int TextureManager::Remove(TextureHandle* handle) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second == handle) {
            entries_.erase(it);
            delete handle;
            return 1;
        }
    }
    return 0;
}

// Gives back one reference per entry rather than forcing removal: a count of 1 is removed, a count
// of 3 stays with 2.
void TextureManager::Clear() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        TextureHandle* h = it->second;
        ++it;  // the release may erase the entry
        h->Release();
    }
}
