#pragma once
// How well one colour reads against another, as the screens' text checks it:
// relative luminance of a 0xRRGGBB colour (0 black .. 1 white) and the ratio
// of two (1 : 1 the same .. 21 : 1 black on white). Alpha is ignored.
#include "platform/core/Types.h"

f32 RelativeLuminance(u32 rgb);
f32 ContrastRatio(u32 a, u32 b);
