// boardrecords.cpp -- the board as records for the interchange formats, and
// records back into level text.
#include "boardrecords.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "base.hpp"
#include "board.hpp"
#include "level.hpp"
#include "parallel.hpp"
#include "textsource.hpp"

namespace tw {

const char* type_name(int32_t type) {
    static_assert(n_cell_type == 11);
    static const char* const names[n_cell_type] = {"start",       "blue", "red",  "event", "vs",       "bowser",
                                                   "chance_time", "boo",  "star", "bank",  "item_shop"};
    return type >= 0 && type < n_cell_type ? names[type] : nullptr;
}

void note_type_name(board_records* records, std::string_view name) {
    const char* right = type_name(records->cells.back().type);
    if (!right || name != right) records->misnamed.push_back({records->cells.size() - 1, std::string(name)});
}

board_records saved_records(bool predecessors) {
    // The save's own numbering: the cells it writes, in its order, carry
    // their line numbers.
    std::vector<uint32_t> order;  // registry slots
    order.reserve(board_cells.size());
    board_records out;
    out.start = 1;
    // The records' room (every cell's, cut to the cells written after) is
    // made and first touched by a thread of its own while the board is
    // numbered: on one thread after it, a big board's cost tens of ms.
    bool numbered = false;
    std::exception_ptr thrown[2];
    for_parts(thread_parts(board_cells.size(), thread_share) > 1 ? 2 : 1, [&](size_t k) {
        try {
            if (k == 1)
                out.cells.resize(board_cells.size());
            else
                numbered = number_board(&order);
        } catch (...) {
            thrown[k] = std::current_exception();
        }
    });
    for (const std::exception_ptr& e : thrown)
        if (e) std::rethrow_exception(e);
    if (!numbered) throw std::runtime_error("a link of the board leaves it");
    out.cells.resize(order.size());
    in_parallel(order.size(), thread_share, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            cell* c = board_cells[order[i]];
            cell_record& r = out.cells[i];
            r.number = c->unique_id;
            r.type = static_cast<int32_t>(c->type);
            r.x = c->coord_x;
            r.y = c->coord_y;
            r.star_allowed = c->star_allowed;
            int k = 0;
            for (const cell* n : {c->next_1, c->next_2, c->next_3, c->next_4}) r.next[k++] = n ? n->unique_id : 0;
            c->id = mark_written;  // as a save leaves them
        }
    });
    if (!predecessors) return out;
    // A load links line by line, each line's successors in order; a cell
    // keeps the first four that name it.
    std::vector<uint8_t> preds(order.size(), 0);
    for (size_t i = 0; i < out.cells.size(); i++)
        for (int32_t n : out.cells[i].next)
            if (n != 0) {
                const size_t t = static_cast<size_t>(n - 1);
                if (preds[t] < 4) out.cells[t].prev[preds[t]++] = static_cast<int32_t>(i + 1);
            }
    return out;
}

namespace {

// The first of [0, count) for which bad(i) holds, or SIZE_MAX; a big
// count's parts looked at by several threads.
template <class Bad>
size_t first_where(size_t count, size_t parts, Bad bad) {
    std::vector<size_t> firsts(parts, SIZE_MAX);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(count, parts, k);
        for (size_t i = from; i < to; i++)
            if (bad(i)) {
                firsts[k] = i;
                return;
            }
    });
    return *std::min_element(firsts.begin(), firsts.end());
}

