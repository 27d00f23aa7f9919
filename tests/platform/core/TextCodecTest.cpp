/*
 * Checks the conversions between UTF-8 and the CP932 and GBK code pages, and the helpers that
 * measure, cut, decode, encode and clean UTF-8. Known strings are converted both ways, and
 * malformed ones must give a replacement and a report, not a failure to return text. The cleaning
 * test at the end feeds in random bytes and uses DecodeUtf8 to judge the result.
 */
#include "platform/core/TextCodec.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Returns the converted text even when the conversion reports bad input, so a test can look at the
// replacements; clean may be left null when the report does not matter.
std::string FromCp932(const std::string& in, bool* clean = nullptr) {
    std::string out;
    const bool ok = plat::Cp932ToUtf8(in.data(), in.size(), out);
    if (clean) *clean = ok;
    return out;
}

std::string ToCp932(const std::string& in, bool* clean = nullptr) {
    std::string out;
    const bool ok = plat::Utf8ToCp932(in.data(), in.size(), out);
    if (clean) *clean = ok;
    return out;
}

TEST(TextCodec, ShiftJisRoundTrips) {
    // "日本語", a full-width space, and "ソ" whose trail byte is '\'.
    const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\x81\x40\x83\x5C" "A";
    const std::string utf8 = "日本語\u3000ソA";
    EXPECT_EQ(FromCp932(sjis), utf8);
    EXPECT_EQ(ToCp932(utf8), sjis);
    // Vendor characters that plain Shift-JIS lacks: circled one, NEC row 13.
    EXPECT_EQ(FromCp932("\x87\x40"), "①");
    EXPECT_EQ(ToCp932("①"), "\x87\x40");
}

TEST(TextCodec, GbkRoundTrips) {
    const std::string gbk = "\xD6\xD0\xCE\xC4" "ok";
    std::string utf8, back;
    EXPECT_TRUE(plat::GbkToUtf8(gbk.data(), gbk.size(), utf8));
    EXPECT_EQ(utf8, "中文ok");
    EXPECT_TRUE(plat::Utf8ToGbk(utf8.data(), utf8.size(), back));
    EXPECT_EQ(back, gbk);
}

TEST(TextCodec, BadInputBecomesQuestionMarksAndIsReported) {
    bool clean = true;
    EXPECT_EQ(FromCp932("a\x81", &clean), "a?");  // lead byte cut off
    EXPECT_FALSE(clean);
    // The emoji is four bytes of UTF-8 but gives one question mark, not four.
    EXPECT_EQ(ToCp932("x😀y", &clean), "x?y");      // no such character
    EXPECT_FALSE(clean);
    // The literal is split because b is a hex digit and would be read as part of the escape.
    EXPECT_EQ(ToCp932("\xFF" "b", &clean), "?b");  // not UTF-8
    EXPECT_FALSE(clean);
    // clean is still false from the line before, so this also shows that empty input counts as
    // good.
    EXPECT_EQ(ToCp932("", &clean), "");
    EXPECT_TRUE(clean);
}

TEST(Utf8, SequenceRules) {
    EXPECT_EQ(plat::Utf8SequenceLength('a'), 1u);
    EXPECT_EQ(plat::Utf8SequenceLength(0xC3), 2u);
    EXPECT_EQ(plat::Utf8SequenceLength(0xE3), 3u);
    EXPECT_EQ(plat::Utf8SequenceLength(0xF0), 4u);
    // None of these can begin a character: 0x80 is a continuation byte, 0xC0 could only start an
    // overlong form, and 0xF8 lies beyond the four-byte leads.
    EXPECT_EQ(plat::Utf8SequenceLength(0x80), 0u);
    EXPECT_EQ(plat::Utf8SequenceLength(0xC0), 0u);
    EXPECT_EQ(plat::Utf8SequenceLength(0xF8), 0u);
    EXPECT_TRUE(plat::IsUtf8Continuation(0xBF));
    EXPECT_FALSE(plat::IsUtf8Continuation(0xC2));

    EXPECT_EQ(plat::Utf8CharLength("あ"), 3u);
    EXPECT_EQ(plat::Utf8CharLength(""), 0u);
    // Lead and trail bytes have the right shape here, but the values would be U+0000 and U+D800. A
    // length of 1 lets a caller step over the bad byte and go on.
    EXPECT_EQ(plat::Utf8CharLength("\xE0\x80\x80"), 1u);  // overlong
    EXPECT_EQ(plat::Utf8CharLength("\xED\xA0\x80"), 1u);  // surrogate
}

TEST(Utf8, CharacterLengthNeverLooksPastTheEnd) {
    // Exactly sized so a read past the zero is caught by the address checker.
    const char cut[] = "\xE3\x80";
    auto heap = std::make_unique<char[]>(sizeof(cut));
    std::memcpy(heap.get(), cut, sizeof(cut));
    // The lead byte calls for three bytes and the zero comes after two, so it counts as a single
    // byte, as does the lone continuation byte after it.
    EXPECT_EQ(plat::Utf8CharLength(heap.get()), 1u);
    EXPECT_EQ(plat::Utf8CharLength(heap.get() + 1), 1u);
    // Text shorter than the limit keeps its full length, even with a broken character at its end.
    EXPECT_EQ(plat::Utf8TruncatedLength(heap.get(), 10), 2u);
}

