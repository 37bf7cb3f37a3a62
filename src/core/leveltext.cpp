// leveltext.cpp -- the level text in memory: parsing, checking, formatting.
#include "leveltext.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "levelformat.hpp"
#include "memory.hpp"
#include "parallel.hpp"

namespace tw {

// ---- buffered output ------------------------------------------------------

void buffered_out::put(const char* s, size_t n) {
    if (n > capacity - len_) flush();
    if (n > capacity) {
        std::fwrite(s, 1, n, stream_);
        return;
    }
    std::memcpy(buf_.get() + len_, s, n);
    len_ += n;
}

void buffered_out::put_int(int32_t v) {
    char text[12];
    auto r = std::to_chars(text, text + sizeof text, v);
    put(text, static_cast<size_t>(r.ptr - text));
}

void buffered_out::flush() {
    if (len_ > 0) std::fwrite(buf_.get(), 1, len_, stream_);
    len_ = 0;
}

// ---- formatting -----------------------------------------------------------

namespace {
char* format_int(char* p, int32_t v);
}

char* format_line(char* p, const cell* cl) {
    auto num = [&p](int32_t v, char after) {
        p = format_int(p, v);
        *p++ = after;
    };
    num(cl->unique_id, ',');
    num(static_cast<int32_t>(cl->type), ',');
    num(cl->coord_x, ',');
    num(cl->coord_y, ',');
    *p++ = cl->star_allowed ? '1' : '0';
    *p++ = '[';
    for (const cell* next : {cl->next_1, cl->next_2, cl->next_3, cl->next_4})
        if (next) num(next->unique_id, ',');
    *p++ = ']';
    *p++ = '\n';
    return p;
}

char* echo_text(char* p, const cell* cl, const char* line, size_t n) {
    std::memcpy(p, "saving cell ", 12);
    p = format_int(p + 12, cl->unique_id);
    *p++ = '\n';
    std::memcpy(p, line, n);
    return p + n;
}

namespace {

// One thread's share of a round: its cells' lines and their echo.
struct format_share {
    std::unique_ptr<char[]> text, echo;
    size_t text_len = 0, echo_len = 0;
};

void format_range(cell* const* order, size_t from, size_t to, int32_t global_id, format_share* out) {
    char* text = out->text.get();
    char* echo = out->echo.get();
    // The walk's order is all over memory: ask for cells, then for their
    // successors (whose numbers the line lists), well before they are needed.
    constexpr size_t ahead = 16;
    for (size_t k = from; k < to; k++) {
        if (k + 2 * ahead < to) __builtin_prefetch(order[k + 2 * ahead]);
        if (k + ahead < to) {
            const cell* soon = order[k + ahead];
            for (const cell* next : {soon->next_1, soon->next_2, soon->next_3, soon->next_4})
                if (next) __builtin_prefetch(next);
        }
        cell* cl = order[k];
        cl->id = global_id + 1;
        char* const line = text;
        text = format_line(text, cl);
        if (echo) echo = echo_text(echo, cl, line, static_cast<size_t>(text - line));
    }
    out->text_len = static_cast<size_t>(text - out->text.get());
    out->echo_len = echo ? static_cast<size_t>(echo - out->echo.get()) : 0;
}

}  // namespace

bool format_ordered(cell* const* order, size_t count, int32_t global_id, FILE* echo, text_writer write,
                    void* context) {
    // A big board's lines are made by several threads, a round at a time,
    // and written in order by this one: formatting waits on cells scattered
    // in memory, and threads wait in parallel.
    const size_t share_cells = round_share();
    std::vector<format_share> shares(thread_parts(count + share_cells - 1, share_cells));
    // Room for the longest lines; pages never written cost nothing.
    const size_t room = std::max<size_t>(1, std::min(share_cells, count));
    for (format_share& sh : shares) {
        sh.text.reset(new char[room * max_line_bytes]);
        if (echo) sh.echo.reset(new char[room * max_echo_bytes]);
    }
    bool writing = true;
    for (size_t at = 0; at < count; at += shares.size() * share_cells) {
        const size_t round = std::min(count - at, shares.size() * share_cells);
        const size_t parts = std::min(shares.size(), (round + share_cells - 1) / share_cells);
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(round, parts, k);
            format_range(order, at + from, at + to, global_id, &shares[k]);
        });
        for (format_share& sh : shares) {
            if (sh.text_len) writing = writing && write(context, sh.text.get(), sh.text_len);
            if (sh.echo_len) std::fwrite(sh.echo.get(), 1, sh.echo_len, echo);
            sh.text_len = sh.echo_len = 0;
        }
    }
    return writing;
}

