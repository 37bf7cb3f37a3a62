// settings.hpp -- what the editor remembers between runs: whether the
// information panel is shown. Kept in the file "settings" of
// $XDG_CONFIG_HOME/tilewright (~/.config/tilewright when that is unset),
// one "name=value" a line; a file that is missing or unreadable, or a line
// not understood, leaves the defaults.
#pragma once

#include <string>

namespace tw {

struct editor_settings {
    bool panel = false;  // the information panel is shown
};

// The settings directory; "" when neither XDG_CONFIG_HOME nor HOME names one.
std::string settings_dir();
// The settings file's path; "" as settings_dir.
std::string settings_path();

// The remembered settings, or the defaults where there are none.
editor_settings read_settings();
// Replaces the settings file (making its directory). False with the reason
// in *why when it cannot be written; the file before stays as it was.
bool write_settings(const editor_settings& settings, std::string* why);

}  // namespace tw
