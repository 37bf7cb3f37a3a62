// levelwrite.hpp -- numbering the board and formatting it into lines: the
// writer's order is the cells reachable from `start` along successor
// links, in pre-order (slots 1..4, each cell at its first arrival), each
// numbered by its line.
//
// Two ways are kept for each step. The save takes the fast one: the
// numbering by registry slots (number_board) and the formatting by rounds
// of threads (format_ordered). The walk by the cells (reassign_ids,
// reassign_id_cell, write_cell) is the plain reference the tests compare
// the save against; nothing else calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console.hpp"
#include "consts.hpp"

namespace tw {

// Traversal marks of the level writer: renumbered, then written.
constexpr int32_t mark_renumbered = 60000;
constexpr int32_t mark_written = 60001;

// A pre-order walk on a stack of (cell, next slot to try): a board of any
// depth needs no call stack. A slot's cell is tested when the walk gets to
// it, after the slots before it are done, as a recursive call would.
struct preorder_stack {
    std::vector<cell*> cells;
    std::vector<uint8_t> next;
    void push(cell* cl) {
        cells.push_back(cl);
        next.push_back(1);
    }
    bool empty() const { return cells.empty(); }
    // The top cell's next slot whose cell passes `fresh`, or null (and the
    // top is popped) when none is left.
    template <class Fresh>
    cell* advance(Fresh fresh) {
        static cell* cell::* const slots[5] = {nullptr, &cell::next_1, &cell::next_2, &cell::next_3, &cell::next_4};
        cell* top = cells.back();
        for (int k = next.back(); k <= 4; k++) {
            cell* n = top->*slots[k];
            if (n && fresh(n)) {
                next.back() = static_cast<uint8_t>(k + 1);
                return n;
            }
        }
        cells.pop_back();
        next.pop_back();
        return nullptr;
    }
};

// Renumbers the cells reachable from `start` from 1, in the writer's order,
// marking each mark_renumbered: reassign_id_cell(start, &p, start->id)
// with p = 1.
void reassign_ids();
// Renumbers from `cl` on, walking the cells: each cell not yet marked
// mark_renumbered gets *current, which counts up, and the mark. `common` is
// passed along by the walk it stands for and not used.
void reassign_id_cell(cell* cl, int32_t* current, int32_t common);
// Writes to `file` the line of `cl` and of every cell after it in the
// writer's order that still carries `global_id`, marking each written with
// global_id + 1. Prints nothing.
void write_cell(FILE* file, cell* cl, int32_t global_id);

// Renumbers the cells reachable from `start` from 1 as reassign_ids does,
// by several threads over the registry's slots for a big board, and lists
// their registry slots (board_cells) in *order in their numbers' order.
// False (nothing numbered) when a link leaves the registry, which the
// board's invariants rule out. May throw std::bad_alloc before it numbers
// any cell.
bool number_board(std::vector<uint32_t>* order);

// Takes a block of text; false when it could not be written.
using text_writer = bool (*)(void* context, const char* data, size_t size);

// The lines of the cells in registry slots order[0..count), which must be
// the cells write_cell would write from the first with `global_id`, in its
// order (as number_board lists them); each is marked with
// global_id + 1. Big boards are formatted by several threads, a round at a
// time, and each round's text goes to `write` before the next is made;
// after a refused block the rest is formatted, marked and echoed but not
// handed on. With `echo` (unless it drops progress), each line goes there
// too after "saving cell N". Returns whether every block was written. May throw
// std::bad_alloc before it marks any cell.
bool format_ordered(const uint32_t* order, size_t count, int32_t global_id, console_sink* echo, text_writer write,
                    void* context);
// The echo alone that format_ordered would send to `echo` for the same
// cells, made the same way: for a save that writes its file first and
// echoes while the disk takes it. Marks nothing.
void echo_ordered(const uint32_t* order, size_t count, console_sink* echo);

}  // namespace tw