TEST(Utf8, TruncationKeepsWholeCharacters) {
    // The text is 1 + 3 + 3 = 7 bytes. A limit of 3 falls inside the second character, so only the
    // first stays; 4 ends exactly after the second.
    EXPECT_EQ(plat::Utf8TruncatedLength("aあい", 3), 1u);
    EXPECT_EQ(plat::Utf8TruncatedLength("aあい", 4), 4u);
    EXPECT_EQ(plat::Utf8TruncatedLength("aあい", 100), 7u);
    char buf[5];
    EXPECT_EQ(plat::Utf8CopyTruncated(buf, sizeof(buf), "aあい"), 4u);
    EXPECT_STREQ(buf, "aあ");
    // Of three bytes one goes to the ending zero, and the two left cannot hold a three-byte
    // character, so the buffer becomes an empty string.
    EXPECT_EQ(plat::Utf8CopyTruncated(buf, 3, "あ"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(plat::Utf8CopyTruncated(buf, sizeof(buf), nullptr), 0u);
}

TEST(Utf8, DecodeAndEncodeAgree) {
    // One character of each UTF-8 length, from one byte to four.
    const std::string text = "A\u00E9\u3000\U0001F600";
    const char* p = text.data();
    const char* end = p + text.size();
    std::string rebuilt;
    size_t len = 0;
    const u32 expected[] = {0x41, 0xE9, 0x3000, 0x1F600};
    for (u32 cp : expected) {
        EXPECT_EQ(plat::DecodeUtf8(p, end, len), cp);
        plat::AppendUtf8(rebuilt, cp);
        p += len;
    }
    EXPECT_EQ(p, end);
    EXPECT_EQ(rebuilt, text);

    EXPECT_EQ(plat::DecodeUtf8("\xE3\x81", "\xE3\x81" + 2, len), 0xFFFDu);
    EXPECT_EQ(len, 1u);
    std::string bad;
    // A surrogate has no UTF-8 form, so the replacement character is written in its place.
    plat::AppendUtf8(bad, 0xD800);
    EXPECT_EQ(bad, "\uFFFD");
}

}  // namespace

// Whatever bytes a stranger sends, the cleaned text is whole valid
// characters with no control among them, within its bound, taken in order
// from the input, and cleaning it again changes nothing.
TEST(Utf8, CleanedTextIsPrintableWholeCharactersFromAnyBytes) {
    // The fixed seed makes a failing round come out the same on every run.
    std::mt19937 random(7);
    const std::string pieces[] = {"a", "\xe4\xbd\xa0", "\xf0\x9f\x98\x80", std::string(1, '\0'), "\x1b", "\x7f",
                                  "\xc2\x85", "\xc2\xa0", "\xff", "\xed\xa0\x80", "\xe4", "\x80", "\xc0\xaf", "\n"};
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        const int n = int(random() % 24);
        for (int i = 0; i < n; ++i) {
            if (random() % 3 == 0) in += char(random() % 256);
            else in += pieces[random() % std::size(pieces)];
        }
        // Bounds run from 0 to 39 while the input can reach 23 pieces of four bytes, 92 in all, so
        // many rounds must cut.
        const size_t bound = random() % 40;
        const std::string out = plat::CleanUtf8Text(in.data(), in.size(), bound);
        ASSERT_LE(out.size(), bound);
        size_t from = 0;
        for (size_t at = 0; at < out.size();) {
            size_t used = 0;
            const u32 cp = plat::DecodeUtf8(out.data() + at, out.data() + out.size(), used);
            // Shuts out the controls below 0x20, and 0x7F to 0x9F.
            ASSERT_TRUE(cp >= 0xA0 || (cp >= 0x20 && cp < 0x7F)) << "control " << cp << " kept";
            std::string one = out.substr(at, used);
            // DecodeUtf8 also answers 0xFFFD for broken bytes, so that value is accepted only when
            // its own three-byte encoding stands in the text.
            ASSERT_TRUE(cp != 0xFFFD || one == "\xef\xbf\xbd") << "a broken sequence kept";
            // The search resumes after the previous match, so characters that were reordered or
            // made up are not found.
            from = in.find(one, from);
            ASSERT_NE(from, std::string::npos) << "not from the input in order";
            from += used;
            at += used;
        }
        EXPECT_EQ(plat::CleanUtf8Text(out.data(), out.size(), bound), out);
    }
    EXPECT_EQ(plat::CleanUtf8Text("\xe4\xbd\xa0\xe5\xa5\xbd", 6, 5), "\xe4\xbd\xa0") << "a character split at the bound";
}
