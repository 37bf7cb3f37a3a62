// levelwrite.cpp -- numbering the board and formatting it into lines.
#include "levelwrite.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "board.hpp"
#include "levelformat.hpp"
#include "memory.hpp"
#include "parallel.hpp"

namespace tw {

// ---- numbering ------------------------------------------------------------------

namespace {

// The walk by the cells: renumbers from `cl` on.
void renumber(cell* cl, int32_t* current) {
    auto fresh = [](const cell* c) { return c->id != mark_renumbered; };
    if (!cl || !fresh(cl)) return;
    auto number = [&](cell* c) {
        c->unique_id = *current;
        (*current)++;
        c->id = mark_renumbered;
        // Each successor's mark is looked at soon: its cell may be anywhere.
        for (const cell* next : {c->next_2, c->next_3, c->next_4})
            if (next) __builtin_prefetch(next);
    };
    preorder_stack stack;
    number(cl);
    stack.push(cl);
    while (!stack.empty())
        if (cell* n = stack.advance(fresh)) {
            number(n);
            stack.push(n);
        }
}

// The same walk over the links turned into registry slots first. A walk by
// the cells waits on one cell scattered in memory per step, and a grid
// written row by row walks up its columns; the slots' table is a sixth of
// the cells' size, and it is built, and the cells numbered, by passes whose
// steps do not wait on each other. Lists the cells' slots in *order. False
// (nothing numbered) when a link leaves the registry; std::bad_alloc
// (nothing numbered) when the table does not fit in memory.
bool renumber_by_slots(cell* cl, int32_t* current, std::vector<uint32_t>* order) {
    const size_t n = board_cells.size();
    if (!on_board(cl) || n > static_cast<size_t>(INT32_MAX)) return false;
    cell* const* const all = board_cells.data();
    constexpr size_t ahead = 16;
    const size_t least = thread_share;
    std::vector<uint32_t>& seq = *order;
    seq.clear();
    {
        // Four successors a cell, as slot + 1 (0: none); the top bit of the
        // first says the cell is numbered. Testing a successor's mark reads
        // the line the walk goes on with.
        constexpr uint32_t numbered = uint32_t{1} << 31;
        std::unique_ptr<uint32_t[]> rec(new uint32_t[4 * n]);
        prefer_huge_pages(rec.get(), 4 * n * sizeof(uint32_t));
        std::atomic<bool> inside{true};
        in_parallel(n, least, [&](size_t from, size_t to) {
            bool ok = true;
            for (size_t k = from; k < to; k++) {
                if (k + 2 * ahead < to) __builtin_prefetch(all[k + 2 * ahead]);
                if (k + ahead < to) {
                    const cell* soon = all[k + ahead];
                    for (const cell* next : {soon->next_1, soon->next_2, soon->next_3, soon->next_4})
                        if (next) __builtin_prefetch(&next->owner_slot);
                }
                const cell* c = all[k];
                uint32_t* r = &rec[4 * k];
                for (const cell* next : {c->next_1, c->next_2, c->next_3, c->next_4}) {
                    uint32_t slot = 0;
                    if (next) {
                        const int32_t s = next->owner_slot;
                        ok = ok && s >= 0 && static_cast<size_t>(s) < n && all[s] == next;
                        slot = ok ? static_cast<uint32_t>(s) + 1 : 0;
                    }
                    *r++ = slot;
                }
                if (c->id == mark_renumbered) rec[4 * k] |= numbered;
            }
            if (!ok) inside = false;
        });
        if (!inside) return false;
        const auto first = static_cast<uint32_t>(cl->owner_slot);
        if (rec[4 * first] & numbered) return true;
        seq.reserve(n);
        // The walk keeps no stack: the slot it went down through holds the
        // cell it came from until it comes back (the links reversed along
        // the path), and the top bits of a cell's last three slots say how
        // many slots it has tried. A board as deep as it is big (a chain)
        // then costs nothing more.
        constexpr uint32_t top = uint32_t{1} << 31;
        auto entry = [&](uint32_t slot, int k) -> uint32_t& { return rec[4 * static_cast<size_t>(slot) + static_cast<size_t>(k)]; };
        auto tried = [&](uint32_t slot) {
            return static_cast<int>((entry(slot, 1) >> 31) | ((entry(slot, 2) >> 31) << 1) | ((entry(slot, 3) >> 31) << 2));
        };
        auto set_tried = [&](uint32_t slot, int k) {
            for (int b = 0; b < 3; b++) entry(slot, b + 1) = (entry(slot, b + 1) & ~top) | (((k >> b) & 1u) << 31);
        };
        auto number = [&](uint32_t slot) {
            uint32_t* r = &rec[4 * static_cast<size_t>(slot)];
            r[0] |= numbered;
            seq.push_back(slot);
            for (int k = 0; k < 4; k++)
                if (const uint32_t next = r[k] & ~top) __builtin_prefetch(&rec[4 * static_cast<size_t>(next - 1)]);
        };
        uint32_t at = first, from = 0;  // from: the cell the walk came from, as slot + 1 (0: none)
        int k = 0;                      // at's next slot to try
        number(at);
        for (;;) {
            for (; k < 4; k++) {
                const uint32_t next = entry(at, k) & ~top;
                if (next && !(entry(next - 1, 0) & numbered)) break;
            }
            if (k < 4) {
                set_tried(at, k + 1);
                uint32_t& down = entry(at, k);
                const uint32_t next = down & ~top;
                down = (down & top) | from;
                from = at + 1;
                at = next - 1;
                k = 0;
                number(at);
                continue;
            }
            if (from == 0) break;
            // Back up: the slot gets its cell again.
            const uint32_t up = from - 1;
            k = tried(up);
            uint32_t& down = entry(up, k - 1);
            from = down & ~top;
            down = (down & top) | (at + 1);
            at = up;
        }
    }
    const int32_t base = *current;
    in_parallel(seq.size(), least, [&](size_t from, size_t to) {
        for (size_t j = from; j < to; j++) {
            if (j + ahead < to) __builtin_prefetch(all[seq[j + ahead]], 1);
            cell* c = all[seq[j]];
            c->unique_id = base + static_cast<int32_t>(j);
            c->id = mark_renumbered;
        }
    });
    *current = base + static_cast<int32_t>(seq.size());
    return true;
}

}  // namespace

void reassign_id_cell(cell* cl, int32_t* current, int32_t common) {
    (void)common;
    renumber(cl, current);
}

void reassign_ids() {
    int32_t p = 1;
    reassign_id_cell(start, &p, start->id);
}

bool number_board(std::vector<uint32_t>* order) {
    int32_t p = 1;
    return renumber_by_slots(start, &p, order);
}

// ---- formatting -------------------------------------------------------------------

void write_cell(FILE* file, cell* cl, int32_t global_id) {
    auto fresh = [global_id](const cell* c) { return c->id == global_id; };
    if (!cl || !fresh(cl)) return;
    auto write = [file, global_id](cell* c) {
        c->id = global_id + 1;
        char line[max_line_bytes];
        std::fwrite(line, 1, static_cast<size_t>(format_line(line, c) - line), file);
    };
    preorder_stack stack;
    write(cl);
    stack.push(cl);
    while (!stack.empty())
        if (cell* n = stack.advance(fresh)) {
            write(n);
            stack.push(n);
        }
}

namespace {

// One thread's share of a round: its cells' lines and their echo.
struct format_share {
    std::unique_ptr<char[]> text, echo;
    size_t text_len = 0, echo_len = 0;
};

void format_range(const uint32_t* order, size_t from, size_t to, int32_t global_id, format_share* out) {
    cell* const* const all = board_cells.data();
    char* text = out->text.get();
    char* echo = out->echo.get();
    // The walk's order is all over memory: ask for the registry's entries,
    // then for cells, then for their successors (whose numbers the line
    // lists), well before they are needed.
    constexpr size_t ahead = 16;
    for (size_t k = from; k < to; k++) {
        if (k + 3 * ahead < to) __builtin_prefetch(&all[order[k + 3 * ahead]]);
        if (k + 2 * ahead < to) __builtin_prefetch(all[order[k + 2 * ahead]]);
        if (k + ahead < to) {
            const cell* soon = all[order[k + ahead]];
            for (const cell* next : {soon->next_1, soon->next_2, soon->next_3, soon->next_4})
                if (next) __builtin_prefetch(next);
        }
        cell* cl = all[order[k]];
        if (!text) {
            // The echo alone: the line is made only to be copied into it.
            char line[max_line_bytes];
            echo = echo_text(echo, cl, line, static_cast<size_t>(format_line(line, cl) - line));
            continue;
        }
        cl->id = global_id + 1;
        char* const line = text;
        text = format_line(text, cl);
        if (echo) echo = echo_text(echo, cl, line, static_cast<size_t>(text - line));
    }
    out->text_len = text ? static_cast<size_t>(text - out->text.get()) : 0;
    out->echo_len = echo ? static_cast<size_t>(echo - out->echo.get()) : 0;
}

// format_ordered's rounds; with no `write`, only the echo is made (and no
// cell marked). *done counts the cells whose lines have gone out.
bool format_rounds(const uint32_t* order, size_t count, int32_t global_id, console_sink* echo, text_writer write,
                   void* context, size_t* done) {
    *done = 0;
    if (echo && !echo->takes_progress()) echo = nullptr;
    if (!write && !echo) return true;
    // A big board's lines are made by several threads, a round at a time,
    // and written in order by this one: formatting waits on cells scattered
    // in memory, and threads wait in parallel.
    const size_t share_cells = round_share();
    std::vector<format_share> shares(thread_parts(count + share_cells - 1, share_cells));
    // Room for the longest lines; pages never written cost nothing.
    const size_t room = std::max<size_t>(1, std::min(share_cells, count));
    for (format_share& sh : shares) {
        if (write) sh.text.reset(new char[room * max_line_bytes]);
        if (echo) sh.echo.reset(new char[room * max_echo_bytes]);
    }
    bool writing = true;
    for (size_t at = 0; at < count; at += shares.size() * share_cells) {
        const size_t round = std::min(count - at, shares.size() * share_cells);
        const size_t parts = std::min(shares.size(), (round + share_cells - 1) / share_cells);
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(round, parts, k);
            format_range(order, at + from, at + to, global_id, &shares[k]);
        });
        for (format_share& sh : shares) {
            if (sh.text_len) writing = writing && write(context, sh.text.get(), sh.text_len);
            if (sh.echo_len) echo->progress(sh.echo.get(), sh.echo_len);
            sh.text_len = sh.echo_len = 0;
        }
        *done = at + round;
    }
    return writing;
}

}  // namespace

bool format_ordered(const uint32_t* order, size_t count, int32_t global_id, console_sink* echo, text_writer write,
                    void* context) {
    size_t done = 0;
    return format_rounds(order, count, global_id, echo, write, context, &done);
}

void echo_ordered(const uint32_t* order, size_t count, console_sink* echo) {
    size_t done = 0;
    try {
        format_rounds(order, count, 0, echo, nullptr, nullptr, &done);
    } catch (const std::bad_alloc&) {
        // No room for blocks: the rest line by line, from the stack.
        if (!echo->takes_progress()) return;
        cell* const* const all = board_cells.data();
        for (size_t k = done; k < count; k++) {
            char line[max_line_bytes], text[max_echo_bytes];
            const cell* cl = all[order[k]];
            const char* end = echo_text(text, cl, line, static_cast<size_t>(format_line(line, cl) - line));
            echo->progress(text, static_cast<size_t>(end - text));
        }
    }
}

}  // namespace tw
