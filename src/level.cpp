// level.cpp -- level files: saving the board to and loading it from text.
#include "level.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base.hpp"
#include "board.hpp"
#include "files.hpp"
#include "leveltext.hpp"

namespace tw {

int32_t n_loaded = -1;               // cells read by the last load, -1: none yet
cell** all_loaded_cells = nullptr;   // the last load's cells in file order

void release_load_index() {
    delete[] all_loaded_cells;
    all_loaded_cells = nullptr;
}

// ---- saving -----------------------------------------------------------------

void reassign_id_cell(cell* cl, int32_t* current, int32_t common) {
    (void)common;
    auto fresh = [](const cell* c) { return c->id != mark_renumbered; };
    if (!cl || !fresh(cl)) return;
    auto number = [&](cell* c) {
        c->unique_id = *current;
        (*current)++;
        c->id = mark_renumbered;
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

// The file is prepared before the board is renumbered, so a save refused
// there leaves no cell marked as renumbered; the text is formatted in
// memory and written through the safe write.
bool save(const char* filename) {
    save_plan plan;
    file_failure why;
    if (!plan_save(filename, &plan, &why)) {
        report_save_failure(filename, why);
        return false;
    }
    std::string text;
    try {
        text.reserve(board_cells.size() * 24);
    } catch (const std::bad_alloc&) {
    }
    reassign_ids();
    try {
        format_cells(start, start->id, &text, stdout);
    } catch (const std::bad_alloc&) {
        // No cell may keep the renumbering mark (the next save would skip it).
        for (cell* c : board_cells)
            if (c->id == mark_renumbered) c->id = mark_written;
        abandon_save(&plan);
        why.err = ENOMEM;
        report_save_failure(filename, why);
        return false;
    }
    std::fflush(stdout);
    if (!commit_save(&plan, text.data(), text.size(), &why)) {
        report_save_failure(filename, why);
        return false;
    }
    if (plan.in_place)
        std::fprintf(stderr,
                     "Level file %s was written in place: its directory takes no new file, so this save was not "
                     "atomic\n",
                     filename);
    return true;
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

}  // namespace

// Reads and checks the whole file and makes every allocation first, then
// replaces the board in one go, so a refused file changes nothing.
bool load(const char* filename) {
    std::vector<unsigned char> bytes;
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
        std::vector<unsigned char>().swap(bytes);
        const size_t n = static_cast<size_t>(staged.n);
        index = new cell*[n];
        board_cells.reserve(n);
        // The cells come as one block once the old board is gone; try that
        // block now, while a failure still costs nothing.
        if (n > 1) ::operator delete(::operator new((n - 1) * sizeof(cell)));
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
    for (int32_t i = 0; i < n; i++) {
        cell* cl = index[i];
        if (i > 0) {
            cl->id = start->id;
            cl->meta = "none";
        }
        const staged_line& ln = staged.lines[static_cast<size_t>(i)];
        cl->unique_id = ln.unique_id;
        cl->type = static_cast<CELLTYPE>(ln.type);
        cl->coord_x = ln.x;
        cl->coord_y = ln.y;
        cl->star_allowed = staged.stars[static_cast<size_t>(i)];
    }
    std::vector<staged_line>().swap(staged.lines);

    buffered_out echo(stdout);
    echo.put("Loading ", 8);
    echo.put_int(n);
    echo.put(" lines...\n", 10);
    const std::vector<int32_t>& successors = staged.successors;
    size_t s = 0;
    for (int32_t i = 0; i < n; i++) {
        echo.put_int(i);
        echo.put('\n');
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
    current = start;
    edit_cell_count = n;
    return true;
}

}  // namespace tw
