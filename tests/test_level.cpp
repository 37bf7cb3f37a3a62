// Level files: the token readers, saving, loading, and that a failure of
// either never costs the file on disk or the board in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <functional>

#include "base.hpp"
#include "levelformat.hpp"
#include "board.hpp"
#include "level.hpp"
#include "messages.hpp"
#include "levelcheck.hpp"
#include "levelparse.hpp"
#include "memory.hpp"
#include "parallel.hpp"
#include "board_support.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::add;
using tw::test::captured_console;
using tw::test::diamond;
using tw::test::Diamond;
using tw::test::fresh_board;
using tw::test::fresh_load_index;
using tw::test::leftover_temp_files;
using tw::test::read_file;
using tw::test::ScratchDir;
using tw::test::write_file;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
namespace fs = std::filesystem;

namespace {

#define EXPECT_CONTAINS(text, part) EXPECT_NE(std::string(text).find(part), std::string::npos) << "[" << (text) << "]"

std::string rest(const text_cursor& in) { return std::string(in.pos, in.end); }

// Everything a load or a save could touch, by value.
struct CellState {
    const cell* self;
    int32_t id, unique_id, x, y, type;
    bool star;
    const cell* prev[4];
    const cell* next[4];
    std::string meta;
    bool operator==(const CellState&) const = default;
};

struct BoardState {
    std::vector<CellState> cells;
    const cell* start_cell;
    const cell* focus;
    int32_t count, loaded;
    std::vector<const cell*> index;
    bool operator==(const BoardState&) const = default;
};

BoardState snapshot() {
    BoardState s{{}, start, current, edit_cell_count, n_loaded, {}};
    for (cell* c : board_cells) {
        CellState cs{c, c->id, c->unique_id, c->coord_x, c->coord_y, static_cast<int32_t>(c->type), c->star_allowed,
                     {}, {}, c->meta ? c->meta : "<null>"};
        for (int k = 1; k <= 4; k++) {
            cs.prev[k - 1] = prev_slot(c, k);
            cs.next[k - 1] = next_slot(c, k);
        }
        s.cells.push_back(cs);
    }
    if (all_loaded_cells)
        for (int32_t i = 0; i < n_loaded; i++) s.index.push_back(all_loaded_cells[i]);
    return s;
}

// The loaded board as text: one line per loaded cell, links by index.
std::string dump_loaded() {
    auto index_of = [](const cell* c) {
        for (int32_t i = 0; i < n_loaded; i++)
            if (all_loaded_cells[i] == c) return std::to_string(i);
        return std::string("?");
    };
    std::string out;
    for (int32_t i = 0; i < n_loaded; i++) {
        const cell* c = all_loaded_cells[i];
        out += std::to_string(c->unique_id) + "," + std::to_string(c->type) + "," + std::to_string(c->coord_x) + "," +
               std::to_string(c->coord_y) + "," + (c->star_allowed ? "1" : "0") + " next";
        for (int k = 1; k <= 4; k++) out += " " + (next_slot(const_cast<cell*>(c), k) ? index_of(next_slot(const_cast<cell*>(c), k)) : "-");
        out += " prev";
        for (int k = 1; k <= 4; k++) out += " " + (prev_slot(const_cast<cell*>(c), k) ? index_of(prev_slot(const_cast<cell*>(c), k)) : "-");
        out += "\n";
    }
    return out;
}

// dump_loaded, with what else a load sets of each cell and of the board:
// for comparing two loads, whose cells lie at other addresses.
std::string loaded_board() {
    std::string out = dump_loaded() + "cells " + std::to_string(board_cells.size()) + ", count " + std::to_string(edit_cell_count);
    for (int32_t i = 0; i < n_loaded; i++)
        out += std::string(" ") + all_loaded_cells[i]->meta + ":" + std::to_string(all_loaded_cells[i]->loaded_at);
    return out + (current == start ? ", focus on start\n" : ", focus elsewhere\n");
}

void expect_no_renumber_mark() {
    for (cell* c : board_cells) EXPECT_NE(c->id, mark_renumbered) << "cell " << c->unique_id;
}

class Level : public ::testing::Test {
  protected:
    void SetUp() override {
        fresh_load_index();
        fresh_board();
    }
    void TearDown() override { fresh_load_index(); }
    ScratchDir dir;

    // Saves, returning the file's text; the console echo goes to *echo.
    std::string save_text(std::string* echo = nullptr) {
        captured_console console;
        bool ok = save("level.csv", console).ok;
        EXPECT_TRUE(ok);
        if (echo) *echo = console.out;
        return read_file("level.csv");
    }
    // Loads level.csv; *out gets its progress, *err its problem lines and
    // after them the board's own complaints (standard error), which every
    // problem line of a load comes before.
    bool quiet_load(std::string* out = nullptr, std::string* err = nullptr) {
        captured_console console;
        CaptureStderr();
        bool ok = load("level.csv", console).ok;
        std::string board = GetCapturedStderr();
        if (out) *out = console.out;
        if (err) *err = console.err + board;
        return ok;
    }
};

}  // namespace

// ---- token readers ------------------------------------------------------------

TEST(TokenReaders, GetInteger) {
    struct Case {
        std::string in;
        int32_t want;
        std::string rest;
        bool out_of_range;
    } cases[] = {
        {"12,3", 12, "3", false},
        {"-45[x", -45, "x", false},
        {"7", 7, "", false},
        {"007,", 7, "", false},
        {"-,5", 0, "5", false},   // a lone minus gives 0 and loses the byte after it
        {"-", 0, "", false},
        {"--5", 0, "5", false},
        {"+5", 0, "5", false},
        {"]\n", 0, "\n", false},
        {"\n1", 0, "1", false},
        {"", 0, "", false},
        {"3\xFF" "4", 3, "4", false},  // 0xFF is just another non-digit here
        {"\xFF" "4", 0, "4", false},
        {"2147483647,", INT32_MAX, "", false},
        {"-2147483648,", INT32_MIN, "", false},
        {"2147483648,", INT32_MAX, "", true},
        {"-2147483649,", INT32_MIN, "", true},
        {"4294967298,", INT32_MAX, "", true},  // would wrap to 2 in 32 bits
        {"999999999999999999999999999,x", INT32_MAX, "x", true},
    };
    for (const auto& c : cases) {
        text_cursor in = make_cursor(c.in.data(), c.in.size());
        EXPECT_EQ(get_integer(&in), c.want) << "[" << c.in << "]";
        EXPECT_EQ(rest(in), c.rest) << "[" << c.in << "]";
        EXPECT_EQ(in.out_of_range, c.out_of_range) << "[" << c.in << "]";
    }
}

// The fast reader the loader runs must agree, byte by byte, with the
// reading rule put plainly (tw::test::reference_integer).
TEST(TokenReaders, GetIntegerAgreesWithTheRuleByteByByte) {
    // Random bytes biased towards level-file text, long digit runs and signs,
    // read to the end with both readers in step.
    const std::string alphabet = "0123456789012345678901234567890123456789--,,[[]]\n\n\xFF a";
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    std::vector<std::string> inputs = {"", "-", "7", "-0", "12,", "2147483647,", "2147483648,", "-2147483648,",
                                       "-2147483649\n", "99999999999999999999", "\n\n-\n", "1,0,0,0,0[]\n"};
    for (int i = 0; i < 3000; i++) {
        std::string in;
        size_t len = next() % 40;
        for (size_t k = 0; k < len; k++) in += alphabet[next() % alphabet.size()];
        inputs.push_back(in);
    }
    for (const std::string& in : inputs) {
        text_cursor a = make_cursor(in.data(), in.size());
        text_cursor b = make_cursor(in.data(), in.size());
        for (int reads = 0; reads <= static_cast<int>(in.size()) + 1; reads++) {
            int32_t va = get_integer(&a);
            int32_t vb = tw::test::reference_integer(&b);
            ASSERT_EQ(va, vb) << "[" << in << "] read " << reads;
            ASSERT_EQ(a.pos, b.pos) << "[" << in << "] read " << reads;
            ASSERT_EQ(a.line, b.line) << "[" << in << "] read " << reads;
            ASSERT_EQ(a.out_of_range, b.out_of_range) << "[" << in << "] read " << reads;
        }
        EXPECT_EQ(b.pos, b.end);
    }
}

