// level.hpp -- level files: loading one into the board (read the file,
// parse it, install it) and saving the board to one (number, format,
// write). A level file has one line per cell, "id,type,x,y,star[s1,s2,]\n",
// each successor given by its line number; its grammar is in levelformat.
//
// Both say what they do through the console they are given and return
// their problems. Both leave what they would replace untouched when they
// fail. A load warns, "FILE:LINE: ...", about every line not in the form a
// save writes.
#pragma once

#include <cstdint>
#include <vector>

#include "console.hpp"
#include "consts.hpp"
#include "levelparse.hpp"
#include "levelwrite.hpp"

namespace tw {

// Cells read by the last load; -1 before any load.
extern int32_t n_loaded;
// The last load's cells by line; index 0 is `start`. Kept until the next
// load or release_load_index.
extern cell** all_loaded_cells;

// What a load or a save found.
struct level_report {
    bool ok = false;
    // A load's warnings in line order (the first 100 of them), then, when
    // it failed, why: a refusal of the text with its line, or the file's
    // failure (line 0).
    std::vector<level_problem> problems;
    int64_t warnings = 0;   // every warning, also those past the kept ones
    bool in_place = false;  // a save written in place: not atomic
    int64_t cells = 0;      // cells read, or written
};

// Replaces the board with the file's contents: the start cell takes the
// first line, new cells the others, linked by line number; the focus goes
// to start and edit_cell_count to the number of cells. A file that cannot
// be read, or that the loading rules refuse, or that does not fit in
// memory changes nothing. On `console`: "Loading N lines...", then one line
// number a line as progress; the warnings, at most 100 and a count of the
// rest, before it, or instead the one line "Unable to load level file NAME
// : [line N : ]reason". A cell linked more than four times either way gets
// the board's own complaints on standard error, after the console is synced.
level_report load(const char* filename, console_sink& console);
// load on the editor's console (editor_console); true when loaded.
bool load(const char* filename);

// Renumbers the board from `start` and writes it to `filename` through the
// safe write (files.hpp): the old file stays until the new one is whole.
// The file is prepared before the board is renumbered, so a save refused
// there renumbers nothing; no failure leaves a cell marked mark_renumbered.
// On `console`: "saving cell N" and the line, for every cell, as progress;
// on failure "Unable to save level file NAME : reason"; after a save written
// in place, a line that says so.
level_report save(const char* filename, console_sink& console);
// save on the editor's console (editor_console); true when saved.
bool save(const char* filename);

// Shutdown: frees all_loaded_cells (not the cells).
void release_load_index();

}  // namespace tw