// Cell numbers to their place in the records: none when record i is
// number i + 1 (as exported), a table when the numbers are dense, filled by
// several threads, a hash map otherwise.
class number_index {
  public:
    // Indexes the records, whose numbers are all from 1; *twice is the first
    // record whose number an earlier one has, or SIZE_MAX.
    number_index(const std::vector<cell_record>& cells, size_t parts, size_t* twice) {
        const size_t n = cells.size();
        *twice = SIZE_MAX;
        count_ = n;
        in_order_ = first_where(n, parts, [&](size_t i) { return cells[i].number != static_cast<int64_t>(i) + 1; }) ==
                    SIZE_MAX;
        if (in_order_) return;
        std::vector<int64_t> tops(parts, 0);
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(n, parts, k);
            for (size_t i = from; i < to; i++) tops[k] = std::max<int64_t>(tops[k], cells[i].number);
        });
        const int64_t top = *std::max_element(tops.begin(), tops.end());
        dense_ = top <= static_cast<int64_t>(n) * 4 + 64;
        *twice = SIZE_MAX;
        if (!dense_) {
            map_.reserve(n);
            for (size_t i = 0; i < n && *twice == SIZE_MAX; i++)
                if (!map_.emplace(cells[i].number, static_cast<int64_t>(i)).second) *twice = i;
            return;
        }
        table_.assign(static_cast<size_t>(top) + 1, -1);
        // Each number's slot keeps its first record: a record whose slot
        // holds another one comes after that one.
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(n, parts, k);
            for (size_t i = from; i < to; i++) {
                std::atomic_ref<int64_t> slot(table_[static_cast<size_t>(cells[i].number)]);
                int64_t held = slot.load(std::memory_order_relaxed);
                const int64_t place = static_cast<int64_t>(i);
                while ((held < 0 || held > place) && !slot.compare_exchange_weak(held, place, std::memory_order_relaxed)) {
                }
            }
        });
        std::vector<size_t> firsts(parts, SIZE_MAX);
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(n, parts, k);
            for (size_t i = from; i < to && firsts[k] == SIZE_MAX; i++)
                if (table_[static_cast<size_t>(cells[i].number)] != static_cast<int64_t>(i)) firsts[k] = i;
        });
        *twice = *std::min_element(firsts.begin(), firsts.end());
    }
    int64_t find(int32_t number) const {
        if (number <= 0) return -1;
        if (in_order_) return static_cast<size_t>(number) <= count_ ? number - 1 : -1;
        if (dense_) return static_cast<size_t>(number) < table_.size() ? table_[static_cast<size_t>(number)] : -1;
        auto it = map_.find(number);
        return it == map_.end() ? -1 : it->second;
    }

  private:
    bool in_order_ = false, dense_ = false;
    size_t count_ = 0;
    std::vector<int64_t> table_;
    std::unordered_map<int32_t, int64_t> map_;
};

}  // namespace

bool level_text_from_records(const board_records& records, std::string* text, std::vector<input_problem>* problems) {
    std::string made;
    auto room = [](void* context, size_t size) {
        auto* s = static_cast<std::string*>(context);
        s->resize(size);
        return s->data();
    };
    size_t size = 0;
    if (!level_text_from_records(records, room, &made, &size, problems)) return false;
    text->swap(made);
    return true;
}

