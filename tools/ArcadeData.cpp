/*
 * Paints each arcade picture pixel by pixel into an ArcadeCanvas, and EncodePng turns the canvas
 * into a PNG held in a string. WriteArcadeFile then scrambles those bytes with AssetKey and writes
 * them under the run folder. MakeArcadeData drives this for the fixed pictures first, then for the
 * stages and robots whose folders exist, and gathers the results in one flag.
 */
#include "tools/ArcadeData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/AssetFile.h"
#include "platform/core/FileSystem.h"
#include "tools/DataHelpers.h"
#include "tools/PngWriter.h"

namespace {

struct ArcadeCanvas {
    u32 w, h;
    std::vector<u8> rgba;
    ArcadeCanvas(u32 width, u32 height) : w(width), h(height), rgba(size_t(width) * height * 4) {}
    // The caller keeps x below w and y below h, as nothing is checked here. The colour is
    // 0xAARRGGBB but the bytes are stored R, G, B, A: 0x80FF4000 becomes FF 40 00 80.
    void Put(u32 x, u32 y, u32 argb)
    {
        u8* p = &rgba[(size_t(y) * w + x) * 4];
        p[0] = u8(argb >> 16);
        p[1] = u8(argb >> 8);
        p[2] = u8(argb);
        p[3] = u8(argb >> 24);
    }
};

u32 Rgb(float r, float g, float b, float a = 1.0f)
{
    // Clamping comes first, so a channel cannot spill into its neighbour when shifted. 0.5 gives
    // 127.5, which rounds to 128.
    auto c = [](float v) { return u32(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// A round glow of one colour, white in its middle.
std::string Glow(float r, float g, float b)
{
    ArcadeCanvas img(64, 64);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // Sampling at pixel centres keeps the glow symmetric: x 0 gives -0.984 and x 63 gives
            // 0.984. Corners lie further than 1 from the middle, so the max holds their alpha at
            // 0.
            const float u = (float(x) + 0.5f) / 32.0f - 1.0f, v = (float(y) + 0.5f) / 32.0f - 1.0f;
            const float a = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v));
            const float white = a * a;
            img.Put(x, y, Rgb(r + (1 - r) * white, g + (1 - g) * white, b + (1 - b) * white, a));
        }
    return EncodePng(img.w, img.h, img.rgba);
}

// A red cross on a dark frame: the lost stage.
std::string Failed()
{
    ArcadeCanvas img(256, 128);
    for (u32 y = 0; y < img.h; ++y)
        for (u32 x = 0; x < img.w; ++x) {
            const bool edge = x < 6 || y < 6 || x >= img.w - 6 || y >= img.h - 6;
            const float u = float(x) / float(img.w), v = float(y) / float(img.h);
            // Both axes run 0 to 1, so the arms follow the picture's diagonals although it is
            // twice as wide as high.
            const bool cross = std::fabs(u - v) < 0.06f || std::fabs(u + v - 1.0f) < 0.06f;
            img.Put(x, y, edge || cross ? Rgb(0.95f, 0.1f, 0.1f) : Rgb(0.15f, 0.02f, 0.02f, 0.8f));
        }
    return EncodePng(img.w, img.h, img.rgba);
}

// A stage's arcade picture: a sky of the stage's own hue over a dark
// ground, with a horizon band; the title is drawn over its middle.
std::string ArcadeStagePicture(u32 index)
{
    ArcadeCanvas img(1024, 768);
    float sky[3];
    // Nine stages take hues 0 to 8/9; a full 1 would repeat the first stage's hue.
    Hue(float(index) / 9.0f, sky);
    for (u32 y = 0; y < img.h; ++y)
        for (u32 x = 0; x < img.w; ++x) {
            const float t = float(y) / float(img.h);
            u32 colour;
            // The sky brightens from 0.4 at the top to nearly 0.95 at the horizon. With 768 rows
            // the band covers rows 423 to 445, and the ground below is a checker of 64-pixel
            // squares.
            if (t < 0.55f) colour = Rgb(sky[0] * (0.4f + t), sky[1] * (0.4f + t), sky[2] * (0.4f + t));
            else if (t < 0.58f) colour = Rgb(1.0f, 0.95f, 0.8f);
            else colour = Rgb(0.12f, 0.12f, 0.14f + 0.1f * float((x / 64 + y / 64) % 2));
            img.Put(x, y, colour);
        }
    return EncodePng(img.w, img.h, img.rgba);
}

// The new-robot screen: bright diagonal stripes in the robot's hue.
std::string RobotPicture(u32 type)
{
    ArcadeCanvas img(1024, 768);
    float c[3];
    Hue(float(type) / 22.0f, c);
    for (u32 y = 0; y < img.h; ++y)
        for (u32 x = 0; x < img.w; ++x) {
            // In row 0, x 0 to 47 is bright and 48 to 95 dark; each row down shifts the pattern
            // one pixel left, which makes the slant.
            const bool stripe = ((x + y) / 48) % 2 == 0;
            const float k = stripe ? 0.9f : 0.45f;
            img.Put(x, y, Rgb(c[0] * k, c[1] * k, c[2] * k));
        }
    return EncodePng(img.w, img.h, img.rgba);
}

// The bytes are taken by value because XorWords changes them in place.
bool WriteArcadeFile(const std::string& root, const std::string& name, std::string bytes)
{
    if (bytes.empty()) return false;
    XorWords(bytes.data(), u32(bytes.size()), AssetKey);
    const std::string path = root + "/" + name;
    if (plat::WriteFileAtomic(path.c_str(), bytes.data(), bytes.size())) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

bool MakeArcadeData(const char* runFolder)
{
    const std::string root = runFolder;
    // The &= below still runs its right side after a failure, so one bad file does not stop the
    // rest.
    bool ok = WriteArcadeFile(root, "Quillon/failed.png", Failed());
    ok &= WriteArcadeFile(root, "Quillon/BlueBall2.png", Glow(0.2f, 0.45f, 1.0f));
    ok &= WriteArcadeFile(root, "Quillon/Beam2.png", Glow(1.0f, 0.75f, 0.2f));
    const char* const stages[9] = {"City", "In", "City2", "City3", "In2", "moon", "City4", "City5", "Skyland"};
    for (u32 i = 0; i < 9; ++i) {
        const std::string dir = std::string("war/") + stages[i];
        // A stage without a folder is skipped and does not count as a failure.
        if (plat::PathExists((root + "/" + dir).c_str()))
            ok &= WriteArcadeFile(root, dir + "/SelectImage2.png", ArcadeStagePicture(i));
    }
    for (u32 type = 0; type < 22; ++type) {
        char dir[32];
        // Folders count from 01 while types count from 0: type 0 is robo/robo01.
        std::snprintf(dir, sizeof dir, "robo/robo%02u", type + 1);
        if (plat::PathExists((root + "/" + dir).c_str()))
            ok &= WriteArcadeFile(root, std::string(dir) + "/Select2.png", RobotPicture(type));
    }
    return ok;
}
