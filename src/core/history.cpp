// history.cpp -- the undo and redo stack of the board's commands.
#include "history.hpp"

#include <deque>
#include <utility>

namespace tw {

namespace {

// Entries oldest first; the first `applied` are done, the rest undone.
std::deque<command_entry> entries;
size_t applied = 0;
size_t total_cost = 0;
// Enough for a load of a million-cell board with room to spare, and for
// hundreds of thousands of small changes.
size_t budget = size_t{256} << 20;

// Board states are numbered by how many entries were ever done to reach
// them: `dropped` entries fell off the bottom, so the states still in reach
// are dropped .. dropped + entries.size(). No number when the saved state
// can no longer be reached.
constexpr size_t unreachable = static_cast<size_t>(-1);
size_t dropped = 0;
size_t saved_state = 0;

size_t state_now() { return dropped + applied; }

void drop_newest() {
    discard_entry(entries.back());
    total_cost -= entries.back().cost;
    entries.pop_back();
    if (saved_state != unreachable && saved_state > dropped + entries.size()) saved_state = unreachable;
}

void drop_oldest() {
    discard_entry(entries.front());
    total_cost -= entries.front().cost;
    entries.pop_front();
    dropped++;
    applied--;
    if (saved_state != unreachable && saved_state < dropped) saved_state = unreachable;
}

}  // namespace

void history_record(command_entry&& e) {
    while (entries.size() > applied) drop_newest();
    total_cost += e.cost;
    entries.push_back(std::move(e));
    applied++;
    while (total_cost > budget && !entries.empty()) drop_oldest();
}

const char* history_undo() {
    if (applied == 0) return nullptr;
    command_entry& e = entries[--applied];
    undo_entry(e);
    return entry_name(e);
}

const char* history_redo() {
    if (applied == entries.size()) return nullptr;
    command_entry& e = entries[applied++];
    redo_entry(e);
    return entry_name(e);
}

const cell* history_redo_removes() {
    if (applied == entries.size()) return nullptr;
    const command_entry& e = entries[applied];
    return e.kind == command_kind::remove ? e.target : nullptr;
}

const command_entry* history_undo_removal() {
    if (applied == 0) return nullptr;
    const command_entry& e = entries[applied - 1];
    return e.kind == command_kind::remove ? &e : nullptr;
}

size_t history_undoable() { return applied; }
size_t history_redoable() { return entries.size() - applied; }
size_t history_cost() { return total_cost; }

size_t history_set_budget(size_t bytes) {
    size_t old = budget;
    budget = bytes;
    while (entries.size() > applied && total_cost > budget) drop_newest();
    while (total_cost > budget && !entries.empty()) drop_oldest();
    return old;
}

command_entry* history_joinable() {
    if (applied == 0 || applied != entries.size() || saved_state == state_now()) return nullptr;
    return &entries.back();
}

bool board_changed_since_save() { return saved_state != state_now(); }

void history_mark_saved() { saved_state = state_now(); }

bool history_back_to_unsaved_replaced() {
    for (size_t i = applied; i-- > 0;) {
        if (entries[i].kind != command_kind::load || !entries[i].replaced_unsaved) continue;
        const size_t back = applied;
        while (applied > i) history_undo();
        if (board_changed_since_save()) return true;
        // Saved after all (an undo, "s", a redo): the board goes back as it was.
        while (applied < back) history_redo();
        return false;
    }
    return false;
}

void clear_history() {
    while (!entries.empty()) drop_newest();
    applied = total_cost = dropped = saved_state = 0;
}

}  // namespace tw
