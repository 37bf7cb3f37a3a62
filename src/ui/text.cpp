// text.cpp -- real text for the information panel, with SDL2_ttf.
#include "text.hpp"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdio>

namespace tw {

namespace {

constexpr const char* package_font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
TTF_Font* font = nullptr;
// Shared by the three failures in open_text_font, so a later call that fails for another reason
// stays silent too.
bool reported = false;

// stat follows symbolic links, so a link to a regular font file passes; a null path, a directory
// or a dangling link does not.
bool is_file(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string find_text_font() {
    std::string found;
    if (FcInit()) {
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans Mono:style=Book"));
        // FcFontMatch expects both substitutions to have been applied to the pattern first.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* family = nullptr;
        FcChar8* file = nullptr;
        // fontconfig answers with some font whatever is asked: only the family
        // asked for keeps the panel's columns lined up.
        if (match && FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>("DejaVu Sans Mono")) == 0 &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && is_file(reinterpret_cast<char*>(file)))
            found = reinterpret_cast<char*>(file);
        // family and file point into match, so the path has to be copied into found before this.
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        FcFini();  // asked once: its caches need not outlive the answer
    }
    if (found.empty() && is_file(package_font)) found = package_font;
    return found;
}

bool open_text_font(int pixels) {
    // A font already open wins over a new size: pixels is ignored until close_text_font has run.
    if (font) return true;
    // TTF_Init counts its calls. Skipping it when the library is up keeps the count at one across
    // retries, which the single TTF_Quit in close_text_font balances.
    if (!TTF_WasInit() && TTF_Init() != 0) {
        if (!reported) std::fprintf(stderr, "WARNING : no text for the panel: %s\n", TTF_GetError());
        reported = true;
        return false;
    }
    const std::string path = find_text_font();
    if (path.empty()) {
        if (!reported)
            std::fprintf(stderr, "WARNING : no text for the panel: DejaVu Sans Mono is not installed (fonts-dejavu-core)\n");
        reported = true;
        return false;
    }
    font = TTF_OpenFont(path.c_str(), pixels);
    if (!font) {
        if (!reported) std::fprintf(stderr, "WARNING : no text for the panel: %s: %s\n", path.c_str(), TTF_GetError());
        reported = true;
        return false;
    }
    TTF_SetFontHinting(font, TTF_HINTING_MONO);
    return true;
}

void close_text_font() {
    if (font) TTF_CloseFont(font);
    font = nullptr;
    // Checked apart from the font, since a failed open can leave the library initialised with no
    // font. The font is closed first, while the library is still up.
    if (TTF_WasInit()) TTF_Quit();
}

int text_line_height() { return font ? TTF_FontLineSkip(font) : 0; }

int text_advance() {
    int advance = 0;
    // In a monospaced font the advance of M serves for the other characters.
    if (font && TTF_GlyphMetrics(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance) != 0) advance = 0;
    return advance;
}

int draw_text(SDL_Renderer* renderer, const std::string& text, int x, int y, SDL_Color color, int max_width) {
    if (!font || text.empty()) return 0;
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), color);
    if (!surface) return 0;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    int w = surface->w, h = surface->h;
    SDL_FreeSurface(surface);
    if (!texture) return 0;
    // Smooth in a window scaled down or up; the same pixels at the picture's own size.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
    // Source and target shrink together, so long text is cut, not squeezed: 300 pixels with a
    // max_width of 200 shows the left 200 at full scale, even if that splits a character.
    if (max_width > 0 && w > max_width) w = max_width;
    SDL_Rect from = {0, 0, w, h}, to = {x, y, w, h};
    SDL_RenderCopy(renderer, texture, &from, &to);
    SDL_DestroyTexture(texture);
    return w;
}

}  // namespace tw
