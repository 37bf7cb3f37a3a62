// display.cpp -- drawing: primitives, glyph text and the board view.
#include "display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "datafiles.hpp"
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

// Missing or unreadable images leave a null texture and one line on
// standard error; start-up goes on. Each image is read from the working
// directory or, failing that, from the installed data (data_path).
static imgs import_set(SDL_Renderer* renderer, int32_t len, const char* pattern, char first) {
    imgs set = {len, new SDL_Texture*[static_cast<size_t>(len)]()};
    for (int32_t i = 0; i < len; i++) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, static_cast<char>(first + i));
        const std::string path = data_path(name);
        SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
        SDL_Surface* surface = rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
        if (!surface) {
            std::fprintf(stderr, "WARNING : unable to load glyph image %s, its glyph stays blank\n", name);
            continue;
        }
        set.arr[i] = SDL_CreateTextureFromSurface(renderer, surface);
        SDL_FreeSurface(surface);
    }
    return set;
}

void import_digits(SDL_Renderer* renderer) { digits = import_set(renderer, 10, "./res/digits/digit-%c.bmp", '0'); }

void import_letters(SDL_Renderer* renderer) {
    letters = import_set(renderer, 26, "./res/letters/letter-%c.bmp", 'a');
}

// ---- glyphs at the size they are drawn ---------------------------------------
//
// Scaling a glyph on every copy costs far more than the copy. A glyph is
// scaled once per size into a texture of its own, the way the software
// renderer scales a copy that reaches past the target's edge (unblended
// into an intermediate, then blended 1:1), so the pixels are the same.

namespace {

struct scaled_glyph {
    SDL_Renderer* renderer;
    SDL_Texture* source;
    int w, h;
    SDL_Texture* scaled;  // null when it could not be made: copy scaling then
    // Its pixels that are not wholly transparent lie in `ink` (empty when
    // none do; the whole glyph when unknown). Blended, the others leave the
    // target as it was, so only `ink` needs copying.
    SDL_Rect ink;
};
std::vector<scaled_glyph> scaled_glyphs;

// The smallest rectangle holding every pixel of `scaled` (the render target
// now) whose alpha is not 0; the whole of it when the pixels cannot be read.
SDL_Rect ink_of(SDL_Renderer* renderer, int w, int h) {
    SDL_Rect all = {0, 0, w, h};
    std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4) != 0) return all;
    int x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (px[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] >> 24) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

SDL_Texture* make_scaled(SDL_Renderer* renderer, SDL_Texture* source, int w, int h, SDL_Rect* ink) {
    *ink = {0, 0, w, h};
    Uint32 format;
    int access, sw, sh;
    if (SDL_QueryTexture(source, &format, &access, &sw, &sh) != 0) return nullptr;
    if (!SDL_RenderTargetSupported(renderer)) return nullptr;
    SDL_Texture* scaled = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!scaled) return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    SDL_BlendMode draw_mode, glyph_mode;
    SDL_GetRenderDrawBlendMode(renderer, &draw_mode);
    SDL_GetTextureBlendMode(source, &glyph_mode);
    Uint8 mr, mg, mb, ma;
    SDL_GetTextureColorMod(source, &mr, &mg, &mb);
    SDL_GetTextureAlphaMod(source, &ma);
    bool ok = SDL_SetRenderTarget(renderer, scaled) == 0;
    if (ok) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
        SDL_RenderClear(renderer);
        SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(source, 255, 255, 255);
        SDL_SetTextureAlphaMod(source, 255);
        ok = SDL_RenderCopy(renderer, source, nullptr, nullptr) == 0;
        SDL_SetTextureBlendMode(source, glyph_mode);
        SDL_SetTextureColorMod(source, mr, mg, mb);
        SDL_SetTextureAlphaMod(source, ma);
        SDL_RenderFlush(renderer);
        if (ok) *ink = ink_of(renderer, w, h);
    }
    SDL_SetRenderTarget(renderer, target);
    SDL_SetRenderDrawBlendMode(renderer, draw_mode);
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    if (!ok) {
        SDL_DestroyTexture(scaled);
        return nullptr;
    }
    return scaled;
}

const scaled_glyph& scaled_glyph_for(SDL_Renderer* renderer, SDL_Texture* source, int w, int h) {
    for (const scaled_glyph& s : scaled_glyphs)
        if (s.source == source && s.renderer == renderer && s.w == w && s.h == h) return s;
    SDL_Rect ink;
    SDL_Texture* scaled = make_scaled(renderer, source, w, h, &ink);
    scaled_glyphs.push_back({renderer, source, w, h, scaled, ink});
    return scaled_glyphs.back();
}

}  // namespace

