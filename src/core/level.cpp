// level.cpp -- loading a level file into the board and saving the board to one.
#include "level.hpp"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "board.hpp"
#include "files.hpp"
#include "levelformat.hpp"
#include "memory.hpp"
#include "messages.hpp"
#include "parallel.hpp"

namespace tw {

int32_t n_loaded = -1;               // cells read by the last load, -1: none yet
cell** all_loaded_cells = nullptr;   // the last load's cells in file order

void release_load_index() {
    delete[] all_loaded_cells;
    all_loaded_cells = nullptr;
}

// ---- saving -----------------------------------------------------------------

namespace {

// Milliseconds since `began`, for a quiet console's summary.
double ms_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}

level_report failed_save(const char* filename, const file_failure& why, console_sink& console, level_report* r) {
    console.problem(std::string("Unable to save level file ") + filename + " : " + why.text() + "\n");
    r->problems.push_back({0, why.text(), problem_severity::error});
    return std::move(*r);
}

}  // namespace

// The renumbering lists the cells in the writer's order, and their lines
// go to the file in blocks as they are made: the text is never whole in
// memory. The echo of a console that takes it is made afterwards, the same
// bytes, while another thread waits for the disk to take the file; it is
// all said before anything the finish says.
level_report save(const char* filename, console_sink& console) {
    level_report r;
    save_plan plan;
    file_failure why;
    if (!plan_save(filename, &plan, &why)) return failed_save(filename, why, console, &r);
    std::vector<uint32_t> order;
    bool written = false;
    try {
        order.reserve(board_cells.size());
        prefer_huge_pages(order.data(), board_cells.size() * sizeof(uint32_t));
        if (!number_board(&order)) {
            why.reason = "a link of the board leaves it";
        } else {
            save_stream stream{&plan, &why};
            written = format_ordered(order.data(), order.size(), mark_renumbered, nullptr, append_block, &stream);
        }
    } catch (const std::bad_alloc&) {
        // No cell may keep the renumbering mark (the next save would skip it).
        for (cell* c : board_cells)
            if (c->id == mark_renumbered) c->id = mark_written;
        abandon_save(&plan);
        why.err = ENOMEM;
        return failed_save(filename, why, console, &r);
    }
    const size_t cells_written = order.size();
    bool finished = false;
    if (written) {
        // The echo, if any, while the file goes to the disk.
        auto finish = [&] { finished = finish_save(&plan, &why); };
        std::thread finisher;
        if (console.takes_progress()) {
            try {
                finisher = std::thread(finish);
            } catch (const std::system_error&) {
            }
        }
        echo_ordered(order.data(), order.size(), &console);
        if (finisher.joinable())
            finisher.join();
        else
            finish();
    } else {
        echo_ordered(order.data(), order.size(), &console);
    }
    std::vector<uint32_t>().swap(order);
    console.sync();
    if (!written) {
        abandon_save(&plan);
        return failed_save(filename, why, console, &r);
    }
    if (!finished) return failed_save(filename, why, console, &r);
    if (plan.in_place)
        console.problem(std::string("Level file ") + filename +
                        " was written in place: its directory takes no new file, so this save was not atomic\n");
    r.ok = true;
    r.in_place = plan.in_place;
    r.cells = static_cast<int64_t>(cells_written);
    return r;
}

namespace {

// A load or a save `step` on the editor's console: its one summary line
// ("Loaded"/"Saved", for a console that takes no progress), or, when it was
// refused, the line that says why kept on the panel until the next key.
template <class Step>
bool on_editor_console(const char* done, Step step) {
    const auto began = std::chrono::steady_clock::now();
    console_sink& console = editor_console();
    const level_report r = step(console);
    if (r.ok)
        console.summary(done, r.cells, ms_since(began));
    else
        console_stick_last();
    return r.ok;
}

}  // namespace

bool save(const char* filename) {
    return on_editor_console("Saved", [filename](console_sink& console) { return save(filename, console); });
}

// ---- loading ----------------------------------------------------------------

