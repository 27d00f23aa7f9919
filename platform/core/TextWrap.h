#pragma once
// Breaks UTF-8 text into lines that fit a width the caller measures, for
// text that must show whole in a box of fixed width: a path or a Chinese
// sentence has no spaces to break at, so a line may end between any two
// characters, though never inside one. Where a line holds a space or a
// mark such as "/" "，" "、" late enough, it ends after that instead, and
// no line begins with a closing mark ("，" "。" "）").
//
//     const auto lines = plat::WrapText(text, [&](std::string_view line) {
//         return font->GetTextExtent(line.data(), i32(line.size())).cx <= 600;
//     });
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// fits(line) tells whether a line of that text fits; it is asked of lines
// growing a character at a time. "\n" (and "\r\n") end a line anyway, and
// the spaces where a line was broken are dropped. A character that fits on
// no line stands alone on one. Empty text gives no lines.
std::vector<std::string> WrapText(std::string_view text, const std::function<bool(std::string_view)>& fits);

}  // namespace plat