namespace {

// Decimal, with a leading "-" when negative, as printf's "%d" writes it.
// Two digits a step: the save formats millions of numbers.
char* format_int(char* p, int32_t v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (v < 0) *p++ = '-';
    int n = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : u < 10000 ? 4 : u < 100000 ? 5 : u < 1000000 ? 6
          : u < 10000000 ? 7 : u < 100000000 ? 8 : u < 1000000000 ? 9 : 10;
    char* q = p + n;
    while (u >= 100) {
        const uint32_t r = u % 100;
        u /= 100;
        q -= 2;
        q[0] = pairs[2 * r];
        q[1] = pairs[2 * r + 1];
    }
    if (u >= 10) {
        q[-2] = pairs[2 * u];
        q[-1] = pairs[2 * u + 1];
    } else {
        q[-1] = static_cast<char>('0' + u);
    }
    return p + n;
}

void format_one(std::string* text, buffered_out* echo, cell* cl, int32_t global_id) {
    cl->id = global_id + 1;
    char line[max_line_bytes];
    char* p = format_line(line, cl);
    text->append(line, static_cast<size_t>(p - line));
    if (echo) {
        char said[max_echo_bytes];
        echo->put(said, static_cast<size_t>(echo_text(said, cl, line, static_cast<size_t>(p - line)) - said));
    }
}

}  // namespace

void format_cells(cell* cl, int32_t global_id, std::string* text, FILE* echo) {
    auto fresh = [global_id](const cell* c) { return c->id == global_id; };
    if (!cl || !fresh(cl)) return;
    std::unique_ptr<buffered_out> out;
    if (echo) out.reset(new buffered_out(echo));
    preorder_stack stack;
    format_one(text, out.get(), cl, global_id);
    stack.push(cl);
    while (!stack.empty())
        if (cell* n = stack.advance(fresh)) {
            format_one(text, out.get(), n, global_id);
            stack.push(n);
        }
}

// ---- parsing --------------------------------------------------------------

namespace {

bool digit(unsigned c) { return c - '0' < 10u; }

// Whether the text at p is a line in the form a save writes. On a mismatch
// *column (1-based) and *expected say where and what the form wanted.
bool saved_form(const unsigned char* p, const unsigned char* end, size_t* column, const char** expected) {
    const unsigned char* const begin = p;
    auto fail = [&](const unsigned char* at, const char* what) {
        *column = static_cast<size_t>(at - begin) + 1;
        *expected = what;
        return false;
    };
    // No sign but a "-" where negatives may be, no leading zero, no "-0", not 0 for a successor.
    auto number = [&](bool negative, bool positive) {
        const unsigned char* s = p;
        if (negative && p < end && *p == '-') p++;
        if (p == end || !digit(*p)) return false;
        if (*p == '0' && (p != s || positive || (p + 1 < end && digit(p[1])))) return false;
        while (p < end && digit(*p)) p++;
        return true;
    };
    auto take = [&](unsigned char c) {
        if (p == end || *p != c) return false;
        p++;
        return true;
    };
    for (int field = 0; field < 4; field++) {
        const unsigned char* at = p;
        if (!number(true, false)) return fail(at, "a plain decimal number");
        if (!take(',')) return fail(p, "','");
    }
    if (p == end || (*p != '0' && *p != '1')) return fail(p, "a star flag 0 or 1");
    p++;
    if (!take('[')) return fail(p, "'['");
    while (p == end || *p != ']') {
        const unsigned char* at = p;
        if (!number(false, true)) return fail(at, "a successor number or ']'");
        if (!take(',')) return fail(p, "','");
    }
    p++;
    if (!take('\n')) return fail(p, "a newline right after ']'");
    return true;
}

// A line in the form a save writes, read as the loading rules read it, when
// every number also fits in 32 bits, no successor names a line past `n` and
// there are four successors at most: then nothing about it is to be said.
// Needs a newline at or after p (it stops every scan). Returns the byte after
// the line's newline, or null on the first byte that deviates; then the rules'
// own reading takes the line from its start.
struct plain_line {
    int32_t field[5];
    int32_t succ[4];
    int count;
};

__attribute__((always_inline)) inline const unsigned char* read_plain_line(const unsigned char* p, int32_t n,
                                                                           plain_line* out) {
    // No sign but a "-" where negatives may be, no leading zero, no "-0", not 0 for a successor.
    auto number = [&p](bool negative, bool positive, int64_t* v) {
        bool minus = false;
        if (negative && *p == '-') {
            minus = true;
            p++;
        }
        if (*p == '0') {
            if (minus || positive) return false;
            p++;
            *v = 0;
            return !digit(*p);
        }
        if (!digit(*p)) return false;
        uint64_t u = *p++ - '0';
        for (int k = 1; digit(*p); k++) {
            if (k == 10) return false;
            u = u * 10 + (*p++ - '0');
        }
        if (u > (minus ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) return false;
        *v = minus ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
        return true;
    };
    int64_t v;
    for (int f = 0; f < 4; f++) {
        if (!number(true, false, &v) || *p != ',') return nullptr;
        p++;
        out->field[f] = static_cast<int32_t>(v);
    }
    if ((*p != '0' && *p != '1') || p[1] != '[') return nullptr;
    out->field[4] = *p - '0';
    p += 2;
    int count = 0;
    while (*p != ']') {
        if (count == 4 || !number(false, true, &v) || v > n || *p != ',') return nullptr;
        p++;
        out->succ[count++] = static_cast<int32_t>(v);
    }
    if (p[1] != '\n') return nullptr;
    out->count = count;
    return p + 2;
}

std::string describe_byte(const unsigned char* p, const unsigned char* end) {
    if (p >= end) return "the end of the file";
    unsigned c = *p;
    if (c == '\n') return "the end of the line";
    if (c == ' ') return "a space";
    if (c == '\t') return "a tab";
    if (c == '\r') return "a carriage return";
    if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    char hex[16];
    std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
    return hex;
}

bool starts_like_a_line(const unsigned char* p, const unsigned char* end) {
    if (p < end && *p == '-') p++;
    if (p == end || !digit(*p)) return false;
    while (p < end && digit(*p)) p++;
    return p < end && *p == ',';
}

// Whether any complete line (before `cut`) begins with a number and a comma.
bool any_line_like_a_line(const unsigned char* p, const unsigned char* cut) {
    while (p < cut) {
        const auto* nl = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(cut - p)));
        if (!nl) return false;
        if (starts_like_a_line(p, nl)) return true;
        p = nl + 1;
    }
    return false;
}

