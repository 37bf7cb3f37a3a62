// levelformat.hpp -- the level file's grammar, in one place: a line's
// fields, how a cell's line and its console echo are formatted, how a line
// in the form a save writes ("N,T,X,Y,S[a,b,]\n") is recognised and read,
// and the token readers the loading rules are made of. Adding a field to
// the line changes this file pair and its tests, and the cell record
// (consts.hpp) that holds the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "consts.hpp"

namespace tw {

// A read position in a level text. A read at the end yields EOF and does
// not advance; every other read consumes one byte.
struct text_cursor {
    const unsigned char* pos;
    const unsigned char* end;
    int32_t line = 1;           // 1 + newlines consumed so far
    bool out_of_range = false;  // a number read did not fit in 32 bits
};

// A cursor at the start of [data, data + size), on line 1.
text_cursor make_cursor(const void* data, size_t size);

// A number read from a level file, narrowed to 32 bits: outside the range it
// sets the cursor's `out_of_range` and gives the nearest 32-bit value.
inline int32_t narrow_read(text_cursor* in, int64_t v) {
    if (v > INT32_MAX) {
        in->out_of_range = true;
        return INT32_MAX;
    }
    if (v < INT32_MIN) {
        in->out_of_range = true;
        return INT32_MIN;
    }
    return static_cast<int32_t>(v);
}

// One optionally negative decimal integer; the byte after it is consumed.
// No digits (also a lone "-") gives 0. A number outside the 32-bit range sets
// `out_of_range` and gives the nearest 32-bit value. Inline: the loader runs
// it in its loop; the tests compare it with a plain reference reader.
__attribute__((always_inline)) inline int32_t get_integer(text_cursor* in) {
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

// Consumes bytes up to and including the next newline. A byte 0xFF is
// consumed and ends the line like the end of the input.
void terminate_line(text_cursor* in);

// Newlines before the end or the first byte 0xFF, plus 1.
int32_t line_count(const text_cursor& in);
// The same for a file; 0 when it cannot be opened or read, or is not a
// regular file (a FIFO or a device is never waited on).
int32_t line_count(const char* filename);
// Newlines in p[0..n) before the first byte 0xFF; *stopped is set when
// there is one.
int64_t count_newlines(const unsigned char* p, size_t n, bool* stopped);

// ---- a line's fields ---------------------------------------------------------

// What one line says of its cell, besides its successors.
struct line_fields {
    int32_t unique_id, type, x, y;
    bool star;
};

// Gives the cell a line's fields; its links and mark are left alone.
inline void put_fields(cell* cl, const line_fields& f) {
    cl->unique_id = f.unique_id;
    cl->type = static_cast<CELLTYPE>(f.type);
    cl->coord_x = f.x;
    cl->coord_y = f.y;
    cl->star_allowed = f.star;
}

// Reads a line's fields by the loading rules: five integers by get_integer,
// the last one a star flag (not 0: set). False, with *at the line where the
// number began, when one does not fit in 32 bits; *out is then partly set.
bool read_fields_by_rules(text_cursor* in, line_fields* out, int32_t* at);

// ---- formatting ---------------------------------------------------------------

// The longest line: nine numbers of at most 11 characters and their separators.
constexpr size_t max_line_bytes = 16 * 12;
// Writes `cl`'s line at p (at most max_line_bytes): its fields, then the
// numbers of its successors in slot order, empty slots skipped. Returns its end.
char* format_line(char* p, const cell* cl);
// The most bytes echo_text writes.
constexpr size_t max_echo_bytes = max_line_bytes + 24;
// Writes at p what a save prints for `cl`: "saving cell N", a newline, and
// its line (the n bytes at `line`, as format_line wrote it, whose first
// number is N). Returns its end.
char* echo_text(char* p, const cell* cl, const char* line, size_t n);
// "N,T,X,Y,S[a,b,]": how the loading rules read a line, for warnings.
std::string read_as(const line_fields& f, const int32_t* successors, size_t count);

// ---- the saved form ----------------------------------------------------------

// Whether the text at p is a line in the form a save writes. On a mismatch
// *column (1-based) and *expected say where and what the form wanted.
bool saved_form(const unsigned char* p, const unsigned char* end, size_t* column, const char** expected);

// The saved form's shape, as messages name it.
constexpr const char* saved_form_shape = "N,T,X,Y,S[...]";

// Whether [p, end) starts as a line does: a number and a comma.
bool starts_like_a_line(const unsigned char* p, const unsigned char* end);

// A line in the saved form as read_plain_line gives it.
struct plain_line {
    line_fields fields;
    int32_t succ[4];
    int count;
};

// A line in the form a save writes, read as the loading rules read it, when
// every number also fits in 32 bits, no successor names a line past `n` and
// there are four successors at most: then nothing about it is to be said.
// Needs a newline at or after p (it stops every scan). Returns the byte after
// the line's newline, or null on the first byte that deviates; then the rules'
// own reading takes the line from its start.
__attribute__((always_inline)) inline const unsigned char* read_plain_line(const unsigned char* p, int32_t n,
                                                                           plain_line* out) {
    auto digit = [](unsigned c) { return c - '0' < 10u; };
    // No sign but a "-" where negatives may be, no leading zero, no "-0", not 0 for a successor.
    auto number = [&p, digit](bool negative, bool positive, int64_t* v) {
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
    int32_t* const fields[4] = {&out->fields.unique_id, &out->fields.type, &out->fields.x, &out->fields.y};
    for (int32_t* f : fields) {
        if (!number(true, false, &v) || *p != ',') return nullptr;
        p++;
        *f = static_cast<int32_t>(v);
    }
    if ((*p != '0' && *p != '1') || p[1] != '[') return nullptr;
    out->fields.star = *p == '1';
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

}  // namespace tw
