// parallel.hpp -- the one way work on a big board is split among threads:
// how many parts a count is worth, the ranges of those parts (of items, of
// bytes, or of a text cut at line starts), the launcher that runs them,
// and a sort made of it.
// Below the thresholds named here a loop runs on the calling thread alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tw {

// Items (cells, lines) a thread must have to be worth starting: 65536.
// Tests lower it to take the threaded paths on small boards.
extern size_t thread_share;

// Bytes of text a thread must have to be worth starting (reading a file,
// counting its lines): 4 MB.
constexpr size_t text_share = size_t{4} << 20;

// Cells a thread formats in one round of a save: 16384, fewer where tests
// lower thread_share (a quarter of it), never 0. A round's text is written
// before the next round is made, so the text is never whole in memory.
inline size_t round_share() { return std::max<size_t>(1, std::min<size_t>(16384, thread_share / 4)); }

// The most threads a loop over a big board is split among (a big load and
// save still gained from eight to sixteen, on fifteen cores).
constexpr size_t max_threads = 16;

// The cores this process may run on (its affinity mask, as taskset or a
// container sets it), at least one.
size_t usable_cores();

// How many parts `count` items are split into: one per `least` items, at
// most max_threads and two per usable core, at least one. Two a core: on a
// shared machine a core that another process holds would keep its one
// part, and the whole loop, waiting. On a single core the parts would only
// take turns and push each other out of the cache: one.
inline size_t thread_parts(size_t count, size_t least) {
    const size_t most = count / std::max<size_t>(least, 1);
    if (most <= 1) return 1;
    const size_t cores = usable_cores();
    return std::min({cores == 1 ? size_t{1} : 2 * cores, max_threads, most});
}

// Part k of [0, count) split into `parts` consecutive ranges, [from, to);
// every part but the last ones has the same size, the last ones may be empty.
inline std::pair<size_t, size_t> part_range(size_t count, size_t parts, size_t k) {
    const size_t step = (count + parts - 1) / parts;
    const size_t from = std::min(k * step, count);
    return {from, std::min(from + step, count)};
}

// Where each of `parts` pieces of a text of `bytes` bytes begins, as
// offsets: piece k at the first line start at or after part_range's byte
// k, so no line is cut (piece 0 at 0; a piece may be empty). line_start(at)
// gives that line start for 0 < at < bytes: `at` itself after a '\n', else
// the byte after the next '\n', else `bytes`. Returns parts + 1 offsets, the
// last one `bytes`. For a text that is read a window at a time (a file);
// line_pieces is this on bytes in memory.
template <class LineStart>
std::vector<size_t> line_cuts(size_t bytes, size_t parts, LineStart line_start) {
    std::vector<size_t> begins(parts + 1, bytes);
    begins[0] = 0;
    for (size_t k = 1; k < parts; k++) {
        size_t at = part_range(bytes, parts, k).first;
        if (at > 0 && at < bytes) at = line_start(at);
        begins[k] = std::max(at, begins[k - 1]);
    }
    return begins;
}

// line_cuts of the text [data, end) as pointers: parts + 1 of them, the
// last one `end`.
std::vector<const unsigned char*> line_pieces(const unsigned char* data, const unsigned char* end, size_t parts);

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

// Sorts v by `less` as std::sort does, a big v (`least` items a part) by
// several threads: the parts sorted apart, then merged in pairs, round by
// round, through a second buffer as big as v, asked for first (when it
// cannot be had, bad_alloc is thrown with v unchanged). Equal items may end
// in any order.
template <class T, class Less = std::less<T>>
void sort_in_parallel(std::vector<T>& v, size_t least, Less less = {}) {
    const size_t parts = thread_parts(v.size(), least);
    if (parts < 2) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    std::vector<T> other(v.size());
    std::vector<size_t> runs(parts + 1);
    for (size_t k = 0; k < parts; k++) runs[k] = part_range(v.size(), parts, k).first;
    runs[parts] = v.size();
    for_parts(parts, [&](size_t k) { std::sort(v.begin() + runs[k], v.begin() + runs[k + 1], less); });
    T* from = v.data();
    T* to = other.data();
    while (runs.size() > 2) {
        const size_t n = runs.size() - 1, pairs = (n + 1) / 2;
        for_parts(pairs, [&](size_t p) {
            const size_t a = runs[2 * p], b = runs[std::min(2 * p + 1, n)], c = runs[std::min(2 * p + 2, n)];
            std::merge(from + a, from + b, from + b, from + c, to + a, less);
        });
        std::vector<size_t> merged;
        for (size_t p = 0; p < pairs; p++) merged.push_back(runs[2 * p]);
        merged.push_back(v.size());
        runs.swap(merged);
        std::swap(from, to);
    }
    if (from != v.data()) v.swap(other);
}

}  // namespace tw