std::string read_as(const staged_line& ln, bool star, const int32_t* succ, size_t count) {
    std::string s = std::to_string(ln.unique_id) + "," + std::to_string(ln.type) + "," + std::to_string(ln.x) + "," +
                    std::to_string(ln.y) + "," + (star ? "1" : "0") + "[";
    for (size_t k = 0; k < count; k++) s += std::to_string(succ[k]) + ",";
    return s + "]";
}

// The first byte 0xFF (*cut; the end when there is none) and the newlines
// before it, by several threads for a big text.
int64_t newlines_before_cut(const unsigned char* data, size_t size, const unsigned char** cut) {
    struct piece {
        const unsigned char* ff;
        int64_t newlines;
    };
    const size_t parts = thread_parts(size, text_share);
    std::vector<piece> pieces(parts);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(size, parts, k);
        const auto* ff = to > from ? static_cast<const unsigned char*>(std::memchr(data + from, 0xFF, to - from)) : nullptr;
        bool stopped = false;
        const int64_t count = count_newlines(data + from, static_cast<size_t>((ff ? ff : data + to) - (data + from)), &stopped);
        pieces[k] = {ff, count};
    });
    int64_t newlines = 0;
    *cut = data + size;
    for (const piece& pc : pieces) {
        newlines += pc.newlines;
        if (pc.ff) {
            *cut = pc.ff;
            break;
        }
    }
    return newlines;
}

