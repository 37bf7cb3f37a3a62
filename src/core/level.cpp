// level.cpp -- level files: saving the board to and loading it from text.
#include "level.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base.hpp"
#include "board.hpp"
#include "files.hpp"
#include "leveltext.hpp"

namespace tw {

int32_t n_loaded = -1;               // cells read by the last load, -1: none yet
cell** all_loaded_cells = nullptr;   // the last load's cells in file order
bool quiet_console = false;          // --quiet: a summary line instead of the echo

namespace {
// Milliseconds since `began`, for the quiet summary lines.
double ms_since(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
}
}  // namespace

void release_load_index() {
    delete[] all_loaded_cells;
    all_loaded_cells = nullptr;
}

// ---- saving -----------------------------------------------------------------

namespace {

// Renumbers from `cl` on; with `order`, also lists the cells numbered, in
// their numbers' order.
void renumber(cell* cl, int32_t* current, std::vector<cell*>* order) {
    auto fresh = [](const cell* c) { return c->id != mark_renumbered; };
    if (!cl || !fresh(cl)) return;
    auto number = [&](cell* c) {
        c->unique_id = *current;
        (*current)++;
        c->id = mark_renumbered;
        if (order) order->push_back(c);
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
// steps do not wait on each other. False (nothing numbered) when a link
// leaves the registry or the table does not fit in memory: then the walk
// goes by the cells.
bool renumber_by_slots(cell* cl, int32_t* current, std::vector<cell*>* order) {
    const size_t n = board_cells.size();
    if (!on_board(cl) || n > static_cast<size_t>(INT32_MAX)) return false;
    cell* const* const all = board_cells.data();
    constexpr size_t ahead = 16;
    const size_t least = thread_share;
    std::vector<uint32_t> seq;
    try {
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
        std::vector<uint32_t> stack;
        std::vector<uint8_t> tried;
        auto number = [&](uint32_t slot) {
            uint32_t* r = &rec[4 * static_cast<size_t>(slot)];
            r[0] |= numbered;
            seq.push_back(slot);
            stack.push_back(slot);
            tried.push_back(0);
            for (int k = 0; k < 4; k++)
                if (const uint32_t next = r[k] & ~numbered) __builtin_prefetch(&rec[4 * static_cast<size_t>(next - 1)]);
        };
        number(first);
        while (!stack.empty()) {
            const uint32_t* r = &rec[4 * static_cast<size_t>(stack.back())];
            int k = tried.back();
            for (; k < 4; k++) {
                const uint32_t next = r[k] & ~numbered;
                if (next && !(rec[4 * static_cast<size_t>(next - 1)] & numbered)) break;
            }
            if (k == 4) {
                stack.pop_back();
                tried.pop_back();
                continue;
            }
            tried.back() = static_cast<uint8_t>(k + 1);
            number((r[k] & ~numbered) - 1);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    order->resize(seq.size());
    const int32_t base = *current;
    in_parallel(seq.size(), least, [&](size_t from, size_t to) {
        for (size_t j = from; j < to; j++) {
            if (j + ahead < to) __builtin_prefetch(all[seq[j + ahead]], 1);
            cell* c = all[seq[j]];
            c->unique_id = base + static_cast<int32_t>(j);
            c->id = mark_renumbered;
            (*order)[j] = c;
        }
    });
    *current = base + static_cast<int32_t>(seq.size());
    return true;
}

}  // namespace

void reassign_id_cell(cell* cl, int32_t* current, int32_t common) {
    (void)common;
    renumber(cl, current, nullptr);
}

void reassign_ids() {
    int32_t p = 1;
    reassign_id_cell(start, &p, start->id);
}

void write_cell(FILE* file, cell* cl, int32_t global_id) {
    std::string text;
    format_cells(cl, global_id, &text, stdout);
    std::fwrite(text.data(), 1, text.size(), file);
}

static void report_save_failure(const char* filename, const file_failure& why) {
    std::fprintf(stderr, "Unable to save level file %s : %s\n", filename, why.text().c_str());
}

namespace {

struct save_stream {
    save_plan* plan;
    file_failure* why;
};

bool append_block(void* context, const char* data, size_t size) {
    auto* s = static_cast<save_stream*>(context);
    return append_save(s->plan, data, size, s->why);
}

}  // namespace

// The file is prepared before the board is renumbered, so a save refused
// there leaves no cell marked as renumbered. The renumbering lists the cells
// in the writer's order, and their lines go to the file in blocks as they
// are made: the text is never whole in memory.
bool save(const char* filename) {
    const auto began = std::chrono::steady_clock::now();
    save_plan plan;
    file_failure why;
    if (!plan_save(filename, &plan, &why)) {
        report_save_failure(filename, why);
        return false;
    }
    std::vector<cell*> order;
    bool written = false;
    try {
        order.reserve(board_cells.size());
        prefer_huge_pages(order.data(), board_cells.size() * sizeof(cell*));
        int32_t p = 1;
        if (!renumber_by_slots(start, &p, &order)) renumber(start, &p, &order);
        save_stream stream{&plan, &why};
        written = format_ordered(order.data(), order.size(), mark_renumbered, quiet_console ? nullptr : stdout,
                                 append_block, &stream);
    } catch (const std::bad_alloc&) {
        // No cell may keep the renumbering mark (the next save would skip it).
        for (cell* c : board_cells)
            if (c->id == mark_renumbered) c->id = mark_written;
        abandon_save(&plan);
        why.err = ENOMEM;
        report_save_failure(filename, why);
        return false;
    }
    const size_t cells_written = order.size();
    std::vector<cell*>().swap(order);
    std::fflush(stdout);
    if (!written) {
        abandon_save(&plan);
        report_save_failure(filename, why);
        return false;
    }
    if (!finish_save(&plan, &why)) {
        report_save_failure(filename, why);
        return false;
    }
    if (plan.in_place)
        std::fprintf(stderr,
                     "Level file %s was written in place: its directory takes no new file, so this save was not "
                     "atomic\n",
                     filename);
    if (quiet_console) {
        std::printf("Saved %zu cells in %.0f ms\n", cells_written, ms_since(began));
        std::fflush(stdout);
    }
    return true;
}

// ---- recovery ---------------------------------------------------------------

namespace {

constexpr size_t recovery_files_kept = 20;

// mkdir -p, private to the user: the boards kept are theirs alone.
bool make_dirs(const std::string& dir, int* err) {
    for (size_t at = 1; at <= dir.size(); at++) {
        if (at < dir.size() && dir[at] != '/') continue;
        std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *err = errno;
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *err = ENOTDIR;
        return false;
    }
    return true;
}

// "NAME-YYYYMMDD-HHMMSS.csv", or with "-N" before ".csv": the names kept.
bool recovery_name(const std::string& name) {
    if (name.size() < 21 || name.compare(name.size() - 4, 4, ".csv") != 0) return false;
    const std::string stem = name.substr(0, name.size() - 4);
    for (size_t dash = stem.find('-'); dash != std::string::npos; dash = stem.find('-', dash + 1)) {
        size_t p = dash + 1, digits = 0;
        while (p < stem.size() && std::isdigit(static_cast<unsigned char>(stem[p]))) p++, digits++;
        if (digits != 8 || p >= stem.size() || stem[p] != '-') continue;
        size_t q = p + 1, more = 0;
        while (q < stem.size() && std::isdigit(static_cast<unsigned char>(stem[q]))) q++, more++;
        if (more != 6) continue;
        if (q == stem.size()) return true;
        if (stem[q] == '-' && q + 1 < stem.size() &&
            std::all_of(stem.begin() + static_cast<long>(q) + 1, stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// Only the newest files of the recovery directory stay.
void prune_recovery(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    struct entry {
        std::string name;
        timespec mtime;
    };
    std::vector<entry> found;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (!recovery_name(e->d_name) || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        found.push_back({e->d_name, st.st_mtim});
    }
    std::sort(found.begin(), found.end(), [](const entry& a, const entry& b) {
        if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
        if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
        return a.name > b.name;
    });
    for (size_t i = recovery_files_kept; i < found.size(); i++) unlinkat(dirfd(d), found[i].name.c_str(), 0);
    closedir(d);
}

}  // namespace

std::string keep_unsaved_board(const char* filename) {
    const std::string dir = recovery_dir();
    std::string stem = filename;
    if (size_t slash = stem.rfind('/'); slash != std::string::npos) stem = stem.substr(slash + 1);
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".csv") == 0) stem.resize(stem.size() - 4);
    // Room for the time, a count and ".csv" in a name of at most 255 bytes.
    stem = shortened_name(stem, 255 - 32);
    if (dir.empty()) {
        std::fprintf(stderr, "Unable to keep unsaved changes : neither XDG_STATE_HOME nor HOME names a directory\n");
        return "";
    }
    char when[32];
    const time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    std::string path = dir + "/" + stem + "-" + when + ".csv";
    struct stat st;
    for (int k = 2; lstat(path.c_str(), &st) == 0; k++) path = dir + "/" + stem + "-" + when + "-" + std::to_string(k) + ".csv";

    file_failure why;
    int err = 0;
    if (!make_dirs(dir, &err)) {
        why.err = err;
    } else {
        try {
            std::string text;
            reassign_ids();
            format_cells(start, start->id, &text, nullptr);
            save_plan plan;
            if (safe_write(path.c_str(), text, &plan, &why)) {
                std::fprintf(stderr, "Unsaved changes kept in %s\n", path.c_str());
                prune_recovery(dir);
                return path;
            }
        } catch (const std::bad_alloc&) {
            why.err = ENOMEM;
        }
    }
    std::fprintf(stderr, "Unable to keep unsaved changes in %s : %s\n", path.c_str(), why.text().c_str());
    return "";
}

// ---- loading ----------------------------------------------------------------

namespace {

// "Unable to load level file NAME : [line N : ]reason" on standard error; line 0 names none.
void report_load_failure(const char* filename, int32_t line, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "Unable to load level file %s : ", filename);
    if (line > 0) std::fprintf(stderr, "line %d : ", line);
    std::fprintf(stderr, "%s\n", reason.c_str());
}

bool successors_full(const cell* cl) { return cl->next_1 && cl->next_2 && cl->next_3 && cl->next_4; }
bool predecessors_full(const cell* cl) { return cl->prev_1 && cl->prev_2 && cl->prev_3 && cl->prev_4; }

// Warnings printed for one load; the rest are counted in one line.
constexpr size_t warnings_shown = 100;

// "0" to "n - 1", a line each, counted in decimal text rather than
// formatted one by one: the load echoes a line per cell.
void echo_line_numbers(buffered_out* echo, int32_t n) {
    char text[12] = {'0', '\n'};
    size_t len = 1;  // digits, before the newline
    for (int32_t i = 0; i < n; i++) {
        echo->put(text, len + 1);
        size_t k = len;
        while (k > 0 && text[k - 1] == '9') text[--k] = '0';
        if (k > 0) {
            text[k - 1]++;
        } else {
            std::memmove(text + 1, text, len + 1);
            text[0] = '1';
            len++;
        }
    }
}

// The links of a big loaded board, made by several threads as link_cells
// would make them line by line: each thread fills the successor slots of
// its own lines' cells, and the predecessor slots of its own lines' cells
// in the order the whole file lists them. Only when no cell gets more than
// four links either way, so that nothing is to be said; false (nothing
// linked) otherwise, or when the board is small or the table does not fit.
bool link_in_parallel(cell* const* index, int32_t n, const int32_t* successors) {
    const size_t parts = thread_parts(static_cast<size_t>(n), thread_share);
    if (parts < 2) return false;
    for (int k = 1; k <= 4; k++)
        if (next_slot(index[0], k) || prev_slot(index[0], k)) return false;
    std::vector<size_t> first_line(parts + 1), first_entry(parts + 1);
    try {
        std::vector<uint8_t> preds(static_cast<size_t>(n), 0);
        size_t s = 0, part = 0;
        for (int32_t i = 0; i < n; i++) {
            if (part < parts && static_cast<size_t>(i) == static_cast<size_t>(n) / parts * part) {
                first_line[part] = static_cast<size_t>(i);
                first_entry[part++] = s;
            }
            int count = 0;
            for (; successors[s] != 0; s++)
                if (++count > 4 || ++preds[static_cast<size_t>(successors[s] - 1)] > 4) return false;
            s++;
        }
        first_line[parts] = static_cast<size_t>(n);
        first_entry[parts] = s;
    } catch (const std::bad_alloc&) {
        return false;
    }
    board_revision++;
    const size_t entries = first_entry[parts];
    for_parts(parts, [&](size_t k) {
        const size_t lo = first_line[k], hi = first_line[k + 1];
        size_t s = first_entry[k];
        for (size_t i = lo; i < hi; i++, s++)
            for (int slot = 1; successors[s] != 0; s++, slot++)
                next_slot(index[i], slot) = index[successors[s] - 1];
        size_t line = 0;
        for (s = 0; s < entries; s++) {
            const int32_t v = successors[s];
            if (v == 0) {
                line++;
            } else if (static_cast<size_t>(v - 1) >= lo && static_cast<size_t>(v - 1) < hi) {
                cell* child = index[v - 1];
                int slot = 1;
                while (prev_slot(child, slot)) slot++;
                prev_slot(child, slot) = index[line];
            }
        }
    });
    return true;
}

}  // namespace

// Reads and checks the whole file and makes every allocation first, then
// replaces the board in one go, so a refused file changes nothing.
bool load(const char* filename) {
    const auto began = std::chrono::steady_clock::now();
    file_buffer bytes;
    file_failure why;
    if (!read_regular_file(filename, &bytes, &why)) {
        report_load_failure(filename, 0, why.text());
        return false;
    }
    staged_level staged;
    level_check check;
    cell** index = nullptr;
    try {
        if (!parse_level(bytes.data(), bytes.size(), &staged, &check, warnings_shown)) {
            const level_problem& p = check.problems.back();
            report_load_failure(filename, p.line, p.message);
            return false;
        }
        bytes.release();
        const size_t n = static_cast<size_t>(staged.n);
        index = new cell*[n];
        prefer_huge_pages(index, n * sizeof(cell*));
        if (board_cells.capacity() < n) {
            board_cells.reserve(n);
            prefer_huge_pages(board_cells.data(), n * sizeof(cell*));
        }
        // The cells' block is taken now, while a failure still costs nothing.
        reserve_cells(n - 1);
    } catch (const std::bad_alloc&) {
        delete[] index;
        report_load_failure(filename, 0, "not enough memory to load it");
        return false;
    }
    std::fflush(stdout);
    for (const level_problem& p : check.problems)
        std::fprintf(stderr, "%s:%d: %s\n", filename, p.line, p.message.c_str());
    if (check.warnings > static_cast<int64_t>(check.problems.size()))
        std::fprintf(stderr, "%s: %lld more lines not in the saved form\n", filename,
                     static_cast<long long>(check.warnings - static_cast<int64_t>(check.problems.size())));

    // From here on nothing can be refused.
    const int32_t n = staged.n;
    release_cells_except_start();
    release_load_index();
    all_loaded_cells = index;
    n_loaded = n;
    // Every loaded cell carries start's mark: never the writer's 60000 and
    // never the stamp the next frame derives from start's mark.
    index[0] = start;
    new_cells(static_cast<size_t>(n) - 1, index + 1);
    const int32_t mark = start->id;
    in_parallel(static_cast<size_t>(n), thread_share, [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            cell* cl = index[i];
            if (i > 0) {
                cl->id = mark;
                cl->meta = "none";
            }
            const staged_line& ln = staged.lines[i];
            cl->unique_id = ln.unique_id;
            cl->type = static_cast<CELLTYPE>(ln.type);
            cl->coord_x = ln.x;
            cl->coord_y = ln.y;
            cl->star_allowed = staged.stars[i];
        }
    });
    std::vector<staged_line>().swap(staged.lines);

    buffered_out echo(stdout);
    const bool echoing = !quiet_console;
    auto loaded = [&] {
        current = start;
        edit_cell_count = n;
        if (!echoing) {
            std::printf("Loaded %d cells in %.0f ms\n", n, ms_since(began));
            std::fflush(stdout);
        }
        return true;
    };
    if (echoing) {
        echo.put("Loading ", 8);
        echo.put_int(n);
        echo.put(" lines...\n", 10);
    }
    const std::vector<int32_t>& successors = staged.successors;
    if (link_in_parallel(index, n, successors.data())) {
        if (echoing) echo_line_numbers(&echo, n);
        return loaded();
    }
    size_t s = 0;
    for (int32_t i = 0; i < n; i++) {
        if (echoing) {
            echo.put_int(i);
            echo.put('\n');
        }
        cell* cl = index[i];
        for (; successors[s] != 0; s++) {
            cell* child = index[successors[s] - 1];
            // The complaint about a full slot follows everything echoed so far.
            if (successors_full(cl) || predecessors_full(child)) {
                echo.flush();
                std::fflush(stdout);
            }
            link_cells(cl, child);
        }
        s++;
    }
    return loaded();
}

}  // namespace tw
