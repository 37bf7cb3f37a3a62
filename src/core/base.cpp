// base.cpp -- small helpers shared by every subsystem, and the one fatal path.
#include "base.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

namespace tw {

int32_t ln_baseN(int32_t n, int32_t b) {
    int32_t count = 0;
    while (n != 0) {
        n /= b;
        count++;
    }
    return count;
}

// Wraps like the 32-bit arithmetic it stands for instead of being undefined.
static int32_t mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t pw(int32_t x, int32_t n) {
    if (n < 0) return 0;
    if (n == 0) return 1;
    int32_t half = pw(mul32(x, x), n / 2);
    return (n % 2 != 0) ? mul32(half, x) : half;
}

int32_t abs(int32_t n) { return n > 0 ? n : static_cast<int32_t>(0u - static_cast<uint32_t>(n)); }

double absf(double d) { return d > 0 ? d : -d; }

int32_t min(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t max(int32_t a, int32_t b) { return a >= b ? a : b; }

int32_t convex_seg(int32_t x1, int32_t x2, double theta) {
    return to_int(static_cast<double>(x2) * theta + (1.0 - theta) * static_cast<double>(x1));
}

bool is_an_integer(int c) { return c >= '0' && c <= '9'; }

double to_double(int32_t n) { return static_cast<double>(n); }

int32_t to_int(double d) {
    // Out-of-range doubles saturate rather than invoke undefined behaviour.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

double distance_pt(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
    int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x2) - static_cast<uint32_t>(x1));
    int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1));
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(pw(dx, 2)) + static_cast<uint32_t>(pw(dy, 2)));
    return std::sqrt(static_cast<double>(sum));
}

bool is_star_allowed(int32_t ctype) { return ctype == BLUE; }

bool is_hidden_block_allowed(int32_t ctype) { return ctype == BLUE || ctype == RED; }

size_t thread_share = 65536;

void return_big_blocks() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }

void fatal(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::fflush(stdout);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
    std::exit(1);
}

}  // namespace tw

// ---- level file token readers ---------------------------------------------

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
