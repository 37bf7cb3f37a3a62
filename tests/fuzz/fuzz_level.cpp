// libFuzzer target: the level loader on arbitrary bytes. An accepted file
// must leave a sound board whose save survives a load and a second save
// byte for byte; a refused one must leave the fresh board as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.hpp"
#include "level.hpp"

using namespace tw;

namespace {

std::string work_dir;

void remove_work_dir() {
    for (const char* name : {"/level.csv", "/first.csv", "/second.csv"}) unlink((work_dir + name).c_str());
    rmdir(work_dir.c_str());
}

std::string path(const char* name) { return work_dir + "/" + name; }

void write_bytes(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

std::string read_bytes(const std::string& name) {
    std::string out;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) {
        std::perror(name.c_str());
        std::abort();
    }
    char buf[1 << 14];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
    std::fclose(f);
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "fuzz_level: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

void fresh() {
    release_load_index();
    n_loaded = -1;
    release_all_cells();
    edit_cell_count = 2;
    init_empty_board();
}

// The cells a load must build: one per newline before the end or a byte 0xFF.
int64_t expected_cells(const uint8_t* data, size_t size) {
    int64_t n = 0;
    for (size_t i = 0; i < size && data[i] != 0xFF; i++) n += data[i] == '\n';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The loader and the writer talk on standard output for every line;
    // sanitizer reports go to standard error, which stays.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    close(null);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-fuzz-level-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    work_dir = pattern;
    std::atexit(remove_work_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fresh();
    const cell* fresh_start = start;
    write_bytes(path("level.csv"), data, size);

    if (!load(path("level.csv").c_str())) {
        if (board_cells.size() != 1 || start != fresh_start || current != start || n_loaded != -1)
            fail("a refused load changed the board");
        for (int k = 1; k <= 4; k++)
            if (next_slot(start, k) || prev_slot(start, k)) fail("a refused load linked the start cell");
    } else {
        const int64_t want = expected_cells(data, size);
        if (n_loaded != want || static_cast<int64_t>(board_cells.size()) != want)
            fail("cells loaded", std::to_string(n_loaded) + " (" + std::to_string(board_cells.size()) +
                                     " owned), newlines " + std::to_string(want));
        if (start != fresh_start || current != start || edit_cell_count != n_loaded)
            fail("start, focus or numbering after the load");
        if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after load", bad);

        if (!save(path("first.csv").c_str())) fail("saving the loaded board failed");
        if (!load(path("first.csv").c_str())) fail("the saved file was refused");
        if (std::string bad = check_board(nullptr); !bad.empty()) fail("board after reload", bad);
        if (!save(path("second.csv").c_str())) fail("saving the reloaded board failed");
        std::string first = read_bytes(path("first.csv")), second = read_bytes(path("second.csv"));
        if (first != second) fail("save, load, save mismatch", "[" + first + "] vs [" + second + "]");
    }

    release_load_index();
    n_loaded = -1;
    release_all_cells();
    edit_cell_count = 2;
    return 0;
}