TEST(TokenReaders, CursorCountsLines) {
    std::string s = "1,\n\n-3\n";
    text_cursor in = make_cursor(s.data(), s.size());
    EXPECT_EQ(get_integer(&in), 1);
    EXPECT_EQ(in.line, 1);
    EXPECT_EQ(get_integer(&in), 0);  // eats the newline
    EXPECT_EQ(in.line, 2);
    terminate_line(&in);
    EXPECT_EQ(in.line, 3);
    EXPECT_EQ(get_integer(&in), -3);
    EXPECT_EQ(in.line, 4);
    EXPECT_EQ(get_integer(&in), 0);  // at the end: nothing consumed
    EXPECT_EQ(in.line, 4);
}

TEST(TokenReaders, TerminateLine) {
    struct Case {
        std::string in, rest;
    } cases[] = {
        {"abc\nxyz", "xyz"},
        {"abc", ""},
        {"ab\xFF" "cd\nef", "cd\nef"},
        {"\n\n", "\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        text_cursor in = make_cursor(c.in.data(), c.in.size());
        terminate_line(&in);
        EXPECT_EQ(rest(in), c.rest) << "[" << c.in << "]";
    }
}

TEST(TokenReaders, LineCount) {
    ScratchDir dir;
    struct Case {
        std::string in;
        int32_t want;
    } cases[] = {
        {"", 1},
        {"a\nb\n", 3},
        {"a\nb", 2},
        {"a\n\xFF\n\n", 2},
        {"\xFF\n", 1},
        {"\n", 2},
    };
    for (const auto& c : cases) {
        text_cursor in = make_cursor(c.in.data(), c.in.size());
        EXPECT_EQ(line_count(in), c.want) << "[" << c.in << "]";
        write_file("f.txt", c.in);
        EXPECT_EQ(line_count("f.txt"), c.want) << "file [" << c.in << "]";
    }
    EXPECT_EQ(line_count("missing.txt"), 0);
    fs::create_directory("d");
    EXPECT_EQ(line_count("d"), 0);

    // Longer than one read of the file reader, with the 0xFF past a chunk edge.
    std::string big;
    for (int i = 0; i < 40000; i++) big += "1,2,3,4,5[]\n";
    std::string cut = big;
    cut[200003] = '\xFF';
    int32_t before = static_cast<int32_t>(std::count(cut.begin(), cut.begin() + 200003, '\n'));
    write_file("big.txt", big);
    EXPECT_EQ(line_count("big.txt"), 40001);
    write_file("cut.txt", cut);
    EXPECT_EQ(line_count("cut.txt"), before + 1);
}

// ---- saving -------------------------------------------------------------------

TEST_F(Level, SaveFreshBoard) {
    std::string echo;
    EXPECT_EQ(save_text(&echo), "1,0,0,0,0[]\n");
    EXPECT_EQ(echo, "saving cell 1\n1,0,0,0,0[]\n");
    EXPECT_EQ(start->id, mark_written);
    EXPECT_FALSE(leftover_temp_files());
}

TEST_F(Level, SaveWritesEachCellsSuccessorsInSlotOrder) {
    add(start, BLUE, 'e');
    add(start, RED, 'n');
    EXPECT_EQ(save_text(), "1,0,0,0,0[2,3,]\n2,1,100,0,1[]\n3,2,0,100,0[]\n");
}

TEST_F(Level, SaveSkipsHolesInTheSlots) {
    cell* a = add(start, BLUE, 'e');
    cell* b = add(start, RED, 'w');
    unlink_cells(start, a);
    ASSERT_EQ(start->next_1, nullptr);
    ASSERT_EQ(start->next_2, b);
    // a is cut off from start and is neither renumbered nor written.
    int32_t a_number = a->unique_id;
    EXPECT_EQ(save_text(), "1,0,0,0,0[2,]\n2,2,-100,0,0[]\n");
    EXPECT_EQ(a->unique_id, a_number);
    EXPECT_NE(a->id, mark_renumbered);
    EXPECT_NE(a->id, mark_written);
}

TEST_F(Level, SaveDiamondInPreOrderWithEcho) {
    Diamond d = diamond();
    cell* focus = d.c;
    current = focus;
    int32_t count = edit_cell_count;
    std::string echo;
    EXPECT_EQ(save_text(&echo), "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,3,100,-100,0[]\n4,2,-100,0,0[3,]\n");
    EXPECT_EQ(echo,
              "saving cell 1\n1,0,0,0,0[2,4,]\n"
              "saving cell 2\n2,1,100,0,1[3,]\n"
              "saving cell 3\n3,3,100,-100,0[]\n"
              "saving cell 4\n4,2,-100,0,0[3,]\n");
    EXPECT_EQ(d.a->unique_id, 2);
    EXPECT_EQ(d.c->unique_id, 3);
    EXPECT_EQ(d.b->unique_id, 4);
    for (cell* c : {start, d.a, d.b, d.c}) EXPECT_EQ(c->id, mark_written);
    EXPECT_EQ(current, focus);
    EXPECT_EQ(edit_cell_count, count);
}

TEST_F(Level, SaveWritesCyclesOnceAndIgnoresPredecessorOnlyCells) {
    cell* a = add(start, BLUE, 'e');
    link_cells(a, start);  // back to start
    link_cells(a, a);      // self link
    cell* orphan = new_cell();
    orphan->coord_x = 7;
    link_cells(orphan, a);  // reaches a, but nothing reaches it
    add(start, STAR, 'n');
    current = a;
    std::string echo;
    EXPECT_EQ(save_text(&echo), "1,0,0,0,0[2,3,]\n2,1,100,0,1[1,2,]\n3,8,0,100,0[]\n");
    EXPECT_EQ(echo, "saving cell 1\n1,0,0,0,0[2,3,]\nsaving cell 2\n2,1,100,0,1[1,2,]\nsaving cell 3\n3,8,0,100,0[]\n");
    EXPECT_NE(orphan->id, mark_written);
}

TEST_F(Level, SaveAgainAfterTheViewRestampedGivesTheSameFile) {
    diamond();
    for (int k = 0; k < 3; k++) add(start->next_1, BANK, 'n');
    std::string first = save_text();
    // The next frame restamps every reachable cell.
    for (cell* c : board_cells) c->id = (mark_written + 1) % 727;
    EXPECT_SAME_TEXT(save_text(), first);
    EXPECT_SAME_TEXT(save_text(), first);
}

// ---- a save that fails keeps the file on disk ------------------------------------

TEST_F(Level, FailedSaveWhenTargetIsADirectory) {
    diamond();
    fs::create_directory("level.csv");
    write_file("level.csv/keep", "kept\n");
    captured_console console;
    bool ok = save("level.csv", console).ok;
    const std::string& err = console.err;
    EXPECT_FALSE(ok);
    EXPECT_CONTAINS(err, "level.csv");
    EXPECT_CONTAINS(err, std::strerror(EISDIR));
    EXPECT_TRUE(fs::is_directory("level.csv"));
    EXPECT_EQ(read_file("level.csv/keep"), "kept\n");
    EXPECT_FALSE(leftover_temp_files());
    expect_no_renumber_mark();
    // And the board still saves once the way is clear.
    fs::remove_all("level.csv");
    EXPECT_EQ(save_text(), "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,3,100,-100,0[]\n4,2,-100,0,0[3,]\n");
}

TEST_F(Level, FailedSaveWhenTheDirectoryIsMissing) {
    diamond();
    BoardState before = snapshot();
    captured_console console;
    bool ok = save("no-such-dir/level.csv", console).ok;
    const std::string& err = console.err;
    EXPECT_FALSE(ok);
    EXPECT_CONTAINS(err, "no-such-dir/level.csv");
    EXPECT_CONTAINS(err, std::strerror(ENOENT));
    // Nothing was renumbered: the temporary file is opened first.
    EXPECT_EQ(snapshot(), before);
}

// A full disk, made with a file size limit (which holds for root too) in a
// child process: the previous level.csv must come through byte for byte,
// also when the disk fills after the first blocks of a big board's text.
TEST_F(Level, FailedSaveOnAFullDiskKeepsThePreviousFile) {
    struct full_disk {
        int cells;
        rlim_t limit;
    } cases[] = {{60, 256}, {120000, 1500000}};
    for (const full_disk& fd : cases) {
        SCOPED_TRACE(fd.cells);
        fresh_board();
        cell* c = start;
        for (int i = 1; i < fd.cells; i++) c = add(c, BLUE, 'e');
        const std::string previous = "1,0,0,0,0[2,]\n2,3,100,0,0[]\n";
        write_file("level.csv", previous);

        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(pipe_fds[1], 2);
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {fd.limit, fd.limit};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
            stream_console problems_only(nullptr, stderr);
            if (save("level.csv", problems_only).ok) _exit(11);
            for (cell* x : board_cells)
                if (x->id != mark_written) _exit(12);
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
        close(pipe_fds[1]);
        std::string err;
        char buf[512];
        ssize_t got;
        while ((got = read(pipe_fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(got));
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: save reported success, 12: a cell not marked written";
        EXPECT_EQ(err, std::string("Unable to save level file level.csv : ") + std::strerror(EFBIG) + "\n");
        EXPECT_SAME_TEXT(read_file("level.csv"), previous);
        EXPECT_FALSE(leftover_temp_files());
    }
}

TEST_F(Level, SaveKeepsTheModeOfTheFileItReplaces) {
    write_file("level.csv", "old\n");
    ASSERT_EQ(chmod("level.csv", 0640), 0);
    save_text();
    struct stat st;
    ASSERT_EQ(stat("level.csv", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    fs::remove("level.csv");
    mode_t old_mask = umask(022);
    save_text();
    umask(old_mask);
    ASSERT_EQ(stat("level.csv", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// ---- loading ------------------------------------------------------------------

TEST_F(Level, LoadTheFreshBoard) {
    save_text();
    add(add(start, BLUE, 'e'), RED, 'e');
    current = start->next_1;
    std::string out;
    ASSERT_TRUE(quiet_load(&out));
    EXPECT_EQ(out, "Loading 1 lines...\n0\n");
    EXPECT_EQ(n_loaded, 1);
    EXPECT_EQ(all_loaded_cells[0], start);
    EXPECT_EQ(current, start);
    EXPECT_EQ(edit_cell_count, 1);
    ASSERT_EQ(board_cells.size(), 1u);
    EXPECT_EQ(board_cells[0], start);
    for (int k = 1; k <= 4; k++) {
        EXPECT_EQ(next_slot(start, k), nullptr);
        EXPECT_EQ(prev_slot(start, k), nullptr);
    }
    EXPECT_STREQ(start->meta, "start");
    // The next appended cell gets the start cell's number until the next save.
    add(start, BLUE, 'e');
    EXPECT_EQ(start->next_1->unique_id, 1);
}

TEST_F(Level, SaveLoadSaveRoundTrip) {
    // Negative coordinates, a hole, a diamond, a cycle, a self link, all types.
    Diamond d = diamond();
    cell* far = add(d.b, ITEM_SHOP, 'w');
    far->coord_x = -2147483647 - 1;
    far->coord_y = -123456;
    link_cells(far, start);
    link_cells(d.c, d.c);
    cell* hole = add(d.c, BOO, 'n');
    add(d.c, BOWSER, 's');
    unlink_cells(d.c, d.c);  // leaves next_1 empty, next_2 hole, next_3 bowser
    cell* chain = hole;
    for (int t = 0; t < n_cell_type; t++) chain = add(chain, static_cast<CELLTYPE>(t), t % 2 ? 'n' : 'w');
    std::string first = save_text();
    size_t lines = static_cast<size_t>(std::count(first.begin(), first.end(), '\n'));

    start->id = 17;  // a frame stamped start since the save
    std::string out;
    ASSERT_TRUE(quiet_load(&out));
    EXPECT_EQ(static_cast<size_t>(n_loaded), lines);
    EXPECT_EQ(edit_cell_count, n_loaded);
    EXPECT_EQ(current, start);
    EXPECT_EQ(all_loaded_cells[0], start);
    std::string want_out = "Loading " + std::to_string(lines) + " lines...\n";
    for (size_t i = 0; i < lines; i++) want_out += std::to_string(i) + "\n";
    EXPECT_SAME_TEXT(out, want_out);

    // The board owns exactly the loaded cells.
    std::set<cell*> owned(board_cells.begin(), board_cells.end());
    std::set<cell*> loaded(all_loaded_cells, all_loaded_cells + n_loaded);
    EXPECT_EQ(owned, loaded);
    EXPECT_EQ(board_cells.size(), lines);
    EXPECT_STREQ(start->meta, "start");
    for (int32_t i = 1; i < n_loaded; i++) {
        EXPECT_STREQ(all_loaded_cells[i]->meta, "none");
        // Marks that neither the writer nor the next frame's stamp mistake.
        EXPECT_NE(all_loaded_cells[i]->id, mark_renumbered);
        EXPECT_NE(all_loaded_cells[i]->id, (start->id + 1) % 727);
    }
    EXPECT_SAME_TEXT(save_text(), first);
}

TEST_F(Level, LoadedMarksAvoidTheNextStampWhateverStartCarries) {
    write_file("level.csv", "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,200,0,0[]\n");
    for (int32_t mark : {0, 726, -5, mark_written}) {
        start->id = mark;
        ASSERT_TRUE(quiet_load());
        int32_t stamp = (start->id + 1) % 727;
        for (int32_t i = 0; i < n_loaded; i++) {
            EXPECT_NE(all_loaded_cells[i]->id, stamp) << "start mark " << mark;
            EXPECT_NE(all_loaded_cells[i]->id, mark_renumbered) << "start mark " << mark;
        }
    }
}

TEST_F(Level, LoadedCellsAreReleasedOneByOne) {
    // A load's cells share one allocation; removing them one at a time, and
    // loading over what is left, must free each exactly once (the
    // sanitizer build checks) and keep the board sound.
    std::string text;
    for (int i = 1; i <= 6; i++) text += std::to_string(i) + ",1," + std::to_string(i * 100) + ",0,1[" + (i < 6 ? std::to_string(i + 1) + "," : "") + "]\n";
    write_file("level.csv", text);
    ASSERT_TRUE(quiet_load());
    append_cell_orthogonal(BLUE, 'n', all_loaded_cells[2]);  // a cell of its own among them
    ASSERT_NE(all_loaded_cells[2]->next_2, nullptr);
    for (int i : {5, 4, 1, 3}) {
        current = all_loaded_cells[i];
        CaptureStderr();
        bool removed = destroy_cell();
        GetCapturedStderr();
        EXPECT_TRUE(removed) << "cell " << i;
        EXPECT_EQ(check_board(nullptr), "");
    }
    EXPECT_EQ(board_cells.size(), 3u);  // start, line 3, the appended cell
    ASSERT_TRUE(quiet_load());
    EXPECT_EQ(board_cells.size(), 6u);
    EXPECT_EQ(check_board(nullptr), "");
    EXPECT_SAME_TEXT(save_text(), text);
}

TEST_F(Level, LoadLinksByLinePosition) {
    // Line 3 comes before line 2 in the saver's order: value 3 means line 3.
    write_file("level.csv", "1,0,0,0,0[3,]\n2,1,100,0,1[]\n3,2,-100,0,0[2,]\n");
    ASSERT_TRUE(quiet_load());
    EXPECT_EQ(dump_loaded(),
              "1,0,0,0,0 next 2 - - - prev - - - -\n"
              "2,1,100,0,1 next - - - - prev 2 - - -\n"
              "3,2,-100,0,0 next 1 - - - prev 0 - - -\n");
    EXPECT_EQ(save_text(), "1,0,0,0,0[2,]\n2,2,-100,0,0[3,]\n3,1,100,0,1[]\n");
}

TEST_F(Level, LoadMovesASuccessorOutOfAHoleIntoTheFirstSlot) {
    cell* a = add(start, BLUE, 'e');
    add(start, RED, 'w');
    unlink_cells(start, a);
    save_text();
    ASSERT_TRUE(quiet_load());
    ASSERT_NE(start->next_1, nullptr);
    EXPECT_EQ(start->next_1->coord_x, -100);
    EXPECT_EQ(start->next_2, nullptr);
}

TEST_F(Level, LoadRefillsPredecessorsInFileOrder) {
    // The diamond, but c is linked from b first, then from a.
    cell* a = add(start, BLUE, 'e');
    cell* b = add(start, RED, 'w');
    cell* c = add(b, EVENT, 's');
    link_cells(a, c);
    ASSERT_EQ(c->prev_1, b);
    ASSERT_EQ(c->prev_2, a);
    EXPECT_EQ(save_text(), "1,0,0,0,0[2,4,]\n2,1,100,0,1[3,]\n3,3,-100,-100,0[]\n4,2,-100,0,0[3,]\n");
    ASSERT_TRUE(quiet_load());
    c = all_loaded_cells[2];
    EXPECT_EQ(c->prev_1, all_loaded_cells[1]);  // a's line comes first
    EXPECT_EQ(c->prev_2, all_loaded_cells[3]);
}

// Oddly formed files the reader takes as they come.
TEST_F(Level, LoadOddFiles) {
    struct Case {
        const char* what;
        std::string file, want;
    } cases[] = {
        {"a list without its last comma swallows the next line",
         "1,0,0,0,0[2]\n2,1,100,0,1[]\n3,2,200,0,0[]\n",
         "1,0,0,0,0 next 1 - - - prev - - - -\n"
         "3,2,200,0,0 next - - - - prev 0 - - -\n"
         "0,0,0,0,0 next - - - - prev - - - -\n"},
        {"a negative value ends the list",
         "1,0,0,0,0[2,-1,3,]\n2,1,100,0,1[]\n3,2,200,0,0[]\n",
         "1,0,0,0,0 next 1 - - - prev - - - -\n"
         "2,1,100,0,1 next - - - - prev 0 - - -\n"
         "3,2,200,0,0 next - - - - prev - - - -\n"},
        {"a zero ends the list", "1,0,0,0,0[0,1,]\n", "1,0,0,0,0 next - - - - prev - - - -\n"},
        {"type and flag are not checked", "1,12,-3,4,5[]\n2,-4,0,0,0[]\n",
         "1,12,-3,4,1 next - - - - prev - - - -\n2,-4,0,0,0 next - - - - prev - - - -\n"},
        {"0xFF ends the count", "1,0,0,0,0[2,]\n2,1,100,0,1[]\n\xFF" "3,2,0,0,0[]\n",
         "1,0,0,0,0 next 1 - - - prev - - - -\n2,1,100,0,1 next - - - - prev 0 - - -\n"},
        {"a last line without its newline is not read", "1,0,0,0,0[]\n2,1,100,0,1[]",
         "1,0,0,0,0 next - - - - prev - - - -\n"},
        {"the ends of the 32-bit range", "1,0,2147483647,-2147483648,0[]\n",
         "1,0,2147483647,-2147483648,0 next - - - - prev - - - -\n"},
        {"the rest of a line is skipped", "1,0,0,0,0[2,]junk 7,\n2,1,100,0,1[]\n",
         "1,0,0,0,0 next 1 - - - prev - - - -\n2,1,100,0,1 next - - - - prev 0 - - -\n"},
        {"a self link", "1,0,0,0,0[1,]\n", "1,0,0,0,0 next 0 - - - prev 0 - - -\n"},
        {"the unique id is not used for placement", "9,0,0,0,0[2,]\n9,1,100,0,1[]\n",
         "9,0,0,0,0 next 1 - - - prev - - - -\n9,1,100,0,1 next - - - - prev 0 - - -\n"},
    };
    for (const auto& c : cases) {
        fresh_board();
        write_file("level.csv", c.file);
        ASSERT_TRUE(quiet_load()) << c.what;
        EXPECT_EQ(dump_loaded(), c.want) << c.what;
        EXPECT_EQ(board_cells.size(), static_cast<size_t>(n_loaded)) << c.what;
    }
}

TEST_F(Level, LoadReportsFullSlots) {
    write_file("level.csv", "1,0,0,0,0[2,2,2,2,2,]\n2,1,100,0,1[]\n");
    std::string err;
    ASSERT_TRUE(quiet_load(nullptr, &err));
    EXPECT_EQ(err,
              "level.csv:1: successor 2 dropped: the cell has four already\n"
              "Unable to link cell : parent is at full capacity.\n"
              "Unable to link cell : child is at full capacity.\n");
    EXPECT_EQ(dump_loaded(), "1,0,0,0,0 next 1 1 1 1 prev - - - -\n2,1,100,0,1 next - - - - prev 0 0 0 0\n");
}

// ---- a refused load keeps the board -------------------------------------------------

TEST_F(Level, RefusedFilesLeaveTheBoardAsItWas) {
    struct Case {
        const char* what;
        std::string file;  // "<missing>" and "<directory>" are made specially
        std::string reason;
        int line;  // 0: no line named
    } cases[] = {
        {"missing", "<missing>", std::strerror(ENOENT), 0},
        {"a directory", "<directory>", std::strerror(EISDIR), 0},
        {"empty", "", "no complete line", 0},
        {"one line without its newline", "1,0,0,0,0[]", "no complete line", 0},
        {"0xFF before the first newline", "1,0,0,0,0[]\xFF\n", "no complete line", 0},
        {"a successor past the last line", "1,0,0,0,0[2,]\n", "successor 2 names no line (the file has 1 line)", 1},
        {"a successor naming a line without newline", "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,0,0,0,0[]",
         "successor 3 names no line", 2},
        {"a bad successor on a later line", "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,2,200,0,0[9,]\n",
         "successor 9 names no line", 3},
        {"the line named is the one in the file", "1,0,0,0,0[2]\n2,1,100,0,1[]\n3,2,200,0,0[7,]\n",
         "successor 7 names no line", 3},
        {"a coordinate past 32 bits", "1,0,99999999999,0,0[]\n", "does not fit in 32 bits", 1},
        {"one above the largest", "1,0,0,2147483648,0[]\n", "does not fit in 32 bits", 1},
        {"one below the smallest", "1,0,0,0,0[]\n2,0,-2147483649,0,0[]\n", "does not fit in 32 bits", 2},
        {"a successor that would wrap to 2", "1,0,0,0,0[4294967298,]\n2,1,100,0,1[]\n", "does not fit in 32 bits", 1},
        {"a huge star flag", "1,0,0,0,99999999999[]\n", "does not fit in 32 bits", 1},
        {"a huge id", "1,0,0,0,0[2,]\n99999999999,1,100,0,1[]\n", "does not fit in 32 bits", 2},
    };
    for (const auto& c : cases) {
        // A board with some history: a previous load, edits after it, focus away from start.
        fresh_board();
        fresh_load_index();
        fs::remove_all("level.csv");
        write_file("level.csv", "1,0,0,0,0[2,]\n2,1,100,0,1[3,]\n3,3,200,0,0[]\n");
        ASSERT_TRUE(quiet_load());
        cell* added = add(all_loaded_cells[2], BLUE, 'n');
        link_cells(added, start);
        current = added;
        start->id = 42;
        fs::remove("level.csv");
        if (c.file == "<directory>")
            fs::create_directory("level.csv");
        else if (c.file != "<missing>")
            write_file("level.csv", c.file);

        BoardState before = snapshot();
        std::string out, err;
        EXPECT_FALSE(quiet_load(&out, &err)) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_CONTAINS(err, "Unable to load level file level.csv : ") << c.what;
        EXPECT_CONTAINS(err, c.reason) << c.what;
        if (c.line)
            EXPECT_CONTAINS(err, " : line " + std::to_string(c.line) + " : ") << c.what;
        else
            EXPECT_EQ(err.find(" : line "), std::string::npos) << c.what;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    }
}

// ---- loading within bounds ---------------------------------------------------------

// Files that are no regular file, or too big for memory: refused at once,
// naming the file, with the board exactly as it was.
TEST_F(Level, HostileFilesAreRefusedAtOnce) {
    write_file("level.csv", "1,0,0,0,0[2,]\n2,1,100,0,1[]\n");
    ASSERT_TRUE(quiet_load());
    add(start, RED, 'w');
    fs::remove("level.csv");
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    const off_t sparse = std::max<off_t>(off_t{64} << 30, static_cast<off_t>(pages) * page * 2);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(mkfifo("level.csv", 0666), 0); }, "not a regular file (a FIFO)"},
        {"a link to /dev/zero", [] { fs::create_symlink("/dev/zero", "level.csv"); },
         "not a regular file (a character device)"},
        {"a socket",
         [] {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strcpy(addr.sun_path, "level.csv");
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             close(s);
         },
         "not a regular file (a socket)"},
        {"a sparse file bigger than memory",
         [&] {
             int fd = open("level.csv", O_CREAT | O_WRONLY, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, sparse), 0);
             close(fd);
         },
         "it is too big to load (" + std::to_string(sparse) + " bytes, more than this machine's memory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("level.csv");
        c.make();
        BoardState before = snapshot();
        // In a child with a watchdog: a load that blocks ends by SIGALRM.
        auto r = tw::test::run_child([&] {
            alarm(60);
            if (load("level.csv")) return 1;
            return snapshot() == before ? 0 : 2;
        });
        EXPECT_EQ(r.status, 0) << "1: loaded, 2: the board changed, 142: blocked";
        EXPECT_EQ(r.err, "Unable to load level file level.csv : " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        // And here, in this process, too.
        if (c.reason.find("FIFO") == std::string::npos || r.status == 0) {
            std::string err;
            EXPECT_FALSE(quiet_load(nullptr, &err));
            EXPECT_EQ(snapshot(), before);
        }
    }
    fs::remove("level.csv");
}

// An allocation that fails while a load gets ready (here under an address
// space limit) refuses the file and keeps the board.
TEST_F(Level, ALoadThatRunsOutOfMemoryKeepsTheBoard) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test can set";
#endif
    // 4 million cells of one valid line each: about 100 MB to stage, more to build.
    std::string text;
    text.reserve(4'000'000 * 12);
    for (int i = 1; i <= 4'000'000; i++) text += "1,0,0,0,0[]\n";
    write_file("big.csv", text);
    std::string().swap(text);
    diamond();
    BoardState before = snapshot();
    auto r = tw::test::run_child([&] {
        // The limit: what the process maps now, and a little more.
        std::string maps = read_file("/proc/self/statm");
        long pages = std::stol(maps);
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGE_SIZE));
        struct rlimit lim = {now + (64 << 20), now + (64 << 20)};
        if (setrlimit(RLIMIT_AS, &lim) != 0) return 10;
        if (load("big.csv")) return 1;
        return snapshot() == before ? 0 : 2;
    });
    EXPECT_EQ(r.status, 0) << "1: loaded, 2: the board changed, 10: no limit";
    EXPECT_EQ(r.err, "Unable to load level file big.csv : not enough memory to load it\n");
    EXPECT_TRUE(r.err.find("memory") != std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// ---- warnings ------------------------------------------------------------------------

// Lines not in the saved form still load by the rules, each with one
// warning saying what the rules read.
TEST_F(Level, WarningsForLinesNotInTheSavedForm) {
    struct Case {
        const char* what;
        std::string file, err;
    } cases[] = {
        {"a list without its last comma takes in the next line", "1,0,0,0,0[2]\n2,1,100,0,1[]\n3,2,200,0,0[]\n",
         "level.csv:1: not in the saved form at column 12 (',' expected, ']' found); read as 1,0,0,0,0[2,]; "
         "line 2 taken into it\n"
         "level.csv:3: no text is left for cell 3 (earlier lines took it in): read as 0,0,0,0,0[]\n"},
        {"a negative successor drops the rest", "1,0,0,0,0[2,-1,3,]\n2,1,100,0,1[]\n3,2,200,0,0[]\n",
         "level.csv:1: not in the saved form at column 13 (a successor number or ']' expected, '-' found); "
         "read as 1,0,0,0,0[2,]\n"},
        {"a successor 0", "1,0,0,0,0[0,1,]\n",
         "level.csv:1: not in the saved form at column 11 (a successor number or ']' expected, '0' found); "
         "read as 1,0,0,0,0[]\n"},
        {"a plus sign shifts the later fields", "1,+1,0,0,0[]\n2,0,0,0,0[]\n",
         "level.csv:1: not in the saved form at column 3 (a plain decimal number expected, '+' found); "
         "read as 1,0,1,0,0[]\n"},
        {"a leading space", "1,0,0,0,0[]\n 2,0,0,0,0[]\n",
         "level.csv:2: not in the saved form at column 1 (a plain decimal number expected, a space found); "
         "read as 0,2,0,0,0[]\n"},
        {"leading zeros", "01,0,0,0,0[]\n",
         "level.csv:1: not in the saved form at column 1 (a plain decimal number expected, '0' found); "
         "read as 1,0,0,0,0[]\n"},
        {"a star flag other than 0 or 1", "1,1,0,0,5[]\n",
         "level.csv:1: not in the saved form at column 9 (a star flag 0 or 1 expected, '5' found); "
         "read as 1,1,0,0,1[]\n"},
        {"an incomplete last line", "1,0,0,0,0[]\n2,1,100,0,1[]",
         "level.csv:2: an incomplete last line (no newline at its end) is ignored\n"},
        {"a cell read from the incomplete last line", "1,0,0,0,0[2]\n2,1,100,0,1[]\n3,1",
         "level.csv:1: not in the saved form at column 12 (',' expected, ']' found); read as 1,0,0,0,0[2,]; "
         "line 2 taken into it\n"
         "level.csv:3: not in the saved form at column 4 (',' expected, the end of the file found); read as "
         "3,1,0,0,0[]\n"},
        {"the last list runs on into the incomplete last line", "1,0,0,0,0[1\n1,",
         "level.csv:1: not in the saved form at column 12 (',' expected, the end of the line found); read as "
         "1,0,0,0,0[1,1,]; line 2 taken into it\n"},
        {"a byte 0xFF", "1,0,0,0,0[]\n2,1\xFF,100,0,1[]\n",
         "level.csv:2: a byte 0xFF at column 4 ends the level: this line and the rest of the file are ignored\n"},
        {"a fifth successor", "1,0,0,0,0[2,2,2,2,2,]\n2,1,100,0,1[]\n",
         "level.csv:1: successor 2 dropped: the cell has four already\n"
         "Unable to link cell : parent is at full capacity.\n"
         "Unable to link cell : child is at full capacity.\n"},
        {"text after the list", "1,0,0,0,0[]x\n",
         "level.csv:1: not in the saved form at column 12 (a newline right after ']' expected, 'x' found); "
         "read as 1,0,0,0,0[]\n"},
        {"a line too short takes in the next", "1,0,0\n2,1,0,0,1[]\n",
         "level.csv:1: not in the saved form at column 6 (',' expected, the end of the line found); read as "
         "1,0,0,2,1[]; line 2 taken into it\n"
         "level.csv:2: no text is left for cell 2 (earlier lines took it in): read as 0,0,0,0,0[]\n"},
        {"an empty line", "1,0,0,0,0[]\n\n",
         "level.csv:2: not in the saved form at column 1 (a plain decimal number expected, the end of the line "
         "found); read as 0,0,0,0,0[]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_board();
        write_file("level.csv", c.file);
        std::string err;
        EXPECT_TRUE(quiet_load(nullptr, &err));
        EXPECT_EQ(err, c.err);
        // The checker gives the same lines, as problems of their own.
        std::string listed;
        for (const level_problem& p : check_level(c.file.data(), c.file.size())) {
            EXPECT_EQ(p.severity, problem_severity::warning);
            listed += "level.csv:" + std::to_string(p.line) + ": " + p.message + "\n";
        }
        EXPECT_EQ(err.substr(0, listed.size()), listed);
    }
}

TEST_F(Level, FilesWithNoLineInTheSavedFormAreRefused) {
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"a README", "# tilewright\n\nA board editor, 2 windows, 1 user.\n- item 1, 2\n"},
        {"a passwd file", "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/nonexistent:/bin/false\n"},
        {"one newline", "\n"},
        {"lines starting with a space", " 1,0,0,0,0[]\n 2,0,0,0,0[]\n"},
    };
    diamond();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("level.csv", c.file);
        BoardState before = snapshot();
        std::string out, err;
        EXPECT_FALSE(quiet_load(&out, &err));
        EXPECT_EQ(err,
                  "Unable to load level file level.csv : no line in it has the form of a saved level "
                  "(N,T,X,Y,S[...])\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(snapshot(), before);
        auto problems = check_level(c.file.data(), c.file.size());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].severity, problem_severity::error);
    }
}

// Whatever a save writes loads without a word.
TEST_F(Level, SavedFilesLoadWithoutWarnings) {
    Diamond d = diamond();
    cell* far = add(d.b, ITEM_SHOP, 'w');
    far->coord_x = -2147483647 - 1;
    link_cells(far, start);
    link_cells(d.c, d.c);
    link_cells(start, d.c);
    // A fifth parent: it lists c, c does not list it, and so it loads back.
    CaptureStderr();
    link_cells(far, d.c);
    EXPECT_EQ(GetCapturedStderr(), "Unable to link cell : child is at full capacity.\n");
    cell* chain = d.c;
    for (int t = 0; t < n_cell_type; t++) chain = add(chain, static_cast<CELLTYPE>(t), 'n');
    std::string text = save_text();
    std::string err;
    ASSERT_TRUE(quiet_load(nullptr, &err));
    EXPECT_EQ(err, "Unable to link cell : child is at full capacity.\n");
    EXPECT_SAME_TEXT(save_text(), text);
    EXPECT_TRUE(check_level(text.data(), text.size()).empty());
}

// A load shows its first 100 warnings, then one line counting the rest,
// worded for what it counts: here the rest are fifth successors dropped
// from lines in the saved form.
TEST_F(Level, TheCountOfWarningsLeftOutSaysWhatItCounts) {
    std::string text = "1,0,0,0,0[2,]\n";
    for (int i = 2; i <= 101; i++) text += "0" + std::to_string(i) + ",1,0,0,0[]\n";  // a leading zero
    for (int i = 102; i <= 104; i++) text += std::to_string(i) + ",1,0,0,0[1,1,1,1,1,]\n";
    write_file("level.csv", text);
    std::string err;
    ASSERT_TRUE(quiet_load(nullptr, &err));
    std::vector<std::string> lines;
    for (size_t at = 0; at < err.size();) {
        size_t nl = err.find('\n', at);
        lines.push_back(err.substr(at, nl - at));
        at = nl + 1;
    }
    ASSERT_GT(lines.size(), 101u);
    EXPECT_EQ(lines[99].compare(0, 15, "level.csv:101: "), 0) << lines[99];
    EXPECT_EQ(lines[100], "level.csv: 3 more warnings not shown");
}

// What `check` reports beyond the parse: every complaint the loader makes
// while it links, at the line whose link it is, and numbers that the next
// save changes.
TEST(Check, ReportsTheLoadersLinkComplaintsAndNumbersOffTheirLine) {
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> want;  // "LINE: message" for each problem
    } cases[] = {
        {"a fifth predecessor, as a save can write it",
         "1,0,0,0,0[2,4,5,6,]\n2,1,100,0,0[3,]\n3,1,200,200,0[3,]\n4,1,0,100,0[3,]\n5,1,-100,0,0[3,]\n6,1,0,-100,0[3,]\n",
         {"6: successor 3 is linked one way only: line 3 has four predecessors already (the loader says "
          "\"Unable to link cell : child is at full capacity.\")"}},
        {"numbers that are not the line numbers", "1,0,0,0,0[2,]\n7,1,100,0,0[1,]\n",
         {"2: numbered 7, not 2 (its line): the next save renumbers it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        const bool loads = check_text(reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size(),
                                      [&](const level_problem& p) {
                                          EXPECT_EQ(p.severity, problem_severity::warning);
                                          got.push_back(std::to_string(p.line) + ": " + p.message);
                                      });
        EXPECT_TRUE(loads);
        EXPECT_EQ(got, c.want);
    }
}

// The check's report is said as it is found, never kept whole: a million
// lines with three problems each are checked in far less memory than the
// report would take (here under an address space limit, in a child).
TEST(Check, StreamsAReportBiggerThanMemoryAllows) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit this test can set";
#endif
    // Every line: a leading zero (not the saved form), on the start's
    // place, a dead end.
    constexpr int32_t n = 1000000;
    std::string text = "1,0,0,0,0[]\n";
    text.reserve(static_cast<size_t>(n) * 16);
    for (int32_t i = 2; i <= n; i++) text += "0" + std::to_string(i) + ",1,0,0,0[]\n";
    auto r = tw::test::run_child([&] {
        // On this thread alone: threads' stacks and allocation arenas would
        // take address space of their own, as much as they please.
        thread_share = SIZE_MAX;
        long pages = std::stol(read_file("/proc/self/statm"));
        rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGE_SIZE));
        struct rlimit lim = {now + (rlim_t{320} << 20), now + (rlim_t{320} << 20)};
        if (setrlimit(RLIMIT_AS, &lim) != 0) return 10;
        int64_t problems = 0, in_order = 1;
        int32_t last = 0;
        try {
            check_text(reinterpret_cast<const unsigned char*>(text.data()), text.size(), [&](const level_problem& p) {
                problems++;
                in_order = in_order && p.line >= last;
                last = p.line;
            });
        } catch (const std::bad_alloc&) {
            return 11;
        }
        std::printf("%lld %lld", static_cast<long long>(problems), static_cast<long long>(in_order));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << "10: no limit, 11: out of memory";
    EXPECT_EQ(r.out, std::to_string(1 + 3 * (n - 1)) + " 1");  // line 1 is a dead end too
}

// --quiet's console: a load and a save print one line each, how many cells
// and how long, instead of their echo; the board, the file and the
// problems on standard error are those of the plain console's. The second file
// gives a cell five predecessors, so its links are made line by line.
TEST_F(Level, QuietLoadsAndSavesSayOneLineEach) {
    struct Case {
        const char* name;
        const char* text;
        int cells;    // loaded
        int written;  // saved: reachable from line 1
    } cases[] = {
        {"two cells", "1,0,0,0,0[2,]\n2,1,100,0,1[]\n", 2, 2},
        {"linked line by line", "1,0,0,0,0[2,3,4,5,]\n2,1,0,0,0[6,]\n3,1,0,0,0[6,]\n4,1,0,0,0[6,]\n5,1,0,0,0[6,]\n"
                                "6,2,0,0,0[1,]\n7,3,0,0,0[6,]\n", 7, 6},
    };
    struct Run {
        tw::test::Printed load, save;
        std::string board, file;
    };
    auto run = [&](const Case& c, bool quiet) {
        fresh_load_index();
        fresh_board();
        write_file("in.csv", c.text);
        stream_console plain_console;
        kept_console quiet_one(false, true);
        console_sink& console = quiet ? static_cast<console_sink&>(quiet_one) : plain_console;
        // As load(filename) and save(filename) say it on the editor's console.
        auto timed = [&](const char* what, const std::function<level_report()>& f) {
            const auto began = std::chrono::steady_clock::now();
            const level_report r = f();
            ASSERT_TRUE(r.ok);
            console.summary(what, r.cells,
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        };
        Run r;
        r.load = tw::test::printed_by([&] { timed("Loaded", [&] { return load("in.csv", console); }); });
        r.board = loaded_board();
        r.save = tw::test::printed_by([&] { timed("Saved", [&] { return save("out.csv", console); }); });
        r.file = read_file("out.csv");
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run plain = run(c, false), quiet = run(c, true);
        EXPECT_THAT(quiet.load.out, ::testing::MatchesRegex("Loaded " + std::to_string(c.cells) + " cells in [0-9]+ ms\n"));
        EXPECT_THAT(quiet.save.out,
                    ::testing::MatchesRegex("Saved " + std::to_string(c.written) + " cells in [0-9]+ ms\n"));
        EXPECT_NE(plain.load.out.find("Loading " + std::to_string(c.cells) + " lines...\n"), std::string::npos);
        EXPECT_NE(plain.save.out.find("saving cell 1\n"), std::string::npos);
        if (c.cells != c.written) {
            EXPECT_NE(plain.load.err, "") << "the links were not made line by line";
        }
        EXPECT_EQ(quiet.load.err, plain.load.err);
        EXPECT_EQ(quiet.save.err, plain.save.err);
        EXPECT_SAME_TEXT(quiet.board, plain.board);
        EXPECT_SAME_TEXT(quiet.file, plain.file);
    }
}

// Loaded and saved by as many threads as a board of a few lines can be cut
// for (one line a share), each file gives the board, the echo, the
// problems, the board's own complaints and the saved bytes of the load and
// save on this thread alone. The files put crowded cells, dropped
// successors, lines read by the rules and lists of every length on either
// side of where the threads' runs meet.
TEST_F(Level, ThreadedLoadsAndSavesSayAndDoWhatOneThreadDoes) {
    auto many = [](int n, auto line) {
        std::string text;
        for (int i = 1; i <= n; i++) text += line(i, n);
        return text;
    };
    const struct Case {
        const char* name;
        std::string text;
        const char* said = "";  // a complaint the links must make
    } cases[] = {
        {"the diamond", tw::test::diamond_text},
        {"a chain, every line one successor", many(40, [](int i, int n) {
             return std::to_string(i) + "," + std::to_string(i % 11) + "," + std::to_string(i * 100) + ",0,0[" +
                    (i < n ? std::to_string(i + 1) + "," : "") + "]\n";
         })},
        {"every line four successors", many(37, [](int i, int n) {
             std::string s = std::to_string(i) + ",1,0," + std::to_string(i) + ",1[";
             for (int k = 1; k <= 4; k++) s += std::to_string((i * k + k) % n + 1) + ",";
             return s + "]\n";
         })},
        {"the last line crowded: five predecessors", many(33, [](int i, int n) {
             return std::to_string(i) + ",2,0,0,0[" + (i >= n - 5 && i < n ? std::to_string(n) + "," : "") + "]\n";
         })},
        {"a crowded cell in the middle", many(29, [](int i, int) {
             return std::to_string(i) + ",3,0,0,0[" + (i < 7 ? "15," : "") + (i == 15 ? "1,2,3,4,5," : "") + "]\n";
         })},
        {"lines with no successors, and one with six", many(41, [](int i, int) {
             return std::to_string(i) + ",4,0,0,0[" + (i == 20 ? "1,2,3,4,5,6," : "") + "]\n";
         }), "Unable to link cell : parent is at full capacity.\n"},
        {"every third line five or six successors, no cell more than four predecessors", many(67, [](int i, int n) {
             std::string s = std::to_string(i) + ",6,0,0,0[";
             const int count = i % 3 == 0 ? 5 + i % 2 : 0;
             for (int k = 0; k < count; k++) s += std::to_string((i * 5 + 13 * k) % n + 1) + ",";
             return s + "]\n";
         }), "Unable to link cell : parent is at full capacity.\n"},
        {"lines the rules read", many(31, [](int i, int n) {
             return (i % 5 == 3 ? "0" : "") + std::to_string(i) + ",5,0,0,0[" + std::to_string(i % n + 1) + ",]\n";
         })},
    };
    // One line of five successors whose list the first two runs of entries
    // share, three and two, when a thread takes every line: no run alone
    // sees five.
    std::string across;
    {
        const int n = 64;
        const size_t runs = thread_parts(static_cast<size_t>(n), 1);
        const size_t meet = part_range(static_cast<size_t>(n) + 5, runs, 1).first;  // n ends and five successors
        const int line = static_cast<int>(meet) - 2;  // its list begins after the line - 1 ends before it
        across = many(n, [&](int i, int) {
            return std::to_string(i) + ",7,0,0,0[" + (i == line ? "11,12,13,14,15," : "") + "]\n";
        });
    }
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({"five successors across where two threads' runs meet", across,
                   "Unable to link cell : parent is at full capacity.\n"});
    struct Result {
        bool ok = false;
        std::string out, err, board, saved, echo, save_err, removals;
    };
    auto run = [&](const std::string& text) {
        fresh_load_index();
        fresh_board();
        write_file("level.csv", text);
        Result r;
        r.ok = quiet_load(&r.out, &r.err);
        r.board = loaded_board();
        captured_console console;
        EXPECT_TRUE(save("out.csv", console).ok);
        r.saved = read_file("out.csv");
        r.echo = console.out;
        r.save_err = console.err;
        // Each removal clears every slot that holds its cell, those of
        // links only one end knows of too: the board stays whole.
        CaptureStderr();
        while (board_cells.size() > 1) {
            current = board_cells.back() == start ? board_cells.front() : board_cells.back();
            if (!destroy_cell()) break;
            if (std::string broken = check_board(nullptr); !broken.empty()) {
                r.removals = broken;
                break;
            }
        }
        GetCapturedStderr();
        return r;
    };
    const size_t usual = thread_share;
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        thread_share = SIZE_MAX;
        const Result alone = run(c.text);
        ASSERT_TRUE(alone.ok);
        EXPECT_CONTAINS(alone.err, c.said);
        EXPECT_EQ(alone.removals, "");
        for (size_t share : {size_t{1}, size_t{2}, size_t{3}, size_t{5}}) {
            SCOPED_TRACE("a thread for every " + std::to_string(share) + " lines");
            thread_share = share;
            const Result threaded = run(c.text);
            thread_share = usual;
            EXPECT_TRUE(threaded.ok);
            EXPECT_SAME_TEXT(threaded.board, alone.board);
            EXPECT_SAME_TEXT(threaded.out, alone.out);
            EXPECT_SAME_TEXT(threaded.err, alone.err);
            EXPECT_SAME_TEXT(threaded.saved, alone.saved);
            EXPECT_SAME_TEXT(threaded.echo, alone.echo);
            EXPECT_EQ(threaded.save_err, alone.save_err);
            EXPECT_EQ(threaded.removals, "");
        }
    }
    thread_share = usual;
}

// A save over an existing file leaves it the new bytes and nothing else
// in the directory, also when the old file was big and is let go of
// elsewhere, and one save after another each replace the one before.
TEST_F(Level, SavesOverAFileReplaceItWhole) {
    write_file("level.csv", std::string(8 << 20, 'x'));
    std::string first = save_text();
    EXPECT_EQ(first, "1,0,0,0,0[]\n");
    add(start, BLUE, 'e');
    std::string second = save_text();
    EXPECT_EQ(second, "1,0,0,0,0[2,]\n2,1,100,0,1[]\n");
    EXPECT_FALSE(leftover_temp_files());
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(fs::current_path())) files += e.path().filename() == "level.csv" ? 1 : 100;
    EXPECT_EQ(files, 1u);
}

