// levelparse.cpp -- a level text read by the loading rules, with its problems.
#include "levelparse.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "memory.hpp"
#include "parallel.hpp"

namespace tw {

namespace {

// ---- sizing up the text ---------------------------------------------------------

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

// Room for n lines, and four successors a line: pages never reached cost
// nothing, and a list that outgrows it never needs to be copied.
void make_room(staged_level* out, int32_t n) {
    out->n = n;
    out->lines.clear();
    out->lines.reserve(static_cast<size_t>(n));
    prefer_huge_pages(out->lines.data(), static_cast<size_t>(n) * sizeof(line_fields));
    // Not cleared: every line is written as it is read.
    out->lines.resize(static_cast<size_t>(n));
    out->successors.clear();
    out->successors.reserve(static_cast<size_t>(n) * 5);
    prefer_huge_pages(out->successors.data(), static_cast<size_t>(n) * 5 * sizeof(int32_t));
}

// ---- plain lines, by pieces -------------------------------------------------------

// The lines of [data, tail) (n of them) read, by several threads for a big
// text, each piece from a line start of its own, as long as every line is a
// plain one: a line in the saved form is one cell, so where each piece's
// lines go is known from the newlines before it. Fills out's lines and
// successors for lines [0, r) and returns r: the first line some piece
// could not read so (*resume: where it starts), or n. The reading by the
// rules goes on from there.
int32_t read_plain_pieces(const unsigned char* data, const unsigned char* tail, int32_t n, staged_level* out,
                          const unsigned char** resume) {
    const size_t pieces = thread_parts(static_cast<size_t>(n), thread_share);
    // Each on its own cache line: a piece's appends change its list's end
    // all the time, and a neighbour's thread would wait on that line.
    struct alignas(64) piece {
        const unsigned char* begin;
        const unsigned char* stop = nullptr;  // the first line not read
        int32_t first = 0, read = 0;          // its first line, and the lines it read
        decltype(out->successors) successors;  // the first piece's go straight to out's
    };
    std::vector<piece> parts(pieces);
    const std::vector<const unsigned char*> begins = line_pieces(data, tail, pieces);
    for (size_t k = 0; k < pieces; k++) parts[k].begin = begins[k];
    // Each piece's lines: counted for all but the last, which has the rest.
    if (pieces > 1)
        for_parts(pieces - 1, [&](size_t k) {
            bool stopped = false;
            parts[k].read = static_cast<int32_t>(count_newlines(begins[k], static_cast<size_t>(begins[k + 1] - begins[k]), &stopped));
        });
    for (size_t k = 1; k < pieces; k++) parts[k].first = parts[k - 1].first + parts[k - 1].read;
    parts[pieces - 1].read = n - parts[pieces - 1].first;
    // Taken out of *out first: the first piece's appends keep changing the
    // cache line that holds it.
    line_fields* const lines = out->lines.data();
    for_parts(pieces, [&](size_t k) {
        piece& pc = parts[k];
        auto& list = k == 0 ? out->successors : pc.successors;
        const int32_t last = pc.first + pc.read;
        int32_t i = pc.first;
        const unsigned char* p = pc.begin;
        try {
            if (k > 0) list.reserve(static_cast<size_t>(pc.read) * 3);
            for (plain_line pl; i < last; i++) {
                const unsigned char* next = read_plain_line(p, n, &pl);
                if (!next) break;
                lines[i] = pl.fields;
                list.insert(list.end(), pl.succ, pl.succ + pl.count);
                list.push_back(0);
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
    size_t kept = 1;  // the pieces whose lists follow the first one's
    for (size_t k = 0; k < pieces; k++) {
        const piece& pc = parts[k];
        kept = k + 1;
        r = pc.first + pc.read;
        if (r < (k + 1 < pieces ? parts[k + 1].first : n)) {
            *resume = pc.stop;
            break;
        }
    }
    // Each list to its place behind the one before, all at once: the room
    // is reserved for four successors a line, so nothing moves, and it is
    // not cleared first.
    std::vector<size_t> at(kept + 1, out->successors.size());
    for (size_t k = 1; k < kept; k++) at[k + 1] = at[k] + parts[k].successors.size();
    out->successors.resize(at[kept]);
    int32_t* const all = out->successors.data();
    if (kept > 1)
        for_parts(kept - 1, [&](size_t k) {
            const auto& list = parts[k + 1].successors;
            std::copy(list.begin(), list.end(), all + at[k + 1]);
        });
    return r;
}

// ---- lines by the rules -----------------------------------------------------------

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

std::string number_list(const std::vector<int32_t>& v) {
    std::string s;
    for (int32_t x : v) s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

// One parse: the text, where the reading is, and what it found.
struct parse {
    const unsigned char* data;
    const unsigned char* end;
    const unsigned char* cut;   // the first byte 0xFF, or the end
    const unsigned char* tail;  // after the last complete line before the cut
    int32_t n;                  // complete lines before the cut: the cells
    text_cursor in;
    staged_level* out;
    level_check* check;
    size_t keep_warnings;
    bool tail_said = false;

    void warn(int32_t line, std::string message) {
        check->warnings++;
        if (check->stream)
            check->stream({line, std::move(message), problem_severity::warning});
        else if (check->problems.size() < keep_warnings)
            check->problems.push_back({line, std::move(message), problem_severity::warning});
    }
    bool refuse(int32_t line, std::string message) {
        check->problems.push_back({line, std::move(message), problem_severity::error});
        check->refused = true;
        return false;
    }
    // What follows the last complete line, said once, when the reading gets there.
    void tail_warning() {
        if (tail_said) return;
        tail_said = true;
        if (cut < end)
            warn(n + 1, tail < cut ? "a byte 0xFF at column " + std::to_string(cut - tail + 1) +
                                         " ends the level: this line and the rest of the file are ignored"
                                   : std::string("a byte 0xFF ends the level here: the rest of the file is ignored"));
        else if (tail < end)
            warn(n + 1, "an incomplete last line (no newline at its end) is ignored");
    }
};

// A line's successor list by the rules: numbers while they are above 0,
// each naming a line; those past the fourth are listed in *dropped (a save
// writes four at most; a fifth predecessor is no warning: a board saved
// with one loads back the same). False when refused.
bool read_list_by_rules(parse* ps, std::vector<int32_t>* dropped) {
    int children = 0;
    for (;;) {
        const int32_t at = ps->in.line;
        const int32_t v = get_integer(&ps->in);
        if (ps->in.out_of_range) return ps->refuse(at, "a number does not fit in 32 bits");
        if (v <= 0) break;
        if (v > ps->n)
            return ps->refuse(at, "successor " + std::to_string(v) + " names no line (the file has " +
                                      std::to_string(ps->n) + (ps->n == 1 ? " line)" : " lines)"));
        ps->out->successors.push_back(v);
        if (children == 4)
            dropped->push_back(v);
        else
            children++;
    }
    return true;
}

// The warning for cell i, read by the rules from `first` (its line number
// was `line`): how the rules read it where it is not in the saved form,
// and the lines its reading took in. `notes` says what its links did that
// a saved file's never do.
void warn_about_line(parse* ps, int32_t i, const unsigned char* first, int32_t line, size_t listed,
                     const std::string& notes) {
    size_t column = 0;
    const char* expected = nullptr;
    if (saved_form(first, ps->end, &column, &expected)) {
        if (!notes.empty()) ps->warn(line, notes.substr(2));
        return;
    }
    const size_t count = ps->out->successors.size() - 1 - listed;
    std::string read = read_as(ps->out->lines[static_cast<size_t>(i)], ps->out->successors.data() + listed, count);
    std::string msg;
    if (first == ps->end) {
        // Reported on the file's last line: the cell is past all of them.
        msg = "no text is left for cell " + std::to_string(i + 1) + " (earlier lines took it in): read as " + read;
        line = ps->in.line - (ps->end[-1] == '\n' ? 1 : 0);
    } else {
        msg = "not in the saved form at column " + std::to_string(column) + " (" + expected + " expected, " +
              describe_byte(first + column - 1, ps->end) + " found); read as " + read;
    }
    // Newlines the cell's reading went through beyond its own line's.
    int32_t taken = first == ps->end ? 0 : std::max(ps->in.line - line - 1, 0);
    // The last cell may stop inside the line its list ran on into.
    if (i == ps->n - 1 && first != ps->end && ps->in.line > line && ps->in.pos[-1] != '\n') taken++;
    if (taken == 1)
        msg += "; line " + std::to_string(line + 1) + " taken into it";
    else if (taken > 1)
        msg += "; lines " + std::to_string(line + 1) + " to " + std::to_string(line + taken) + " taken into it";
    ps->warn(line, msg + notes);
}

// Cell i from where the reading is: a plain line as it is, anything else
// by the rules, with its warning. False when refused.
bool read_cell(parse* ps, int32_t i) {
    text_cursor& in = ps->in;
    const unsigned char* const first = in.pos;
    // Earlier lines took in so much that this cell reads the tail: it is
    // not ignored, and this cell's own warning says how it was read.
    if (first >= ps->tail) ps->tail_said = true;
    const int32_t line = in.line;
    line_fields& fields = ps->out->lines[static_cast<size_t>(i)];
    plain_line plain;
    if (first < ps->tail) {
        if (const unsigned char* next = read_plain_line(first, ps->n, &plain)) {
            fields = plain.fields;
            ps->out->successors.insert(ps->out->successors.end(), plain.succ, plain.succ + plain.count);
            ps->out->successors.push_back(0);
            // As the rules leave it: the last line's newline is not read.
            if (i < ps->n - 1) {
                in.pos = next;
                in.line++;
            } else {
                in.pos = next - 1;
            }
            return true;
        }
    }
    int32_t at = 0;
    if (!read_fields_by_rules(&in, &fields, &at)) return ps->refuse(at, "a number does not fit in 32 bits");
    const size_t listed = ps->out->successors.size();
    std::vector<int32_t> dropped;
    if (!read_list_by_rules(ps, &dropped)) return false;
    ps->out->successors.push_back(0);
    if (i < ps->n - 1) terminate_line(&in);
    std::string notes;
    if (!dropped.empty())
        notes = (dropped.size() == 1 ? "; successor " : "; successors ") + number_list(dropped) +
                " dropped: the cell has four already";
    warn_about_line(ps, i, first, line, listed, notes);
    return true;
}

}  // namespace

bool parse_level(const unsigned char* data, size_t size, staged_level* out, level_check* check,
                 size_t keep_warnings) {
    parse ps{data, data + size, data + size, data, 0, make_cursor(data, size), out, check, keep_warnings};
    const int64_t newlines = newlines_before_cut(data, size, &ps.cut);
    // As line_count counts: the newlines before the first 0xFF, plus 1.
    const int32_t counted = newlines >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(newlines + 1);
    if (counted == INT32_MAX) return ps.refuse(0, "it has more lines than a board can hold");
    ps.n = counted - 1;
    if (ps.n <= 0) return ps.refuse(0, "it holds no complete line (every line ends with a newline)");
    if (!any_line_like_a_line(data, ps.cut))
        return ps.refuse(0, std::string("no line in it has the form of a saved level (") + saved_form_shape + ")");
    make_room(out, ps.n);
    const auto* last_nl = static_cast<const unsigned char*>(memrchr(data, '\n', static_cast<size_t>(ps.cut - data)));
    ps.tail = last_nl ? last_nl + 1 : data;

    const unsigned char* resume = data;
    int32_t i = read_plain_pieces(data, ps.tail, ps.n, out, &resume);
    if (i > 0) {
        // Where the reading by the rules would be after those lines (it
        // leaves the last line's newline unread).
        ps.in.pos = i < ps.n ? resume : ps.tail - 1;
        ps.in.line = i < ps.n ? i + 1 : ps.n;
    }
    for (; i < ps.n; i++)
        if (!read_cell(&ps, i)) return false;
    // Unless a list ran on into it, the tail was never read.
    if (ps.in.pos <= ps.tail) ps.tail_warning();
    return true;
}

std::vector<level_problem> check_level(const void* data, size_t size) {
    staged_level staged;
    level_check check;
    parse_level(static_cast<const unsigned char*>(data), size, &staged, &check, SIZE_MAX);
    return std::move(check.problems);
}

}  // namespace tw
