// levelreport.hpp -- what `check` says about one level file, for `check`
// itself and for the converters, which report on the files they read and
// write in the same words.
#pragma once

#include <cstdio>

namespace tw {

// Reads `name` by the loader's rules and prints each problem on `out`, one a
// line, as "NAME:LINE: warning: message" or "NAME:LINE: error: message"
// (without LINE for the whole file's). The board's warnings (cells the next
// save drops, dead ends, line 1 not the start type, two cells on one
// position, types outside 0..10) follow the loader's, in line order. Returns
// 0 when clean, 3 when the file loads with warnings, 1 when the loader would
// refuse it (or it cannot be read).
int report_level_file(const char* name, FILE* out);

}  // namespace tw
