// render_support.hpp -- a software renderer on a 1200x800 surface for pixel
// tests, glyph sets made of solid colours, a striped background for drawing
// comparisons, whole frames compared or hashed, and a dump
// of the image (and of the expected one, when a test gives it) when a test
// fails while the canvas is in use, and the view's kept copy of the links
// checked against one made afresh.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board.hpp"
#include "consts.hpp"
#include "draw.hpp"
#include "glyphs.hpp"
#include "viewindex.hpp"

namespace tw::test {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Glyph i of a test set is a solid square of this colour, so a pixel tells
// which glyph was drawn there.
inline Rgb glyph_color(int set_tag, int i) { return {200 - set_tag * 40, 10 + i * 7, 250 - i * 5}; }

class Canvas {
  public:
    Canvas() : failures_before_(failures_so_far()) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, __width__, __height__, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    ~Canvas() {
        // Only a canvas that saw a failure of its own is written, so the
        // rows of a table after a failing one do not add pictures.
        if (failures_so_far() > failures_before_) save_failure();
        drop_scaled_glyphs(renderer_);
        for (auto& s : sets_) free_set(s);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(surface_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    SDL_Renderer* renderer() const { return renderer_; }
    void clear() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_Surface* surface() const { return surface_; }

    Rgb at(int x, int y) const {
        SDL_RenderFlush(renderer_);
        auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
        uint32_t px = reinterpret_cast<const uint32_t*>(row)[x];
        uint8_t r, g, b;
        SDL_GetRGB(px, surface_->format, &r, &g, &b);
        return {r, g, b};
    }

    // Counts pixels of one colour inside a rectangle (clipped to the canvas).
    int count(Rgb c, int x0 = 0, int y0 = 0, int w = __width__, int h = __height__) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(__height__, y0 + h); y++)
            for (int x = std::max(0, x0); x < std::min(__width__, x0 + w); x++)
                if (at(x, y) == c) n++;
        return n;
    }

    // A glyph set of `len` solid squares coloured by glyph_color(tag, i).
    imgs solid_set(int len, int tag) {
        imgs set = {len, new SDL_Texture*[static_cast<size_t>(len)]()};
        for (int i = 0; i < len; i++) {
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888);
            Rgb c = glyph_color(tag, i);
            SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b), 255));
            set.arr[i] = SDL_CreateTextureFromSurface(renderer_, s);
            SDL_FreeSurface(s);
        }
        sets_.push_back(set);
        return set;
    }

    // The picture the test expected, written beside the actual one on failure.
    void set_expected(const std::vector<Rgb>& pixels) { expected_ = pixels; }

    // Writes the canvas next to the test output so a person can look at it,
    // numbered within the test ("Suite.Name.N.bmp", the expected picture as
    // "Suite.Name.N.expected.bmp") so that a later row of a table keeps an
    // earlier one's pictures.
    // A frame compared whole against another canvas writes that one as the
    // expected picture.
    std::string save_failure(const Canvas* expected_frame = nullptr) const {
        SDL_RenderFlush(renderer_);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::filesystem::path dir = TW_TEST_OUTPUT;
        std::filesystem::create_directories(dir);
        static std::string last_test;
        static int number = 0;
        std::string test = std::string(info->test_suite_name()) + "." + info->name();
        number = test == last_test ? number + 1 : 1;
        last_test = test;
        std::string stem = test + "." + std::to_string(number);
        for (char& ch : stem)
            if (ch == '/') ch = '_';
        std::string path = (dir / (stem + ".bmp")).string();
        SDL_SaveBMP(surface_, path.c_str());
        std::fprintf(stderr, "render test failed: image written to %s\n", path.c_str());
        if (expected_frame) {
            SDL_RenderFlush(expected_frame->renderer_);
            std::string want_path = (dir / (stem + ".expected.bmp")).string();
            SDL_SaveBMP(expected_frame->surface_, want_path.c_str());
            std::fprintf(stderr, "render test failed: expected image written to %s\n", want_path.c_str());
        } else if (expected_.size() == static_cast<size_t>(__width__ * __height__)) {
            SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, __width__, __height__, 32, SDL_PIXELFORMAT_ARGB8888);
            for (int y = 0; y < __height__; y++) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(want->pixels) + y * want->pitch);
                for (int x = 0; x < __width__; x++) {
                    const Rgb& c = expected_[static_cast<size_t>(y * __width__ + x)];
                    row[x] = SDL_MapRGB(want->format, Uint8(c.r), Uint8(c.g), Uint8(c.b));
                }
            }
            std::string want_path = (dir / (stem + ".expected.bmp")).string();
            SDL_SaveBMP(want, want_path.c_str());
            SDL_FreeSurface(want);
            std::fprintf(stderr, "render test failed: expected image written to %s\n", want_path.c_str());
        }
        return path;
    }

  private:
    static int failures_so_far() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!info) return 0;
        const ::testing::TestResult* r = info->result();
        int n = 0;
        for (int i = 0; i < r->total_part_count(); i++)
            if (r->GetTestPartResult(i).failed()) n++;
        return n;
    }
    static void free_set(imgs s) {
        for (int i = 0; i < s.len; i++) SDL_DestroyTexture(s.arr[i]);
        delete[] s.arr;
    }
    int failures_before_ = 0;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<imgs> sets_;
    std::vector<Rgb> expected_;
};

