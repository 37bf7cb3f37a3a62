// display.cpp -- drawing: primitives, glyph text and the board view.
#include "display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base.hpp"
#include "board.hpp"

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

static int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Truncation toward zero into a range where every later sum stays exact in
// doubles and in 64 bits; NaN gives 0 like to_int.
static int64_t trunc53(double d) {
    constexpr double lim = 9007199254740992.0;  // 2^53
    if (!(d == d)) return 0;
    if (d >= lim) return int64_t{1} << 53;
    if (d <= -lim) return -(int64_t{1} << 53);
    return static_cast<int64_t>(d);
}

// convex_seg for 64-bit ends: the same expression, so for 32-bit ends the
// same result.
static inline int64_t convex64(int64_t a, int64_t b, double theta) {
    return trunc53(static_cast<double>(b) * theta + (1.0 - theta) * static_cast<double>(a));
}

fill_counter fills = {false, 0, 0};

// Width and height of what a renderer draws into, in its own coordinates.
static void target_size(SDL_Renderer* renderer, int* w, int* h) {
    SDL_Rect vp;
    SDL_RenderGetViewport(renderer, &vp);
    *w = vp.w;
    *h = vp.h;
}

static int64_t clipped_area(int64_t x, int64_t y, int64_t w, int64_t h, int bw, int bh) {
    int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, bw);
    int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, bh);
    return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

static void count_fill(SDL_Renderer* renderer, int x, int y, int w, int h) {
    if (!fills.enabled) return;
    int bw, bh;
    target_size(renderer, &bw, &bh);
    fills.rects++;
    fills.pixels += static_cast<uint64_t>(clipped_area(x, y, w, h, bw, bh));
}

void drawRectToRenderer(SDL_Renderer* renderer, const SDL_Rect* rect, int R, int G, int B, int A) {
    set_color(renderer, R, G, B, A);
    if (rect) count_fill(renderer, rect->x, rect->y, rect->w, rect->h);
    SDL_RenderFillRect(renderer, rect);
}

void placeRectToRenderer(SDL_Renderer* renderer, int X, int Y, int W, int H, int R, int G, int B, int A) {
    SDL_Rect rect = {X, Y, W, H};
    set_color(renderer, R, G, B, A);
    count_fill(renderer, X, Y, W, H);
    SDL_RenderFillRect(renderer, &rect);
}

// ---- thick lines ------------------------------------------------------------
//
// A line is a run of squares, one per step of θ. θ accumulates by repeated
// addition, so the square count is the number of partial sums below 1.0; a
// zero length gives an infinite step and a single square.
//
// Only the squares that can reach the target are worked out: the others are
// skipped by θ alone. That keeps θ exact for every line whose squared length
// fits 32 bits (below 46 341 pixels). A longer line, whose squared length
// the 32-bit arithmetic could not hold, is stepped only over its part inside
// the target (grown by the widest square), at θ = k / length for whole k,
// so it costs what a line across the target costs.

