// levelreport.cpp -- what `check` says about a level file, line by line as
// the problems are found.
#include "levelreport.hpp"

#include <new>
#include <vector>

#include "files.hpp"
#include "levelcheck.hpp"

namespace tw {

namespace {

void print_problem(const char* name, FILE* out, const level_problem& p) {
    const char* kind = p.severity == problem_severity::error ? "error" : "warning";
    if (p.line > 0)
        std::fprintf(out, "%s:%d: %s: %s\n", name, p.line, kind, p.message.c_str());
    else
        std::fprintf(out, "%s: %s: %s\n", name, kind, p.message.c_str());
}

}  // namespace

int report_level_text(const char* name, const unsigned char* data, size_t size, FILE* out) {
    // Said as found: a report of millions of lines is never held whole.
    bool warned = false;
    try {
        const bool loads = check_text(data, size, [&](const level_problem& p) {
            warned = warned || p.severity == problem_severity::warning;
            print_problem(name, out, p);
        });
        return !loads ? 1 : warned ? 3 : 0;
    } catch (const std::bad_alloc&) {
        print_problem(name, out, {0, "not enough memory", problem_severity::error});
        return 1;
    }
}

int report_level_file(const char* name, FILE* out) {
    file_buffer bytes;
    file_failure why;
    if (!read_regular_file(name, &bytes, &why)) {
        print_problem(name, out, {0, why.text(), problem_severity::error});
        return 1;
    }
    return report_level_text(name, bytes.data(), bytes.size(), out);
}

}  // namespace tw
