// level.cpp -- level files: saving the board to and loading it from text.
#include "level.hpp"

#include <cerrno>
#include <charconv>
#include <memory>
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

// ---- buffered text ----------------------------------------------------------

namespace {

// Text gathered in memory and handed to a stream in large blocks: the file
// and the console echo each cost a few writes, not one per number.
class text_out {
  public:
    explicit text_out(FILE* stream) : stream_(stream) { buf_.reset(new char[capacity]); }
    ~text_out() { flush(); }
    text_out(const text_out&) = delete;
    text_out& operator=(const text_out&) = delete;

    void put(const char* s, size_t n) {
        if (n > capacity - len_) flush();
        std::memcpy(buf_.get() + len_, s, n);
        len_ += n;
    }
    void put(char c) {
        if (len_ == capacity) flush();
        buf_[len_++] = c;
    }
    void put_int(int32_t v) {
        char text[12];
        auto r = std::to_chars(text, text + sizeof text, v);
        put(text, static_cast<size_t>(r.ptr - text));
    }
    void flush() {
        if (len_ > 0 && std::fwrite(buf_.get(), 1, len_, stream_) != len_ && err_ == 0) err_ = errno ? errno : EIO;
        len_ = 0;
    }
    // The error of the first write the stream refused, 0 when none did.
    int error() const { return err_; }

  private:
    static constexpr size_t capacity = size_t{1} << 18;
    FILE* stream_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
    int err_ = 0;
};

}  // namespace

// ---- saving -----------------------------------------------------------------

// Both walks below are the recursive pre-order (successor slots 1..4, a cell
// at its first arrival) run on a stack of (cell, next slot to try): a board
// of any depth needs no call stack. A slot's cell is tested when the walk
// gets to it, after the slots before it are done, as a recursive call would.
namespace {

struct walk_stack {
    std::vector<cell*> cells;
    std::vector<uint8_t> next;
    void push(cell* cl) {
        cells.push_back(cl);
        next.push_back(1);
    }
    bool empty() const { return cells.empty(); }
    // The top cell's next slot k >= its mark whose cell passes `fresh`, or
    // null (and the top is popped) when none is left.
    template <class Fresh>
    cell* advance(Fresh fresh) {
        static cell* cell::* const slots[5] = {nullptr, &cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4};
        cell* top = cells.back();
        for (int k = next.back(); k <= 4; k++) {
            cell* n = top->*slots[k];
            if (n && fresh(n)) {
                next.back() = static_cast<uint8_t>(k + 1);
                return n;
            }
        }
        cells.pop_back();
        next.pop_back();
        return nullptr;
    }
};

}  // namespace

