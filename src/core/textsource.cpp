// textsource.cpp -- texts read by byte ranges, from memory or a file.
#include "textsource.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tw {

namespace {

// What a file is searched in at a time for a line end: most lines of a big
// map fit, and a cut costs one such read.
constexpr size_t search_window = 4096;
// What its lines are counted and its bytes compared in at a time.
constexpr size_t count_window = size_t{1} << 20;

}  // namespace

text_source text_source::in_memory(const unsigned char* data, size_t size) {
    text_source s;
    s.data_ = data;
    s.size_ = size;
    return s;
}

text_source text_source::in_file(int fd, size_t size) {
    text_source s;
    s.fd_ = fd;
    s.size_ = size;
    return s;
}

size_t text_source::read(size_t at, size_t length, unsigned char* to) const {
    if (at >= size_) return 0;
    length = std::min(length, size_ - at);
    if (data_) {
        std::memcpy(to, data_ + at, length);
        return length;
    }
    size_t have = 0;
    while (have < length) {
        const ssize_t r = pread(fd_, to + have, length - have, static_cast<off_t>(at + have));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        have += static_cast<size_t>(r);
    }
    return have;
}

size_t text_source::line_start(size_t at, size_t end) const {
    if (data_) {
        if (data_[at - 1] == '\n') return at;
        const void* nl = std::memchr(data_ + at, '\n', end - at);
        return nl ? static_cast<size_t>(static_cast<const unsigned char*>(nl) - data_) + 1 : end;
    }
    // From the byte before `at`, which says whether `at` starts a line.
    unsigned char window[search_window];
    for (size_t from = at - 1; from < end;) {
        const size_t got = read(from, std::min(search_window, end - from), window);
        if (got == 0) return end;
        const void* nl = std::memchr(window, '\n', got);
        if (nl) return from + static_cast<size_t>(static_cast<const unsigned char*>(nl) - window) + 1;
        from += got;
    }
    return end;
}

size_t text_source::lines_in(size_t from, size_t to) const {
    if (from >= to) return 0;
    // The first byte starts a line; so does each one after a '\n' but the last.
    size_t lines = 1;
    auto count = [&](const unsigned char* p, size_t n) {
        for (const unsigned char* end = p + n; p < end; lines++) {
            p = static_cast<const unsigned char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!p) return;
            p++;
        }
    };
    if (data_) {
        count(data_ + from, to - 1 - from);
        return lines;
    }
    std::vector<unsigned char> window(std::min(count_window, to - 1 - from));
    for (size_t at = from; at < to - 1;) {
        const size_t got = read(at, std::min(window.size(), to - 1 - at), window.data());
        if (got == 0) break;
        count(window.data(), got);
        at += got;
    }
    return lines;
}

bool text_source::holds(const unsigned char* data, size_t size) const {
    if (size != size_) return false;
    if (data_) return size == 0 || std::memcmp(data_, data, size) == 0;
    std::vector<unsigned char> window(std::min(count_window, size));
    for (size_t at = 0; at < size;) {
        const size_t want = std::min(window.size(), size - at);
        if (read(at, want, window.data()) != want || std::memcmp(window.data(), data + at, want) != 0) return false;
        at += want;
    }
    return true;
}

}  // namespace tw