// Lines of a big text read by several threads, each from a line start of
// its own, as long as every line is a plain one: a line in the saved form
// is one cell, so where each piece's lines go is known from the newlines
// before it. Fills out's lines, stars and successors for lines [0, r) and
// returns r: the first line some piece could not read so (*resume: where it
// starts), or n. The reading by the rules goes on from there. [data, tail)
// holds the n lines.
int32_t read_plain_lines_in_parallel(const unsigned char* data, const unsigned char* tail, int32_t n,
                                     staged_level* out, const unsigned char** resume) {
    const size_t pieces = thread_parts(static_cast<size_t>(n), thread_share);
    if (pieces < 2) return 0;
    struct piece {
        const unsigned char* begin;
        const unsigned char* stop = nullptr;  // the first line not read
        int32_t first = 0, read = 0;          // its first line, and the lines it read
        std::vector<int32_t> successors, starred;
    };
    std::vector<piece> parts(pieces);
    const std::vector<const unsigned char*> begins = line_pieces(data, tail, pieces);
    for (size_t k = 0; k < pieces; k++) parts[k].begin = begins[k];
    auto end_of = [&](size_t k) { return k + 1 < pieces ? parts[k + 1].begin : tail; };
    for_parts(pieces, [&](size_t k) {
        bool stopped = false;
        parts[k].read = static_cast<int32_t>(count_newlines(parts[k].begin, static_cast<size_t>(end_of(k) - parts[k].begin), &stopped));
    });
    for (size_t k = 1; k < pieces; k++) parts[k].first = parts[k - 1].first + parts[k - 1].read;
    for_parts(pieces, [&](size_t k) {
        piece& pc = parts[k];
        const int32_t last = pc.first + pc.read;
        int32_t i = pc.first;
        const unsigned char* p = pc.begin;
        try {
            pc.successors.reserve(static_cast<size_t>(pc.read) * 3);
            for (plain_line pl; i < last; i++) {
                const unsigned char* next = read_plain_line(p, n, &pl);
                if (!next) break;
                out->lines[static_cast<size_t>(i)] = {pl.field[0], pl.field[1], pl.field[2], pl.field[3]};
                if (pl.field[4]) pc.starred.push_back(i);
                pc.successors.insert(pc.successors.end(), pl.succ, pl.succ + pl.count);
                pc.successors.push_back(0);
                p = next;
            }
        } catch (const std::bad_alloc&) {
            // This piece's line i on is left to the reading by the rules.
        }
        pc.read = i - pc.first;
        pc.stop = p;
    });
    int32_t r = 0;
    *resume = tail;
    for (size_t k = 0; k < pieces; k++) {
        const piece& pc = parts[k];
        out->successors.insert(out->successors.end(), pc.successors.begin(), pc.successors.end());
        for (int32_t i : pc.starred) out->stars[static_cast<size_t>(i)] = true;
        r = pc.first + pc.read;
        if (r < (k + 1 < pieces ? parts[k + 1].first : n)) {
            *resume = pc.stop;
            break;
        }
    }
    return r;
}

}  // namespace

