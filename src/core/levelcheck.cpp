// levelcheck.cpp -- the loader's problems and the board analysis of `check`.
#include "levelcheck.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

namespace tw {

namespace {

void warn(std::vector<level_problem>* out, int32_t line, std::string message) {
    out->push_back({line, std::move(message), problem_severity::warning});
}

std::string position(const line_fields& ln) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", ln.x, ln.y);
    return text;
}

// Which lines can be reached from line 1 along the links the loader makes;
// first[i] is where line i's list starts.
std::vector<bool> reached_from_start(const staged_level& lv, const std::vector<size_t>& first) {
    std::vector<bool> reached(static_cast<size_t>(lv.n), false);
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
    return reached;
}

}  // namespace

std::vector<level_problem> board_problems(const staged_level& lv) {
    std::vector<level_problem> out;
    const size_t n = static_cast<size_t>(lv.n);
    std::vector<size_t> first(n);
    for (size_t i = 0, s = 0; i < n; i++) {
        first[i] = s;
        while (lv.successors[s] != 0) s++;
        s++;
    }
    const std::vector<bool> reached = reached_from_start(lv, first);
    if (lv.lines[0].type != START)
        warn(&out, 1, "line 1 is where play starts, but its type is " + std::to_string(lv.lines[0].type) +
                          ", not 0 (start)");
    std::vector<uint8_t> predecessors(n, 0);
    std::unordered_map<uint64_t, int32_t> taken;
    taken.reserve(n);
    for (size_t i = 0; i < n; i++) {
        const line_fields& ln = lv.lines[i];
        const int32_t line = static_cast<int32_t>(i + 1);
        if (ln.type < 0 || ln.type >= n_cell_type)
            warn(&out, line, "type " + std::to_string(ln.type) + " is no cell type (0 to 10)");
        uint64_t key = uint64_t{static_cast<uint32_t>(ln.x)} << 32 | static_cast<uint32_t>(ln.y);
        auto [at, fresh] = taken.emplace(key, line);
        if (!fresh) warn(&out, line, "on the same position " + position(ln) + " as line " + std::to_string(at->second));
        if (ln.unique_id != line)
            warn(&out, line, "numbered " + std::to_string(ln.unique_id) + ", not " + std::to_string(line) +
                                 " (its line): the next save renumbers it");
        if (!reached[i])
            warn(&out, line, "cannot be reached from line 1 along successors: the next save drops it");
        else if (lv.successors[first[i]] == 0)
            warn(&out, line, "has no successor: a dead end for a player moving forwards");
        // The loader links entry by entry, as link_cells does: a cell whose
        // four predecessor slots are taken gets no link back. (A fifth
        // successor is the parse's warning already.)
        for (size_t s = first[i]; lv.successors[s] != 0; s++) {
            const int32_t v = lv.successors[s];
            uint8_t& taken_slots = predecessors[static_cast<size_t>(v - 1)];
            if (taken_slots < 4)
                taken_slots++;
            else
                warn(&out, line, "successor " + std::to_string(v) + " is linked one way only: line " +
                                     std::to_string(v) + " has four predecessors already (the loader says "
                                     "\"Unable to link cell : child is at full capacity.\")");
        }
    }
    return out;
}

check_report check_text(const unsigned char* data, size_t size) {
    staged_level staged;
    level_check check;
    check_report report;
    report.loads = parse_level(data, size, &staged, &check, SIZE_MAX);
    report.problems = std::move(check.problems);
    if (report.loads) {
        std::vector<level_problem> more = board_problems(staged);
        report.problems.insert(report.problems.end(), std::make_move_iterator(more.begin()),
                               std::make_move_iterator(more.end()));
        std::stable_sort(report.problems.begin(), report.problems.end(),
                         [](const level_problem& a, const level_problem& b) { return a.line < b.line; });
    }
    return report;
}

}  // namespace tw
