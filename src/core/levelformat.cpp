// levelformat.cpp -- the level file's grammar: fields, formatting, the
// saved form and the token readers.
#include "levelformat.hpp"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

// ---- fields and formatting ----------------------------------------------------------

bool read_fields_by_rules(text_cursor* in, line_fields* out, int32_t* at) {
    int32_t star = 0;
    int32_t* const fields[5] = {&out->unique_id, &out->type, &out->x, &out->y, &star};
    // The cursor's line is noted before each read because get_integer also consumes the byte after
    // the number: when that is a newline, in->line has already moved on.
    for (int32_t* f : fields) {
        *at = in->line;
        *f = get_integer(in);
        // The flag stays set on the cursor once raised, so a cursor that arrives with it set fails
        // after its first number.
        if (in->out_of_range) return false;
    }
    // The flag is read as a whole integer, so 7 or -1 sets the star just as 1 does.
    out->star = star != 0;
    return true;
}

namespace {

// Decimal, with a leading "-" when negative, as printf's "%d" writes it.
// Two digits a step: the save formats millions of numbers.
char* format_int(char* p, int32_t v) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Negating in unsigned arithmetic keeps INT32_MIN defined: it becomes 2147483648, which
    // int32_t cannot hold.
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    if (v < 0) *p++ = '-';
    // Knowing the digit count first lets the digits go straight to their final places from the
    // right, with no buffer to reverse.
    int n = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : u < 10000 ? 4 : u < 100000 ? 5 : u < 1000000 ? 6
          : u < 10000000 ? 7 : u < 100000000 ? 8 : u < 1000000000 ? 9 : 10;
    char* q = p + n;
    // For 12345, n is 5: the loop writes 45, then 23, and leaves u at 1 for the single-digit
    // branch below. Zero skips the loop and also ends there.
    while (u >= 100) {
        const uint32_t r = u % 100;
        u /= 100;
        q -= 2;
        q[0] = pairs[2 * r];
        q[1] = pairs[2 * r + 1];
    }
    if (u >= 10) {
        q[-2] = pairs[2 * u];
        q[-1] = pairs[2 * u + 1];
    } else {
        q[-1] = static_cast<char>('0' + u);
    }
    return p + n;
}

// For a byte below '0' the unsigned subtraction wraps to a huge value, so one comparison checks
// both ends of the range.
bool digit(unsigned c) { return c - '0' < 10u; }

}  // namespace

char* format_line(char* p, const cell* cl) {
    auto num = [&p](int32_t v, char after) {
        p = format_int(p, v);
        *p++ = after;
    };
    num(cl->unique_id, ',');
    num(static_cast<int32_t>(cl->type), ',');
    num(cl->coord_x, ',');
    num(cl->coord_y, ',');
    *p++ = cl->star_allowed ? '1' : '0';
    *p++ = '[';
    // Successors are written by their current unique_id, so the cells must already be numbered by
    // line. With only slots 1 and 3 filled, by cells 5 and 9, the text is "[5,9,": the gap is not
    // recorded.
    for (const cell* next : {cl->next_1, cl->next_2, cl->next_3, cl->next_4})
        if (next) num(next->unique_id, ',');
    *p++ = ']';
    *p++ = '\n';
    return p;
}

char* echo_text(char* p, const cell* cl, const char* line, size_t n) {
    std::memcpy(p, "saving cell ", 12);
    p += 12;
    // format_line's line opens with the same number, formatted the same way.
    if (const void* comma = std::memchr(line, ',', std::min<size_t>(n, 12))) {
        // Searching 12 bytes is enough: the longest number, -2147483648, takes 11, so its comma is
        // at index 11 at the latest.
        const size_t digits = static_cast<size_t>(static_cast<const char*>(comma) - line);
        std::memcpy(p, line, digits);
        p += digits;
    } else {
        p = format_int(p, cl->unique_id);
    }
    *p++ = '\n';
    std::memcpy(p, line, n);
    return p + n;
}

