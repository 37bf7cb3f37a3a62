// cli.hpp -- the command line: options, the level file argument and the
// subcommands that work without a window (check, render).
//
// Functions:
//   run_command_line     parses the arguments; runs --help, --version,
//                        `render` and argument errors to completion
//   print_usage          the usage text, with the key summary
//   open_level_argument  start-up: loads the named level file when it exists
//   check_levels         `check`: every problem of each level file
//   render_level         `render`: the board view of a level file into a PNG
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>

namespace tw {


// True when the arguments were handled without the editor (help, version, a
// subcommand, an error); `*status` is then the exit status. False: start
// the editor, with level_path set.
bool run_command_line(int argc, char** argv, int* status);

void print_usage(FILE* out);

// Loads level_path as "q" does, with its console lines, when a level file
// was named and is there (anything but "no such file"). A refusal is said
// as the load says it, and sets level_unread.
void open_level_argument();

// Reports each file's problems on standard output as "FILE:LINE: warning:
// message" or "FILE:LINE: error: message". Exit status: 0 when every file is
// clean, 1 when the loader would refuse one, else 3 when one has warnings.
int check_levels(int count, char** files);

struct render_options {
    const char* level;
    const char* png;
    int32_t zoom;   // half-extent of the view window, as the editor's zoom
    int32_t focus;  // line of the focused cell, from 1
    bool fit;       // choose the zoom that holds every cell reachable from the focus
};

// Exit status: 0 written, 1 when the level cannot be loaded or the PNG
// written, 2 when the focus names no line.
int render_level(const render_options& options);

}  // namespace tw
