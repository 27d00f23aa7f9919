#pragma once
// A message as it travels between client and server: the u32 little-endian
// total length (header included), then the payload.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Types.h"

inline std::vector<u8> NetFrame(const std::vector<u8>& payload)
{
    const u32 total = u32(payload.size()) + 4;
    std::vector<u8> f = {u8(total), u8(total >> 8), u8(total >> 16), u8(total >> 24)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The server's relay of a pilot's file (message 20): the uploader's seat,
// the file's kind and its bytes.
inline std::vector<u8> FileRelay(u16 slot, u16 kind, const std::string& data)
{
    std::vector<u8> m(9 + data.size(), 0);
    m[0] = 20;
    PutU16(m.data() + 1, slot);
    PutU16(m.data() + 3, kind);
    PutU32(m.data() + 5, u32(data.size()));
    std::copy(data.begin(), data.end(), m.begin() + 9);
    return m;
}
