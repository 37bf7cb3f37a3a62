// levelreport.cpp -- what `check` says about a level file: the loader's
// problems and what a designer wants to know about a board that loads.
#include "levelreport.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "consts.hpp"
#include "files.hpp"
#include "leveltext.hpp"

namespace tw {

namespace {

void warn(std::vector<level_problem>* out, int32_t line, std::string message) {
    out->push_back({line, std::move(message), problem_severity::warning});
}

// Places to the first line on them: open addressing in one flat array, as
// a big board's million places are looked up in one pass.
class place_table {
  public:
    explicit place_table(size_t n) {
        size_t size = 16;
        while (size < 2 * n) size *= 2;
        keys_.resize(size);
        lines_.assign(size, 0);
        mask_ = size - 1;
    }
    // The line already on `key`, or 0 after noting `line` there.
    int32_t first_line(uint64_t key, int32_t line) {
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
        while (lines_[i] != 0) {
            if (keys_[i] == key) return lines_[i];
            i = (i + 1) & mask_;
        }
        keys_[i] = key;
        lines_[i] = line;
        return 0;
    }

  private:
    std::vector<uint64_t> keys_;
    std::vector<int32_t> lines_;
    size_t mask_;
};

std::string position(const staged_line& ln) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", ln.x, ln.y);
    return text;
}

// What a designer wants to know about a board that loads, by cell number
// (the line of a file in the saved form): cells the next save drops, dead
// ends, no start cell where play begins, two cells on one place, types
// that are none. Links are those the loader makes: a line's first four
// successors (the rest are reported by the parse).
void board_warnings(const staged_level& lv, std::vector<level_problem>* out) {
    const size_t n = static_cast<size_t>(lv.n);
    std::vector<size_t> first(n);
    for (size_t i = 0, s = 0; i < n; i++) {
        first[i] = s;
        while (lv.successors[s] != 0) s++;
        s++;
    }
    std::vector<bool> reached(n, false);
    std::vector<size_t> todo{0};
    reached[0] = true;
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        for (size_t s = first[i], k = 0; lv.successors[s] != 0 && k < 4; s++, k++) {
            size_t v = static_cast<size_t>(lv.successors[s] - 1);
            if (!reached[v]) {
                reached[v] = true;
                todo.push_back(v);
            }
        }
    }
    if (lv.lines[0].type != START)
        warn(out, 1, "line 1 is where play starts, but its type is " + std::to_string(lv.lines[0].type) +
                         ", not 0 (start)");
    place_table taken(n);
    for (size_t i = 0; i < n; i++) {
        const staged_line& ln = lv.lines[i];
        const int32_t line = static_cast<int32_t>(i + 1);
        if (ln.type < 0 || ln.type >= n_cell_type)
            warn(out, line, "type " + std::to_string(ln.type) + " is no cell type (0 to 10)");
        uint64_t key = uint64_t{static_cast<uint32_t>(ln.x)} << 32 | static_cast<uint32_t>(ln.y);
        if (const int32_t other = taken.first_line(key, line))
            warn(out, line, "on the same position " + position(ln) + " as line " + std::to_string(other));
        if (!reached[i])
            warn(out, line, "cannot be reached from line 1 along successors: the next save drops it");
        else if (lv.successors[first[i]] == 0)
            warn(out, line, "has no successor: a dead end for a player moving forwards");
    }
}

}  // namespace

int report_level_file(const char* name, FILE* out) {
    auto print = [name, out](const level_problem& p) {
        const char* kind = p.severity == problem_severity::error ? "error" : "warning";
        if (p.line > 0)
            std::fprintf(out, "%s:%d: %s: %s\n", name, p.line, kind, p.message.c_str());
        else
            std::fprintf(out, "%s: %s: %s\n", name, kind, p.message.c_str());
    };
    std::vector<unsigned char> bytes;
    file_failure why;
    if (!read_regular_file(name, &bytes, &why)) {
        print({0, why.text(), problem_severity::error});
        return 1;
    }
    staged_level staged;
    level_check check;
    bool loads;
    try {
        loads = parse_level(bytes.data(), bytes.size(), &staged, &check, SIZE_MAX);
    } catch (const std::bad_alloc&) {
        print({0, "not enough memory to read it", problem_severity::error});
        return 1;
    }
    std::vector<level_problem> problems = std::move(check.problems);
    if (loads) {
        board_warnings(staged, &problems);
        std::stable_sort(problems.begin(), problems.end(),
                         [](const level_problem& a, const level_problem& b) { return a.line < b.line; });
    }
    for (const level_problem& p : problems) print(p);
    return !loads ? 1 : problems.empty() ? 0 : 3;
}

}  // namespace tw