namespace {

struct line_ends {
    int64_t x1, x2, y1, y2;
};

// The part [*t0, *t1] of the segment inside the box [lo, hi] (both axes),
// false when it misses the box.
bool clip_segment(const line_ends& l, double xlo, double xhi, double ylo, double yhi, double* t0, double* t1) {
    double a = 0.0, b = 1.0;
    auto edge = [&](double p, double q) {  // p·t <= q
        if (p == 0.0) return q >= 0.0;
        double t = q / p;
        if (p < 0.0) {
            if (t > b) return false;
            a = std::max(a, t);
        } else {
            if (t < a) return false;
            b = std::min(b, t);
        }
        return true;
    };
    double dx = static_cast<double>(l.x2 - l.x1), dy = static_cast<double>(l.y2 - l.y1);
    double x1 = static_cast<double>(l.x1), y1 = static_cast<double>(l.y1);
    if (!edge(-dx, x1 - xlo) || !edge(dx, xhi - x1) || !edge(-dy, y1 - ylo) || !edge(dy, yhi - y1)) return false;
    *t0 = a;
    *t1 = b;
    return a <= b;
}

// Walks the squares of a line that can touch the box [0, bw) x [0, bh) (all
// of them when `all`), handing each to `stamp(x, y, w)` with its top-left
// corner in 64 bits. `max_w` bounds every width the line can take.
template <class WidthAt, class Stamp>
void walk_line(WidthAt width_at, int64_t max_w, const line_ends& l, int bw, int bh, bool all, Stamp stamp) {
    const int64_t dx = l.x2 - l.x1, dy = l.y2 - l.y1;
    const bool short_line = dx > -46341 && dx < 46341 && dy > -46341 && dy < 46341 && dx * dx + dy * dy < (int64_t{1} << 31);
    auto square_at = [&](double theta) {
        int64_t w = width_at(theta);
        stamp(convex64(l.x1, l.x2, theta) - w / 2, convex64(l.y1, l.y2, theta) - w / 2, w);
    };
    // A square whose centre lies this far outside the box cannot reach it.
    const double margin = static_cast<double>(max_w) + 4.0;
    double t0 = 0.0, t1 = 1.0;
    bool hits = clip_segment(l, -margin, bw + margin, -margin, bh + margin, &t0, &t1);

    if (short_line) {
        const double seglen = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        const double step = 1.0 / seglen;
        if (all) {
            for (double theta = 0.0; theta < 1.0; theta += step) square_at(theta);
            return;
        }
        if (!hits) return;
        for (double theta = 0.0; theta < 1.0 && theta <= t1; theta += step)
            if (theta >= t0) square_at(theta);
        return;
    }
    if (!hits) return;
    const double seglen = std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) +
                                    static_cast<double>(dy) * static_cast<double>(dy));
    const double kmax = std::min(std::floor(t1 * seglen), std::ceil(seglen) - 1.0);
    for (double k = std::ceil(t0 * seglen); k <= kmax; k += 1.0) {
        double theta = k / seglen;
        if (theta < 1.0) square_at(theta);
    }
}

// Rectangles on their way to SDL_RenderFillRects, a few hundred at a time.
class rect_batch {
  public:
    explicit rect_batch(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~rect_batch() { flush(); }
    void add(int x, int y, int w, int h) {
        // Grows the last rectangle when the new one continues it exactly.
        if (n_ > 0) {
            SDL_Rect& last = rects_[n_ - 1];
            if (last.y == y && last.h == h && last.x + last.w == x) {
                last.w += w;
                return;
            }
            if (last.x == x && last.w == w && last.y + last.h == y) {
                last.h += h;
                return;
            }
        }
        if (n_ == capacity) flush();
        rects_[n_++] = {x, y, w, h};
    }
    void flush() {
        if (n_ == 0) return;
        if (fills.enabled) {
            fills.rects += static_cast<uint64_t>(n_);
            for (int i = 0; i < n_; i++) fills.pixels += static_cast<uint64_t>(rects_[i].w) * static_cast<uint64_t>(rects_[i].h);
        }
        SDL_RenderFillRects(renderer_, rects_, n_);
        n_ = 0;
    }

  private:
    static constexpr int capacity = 512;
    SDL_Renderer* renderer_;
    SDL_Rect rects_[capacity];
    int n_ = 0;
};

// Opaque squares of one colour: their union is the line. Each square is cut
// to the target, and only its part outside the previous one is filled.
class union_filler {
  public:
    union_filler(SDL_Renderer* renderer, int bw, int bh) : batch_(renderer), bw_(bw), bh_(bh) {}
    void square(int64_t x, int64_t y, int64_t w) {
        int64_t ax0 = std::max<int64_t>(x, 0), ax1 = std::min<int64_t>(x + w, bw_);
        int64_t ay0 = std::max<int64_t>(y, 0), ay1 = std::min<int64_t>(y + w, bh_);
        if (ax0 >= ax1 || ay0 >= ay1) {
            have_ = false;  // nothing inside: the next square has no cover to lean on
            return;
        }
        int x0 = static_cast<int>(ax0), x1 = static_cast<int>(ax1), y0 = static_cast<int>(ay0), y1 = static_cast<int>(ay1);
        if (!have_ || x0 >= px1_ || x1 <= px0_ || y0 >= py1_ || y1 <= py0_) {
            batch_.add(x0, y0, x1 - x0, y1 - y0);
        } else {
            // Above and below the previous square across the full width, then
            // left and right of it within its rows.
            int my0 = std::max(y0, py0_), my1 = std::min(y1, py1_);
            if (y0 < py0_) batch_.add(x0, y0, x1 - x0, py0_ - y0);
            if (y1 > py1_) batch_.add(x0, py1_, x1 - x0, y1 - py1_);
            if (x0 < px0_) batch_.add(x0, my0, px0_ - x0, my1 - my0);
            if (x1 > px1_) batch_.add(px1_, my0, x1 - px1_, my1 - my0);
        }
        have_ = true;
        px0_ = x0;
        px1_ = x1;
        py0_ = y0;
        py1_ = y1;
    }

