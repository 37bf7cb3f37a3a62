// interchange.cpp -- `export` and `import`: a level file to JSON or a Tiled
// map and back, through the editor's loader and its safe save.
#include "interchange.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "board.hpp"
#include "boardjson.hpp"
#include "boardrecords.hpp"
#include "boardtmx.hpp"
#include "files.hpp"
#include "history.hpp"
#include "level.hpp"
#include "levelreport.hpp"

namespace tw {

board_format board_format_of(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (!dot || (slash && dot < slash)) return board_format::none;
    if (strcasecmp(dot, ".json") == 0) return board_format::json;
    if (strcasecmp(dot, ".tmx") == 0) return board_format::tmx;
    return board_format::none;
}

namespace {

// The console set aside while the loader and the save run: their echo of
// every line goes nowhere, and what they say on standard error is kept
// back, to be shown only when they fail (the report has said the rest).
class console_aside {
  public:
    console_aside() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(STDOUT_FILENO);
        err_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
        kept_ = memfd_create("tilewright-messages", MFD_CLOEXEC);
        if (kept_ >= 0) dup2(kept_, STDERR_FILENO);
    }
    ~console_aside() { restore(); }
    console_aside(const console_aside&) = delete;
    console_aside& operator=(const console_aside&) = delete;

    // Back to the console; with `show`, what was kept back goes to it first.
    void restore(bool show = false) {
        if (out_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
        out_ = err_ = -1;
        if (kept_ < 0) return;
        if (show && lseek(kept_, 0, SEEK_SET) == 0) {
            char buf[4096];
            ssize_t got;
            while ((got = read(kept_, buf, sizeof buf)) > 0) std::fwrite(buf, 1, static_cast<size_t>(got), stderr);
        }
        close(kept_);
        kept_ = -1;
    }

  private:
    int out_ = -1, err_ = -1, kept_ = -1;
};

// The editor's "q", without its console lines unless it fails.
bool load_level(const char* path) {
    console_aside aside;
    const bool loaded = load(path);
    aside.restore(!loaded);
    return loaded;
}

// The editor's "s", likewise.
bool save_level(const char* path) {
    console_aside aside;
    const bool saved = save(path);
    aside.restore(!saved);
    return saved;
}

void release_board() {
    if (n_loaded != -1) release_load_index();
    n_loaded = -1;
    clear_history();
    release_all_cells();
}

void report(const char* name, line_finder* lines, const input_problem& p) {
    const char* kind = p.severity == problem_severity::error ? "error" : "warning";
    const int64_t line = lines ? lines->line_of(p.at) : 0;
    if (line > 0)
        std::fprintf(stderr, "%s:%lld: %s: %s\n", name, static_cast<long long>(line), kind, p.message.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", name, kind, p.message.c_str());
}

struct save_stream {
    save_plan* plan;
    file_failure* why;
};

bool append_block(void* context, const char* data, size_t size) {
    auto* s = static_cast<save_stream*>(context);
    return append_save(s->plan, data, size, s->why);
}

int unknown_format(const char* path, const char* what) {
    std::fprintf(stderr, "tilewright: %s: %s must end in .json or .tmx\n", path, what);
    return 2;
}

}  // namespace

int export_board(const char* level, const char* out) {
    const board_format format = board_format_of(out);
    if (format == board_format::none) return unknown_format(out, "the file to export to");
    const int status = report_level_file(level, stderr);
    if (status == 1) return 1;
    release_board();
    init_empty_board();
    if (!load_level(level)) {
        release_board();
        return 1;
    }
    file_failure why;
    bool written = false;
    save_plan plan;
    try {
        board_records records;
        try {
            records = saved_records();
        } catch (const std::bad_alloc&) {
            release_board();
            throw;
        }
        release_board();
        if (plan_save(out, &plan, &why)) {
            save_stream stream{&plan, &why};
            written = write_board(records, format == board_format::json ? json_writer : tmx_writer, append_block,
                                  &stream) &&
                      finish_save(&plan, &why);
            if (!written && plan.fd >= 0) abandon_save(&plan);
        }
    } catch (const std::bad_alloc&) {
        if (plan.fd >= 0) abandon_save(&plan);
        why.err = ENOMEM;
    }
    if (!written) {
        std::fprintf(stderr, "%s: error: cannot write it: %s\n", out, why.text().c_str());
        return 1;
    }
    return status;
}

int import_board(const char* in, const char* out) {
    const board_format format = board_format_of(in);
    if (format == board_format::none) return unknown_format(in, "the file to import");
    file_buffer bytes;
    file_failure why;
    if (!read_regular_file(in, &bytes, &why)) {
        std::fprintf(stderr, "%s: error: %s\n", in, why.text().c_str());
        return 1;
    }
    line_finder lines(bytes.data(), bytes.size());
    board_records records;
    std::vector<input_problem> problems;
    std::string text;
    bool ok = false;
    try {
        ok = format == board_format::json ? parse_board_json(bytes.data(), bytes.size(), &records, &problems)
                                          : parse_board_tmx(bytes.data(), bytes.size(), &records, &problems);
        ok = ok && level_text_from_records(records, &text, &problems);
    } catch (const std::bad_alloc&) {
        problems.push_back({input_problem::no_offset, "not enough memory to read it", problem_severity::error});
    }
    bool warned = false;
    for (const input_problem& p : problems) {
        report(in, &lines, p);
        warned = warned || p.severity == problem_severity::warning;
    }
    if (!ok) return 1;
    std::vector<cell_record>().swap(records.cells);
    bytes.release();

    // The text goes to the loader as a file of its own, in memory.
    const int staged = memfd_create("tilewright-import", MFD_CLOEXEC);
    bool put = staged >= 0;
    for (size_t done = 0; put && done < text.size();) {
        const ssize_t n = write(staged, text.data() + done, text.size() - done);
        if (n <= 0) put = false;
        else done += static_cast<size_t>(n);
    }
    if (!put) {
        std::fprintf(stderr, "%s: error: cannot hand the board to the loader: %s\n", in, std::strerror(errno));
        if (staged >= 0) close(staged);
        return 1;
    }
    std::string().swap(text);
    const std::string staged_path = "/proc/self/fd/" + std::to_string(staged);
    release_board();
    init_empty_board();
    const bool loaded = load_level(staged_path.c_str());
    close(staged);
    const bool saved = loaded && save_level(out);
    release_board();
    if (!saved) return 1;
    const int checked = report_level_file(out, stderr);
    return checked != 0 ? checked : warned ? 3 : 0;
}

}  // namespace tw