void reassign_id_cell(cell* cl, int32_t* current, int32_t common) {
    (void)common;
    auto fresh = [](const cell* c) { return c->id != mark_renumbered; };
    if (!cl || !fresh(cl)) return;
    auto number = [&](cell* c) {
        c->unique_id = *current;
        (*current)++;
        c->id = mark_renumbered;
    };
    walk_stack stack;
    number(cl);
    stack.push(cl);
    while (!stack.empty())
        if (cell* n = stack.advance(fresh)) {
            number(n);
            stack.push(n);
        }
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

// Decimal, with a leading "-" when negative, as printf's "%d" writes it.
static char* format_int(char* p, int32_t v) {
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (v < 0) *p++ = '-';
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

// "saving cell N" and the cell's line on the console, the line in the file.
static void write_one(text_out& file, text_out& echo, cell* cl, int32_t global_id) {
    echo.put("saving cell ", 12);
    echo.put_int(cl->unique_id);
    echo.put('\n');
    cl->id = global_id + 1;
    char line[16 * 12];  // nine numbers of at most 11 characters and their separators
    char* p = line;
    auto num = [&](int32_t v, char after) {
        p = format_int(p, v);
        *p++ = after;
    };
    num(cl->unique_id, ',');
    num(static_cast<int32_t>(cl->type), ',');
    num(cl->coord_x, ',');
    num(cl->coord_y, ',');
    num(cl->star_allowed ? 1 : 0, '[');
    for (cell* next : {cl->next_1, cl->next_2, cl->next_3, cl->next_4})
        if (next) num(next->unique_id, ',');
    *p++ = ']';
    *p++ = '\n';
    file.put(line, static_cast<size_t>(p - line));
    echo.put(line, static_cast<size_t>(p - line));
}

void write_cell(FILE* file, cell* cl, int32_t global_id) {
    auto fresh = [global_id](const cell* c) { return c->id == global_id; };
    if (!cl || !fresh(cl)) return;
    text_out out(file), echo(stdout);
    walk_stack stack;
    write_one(out, echo, cl, global_id);
    stack.push(cl);
    while (!stack.empty())
        if (cell* n = stack.advance(fresh)) {
            write_one(out, echo, n, global_id);
            stack.push(n);
        }
    out.flush();
    if (out.error()) note_error(out.error());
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

__attribute__((always_inline)) static inline int32_t read_integer(text_cursor* in) {
    const unsigned char* p = in->pos;
    const unsigned char* const end = in->end;
    if (p == end) return 0;
    unsigned c = *p++;
    bool negative = false;
    if (c == '-') {
        negative = true;
        if (p == end) {
            in->pos = p;
            return 0;
        }
        c = *p++;
    }
    // Past 2^31 the exact value no longer matters, only that it is too big.
    const uint64_t cap = uint64_t{1} << 31;
    uint64_t value = 0;
    bool ended = false;  // the digits ran to the end: no byte after them to consume
    while (c - '0' < 10u) {
        if (value <= cap) value = value * 10 + (c - '0');
        if (p == end) {
            ended = true;
            break;
        }
        c = *p++;
    }
    if (!ended && c == '\n') in->line++;
    in->pos = p;
    int64_t v = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    return narrow_read(in, v);
}

int32_t load_integer(text_cursor* in) { return read_integer(in); }

namespace {

// One line's numbers as read, before anything of the board changes; its
// star flag and successors are kept beside it, so a big file costs little
// more than its cells.
struct loaded_line {
    int32_t unique_id, type, x, y;
};

// Reads the whole file in one go where its size is known up front.
bool read_whole_file(const char* filename, std::vector<unsigned char>* bytes, int* err) {
    FILE* file = std::fopen(filename, "rb");
    if (!file) {
        *err = errno;
        return false;
    }
    struct stat st;
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes->resize(static_cast<size_t>(st.st_size));
        bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file));
    }
    // Whatever is left (a file still growing, a pipe) comes in chunks.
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

bool successors_full(const cell* cl) { return cl->next_1 && cl->next_2 && cl->next_3 && cl->next_4; }
bool predecessors_full(const cell* cl) { return cl->prev_1 && cl->prev_2 && cl->prev_3 && cl->prev_4; }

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
    std::vector<bool> stars(static_cast<size_t>(n));
    // Every line's successors, each list ended by a 0.
    std::vector<int32_t> successors;
    successors.reserve(static_cast<size_t>(n) * 2);
    auto read_number = [&](int32_t* value) {
        int32_t at = in.line;
        *value = read_integer(&in);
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
        stars[static_cast<size_t>(i)] = star != 0;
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
        successors.push_back(0);
        if (i < n - 1) terminate_line(&in);
    }
    std::vector<unsigned char>().swap(bytes);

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
    new_cells(static_cast<size_t>(n) - 1, index + 1);
    for (int32_t i = 0; i < n; i++) {
        cell* cl = index[i];
        if (i > 0) {
            cl->id = start->id;
            cl->meta = "none";
        }
        const loaded_line& ln = lines[static_cast<size_t>(i)];
        cl->unique_id = ln.unique_id;
        cl->type = static_cast<CELLTYPE>(ln.type);
        cl->coord_x = ln.x;
        cl->coord_y = ln.y;
        cl->star_allowed = stars[static_cast<size_t>(i)];
    }
    std::vector<loaded_line>().swap(lines);

    text_out echo(stdout);
    echo.put("Loading ", 8);
    echo.put_int(n);
    echo.put(" lines...\n", 10);
    size_t s = 0;
    for (int32_t i = 0; i < n; i++) {
        echo.put_int(i);
        echo.put('\n');
        cell* cl = index[i];
        for (; successors[s] != 0; s++) {
            cell* child = index[successors[s] - 1];
            // The complaint about a full slot follows everything echoed so far.
            if (successors_full(cl) || predecessors_full(child)) {
                echo.flush();
                std::fflush(stdout);
            }
            link_cells(cl, child);
        }
        s++;
    }
    current = start;
    edit_cell_count = n;
    return true;
}

}  // namespace tw
