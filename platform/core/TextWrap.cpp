#include "platform/core/TextWrap.h"

#include "platform/core/TextCodec.h"
#include "platform/core/Types.h"

namespace plat {
namespace {

bool IsSpace(u32 c) { return c == ' ' || c == '\t' || c == 0x3000; }

// Marks after which a line ends well: a path breaks after its "/", a
// sentence after its commas.
bool BreaksAfter(u32 c)
{
    switch (c) {
    case '/': case '\\': case ',': case ';': case ':': case '!': case '?': case ')': case ']': case '}': case '-':
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF01: case 0xFF1F: case 0xFF09:
    case 0x300D: case 0x300F: case 0x3011:
        return true;
    default:
        return false;
    }
}

// Opening brackets, before which a line ends well.
bool BreaksBefore(u32 c)
{
    return c == '(' || c == '[' || c == 0xFF08 || c == 0x300C || c == 0x300E || c == 0x3010;
}

// Closing marks, which belong to the character before them. A full stop
// does too, but a "." that begins a name (".local") may begin a line.
bool NeverStartsLine(u32 c, u32 next)
{
    switch (c) {
    case '.':
        return next == 0 || IsSpace(next);
    case ',': case ';': case ':': case '!': case '?': case ')': case ']': case '}':
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF01: case 0xFF1F:
    case 0xFF09: case 0x300D: case 0x300F: case 0x3011: case 0x2026:
        return true;
    default:
        return false;
    }
}

struct Char {
    size_t at;  // first byte
    u32 code;
};

void WrapParagraph(std::string_view text, const std::function<bool(std::string_view)>& fits,
                   std::vector<std::string>& lines)
{
    std::vector<Char> chars;
    for (size_t at = 0, length = 0; at < text.size(); at += length)
        chars.push_back(Char{at, DecodeUtf8(text.data() + at, text.data() + text.size(), length)});
    const size_t n = chars.size();
    chars.push_back(Char{text.size(), 0});
    const auto part = [&](size_t from, size_t to) { return text.substr(chars[from].at, chars[to].at - chars[from].at); };
    if (n == 0) {
        lines.emplace_back();
        return;
    }
    for (size_t i = 0; i < n;) {
        if (fits(part(i, n))) {
            lines.emplace_back(part(i, n));
            break;
        }
        // The most characters that fit, one at least.
        size_t end = i + 1;
        while (end < n && fits(part(i, end + 1))) ++end;
        size_t cut = end;
        if (end < n && !IsSpace(chars[end].code)) {
            // A space or mark in the line's second half ends it there rather
            // than in the middle of a word or a folder's name.
            size_t marked = 0;
            for (size_t b = end; b > i + (end - i + 1) / 2 && marked == 0; --b)
                if ((IsSpace(chars[b - 1].code) || BreaksAfter(chars[b - 1].code) || BreaksBefore(chars[b].code)) &&
                    !NeverStartsLine(chars[b].code, chars[b + 1].code))
                    marked = b;
            if (marked != 0)
                cut = marked;
            else if (NeverStartsLine(chars[end].code, chars[end + 1].code) && end - i > 1)
                cut = end - 1;
        }
        size_t last = cut;
        while (last > i && IsSpace(chars[last - 1].code)) --last;
        lines.emplace_back(part(i, last));
        i = cut;
        while (i < n && IsSpace(chars[i].code)) ++i;
    }
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, const std::function<bool(std::string_view)>& fits)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view paragraph = text.substr(0, newline);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        WrapParagraph(paragraph, fits, lines);
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    return lines;
}

}  // namespace plat