bool parse_level(const unsigned char* data, size_t size, staged_level* out, level_check* check,
                 size_t keep_warnings) {
    auto warn = [&](int32_t line, std::string message) {
        check->warnings++;
        if (check->problems.size() < keep_warnings)
            check->problems.push_back({line, std::move(message), problem_severity::warning});
    };
    auto refuse = [&](int32_t line, std::string message) {
        check->problems.push_back({line, std::move(message), problem_severity::error});
        check->refused = true;
        return false;
    };

    text_cursor in = make_cursor(data, size);
    const unsigned char* const end = data + size;
    const unsigned char* cut = end;
    const int64_t newlines = newlines_before_cut(data, size, &cut);
    // As line_count counts: the newlines before the first 0xFF, plus 1.
    const int32_t counted = newlines >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(newlines + 1);
    if (counted == INT32_MAX) return refuse(0, "it has more lines than a board can hold");
    const int32_t n = counted - 1;
    if (n <= 0) return refuse(0, "it holds no complete line (every line ends with a newline)");
    if (!any_line_like_a_line(data, cut))
        return refuse(0, "no line in it has the form of a saved level (N,T,X,Y,S[...])");

    out->n = n;
    out->lines.clear();
    out->lines.reserve(static_cast<size_t>(n));
    prefer_huge_pages(out->lines.data(), static_cast<size_t>(n) * sizeof(staged_line));
    // Not cleared: every line is written as it is read.
    out->lines.resize(static_cast<size_t>(n));
    out->stars.assign(static_cast<size_t>(n), false);
    // Room for four successors a line: pages never reached cost nothing,
    // and a list that outgrows it never needs to be copied.
    out->successors.clear();
    out->successors.reserve(static_cast<size_t>(n) * 5);
    prefer_huge_pages(out->successors.data(), static_cast<size_t>(n) * 5 * sizeof(int32_t));

    // What follows the last complete line, said when the reading gets there.
    const auto* last_nl = static_cast<const unsigned char*>(memrchr(data, '\n', static_cast<size_t>(cut - data)));
    const unsigned char* const tail = last_nl ? last_nl + 1 : data;
    bool tail_said = false;
    auto tail_warning = [&] {
        if (tail_said) return;
        tail_said = true;
        if (cut < end)
            warn(n + 1, tail < cut ? "a byte 0xFF at column " + std::to_string(cut - tail + 1) +
                                         " ends the level: this line and the rest of the file are ignored"
                                   : std::string("a byte 0xFF ends the level here: the rest of the file is ignored"));
        else if (tail < end)
            warn(n + 1, "an incomplete last line (no newline at its end) is ignored");
    };

    std::string notes;  // what a line's links did that a saved file's never do
    std::vector<int32_t> dropped;
    auto list = [](const std::vector<int32_t>& v) {
        std::string s;
        for (int32_t x : v) s += (s.empty() ? "" : ", ") + std::to_string(x);
        return s;
    };
    int32_t i = 0;
    if (tail > data) {
        const unsigned char* resume = data;
        i = read_plain_lines_in_parallel(data, tail, n, out, &resume);
        if (i > 0) {
            // Where the reading by the rules would be after those lines (it
            // leaves the last line's newline unread).
            in.pos = i < n ? resume : tail - 1;
            in.line = i < n ? i + 1 : n;
        }
    }
    for (; i < n; i++) {
        const unsigned char* const first = in.pos;
        // Earlier lines took in so much that this cell reads the tail: it is
        // not ignored, and this cell's own warning says how it was read.
        if (first >= tail) tail_said = true;
        int32_t line = in.line;
        staged_line& ln = out->lines[static_cast<size_t>(i)];
        plain_line plain;
        if (first < tail) {
            if (const unsigned char* next = read_plain_line(first, n, &plain)) {
                ln = {plain.field[0], plain.field[1], plain.field[2], plain.field[3]};
                if (plain.field[4]) out->stars[static_cast<size_t>(i)] = true;
                out->successors.insert(out->successors.end(), plain.succ, plain.succ + plain.count);
                out->successors.push_back(0);
                // As the rules leave it: the last line's newline is not read.
                if (i < n - 1) {
                    in.pos = next;
                    in.line++;
                } else {
                    in.pos = next - 1;
                }
                continue;
            }
        }
        int32_t star = 0;
        int32_t* const fields[5] = {&ln.unique_id, &ln.type, &ln.x, &ln.y, &star};
        for (int32_t* f : fields) {
            int32_t at = in.line;
            *f = get_integer(&in);
            if (in.out_of_range) return refuse(at, "a number does not fit in 32 bits");
        }
        out->stars[static_cast<size_t>(i)] = star != 0;
        const size_t listed = out->successors.size();
        int children = 0;
        for (;;) {
            int32_t at = in.line;
            int32_t v = get_integer(&in);
            if (in.out_of_range) return refuse(at, "a number does not fit in 32 bits");
            if (v <= 0) break;
            if (v > n)
                return refuse(at, "successor " + std::to_string(v) + " names no line (the file has " +
                                      std::to_string(n) + (n == 1 ? " line)" : " lines)"));
            out->successors.push_back(v);
            // A save writes four successors at most. (A fifth predecessor
            // is no warning: a board saved with one loads back the same.)
            if (children == 4)
                dropped.push_back(v);
            else
                children++;
        }
        if (!dropped.empty()) {
            notes += dropped.size() == 1 ? "; successor " + list(dropped) + " dropped: the cell has four already"
                                         : "; successors " + list(dropped) + " dropped: the cell has four already";
            dropped.clear();
        }
        const size_t count = out->successors.size() - listed;
        out->successors.push_back(0);
        if (i < n - 1) terminate_line(&in);

        size_t column = 0;
        const char* expected = nullptr;
        if (saved_form(first, end, &column, &expected)) {
            if (!notes.empty()) warn(line, notes.substr(2));
        } else {
            std::string read = read_as(ln, star != 0, out->successors.data() + listed, count);
            std::string msg;
            if (first == end) {
                // Reported on the file's last line: the cell is past all of them.
                msg = "no text is left for cell " + std::to_string(i + 1) + " (earlier lines took it in): read as " + read;
                line = in.line - (data[size - 1] == '\n' ? 1 : 0);
            } else {
                msg = "not in the saved form at column " + std::to_string(column) + " (" + expected + " expected, " +
                      describe_byte(first + column - 1, end) + " found); read as " + read;
            }
            // Newlines the cell's reading went through beyond its own line's.
            int32_t taken = first == end ? 0 : std::max(in.line - line - 1, 0);
            // The last cell may stop inside the line its list ran on into.
            if (i == n - 1 && first != end && in.line > line && in.pos[-1] != '\n') taken++;
            if (taken == 1)
                msg += "; line " + std::to_string(line + 1) + " taken into it";
            else if (taken > 1)
                msg += "; lines " + std::to_string(line + 1) + " to " + std::to_string(line + taken) + " taken into it";
            warn(line, msg + notes);
        }
        notes.clear();
    }

    // Unless a list ran on into it, the tail was never read.
    if (in.pos <= tail) tail_warning();
    return true;
}

std::vector<level_problem> check_level(const void* data, size_t size) {
    staged_level staged;
    level_check check;
    parse_level(static_cast<const unsigned char*>(data), size, &staged, &check, SIZE_MAX);
    return std::move(check.problems);
}

}  // namespace tw