namespace {

// Warnings said for one load; the rest are counted in one line.
constexpr size_t warnings_shown = 100;

// "Unable to load level file NAME : [line N : ]reason"; line 0 names none.
level_report failed_load(const char* filename, level_problem why, console_sink& console, level_report* r) {
    console.sync();
    std::string line = std::string("Unable to load level file ") + filename + " : ";
    if (why.line > 0) line += "line " + std::to_string(why.line) + " : ";
    console.problem(line + why.message + "\n");
    if (r->problems.empty() || r->problems.back().severity != problem_severity::error) r->problems.push_back(std::move(why));
    return std::move(*r);
}

// The load's progress: "0" to "n - 1", a line each, counted in decimal text
// rather than formatted one by one, gathered into blocks for the console.
class line_number_echo {
  public:
    explicit line_number_echo(console_sink* console)
        : console_(console->takes_progress() ? console : nullptr), block_(new char[block_size]) {}
    ~line_number_echo() { flush(); }
    void put(const char* s, size_t n) {
        if (!console_) return;
        if (n > block_size - len_) flush();
        std::memcpy(block_.get() + len_, s, n);
        len_ += n;
    }
    // The next line number.
    void next() {
        if (!console_) return;
        put(text_, digits_ + 1);
        number_++;
        size_t k = digits_;
        while (k > 0 && text_[k - 1] == '9') text_[--k] = '0';
        if (k > 0) {
            text_[k - 1]++;
        } else {
            std::memmove(text_ + 1, text_, digits_ + 1);
            text_[0] = '1';
            digits_++;
        }
    }
    void flush() {
        if (len_ > 0) console_->progress(block_.get(), len_);
        len_ = 0;
    }
    // The numbers of the lines left up to `n`, each its own line, made in
    // rounds by several threads (one per round's part), written in order:
    // the echo of a big load, which line by line would take longer than
    // the linking it follows. Falls back to next() when blocks cannot be had.
    void rest_to(int32_t n) {
        if (!console_) return;
        int64_t from = number_;
        flush();
        constexpr int64_t share = 65536;  // numbers a part formats in a round
        const size_t parts = thread_parts(static_cast<size_t>(std::max<int64_t>(n - from, 0)), share);
        std::vector<std::unique_ptr<char[]>> texts;
        std::vector<size_t> sizes(parts);
        try {
            for (size_t k = 0; k < parts; k++) texts.emplace_back(new char[share * 11]);
        } catch (const std::bad_alloc&) {
            while (from++ < n) next();
            return;
        }
        while (from < n) {
            const int64_t round = std::min<int64_t>(n - from, share * static_cast<int64_t>(parts));
            for_parts(parts, [&](size_t k) {
                const auto [a, b] = part_range(static_cast<size_t>(round), parts, k);
                char* out = texts[k].get();
                for (int64_t v = from + static_cast<int64_t>(a); v < from + static_cast<int64_t>(b); v++) {
                    out = std::to_chars(out, out + 11, v).ptr;
                    *out++ = '\n';
                }
                sizes[k] = static_cast<size_t>(out - texts[k].get());
            });
            for (size_t k = 0; k < parts; k++)
                if (sizes[k]) console_->progress(texts[k].get(), sizes[k]);
            from += round;
        }
        const auto end = std::to_chars(text_, text_ + sizeof text_ - 1, from).ptr;
        *end = '\n';
        digits_ = static_cast<size_t>(end - text_);
        number_ = from;
    }

