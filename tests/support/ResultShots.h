#pragma once
// What a game's shot of its result table shows, whatever the window size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/AssetFile.h"
#include "platform/core/FileSystem.h"
#include "platform/gfx/Image.h"
#include "support/PlayFolder.h"

// Where a result table's shot shows the result background's frame (the
// colour of the sample picture's opaque edge), in layout units: the box
// round those pixels and their count.
struct FrameSeen {
    u32 count = 0;
    u32 left = 1024, top = 768, right = 0, bottom = 0;
};
inline FrameSeen ResultBackground(const plat::Image& shot)
{
    std::string bytes;
    plat::Image back;
    EXPECT_TRUE(plat::ReadWholeFile(QUILLON_RUN_DIR "/Quillon/NetResult.png", bytes));
    XorWords(bytes.data(), u32(bytes.size()), AssetKey);
    EXPECT_TRUE(plat::DecodeImage(bytes.data(), bytes.size(), &back));
    u32 edge = 0;
    std::memcpy(&edge, back.surfaces[0].data(), 4);
    FrameSeen seen;
    for (u32 y = 0; y < shot.height; ++y)
        for (u32 x = 0; x < shot.width; ++x) {
            const u32 p = PixelAt(shot, x, y);
            bool near = true;
            for (int c = 0; c < 24; c += 8) near = near && std::abs(int(p >> c & 0xFF) - int(edge >> c & 0xFF)) <= 12;
            if (!near) continue;
            const u32 lx = x * 1024 / shot.width, ly = y * 768 / shot.height;
            ++seen.count;
            seen.left = std::min(seen.left, lx), seen.top = std::min(seen.top, ly);
            seen.right = std::max(seen.right, lx), seen.bottom = std::max(seen.bottom, ly);
        }
    return seen;
}
