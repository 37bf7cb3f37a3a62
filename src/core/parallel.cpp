// parallel.cpp -- splitting work on a big board among threads.
#include "parallel.hpp"

#include <cstring>

namespace tw {

size_t thread_share = 65536;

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
