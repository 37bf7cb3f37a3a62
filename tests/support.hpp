// support.hpp -- shared fixtures for the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board.hpp"
#include "history.hpp"
#include "text_support.hpp"

namespace tw::test {

// Every cell, the board's and those the history keeps parked, released.
inline void release_board_and_history() {
    clear_history();
    release_all_cells();
}

// Every case may run alone in a process of its own (one CTest test per
// case), so whatever board the last case leaves is released at the end of
// the program, where the leak checker looks.
class BoardReleaseEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { release_board_and_history(); }
};
inline auto* const board_release_environment =
    ::testing::AddGlobalTestEnvironment(new BoardReleaseEnvironment);

// A fresh board: the start cell alone, focus on it, numbering from 2, and
// an empty history.
inline void fresh_board() {
    release_board_and_history();
    edit_cell_count = 2;
    init_empty_board();
}

inline bool owned(const cell* c) { return std::find(board_cells.begin(), board_cells.end(), c) != board_cells.end(); }

// What `f` printed on standard output and standard error.
struct Printed {
    std::string out, err;
};
inline Printed printed_by(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    Printed p;
    p.err = ::testing::internal::GetCapturedStderr();
    p.out = ::testing::internal::GetCapturedStdout();
    return p;
}

// Whether two texts are equal, as a GoogleTest predicate formatter: a
// failure names the first differing line with its number and both versions,
// and both line counts, instead of printing the texts whole. Used through
// EXPECT_SAME_TEXT and ASSERT_SAME_TEXT.
inline ::testing::AssertionResult same_text(const char* a_expr, const char* b_expr, std::string_view a,
                                            std::string_view b) {
    const std::string difference = text_difference(a, b, a_expr, b_expr);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the texts differ: " << difference;
}
#define EXPECT_SAME_TEXT(a, b) EXPECT_PRED_FORMAT2(::tw::test::same_text, a, b)
#define ASSERT_SAME_TEXT(a, b) ASSERT_PRED_FORMAT2(::tw::test::same_text, a, b)

// Appends a cell of `type` from `parent` in direction `dir`; returns it.
inline cell* add(cell* parent, CELLTYPE type, char dir) {
    append_cell_orthogonal(type, dir, parent);
    for (int k = 4; k >= 1; k--)
        if (next_slot(parent, k)) return next_slot(parent, k);
    return nullptr;
}

// A cell of `type` at (x, y), owned by the board and linked to nothing.
inline cell* add(int x, int y, CELLTYPE type) {
    cell* c = new_cell();
    c->coord_x = x;
    c->coord_y = y;
    c->type = type;
    c->meta = "none";
    return c;
}

// start -> A (east), start -> B (west), A -> C, B -> C.
struct Diamond {
    cell *a, *b, *c;
};
inline Diamond diamond() {
    Diamond d;
    d.a = add(start, BLUE, 'e');
    d.b = add(start, RED, 'w');
    d.c = add(d.a, EVENT, 's');
    link_cells(d.b, d.c);
    return d;
}
// What a save of diamond() writes.
inline const char* diamond_text = "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,3,100,-100,0[]\n4,2,-100,0,0[3,]\n";

// Whether a directory holds a save's temporary file (".tilewright-save-...",
// or the "level.csv.tmp-..." of older saves).
inline bool leftover_temp_files(const std::filesystem::path& dir = std::filesystem::current_path()) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".tmp-") != std::string::npos || name.rfind(".tilewright-save-", 0) == 0) return true;
    }
    return false;
}

// A scratch directory of its own for each test, removed afterwards.
class ScratchDir {
  public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tw-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_, old_;
};

inline void write_file(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a child process left: its exit status (or 128 + the signal that
// ended it) and everything it wrote to standard output and standard error.
struct ChildResult {
    int status = -1;
    std::string out, err;
};

// The unprivileged user the permission tests run as (the tests run as root).
constexpr uid_t nobody_uid = 65534;
constexpr gid_t nobody_gid = 65534;

// Runs `body` in a forked child, as `nobody` when `as_nobody`; the child
// exits with what `body` returns. Its output is gathered through pipes.
inline ChildResult run_child(const std::function<int()>& body, bool as_nobody = false) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 || setuid(nobody_uid) != 0)) _exit(99);
        int rc = body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(rc);
    }
    close(out[1]);
    close(err[1]);
    ChildResult r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    while (open_fds > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_fds--;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

}  // namespace tw::test
