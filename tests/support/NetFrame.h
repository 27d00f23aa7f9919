#pragma once
// A message as it travels between client and server: the u32 little-endian
// total length (header included), then the payload.
#include <algorithm>
#include <cstring>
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

// The server's row of seat `slot` (message 1), of rank 12.
inline std::vector<u8> ServerRow(u16 slot, const char* name, u32 state, u32 team = 1, u32 inBattle = 0, u32 robot = 3,
                                 u8 ready = 1, u32 id = 4242)
{
    std::vector<u8> m(52, 0);
    m[0] = 1;
    std::strncpy(reinterpret_cast<char*>(m.data() + 1), name, 24);
    PutU16(m.data() + 25, slot);
    PutU32(m.data() + 27, robot);
    PutU32(m.data() + 31, team);
    PutU32(m.data() + 35, inBattle);
    PutU32(m.data() + 39, state);
    m[43] = ready;
    PutU32(m.data() + 44, 12);
    PutU32(m.data() + 48, id);
    return m;
}

// The server's word that seat `slot` left at battle frame `frame` (message 4).
inline std::vector<u8> LeftRelay(u16 slot, u32 frame = 0)
{
    std::vector<u8> m(7, 0);
    m[0] = 4;
    PutU16(m.data() + 1, slot);
    PutU32(m.data() + 3, frame);
    return m;
}

// The server's relay of seat `slot`'s chat line (message 19): kind 0 to the
// room, 1 to the squad.
inline std::vector<u8> ChatRelay(u16 slot, const std::string& text, u8 kind = 0)
{
    std::vector<u8> m(5, 0);
    m[0] = 19;
    PutU16(m.data() + 1, slot);
    m[3] = kind;
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0);
    return m;
}

// The server's word that seat `slot` went back to the room (message 9), its
// key states covering frames up to `frame`.
inline std::vector<u8> ReturnRelay(u16 slot, i32 frame)
{
    std::vector<u8> m(7, 0);
    m[0] = 9;
    PutU16(m.data() + 1, slot);
    PutU32(m.data() + 3, u32(frame));
    return m;
}
