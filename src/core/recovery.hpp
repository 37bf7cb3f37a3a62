// recovery.hpp -- at exit, a board with unsaved changes is kept in a file
// of its own in the user's state directory, so quitting never loses work.
#pragma once

#include <string>

namespace tw {

// Saves the board, through the same save as the editor's "s" (without its
// console lines), to a new private file in recovery_dir() (files.hpp)
// named for `filename` and the time, "-2", "-3"... added where that is
// taken: the name is claimed exclusively, so no two editors share a file.
// Keeps the newest 20 there, and says on standard error which file it was:
// "Unsaved changes kept in PATH". With `replaced`, the board is one a load
// replaced: the name says "before-load" after the level file's, and the
// line "Unsaved changes from before a load kept in PATH". Returns the path;
// "" when it failed, which is said on standard error and nothing more.
std::string keep_unsaved_board(const char* filename, bool replaced = false);

}  // namespace tw