bool level_text_from_records(const board_records& records, text_room room, void* context, size_t* size,
                             std::vector<input_problem>* problems) {
    const std::vector<cell_record>& cells = records.cells;
    auto error = [problems](size_t at, std::string message) {
        problems->push_back({at, std::move(message), problem_severity::error});
        return false;
    };
    auto warning = [problems](size_t at, std::string message) {
        problems->push_back({at, std::move(message), problem_severity::warning});
    };
    if (cells.empty()) return error(records.start_at, "the board has no cells: it needs at least its start cell");
    const size_t n = cells.size();
    // A big board's steps by several threads, each its share of the cells.
    const size_t parts = thread_parts(n, thread_share / 4);
    if (const size_t i = first_where(n, parts, [&](size_t i) { return cells[i].number <= 0; }); i != SIZE_MAX)
        return error(cells[i].at, "cell number " + std::to_string(cells[i].number) + ": cell numbers start at 1");
    size_t twice = SIZE_MAX;
    const number_index index(cells, parts, &twice);
    if (twice != SIZE_MAX)
        return error(cells[twice].at, "cell number " + std::to_string(cells[twice].number) +
                                          " is given twice: once for an earlier cell");
    const int64_t found = index.find(records.start);
    if (found < 0)
        return error(records.start_at, "the start names cell " + std::to_string(records.start) + ", which is not there");
    const size_t first = static_cast<size_t>(found);
    auto names_none = [&](const int32_t* slots) {
        for (int k = 0; k < 4; k++)
            if (slots[k] != 0 && index.find(slots[k]) < 0) return true;
        return false;
    };
    if (const size_t i = first_where(n, parts, [&](size_t i) { return names_none(cells[i].next) || names_none(cells[i].prev); });
        i != SIZE_MAX) {
        const cell_record& r = cells[i];
        for (int32_t s : r.next)
            if (s != 0 && index.find(s) < 0)
                return error(r.at, "cell " + std::to_string(r.number) + ": successor " + std::to_string(s) +
                                       " names no cell");
        for (int32_t s : r.prev)
            if (s != 0 && index.find(s) < 0)
                return error(r.at, "cell " + std::to_string(r.number) + ": predecessor " + std::to_string(s) +
                                       " names no cell");
    }

    // Lines: the start first, the rest in the order given.
    auto line_of = [first](size_t i) { return i == first ? 0 : i < first ? i + 1 : i; };
    auto cell_on = [first](size_t line) { return line == 0 ? first : line <= first ? line - 1 : line; };

    // Every cell but the start named by a cell on an earlier line is
    // reached from the start (as every cell of a save in its order is);
    // only otherwise does a walk find the cells reached.
    std::vector<uint8_t> named_earlier(n, 0);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(n, parts, k);
        for (size_t i = from; i < to; i++)
            for (int32_t s : cells[i].next)
                if (s != 0) {
                    const size_t t = static_cast<size_t>(index.find(s));
                    if (line_of(i) < line_of(t))
                        std::atomic_ref<uint8_t>(named_earlier[t]).store(1, std::memory_order_relaxed);
                }
    });
    const bool all_reached = first_where(n, parts, [&](size_t i) { return i != first && !named_earlier[i]; }) == SIZE_MAX;
    std::vector<uint8_t>().swap(named_earlier);
    std::vector<bool> reached;
    if (!all_reached) {
        reached.assign(n, false);
        std::vector<size_t> todo{first};
        reached[first] = true;
        while (!todo.empty()) {
            const cell_record& r = cells[todo.back()];
            todo.pop_back();
            for (int32_t s : r.next)
                if (s != 0) {
                    const size_t t = static_cast<size_t>(index.find(s));
                    if (!reached[t]) reached[t] = true, todo.push_back(t);
                }
        }
    }
    if (!all_reached || !records.misnamed.empty()) {
        size_t next_misnamed = 0;
        for (size_t i = 0; i < n; i++) {
            const cell_record& r = cells[i];
            for (; next_misnamed < records.misnamed.size() && records.misnamed[next_misnamed].index == i;
                 next_misnamed++) {
                const char* name = type_name(r.type);
                warning(r.at, "cell " + std::to_string(r.number) + ": type " + std::to_string(r.type) + " is " +
                                  (name ? std::string(name) : std::string("no cell type (0 to 10)")) +
                                  ", but its type name says \"" + records.misnamed[next_misnamed].name +
                                  "\": the number counts");
            }
            if (!all_reached && !reached[i])
                warning(r.at, "cell " + std::to_string(r.number) +
                                  " cannot be reached from the start cell along successors: it is not written");
        }
    }

    // The lines are made by the level format's own formatter, from a plain
    // record that stands in for each cell in turn, and one for each slot
    // that carries the successor's line.
    std::vector<std::unique_ptr<char[]>> texts(parts);
    std::vector<size_t> sizes(parts, 0), starts(parts, 0);
    for (size_t k = 0; k < parts; k++) {
        const auto [from, to] = part_range(n, parts, k);
        texts[k].reset(new char[(to - from) * max_line_bytes + 1]);
    }
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(n, parts, k);
        char* p = texts[k].get();
        cell c{}, targets[4]{};
        cell** slots[4] = {&c.next_1, &c.next_2, &c.next_3, &c.next_4};
        for (size_t line = from; line < to; line++) {
            const cell_record& r = cells[cell_on(line)];
            c.unique_id = static_cast<int32_t>(line + 1);
            c.type = static_cast<CELLTYPE>(r.type);
            c.coord_x = r.x;
            c.coord_y = r.y;
            c.star_allowed = r.star_allowed;
            for (int k = 0; k < 4; k++) {
                *slots[k] = nullptr;
                if (r.next[k] != 0) {
                    targets[k].unique_id = static_cast<int32_t>(line_of(static_cast<size_t>(index.find(r.next[k]))) + 1);
                    *slots[k] = &targets[k];
                }
            }
            p = format_line(p, &c);
        }
        sizes[k] = static_cast<size_t>(p - texts[k].get());
    });
    size_t total = 0;
    for (size_t k = 0; k < parts; k++) starts[k] = total, total += sizes[k];
    char* const out = room(context, total);
    if (!out && total > 0) throw std::bad_alloc();
    for_parts(parts, [&](size_t k) {
        if (sizes[k]) std::memcpy(out + starts[k], texts[k].get(), sizes[k]);
        texts[k].reset();
    });
    *size = total;
    return true;
}

