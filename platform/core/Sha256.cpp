/*
 * Computes SHA-256 over input fed in any number of pieces. Update counts the bytes and hands each
 * full 64-byte block to Block, which mixes it into h_; an incomplete tail waits in buffer_, with
 * used_ marking its length. Final pads through Update itself, so it changes all of this state, and
 * the object needs a Reset before the next message.
 */
#include "platform/core/Sha256.h"

#include <cstring>

namespace plat {

namespace {

constexpr u32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr u32 Rotr(u32 x, u32 n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

void Sha256::Reset()
{
    static constexpr u32 kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(h_, kStart, sizeof h_);
    used_ = 0;
    bytes_ = 0;
}

void Sha256::Block(const u8* p)
{
    u32 w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = u32(p[4 * i]) << 24 | u32(p[4 * i + 1]) << 16 | u32(p[4 * i + 2]) << 8 | u32(p[4 * i + 3]);
    // The 16 message words stretch to 64, each built from four earlier ones, so this must run in
    // rising order.
    for (int i = 16; i < 64; ++i) {
        const u32 s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const u32 s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        const u32 t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const u32 t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    h_[5] += f;
    h_[6] += g;
    h_[7] += h;
}

void Sha256::Update(const void* data, size_t size)
{
    const u8* p = static_cast<const u8*>(data);
    bytes_ += size;
    while (size > 0) {
        // Full blocks are hashed straight from the caller's memory, but only with an empty buffer,
        // or the bytes would be hashed out of order. With 10 bytes waiting and 100 coming in, 54
        // complete the block and 46 stay buffered.
        if (used_ == 0 && size >= 64) {
            Block(p);
            p += 64;
            size -= 64;
            continue;
        }
        const size_t n = size < 64 - used_ ? size : 64 - used_;
        std::memcpy(buffer_ + used_, p, n);
        used_ += n;
        p += n;
        size -= n;
        if (used_ == 64) {
            Block(buffer_);
            used_ = 0;
        }
    }
}

void Sha256::Final(u8 out[32])
{
    // Taken before the padding, because Update adds the padding bytes to bytes_ too.
    const u64 bits = bytes_ * 8;
    const u8 one = 0x80;
    Update(&one, 1);
    // Zeros run up to offset 56, leaving 8 bytes for the length. If the 0x80 byte leaves used_ at
    // 60, 4 zeros finish that block and 56 more go into the next.
    const u8 zero = 0;
    while (used_ != 56) Update(&zero, 1);
    u8 length[8];
    for (int i = 0; i < 8; ++i) length[i] = u8(bits >> (56 - 8 * i));
    Update(length, 8);
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = u8(h_[i] >> (24 - 8 * k));
}

u64 Sha256::Final64()
{
    u8 digest[32];
    Final(digest);
    u64 v = 0;
    // Going from byte 7 down leaves digest[0] in the lowest bits: bytes 01 02 followed by six
    // zeros give 0x0201.
    for (int i = 7; i >= 0; --i) v = v << 8 | digest[i];
    return v;
}

}  // namespace plat
