// messages.hpp -- the editor's console messages, printed and kept: every
// line the editor says to the user goes through console_print, which writes
// it to its stream exactly as given and keeps the last few for the window's
// information panel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"

namespace tw {

struct console_message {
    std::string text;  // one line, without its newline
    bool error;        // printed on standard error
    bool sticky;       // shown until the next key, not faded
    uint64_t at_ms;    // console_clock_ms() when printed
};

// Milliseconds on a steady clock; what the panel measures a message's age by.
uint64_t console_clock_ms();

// Writes the formatted text to `stream` unchanged, then keeps each of its
// non-empty lines as a message (an error when `stream` is stderr).
void console_print(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a failure the user must not miss (a refused save or load):
// its lines stay on the panel until the next key.
void console_print_sticky(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The last kept message becomes sticky: a refusal said by a load or save.
void console_stick_last();

// The editor's console for loads and saves: progress (the echo of saved and
// loaded lines) to standard output when `progress`, not kept; problems
// through console_print on standard error.
class editor_console final : public console_sink {
  public:
    explicit editor_console(bool progress = true) : progress_(progress) {}
    void progress(const char* text, size_t size) override {
        if (progress_) std::fwrite(text, 1, size, stdout);
    }
    bool takes_progress() const override { return progress_; }
    void problem(const std::string& line) override { console_print(stderr, "%s", line.c_str()); }
    void sync() override {
        if (progress_) std::fflush(stdout);
    }

  private:
    bool progress_;
};

// The kept messages, oldest first; at most `console_kept` of them.
constexpr size_t console_kept = 16;
std::vector<console_message> console_messages();
// A key was pressed: sticky messages now fade like the rest, from now.
void console_release_sticky();
// Forgets every kept message (tests).
void console_forget();

}  // namespace tw
