// levelreport.hpp -- what `check` says about one level file, for `check`
// itself and for the converters, which report on the files they read and
// write in the same words.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tw {

// Reads `name` by the loader's rules and prints each problem on `out`, one a
// line, as "NAME:LINE: warning: message" or "NAME:LINE: error: message"
// (without LINE for the whole file's), as check_text finds them: the
// loader's problems and the board's, in line order, never held whole.
// Returns 0 when clean, 3 when the file loads with warnings, 1 when the
// loader would refuse it, it cannot be read, or memory runs out ("not
// enough memory").
int report_level_file(const char* name, FILE* out);

// The same for a text already in memory, reported under `name`.
int report_level_text(const char* name, const unsigned char* data, size_t size, FILE* out);

}  // namespace tw