void drop_scaled_glyphs(SDL_Renderer* renderer) {
    std::erase_if(scaled_glyphs, [&](const scaled_glyph& s) {
        if (s.renderer != renderer) return false;
        if (s.scaled) SDL_DestroyTexture(s.scaled);
        return true;
    });
}

void free_digits(imgs set) {
    for (int32_t i = 0; i < set.len; i++) {
        if (!set.arr[i]) continue;
        std::erase_if(scaled_glyphs, [&](const scaled_glyph& s) {
            if (s.source != set.arr[i]) return false;
            if (s.scaled) SDL_DestroyTexture(s.scaled);
            return true;
        });
        SDL_DestroyTexture(set.arr[i]);
    }
    delete[] set.arr;
}

bool scaled_glyphs_enabled = true;

static void copy_glyph(SDL_Renderer* renderer, imgs set, int i, int X, int Y, int W, int H) {
    if (i < 0 || i >= set.len || !set.arr[i]) return;
    SDL_Texture* source = set.arr[i];
    SDL_Rect dst = {X, Y, W, H};
    int sw, sh;
    if (scaled_glyphs_enabled && W > 0 && H > 0 && SDL_QueryTexture(source, nullptr, nullptr, &sw, &sh) == 0 &&
        (sw != W || sh != H)) {
        const scaled_glyph& kept = scaled_glyph_for(renderer, source, W, H);
        if (SDL_Texture* scaled = kept.scaled) {
            // The copy's blending and modulation are the glyph's own.
            SDL_BlendMode mode;
            Uint8 r, g, b, a;
            SDL_GetTextureBlendMode(source, &mode);
            SDL_GetTextureColorMod(source, &r, &g, &b);
            SDL_GetTextureAlphaMod(source, &a);
            SDL_SetTextureBlendMode(scaled, mode);
            SDL_SetTextureColorMod(scaled, r, g, b);
            SDL_SetTextureAlphaMod(scaled, a);
            if (mode != SDL_BLENDMODE_BLEND) {
                SDL_RenderCopy(renderer, scaled, nullptr, &dst);
                return;
            }
            if (kept.ink.w <= 0 || kept.ink.h <= 0) return;
            SDL_Rect part = {X + kept.ink.x, Y + kept.ink.y, kept.ink.w, kept.ink.h};
            SDL_RenderCopy(renderer, scaled, &kept.ink, &part);
            return;
        }
    }
    SDL_RenderCopy(renderer, source, nullptr, &dst);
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

std::vector<drawn_square>* drawn_squares = nullptr;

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

// What a visible cell draws on arrival, before anything reached through it:
// its successor lines and their labels.
void draw_links(const view& v, const cell* cl) {
    if (!visible(v, cl)) return;
    int64_t sx = map_coord(cl->coord_x, v.xmin, v.xmax, __width__);
    int64_t sy = map_coord(cl->coord_y, v.ymin, v.ymax, __height__);
    int start_width = tile_size * 220 / v.zoom;
    for (int k = 1; k <= 4; k++) {
        cell* succ = next_slot(const_cast<cell*>(cl), k);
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

// What a visible cell draws on leaving, after everything reached through
// it: its square (and the focus frame), covering the ends of its links.
void draw_square(const view& v, const cell* cl) {
    if (!visible(v, cl)) return;
    int sx = static_cast<int>(map_coord(cl->coord_x, v.xmin, v.xmax, __width__));
    int sy = static_cast<int>(map_coord(cl->coord_y, v.ymin, v.ymax, __height__));
    int m = tile_size * 250 / v.zoom;
    if (drawn_squares) {
        if (cl == v.focus) drawn_squares->push_back({cl, {sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20}});
        drawn_squares->push_back({cl, {sx - m / 2, sy - m / 2, m, m}});
    }
    if (cl == v.focus)
        placeRectToRenderer(v.renderer, sx - m / 2 - 10, sy - m / 2 - 10, m + 20, m + 20, 255, 255, 255, 255);
    uint32_t packed = cell_colors(cl);
    placeRectToRenderer(v.renderer, sx - m / 2, sy - m / 2, m, m, static_cast<int>(packed % 256),
                        static_cast<int>(packed / 256 % 256), static_cast<int>(packed / 65536 % 256), 255);
}

// ---- traversal marks --------------------------------------------------------
//
// The walk stamps every cell it reaches. The indexed frames below reach
// every cell without touching it, so their stamps are kept per generation:
// a cell whose mark is generation_mark(g) carries generation_stamp[g] as far
// as the board view can tell. Such marks lie below -2^31 + 2^30, where no
// stamp, writer's mark or copy of them ever falls; the level writer only
// tests for its own marks and the adding copies a mark as it is, so neither
// can tell a generation's mark from the stamp it stands for.

constexpr size_t max_generations = size_t{1} << 30;
std::vector<int32_t> generation_stamp;

inline int32_t generation_mark(uint32_t g) {
    return static_cast<int32_t>(static_cast<uint32_t>(INT32_MIN) + g);
}

inline int32_t mark_of(const cell* cl) {
    uint32_t g = static_cast<uint32_t>(cl->id) - static_cast<uint32_t>(INT32_MIN);
    return g < generation_stamp.size() ? generation_stamp[g] : cl->id;
}

// The stamp of the frame drawn from `root`: in 64 bits so the largest mark
// still wraps like a remainder, not an overflow.
int stamp_after(const cell* root) { return static_cast<int>((int64_t{mark_of(root)} + 1) % 727); }

// ---- the index ----------------------------------------------------------------
//
// A frame draws only its visible cells, in the order the walk would: a
// visible cell's links when the walk would arrive at it, its square when
// the walk would leave it. The walk's arrival and departure times come from
// the last full walk from the same root, valid while the board keeps its
// revision and every cell reached still carries that walk's generation:
// then the walk, finding no cell with the coming stamp, would take the same
// path again. Cells are found by their place, sorted by (row, column) of
// 256-unit buckets.

constexpr uint32_t unreached = UINT32_MAX;
constexpr int bucket_shift = 8;
constexpr int64_t bucket_bias = int64_t{1} << 30;

struct visit_times {
    uint32_t in, out;
};

struct place {
    uint64_t key;
    cell* cl;
};

struct row_start {
    int64_t row;
    size_t begin;
};

inline int64_t column_of(int64_t shifted_x) { return shifted_x >> bucket_shift; }
inline int64_t row_of(int64_t y) { return y >> bucket_shift; }
inline uint64_t key_of(int64_t row, int64_t column) {
    return (static_cast<uint64_t>(row + bucket_bias) << 32) | static_cast<uint64_t>(column + bucket_bias);
}

struct board_index {
    // The order: valid for `root` at `revision` while the marks of the root
    // and of `start` are as they were (a save rewrites start's first) and no
    // stamping walk overwrote the generation.
    bool valid = false;
    const cell* root = nullptr;
    uint64_t revision = 0;
    uint32_t generation = 0;
    uint64_t build = 0;  // counts the walks that made an order
    const cell* start_cell = nullptr;
    int32_t start_mark = 0;
    std::vector<visit_times> times;  // by owner slot
    // The places, valid at `places_revision`.
    bool have_places = false;
    uint64_t places_revision = 0;
    std::vector<place> places;
    std::vector<row_start> rows;
};
board_index index;

bool index_serves(const cell* root) {
    return index.valid && index.root == root && index.revision == board_revision &&
           root->id == generation_mark(index.generation) && index.start_cell == start &&
           (!start || start->id == index.start_mark);
}

// Sorts the places by key: by column, then stably by row, counting, when
// the board spans few enough buckets; by comparison otherwise.
void sort_places(std::vector<place>& places) {
    if (places.empty()) return;
    uint32_t lo[2] = {UINT32_MAX, UINT32_MAX}, hi[2] = {0, 0};
    for (const place& p : places)
        for (int d = 0; d < 2; d++) {
            uint32_t v = static_cast<uint32_t>(p.key >> (32 * d));
            lo[d] = std::min(lo[d], v);
            hi[d] = std::max(hi[d], v);
        }
    constexpr uint32_t max_span = 1u << 22;
    if (hi[0] - lo[0] >= max_span || hi[1] - lo[1] >= max_span) {
        std::sort(places.begin(), places.end(), [](const place& a, const place& b) { return a.key < b.key; });
        return;
    }
    std::vector<place> other(places.size());
    std::vector<uint32_t> count;
    for (int d = 0; d < 2; d++) {  // column (low half) first, then row
        count.assign(hi[d] - lo[d] + 2, 0);
        for (const place& p : places) count[static_cast<uint32_t>(p.key >> (32 * d)) - lo[d] + 1]++;
        for (size_t i = 1; i < count.size(); i++) count[i] += count[i - 1];
        for (const place& p : places) other[count[static_cast<uint32_t>(p.key >> (32 * d)) - lo[d]]++] = p;
        places.swap(other);
    }
}

void build_places() {
    index.places.clear();
    index.places.reserve(board_cells.size());
    for (cell* cl : board_cells)
        index.places.push_back({key_of(row_of(cl->coord_y), column_of(int64_t{cl->coord_x} - tile_size)), cl});
    sort_places(index.places);
    index.rows.clear();
    for (size_t i = 0; i < index.places.size(); i++) {
        int64_t row = static_cast<int64_t>(index.places[i].key >> 32) - bucket_bias;
        if (index.rows.empty() || index.rows.back().row != row) index.rows.push_back({row, i});
    }
    index.have_places = true;
    index.places_revision = board_revision;
}

// The depth-first walk as a stack of (cell, next link to try), so a path as
// long as the board needs no call stack. A link is tested when the walk gets
// to it, after the links before it are done, exactly as a recursive call
// would test it. Kept between frames so a big board allocates once.
struct walk_step {
    cell* cl;
    int32_t slot;  // the cell's owner slot
    uint8_t next;  // the link to try next, in link_order
    uint8_t end;   // one past the last link that is set
    bool visible;
};
std::vector<walk_step> walk_stack;

// The walk from `root` with the frame's stamp, marking each cell it reaches
// with `mark` (the stamp, or a generation's mark standing for it). When
// `Record`, notes each cell's arrival and departure in index.times and
// returns whether the walk reached every cell linked to the root: no cell
// already carried the stamp and every cell is owned.
template <bool Record>
bool walk(const view& v, cell* root, int32_t mark) {
    const int draw_id = v.draw_id;
    if (!root || mark_of(root) == draw_id) return false;
    bool whole = true;
    uint32_t clock = 0;
    visit_times* times = Record ? index.times.data() : nullptr;
    const size_t slots = board_cells.size();
    // A stamping walk that overwrites the index's generation undoes it.
    const bool guard = !Record && index.valid;
    const int32_t guarded = generation_mark(index.generation);
    bool overwrote = false;
    if (walk_stack.size() < 1024) walk_stack.resize(1024);
    walk_step* stack = walk_stack.data();
    size_t depth = 0;
    auto arrive = [&](cell* cl) {
        if (!Record && guard && cl->id == guarded) overwrote = true;
        cl->id = mark;
        // The walk tests every link's mark soon: fetch them all at once
        // rather than one miss after another.
        // What leaving the cell needs is noted now, while the cell is at
        // hand: a walk coming back to a cell with no link left to try (the
        // common case) need not read it again.
        uint8_t end = 0;
        for (uint8_t k = 0; k < 8; k++)
            if (cell* n = cl->*link_order[k]) {
                __builtin_prefetch(n);
                end = static_cast<uint8_t>(k + 1);
            }
        const int32_t slot = cl->owner_slot;
        if constexpr (Record) {
            if (static_cast<size_t>(slot) < slots && board_cells[static_cast<size_t>(slot)] == cl)
                times[slot].in = clock++;
            else
                whole = false;
        }
        const bool shown = visible(v, cl);
        if (shown) draw_links(v, cl);
        if (depth == walk_stack.size()) {
            walk_stack.resize(walk_stack.size() * 2);
            stack = walk_stack.data();
        }
        stack[depth++] = {cl, slot, 0, end, shown};
    };
    arrive(root);
    while (depth > 0) {
        walk_step& top = stack[depth - 1];
        unsigned k = top.next;
        cell* child = nullptr;
        while (k < top.end) {
            cell* n = top.cl->*link_order[k++];
            if (!n || n->id == mark) continue;
            if (mark_of(n) == draw_id) {
                whole = false;  // stamped before the walk got there
                continue;
            }
            child = n;
            break;
        }
        if (child) {
            top.next = static_cast<uint8_t>(k);
            arrive(child);
        } else {
            const walk_step done = top;
            depth--;
            if constexpr (Record) {
                size_t slot = static_cast<size_t>(done.slot);
                if (slot < slots && board_cells[slot] == done.cl) times[slot].out = clock++;
            }
            if (done.visible) draw_square(v, done.cl);
        }
    }
    if (overwrote) index.valid = false;
    return whole;
}

// The walk as it stamps (the reference every other frame must match).
void stamping_walk(const view& v, cell* root) { walk<false>(v, root, v.draw_id); }

// A walk that draws the frame and leaves the order and the places for the
// frames after it.
void indexing_walk(const view& v, cell* root) {
    index.valid = false;
    if (generation_stamp.size() >= max_generations) {
        stamping_walk(v, root);
        return;
    }
    const uint32_t g = static_cast<uint32_t>(generation_stamp.size());
    generation_stamp.push_back(v.draw_id);
    index.times.assign(board_cells.size(), {unreached, unreached});
    bool whole = walk<true>(v, root, generation_mark(g));
    if (!index.have_places || index.places_revision != board_revision) build_places();
    index.valid = whole;
    index.root = root;
    index.revision = board_revision;
    index.generation = g;
    index.build++;
    index.start_cell = start;
    index.start_mark = start ? start->id : 0;
}

struct frame_event {
    uint32_t time;
    bool leaving;
    const cell* cl;
};
// The last indexed frame's events, for its window and index build: the
// next frame through the same window draws them again without a search.
std::vector<frame_event> events;
struct events_for {
    int64_t xmin, xmax, ymin, ymax;
    uint64_t build;
    bool operator==(const events_for&) const = default;
};
events_for events_key = {0, 0, 0, 0, 0};

void draw_events(const view& v) {
    for (const frame_event& e : events) {
        if (e.leaving)
            draw_square(v, e.cl);
        else
            draw_links(v, e.cl);
    }
}

// A frame from the index: the visible cells' arrivals and departures in
// the walk's order.
void indexed_frame(const view& v) {
    generation_stamp[index.generation] = v.draw_id;
    const events_for key = {v.xmin, v.xmax, v.ymin, v.ymax, index.build};
    if (key == events_key) {
        draw_events(v);
        return;
    }
    events_key = key;
    events.clear();
    // The visible cells have xmin < x - tile_size < xmax and ymin < y < ymax;
    // the bounds are cut to where a 32-bit coordinate can lie.
    const int64_t xlo = std::max<int64_t>(v.xmin + 1, int64_t{INT32_MIN} - tile_size);
    const int64_t xhi = std::min<int64_t>(v.xmax - 1, int64_t{INT32_MAX} - tile_size);
    const int64_t ylo = std::max<int64_t>(v.ymin + 1, INT32_MIN);
    const int64_t yhi = std::min<int64_t>(v.ymax - 1, INT32_MAX);
    if (xlo > xhi || ylo > yhi) return;
    const int64_t clo = column_of(xlo), chi = column_of(xhi), rlo = row_of(ylo), rhi = row_of(yhi);
    const std::vector<place>& places = index.places;
    const std::vector<row_start>& rows = index.rows;
    auto r = std::lower_bound(rows.begin(), rows.end(), rlo, [](const row_start& a, int64_t b) { return a.row < b; });
    for (; r != rows.end() && r->row <= rhi; ++r) {
        size_t end = r + 1 == rows.end() ? places.size() : (r + 1)->begin;
        const uint64_t klo = key_of(r->row, clo), khi = key_of(r->row, chi);
        auto p = std::lower_bound(places.begin() + static_cast<std::ptrdiff_t>(r->begin),
                                  places.begin() + static_cast<std::ptrdiff_t>(end), klo,
                                  [](const place& a, uint64_t b) { return a.key < b; });
        for (; p != places.begin() + static_cast<std::ptrdiff_t>(end) && p->key <= khi; ++p) {
            const cell* cl = p->cl;
            if (!visible(v, cl)) continue;
            const visit_times& t = index.times[static_cast<size_t>(cl->owner_slot)];
            if (t.in == unreached) continue;
            events.push_back({t.in, false, cl});
            events.push_back({t.out, true, cl});
        }
    }
    std::sort(events.begin(), events.end(), [](const frame_event& a, const frame_event& b) { return a.time < b.time; });
    draw_events(v);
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

}  // namespace

int32_t view_mark(const cell* cl) { return mark_of(cl); }

void draw_cell(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* cl, int draw_id) {
    if (!cl || mark_of(cl) == draw_id) return;
    stamping_walk(make_view(renderer, xmin, xmax, ymin, ymax, draw_id, current, zoom_of(xmin, xmax)), cl);
}

void draw_board(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* one_cell) {
    if (!one_cell) fatal("ERROR : cannot draw NULL cell\n");
    stamping_walk(make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(one_cell), current, zoom_of(xmin, xmax)),
                  one_cell);
}

void draw_board_view(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom) {
    if (!root) fatal("ERROR : cannot draw NULL cell\n");
    view v = make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(root), focus, zoom);
    if (index_serves(root))
        indexed_frame(v);
    else
        indexing_walk(v, root);
}

void draw_board_walk(SDL_Renderer* renderer, int64_t xmin, int64_t xmax, int64_t ymin, int64_t ymax, cell* root,
                     const cell* focus, int32_t zoom) {
    if (!root) fatal("ERROR : cannot draw NULL cell\n");
    stamping_walk(make_view(renderer, xmin, xmax, ymin, ymax, stamp_after(root), focus, zoom), root);
}

}  // namespace tw
