// cli.hpp -- the command line: the options, the level file argument, and
// the subcommands that work without a window (check, render).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>

namespace tw {

// Parses the arguments. Returns true when they were handled without the
// editor: --help and --version, `check`, `render`, or a usage error (the
// usage on standard error); `*status` is then the exit status (2 for a
// usage error). Returns false to start the editor, with level_path set
// when a level file was named.
bool run_command_line(int argc, char** argv, int* status);

// Writes the usage text, with where data files are found and the key help,
// to `out`.
void print_usage(FILE* out);

// Loads level_path as "q" does, with its console lines, when a level file
// was named and is there (anything but "no such file"). A refusal is said
// as the load says it, and sets level_unread.
void open_level_argument();

// `check`: reports each file's problems on standard output as
// "FILE:LINE: warning: message" or "FILE:LINE: error: message". Returns the
// exit status: 0 when every file is clean, 1 when the loader would refuse
// one, else 3 when one has warnings.
int check_levels(int count, char** files);

struct render_options {
    const char* level;
    const char* png;
    int32_t zoom;   // half-extent of the view window, as the editor's zoom
    int32_t focus;  // line of the focused cell, from 1
    bool fit;       // choose the zoom that holds every cell reachable from the focus
};

// `render`: draws the board view of a level file, as the editor's window
// shows it with no mode active, into a PNG, and prints its zoom and focus.
// Returns the exit status: 0 written, 1 when the level cannot be loaded or
// the PNG written (the reason on standard error), 2 when the focus names no
// line.
int render_level(const render_options& options);

}  // namespace tw