// ---- pages and threads ----------------------------------------------------------

// Whether the first page of [p, p + bytes) is in memory, and how many of its
// pages are.
size_t resident_pages(const void* p, size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (mincore(const_cast<void*>(p), bytes, in.data()) != 0) return SIZE_MAX;
    return static_cast<size_t>(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

// A block given back with its pages kept lends them to the next block,
// which starts with them in memory before it is touched; dropped, they
// are gone, and so are pages drop_pages gives back.
TEST(Memory, KeptPagesBecomeTheNextBlocksFirst) {
    const size_t small = 3 * huge_page, big = 5 * huge_page;
    drop_kept_pages();
    auto* a = static_cast<unsigned char*>(map_block(small));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % huge_page, 0u);
    EXPECT_EQ(resident_pages(a, small), 0u) << "a fresh block is not in memory before it is touched";
    std::memset(a, 0x5A, small);
    unmap_block(a, small, true);
    auto* b = static_cast<unsigned char*>(map_block(big));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % huge_page, 0u);
    EXPECT_EQ(resident_pages(b, small), small / static_cast<size_t>(sysconf(_SC_PAGE_SIZE)))
        << "the kept pages are the new block's first";
    EXPECT_EQ(resident_pages(b + small, big - small), 0u);
    std::memset(b, 1, big);  // all of it is the caller's
    drop_pages(b + huge_page, huge_page);
    EXPECT_EQ(resident_pages(b + huge_page, huge_page), 0u);
    EXPECT_EQ(b[huge_page], 0) << "a dropped page reads as zeros";
    EXPECT_EQ(b[0], 1);
    unmap_block(b, big, true);
    drop_kept_pages();
    auto* c = static_cast<unsigned char*>(map_block(small));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(resident_pages(c, small), 0u) << "dropped kept pages are not lent";
    unmap_block(c, small);
}

