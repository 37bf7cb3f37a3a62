// levelcheck.cpp -- the loader's problems and the board analysis of `check`,
// merged in line order as they are found.
#include "levelcheck.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base.hpp"
#include "parallel.hpp"

namespace tw {

namespace {

std::string position(const line_fields& ln) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", ln.x, ln.y);
    return text;
}

// The board a parsed text makes, looked at line by line in order. What
// needs the whole board (which lines are reached, which share a place) is
// worked out first; the rest as each line is reported. Links are those
// the loader makes: a line's first four successors (the rest are the
// parse's warnings), and predecessors in file order.
class board_analysis {
  public:
    explicit board_analysis(const staged_level& lv) : lv_(lv), n_(static_cast<size_t>(lv.n)) {
        find_reached();
        find_shared_places();
        predecessors_.assign(n_, 0);
    }

    // Reports the problems of every line before `line` not yet reported.
    void report_before(int64_t line, const std::function<void(const level_problem&)>& report) {
        for (; next_ < n_ && static_cast<int64_t>(next_) + 1 < line; next_++) report_line(report);
    }

  private:
    void find_reached() {
        std::vector<size_t> first(n_);
        for (size_t i = 0, s = 0; i < n_; i++) {
            first[i] = s;
            while (lv_.successors[s] != 0) s++;
            s++;
        }
        reached_.assign(n_, false);
        std::vector<size_t> todo{0};
        reached_[0] = true;
        while (!todo.empty()) {
            size_t i = todo.back();
            todo.pop_back();
            for (size_t s = first[i], k = 0; lv_.successors[s] != 0 && k < 4; s++, k++) {
                size_t v = static_cast<size_t>(lv_.successors[s] - 1);
                if (!reached_[v]) {
                    reached_[v] = true;
                    todo.push_back(v);
                }
            }
        }
    }

    // For every line on a place an earlier line takes, that earlier line:
    // by sorting (place, line) pairs rather than a table of every place.
    void find_shared_places() {
        std::vector<std::pair<uint64_t, int32_t>> places(n_);
        for (size_t i = 0; i < n_; i++)
            places[i] = {uint64_t{static_cast<uint32_t>(lv_.lines[i].x)} << 32 | static_cast<uint32_t>(lv_.lines[i].y),
                         static_cast<int32_t>(i + 1)};
        sort_in_parallel(places, thread_share);
        for (size_t i = 1; i < n_; i++) {
            size_t j = i;
            while (j < n_ && places[j].first == places[i - 1].first) {
                shared_.push_back({places[j].second, places[i - 1].second});
                j++;
            }
            i = j;
        }
        std::sort(shared_.begin(), shared_.end());
    }

    void report_line(const std::function<void(const level_problem&)>& report) {
        const size_t i = next_;
        const line_fields& ln = lv_.lines[i];
        const int32_t line = static_cast<int32_t>(i + 1);
        auto warn = [&](std::string message) { report({line, std::move(message), problem_severity::warning}); };
        if (i == 0 && ln.type != START)
            warn("line 1 is where play starts, but its type is " + std::to_string(ln.type) + ", not 0 (start)");
        if (ln.type < 0 || ln.type >= n_cell_type) warn("type " + std::to_string(ln.type) + " is no cell type (0 to 10)");
        if (ln.star && !is_star_allowed(ln.type))
            warn("a star is allowed, but the game allows none on type " + std::to_string(ln.type));
        if (shared_at_ < shared_.size() && shared_[shared_at_].first == line)
            warn("on the same position " + position(ln) + " as line " + std::to_string(shared_[shared_at_++].second));
        if (ln.unique_id != line)
            warn("numbered " + std::to_string(ln.unique_id) + ", not " + std::to_string(line) +
                 " (its line): the next save renumbers it");
        if (!reached_[i])
            warn("cannot be reached from line 1 along successors: the next save drops it");
        else if (lv_.successors[entry_] == 0)
            warn("has no successor: a dead end for a player moving forwards");
        // The loader links entry by entry, as link_cells does: a cell whose
        // four predecessor slots are taken gets no link back. (A fifth
        // successor is the parse's warning already.)
        for (; lv_.successors[entry_] != 0; entry_++) {
            const int32_t v = lv_.successors[entry_];
            uint8_t& taken = predecessors_[static_cast<size_t>(v - 1)];
            if (taken < 4)
                taken++;
            else
                warn("successor " + std::to_string(v) + " is linked one way only: line " + std::to_string(v) +
                     " has four predecessors already (the loader says \"Unable to link cell : child is at full "
                     "capacity.\")");
        }
        entry_++;
    }

    const staged_level& lv_;
    const size_t n_;
    std::vector<bool> reached_;
    std::vector<std::pair<int32_t, int32_t>> shared_;  // (line, the first line on its place), by line
    size_t shared_at_ = 0;
    std::vector<uint8_t> predecessors_;  // taken so far, by line
    size_t next_ = 0;                    // the next line to report
    size_t entry_ = 0;                   // where its successors begin
};

}  // namespace

bool check_text(const unsigned char* data, size_t size, const std::function<void(const level_problem&)>& report) {
    // The text is read once to see the board it makes, and, where the
    // loader has something to say, again to say it as it is found, each
    // line's after the board's problems of the lines before it.
    staged_level staged;
    level_check first;
    first.stream = [](const level_problem&) {};
    const bool loads = parse_level(data, size, &staged, &first, 0);
    if (!loads && first.warnings == 0) {
        report(first.problems.back());
        return false;
    }
    std::unique_ptr<board_analysis> board;
    if (loads) board = std::make_unique<board_analysis>(staged);
    if (first.warnings > 0) {
        staged_level again_staged;
        level_check again;
        again.stream = [&](const level_problem& p) {
            if (board) board->report_before(p.line, report);
            report(p);
        };
        parse_level(data, size, &again_staged, &again, 0);
        if (!loads) {
            report(again.problems.back());
            return false;
        }
    }
    board->report_before(INT64_MAX, report);
    return true;
}

}  // namespace tw
