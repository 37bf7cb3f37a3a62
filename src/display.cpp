// display.cpp -- drawing: primitives, glyph text and the board view.
#include "display.hpp"

#include <cstdio>

#include "base.hpp"
#include "board.hpp"
#include "edit.hpp"

namespace tw {

imgs digits = {0, nullptr};   // digit glyphs 0..9
imgs letters = {0, nullptr};  // letter glyphs a..z

void resetRenderer(SDL_Renderer* renderer) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
}

void updateRenderer(SDL_Renderer* renderer) { SDL_RenderPresent(renderer); }

static void set_color(SDL_Renderer* renderer, int R, int G, int B, int A) {
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(R & 0xFF), static_cast<Uint8>(G & 0xFF),
                           static_cast<Uint8>(B & 0xFF), static_cast<Uint8>(A & 0xFF));
}

void drawRectToRenderer(SDL_Renderer* renderer, const SDL_Rect* rect, int R, int G, int B, int A) {
    set_color(renderer, R, G, B, A);
    SDL_RenderFillRect(renderer, rect);
}

void placeRectToRenderer(SDL_Renderer* renderer, int X, int Y, int W, int H, int R, int G, int B, int A) {
    SDL_Rect rect = {X, Y, W, H};
    set_color(renderer, R, G, B, A);
    SDL_RenderFillRect(renderer, &rect);
}

static int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Walks a thick line one square per step of θ, handing each square to
// `stamp`. θ accumulates by repeated addition, so the square count is the
// number of partial sums below 1.0; a zero length gives an infinite step and
// a single square, and so does the NaN an overflowing length gives.
template <class WidthAt, class Stamp>
static void walk_line(WidthAt width_at, int x1, int x2, int y1, int y2, Stamp stamp) {
    double seglen = distance_pt(x1, x2, y1, y2);
    double step = 1.0 / seglen;
    for (double theta = 0.0; theta < 1.0; theta += step) {
        int w = width_at(theta);
        int cx = convex_seg(x1, x2, theta);
        int cy = convex_seg(y1, y2, theta);
        stamp(clamp32(int64_t{cx} - w / 2), clamp32(int64_t{cy} - w / 2), w);
    }
}

std::vector<SDL_Rect> thicc_squares(int width, int x1, int x2, int y1, int y2) {
    std::vector<SDL_Rect> out;
    walk_line([&](double) { return width; }, x1, x2, y1, y2,
              [&](int X, int Y, int w) { out.push_back({X, Y, w, w}); });
    return out;
}

std::vector<SDL_Rect> thicc_gradient_squares(int start_width, int end_width, int x1, int x2, int y1, int y2) {
    std::vector<SDL_Rect> out;
    walk_line([&](double theta) { return convex_seg(start_width, end_width, theta); }, x1, x2, y1, y2,
              [&](int X, int Y, int w) { out.push_back({X, Y, w, w}); });
    return out;
}

void drawLineWithThicc(SDL_Renderer* renderer, int width, int x1, int x2, int y1, int y2, int R, int G, int B,
                       int A) {
    walk_line([&](double) { return width; }, x1, x2, y1, y2,
              [&](int X, int Y, int w) { placeRectToRenderer(renderer, X, Y, w, w, R, G, B, A); });
}

void drawLineWithThiccGradientReference(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2,
                                        int y1, int y2, int R, int G, int B, int A) {
    walk_line([&](double theta) { return convex_seg(start_width, end_width, theta); }, x1, x2, y1, y2,
              [&](int X, int Y, int w) { placeRectToRenderer(renderer, X, Y, w, w, R, G, B, A); });
}

void drawLineWithThiccGradient(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2, int y1,
                               int y2, int R, int G, int B, int A) {
    drawLineWithThiccGradientReference(renderer, start_width, end_width, x1, x2, y1, y2, R, G, B, A);
}

// Missing or unreadable images leave a null texture; start-up goes on.
static imgs import_set(SDL_Renderer* renderer, int32_t len, const char* pattern, char first) {
    imgs set = {len, new SDL_Texture*[static_cast<size_t>(len)]()};
    for (int32_t i = 0; i < len; i++) {
        char path[64];
        std::snprintf(path, sizeof path, pattern, static_cast<char>(first + i));
        SDL_RWops* rw = SDL_RWFromFile(path, "rb");
        SDL_Surface* surface = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
        if (!surface) continue;
        set.arr[i] = SDL_CreateTextureFromSurface(renderer, surface);
        SDL_FreeSurface(surface);
    }
    return set;
}

void import_digits(SDL_Renderer* renderer) { digits = import_set(renderer, 10, "./res/digits/digit-%c.bmp", '0'); }

void import_letters(SDL_Renderer* renderer) {
    letters = import_set(renderer, 26, "./res/letters/letter-%c.bmp", 'a');
}

void free_digits(imgs set) {
    for (int32_t i = 0; i < set.len; i++)
        if (set.arr[i]) SDL_DestroyTexture(set.arr[i]);
    delete[] set.arr;
}

static void copy_glyph(SDL_Renderer* renderer, imgs set, int i, int X, int Y, int W, int H) {
    if (i < 0 || i >= set.len || !set.arr[i]) return;
    SDL_Rect dst = {X, Y, W, H};
    SDL_RenderCopy(renderer, set.arr[i], nullptr, &dst);
}

