// levelformat.hpp -- the level file's grammar, in one place: the token
// readers the loading rules are made of, over bytes already in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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

}  // namespace tw
