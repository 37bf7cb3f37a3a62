// settings.cpp -- what the editor remembers between runs.
#include "settings.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "files.hpp"

namespace tw {

std::string settings_dir() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/tilewright";
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME gives way to the effective user's password entry; if that
    // has no absolute directory either, home is null and the result is empty.
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(geteuid());
        home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.config/tilewright" : std::string();
}

std::string settings_path() {
    std::string dir = settings_dir();
    // An empty directory must stay empty: appending to it would name /settings at the filesystem
    // root.
    return dir.empty() ? dir : dir + "/settings";
}

editor_settings read_settings() {
    editor_settings s;
    const std::string path = settings_path();
    std::vector<unsigned char> bytes;
    file_failure why;
    if (path.empty() || !read_regular_file(path.c_str(), &bytes, &why)) return s;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // Lines must match exactly, so a trailing space or carriage return gets one ignored; with
    // panel=on followed by panel=off, the later line wins and panel ends false.
    for (std::string line; std::getline(in, line);) {
        if (line == "panel=on") s.panel = true;
        else if (line == "panel=off") s.panel = false;
    }
    return s;
}

bool write_settings(const editor_settings& settings, std::string* why) {
    const std::string dir = settings_dir();
    if (dir.empty()) {
        *why = "neither XDG_CONFIG_HOME nor HOME names a directory";
        return false;
    }
    std::error_code err;
    // The call returns false also for a directory that already exists, so only err tells a
    // failure.
    std::filesystem::create_directories(dir, err);
    if (err) {
        *why = dir + ": " + err.message();
        return false;
    }
    // Must stay the path settings_path() builds, or read_settings() would miss what is written
    // here.
    const std::string path = dir + "/settings";
    save_plan plan;
    file_failure failure;
    if (!safe_write(path.c_str(), settings.panel ? "panel=on\n" : "panel=off\n", &plan, &failure)) {
        *why = path + ": " + failure.text();
        return false;
    }
    return true;
}

}  // namespace tw
