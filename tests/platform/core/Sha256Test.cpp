// The repair's digest: the standard SHA-256 vectors, fed whole and in
// pieces of every size, and the 64-bit short form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/core/Sha256.h"

namespace {

// Hashes text in chunks of piece bytes, the last one shorter if need be, and returns 64 lower-case
// hex digits. piece must not be zero, or the loop would never advance; empty text makes no Update
// call at all.
std::string Hex(const std::string& text, size_t piece)
{
    plat::Sha256 sha;
    for (size_t at = 0; at < text.size(); at += piece) sha.Update(text.data() + at, std::min(piece, text.size() - at));
    u8 d[32];
    sha.Final(d);
    std::string out;
    char two[3];
    for (u8 b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

}  // namespace

TEST(Sha256, StandardVectorsWholeAndInPieces)
{
    const struct {
        std::string text, digest;
    } kVectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // SHA-256 works on 64-byte blocks: pieces of 63, 64 and 65 bytes fall just short of a block,
    // fill it, and spill into the next.
    for (const auto& v : kVectors)
        for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000000)}) {
            // Spares the million-byte text the 1,000,000 and 333,334 updates that pieces of 1 and
            // 3 would take.
            if (v.text.size() > 1000 && piece < 63) continue;
            EXPECT_EQ(Hex(v.text, piece), v.digest) << v.text.size() << " bytes in pieces of " << piece;
        }
    // The short form is the digest's first eight bytes, little-endian.
    plat::Sha256 sha;
    sha.Update("abc", 3);
    // The digest begins ba 78 16 bf 8f 01 cf ea; the last of these becomes the top byte.
    EXPECT_EQ(sha.Final64(), 0xeacf018fbf1678baull);
}
