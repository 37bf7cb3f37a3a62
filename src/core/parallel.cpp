// parallel.cpp -- splitting work on a big board among threads.
#include "parallel.hpp"

#include <sched.h>

#include "textsource.hpp"

namespace tw {

// Finds how many cores the process may use, which bounds thread splitting, and cuts in-memory text
// into pieces at line starts.
size_t thread_share = 65536;

size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<const unsigned char*> line_pieces(const unsigned char* data, const unsigned char* end, size_t parts) {
    const size_t bytes = static_cast<size_t>(end - data);
    const text_source text = text_source::in_memory(data, bytes);
    // Ten bytes without a newline in two parts give cuts 0, 10, 10: the second piece is empty.
    const std::vector<size_t> cuts = line_cuts(bytes, parts, [&](size_t at) { return text.line_start(at, bytes); });
    std::vector<const unsigned char*> begins(cuts.size());
    for (size_t k = 0; k < cuts.size(); k++) begins[k] = data + cuts[k];
    return begins;
}

}  // namespace tw
