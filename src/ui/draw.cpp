// draw.cpp -- filled rectangles and thick lines. A line is worked out only
// where it can reach the target, and filled a row (or column) of the union
// of its squares at a time where overdraw cannot show; otherwise square by
// square, as it is defined.
#include "draw.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base.hpp"

namespace tw {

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

// convex_seg for 64-bit ends: the same expression, so for 32-bit ends the
// same result.
static inline int64_t convex64(int64_t a, int64_t b, double theta) {
    return trunc53(static_cast<double>(b) * theta + (1.0 - theta) * static_cast<double>(a));
}

fill_counter fills = {false, 0, 0};

void target_size(SDL_Renderer* renderer, int* w, int* h) {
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

// Opaque squares of one colour, filled as one rectangle per row of their
// union (per column when `columns`, for a steep line), runs of rows alike
// as one: the fewest rectangles a staircase allows. Along a line a square
// steps at most a pixel from the last, so a row of the union is one span;
// where rounding makes a square miss its row's span instead, that span is
// filled at once and the row starts again, so every rectangle stays inside
// the union.
class span_filler {
  public:
    span_filler(rect_batch& batch, int bw, int bh, bool columns)
        : batch_(batch), columns_(columns), across_(columns ? bh : bw), rows_(columns ? bw : bh) {
        if (lo_.size() < static_cast<size_t>(rows_)) {
            lo_.resize(static_cast<size_t>(rows_), empty_lo);
            hi_.resize(static_cast<size_t>(rows_), empty_hi);
        }
    }
    ~span_filler() { forget(); }
    span_filler(const span_filler&) = delete;
    span_filler& operator=(const span_filler&) = delete;

    void square(int64_t x, int64_t y, int64_t w) {
        if (columns_) std::swap(x, y);
        const int64_t a0 = std::max<int64_t>(x, 0), a1 = std::min<int64_t>(x + w, across_);
        const int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(y + w, rows_);
        if (a0 >= a1 || r0 >= r1) return;
        const int lo = static_cast<int>(a0), hi = static_cast<int>(a1);
        const int first = static_cast<int>(r0), end = static_cast<int>(r1);
        first_ = std::min(first_, first);
        end_ = std::max(end_, end);
        for (int r = first; r < end; r++) {
            int& l = lo_[static_cast<size_t>(r)];
            int& h = hi_[static_cast<size_t>(r)];
            if (l == empty_lo) {
                l = lo;
                h = hi;
            } else if (lo > h || hi < l) {
                add(r, 1, l, h);
                l = lo;
                h = hi;
            } else {
                l = std::min(l, lo);
                h = std::max(h, hi);
            }
        }
    }

    // Hands the spans to the batch, then forgets them.
    void fill() {
        int run = first_;
        for (int r = first_; r < end_; r++) {
            const size_t i = static_cast<size_t>(r);
            if (r + 1 < end_ && lo_[i + 1] == lo_[i] && hi_[i + 1] == hi_[i]) continue;
            if (lo_[i] != empty_lo) add(run, r + 1 - run, lo_[i], hi_[i]);
            run = r + 1;
        }
        forget();
    }

  private:
    static constexpr int empty_lo = INT32_MAX, empty_hi = INT32_MIN;
    // Rows [row, row + n) from lo to hi.
    void add(int row, int n, int lo, int hi) {
        if (columns_)
            batch_.add(row, lo, n, hi - lo);
        else
            batch_.add(lo, row, hi - lo, n);
    }
    void forget() {
        for (int r = first_; r < end_; r++) {
            lo_[static_cast<size_t>(r)] = empty_lo;
            hi_[static_cast<size_t>(r)] = empty_hi;
        }
        first_ = INT32_MAX;
        end_ = 0;
    }
    // Kept empty between lines, so a line clears only the rows it touched.
    static thread_local std::vector<int> lo_, hi_;
    rect_batch& batch_;
    bool columns_;
    int across_, rows_;
    int first_ = INT32_MAX, end_ = 0;
};

thread_local std::vector<int> span_filler::lo_, span_filler::hi_;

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
        // Rows for a shallow line, columns for a steep one: the fewer.
        const bool steep = std::abs(static_cast<double>(l.y2 - l.y1)) > std::abs(static_cast<double>(l.x2 - l.x1));
        {
            rect_batch batch(renderer);
            span_filler spans(batch, bw, bh, steep);
            walk_line(width_at, max_w, l, bw, bh, false, [&](int64_t x, int64_t y, int64_t w) { spans.square(x, y, w); });
            spans.fill();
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

}  // namespace tw
