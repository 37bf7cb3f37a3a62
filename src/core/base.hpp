// base.hpp -- small helpers shared by every subsystem, and the one fatal path.
//
//   ln_baseN pw abs absf min max convex_seg is_an_integer to_double to_int
//   distance_pt is_star_allowed is_hidden_block_allowed
//   fatal  -- print a message on standard error and exit with status 1
//   return_big_blocks -- freed big blocks go back to the system at once
//   in_parallel for_parts thread_parts part_range thread_share max_threads
//          -- loops over big arrays split among a few threads, and the
//          items a thread must have to be worth starting
//   text_cursor make_cursor get_integer terminate_line line_count count_newlines
//          -- the level file's token readers, over bytes already in memory
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "consts.hpp"

namespace tw {

int32_t ln_baseN(int32_t n, int32_t b);
int32_t pw(int32_t x, int32_t n);
int32_t abs(int32_t n);
double absf(double d);
int32_t min(int32_t a, int32_t b);
int32_t max(int32_t a, int32_t b);
int32_t convex_seg(int32_t x1, int32_t x2, double theta);
bool is_an_integer(int c);
double to_double(int32_t n);
int32_t to_int(double d);
double distance_pt(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
bool is_star_allowed(int32_t ctype);
bool is_hidden_block_allowed(int32_t ctype);

// The single exit for fatal errors: the text goes to standard error exactly
// as formatted (callers supply their own newline), then exit(1).
[[noreturn]] void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// From now on every block of 1 MB or more is mapped on its own and goes back
// to the system when freed. The C library would otherwise raise that size
// after the first big block is freed (a load frees several), and the
// tables a save makes and drops would stay resident after it. For main.
void return_big_blocks();

// Items (cells, lines) a thread must have to be worth starting: 65536.
// Tests lower it to take the threaded paths on small boards.
extern size_t thread_share;

// The most threads a loop over a big board is split among.
constexpr size_t max_threads = 8;

// How many parts [0, count) is split into: one per `least` items, at most
// max_threads and the machine's cores, at least one.
inline size_t thread_parts(size_t count, size_t least) {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max<size_t>(1, std::min({cores, max_threads, count / std::max<size_t>(least, 1)}));
}

// Part k of [0, count) split into `parts` consecutive ranges, [from, to);
// the last ones may be empty.
inline std::pair<size_t, size_t> part_range(size_t count, size_t parts, size_t k) {
    const size_t step = (count + parts - 1) / parts;
    const size_t from = std::min(k * step, count);
    return {from, std::min(from + step, count)};
}

// Calls f(k) for each k in [0, parts), each on a thread of its own (this one
// does the first). Where no thread can be had, this thread does the rest.
template <class F>
void for_parts(size_t parts, F f) {
    std::vector<std::thread> helpers;
    helpers.reserve(parts);
    size_t k = 1;
    try {
        for (; k < parts; k++) helpers.emplace_back(f, k);
    } catch (const std::system_error&) {
    }
    f(size_t{0});
    for (; k < parts; k++) f(k);
    for (std::thread& t : helpers) t.join();
}

// Calls f(from, to) on consecutive ranges covering [0, count), split by
// thread_parts(count, least) among threads as for_parts does: for loops over
// a big board whose steps are independent and wait on memory.
template <class F>
void in_parallel(size_t count, size_t least, F f) {
    const size_t parts = thread_parts(count, least);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(count, parts, k);
        f(from, to);
    });
}

}  // namespace tw

// ---- level file token readers ---------------------------------------------
//
// The readers work over bytes already in memory, so a loader can check a whole
// file before it changes anything. A read at the end yields EOF and does not
// advance; every other read consumes one byte.
#include <cstddef>

namespace tw {

struct text_cursor {
    const unsigned char* pos;
    const unsigned char* end;
    int32_t line = 1;           // 1 + newlines consumed so far
    bool out_of_range = false;  // a number read did not fit in 32 bits
};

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
// it in its loop, and there is no second reader to keep in step with it.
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