std::string read_as(const line_fields& f, const int32_t* successors, size_t count) {
    std::string s = std::to_string(f.unique_id) + "," + std::to_string(f.type) + "," + std::to_string(f.x) + "," +
                    std::to_string(f.y) + "," + (f.star ? "1" : "0") + "[";
    for (size_t k = 0; k < count; k++) s += std::to_string(successors[k]) + ",";
    return s + "]";
}

// ---- the saved form ------------------------------------------------------------

bool saved_form(const unsigned char* p, const unsigned char* end, size_t* column, const char** expected) {
    const unsigned char* const begin = p;
    auto fail = [&](const unsigned char* at, const char* what) {
        *column = static_cast<size_t>(at - begin) + 1;
        *expected = what;
        return false;
    };
    // No sign but a "-" where negatives may be, no leading zero, no "-0", not 0 for a successor.
    auto number = [&](bool negative, bool positive) {
        // A failed match may leave p partway through the number, so callers keep its start in `at`
        // to report the column. Size is not checked here: a number too big for 32 bits still
        // matches.
        const unsigned char* s = p;
        if (negative && p < end && *p == '-') p++;
        if (p == end || !digit(*p)) return false;
        // A zero passes only as the whole number: "0" is accepted, while "-0", "07" and a
        // successor 0 are refused.
        if (*p == '0' && (p != s || positive || (p + 1 < end && digit(p[1])))) return false;
        while (p < end && digit(*p)) p++;
        return true;
    };
    auto take = [&](unsigned char c) {
        if (p == end || *p != c) return false;
        p++;
        return true;
    };
    for (int field = 0; field < 4; field++) {
        const unsigned char* at = p;
        if (!number(true, false)) return fail(at, "a plain decimal number");
        if (!take(',')) return fail(p, "','");
    }
    if (p == end || (*p != '0' && *p != '1')) return fail(p, "a star flag 0 or 1");
    p++;
    if (!take('[')) return fail(p, "'['");
    // At the end of the text the loop is still entered, so that number() fails and the missing ']'
    // is reported without reading past the end.
    while (p == end || *p != ']') {
        const unsigned char* at = p;
        if (!number(false, true)) return fail(at, "a successor number or ']'");
        if (!take(',')) return fail(p, "','");
    }
    p++;
    // A carriage return before the newline fails here, as does a last line that has no newline.
    if (!take('\n')) return fail(p, "a newline right after ']'");
    return true;
}

// Looser than saved_form: leading zeros pass, so "007," counts as the start of a line.
bool starts_like_a_line(const unsigned char* p, const unsigned char* end) {
    if (p < end && *p == '-') p++;
    if (p == end || !digit(*p)) return false;
    while (p < end && digit(*p)) p++;
    return p < end && *p == ',';
}

// ---- token readers -------------------------------------------------------------

text_cursor make_cursor(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    return text_cursor{p, p + size};
}

static int next_byte(text_cursor* in) {
    // EOF is negative and bytes are 0 to 255, so the end cannot be confused with a byte 0xFF.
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

// *stopped is only ever set, not cleared, so the caller must start it at false.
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
        // A matching lane compares to all ones, that is -1, so subtracting it adds 1. A lane holds
        // at most 255, hence the limit of 255 steps (4080 bytes) before the sums are moved to
        // count.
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

// The comparison comes before the addition, so the result stays at INT32_MAX however many newlines
// there are.
static int32_t clamp_count(int64_t newlines) { return newlines >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(newlines + 1); }

int32_t line_count(const text_cursor& in) {
    bool stopped = false;
    return clamp_count(count_newlines(in.pos, static_cast<size_t>(in.end - in.pos), &stopped));
}

int32_t line_count(const char* filename) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could reject
    // it. O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    // Once fdopen succeeds the stream owns fd and fclose closes it; if it fails, fd must still be
    // closed here.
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
    // The error state has to be read before fclose ends the stream. A read error discards the
    // partial count and gives 0, while an empty file gives 1.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? 0 : clamp_count(newlines);
}

}  // namespace tw
