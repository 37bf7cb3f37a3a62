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

// A console for loads and saves whose problems go through console_print on
// standard error, so the panel shows them. Progress (the echo of saved and
// loaded lines) goes to standard output when `progress`, not kept; with
// `summaries`, each whole load or save says one line instead, "Loaded N
// cells in T ms" or "Saved N cells in T ms" (--quiet).
class kept_console final : public console_sink {
  public:
    explicit kept_console(bool progress = true, bool summaries = false)
        : progress_(progress), summaries_(summaries) {}
    void progress(const char* text, size_t size) override {
        if (progress_) std::fwrite(text, 1, size, stdout);
    }
    bool takes_progress() const override { return progress_; }
    void problem(const std::string& line) override { console_print(stderr, "%s", line.c_str()); }
    void sync() override { std::fflush(stdout); }
    void summary(const char* what, int64_t cells, double ms) override;

  private:
    bool progress_;
    bool summaries_;
};

// The console the editor's loads and saves go through (load(filename),
// save(filename)): the plain editor's lines, or the quiet one's once
// use_quiet_console was called (--quiet, at start-up).
console_sink& editor_console();
void use_quiet_console();

// The kept messages, oldest first; at most `console_kept` of them.
constexpr size_t console_kept = 16;
std::vector<console_message> console_messages();
// A key was pressed: sticky messages now fade like the rest, from now.
void console_release_sticky();
// Forgets every kept message (tests).
void console_forget();

}  // namespace tw
