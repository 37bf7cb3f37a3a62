// display.cpp -- drawing: primitives, glyph text and the board view.
#include "display.hpp"

#include <cstdio>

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

void drawRectToRenderer(SDL_Renderer* renderer, const SDL_Rect* rect, int R, int G, int B, int A) {
    set_color(renderer, R, G, B, A);
    SDL_RenderFillRect(renderer, rect);
}

void placeRectToRenderer(SDL_Renderer* renderer, int X, int Y, int W, int H, int R, int G, int B, int A) {
    SDL_Rect rect = {X, Y, W, H};
    set_color(renderer, R, G, B, A);
    SDL_RenderFillRect(renderer, &rect);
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

}  // namespace tw
