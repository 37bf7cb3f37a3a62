// assembly.cpp -- building and releasing the global data, and where the data
// files are read from.
#include "assembly.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "board.hpp"
#include "display.hpp"
#include "game.hpp"
#include "level.hpp"

namespace tw {

// Brings up the board, players, shop and glyphs for a given renderer, and later releases them
// along with every cell. The shop's file is located through data_path, which tries the working
// directory before a directory derived from the executable's own location. That directory is
// worked out once, on first use, and stays empty if the executable's path cannot be read.
void init_everything(SDL_Renderer* renderer) {
    std::puts("Initializing board...");
    init_empty_board();
    std::puts("Initializing players...");
    init_players();
    std::puts("Initializing items...");
    init_shop(data_path("src/config.txt").c_str());
    std::puts("Initializing digits...");
    import_digits(renderer);
    import_letters(renderer);
    std::puts("Initialization complete!\n");
}

void destroy_everything() {
    std::puts("Destroying everything...");
    destroy_players();
    destroy_shop();
    free_digits(digits);
    free_digits(letters);
    // Emptied after the free so that the globals keep no dangling glyph pointers.
    digits = {0, nullptr};
    letters = {0, nullptr};
    if (n_loaded != -1) release_load_index();
    // The board owns its cells; none outlives the editor.
    release_all_cells();
    std::puts("Destruction complete!...\n");
}

const std::string& installed_data_dir() {
    static const std::string dir = [] {
        char exe[4096];
        // readlink adds no terminator, so one byte is held back for the zero written below.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return std::string();
        exe[n] = '\0';
        std::filesystem::path dir = std::filesystem::path(exe).parent_path() / TW_DATA_FROM_BIN;
        return dir.lexically_normal().string() + "/";
    }();
    return dir;
}

static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string data_path(const char* name) {
    if (exists(name) || installed_data_dir().empty()) return name;
    // The directory already ends in a slash, so "./res/a.bmp" is looked up as "res/a.bmp" beneath
    // it.
    const char* rel = std::strncmp(name, "./", 2) == 0 ? name + 2 : name;
    std::string installed = installed_data_dir() + rel;
    return exists(installed) ? installed : std::string(name);
}

}  // namespace tw
