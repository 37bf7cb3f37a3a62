// datafiles.hpp -- where the program's data files (the catalogue, the glyph
// images) are read from: the working directory first, then the installed
// data directory found from the executable's own location.
#pragma once

#include <string>

namespace tw {

// share/tilewright beside the executable's bin/ (from /proc/self/exe), with
// a trailing slash; empty when the executable's path cannot be read.
const std::string& installed_data_dir();

// `name` ("src/config.txt", "./res/digits/digit-0.bmp") when it exists in
// the working directory, else its copy in the installed data directory when
// that exists, else `name` unchanged.
std::string data_path(const char* name);

}  // namespace tw
