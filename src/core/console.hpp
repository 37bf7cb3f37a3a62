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
    // the progress (--quiet); the others have said it line by line.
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

}  // namespace tw
