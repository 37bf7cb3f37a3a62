// level.hpp -- level files: saving the board to and loading it from text.
//
// Globals:
//   n_loaded          cells read by the last load; -1 before any load
//   all_loaded_cells  the last load's cells by line; index 0 is `start`
//
// Functions:
//   save               renumbers the board from `start` and writes it
//   reassign_ids       renumbers the cells reachable from `start`, pre-order
//   reassign_id_cell   renumbers from one cell on (an explicit stack, no recursion)
//   write_cell         writes a cell's line, then its successors', pre-order
//   load               replaces the board with a level file's contents
//   release_load_index shutdown: frees all_loaded_cells (not the cells)
//   keep_unsaved_board at exit: the board into a new recovery file
//
// A level file has one line per cell, "id,type,x,y,star[s1,s2,]\n", where each
// successor is given by its line number. `save` is renumber, then format
// (leveltext) in blocks into the safe write (files); `load` is read (files),
// parse (leveltext), install. Both
// leave what they would replace untouched when they fail, report on standard
// error and return false. A load warns on standard error, "FILE:LINE: ...",
// about every line not in the form a save writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base.hpp"
#include "consts.hpp"

namespace tw {

extern int32_t n_loaded;
extern cell** all_loaded_cells;
// --quiet: a load or a save prints, instead of its echo line by line
// ("Loading N lines..." and the line numbers, "saving cell N" and the
// lines), one line "Loaded N cells in T ms" or "Saved N cells in T ms".
// Problems are said as ever. Off unless the command line sets it.
extern bool quiet_console;

// Traversal marks of the level writer: renumbered, then written.
constexpr int32_t mark_renumbered = 60000;
constexpr int32_t mark_written = 60001;

bool save(const char* filename);
void reassign_ids();
void reassign_id_cell(cell* cl, int32_t* current, int32_t common);
void write_cell(FILE* file, cell* cl, int32_t global_id);

bool load(const char* filename);

void release_load_index();

// Writes the board, through the safe write, to a new file named for
// `filename` and the time in recovery_dir() (files.hpp), keeps the newest 20
// there, and says on standard error where it went. Returns the path; "" when
// it failed, which is reported and nothing more.
std::string keep_unsaved_board(const char* filename);

}  // namespace tw
