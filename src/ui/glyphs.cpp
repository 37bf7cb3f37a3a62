// glyphs.cpp -- loading the glyph sets, the glyphs kept at their drawn
// sizes, and text made of glyph copies.
#include "glyphs.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base.hpp"
#include "datafiles.hpp"
#include "files.hpp"

namespace tw {

imgs digits = {0, nullptr};   // digit glyphs 0..9
imgs letters = {0, nullptr};  // letter glyphs a..z

// The BMP image in the file `path`, or null. The file is read whole the way
// level files are, so one that is no regular file (a FIFO, a device) is
// refused at once instead of waited on.
static SDL_Surface* load_image(const std::string& path) {
    std::vector<unsigned char> bytes;
    file_failure why;
    if (!read_regular_file(path.c_str(), &bytes, &why) || bytes.size() > INT_MAX) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    return rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
}

// Missing, unreadable or refused images leave a null texture and one line
// on standard error; start-up goes on. Each image is read from the working
// directory or, failing that, from the installed data (data_path).
static imgs import_set(SDL_Renderer* renderer, int32_t len, const char* pattern, char first) {
    imgs set = {len, new SDL_Texture*[static_cast<size_t>(len)]()};
    for (int32_t i = 0; i < len; i++) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, static_cast<char>(first + i));
        SDL_Surface* surface = load_image(data_path(name));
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
// Under the software renderer, scaling a glyph on every copy costs far more
// than the copy. There a glyph is scaled once per size into a texture of
// its own, the way that renderer scales a copy that reaches past the
// target's edge (unblended into an intermediate, then blended 1:1), so the
// pixels are the same. A renderer on a graphics device scales on the
// device, cheaply, and where a texel boundary falls exactly on a pixel its
// choice depends on where the copy lands: a glyph scaled once could not
// match every copy, so there each copy scales.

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

// True when `renderer` is SDL's software renderer, whose scaling the kept
// glyphs reproduce.
static bool keeps_scaled_glyphs(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
}

static void copy_glyph(SDL_Renderer* renderer, imgs set, int i, int X, int Y, int W, int H) {
    if (i < 0 || i >= set.len || !set.arr[i]) return;
    SDL_Texture* source = set.arr[i];
    SDL_Rect dst = {X, Y, W, H};
    int sw, sh;
    if (scaled_glyphs_enabled && W > 0 && H > 0 && SDL_QueryTexture(source, nullptr, nullptr, &sw, &sh) == 0 &&
        (sw != W || sh != H) && keeps_scaled_glyphs(renderer)) {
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

}  // namespace tw
