// glyphgen -- draws the editor's glyph bitmaps from the pixel font in font.txt.
//
//   glyphgen FONT RESDIR          writes RESDIR/digits/digit-N.bmp and
//                                 RESDIR/letters/letter-X.bmp
//   glyphgen --check FONT RESDIR  compares those files with the font instead;
//                                 status 1 when any is missing or differs
//   glyphgen --icon FONT OUT.png  draws the 64x64 application icon: two board
//                                 cells joined by a tapered link, and "tw"
//                                 in the font's letters
//
// Each font pixel becomes a block of kScale x kScale light pixels, ringed by
// a dark outline, on a fully transparent background, so the glyphs read on
// black and over the yellow link lines alike. The images are 32-bit ARGB:
// SDL_SaveBMP then writes an alpha mask that SDL_LoadBMP keeps.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kScale = 4;    // image pixels per font pixel
constexpr int kOutline = 2;  // outline radius in image pixels
constexpr Uint8 kInk[3] = {255, 255, 255};
constexpr Uint8 kEdge[3] = {16, 16, 16};

struct Glyph {
    std::string path;  // relative to RESDIR
    std::vector<std::string> rows;
};

// Margins around the scaled glyph: digits (5x7) and letters (5x9) both end
// up near the 5:7 shape of the cells the editor draws them in.
struct Layout {
    int margin_x, margin_y;
};

Layout layout_for(const Glyph& g) { return g.rows.size() == 7 ? Layout{4, 6} : Layout{5, 3}; }

bool parse_font(const char* file, std::vector<Glyph>& out) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "glyphgen: cannot read %s\n", file);
        return false;
    }
    std::string line;
    Glyph* g = nullptr;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        if (line.empty() || line[0] == ';') {
            g = nullptr;
            continue;
        }
        char kind[16];
        char name;
        if (std::sscanf(line.c_str(), "%15s %c", kind, &name) == 2 && line.find(' ') != std::string::npos) {
            std::string k = kind;
            if (k == "digit" && name >= '0' && name <= '9')
                out.push_back({std::string("digits/digit-") + name + ".bmp", {}});
            else if (k == "letter" && name >= 'a' && name <= 'z')
                out.push_back({std::string("letters/letter-") + name + ".bmp", {}});
            else {
                std::fprintf(stderr, "glyphgen: %s:%d: unknown glyph '%s'\n", file, n, line.c_str());
                return false;
            }
            g = &out.back();
            continue;
        }
        if (!g || line.find_first_not_of(".#") != std::string::npos ||
            (!g->rows.empty() && line.size() != g->rows[0].size())) {
            std::fprintf(stderr, "glyphgen: %s:%d: bad row '%s'\n", file, n, line.c_str());
            return false;
        }
        g->rows.push_back(line);
    }
    std::map<std::string, int> seen;
    for (const Glyph& gl : out) {
        if (gl.rows.empty() || seen[gl.path]++) {
            std::fprintf(stderr, "glyphgen: %s: glyph %s is empty or repeated\n", file, gl.path.c_str());
            return false;
        }
    }
    if (seen.size() != 36) {
        std::fprintf(stderr, "glyphgen: %s: expected 10 digits and 26 letters, found %zu glyphs\n", file,
                     seen.size());
        return false;
    }
    return true;
}

SDL_Surface* render(const Glyph& g) {
    Layout l = layout_for(g);
    int cols = static_cast<int>(g.rows[0].size()), rows = static_cast<int>(g.rows.size());
    int w = cols * kScale + 2 * l.margin_x, h = rows * kScale + 2 * l.margin_y;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    std::vector<bool> ink(static_cast<size_t>(w * h), false);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            if (g.rows[r][c] == '#')
                for (int dy = 0; dy < kScale; dy++)
                    for (int dx = 0; dx < kScale; dx++)
                        ink[(l.margin_y + r * kScale + dy) * w + l.margin_x + c * kScale + dx] = true;
    auto inked = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && ink[y * w + x]; };
    auto* px = static_cast<Uint32*>(s->pixels);
    int stride = s->pitch / 4;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Uint32 v = SDL_MapRGBA(s->format, 0, 0, 0, 0);
            if (inked(x, y)) {
                v = SDL_MapRGBA(s->format, kInk[0], kInk[1], kInk[2], 255);
            } else {
                // A rounded ring: corners of the square neighbourhood stay clear.
                bool near = false;
                for (int dy = -kOutline; dy <= kOutline && !near; dy++)
                    for (int dx = -kOutline; dx <= kOutline && !near; dx++)
                        if (dx * dx + dy * dy <= kOutline * kOutline + 1 && inked(x + dx, y + dy)) near = true;
                if (near) v = SDL_MapRGBA(s->format, kEdge[0], kEdge[1], kEdge[2], 255);
            }
            px[y * stride + x] = v;
        }
    return s;
}

