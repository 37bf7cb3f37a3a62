// console.hpp -- where a load or a save says what it does. They never print
// themselves: the caller hands them a console, and the editor's is the
// process's standard output (progress) and standard error (problems).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tw {

// Receives a load's or a save's console lines in the order they are made.
class console_sink {
  public:
    virtual ~console_sink() = default;
    // Progress text, whole lines in blocks: a save's "saving cell N" and
    // lines, a load's "Loading N lines..." and line numbers.
    virtual void progress(const char* text, size_t size) = 0;
    // False when progress is dropped anyway: then it need not be made.
    virtual bool takes_progress() const { return true; }
    // One problem line, with its newline: a warning, a refusal, a failure.
    virtual void problem(const std::string& line) = 0;
    // What was said so far reaches its destination before anything said
    // elsewhere (the board's own complaints on standard error).
    virtual void sync() {}
    // A whole load or save, once it is done: how many cells it read or
    // wrote and how long it took. Said only by a console that leaves out
    // the progress (quiet_console); the others have said it line by line.
    virtual void summary(const char* what, int64_t cells, double ms) {
        (void)what;
        (void)cells;
        (void)ms;
    }
};

// Progress to `out` (null: dropped) and problems to `err` (null: dropped),
// written as they come; sync flushes `out`. stream_console() is the editor's.
class stream_console final : public console_sink {
  public:
    explicit stream_console(FILE* out = stdout, FILE* err = stderr) : out_(out), err_(err) {}
    void progress(const char* text, size_t size) override {
        if (out_) std::fwrite(text, 1, size, out_);
    }
    bool takes_progress() const override { return out_ != nullptr; }
    void problem(const std::string& line) override {
        if (err_) std::fputs(line.c_str(), err_);
    }
    void sync() override {
        if (out_) std::fflush(out_);
    }

  private:
    FILE* out_;
    FILE* err_;
};

// The editor's console with --quiet: no progress (a load's line numbers, a
// save's echo of every line are not even made); problems to standard
// error as ever; after each load or save one line on standard output,
// "Loaded N cells in T ms" or "Saved N cells in T ms".
class quiet_console final : public console_sink {
  public:
    void progress(const char*, size_t) override {}
    bool takes_progress() const override { return false; }
    void problem(const std::string& line) override { std::fputs(line.c_str(), stderr); }
    void sync() override { std::fflush(stdout); }
    void summary(const char* what, int64_t cells, double ms) override {
        std::printf("%s %lld cells in %.0f ms\n", what, static_cast<long long>(cells), ms);
        std::fflush(stdout);
    }
};

// The console the editor's loads and saves go through (load(filename),
// save(filename)): the standard streams as the plain editor prints, or a
// quiet_console once use_quiet_console was called (--quiet, at start-up).
console_sink& editor_console();
void use_quiet_console();

}  // namespace tw
