#pragma once
// SHA-256, fed in pieces: what the online repair's members digest their
// state with, so none can pass off one state for another.
#include <cstddef>

#include "platform/core/Types.h"

namespace plat {

class Sha256 {
public:
    Sha256() { Reset(); }
    void Reset();
    void Update(const void* data, size_t size);
    // The 32-byte digest; the object must be Reset before it is fed again.
    void Final(u8 out[32]);
    // The first 8 bytes of the digest read little-endian.
    u64 Final64();

private:
    void Block(const u8* p);
    u32 h_[8] = {};
    u8 buffer_[64] = {};
    size_t used_ = 0;
    u64 bytes_ = 0;
};

}  // namespace plat
