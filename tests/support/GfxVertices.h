#pragma once
// The vertex layouts the drawing tests hand the devices, and read back from
// the recorder.
#include "platform/core/Types.h"
#include "platform/mesh/Mesh.h"

// Pre-transformed, coloured, textured: 28 bytes.
struct Vtx2D {
    float x, y, z, rhw;
    u32 color;
    float u, v;
};
inline constexpr u32 kFvf2D = plat::FvfXyzRhw | plat::FvfDiffuse | plat::FvfTex1;

// Position, normal, colour: 28 bytes.
struct Vtx3D {
    float x, y, z;
    float nx, ny, nz;
    u32 color;
};
