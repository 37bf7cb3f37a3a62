// draw.cpp -- filled rectangles and thick lines. A line is worked out only
// where it can reach the target and, where overdraw cannot show, filled as
// the union of its squares: a rectangle a row (or column), or on Mesa's
// software rasterisers trapezoids over runs of rows; otherwise square by
// square, as it is defined.
#include "draw.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Where a straight edge may run across rows t = 0, 1, ... (measured from a
// first row): the lines x = c + s·t that pass every row's window, as a
// convex polygon of (s, c).
class edge_fit {
  public:
    // The first row's window [lo, hi]; slopes up to `max_slope` a row.
    void start(double lo, double hi, double max_slope) {
        cur_ = 0;
        n_ = 4;
        v_[0][0] = {-max_slope, lo};
        v_[0][1] = {max_slope, lo};
        v_[0][2] = {max_slope, hi};
        v_[0][3] = {-max_slope, hi};
    }
    // Works out the lines of these that pass [lo, hi] at row t; false when
    // none would. commit() then keeps them.
    bool try_add(double t, double lo, double hi) {
        if (passes(t, lo, hi)) {
            next_n_ = -1;  // nothing to narrow
            return true;
        }
        point a[max_points];
        int na = clip(v_[cur_], n_, a, t, -lo);  // c + s·t >= lo
        if (na < 3) return false;
        next_n_ = clip(a, na, v_[1 - cur_], -t, hi, true);  // c + s·t <= hi
        return next_n_ >= 3;
    }
    void commit() {
        if (next_n_ < 0) return;
        cur_ = 1 - cur_;
        n_ = next_n_;
    }
    // A line well inside: the mean of the polygon's corners.
    void pick(double* s, double* c) const {
        double ss = 0, cc = 0;
        for (int i = 0; i < n_; i++) {
            ss += v_[cur_][i].s;
            cc += v_[cur_][i].c;
        }
        *s = ss / n_;
        *c = cc / n_;
    }

  private:
    struct point {
        double s, c;
    };
    static constexpr int max_points = 32;
    // Whether every line of the polygon passes [lo, hi] at row t already.
    bool passes(double t, double lo, double hi) const {
        for (int i = 0; i < n_; i++) {
            const double x = v_[cur_][i].c + v_[cur_][i].s * t;
            if (x < lo || x > hi) return false;
        }
        return true;
    }
    // Keeps the part of `in` where c + k·s + d >= 0 (`negate`: where
    // -c + k·s + d >= 0), into `out`; returns its corner count (0 when too
    // many corners would be kept).
    static int clip(const point* in, int n, point* out, double k, double d, bool negate = false) {
        auto f = [&](const point& p) { return (negate ? -p.c : p.c) + k * p.s + d; };
        // A corner on top of the last adds nothing but its count.
        auto same = [](const point& a, const point& b) {
            return std::abs(a.s - b.s) < 1e-6 && std::abs(a.c - b.c) < 1e-6;
        };
        int m = 0;
        auto keep = [&](const point& x) {
            if (m > 0 && same(x, out[m - 1])) return true;
            if (m == max_points) return false;
            out[m++] = x;
            return true;
        };
        for (int i = 0; i < n; i++) {
            const point& p = in[i];
            const point& q = in[(i + 1) % n];
            const double fp = f(p), fq = f(q);
            if (fp >= 0 && !keep(p)) return 0;
            if ((fp >= 0) != (fq >= 0)) {
                const double u = fp / (fp - fq);
                if (!keep({p.s + u * (q.s - p.s), p.c + u * (q.c - p.c)})) return 0;
            }
        }
        while (m > 1 && same(out[0], out[m - 1])) m--;
        return m;
    }
    point v_[2][max_points];  // the polygon and the one being worked out
    int cur_ = 0, n_ = 0, next_n_ = 0;
};

// Trapezoids on their way to SDL_RenderGeometryRaw as two triangles each.
class trapezoid_batch {
  public:
    explicit trapezoid_batch(SDL_Renderer* renderer) : renderer_(renderer) {
        SDL_GetRenderDrawColor(renderer, &color_.r, &color_.g, &color_.b, &color_.a);
    }
    ~trapezoid_batch() { flush(); }
    trapezoid_batch(const trapezoid_batch&) = delete;
    trapezoid_batch& operator=(const trapezoid_batch&) = delete;
    // The corners in drawing order around the trapezoid; `pixels` it covers.
    void add(const float (&xy)[8], uint64_t pixels) {
        if (n_ == capacity) flush();
        for (int i = 0; i < 8; i++) xy_[n_ * 8 + i] = xy[i];
        const int b = n_ * 4;
        const int idx[6] = {b, b + 1, b + 2, b, b + 2, b + 3};
        for (int i = 0; i < 6; i++) index_[n_ * 6 + i] = idx[i];
        n_++;
        if (fills.enabled) {
            fills.rects++;
            fills.pixels += pixels;
        }
    }
    void flush() {
        if (n_ == 0) return;
        SDL_RenderGeometryRaw(renderer_, nullptr, xy_, 2 * sizeof(float), &color_, 0, nullptr, 0, n_ * 4, index_,
                              n_ * 6, sizeof(int));
        n_ = 0;
    }