  private:
    console_sink* console_;
    char text_[12] = {'0', '\n'};
    size_t digits_ = 1;
    int64_t number_ = 0;  // the number text_ holds
    static constexpr size_t block_size = size_t{1} << 16;
    std::unique_ptr<char[]> block_;
    size_t len_ = 0;
};

bool successors_full(const cell* cl) { return cl->next_1 && cl->next_2 && cl->next_3 && cl->next_4; }
bool predecessors_full(const cell* cl) { return cl->prev_1 && cl->prev_2 && cl->prev_3 && cl->prev_4; }

// The links of a loaded board, made as link_cells would make them line by
// line, by several threads for a big board: each thread fills the
// successor slots of its own lines' cells, and the predecessor slots of its
// own lines' cells in the order the whole file lists them. Only when no
// cell gets more than four links either way, so that nothing is to be
// said; false (nothing linked) otherwise, or when its table does not fit.
// `successors` holds `entries` numbers: each line's list ended by a 0.
bool link_in_parallel(cell* const* index, int32_t n, const int32_t* successors, size_t entries) {
    const size_t parts = thread_parts(static_cast<size_t>(n), thread_share);
    for (int k = 1; k <= 4; k++)
        if (next_slot(index[0], k) || prev_slot(index[0], k)) return false;
    std::vector<size_t> first_line(parts + 1), first_entry(parts + 1);
    try {
        std::vector<uint8_t> preds(static_cast<size_t>(n), 0);
        // The lists cut into equal runs of entries, one a thread: each run
        // counts its cells' predecessors and the lines it ends, and notes
        // where its last line ends and how long its lists at either edge are.
        // Each its own cache line, and written once: threads writing
        // neighbours' lines would wait on each other.
        struct alignas(64) run {
            size_t ended = 0, last_end = 0, head = 0, tail = 0;
            bool crowded = false;
        };
        std::vector<run> runs(parts);
        for_parts(parts, [&](size_t k) {
            const auto [from, to] = part_range(entries, parts, k);
            run r;
            size_t count = 0;
            bool ended = false;
            for (size_t s = from; s < to; s++) {
                const int32_t v = successors[s];
                if (v == 0) {
                    if (!ended) r.head = count;
                    ended = true;
                    r.ended++;
                    r.last_end = s + 1;
                    count = 0;
                    continue;
                }
                if (++count > 4 ||
                    std::atomic_ref<uint8_t>(preds[static_cast<size_t>(v - 1)]).fetch_add(1, std::memory_order_relaxed) >= 4) {
                    r.crowded = true;
                    break;
                }
            }
            if (!ended) r.head = count;
            r.tail = count;
            runs[k] = r;
        });
        // Part k takes the lines whose lists run k ends and those after,
        // up to the ones run k + 1 ends.
        size_t lines = 0, list_end = 0, carried = 0;
        for (size_t k = 0; k < parts; k++) {
            const run& r = runs[k];
            if (r.crowded) return false;
            first_line[k] = lines;
            first_entry[k] = list_end;
            if (r.ended > 0) {
                if (carried + r.head > 4) return false;
                carried = r.tail;
                list_end = r.last_end;
            } else if ((carried += r.tail) > 4) {
                return false;
            }
            lines += r.ended;
        }
        if (lines != static_cast<size_t>(n)) return false;
        first_line[parts] = lines;
        first_entry[parts] = entries;
    } catch (const std::bad_alloc&) {
        return false;
    }
    board_revision++;
    for_parts(parts, [&](size_t k) {
        const size_t lo = first_line[k], hi = first_line[k + 1];
        size_t s = first_entry[k];
        // The slots named one by one: a call per slot would cost more than
        // the store.
        for (size_t i = lo; i < hi; i++, s++) {
            cell* const cl = index[i];
            cell** const next[4] = {&cl->next_1, &cl->next_2, &cl->next_3, &cl->next_4};
            for (int slot = 0; successors[s] != 0; s++, slot++) *next[slot] = index[successors[s] - 1];
        }
        size_t line = 0;
        for (s = 0; s < entries; s++) {
            const int32_t v = successors[s];
            if (v == 0) {
                line++;
            } else if (static_cast<size_t>(v - 1) - lo < hi - lo) {
                cell* const child = index[v - 1];
                cell*& free = !child->prev_1 ? child->prev_1
                              : !child->prev_2 ? child->prev_2
                              : !child->prev_3 ? child->prev_3
                                               : child->prev_4;
                free = index[line];
            }
        }
    });
    return true;
}

// The links by link_cells, line by line, for a board where some cell gets
// more than four: its complaints follow the line numbers echoed so far.
void link_by_rules(cell* const* index, int32_t n, const int32_t* successors, line_number_echo* echo,
                   console_sink& console) {
    size_t s = 0;
    for (int32_t i = 0; i < n; i++) {
        echo->next();
        cell* cl = index[i];
        for (; successors[s] != 0; s++) {
            cell* child = index[successors[s] - 1];
            if (successors_full(cl) || predecessors_full(child)) {
                echo->flush();
                console.sync();
            }
            link_cells(cl, child);
        }
        s++;
    }
}

// Makes the parsed board the board: nothing here can fail.
void install(staged_level* staged, cell** index, console_sink& console) {
    const int32_t n = staged->n;
    release_cells_except_start();
    release_load_index();
    all_loaded_cells = index;
    n_loaded = n;
    // Every loaded cell carries start's mark: never the writer's 60000 and
    // never the stamp the next frame derives from start's mark.
    index[0] = start;
    start->loaded_at = 0;
    put_fields(start, staged->lines[0]);
    // Each run of lines is dropped once its cells have it: the staged lines
    // and the cells are never whole together.
    struct filling {
        cell* const* cells;  // index + 1: cell k has line k + 1
        const line_fields* lines;
        int32_t mark;
    } f{index + 1, staged->lines.data(), start->id};
    new_cells(static_cast<size_t>(n) - 1, index + 1, [](void* context, size_t from, size_t to) {
        const auto* f = static_cast<const filling*>(context);
        for (size_t k = from; k < to; k++) {
            cell* cl = f->cells[k];
            cl->id = f->mark;
            cl->meta = "none";
            cl->loaded_at = static_cast<int32_t>(k + 1);  // so a removal finds its entry without a search
            put_fields(cl, f->lines[k + 1]);
        }
        drop_pages(f->lines + from + 1, (to - from) * sizeof(line_fields));
    }, &f);
    decltype(staged->lines)().swap(staged->lines);

    line_number_echo echo(&console);
    echo.put("Loading ", 8);
    const std::string count = std::to_string(n);
    echo.put(count.data(), count.size());
    echo.put(" lines...\n", 10);
    if (link_in_parallel(index, n, staged->successors.data(), staged->successors.size())) {
        echo.rest_to(n);
        no_one_sided_links();  // each link was made at both ends
    } else {
        link_by_rules(index, n, staged->successors.data(), &echo, console);
    }
    current = start;
    edit_cell_count = n;
}

}  // namespace

