// Sample data of the start-up, the title scene and the shared interface
// tasks: the shared pictures, the title's pictures and its three meshes, the
// rank notices, the title's sounds and music. Text in the pictures is drawn
// with the game's own CJK face through FreeType, so it reads as it should.
#include "tools/TitleData.h"
#include "tools/OggToneWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/core/AssetFile.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/core/Types.h"
#include "tools/DataBytes.h"
#include "tools/DataHelpers.h"

namespace {

// ---- pictures -----------------------------------------------------------

struct Canvas {
    u32 w = 0, h = 0;
    std::vector<float> px;  // r, g, b, a in 0..1, straight alpha

    // Every pixel starts as argb, packed with alpha in the top byte; the default 0 is fully
    // transparent black. AddGlow depends on such a clear background, because it reads shapes from
    // the alpha.
    Canvas(u32 width, u32 height, u32 argb = 0) : w(width), h(height), px(size_t(width) * height * 4)
    {
        for (u32 i = 0; i < w * h; ++i) Set(i % w, i / w, argb);
    }
    // Rows run from the top, four floats to a pixel. There is no bounds check here or in Set, so
    // callers keep x below w and y below h; Blend does its own clipping.
    float* At(u32 x, u32 y) { return &px[(size_t(y) * w + x) * 4]; }
    void Set(u32 x, u32 y, u32 argb)
    {
        float* p = At(x, y);
        p[0] = float((argb >> 16) & 0xFF) / 255.0f;
        p[1] = float((argb >> 8) & 0xFF) / 255.0f;
        p[2] = float(argb & 0xFF) / 255.0f;
        p[3] = float(argb >> 24) / 255.0f;
    }
    // Source-over blend of a colour with coverage a (0..1).
    void Blend(i32 x, i32 y, const float rgb[3], float a)
    {
        // Glyphs may hang over the canvas edge, so pixels outside are dropped here. The signed
        // coordinates matter: a negative x is caught before the cast to u32 would make it huge.
        if (x < 0 || y < 0 || x >= i32(w) || y >= i32(h) || a <= 0.0f) return;
        float* p = At(u32(x), u32(y));
        // Straight alpha means the mixed colour has to be divided by the resulting alpha. Coverage
        // 0.5 over a pixel of alpha 0.5 gives outA 0.75, and the colour becomes two thirds new and
        // one third old.
        const float outA = a + p[3] * (1.0f - a);
        for (int c = 0; c < 3; ++c)
            p[c] = outA > 0.0f ? (rgb[c] * a + p[c] * p[3] * (1.0f - a)) / outA : 0.0f;
        p[3] = outA;
    }
};

// Packs the floats into ARGB words and compresses them as PNG. Failure comes back as an empty
// string, which Writer::File reports instead of writing a file.
std::string EncodePicture(const Canvas& c)
{
    std::vector<u32> argb(size_t(c.w) * c.h);
    for (size_t i = 0; i < argb.size(); ++i) {
        u32 v = 0;
        for (int k = 0; k < 4; ++k) {
            // The clamp keeps a channel inside its byte, since a value above 1 would spill into
            // the neighbouring channel when shifted. Rounding is to nearest, so 0.5 becomes 128.
            const u32 byte = u32(std::lround(std::clamp(c.px[i * 4 + k], 0.0f, 1.0f) * 255.0f));
            v |= byte << (k == 3 ? 24 : 16 - 8 * k);  // r, g, b, then alpha on top
        }
        argb[i] = v;
    }
    std::vector<u8> png;
    if (!plat::EncodePng(argb.data(), c.w, c.h, true, &png)) return {};
    return std::string(png.begin(), png.end());
}

// Text drawn with the game's CJK face.
class TextPen {
public:
    // Has to succeed before anything is measured or drawn, because the other methods use face_
    // without testing it. A failure part of the way leaves the handles obtained so far to the
    // destructor.
    bool Open()
    {
        const plat::FontFaceChoice choice = plat::ChooseFontFace("黑体");
        if (choice.file.empty() || !plat::ReadWholeFile(choice.file.c_str(), fontBytes_)) {
            std::fprintf(stderr, "no CJK font found (install fonts-noto-cjk)\n");
            return false;
        }
        if (FT_Init_FreeType(&lib_) != 0) return false;
        // FreeType does not copy a memory face: it keeps reading from fontBytes_ for as long as
        // the face is open. A negative face index is replaced by 0, the first face in the file.
        if (FT_New_Memory_Face(lib_, reinterpret_cast<const FT_Byte*>(fontBytes_.data()),
                               FT_Long(fontBytes_.size()), std::max(choice.index, 0), &face_) != 0) {
            std::fprintf(stderr, "cannot open %s\n", choice.file.c_str());
            return false;
        }
        return true;
    }
    // The face belongs to the library, so it is released first. Both run before fontBytes_ is
    // destroyed, and the null tests cover an Open that failed early.
    ~TextPen()
    {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }

