// messages.cpp -- the editor's console messages, printed and kept.
#include "messages.hpp"

#include <chrono>
#include <cstdarg>
#include <deque>
#include <mutex>

namespace tw {

namespace {

// Formats each message, writes it to its stream, then files its non-empty lines in a short queue.
// Printing, reading and the sticky calls share that queue under one lock, so a reader gets a
// consistent copy. The console objects at the end feed load and save problems and summaries into
// the same path, while progress bypasses the queue.
std::mutex kept_lock;
std::deque<console_message> kept;

// Splits at newlines and gives every piece one time stamp: "a\n\nb" is kept as "a" and "b". The
// last line needs no newline.
void keep_lines(const std::string& text, bool error, bool sticky) {
    const uint64_t now = console_clock_ms();
    std::lock_guard<std::mutex> hold(kept_lock);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin) {
            kept.push_back({text.substr(begin, end - begin), error, sticky, now});
            // Trimming after each push keeps the bound inside the loop too: a 20-line text leaves
            // its last 16 lines.
            if (kept.size() > console_kept) kept.pop_front();
        }
        begin = end + 1;
    }
}

void print(FILE* stream, bool sticky, const char* fmt, va_list ap) {
    va_list again;
    // The measuring pass uses up `ap`, so the formatting pass needs its own copy.
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the terminator, which lands on the string's own null.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    std::fwrite(text.data(), 1, text.size(), stream);
    // Progress is meant to be seen as it happens, even through a pipe.
    if (stream == stdout) std::fflush(stdout);
    keep_lines(text, stream == stderr, sticky);
}

}  // namespace

uint64_t console_clock_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void console_print(FILE* stream, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print(stream, false, fmt, ap);
    va_end(ap);
}

void console_print_sticky(FILE* stream, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print(stream, true, fmt, ap);
    va_end(ap);
}

std::vector<console_message> console_messages() {
    std::lock_guard<std::mutex> hold(kept_lock);
    return {kept.begin(), kept.end()};
}

void console_release_sticky() {
    const uint64_t now = console_clock_ms();
    std::lock_guard<std::mutex> hold(kept_lock);
    for (console_message& m : kept)
        if (m.sticky) {
            // The stamp restarts with the release, so the message's age doesn't include its time
            // as sticky.
            m.sticky = false;
            m.at_ms = now;
        }
}

void console_stick_last() {
    std::lock_guard<std::mutex> hold(kept_lock);
    if (!kept.empty()) kept.back().sticky = true;
}

void console_forget() {
    std::lock_guard<std::mutex> hold(kept_lock);
    kept.clear();
}

void kept_console::summary(const char* what, int64_t cells, double ms) {
    if (!summaries_) return;
    console_print(stdout, "%s %lld cells in %.0f ms\n", what, static_cast<long long>(cells), ms);
    std::fflush(stdout);
}

namespace {
kept_console plain_editor;
kept_console quiet_editor(false, true);
// A plain pointer without a lock: switch it before other threads use the console.
console_sink* chosen_console = &plain_editor;
}  // namespace

console_sink& editor_console() { return *chosen_console; }

void use_quiet_console() { chosen_console = &quiet_editor; }

}  // namespace tw
