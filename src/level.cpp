// level.cpp -- level files: saving the board to and loading it from text.
#include "level.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base.hpp"
#include "board.hpp"

namespace tw {

int32_t n_loaded = -1;               // cells read by the last load, -1: none yet
cell** all_loaded_cells = nullptr;   // the last load's cells in file order

void release_load_index() {
    delete[] all_loaded_cells;
    all_loaded_cells = nullptr;
}

// ---- saving -----------------------------------------------------------------

void reassign_id_cell(cell* cl, int32_t* current, int32_t common) {
    if (!cl || cl->id == mark_renumbered) return;
    cl->unique_id = *current;
    (*current)++;
    cl->id = mark_renumbered;
    for (int k = 1; k <= 4; k++) reassign_id_cell(next_slot(cl, k), current, common);
}

void reassign_ids() {
    int32_t p = 1;
    reassign_id_cell(start, &p, start->id);
}

// The first error of the save in progress; writing goes on after it so that
// every renumbered cell still ends up marked as written.
static int write_errno = 0;

static void note_error(int err) {
    if (write_errno == 0) write_errno = err ? err : EIO;
}

void write_cell(FILE* file, cell* cl, int32_t global_id) {
    if (!cl || cl->id != global_id) return;
    std::printf("saving cell %d\n", cl->unique_id);
    cl->id = global_id + 1;
    const int star = cl->star_allowed ? 1 : 0;
    if (std::fprintf(file, "%d,%d,%d,%d,%d[", cl->unique_id, static_cast<int>(cl->type), cl->coord_x, cl->coord_y, star) < 0)
        note_error(errno);
    std::printf("%d,%d,%d,%d,%d[", cl->unique_id, static_cast<int>(cl->type), cl->coord_x, cl->coord_y, star);
    for (int k = 1; k <= 4; k++) {
        cell* next = next_slot(cl, k);
        if (!next) continue;
        if (std::fprintf(file, "%d,", next->unique_id) < 0) note_error(errno);
        std::printf("%d,", next->unique_id);
    }
    if (std::fputs("]\n", file) < 0) note_error(errno);
    std::puts("]");
    for (int k = 1; k <= 4; k++) write_cell(file, next_slot(cl, k), global_id);
}

// A replaced level file keeps its permissions; a new one gets the usual ones.
static void give_mode(int fd, const char* filename) {
    struct stat st;
    mode_t mode;
    if (stat(filename, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    (void)fchmod(fd, mode);
}

static void report_save_failure(const char* filename, int err) {
    std::fprintf(stderr, "Unable to save level file %s : %s\n", filename, std::strerror(err));
}

// The board goes to a temporary file beside the target, which replaces the
// target only once everything is on disk: a failed save leaves the old file.
bool save(const char* filename) {
    std::string tmp = std::string(filename) + ".tmp-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        report_save_failure(filename, errno);
        return false;
    }
    give_mode(fd, filename);
    FILE* file = fdopen(fd, "w");
    if (!file) {
        int err = errno;
        close(fd);
        unlink(tmp.c_str());
        report_save_failure(filename, err);
        return false;
    }
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);

    write_errno = 0;
    reassign_ids();
    write_cell(file, start, start->id);
    if (std::fflush(file) != 0) note_error(errno);
    if (fsync(fileno(file)) != 0) note_error(errno);
    if (std::fclose(file) != 0) note_error(errno);
    if (write_errno == 0 && std::rename(tmp.c_str(), filename) != 0) note_error(errno);
    if (write_errno != 0) {
        unlink(tmp.c_str());
        report_save_failure(filename, write_errno);
        return false;
    }
    return true;
}

// ---- loading ----------------------------------------------------------------

namespace {

// One line as read, before anything of the board changes.
struct loaded_line {
    int32_t unique_id, type, x, y;
    bool star;
    size_t first_successor;  // its successors: successors[first_successor ..] up to the next line's
};

bool read_whole_file(const char* filename, std::vector<unsigned char>* bytes, int* err) {
    FILE* file = std::fopen(filename, "rb");
    if (!file) {
        *err = errno;
        return false;
    }
    unsigned char chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    *err = errno ? errno : EIO;
    std::fclose(file);
    return !failed;
}

// "Unable to load level file NAME : [line N : ]reason" on standard error; line 0 names none.
__attribute__((format(printf, 3, 4))) void report_load_failure(const char* filename, int32_t line, const char* fmt, ...) {
    std::fprintf(stderr, "Unable to load level file %s : ", filename);
    if (line > 0) std::fprintf(stderr, "line %d : ", line);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

}  // namespace

// Reads and checks the whole file first, then replaces the board in one go, so
// a refused file changes nothing.
bool load(const char* filename) {
    std::vector<unsigned char> bytes;
    int err = 0;
    if (!read_whole_file(filename, &bytes, &err)) {
        report_load_failure(filename, 0, "%s", std::strerror(err));
        return false;
    }
    text_cursor in = make_cursor(bytes.data(), bytes.size());
    const int32_t n = line_count(in) - 1;
    if (n <= 0) {
        report_load_failure(filename, 0, "it holds no complete line (every line ends with a newline)");
        return false;
    }

    std::vector<loaded_line> lines(static_cast<size_t>(n));
    std::vector<int32_t> successors;
    auto read_number = [&](int32_t* value) {
        int32_t at = in.line;
        *value = get_integer(&in);
        if (!in.out_of_range) return true;
        report_load_failure(filename, at, "a number does not fit in 32 bits");
        return false;
    };
    for (int32_t i = 0; i < n; i++) {
        loaded_line& ln = lines[static_cast<size_t>(i)];
        int32_t star;
        if (!read_number(&ln.unique_id) || !read_number(&ln.type) || !read_number(&ln.x) || !read_number(&ln.y) ||
            !read_number(&star))
            return false;
        ln.star = star != 0;
        ln.first_successor = successors.size();
        for (;;) {
            int32_t at = in.line, v;
            if (!read_number(&v)) return false;
            if (v <= 0) break;
            if (v > n) {
                report_load_failure(filename, at, "successor %d names no line (the file has %d lines)", v, n);
                return false;
            }
            successors.push_back(v);
        }
        if (i < n - 1) terminate_line(&in);
    }

    // From here on nothing can be refused.
    cell** index = new cell*[static_cast<size_t>(n)];
    board_cells.reserve(static_cast<size_t>(n));
    release_cells_except_start();
    release_load_index();
    all_loaded_cells = index;
    n_loaded = n;
    // Every loaded cell carries start's mark: never the writer's 60000 and
    // never the stamp the next frame derives from start's mark.
    index[0] = start;
    for (int32_t i = 1; i < n; i++) {
        cell* cl = new_cell();
        cl->id = start->id;
        cl->meta = "none";
        index[i] = cl;
    }

    std::printf("Loading %d lines...\n", n);
    for (int32_t i = 0; i < n; i++) {
        std::printf("%d\n", i);
        const loaded_line& ln = lines[static_cast<size_t>(i)];
        cell* cl = index[i];
        cl->unique_id = ln.unique_id;
        cl->type = static_cast<CELLTYPE>(ln.type);
        cl->coord_x = ln.x;
        cl->coord_y = ln.y;
        cl->star_allowed = ln.star;
        size_t end = i + 1 < n ? lines[static_cast<size_t>(i) + 1].first_successor : successors.size();
        for (size_t s = ln.first_successor; s < end; s++) link_cells(cl, index[successors[s] - 1]);
    }
    current = start;
    edit_cell_count = n;
    return true;
}

}  // namespace tw