// A process held to one core cuts no loop into parts (they would only take
// turns); held to two, into two a core.
TEST(Parallel, PartsFollowTheCoresTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
    std::vector<int> cpus;
    for (int k = 0; k < CPU_SETSIZE && cpus.size() < 2; k++)
        if (CPU_ISSET(k, &all)) cpus.push_back(k);
    auto parts_on = [&](size_t n) {
        auto r = tw::test::run_child([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (size_t k = 0; k < n; k++) CPU_SET(cpus[k], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) return 99;
            std::printf("%zu %zu", usable_cores(), thread_parts(size_t{1} << 30, 1));
            return 0;
        });
        EXPECT_EQ(r.status, 0);
        return r.out;
    };
    EXPECT_EQ(parts_on(1), "1 1");
    EXPECT_EQ(parts_on(2), "2 4");
    EXPECT_EQ(thread_parts(10, 5), 2u) << "no more parts than the shares";
    EXPECT_EQ(thread_parts(9, 5), 1u);
}

// The threaded sort against std::sort: every count of parts (odd ones leave
// a run without a partner in a round), runs of equal keys, sorted and
// reversed input.
TEST(Parallel, SortInPartsEqualsTheSort) {
    std::mt19937 rng(20261222);
    struct input {
        const char* what;
        size_t n;
        int spread;  // keys drawn from [0, spread); 0: the index, reversed
    };
    const input inputs[] = {{"empty", 0, 10},      {"one", 1, 10},           {"few", 7, 3},
                            {"many equal", 1000, 4}, {"spread", 4099, 1 << 30}, {"reversed", 3001, 0}};
    for (const input& in : inputs)
        for (size_t least : {size_t{1}, size_t{100}, size_t{700}, size_t{1500}}) {
            std::vector<std::pair<uint64_t, int32_t>> v(in.n);
            for (size_t i = 0; i < in.n; i++)
                v[i] = {in.spread ? std::uniform_int_distribution<uint64_t>(0, in.spread - 1)(rng) : in.n - i,
                        static_cast<int32_t>(rng() % 5)};
            auto expected = v;
            std::sort(expected.begin(), expected.end());
            sort_in_parallel(v, least);
            EXPECT_EQ(v, expected) << in.what << ", " << thread_parts(in.n, least) << " parts";
        }
}
