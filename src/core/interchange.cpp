// interchange.cpp -- `export` and `import`: a level file to JSON or a Tiled
// map and back, through the editor's loader and its safe save.
#include "interchange.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>
#include <vector>

#include "board.hpp"
#include "boardjson.hpp"
#include "boardrecords.hpp"
#include "boardtmx.hpp"
#include "files.hpp"
#include "history.hpp"
#include "level.hpp"
#include "levelreport.hpp"

#include <chrono>
namespace tw {
static void phase(const char* what){static auto t0=std::chrono::steady_clock::now();auto t=std::chrono::steady_clock::now();if(getenv("TW_PHASES"))dprintf(99,"%s %.1f\n",what,std::chrono::duration<double,std::milli>(t-t0).count());t0=t;}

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
        back();
        if (show) show_kept();
        if (kept_ >= 0) close(kept_);
        kept_ = -1;
    }
    // Back to the console, what was kept back still kept.
    void back() {
        if (out_ < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, STDOUT_FILENO);
        dup2(err_, STDERR_FILENO);
        close(out_);
        close(err_);
        out_ = err_ = -1;
    }
    // After back(): what was kept back, to the console.
    void show_kept() {
        if (kept_ < 0 || lseek(kept_, 0, SEEK_SET) != 0) return;
        char buf[4096];
        ssize_t got;
        while ((got = read(kept_, buf, sizeof buf)) > 0) std::fwrite(buf, 1, static_cast<size_t>(got), stderr);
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

// check's report of a level text, made on a thread of its own while the
// caller loads and saves, and held back until it is shown.
class report_aside {
  public:
    // Reports the file `path` (`data` null) or the text data[0, size), under
    // `name`; both must outlive the report.
    report_aside(const char* name, const char* path, const unsigned char* data, size_t size)
        : name_(name), path_(path), data_(data), size_(size) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();
        }
    }
    ~report_aside() {
        wait();
        std::free(text_);
    }
    report_aside(const report_aside&) = delete;
    report_aside& operator=(const report_aside&) = delete;

    // Waits for the report; returns its status as report_level_file's.
    int status() {
        wait();
        return status_;
    }
    // Waits for it and puts it on standard error.
    void show() {
        wait();
        if (text_) std::fwrite(text_, 1, text_size_, stderr);
        std::fflush(stderr);
    }

  private:
    void run() {
        FILE* out = open_memstream(&text_, &text_size_);
        FILE* to = out ? out : stderr;  // no memory for it: said at once
        status_ = data_ ? report_level_text(name_, data_, size_, to) : report_level_file(path_, to);
        if (out) std::fclose(out);
    }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

    const char* name_;
    const char* path_;
    const unsigned char* data_;
    size_t size_;
    char* text_ = nullptr;
    size_t text_size_ = 0;
    int status_ = 1;
    std::thread thread_;
};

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
    phase("start");
    // The report reads the file on a thread of its own while the load does.
    report_aside checked(level, level, nullptr, 0);
    release_board();
    init_empty_board();
    bool loaded;
    int status;
    {
        console_aside aside;
        loaded = load(level);
        aside.back();
        checked.show();
        status = checked.status();
        // A file the report refuses is said to be refused once, by it.
        if (!loaded && status != 1) aside.show_kept();
    }
    phase("report+load");
    if (!loaded || status == 1) {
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
    phase("records");
        } catch (const std::bad_alloc&) {
            release_board();
            throw;
        }
        release_board();
        phase("release");
        if (plan_save(out, &plan, &why)) {
            save_stream stream{&plan, &why};
            written = write_board(records, format == board_format::json ? json_writer : tmx_writer, append_block,
                                  &stream) &&
                      finish_save(&plan, &why);
    phase("write+finish");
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
    phase("start");
    file_buffer bytes;
    file_failure why;
    if (!read_regular_file(in, &bytes, &why)) {
        std::fprintf(stderr, "%s: error: %s\n", in, why.text().c_str());
        return 1;
    }
    phase("read");
    line_finder lines(bytes.data(), bytes.size());
    board_records records;
    std::vector<input_problem> problems;
    std::string text;
    bool ok = false;
    try {
        ok = format == board_format::json ? parse_board_json(bytes.data(), bytes.size(), &records, &problems)
                                          : parse_board_tmx_in_place(bytes.bytes(), bytes.size(), &records, &problems);
        phase("parse");
        ok = ok && level_text_from_records(records, &text, &problems);
    phase("totext");
    } catch (const std::bad_alloc&) {
        problems.push_back({input_problem::no_offset, "not enough memory to read it", problem_severity::error});
    }
    // The map was read in place, which cuts its lines: they are counted in
    // the file read again.
    file_buffer again;
    line_finder* counted = &lines;
    if (format == board_format::tmx && !problems.empty()) {
        if (read_regular_file(in, &again, &why) && again.size() == bytes.size())
            lines = line_finder(again.data(), again.size());
        else
            counted = nullptr;
    }
    bool warned = false;
    for (const input_problem& p : problems) {
        report(in, counted, p);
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
    const std::string staged_path = "/proc/self/fd/" + std::to_string(staged);
    // The save writes this text back when it is in the saved form already,
    // as an export's is: its report is made meanwhile, and shown when the
    // saved file turns out to be this text.
    report_aside text_report(out, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    release_board();
    init_empty_board();
    const bool loaded = load_level(staged_path.c_str());
    close(staged);
    phase("load");
    const bool saved = loaded && save_level(out);
    phase("save");
    release_board();
    phase("release");
    if (!saved) return 1;
    file_buffer written;
    int checked;
    if (read_regular_file(out, &written, &why) && written.size() == text.size() &&
        std::memcmp(written.data(), text.data(), text.size()) == 0) {
        text_report.show();
        checked = text_report.status();
    } else {
        checked = report_level_file(out, stderr);
    }
    phase("report");
    return checked != 0 ? checked : warned ? 3 : 0;
}

}  // namespace tw
