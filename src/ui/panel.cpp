// panel.cpp -- the information panel under the board's picture.
#include "panel.hpp"

#include <cstdio>

#include "boardrecords.hpp"
#include "cellfacts.hpp"
#include "text.hpp"

namespace tw {

namespace {

// The first row starts 4 pixels down, and the file row, two cell rows and up to three message rows
// of 19 pixels end at 4 + 6 * 19 = 118, just inside the 120-pixel strip. A larger pitch or one
// more message row needs a taller panel_height.
constexpr int font_pixels = 14;
constexpr int row_pitch = 19;
constexpr int margin = 8;
constexpr int first_row = 4;

std::string file_text(const panel_view& v) {
    std::string shown = v.file;
    if (!v.whole_path) {
        // Cuts "maps/a.txt" to "a.txt"; a path that ends in a slash stays whole, since the cut
        // would leave nothing to show.
        size_t slash = shown.find_last_of('/');
        if (slash != std::string::npos && slash + 1 < shown.size()) shown = shown.substr(slash + 1);
    }
    return shown_text(shown);
}

// A type by its name in exported boards; "none" for a number that is no type.
const char* shown_type(int32_t type) {
    const char* name = type_name(type);
    return name ? name : "none";
}

}  // namespace

std::string cell_line(const char* label, const cell* cl) {
    if (!cl) return std::string(label) + ": none";
    const int32_t number = save_number(cl);
    char text[256];
    const std::string numbered = number > 0 ? "cell " + std::to_string(number) : std::string("cell not saved");
    std::snprintf(text, sizeof text, "%s: %s, %s (%d), at (%d, %d), star %d, %d successors, %d predecessors", label,
                  numbered.c_str(), shown_type(cl->type), static_cast<int>(cl->type), cl->coord_x, cl->coord_y,
                  cl->star_allowed ? 1 : 0, link_count(cl, true), link_count(cl, false));
    return text;
}

// draw_panel reads the first three entries by index and stacks the rest, so the marker and pointer
// entries are pushed even when empty. Leaving one out would shift every later row into the wrong
// place.
std::vector<panel_line> panel_lines(const panel_view& v) {
    std::vector<panel_line> lines;
    std::string file = "file: " + file_text(v);
    lines.push_back({file, panel_tone::plain, 255});
    lines.push_back({v.unsaved ? "unsaved changes" : "", panel_tone::marker, 255});
    lines.push_back({"zoom " + std::to_string(v.zoom) + "   " + (v.mode.empty() ? "no mode" : v.mode),
                     panel_tone::plain, 255});
    lines.push_back({cell_line("focus", v.focus), panel_tone::plain, 255});
    lines.push_back({v.pointed ? cell_line("pointer", v.pointed) : "", panel_tone::dim, 255});
    std::vector<panel_line> shown;
    for (const console_message& m : v.messages) {
        // A message stamped later than now_ms counts as age 0; the unsigned difference would
        // otherwise wrap to a huge age and drop it.
        const uint64_t age = v.now_ms > m.at_ms ? v.now_ms - m.at_ms : 0;
        int alpha = 255;
        if (!m.sticky) {
            // Skipping fully faded messages first also keeps the subtraction below from wrapping.
            // At age 4000 a message is still whole, at 4500 its alpha is 255 * 500 / 1000 = 127,
            // and at 5000 it is gone.
            if (age >= message_shown_ms + message_fade_ms) continue;
            if (age > message_shown_ms)
                alpha = static_cast<int>(255 * (message_shown_ms + message_fade_ms - age) / message_fade_ms);
        }
        shown.push_back({shown_text(m.text), m.error ? panel_tone::error : panel_tone::plain, alpha});
    }
    // Counts only messages that survived the age test: with five left, from is 2 and the last
    // three are kept. This relies on v.messages running oldest first, and newer messages can push
    // out a sticky one.
    const size_t from = shown.size() > panel_message_rows ? shown.size() - panel_message_rows : 0;
    lines.insert(lines.end(), shown.begin() + static_cast<std::ptrdiff_t>(from), shown.end());
    return lines;
}

SDL_Color panel_color(panel_tone tone, int alpha) {
    // Clamped before narrowing, because 256 cast to Uint8 would become 0 and turn an opaque row
    // invisible.
    const Uint8 a = static_cast<Uint8>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    switch (tone) {
        case panel_tone::dim: return {170, 190, 210, a};
        case panel_tone::marker: return {255, 200, 40, a};
        case panel_tone::error: return {255, 80, 70, a};
        case panel_tone::plain: break;
    }
    return {225, 225, 225, a};
}

// Must agree with where draw_panel puts the file name: same margin, same first row, and the same
// half-width cap while only the name is shown.
SDL_Rect panel_file_rect(const panel_view& v, int top) {
    open_text_font(font_pixels);
    const int advance = text_advance();
    const int chars = static_cast<int>(("file: " + file_text(v)).size());
    return {margin, top + first_row, std::min(chars * advance, __width__ / 2 - 2 * margin), row_pitch};
}

// Row layout: the file and the unsaved marker share the first row (the
// marker after the name), the zoom and mode are right-aligned on it; the
// cells and the messages take a row each below.
void draw_panel(SDL_Renderer* renderer, const panel_view& v, int top) {
    SDL_SetRenderDrawColor(renderer, 24, 26, 34, 255);
    SDL_Rect strip = {0, top, __width__, panel_height};
    SDL_RenderFillRect(renderer, &strip);
    SDL_SetRenderDrawColor(renderer, 70, 74, 90, 255);
    SDL_Rect rule = {0, top, __width__, 1};
    SDL_RenderFillRect(renderer, &rule);
    if (!open_text_font(font_pixels)) return;
    const std::vector<panel_line> lines = panel_lines(v);
    const int y0 = top + first_row;
    const int half = __width__ / 2 - 2 * margin;
    int x = margin + draw_text(renderer, lines[0].text, margin, y0, panel_color(lines[0].tone, 255),
                               v.whole_path ? __width__ - 2 * margin : half);
    if (!lines[1].text.empty()) draw_text(renderer, "  " + lines[1].text, x, y0, panel_color(panel_tone::marker, 255));
    const int mode_chars = static_cast<int>(lines[2].text.size());
    // The whole path may take the full row, so the zoom and mode give way to it. Otherwise they
    // end at the right margin, but a long text starts no further left than the middle.
    if (!v.whole_path)
        draw_text(renderer, lines[2].text, std::max(__width__ / 2, __width__ - margin - mode_chars * text_advance()), y0,
                  panel_color(lines[2].tone, 255));
    int y = y0 + row_pitch;
    // An empty pointer row still advances y, so the messages stay put when the pointer leaves a
    // cell.
    for (size_t i = 3; i < lines.size(); i++, y += row_pitch)
        draw_text(renderer, lines[i].text, margin, y, panel_color(lines[i].tone, lines[i].alpha),
                  __width__ - 2 * margin);
}

}  // namespace tw
