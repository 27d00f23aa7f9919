#pragma once
// A message as it travels between client and server: the u32 little-endian
// total length (header included), then the payload.
#include <vector>

#include "platform/core/Types.h"

inline std::vector<u8> NetFrame(const std::vector<u8>& payload)
{
    const u32 total = u32(payload.size()) + 4;
    std::vector<u8> f = {u8(total), u8(total >> 8), u8(total >> 16), u8(total >> 24)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}
