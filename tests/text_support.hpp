// text_support.hpp -- where two texts part: the first line that differs,
// shown with its number and both versions, and how many lines each text
// has. Free of GoogleTest, so the fuzz targets report with it too; the
// assertion built on it is in support.hpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace tw::test {

// Lines of a text: its newlines, plus one for an unterminated last line.
inline size_t text_line_count(std::string_view text) {
    size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// A line as a C string literal shows it, newline included, cut after 160
// bytes: a megabyte line stays readable and an odd byte stays visible.
inline std::string quoted_line(std::string_view line) {
    constexpr size_t shown = 160;
    std::string out = "\"";
    for (size_t i = 0; i < line.size() && i < shown; i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += "\"";
    if (line.size() > shown) out += " (" + std::to_string(line.size()) + " bytes)";
    return out;
}

// "" when the texts are equal. Otherwise where they part: "line N differs",
// the two versions of that line (each with its newline, or "(no line)"
// past a text's end), and both texts' line counts, each labelled by `a_name`
// or `b_name`.
inline std::string text_difference(std::string_view a, std::string_view b, const std::string& a_name = "first",
                                   const std::string& b_name = "second") {
    if (a == b) return "";
    const size_t common = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                                                            b.begin()).first - a.begin());
    const size_t newline_before = a.substr(0, common).rfind('\n');
    const size_t line_start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
    const size_t number = static_cast<size_t>(std::count(a.begin(), a.begin() + line_start, '\n')) + 1;
    auto line_at = [line_start](std::string_view text) {
        if (line_start >= text.size()) return std::string("(no line)");
        const size_t end = text.find('\n', line_start);
        return quoted_line(text.substr(line_start, end == std::string_view::npos ? end : end + 1 - line_start));
    };
    const size_t width = std::max(a_name.size(), b_name.size());
    auto label = [width](const std::string& name) { return name + ":" + std::string(width - name.size() + 1, ' '); };
    return "line " + std::to_string(number) + " differs\n  " + label(a_name) + line_at(a) + "\n  " + label(b_name) +
           line_at(b) + "\n  lines: " + std::to_string(text_line_count(a)) + " in " + a_name + ", " +
           std::to_string(text_line_count(b)) + " in " + b_name;
}

}  // namespace tw::test