    // Width in pixels of text at a pixel size.
    i32 Measure(const char* text, u32 size) { return Run(nullptr, text, size, 0, 0, nullptr); }
    // Draws text with its baseline at y, starting at x.
    void Draw(Canvas& c, const char* text, u32 size, i32 x, i32 y, const float rgb[3])
    {
        Run(&c, text, size, x, y, rgb);
    }
    // Centred on cx, with the middle of capital letters on cy. Text wider
    // than the room either side of cx (less a two-pixel margin) is drawn
    // smaller, so no letter is cut off at the picture's edge.
    void DrawCentred(Canvas& c, const char* text, u32 size, i32 cx, i32 cy, const float rgb[3])
    {
        // The text is centred, so the narrower side decides the room: cx 452 on a 904 pixel canvas
        // leaves 900. The size then drops one pixel at a time until the ink fits, but not below 8,
        // where text may still be too wide.
        const i32 room = 2 * std::min(cx, i32(c.w) - cx) - 4;
        while (size > 8 && InkWidth(text, size) > room) --size;
        const i32 width = Measure(text, size);
        // Turns the wanted middle into a baseline by moving down 36 percent of the size. With size
        // 170 and cy 110 that is 61 pixels, so the baseline lies at 171. The size used is the one
        // left after shrinking.
        Draw(c, text, size, cx - width / 2, cy + i32(size) * 36 / 100, rgb);
    }

private:
    // Width from the pen's start to the right edge of the last glyph's ink,
    // which may reach past its advance.
    i32 InkWidth(const char* text, u32 size)
    {
        // Measuring first is essential: it leaves the last glyph of the text loaded in the face's
        // slot, which the next lines read.
        const i32 advance = Measure(text, size);
        const FT_GlyphSlot g = face_->glyph;
        // Taking off the last advance gives the pen position where that glyph began; its left
        // bearing and bitmap width then lead to the ink's right edge. With a total of 100, a last
        // advance of 20, bearing 1 and width 22, the result is 103.
        return std::max(advance, advance - i32(g->advance.x >> 6) + g->bitmap_left + i32(g->bitmap.width));
    }

    // Decodes one UTF-8 character and moves s past it, so Run needs no step of its own.
    static u32 NextCodePoint(const char*& s)
    {
        const u8 b = u8(*s++);
        if (b < 0x80) return b;
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        // The mask keeps the payload bits of the lead byte, and each following byte adds six more.
        // E6 A9 9F starts as 6, becomes 1A9 and ends as 6A5F. The loop also stops at the
        // terminator, so a cut-off sequence does not read past the string.
        u32 cp = b & (0x3F >> extra);
        while (extra-- > 0 && *s) cp = (cp << 6) | (u8(*s++) & 0x3F);
        return cp;
    }

