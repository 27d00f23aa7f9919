// Text broken onto lines of a measured width: Chinese with no spaces, paths,
// sentences, marks that must not begin a line, and characters never split.
#include "platform/core/TextWrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/TextCodec.h"

namespace {

// A letter is one unit wide, any other character two, as a CJK face draws them.
int Width(std::string_view line)
{
    int width = 0;
    for (size_t at = 0, length = 0; at < line.size(); at += length) {
        const u32 c = plat::DecodeUtf8(line.data() + at, line.data() + line.size(), length);
        width += c < 0x80 ? 1 : 2;
    }
    return width;
}

std::vector<std::string> Wrap(const std::string& text, int width)
{
    return plat::WrapText(text, [width](std::string_view line) { return Width(line) <= width; });
}

std::string WithoutBlanks(const std::string& text)
{
    std::string kept;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r') kept += c;
    return kept;
}

}  // namespace

TEST(TextWrap, LinesFitBreakAtWholeCharactersAndPreferSpacesAndMarks)
{
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        std::string text;
        int width;
        Lines lines;
    } cases[] = {
        {"Chinese between any two characters", "无法保存数据部件数据已留在内存", 10,
         {"无法保存数", "据部件数据", "已留在内存"}},
        {"a path after its last slash", "/home/abcdefgh/x", 10, {"/home/", "abcdefgh/x"}},
        {"a sentence at its spaces, which go", "hello world again", 10, {"hello", "world", "again"}},
        {"after a comma late in the line", "已留在内存中，下次保存时再试", 14, {"已留在内存中，", "下次保存时再试"}},
        {"a comma never begins a line", "一二三四，五", 8, {"一二三", "四，五"}},
        {"nor does a full stop", "abcdefgh.", 8, {"abcdefg", "h."}},
        {"but a name's dot may", "abcdefg/.local", 9, {"abcdefg/", ".local"}},
        {"a mark too early is passed over", "a/bcdefghijkl", 6, {"a/bcde", "fghijk", "l"}},
        {"a word longer than the line", "abcdefghijklmnop", 6, {"abcdef", "ghijkl", "mnop"}},
        {"a character wider than the line stands alone", "中a中", 1, {"中", "a", "中"}},
        {"line ends kept", "ab\r\ncd\n\nef", 10, {"ab", "cd", "", "ef"}},
        {"text that fits", "fits", 10, {"fits"}},
        {"nothing", "", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Wrap(c.text, c.width), c.lines);
    }

    // A failed save's notice under a long home, at several widths: every
    // line fits, none is cut inside a character, and nothing but the blanks
    // at the breaks is lost.
    const std::string home = "/home/" + std::string(120 - 6, 'h');
    const std::string notice = "无法保存数据（部件数据、排行榜 score_ac_e.dat）：无法创建存档文件夹 " + home +
                               "/.local/share/Tervalis，已留在内存中，下次保存时再试";
    for (int width : {30, 57, 80, 101}) {
        SCOPED_TRACE(width);
        const Lines lines = Wrap(notice, width);
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(Width(line), width) << line;
            EXPECT_EQ(plat::CleanUtf8Text(line.data(), line.size(), line.size()), line) << "a split character";
            joined += line;
        }
        EXPECT_EQ(WithoutBlanks(joined), WithoutBlanks(notice));
        EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "试");
    }
}
