// text.hpp -- real text for the information panel: a monospaced font from
// a Debian package (DejaVu Sans Mono of fonts-dejavu-core), found through
// fontconfig or at the package's path, drawn with SDL2_ttf. The board's
// labels and the mode overlays keep the glyph bitmaps.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace tw {

// The font file's path: fontconfig's match for DejaVu Sans Mono when it is
// that family, else the package's own path; "" when neither is there.
std::string find_text_font();

// Opens the font at `pixels` high (initialising SDL2_ttf as needed). False,
// with the reason on standard error once, when there is no font; text then
// draws nothing. Called again it keeps the font it has.
bool open_text_font(int pixels);
// Closes the font (and SDL2_ttf) at shutdown.
void close_text_font();
// The line height and a character's advance of the open font; 0 without one.
int text_line_height();
int text_advance();

// Draws UTF-8 `text` with its top-left at (x, y) in `color`, cut to
// `max_width` pixels when that is positive. Returns the width drawn.
int draw_text(SDL_Renderer* renderer, const std::string& text, int x, int y, SDL_Color color, int max_width = 0);

}  // namespace tw