  private:
    static constexpr int capacity = 128;
    SDL_Renderer* renderer_;
    SDL_Color color_;
    float xy_[capacity * 8];
    int index_[capacity * 6];
    int n_ = 0;
};

// Opaque squares of one colour: their union is the line. Each square is cut
// to the target, and only its part outside the previous one is filled: on
// a renderer whose rectangles cost their pixels (SDL's software one, a
// GPU), fewer steps per square than the spans below take.
class union_filler {
  public:
    union_filler(rect_batch& batch, int bw, int bh) : batch_(batch), bw_(bw), bh_(bh) {}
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
    rect_batch& batch_;
    int bw_, bh_;
    bool have_ = false;
    int px0_ = 0, px1_ = 0, py0_ = 0, py1_ = 0;
};

// Whether `renderer` is SDL's OpenGL one on Mesa's software rasterisers
// (llvmpipe, softpipe: the editor's under Xvfb), which fill a triangle's
// pixels by their centres with its corners at 1/256 pixel, and for which a
// rectangle costs far more than its pixels. Elsewhere lines stay rectangles.
bool exact_triangles(SDL_Renderer* renderer) {
    static thread_local SDL_Renderer* known = nullptr;
    static thread_local bool answer = false;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0) return false;
    if (std::strcmp(info.name, "opengl") != 0) return false;
    if (renderer == known) return answer;
    known = renderer;
    answer = false;
    using get_string = const unsigned char* (*)(unsigned int);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    if (!gl_get_string || !SDL_GL_GetCurrentContext()) return answer;
    const unsigned char* name = gl_get_string(0x1F01);  // GL_RENDERER
    if (!name) return answer;
    const char* n = reinterpret_cast<const char*>(name);
    answer = std::strstr(n, "llvmpipe") != nullptr || std::strstr(n, "softpipe") != nullptr;
    return answer;
}

// Opaque squares of one colour, filled as the spans of their union, a span
// a row (a column when `columns`): with rectangles, runs of rows alike as
// one, the fewest a staircase allows; with trapezoids, runs of rows whose
// ends follow two straight edges as one. Along a line a square steps at
// most a pixel from the last, so a row of the union is one span; where
// rounding makes a square miss its row's span instead, that span is filled
// at once and the row starts again, so every shape stays inside the union.
class span_filler {
  public:
    span_filler(rect_batch& batch, trapezoid_batch* trapezoids, int bw, int bh, bool columns)
        : batch_(batch), trapezoids_(trapezoids), columns_(columns), across_(columns ? bh : bw), rows_(columns ? bw : bh) {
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
        // Rows the last square covered with this same span hold it already:
        // along an axis most squares differ from the last only in rows.
        if (lo == last_lo_ && hi == last_hi_) {
            merge(first, std::min(end, std::max(first, last_first_)), lo, hi);
            merge(std::max(first, last_end_), end, lo, hi);
        } else {
            merge(first, end, lo, hi);
        }
        last_lo_ = lo;
        last_hi_ = hi;
        last_first_ = first;
        last_end_ = end;
    }

    // Hands the spans to the batches, then forgets them: runs of rows whose
    // ends each follow a straight edge as trapezoids when there are
    // trapezoids to fill, the other rows as rectangles.
    void fill() {
        int r = first_;
        while (r < end_) {
            if (lo_[static_cast<size_t>(r)] == empty_lo) {
                r++;
                continue;
            }
            const int next = trapezoids_ ? trapezoid_from(r) : r;
            if (next > r) {
                r = next;
                continue;
            }
            // Rows alike as one rectangle.
            int e = r + 1;
            while (e < end_ && lo_[static_cast<size_t>(e)] == lo_[static_cast<size_t>(r)] &&
                   hi_[static_cast<size_t>(e)] == hi_[static_cast<size_t>(r)])
                e++;
            add(r, e - r, lo_[static_cast<size_t>(r)], hi_[static_cast<size_t>(r)]);
            r = e;
        }
        forget();
    }