  private:
    rect_batch batch_;
    int bw_, bh_;
    bool have_ = false;
    int px0_ = 0, px1_ = 0, py0_ = 0, py1_ = 0;
};

// One square per fill, as the line is defined.
void reference_squares(SDL_Renderer* renderer, int64_t x, int64_t y, int64_t w) {
    int X = clamp32(x), Y = clamp32(y), W = clamp32(w);
    count_fill(renderer, X, Y, W, W);
    SDL_Rect rect = {X, Y, W, W};
    SDL_RenderFillRect(renderer, &rect);
}

// The union may stand for the squares only when overdraw cannot show: an
// opaque colour, a blend that then just replaces, no scaling (which rounds
// each rectangle's edges on its own), and widths a rectangle can hold.
bool union_is_exact(SDL_Renderer* renderer, int A, int64_t min_w, int64_t max_w) {
    if ((A & 0xFF) != 255 || min_w <= 0 || max_w > (1 << 20)) return false;
    SDL_BlendMode mode;
    if (SDL_GetRenderDrawBlendMode(renderer, &mode) != 0) return false;
    if (mode != SDL_BLENDMODE_BLEND && mode != SDL_BLENDMODE_NONE) return false;
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(renderer, &sx, &sy);
    return sx == 1.0f && sy == 1.0f;
}

template <class WidthAt>
void draw_line(SDL_Renderer* renderer, WidthAt width_at, int64_t min_w, int64_t max_w, const line_ends& l, int R,
               int G, int B, int A, bool reference) {
    set_color(renderer, R, G, B, A);
    int bw, bh;
    target_size(renderer, &bw, &bh);
    if (!reference && union_is_exact(renderer, A, min_w, max_w)) {
        // An opaque colour blended over anything is that colour: the same
        // pixels come from a plain fill, which is much cheaper.
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        SDL_GetRenderDrawBlendMode(renderer, &mode);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        {
            union_filler u(renderer, bw, bh);
            walk_line(width_at, max_w, l, bw, bh, false, [&](int64_t x, int64_t y, int64_t w) { u.square(x, y, w); });
        }
        SDL_SetRenderDrawBlendMode(renderer, mode);
        return;
    }
    walk_line(width_at, std::max(std::abs(min_w), std::abs(max_w)), l, bw, bh, true,
              [&](int64_t x, int64_t y, int64_t w) { reference_squares(renderer, x, y, w); });
}

auto gradient(int start_width, int end_width) {
    return [=](double theta) { return int64_t{convex_seg(start_width, end_width, theta)}; };
}

auto constant(int width) {
    return [=](double) { return int64_t{width}; };
}

std::vector<SDL_Rect> collect(auto width_at, int64_t max_w, const line_ends& l, int bw, int bh) {
    std::vector<SDL_Rect> out;
    walk_line(width_at, max_w, l, bw, bh, true, [&](int64_t x, int64_t y, int64_t w) {
        out.push_back({clamp32(x), clamp32(y), clamp32(w), clamp32(w)});
    });
    return out;
}

}  // namespace

bool reference_lines = false;

std::vector<SDL_Rect> thicc_squares(int width, int64_t x1, int64_t x2, int64_t y1, int64_t y2, int bw, int bh) {
    return collect(constant(width), std::abs(int64_t{width}), {x1, x2, y1, y2}, bw, bh);
}

std::vector<SDL_Rect> thicc_gradient_squares(int start_width, int end_width, int64_t x1, int64_t x2, int64_t y1,
                                             int64_t y2, int bw, int bh) {
    int64_t max_w = std::max(std::abs(int64_t{start_width}), std::abs(int64_t{end_width}));
    return collect(gradient(start_width, end_width), max_w, {x1, x2, y1, y2}, bw, bh);
}