// Purple stripes across the target, under lines drawn for a comparison, so
// that a pixel missing or extra on the black or on a stripe shows.
inline void striped_background(SDL_Renderer* renderer) {
    for (int i = 0; i < 12; i++) placeRectToRenderer(renderer, i * 100, 0, 50, __height__, 40, 0, 90, 255);
}

// A hash of every pixel of the canvas (FNV-1a over 64-bit words): frames
// compared by the thousand without keeping them.
inline uint64_t fingerprint(const Canvas& canvas) {
    SDL_RenderFlush(canvas.renderer());
    const SDL_Surface* s = canvas.surface();
    const auto* p = static_cast<const uint8_t*>(s->pixels);
    uint64_t h = 1469598103934665603ull;
    const size_t n = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * 1099511628211ull;
    }
    return h;
}

// Pixels where two whole frames differ, the first few reported; when any
// does, both frames are written (see save_failure).
inline int differing_pixels(const Canvas& actual, const Canvas& expected) {
    SDL_RenderFlush(actual.renderer());
    SDL_RenderFlush(expected.renderer());
    int n = 0;
    for (int y = 0; y < __height__; y++) {
        const auto* ra = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(actual.surface()->pixels) +
                                                           y * actual.surface()->pitch);
        const auto* rb = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(expected.surface()->pixels) +
                                                           y * expected.surface()->pitch);
        for (int x = 0; x < __width__; x++)
            if (ra[x] != rb[x] && n++ < 3)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << actual.at(x, y) << " vs " << expected.at(x, y);
    }
    if (n > 0) actual.save_failure(&expected);
    return n;
}

// True when the copy of the links the view keeps, brought up to date as
// the next walk would bring it, equals one made afresh from the cells;
// otherwise a failure names `step` and the first registry slot whose row
// differs, with both rows.
inline bool link_copy_is_fresh(const std::string& step) {
    const std::vector<int32_t> kept = kept_link_rows(), fresh = fresh_link_rows();
    if (kept == fresh) return true;
    if (kept.size() != fresh.size()) {
        ADD_FAILURE() << "after " << step << ": the kept copy has " << kept.size() / 8 << " rows, a fresh one "
                      << fresh.size() / 8;
        return false;
    }
    size_t i = 0;
    while (kept[i] == fresh[i]) i++;
    const size_t slot = i / 8;
    std::string a, b;
    for (size_t k = 0; k < 8; k++) {
        a += " " + std::to_string(kept[slot * 8 + k]);
        b += " " + std::to_string(fresh[slot * 8 + k]);
    }
    ADD_FAILURE() << "after " << step << ": row " << slot << " of " << fresh.size() / 8 << " is" << a
                  << ", made afresh" << b;
    return false;
}

}  // namespace tw::test