// Reads and checks the whole file and makes every allocation first, then
// replaces the board in one go, so a refused file changes nothing.
level_report load(const char* filename, console_sink& console) {
    level_report r;
    file_buffer bytes;
    file_failure why;
    if (!read_regular_file(filename, &bytes, &why))
        return failed_load(filename, {0, why.text(), problem_severity::error}, console, &r);
    staged_level staged;
    level_check check;
    cell** index = nullptr;
    try {
        if (!parse_level(bytes.data(), bytes.size(), &staged, &check, warnings_shown)) {
            r.problems = std::move(check.problems);
            r.warnings = check.warnings;
            return failed_load(filename, r.problems.back(), console, &r);
        }
        // The bytes' pages become the first of the cells' block: pages
        // the kernel need not clear again.
        bytes.release_for_reuse();
        const size_t n = static_cast<size_t>(staged.n);
        index = new cell*[n];
        prefer_huge_pages(index, n * sizeof(cell*));
        if (board_cells.capacity() < n) {
            // Room for the cells added next: the first would copy the
            // registry otherwise. Pages not used yet cost nothing.
            board_cells.reserve(n + n / 8);
            prefer_huge_pages(board_cells.data(), board_cells.capacity() * sizeof(cell*));
        }
        // The cells' block is taken now, while a failure still costs nothing.
        reserve_cells(n - 1);
    } catch (const std::bad_alloc&) {
        drop_kept_pages();
        delete[] index;
        r.problems.clear();
        return failed_load(filename, {0, "not enough memory to load it", problem_severity::error}, console, &r);
    }
    drop_kept_pages();  // not taken: a board too small for a block of its own
    console.sync();
    for (const level_problem& p : check.problems)
        console.problem(std::string(filename) + ":" + std::to_string(p.line) + ": " + p.message + "\n");
    if (check.warnings > static_cast<int64_t>(check.problems.size()))
        console.problem(std::string(filename) + ": " +
                        std::to_string(check.warnings - static_cast<int64_t>(check.problems.size())) +
                        " more warnings not shown\n");
    r.problems = std::move(check.problems);
    r.warnings = check.warnings;
    install(&staged, index, console);
    r.ok = true;
    r.cells = n_loaded;
    return r;
}

bool load(const char* filename) {
    return on_editor_console("Loaded", [filename](console_sink& console) { return load(filename, console); });
}

}  // namespace tw
