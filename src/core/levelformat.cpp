// levelformat.cpp -- the level file's grammar: the token readers.
#include "levelformat.hpp"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

text_cursor make_cursor(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    return text_cursor{p, p + size};
}

static int next_byte(text_cursor* in) {
    if (in->pos == in->end) return EOF;
    int c = *in->pos++;
    if (c == '\n') in->line++;
    return c;
}

void terminate_line(text_cursor* in) {
    int c;
    do {
        c = next_byte(in);
    } while (c != '\n' && c != EOF && c != 0xFF);
}

int64_t count_newlines(const unsigned char* p, size_t n, bool* stopped) {
    if (n == 0) return 0;
    const unsigned char* end = p + n;
    if (const void* ff = std::memchr(p, 0xFF, n)) {
        end = static_cast<const unsigned char*>(ff);
        *stopped = true;
    }
    // Sixteen bytes a step, counted in byte lanes emptied before they can
    // overflow: a search per newline would cost a call per line.
    using lanes = unsigned char __attribute__((vector_size(16)));
    int64_t count = 0;
    while (end - p >= 16) {
        lanes sum = {};
        for (int step = 0; step < 255 && end - p >= 16; step++, p += 16) {
            lanes v;
            std::memcpy(&v, p, sizeof v);
            sum -= reinterpret_cast<lanes>(v == '\n');
        }
        for (int k = 0; k < 16; k++) count += sum[k];
    }
    for (; p < end; p++) count += *p == '\n';
    return count;
}

static int32_t clamp_count(int64_t newlines) { return newlines >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(newlines + 1); }

int32_t line_count(const text_cursor& in) {
    bool stopped = false;
    return clamp_count(count_newlines(in.pos, static_cast<size_t>(in.end - in.pos), &stopped));
}

int32_t line_count(const char* filename) {
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return 0;
    }
    unsigned char chunk[1 << 16];
    int64_t newlines = 0;
    bool stopped = false;
    size_t got;
    while (!stopped && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) newlines += count_newlines(chunk, got, &stopped);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? 0 : clamp_count(newlines);
}

}  // namespace tw