    // A trapezoid over the rows from `first` on while both ends of each
    // row follow a straight edge (two rows, as many triangles as one
    // rectangle, already gain); returns the row after it, or `first` when
    // none is found or its corners fail the check.
    int trapezoid_from(int first) {
        // Each edge passes the row's middle strictly between the centre of
        // its last pixel inside and its first outside, with room to spare
        // for corners rounded to 1/256 pixel, which is where Mesa's
        // rasterisers put them.
        constexpr double margin = 1.0 / 128, grid = 256.0, min_rows = 2;
        const double max_slope = static_cast<double>(across_) + 2.0;
        auto at = [&](int r, bool right) {
            const size_t i = static_cast<size_t>(r);
            return static_cast<double>(right ? hi_[i] : lo_[i]);
        };
        edge_fit left, right;
        left.start(at(first, false) - 0.5 + margin, at(first, false) + 0.5 - margin, max_slope);
        right.start(at(first, true) - 0.5 + margin, at(first, true) + 0.5 - margin, max_slope);
        int e = first + 1;
        for (; e < end_ && lo_[static_cast<size_t>(e)] != empty_lo; e++) {
            const double t = e - first;
            if (!left.try_add(t, at(e, false) - 0.5 + margin, at(e, false) + 0.5 - margin)) break;
            if (!right.try_add(t, at(e, true) - 0.5 + margin, at(e, true) + 0.5 - margin)) break;
            left.commit();
            right.commit();
        }
        if (e - first < min_rows) return first;
        // The corners, on the top and bottom lines of the rows, on that
        // grid; then every row checked against them as drawn.
        auto corner = [](double s, double c, double t) { return std::round((c + s * t) * grid) / grid; };
        double ls, lc, rs, rc;
        left.pick(&ls, &lc);
        right.pick(&rs, &rc);
        const double top = -0.5, bottom = e - first - 0.5;
        const double lt = corner(ls, lc, top), lb = corner(ls, lc, bottom);
        const double rt = corner(rs, rc, top), rb = corner(rs, rc, bottom);
        if (!(lt < rt && lb < rb)) return first;
        const double rows = e - first;
        uint64_t pixels = 0;
        for (int r = first; r < e; r++) {
            const double u = (r - first + 0.5) / rows;
            const double lx = lt + (lb - lt) * u, rx = rt + (rb - rt) * u;
            const double a = at(r, false), b = at(r, true);
            const double room = 1.0 / grid;
            if (!(lx > a - 0.5 + room && lx < a + 0.5 - room && rx > b - 0.5 + room && rx < b + 0.5 - room))
                return first;
            pixels += static_cast<uint64_t>(b - a);
        }
        const float y0 = static_cast<float>(first), y1 = static_cast<float>(e);
        const float l0 = static_cast<float>(lt), l1 = static_cast<float>(lb);
        const float r0 = static_cast<float>(rt), r1 = static_cast<float>(rb);
        if (columns_) {
            const float xy[8] = {y0, l0, y0, r0, y1, r1, y1, l1};
            trapezoids_->add(xy, pixels);
        } else {
            const float xy[8] = {l0, y0, r0, y0, r1, y1, l1, y1};
            trapezoids_->add(xy, pixels);
        }
        return e;
    }

  private:
    static constexpr int empty_lo = INT32_MAX, empty_hi = INT32_MIN;
    // Adds [lo, hi) to rows [first, end).
    void merge(int first, int end, int lo, int hi) {
        int* const l = lo_.data();
        int* const h = hi_.data();
        // A row whose span the square misses (rounding can make it skip a
        // pixel) is filled as it stands and starts again.
        bool misses = false;
        for (int r = first; r < end; r++) misses |= l[r] != empty_lo && (lo > h[r] || hi < l[r]);
        if (misses)
            for (int r = first; r < end; r++)
                if (l[r] != empty_lo && (lo > h[r] || hi < l[r])) {
                    add(r, 1, l[r], h[r]);
                    l[r] = empty_lo;
                    h[r] = empty_hi;
                }
        // Empty rows hold (INT32_MAX, INT32_MIN), so min and max fill them too.
        for (int r = first; r < end; r++) {
            l[r] = std::min(l[r], lo);
            h[r] = std::max(h[r], hi);
        }
    }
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
    trapezoid_batch* trapezoids_;
    bool columns_;
    int across_, rows_;
    int first_ = INT32_MAX, end_ = 0;
    int last_lo_ = 0, last_hi_ = 0, last_first_ = 0, last_end_ = 0;  // the last square, cut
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
        const bool steep = std::abs(static_cast<double>(l.y2 - l.y1)) > std::abs(static_cast<double>(l.x2 - l.x1));
        {
            rect_batch batch(renderer);
            std::unique_ptr<trapezoid_batch> trapezoids;
            if (exact_triangles(renderer)) trapezoids = std::make_unique<trapezoid_batch>(renderer);
            if (trapezoids || span_lines) {
                // Rectangles: the fewer spans (rows of a shallow line).
                // Trapezoids: spans across the line, whose ends follow its
                // two sides.
                span_filler spans(batch, trapezoids.get(), bw, bh, trapezoids ? !steep : steep);
                walk_line(width_at, max_w, l, bw, bh, false,
                          [&](int64_t x, int64_t y, int64_t w) { spans.square(x, y, w); });
                spans.fill();
            } else {
                union_filler u(batch, bw, bh);
                walk_line(width_at, max_w, l, bw, bh, false,
                          [&](int64_t x, int64_t y, int64_t w) { u.square(x, y, w); });
            }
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
bool span_lines = false;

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
