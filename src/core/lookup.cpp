// lookup.cpp -- cells by the line of the next save, and by type.
#include "lookup.hpp"

#include <utility>

#include "board.hpp"

namespace tw {

// The marks are the view's and the save's, so the walk keeps its own record
// of the cells seen, by registry slot: every cell a slot reaches is owned.
std::vector<cell*> save_order() {
    std::vector<cell*> order;
    if (!start) return order;
    std::vector<bool> seen(board_cells.size(), false);
    auto fresh = [&](const cell* c) {
        if (!on_board(c)) return false;
        const auto slot = static_cast<size_t>(c->owner_slot);
        if (seen[slot]) return false;
        seen[slot] = true;
        return true;
    };
    std::vector<std::pair<cell*, int>> stack;  // a cell and the next slot to try
    if (fresh(start)) {
        order.push_back(start);
        stack.emplace_back(start, 1);
    }
    while (!stack.empty()) {
        auto& [cl, k] = stack.back();
        if (k > 4) {
            stack.pop_back();
            continue;
        }
        cell* n = next_slot(cl, k++);
        if (n && fresh(n)) {
            order.push_back(n);
            stack.emplace_back(n, 1);
        }
    }
    return order;
}

cell* next_of_type(const cell* from, int32_t cell_type) {
    const std::vector<cell*> order = save_order();
    const size_t n = order.size();
    size_t at = n;  // where `from` is; n: not saved
    for (size_t i = 0; i < n && at == n; i++)
        if (order[i] == from) at = i;
    for (size_t step = 1; step <= n; step++) {
        cell* c = order[(at == n ? step - 1 : at + step) % n];
        if (c->type == cell_type) return c;
    }
    return nullptr;
}

}  // namespace tw
