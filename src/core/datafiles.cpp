// datafiles.cpp -- where the data files are read from.
#include "datafiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace tw {

const std::string& installed_data_dir() {
    static const std::string dir = [] {
        char exe[4096];
        // readlink adds no terminator, so a byte is held back for the zero written below. A
        // failure or an empty result gives "", which data_path takes as no installed directory.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return std::string();
        exe[n] = '\0';
        std::filesystem::path dir = std::filesystem::path(exe).parent_path() / TW_DATA_FROM_BIN;
        return dir.lexically_normal().string() + "/";
    }();
    return dir;
}

// stat succeeds for a directory too, so this only says that the path resolves.
static bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string data_path(const char* name) {
    if (exists(name) || installed_data_dir().empty()) return name;
    // "./res/a.bmp" joins as "res/a.bmp".
    const char* rel = std::strncmp(name, "./", 2) == 0 ? name + 2 : name;
    std::string installed = installed_data_dir() + rel;
    return exists(installed) ? installed : std::string(name);
}

}  // namespace tw
