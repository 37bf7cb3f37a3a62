// interchange.hpp -- `export` and `import`: level files to and from the
// formats other tools read (JSON, Tiled maps), without a window. Both go
// through the editor's loader and its safe save.
#pragma once

#include <cstdio>

namespace tw {

// What a file name's extension says it holds: ".json" or ".tmx" (any case).
enum class board_format { json, tmx, none };
board_format board_format_of(const char* path);

// `export LEVEL OUT`: loads LEVEL as "q" does and writes the board the next
// save would write to OUT (format from its extension) through the safe
// write. First reports LEVEL on `report` (the tool's standard error) as
// `check` does; everything else it says goes there too. Exit
// status: 0 clean, 3 written with warnings, 1 refused or not written
// (nothing written), 2 when OUT's extension names no format.
int export_board(const char* level, const char* out, FILE* report);

// `import IN OUT`: reads IN (format from its extension), turns it into level
// text, loads that as "q" does and saves it to OUT as "s" does. Problems of
// IN go to `report` as "IN:LINE: error: message" (or warning), then
// `check`'s report of OUT. Exit status as export_board's; nothing is
// written when IN is refused.
int import_board(const char* in, const char* out, FILE* report);

}  // namespace tw
