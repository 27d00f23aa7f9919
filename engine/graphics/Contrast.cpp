/*
 * Undoes the sRGB curve per channel before weighting; the 0.05 added to both luminances keeps
 * black from dividing by zero, and argument order does not matter.
 */
#include "engine/graphics/Contrast.h"

#include <cmath>

f32 RelativeLuminance(u32 rgb)
{
    auto channel = [](u32 v) {
        const f32 c = f32(v & 0xFF) / 255.0f;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel(rgb >> 16) + 0.7152f * channel(rgb >> 8) + 0.0722f * channel(rgb);
}

f32 ContrastRatio(u32 a, u32 b)
{
    const f32 la = RelativeLuminance(a) + 0.05f, lb = RelativeLuminance(b) + 0.05f;
    return la > lb ? la / lb : lb / la;
}