void drawDigitToRenderer(SDL_Renderer* renderer, imgs set, int digit, int X, int Y, int W, int H) {
    if (digit < 0 || digit > 9) fatal("Illegal digit : '%d'.\n", digit);
    copy_glyph(renderer, set, digit, X, Y, W, H);
}

void drawCharToRenderer(SDL_Renderer* renderer, imgs set, char c, int X, int Y, int W, int H) {
    if (c < 'a' || c > 'z') return;
    copy_glyph(renderer, set, c - 'a', X, Y, W, H);
}

void drawStringToRenderer(SDL_Renderer* renderer, imgs set, const char* s, int X, int Y, int W, int H) {
    for (int k = 0; s[k] != '\0'; k++) drawCharToRenderer(renderer, set, s[k], X + W * k, Y, W, H);
}

void drawNumberToRenderer(SDL_Renderer* renderer, imgs set, int n, int X, int Y, int W, int H, int Woffset) {
    if (n == 0) {
        drawDigitToRenderer(renderer, set, 0, X + W, Y, W, H);
        return;
    }
    int count = ln_baseN(n, 10);
    for (int i = count; i >= 1; i--) {
        drawDigitToRenderer(renderer, set, n % 10, X + i * (W - Woffset), Y, W, H);
        n /= 10;
    }
}

// Board point to screen: the product is truncated to 32 bits (saturating,
// so a far point lands off screen instead of wrapping), the quotient is not.
static double map_unrounded(int32_t v, int32_t vmin, int32_t vmax, int32_t extent) {
    double product = to_int(static_cast<double>(extent) * (static_cast<double>(v) - static_cast<double>(vmin)));
    return product / (static_cast<double>(vmax) - static_cast<double>(vmin));
}

static int32_t map_coord(int32_t v, int32_t vmin, int32_t vmax, int32_t extent) {
    return to_int(map_unrounded(v, vmin, vmax, extent));
}

uint32_t cell_colors(const cell* cl) {
    static const uint32_t table[n_cell_type] = {
        0x20FF20,  // START
        0xFF2020,  // BLUE
        0x2020FF,  // RED
        0x208020,  // EVENT
        0x2080FF,  // VS
        0x202020,  // BOWSER
        0xFF8020,  // CHANCE_TIME
        0x808080,  // BOO
        0x20FFFF,  // STAR
        0x20FFFF,  // BANK
        0xDCDCDC,  // ITEM_SHOP
    };
    int32_t t = cl->type;
    // A type from a hand-edited level file: its bit pattern is the colour.
    if (t < 0 || t >= n_cell_type) return static_cast<uint32_t>(t);
    return table[t];
}

void draw_cell(SDL_Renderer* renderer, int xmin, int xmax, int ymin, int ymax, cell* cl, int draw_id) {
    if (!cl || cl->id == draw_id) return;
    cl->id = draw_id;

    // The horizontal test is shifted by a tile, the vertical one is not.
    int64_t shifted_x = int64_t{cl->coord_x} - tile_size;
    bool visible = xmin < shifted_x && shifted_x < xmax && ymin < cl->coord_y && cl->coord_y < ymax;
    int32_t sx = 0, sy = 0;
    if (visible) {
        sx = map_coord(cl->coord_x, xmin, xmax, __width__);
        sy = map_coord(cl->coord_y, ymin, ymax, __height__);
        int start_width = tile_size * 220 / zoom_factor;
        for (int k = 1; k <= 4; k++) {
            cell* succ = next_slot(cl, k);
            if (!succ) continue;
            drawLineWithThiccGradient(renderer, start_width, 3, sx, map_coord(succ->coord_x, xmin, xmax, __width__),
                                      sy, map_coord(succ->coord_y, ymin, ymax, __height__), 255, 255, 0, 255);
            int32_t mx = static_cast<int32_t>((int64_t{cl->coord_x} + succ->coord_x) / 2);
            int32_t my = static_cast<int32_t>((int64_t{cl->coord_y} + succ->coord_y) / 2);
            double lx = map_unrounded(mx, xmin, xmax, __width__) - 12.0;
            double ly = map_unrounded(my, ymin, ymax, __height__) - 17.0;
            drawDigitToRenderer(renderer, digits, k, to_int(lx), to_int(ly), 25, 35);
        }
    }

    for (int k = 1; k <= 4; k++) draw_cell(renderer, xmin, xmax, ymin, ymax, prev_slot(cl, k), draw_id);
    for (int k = 1; k <= 4; k++) draw_cell(renderer, xmin, xmax, ymin, ymax, next_slot(cl, k), draw_id);
    if (!visible) return;

    // Last, so the square covers the ends of its links and of theirs.
    int m = tile_size * 250 / zoom_factor;
    if (cl == current)
        placeRectToRenderer(renderer, sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20, 255, 255, 255, 255);
    uint32_t packed = cell_colors(cl);
    placeRectToRenderer(renderer, sx - m / 2, sy - m / 2, m, m, static_cast<int>(packed % 256),
                        static_cast<int>(packed / 256 % 256), static_cast<int>(packed / 65536 % 256), 255);
}

void draw_board(SDL_Renderer* renderer, int xmin, int xmax, int ymin, int ymax, cell* one_cell) {
    if (!one_cell) fatal("ERROR : cannot draw NULL cell\n");
    // In 64 bits so the largest mark still wraps like a remainder, not an overflow.
    int draw_id = static_cast<int>((int64_t{one_cell->id} + 1) % 727);
    draw_cell(renderer, xmin, xmax, ymin, ymax, one_cell, draw_id);
}

}  // namespace tw