    // Measuring and drawing share this walk, so a measured width always matches the drawn advance.
    // A null canvas means measure, and rgb is then not touched. The result is the distance the pen
    // moved.
    i32 Run(Canvas* c, const char* text, u32 size, i32 x, i32 y, const float* rgb)
    {
        FT_Set_Pixel_Sizes(face_, 0, size);
        i32 pen = x;
        for (const char* s = text; *s;) {
            const u32 cp = NextCodePoint(s);
            // A glyph that cannot be loaded takes no space. The loop still ends, because
            // NextCodePoint has already moved s on.
            if (FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = face_->glyph;
            if (c) {
                for (u32 row = 0; row < g->bitmap.rows; ++row)
                    for (u32 col = 0; col < g->bitmap.width; ++col) {
                        // The rendered bitmap holds one coverage byte per pixel. Rows are stepped
                        // by pitch, as FreeType may pad them beyond the visible width.
                        const float a = float(g->bitmap.buffer[row * g->bitmap.pitch + col]) / 255.0f;
                        // bitmap_top counts upwards from the baseline while canvas rows count
                        // downwards, hence the subtraction.
                        c->Blend(pen + g->bitmap_left + i32(col), y - g->bitmap_top + i32(row), rgb, a);
                    }
            }
            // Advances are in 64ths of a pixel, so 1600 moves the pen by 25.
            pen += i32(g->advance.x >> 6);
        }
        return pen - x;
    }

    // The open face reads from these bytes, so they must not change or go away before face_ is
    // closed.
    std::string fontBytes_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

// Blurred copy of the alpha as a glow of one colour under the picture.
void AddGlow(Canvas& c, i32 radius, const float rgb[3], float strength)
{
    Canvas glow(c.w, c.h);
    std::vector<float> a(size_t(c.w) * c.h), tmp(a.size());
    for (u32 i = 0; i < c.w * c.h; ++i) a[i] = c.px[i * 4 + 3];
    // The box blur is split into a horizontal and a vertical pass, which gives the same result as
    // a square window at far less cost: radius 6 takes 26 samples a pixel instead of 169.
    for (int pass = 0; pass < 2; ++pass) {
        for (u32 y = 0; y < c.h; ++y)
            for (u32 x = 0; x < c.w; ++x) {
                float sum = 0;
                for (i32 k = -radius; k <= radius; ++k) {
                    const i32 xx = pass == 0 ? i32(x) + k : i32(x), yy = pass == 0 ? i32(y) : i32(y) + k;
                    if (xx >= 0 && yy >= 0 && xx < i32(c.w) && yy < i32(c.h)) sum += a[size_t(yy) * c.w + xx];
                }
                // The divisor is the full window even at the border, so places outside the canvas
                // count as transparent and the glow fades there.
                tmp[size_t(y) * c.w + x] = sum / float(2 * radius + 1);
            }
        // The first pass's output becomes the second pass's input, and after the second swap a
        // holds the finished blur.
        a.swap(tmp);
    }
    for (u32 y = 0; y < c.h; ++y)
        for (u32 x = 0; x < c.w; ++x) {
            float* p = c.At(x, y);
            // Strength widens the bright core of the glow: at 2.5, a blurred alpha of 0.4 already
            // reaches the cap of 1.
            const float g = std::min(1.0f, a[size_t(y) * c.w + x] * strength);
            // Put the glow under what is there.
            const float outA = p[3] + g * (1.0f - p[3]);
            // This is the source-over formula with the existing picture on top. A pixel with alpha
            // 1 keeps its colour exactly, and an empty one takes the glow's colour.
            for (int k = 0; k < 3; ++k)
                p[k] = outA > 0.0f ? (p[k] * p[3] + rgb[k] * g * (1.0f - p[3])) / outA : 0.0f;
            p[3] = outA;
        }
}

// Repeatable pseudo-random value from 0 to 1 for a grid point, so the pictures come out the same
// on every run. The arithmetic is unsigned on purpose, since its overflow is well defined.
float Hash(i32 x, i32 y, u32 seed)
{
    u32 h = u32(x) * 374761393u + u32(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smooth value noise that wraps every `period` cells horizontally.
float Noise(float x, float y, i32 period, u32 seed)
{
    // Floor, not a plain cast, so the fractions below stay between 0 and 1 for negative
    // coordinates too.
    const i32 x0 = i32(std::floor(x)), y0 = i32(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    // The double remainder brings negative cells into range as well: with period 8, cell 8 becomes
    // 0 and cell -1 becomes 7. The right edge of a picture therefore meets its left edge without a
    // seam.
    auto at = [&](i32 xi, i32 yi) { return Hash(((xi % period) + period) % period, yi, seed); };
    // Eases the fractions so the slope is zero at the grid points, which hides the cell borders.
    // 0.25 becomes about 0.156, while 0.5 stays 0.5.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

// Adds five layers of noise, each with twice the detail and half the weight of the one before. The
// weights sum to 0.96875, so the result stays below 1, and thresholds used on it must allow for
// that.
float Fractal(float u, float v, u32 seed)
{
    float sum = 0, amp = 0.5f;
    i32 period = 8;
    for (int o = 0; o < 5; ++o) {
        // v is scaled by half the period because the maps are twice as wide as high, which keeps
        // the cells square. The seed changes with the layer so that the layers do not repeat one
        // pattern.
        sum += Noise(u * float(period), v * float(period) / 2, period, seed + u32(o)) * amp;
        amp *= 0.5f;
        period *= 2;
    }
    return sum;
}

// A tinted backdrop that darkens downwards, with brighter grid lines every 32 pixels.
Canvas Background(float r, float g, float b)
{
    Canvas c(256, 192);
    for (u32 y = 0; y < c.h; ++y)
        for (u32 x = 0; x < c.w; ++x) {
            const float t = float(y) / float(c.h);
            const bool grid = (x % 32 == 0) || (y % 32 == 0);
            // The factor falls from 0.8 at the top to about 0.35 at the bottom. On a grid line the
            // top reaches 1.2, which would lift a channel of 0.85 to 1.02, so the results are
            // capped.
            const float k = (0.35f + 0.45f * (1 - t)) * (grid ? 1.5f : 1.0f);
            float* p = c.At(x, y);
            p[0] = std::min(1.0f, r * k);
            p[1] = std::min(1.0f, g * k);
            p[2] = std::min(1.0f, b * k);
            p[3] = 1;
        }
    return c;
}

// ---- meshes ----------------------------------------------------------------

std::string F5(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5f", double(v));
    return buf;
}

// A textured sphere as a text X file; inward makes its faces look inside.
std::string SphereX(float radius, int slices, int stacks, bool inward, const char* texture, float alpha)
{
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    };
    std::vector<V> vs;
    std::vector<u32> tris;
    // Both loops include their end value. The last column repeats the first one's positions but
    // carries u = 1 instead of 0, so the texture does not run backwards across the seam. 32 slices
    // and 16 stacks give 33 * 17 = 561 vertices.
    for (int i = 0; i <= stacks; ++i) {
        // phi runs from the top pole (y = +radius) to the bottom one, matching v from 0 to 1, so
        // the picture's first row lands on the top.
        const float phi = kDataPi * float(i) / float(stacks);
        for (int j = 0; j <= slices; ++j) {
            const float th = 2 * kDataPi * float(j) / float(slices);
            const float nx = std::sin(phi) * std::cos(th), ny = std::cos(phi), nz = std::sin(phi) * std::sin(th);
            // An inward sphere needs its normals turned as well as its triangle order below; the
            // positions stay the same.
            const float s = inward ? -1.0f : 1.0f;
            vs.push_back({nx * radius, ny * radius, nz * radius, nx * s, ny * s, nz * s,
                          float(j) / float(slices), float(i) / float(stacks)});
        }
    }
    const u32 row = u32(slices + 1);
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // a and b are neighbours on one ring, c and d lie below them on the next. At the poles
            // a ring shrinks to a point, so one triangle of each pair there has practically no
            // area.
            const u32 a = u32(i) * row + u32(j), b = a + 1, c = a + row, d = c + 1;
            // Clockwise seen from outside (the device's front faces).
            if (inward) tris.insert(tris.end(), {a, c, b, b, c, d});
            else tris.insert(tris.end(), {a, b, c, b, d, c});
        }
    const size_t faces = tris.size() / 3;
    // In the text X format, entries of a list are separated by ";," and the last one closes with
    // ";;", which is why each loop below treats its final element differently.
    std::string s = "xof 0303txt 0032\n\nMesh Sphere {\n " + std::to_string(vs.size()) + ";\n";
    for (size_t i = 0; i < vs.size(); ++i)
        s += " " + F5(vs[i].x) + ";" + F5(vs[i].y) + ";" + F5(vs[i].z) + (i + 1 < vs.size() ? ";,\n" : ";;\n");
    s += " " + std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f)
        s += " 3;" + std::to_string(tris[f * 3]) + "," + std::to_string(tris[f * 3 + 1]) + "," +
             std::to_string(tris[f * 3 + 2]) + (f + 1 < faces ? ";,\n" : ";;\n");
    // There is one normal per vertex, so the face list is repeated here with the same indices.
    // Changing the triangle order in one list means changing it in the other.
    s += " MeshNormals {\n  " + std::to_string(vs.size()) + ";\n";
    for (size_t i = 0; i < vs.size(); ++i)
        s += "  " + F5(vs[i].nx) + ";" + F5(vs[i].ny) + ";" + F5(vs[i].nz) + (i + 1 < vs.size() ? ";,\n" : ";;\n");
    s += "  " + std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f)
        s += "  3;" + std::to_string(tris[f * 3]) + "," + std::to_string(tris[f * 3 + 1]) + "," +
             std::to_string(tris[f * 3 + 2]) + (f + 1 < faces ? ";,\n" : ";;\n");
    s += " }\n MeshTextureCoords {\n  " + std::to_string(vs.size()) + ";\n";
    for (size_t i = 0; i < vs.size(); ++i)
        s += "  " + F5(vs[i].u) + ";" + F5(vs[i].v) + (i + 1 < vs.size() ? ";,\n" : ";;\n");
    s += " }\n MeshMaterialList {\n  1;\n  " + std::to_string(faces) + ";\n";
    // One material index for each face; they all use material 0, the single one defined next.
    for (size_t f = 0; f < faces; ++f) s += "  0" + std::string(f + 1 < faces ? ",\n" : ";\n");
    // White diffuse colour with the given alpha, then specular power, specular colour and emissive
    // colour.
    s += "  Material {\n   1.0;1.0;1.0;" + F5(alpha) + ";;\n   10.0;\n   0.2;0.2;0.2;;\n   0.0;0.0;0.0;;\n";
    s += "   TextureFilename {\n    \"" + std::string(texture) + "\";\n   }\n  }\n }\n}\n";
    return s;
}

// ---- sounds ------------------------------------------------------------------

std::vector<float> Tone(const std::vector<std::pair<float, float>>& notes, float noteSeconds, float decay)
{
    std::vector<float> out;
    for (const auto& [freq, gain] : notes) {
        // Each pair is a frequency and a gain, and the notes follow one another with no overlap.
        // Time restarts at zero for each, so every note has its own attack and decay.
        const u32 n = u32(noteSeconds * float(kSampleRate));
        for (u32 i = 0; i < n; ++i) {
            const float t = float(i) / float(kSampleRate);
            // The rise takes 1/400 second, which avoids a click at the start of a note. After that
            // the level falls exponentially: decay 12 leaves about a third after 0.09 seconds.
            const float env = std::exp(-t * decay) * std::min(1.0f, t * 400.0f);
            const float w = std::sin(2 * kDataPi * freq * t) + 0.3f * std::sin(4 * kDataPi * freq * t);
            // A frequency of 0 makes a rest of the same length. The wave stays below 1.3 before
            // the gain, so a gain of 0.6 keeps the samples under 0.78.
            out.push_back(freq > 0 ? w * env * gain : 0.0f);
        }
    }
    return out;
}

std::string Ogg(const std::vector<float>& samples)
{
    return EncodeOggMono(samples, long(kSampleRate), 0.3f);
}

// A calm eight-second loop: a slow arpeggio over a low drone.
std::vector<float> TitleMusic()
{
    // Sixteen notes of half a second make the eight seconds.
    const float notes[16] = {220.0f, 277.2f, 329.6f, 440.0f, 329.6f, 277.2f, 246.9f, 329.6f,
                             196.0f, 246.9f, 293.7f, 392.0f, 293.7f, 246.9f, 220.0f, 277.2f};
    std::vector<float> out;
    for (float f : notes) {
        const std::vector<float> n = Tone({{f, 0.35f}}, 0.5f, 3.0f);
        out.insert(out.end(), n.begin(), n.end());
    }
    for (size_t i = 0; i < out.size(); ++i) {
        const float t = float(i) / float(kSampleRate);
        // The drone lies an octave under the first note of each half. At four seconds both roots
        // have completed whole cycles (440 and 392), and at eight seconds the lower one has made
        // 784, so neither the change nor the loop point jumps.
        const float root = i < out.size() / 2 ? 110.0f : 98.0f;
        out[i] += 0.15f * std::sin(2 * kDataPi * root * t);
    }
    return out;
}

// ---- writing -------------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::string root) : root_(std::move(root)) {}
    // Turns false at the first failure and stays so. Later files are still attempted, so one run
    // reports as many problems as it can.
    bool ok = true;

    void Folder(const char* name)
    {
        const std::string path = root_ + "/" + name;
        if (!plat::CreateDirectory(path.c_str())) Fail("cannot create", path);
    }
    // Takes the bytes by value because a non-zero key scrambles them in place. Key 0 writes them
    // as they are, as for the sounds and the ini files.
    void File(const char* name, std::string bytes, u32 key)
    {
        // Tested before the path is touched, so a failed encoding leaves an existing file alone.
        if (bytes.empty()) return Fail("cannot encode", name);
        if (key != 0) XorWords(bytes.data(), u32(bytes.size()), key);
        const std::string path = root_ + "/" + name;
        if (!plat::WriteFileAtomic(path.c_str(), bytes.data(), bytes.size())) Fail("cannot write", path);
    }
    void Picture(const char* name, const Canvas& c, u32 key) { File(name, EncodePicture(c), key); }

private:
    void Fail(const char* what, const std::string& path)
    {
        std::fprintf(stderr, "%s %s\n", what, path.c_str());
        ok = false;
    }
    std::string root_;
};

const float kWhite[3] = {1, 1, 1};

void MakeSharedPictures(Writer& w, TextPen& pen)
{
    w.Picture("Quillon/dot.png", Canvas(4, 4, 0xFFFFFFFFu), AssetKey);
    w.Picture("Quillon/back.png", Background(0.25f, 0.45f, 0.85f), AssetKey);
    w.Picture("Quillon/back_red.png", Background(0.85f, 0.25f, 0.2f), AssetKey);

    // Eleven cells of 46 x 64: the digits, then the minus sign.
    Canvas digits(512, 64);
    // Eleven cells of 46 use 506 of the 512 columns. Each glyph is centred by its own width, so a
    // 34 pixel digit starts 6 pixels into its cell, and all share the baseline at 54.
    for (int d = 0; d < 11; ++d) {
        const char glyph[2] = {d < 10 ? char('0' + d) : '-', 0};
        const i32 width = pen.Measure(glyph, 60);
        pen.Draw(digits, glyph, 60, 46 * d + (46 - width) / 2, 54, kWhite);
    }
    w.Picture("Quillon/digifont.png", digits, AssetKey);

    auto notice = [&](const char* text, const char* sub, const float rgb[3]) {
        // The panel is about three quarters opaque; the loop below adds white stripes two pixels
        // high along its top and bottom.
        Canvas c(512, 200, 0xC0101828u);
        for (u32 x = 0; x < c.w; ++x)
            for (u32 y : {0u, 1u, c.h - 2, c.h - 1}) c.Set(x, y, 0xFFFFFFFFu);
        pen.DrawCentred(c, text, 56, 256, 80, rgb);
        pen.DrawCentred(c, sub, 28, 256, 150, kWhite);
        return c;
    };
    const float gold[3] = {1.0f, 0.85f, 0.3f}, blue[3] = {0.5f, 0.7f, 1.0f};
    w.Picture("Quillon/congratulations.png", notice("Congratulations!", "晋升 Promotion", gold), AssetKey);
    w.Picture("Quillon/demotion.png", notice("Demotion", "降级 Rank lowered", blue), AssetKey);
}

void MakeTitlePictures(Writer& w, TextPen& pen)
{
    // The title, drawn at (60, 100) on the 1024 x 768 screen.
    Canvas logo(904, 240);
    const float steel[3] = {0.92f, 0.95f, 1.0f}, cyan[3] = {0.2f, 0.6f, 1.0f};
    pen.DrawCentred(logo, "QUILLON", 170, 452, 110, steel);
    // Order matters: the glow is made from whatever is on the canvas now, so the smaller line
    // drawn afterwards stays without one.
    AddGlow(logo, 6, cyan, 2.5f);
    pen.DrawCentred(logo, "機甲決闘", 34, 452, 212, kWhite);
    w.Picture("Quillon/Logo.png", logo, AssetKey);

    // The maker's logo, full screen.
    Canvas maker(1024, 768, 0xFF000000u);
    const float amber[3] = {1.0f, 0.75f, 0.3f};
    pen.DrawCentred(maker, "BREVANTHOLM", 96, 512, 360, amber);
    pen.DrawCentred(maker, "presents", 32, 512, 450, kWhite);
    w.Picture("Quillon/brevantholm.png", maker, AssetKey);

    // The maker's short logo under the title.
    Canvas shortLogo(320, 48);
    pen.DrawCentred(shortLogo, "BREVANTHOLM WORKS", 30, 160, 24, amber);
    w.Picture("Quillon/zel.png", shortLogo, AssetKey);

    // The earth's glow, drawn additively.
    Canvas glow(128, 128);
    for (u32 y = 0; y < 128; ++y)
        for (u32 x = 0; x < 128; ++x) {
            // The centre falls between pixels 63 and 64, which makes the 128 pixel picture
            // symmetrical.
            const float dx = (float(x) - 63.5f) / 64.0f, dy = (float(y) - 63.5f) / 64.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // A ring just outside the globe (radius 1 of a 2.8 quad = 0.714).
            const float ring = std::exp(-std::pow((r - 0.72f) / 0.08f, 2.0f));
            // Both branches reach 1 at r = 0.72, so the inner haze and the outer ring join
            // smoothly. Beyond r = 1 the value is forced to 0, where the ring has already faded to
            // almost nothing.
            const float k = std::clamp(r < 0.72f ? 0.35f + 0.65f * ring : ring, 0.0f, 1.0f) * (r < 1 ? 1 : 0);
            float* p = glow.At(x, y);
            // The colour is scaled as well as the alpha, so pixels with k = 0 are black and add no
            // light.
            p[0] = 0.45f * k;
            p[1] = 0.7f * k;
            p[2] = 1.0f * k;
            p[3] = k;
        }
    w.Picture("Quillon/earth_light.png", glow, AssetKey);
}

void MakeTitleMeshes(Writer& w)
{
    Canvas earth(512, 256);
    Canvas clouds(512, 256);
    Canvas sky(512, 256, 0xFF000000u);
    for (u32 y = 0; y < 256; ++y)
        for (u32 x = 0; x < 512; ++x) {
            const float u = float(x) / 512.0f, v = float(y) / 256.0f;
            // 0 at the equator and 1 at the top edge. Above 0.88 the pixel is ice, which covers
            // the first 16 rows and the last 15.
            const float lat = std::fabs(v - 0.5f) * 2;
            // The height is lowered by up to 0.08 towards the poles. The thresholds that follow
            // then pick brown highland above 0.62, green above 0.52, lighter water above 0.47 and
            // deep water below.
            const float h = Fractal(u, v, 7) - 0.08f * lat;
            u32 c;
            if (lat > 0.88f) c = 0xFFF0F4FFu;
            else if (h > 0.52f) c = h > 0.62f ? 0xFF8A7A55u : 0xFF3C7A34u;
            else c = h > 0.47f ? 0xFF2A64B0u : 0xFF163E86u;
            earth.Set(x, y, c);
            // Noise up to 0.5 is clear sky and 0.75 is full cloud. A value of 0.625 gives 0.5 and
            // an alpha of 115; the limit of 230 keeps the ground faintly visible.
            const float cl = std::clamp((Fractal(u, v, 91) - 0.5f) * 4.0f, 0.0f, 1.0f);
            clouds.Set(x, y, (u32(cl * 230.0f) << 24) | 0xFFFFFF);
            // A faint band of light; the stars themselves are the scene's points.
            const float band = std::exp(-std::pow((v - 0.5f - 0.15f * std::sin(u * 2 * kDataPi)) / 0.08f, 2.0f));
            // Noise below 0.97 keeps b at 46 or less, and red and green get half of it, so the
            // band stays a dim blue. Its sine path has a full period across the width and
            // therefore joins at the edges.
            const u32 b = u32(48.0f * band * Fractal(u, v, 33));
            sky.Set(x, y, 0xFF000000u | (b / 2) << 16 | (b / 2) << 8 | b);
        }
    w.Picture("X/earth.png", earth, MeshKey);
    w.Picture("X/earth_c.png", clouds, MeshKey);
    w.Picture("X/galaxy.png", sky, MeshKey);
    // The meshes name their textures without a folder, and the pictures are written beside them in
    // X. The cloud sphere is 2 percent larger so that it clears the ground, and the sky sphere
    // faces inward to be seen from inside.
    w.File("X/earth.x", SphereX(1.0f, 32, 16, false, "earth.png", 1.0f), MeshKey);
    w.File("X/earth_c.x", SphereX(1.02f, 32, 16, false, "earth_c.png", 1.0f), MeshKey);
    w.File("X/galaxy.x", SphereX(1.0f, 16, 8, true, "galaxy.png", 1.0f), MeshKey);
}

void MakeTitleSounds(Writer& w)
{
    // Two notes a fifth apart, 0.18 seconds in all.
    w.File("Sound/title_btn_decide.wav", SampleWave(Tone({{660.0f, 0.6f}, {990.0f, 0.6f}}, 0.09f, 12.0f)), 0);
    w.File("Sound/title_btn_shift.wav", SampleWave(Tone({{1320.0f, 0.4f}}, 0.05f, 40.0f)), 0);
    w.File("Sound/title0.ogg", Ogg(TitleMusic()), 0);
}

// The login and room screens: 1024 x 768 backdrops with their fields and
// panels where the scenes draw into them, the arrow buttons, the in-battle
// mark and the start picture; the room's music.
void MakeOnlineScreens(Writer& w, TextPen& pen)
{
    // The right and bottom bounds are exclusive, so 258 to 967 fills columns 258 to 966 with a
    // one-pixel edge. It replaces pixels, alpha included, instead of blending, so text must be
    // drawn after it, and the rectangle must lie inside the canvas.
    auto panel = [](Canvas& c, i32 l, i32 t, i32 r, i32 b, u32 fill, u32 edge) {
        for (i32 y = t; y < b; ++y)
            for (i32 x = l; x < r; ++x)
                c.Set(u32(x), u32(y), (x == l || x == r - 1 || y == t || y == b - 1) ? edge : fill);
    };
    const float pale[3] = {0.75f, 0.85f, 1.0f};
    Canvas login(1024, 768, 0xFF0C1426u);
    pen.DrawCentred(login, "ONLINE LOGIN", 44, 512, 70, pale);
    panel(login, 258, 127, 967, 157, 0xFF101C30u, 0xFF6688CCu);
    panel(login, 259, 179, 968, 209, 0xFF101C30u, 0xFF6688CCu);
    pen.Draw(login, "服务器", 22, 120, 150, kWhite);
    pen.Draw(login, "ID", 22, 120, 202, kWhite);
    panel(login, 260, 425, 580, 698, 0xFF0A1020u, 0xFF44608Cu);
    panel(login, 761, 425, 961, 607, 0xFF0A1020u, 0xFF44608Cu);
    panel(login, 778, 659, 967, 734, 0xFF1E3C78u, 0xFFAACCFFu);
    pen.DrawCentred(login, "LOGIN", 34, 872, 708, kWhite);
    w.Picture("Quillon/netLogin.png", login, AssetKey);

    // The stage's preview shows through; a dark heading band and dark rows
    // keep the white texts over it readable whatever the stage's colours.
    // Each row ends in a solid near-black plate under the team's name, so
    // every team colour reads there whatever shows behind.
    Canvas room(1024, 768, 0x00000000u);
    panel(room, 0, 0, 1024, 52, 0xB0081020u, 0xB0081020u);
    // Ten rows of 42 pixels run from 54 to 474, just above the lower panels at 476.
    for (i32 k = 0; k < 10; ++k) {
        panel(room, 12, 54 + 42 * k, 1004, 96 + 42 * k, 0xA0101C30u, 0x804466AAu);
        // Drawn after the row so that it replaces the row's translucent right end and edge.
        panel(room, 905, 54 + 42 * k, 1004, 96 + 42 * k, 0xFF05080Eu, 0xFF05080Eu);
    }
    panel(room, 12, 476, 729, 760, 0xA0081020u, 0xFF44608Cu);
    panel(room, 730, 476, 1005, 724, 0xA0081020u, 0xFF44608Cu);
    w.Picture("Quillon/netRoom.png", room, AssetKey);

    Canvas battle(140, 42, 0x00000000u);
    const float amber[3] = {1.0f, 0.6f, 0.1f};
    pen.DrawCentred(battle, "IN BATTLE", 20, 70, 28, amber);
    w.Picture("Quillon/NowBattle.png", battle, AssetKey);
    w.Picture("Quillon/RoomCursor.png", Canvas(8, 8, 0xFFFF3030u), AssetKey);
    Canvas left(14, 18, 0x00000000u), right(14, 18, 0x00000000u);
    for (u32 y = 0; y < 18; ++y)
        for (u32 x = 0; x < 14; ++x) {
            // Distance from the nearer of the top and bottom edges, 0 to 8. It sets the arrow's
            // width in that row: one pixel at the tips, seven at 4 and the full fourteen in the
            // two middle rows. The left arrow is the mirror image through 13 - x.
            const u32 half = y < 9 ? y : 17 - y;
            if (13 - x <= half * 13 / 8) left.Set(x, y, 0xFFE0E8FFu);
            if (x <= half * 13 / 8) right.Set(x, y, 0xFFE0E8FFu);
        }
    w.Picture("Quillon/Button_L.png", left, AssetKey);
    w.Picture("Quillon/Button_R.png", right, AssetKey);
    Canvas start(1024, 768, 0xE0000000u);
    pen.DrawCentred(start, "BATTLE START", 96, 512, 400, amber);
    w.Picture("Quillon/netRoomStart.png", start, AssetKey);

    w.File("Sound/room.ogg", Ogg(Tone({{330.0f, 0.3f}, {392.0f, 0.3f}, {440.0f, 0.3f}, {392.0f, 0.3f}}, 0.5f, 2.0f)), 0);
}

// The settings a first start finds: a 1024 x 768 window, audible volumes,
// the pads' buttons in order and the keyboard playing pad 0 (arrows to move,
// Z X C V S A D F for the eight buttons; Enter and Escape are START and
// CANCEL anyway). A player's own file is never replaced.
std::string DefaultConfig()
{
    // The order is the button order: an entry's position plus one is the number written for it.
    static const char* const operations[10] = {"ジャンプ", "ショット", "サーベル", "ガード", "タゲ変更",
                                               "サブ１",   "サブ２",   "サブ３",   "START",  "CANCEL"};
    static const char* const pads[4] = {"JOY_", "JOY2_", "JOY3_", "JOY4_"};
    static const char* const keys[12] = {"KEY_左",   "KEY_上",     "KEY_右",   "KEY_下",
                                         "KEY_ジャンプ", "KEY_ショット", "KEY_サーベル", "KEY_ガード",
                                         "KEY_タゲ変更", "KEY_サブ１",   "KEY_サブ２",   "KEY_サブ３"};
    // Runs parallel to keys, so both lists must be changed together. These are Windows virtual-key
    // codes, where 37 to 40 are the arrows and letters equal their capital ASCII codes. Held as
    // int, 'Z' is written as 90.
    static const int keyCodes[12] = {37, 38, 39, 40, 'Z', 'X', 'C', 'V', 'S', 'A', 'D', 'F'};
    std::string s = "[Window]\r\nFullScreen=0\r\nw=1024\r\nh=768\r\n[D3DSetting]\r\nTextureLevel=0\r\n";
    s += "[GameSetting]\r\nFar=3\r\nShadow=0\r\nVolumeBGM=80\r\nVolumeSE=80\r\nVolumeVOICE=80\r\n";
    // Writes forty lines, the same ten buttons for each of the four pads, from JOY_ジャンプ=1 to
    // JOY4_CANCEL=10.
    for (const char* pad : pads)
        for (int op = 0; op < 10; ++op)
            s += std::string(pad) + operations[op] + "=" + std::to_string(op + 1) + "\r\n";
    for (int k = 0; k < 12; ++k) s += std::string(keys[k]) + "=" + std::to_string(keyCodes[k]) + "\r\n";
    return s;
}

}  // namespace

// The folders come first, then everything that goes into them. The result is false if any step
// failed, even when later files were written.
bool MakeTitleData(const char* runFolder)
{
    Writer w(runFolder);
    for (const char* folder : {"Quillon", "X", "Sound"}) w.Folder(folder);
    TextPen pen;
    // Without a font nothing further is made, including the meshes, sounds and settings that need
    // no text.
    if (!pen.Open()) return false;
    MakeSharedPictures(w, pen);
    MakeTitlePictures(w, pen);
    MakeTitleMeshes(w);
    MakeTitleSounds(w);
    MakeOnlineScreens(w, pen);
    if (!plat::PathExists((std::string(runFolder) + "/Config.ini").c_str())) w.File("Config.ini", DefaultConfig(), 0);
    // A server list naming this machine; a player's own list is never replaced.
    if (!plat::PathExists((std::string(runFolder) + "/server.ini").c_str()))
        w.File("server.ini", "[ServerList]\r\nCnt=1\r\nS0_IP=127.0.0.1\r\nS0_Name=This machine\r\n", 0);
    return w.ok;
}