bool write_board(const board_records& records, const board_writer& w, text_writer write, void* context) {
    std::string head, tail;
    w.head(records, &head);
    w.tail(records, &tail);
    if (!write(context, head.data(), head.size())) return false;
    // Rounds of cells, each split among the threads: while the threads
    // format a round, one more writes the round before, so the text is
    // made while the disk takes the last one, in two sets of buffers that
    // are used again and again.
    const size_t n = records.cells.size();
    const size_t share = round_share();
    const size_t parts = thread_parts(n, share);
    const size_t round = parts * share;
    std::vector<std::unique_ptr<char[]>> texts(2 * parts);
    std::vector<size_t> sizes(2 * parts, 0);
    const size_t capacity = std::min(n, share) * w.max_cell_bytes + 1;
    for (auto& t : texts) t.reset(new char[capacity]);
    const size_t rounds = (n + round - 1) / round;
    bool ok = true;
    // Round r's text into set r % 2 while set (r - 1) % 2 is written.
    auto write_set = [&](size_t set) {
        for (size_t j = 0; ok && j < parts; j++)
            if (sizes[set + j] && !write(context, texts[set + j].get(), sizes[set + j])) ok = false;
    };
    for (size_t r = 0; r < rounds; r++) {
        const size_t from = r * round, count = std::min(round, n - from);
        const size_t set = (r % 2) * parts;
        const size_t workers = r == 0 ? parts : parts + 1;
        for_parts(workers, [&](size_t k) {
            if (k == parts) return write_set(parts - set);
            const auto [a, b] = part_range(count, parts, k);
            text_cursor_out out{texts[set + k].get()};
            if (b > a) w.cells(records, from + a, from + b, &out);
            sizes[set + k] = static_cast<size_t>(out.p - texts[set + k].get());
        });
        if (!ok) return false;
    }
    if (rounds > 0) write_set(((rounds - 1) % 2) * parts);
    return ok && write(context, tail.data(), tail.size());
}

void format_board(const board_records& records, const board_writer& w, std::string* out) {
    auto append = [](void* context, const char* data, size_t size) {
        static_cast<std::string*>(context)->append(data, size);
        return true;
    };
    write_board(records, w, append, out);
}

size_t lines_in(const unsigned char* data, const unsigned char* end) {
    const size_t size = static_cast<size_t>(end - data);
    return text_source::in_memory(data, size).lines_in(0, size);
}

line_finder::line_finder(const void* data, size_t size) : text_(static_cast<const char*>(data), size) {}

int64_t line_finder::line_of(size_t offset) {
    if (offset == input_problem::no_offset) return 0;
    if (!indexed_) {
        for (size_t i = 0; i < text_.size(); i++)
            if (text_[i] == '\n') newlines_.push_back(i);
        indexed_ = true;
    }
    return static_cast<int64_t>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin()) +
           1;
}

}  // namespace tw