void drawLineWithThicc(SDL_Renderer* renderer, int width, int x1, int x2, int y1, int y2, int R, int G, int B,
                       int A) {
    draw_line(renderer, constant(width), width, width, {x1, x2, y1, y2}, R, G, B, A, reference_lines);
}

void drawLineWithThiccGradient(SDL_Renderer* renderer, int start_width, int end_width, int x1, int x2, int y1,
                               int y2, int R, int G, int B, int A) {
    drawLineWithThiccGradient64(renderer, start_width, end_width, x1, x2, y1, y2, R, G, B, A);
}

void drawLineWithThiccGradient64(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1, int64_t x2,
                                 int64_t y1, int64_t y2, int R, int G, int B, int A) {
    draw_line(renderer, gradient(start_width, end_width), std::min(start_width, end_width),
              std::max(start_width, end_width), {x1, x2, y1, y2}, R, G, B, A, reference_lines);
}

void drawLineWithThiccGradientReference(SDL_Renderer* renderer, int start_width, int end_width, int64_t x1,
                                        int64_t x2, int64_t y1, int64_t y2, int R, int G, int B, int A) {
    draw_line(renderer, gradient(start_width, end_width), std::min(start_width, end_width),
              std::max(start_width, end_width), {x1, x2, y1, y2}, R, G, B, A, true);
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

// Board point to screen: W·(v − vmin) is an exact integer in doubles (the
// ends are 64-bit, the product stays far below 2^53), so nothing wraps; for
// a product that fits 32 bits this is the truncated 32-bit mapping.
static double map_unrounded(int64_t v, int64_t vmin, int64_t vmax, int32_t extent) {
    double product = std::trunc(static_cast<double>(extent) * (static_cast<double>(v) - static_cast<double>(vmin)));
    return product / (static_cast<double>(vmax) - static_cast<double>(vmin));
}

static int64_t map_coord(int64_t v, int64_t vmin, int64_t vmax, int32_t extent) {
    return trunc53(map_unrounded(v, vmin, vmax, extent));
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

namespace {

// One frame of the board view: its window, stamp, focus, zoom and target.
struct view {
    SDL_Renderer* renderer;
    int64_t xmin, xmax, ymin, ymax;
    int draw_id;
    const cell* focus;
    int32_t zoom;
    int target_w, target_h;
};

// The links in visiting order: predecessors 1..4, then successors 1..4.
cell* cell::* const link_order[8] = {&cell::prev_1, &cell::prev_2, &cell::prev_3, &cell::prev_4,
                                     &cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4};

// The horizontal test is shifted by a tile, the vertical one is not.
inline bool visible(const view& v, const cell* cl) {
    int64_t shifted_x = int64_t{cl->coord_x} - tile_size;
    return v.xmin < shifted_x && shifted_x < v.xmax && v.ymin < cl->coord_y && cl->coord_y < v.ymax;
}

// Arriving at a cell: stamp it; a visible one draws its successor lines and
// their labels now, before anything reached through it.
void arrive(const view& v, cell* cl) {
    cl->id = v.draw_id;
    // The walk tests every link's mark soon: fetch them all at once rather
    // than one miss after another.
    for (cell* cell::* link : link_order)
        if (cell* n = cl->*link) __builtin_prefetch(n);
    if (!visible(v, cl)) return;
    int64_t sx = map_coord(cl->coord_x, v.xmin, v.xmax, __width__);
    int64_t sy = map_coord(cl->coord_y, v.ymin, v.ymax, __height__);
    int start_width = tile_size * 220 / v.zoom;
    for (int k = 1; k <= 4; k++) {
        cell* succ = next_slot(cl, k);
        if (!succ) continue;
        drawLineWithThiccGradient64(v.renderer, start_width, 3, sx, map_coord(succ->coord_x, v.xmin, v.xmax, __width__),
                                    sy, map_coord(succ->coord_y, v.ymin, v.ymax, __height__), 255, 255, 0, 255);
        int32_t mx = static_cast<int32_t>((int64_t{cl->coord_x} + succ->coord_x) / 2);
        int32_t my = static_cast<int32_t>((int64_t{cl->coord_y} + succ->coord_y) / 2);
        int64_t lx = trunc53(map_unrounded(mx, v.xmin, v.xmax, __width__) - 12.0);
        int64_t ly = trunc53(map_unrounded(my, v.ymin, v.ymax, __height__) - 17.0);
        // A label wholly off the target would leave no pixel; far ones would
        // not even fit the renderer's coordinates.
        if (lx + 25 <= 0 || lx >= v.target_w || ly + 35 <= 0 || ly >= v.target_h) continue;
        drawDigitToRenderer(v.renderer, digits, k, static_cast<int>(lx), static_cast<int>(ly), 25, 35);
    }
}

// Leaving a cell, after everything reached through it: a visible one draws
// its square (and the focus frame), covering the ends of its links.
void leave(const view& v, cell* cl) {
    if (!visible(v, cl)) return;
    int sx = static_cast<int>(map_coord(cl->coord_x, v.xmin, v.xmax, __width__));
    int sy = static_cast<int>(map_coord(cl->coord_y, v.ymin, v.ymax, __height__));
    int m = tile_size * 250 / v.zoom;
    if (cl == v.focus)
        placeRectToRenderer(v.renderer, sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20, 255, 255, 255, 255);
    uint32_t packed = cell_colors(cl);
    placeRectToRenderer(v.renderer, sx - m / 2, sy - m / 2, m, m, static_cast<int>(packed % 256),
                        static_cast<int>(packed / 256 % 256), static_cast<int>(packed / 65536 % 256), 255);
}

// The depth-first walk as a stack of (cell, next link to try), so a path as
// long as the board needs no call stack. A link is tested when the walk gets
// to it, after the links before it are done, exactly as a recursive call
// would test it. Kept between frames so a big board allocates once.
std::vector<cell*> walk_cells;
std::vector<uint8_t> walk_next;

// The walk from `cl` with the frame's stamp, drawing through `v`.
void walk(const view& v, cell* cl) {
    if (!cl || cl->id == v.draw_id) return;
    std::vector<cell*>& cells = walk_cells;
    std::vector<uint8_t>& next = walk_next;
    const size_t base = cells.size();
    const int draw_id = v.draw_id;
    arrive(v, cl);
    cells.push_back(cl);
    next.push_back(0);
    while (cells.size() > base) {
        cell* top = cells.back();
        unsigned k = next.back();
        cell* child = nullptr;
        while (k < 8) {
            cell* n = top->*link_order[k++];
            if (n && n->id != draw_id) {
                child = n;
                break;
            }
        }
        if (child) {
            next.back() = static_cast<uint8_t>(k);
            arrive(v, child);
            cells.push_back(child);
            next.push_back(0);
        } else {
            cells.pop_back();
            next.pop_back();
            leave(v, top);
        }
    }
}

// The zoom a window stands for when none is given: its half-width.
int32_t zoom_of(int64_t xmin, int64_t xmax) {
    return static_cast<int32_t>(std::clamp<int64_t>((xmax - xmin) / 2, 1, INT32_MAX));
}

view make_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, int draw_id,
               const cell* focus, int32_t zoom) {
    view v = {renderer, xmin, xmax, ymin, ymax, draw_id, focus, std::max<int32_t>(zoom, 1), 0, 0};
    target_size(renderer, &v.target_w, &v.target_h);
    return v;
}

// The stamp of the frame drawn from `root`: in 64 bits so the largest mark
// still wraps like a remainder, not an overflow.
int stamp_after(const cell* root) { return static_cast<int>((int64_t{root->id} + 1) % 727); }

}  // namespace

void draw_cell(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* cl, int draw_id) {
    if (!cl || cl->id == draw_id) return;
    walk(make_view(renderer, xmin, xmax, ymin, ymax, draw_id, current, zoom_of(xmin, xmax)), cl);
}

void draw_board(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* one_cell) {
    if (!one_cell) fatal("ERROR : cannot draw NULL cell\n");
    walk(make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(one_cell), current, zoom_of(xmin, xmax)), one_cell);
}

void draw_board_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom) {
    if (!root) fatal("ERROR : cannot draw NULL cell\n");
    walk(make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(root), focus, zoom), root);
}

}  // namespace tw
