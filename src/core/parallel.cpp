// parallel.cpp -- splitting work on a big board among threads.
#include "parallel.hpp"

#include <cstring>

#include <sched.h>

namespace tw {

size_t thread_share = 65536;

size_t usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<size_t>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<const unsigned char*> line_pieces(const unsigned char* data, const unsigned char* end, size_t parts) {
    const size_t bytes = static_cast<size_t>(end - data);
    std::vector<const unsigned char*> begins(parts + 1, end);
    begins[0] = data;
    for (size_t k = 1; k < parts; k++) {
        const unsigned char* p = data + part_range(bytes, parts, k).first;
        if (p > data && p < end && p[-1] != '\n') {
            const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
            p = nl ? static_cast<const unsigned char*>(nl) + 1 : end;
        }
        begins[k] = std::max(p, begins[k - 1]);
    }
    return begins;
}

}  // namespace tw