bool same_pixels(SDL_Surface* want, const std::string& file) {
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    if (!loaded) return false;
    SDL_Surface* got = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!got) return false;
    bool same = got->w == want->w && got->h == want->h;
    for (int y = 0; same && y < want->h; y++)
        same = std::memcmp(static_cast<Uint8*>(got->pixels) + y * got->pitch,
                           static_cast<Uint8*>(want->pixels) + y * want->pitch, static_cast<size_t>(want->w) * 4) == 0;
    SDL_FreeSurface(got);
    return same;
}

void fill(SDL_Surface* s, int x, int y, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Rect rect = {x, y, w, h};
    SDL_FillRect(s, &rect, SDL_MapRGBA(s->format, r, g, b, 255));
}

// Board colours of the editor: a start cell, a red cell, the yellow link,
// the white focus frame.
int draw_icon(const std::vector<Glyph>& glyphs, const char* out) {
    constexpr int size = 64;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return 1;
    SDL_FillRect(icon, nullptr, SDL_MapRGBA(icon->format, 0, 0, 0, 0));
    fill(icon, 2, 2, 60, 60, 0, 0, 0);
    // The link tapers from 10 pixels at the start cell to 2 at the red one.
    for (int i = 0; i <= 34; i++) {
        int w = 10 - i * 8 / 34;
        fill(icon, 15 + i - w / 2, 15 + i - w / 2, w, w, 255, 255, 0);
    }
    fill(icon, 5, 5, 20, 20, 255, 255, 255);
    fill(icon, 8, 8, 14, 14, 32, 255, 32);
    fill(icon, 42, 42, 14, 14, 255, 32, 32);
    // "tw" at one image pixel per font pixel, bottom left.
    int x = 6;
    for (char c : {'t', 'w'}) {
        for (const Glyph& g : glyphs) {
            if (g.path != std::string("letters/letter-") + c + ".bmp") continue;
            for (size_t r = 0; r < g.rows.size(); r++)
                for (size_t k = 0; k < g.rows[r].size(); k++)
                    if (g.rows[r][k] == '#') fill(icon, x + 2 * int(k), 38 + 2 * int(r), 2, 2, 255, 255, 255);
        }
        x += 12;
    }
    int rc = IMG_SavePNG(icon, out) == 0 ? 0 : 1;
    if (rc) std::fprintf(stderr, "glyphgen: cannot write %s: %s\n", out, SDL_GetError());
    SDL_FreeSurface(icon);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--icon") {
        std::vector<Glyph> glyphs;
        if (!parse_font(argv[2], glyphs)) return 1;
        return draw_icon(glyphs, argv[3]);
    }
    bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::fprintf(stderr, "usage: glyphgen [--check] FONT RESDIR | --icon FONT OUT.png\n");
        return 2;
    }
    const char* font = argv[check ? 2 : 1];
    std::filesystem::path res = argv[check ? 3 : 2];

    std::vector<Glyph> glyphs;
    if (!parse_font(font, glyphs)) return 1;

    int bad = 0;
    for (const Glyph& g : glyphs) {
        SDL_Surface* s = render(g);
        std::filesystem::path file = res / g.path;
        if (!s) {
            std::fprintf(stderr, "glyphgen: %s: %s\n", g.path.c_str(), SDL_GetError());
            return 1;
        }
        if (check) {
            if (!same_pixels(s, file.string())) {
                std::fprintf(stderr, "glyphgen: %s is missing or differs from %s\n", file.c_str(), font);
                bad++;
            }
        } else {
            std::error_code ec;
            std::filesystem::create_directories(file.parent_path(), ec);
            if (SDL_SaveBMP(s, file.c_str()) != 0) {
                std::fprintf(stderr, "glyphgen: cannot write %s: %s\n", file.c_str(), SDL_GetError());
                bad++;
            }
        }
        SDL_FreeSurface(s);
    }
    if (bad) return 1;
    if (!check) std::printf("glyphgen: wrote %zu glyphs under %s\n", glyphs.size(), res.c_str());
    return 0;
}
