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
#include <stdexcept>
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
#include "textsource.hpp"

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

// A console that drops the progress and keeps the problems back, to be
// shown only when the load or save fails (the report has said the rest).
class problems_aside final : public console_sink {
  public:
    void progress(const char*, size_t) override {}
    bool takes_progress() const override { return false; }
    void problem(const std::string& line) override { kept_ += line; }
    void show(FILE* report) const { std::fputs(kept_.c_str(), report); }

  private:
    std::string kept_;
};

// The editor's "q", without its console lines unless it fails.
bool load_level(const char* path, FILE* report) {
    problems_aside aside;
    const bool loaded = load(path, aside).ok;
    if (!loaded) aside.show(report);
    return loaded;
}

// The editor's "s", likewise.
bool save_level(const char* path, FILE* report) {
    problems_aside aside;
    const bool saved = save(path, aside).ok;
    if (!saved) aside.show(report);
    return saved;
}

void release_board() {
    if (n_loaded != -1) release_load_index();
    n_loaded = -1;
    clear_history();
    release_all_cells();
}

void say_problem(FILE* report, const char* name, line_finder* lines, const input_problem& p) {
    const char* kind = p.severity == problem_severity::error ? "error" : "warning";
    const int64_t line = lines ? lines->line_of(p.at) : 0;
    if (line > 0)
        std::fprintf(report, "%s:%lld: %s: %s\n", name, static_cast<long long>(line), kind, p.message.c_str());
    else
        std::fprintf(report, "%s: %s: %s\n", name, kind, p.message.c_str());
}

// check's report of a level text, made on a thread of its own while the
// caller loads and saves: straight onto a stream, or kept until it is
// shown, up to kept_limit bytes (a longer one is dropped, to be made again).
class report_aside {
  public:
    static constexpr size_t kept_limit = size_t{4} << 20;

    // Reports the file `path` (`data` null) or the text data[0, size), under
    // `name`, on `to` (null: kept). All must outlive the report.
    report_aside(const char* name, const char* path, const unsigned char* data, size_t size, FILE* to)
        : name_(name), path_(path), data_(data), size_(size), to_(to) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            run();
        }
    }
    ~report_aside() { wait(); }
    report_aside(const report_aside&) = delete;
    report_aside& operator=(const report_aside&) = delete;

    // Waits for the report; returns its status as report_level_file's.
    int status() {
        wait();
        return status_;
    }
    // Waits for a kept report; whether all of it was kept.
    bool kept() {
        wait();
        return !dropped_;
    }
    // A kept report onto `report`.
    void show(FILE* report) {
        wait();
        std::fwrite(text_.data(), 1, text_.size(), report);
    }

  private:
    void run() {
        cookie_io_functions_t keep{};
        keep.write = [](void* self, const char* bytes, size_t n) -> ssize_t {
            auto* r = static_cast<report_aside*>(self);
            if (r->dropped_ || r->text_.size() + n > kept_limit) r->dropped_ = true;
            else
                try {
                    r->text_.append(bytes, n);
                } catch (const std::bad_alloc&) {
                    r->dropped_ = true;
                }
            return static_cast<ssize_t>(n);
        };
        FILE* out = to_ ? to_ : fopencookie(this, "w", keep);
        if (!out) {
            dropped_ = true;
            return;
        }
        status_ = data_ ? report_level_text(name_, data_, size_, out) : report_level_file(path_, out);
        if (!to_) std::fclose(out);
    }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

    const char* name_;
    const char* path_;
    const unsigned char* data_;
    size_t size_;
    FILE* to_;
    std::string text_;
    bool dropped_ = false;
    int status_ = 1;
    std::thread thread_;
};

int unknown_format(FILE* report, const char* path, const char* what) {
    std::fprintf(report, "tilewright: %s: %s must end in .json or .tmx\n", path, what);
    return 2;
}

}  // namespace

// The level text an import hands to the loader: a file in memory, written
// through a mapping of it, which the checks read too.
class staged_text {
  public:
    staged_text() : fd_(memfd_create("tilewright-import", MFD_CLOEXEC)) {}
    ~staged_text() {
        if (map_) munmap(map_, size_);
        if (fd_ >= 0) close(fd_);
    }
    staged_text(const staged_text&) = delete;
    staged_text& operator=(const staged_text&) = delete;

    // A text_room: the file made `size` bytes long and mapped; null (with
    // errno) when it cannot be.
    static char* room(void* context, size_t size) {
        auto* self = static_cast<staged_text*>(context);
        if (self->fd_ < 0 || self->map_ || size == 0) return nullptr;
        if (ftruncate(self->fd_, static_cast<off_t>(size)) != 0) return nullptr;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, self->fd_, 0);
        if (p == MAP_FAILED) return nullptr;
        self->map_ = static_cast<char*>(p);
        self->size_ = size;
        return self->map_;
    }
    int fd() const { return fd_; }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(map_); }
    size_t size() const { return size_; }

  private:
    int fd_;
    char* map_ = nullptr;
    size_t size_ = 0;
};

int export_board(const char* level, const char* out, FILE* report) {
    const board_format format = board_format_of(out);
    if (format == board_format::none) return unknown_format(report, out, "the file to export to");
    // The report reads the file on a thread of its own while the load, which
    // says nothing unless it fails, does.
    report_aside checked(level, level, nullptr, 0, report);
    release_board();
    init_empty_board();
    problems_aside aside;
    const bool loaded = load(level, aside).ok;
    if (!loaded) {
        // A file the report refuses is said to be refused once, by it.
        if (checked.status() != 1) aside.show(report);
        release_board();
        return 1;
    }
    // The board is written while the report is still made; the file is
    // put in place only once it is done and has not refused the level.
    file_failure why;
    bool written = false, refused = false;
    save_plan plan;
    try {
        board_records records;
        try {
            records = saved_records(format == board_format::json);
        } catch (...) {
            release_board();
            throw;
        }
        release_board();
        if (plan_save(out, &plan, &why)) {
            // Written in place, the file would be changed before the report
            // could refuse the level.
            refused = plan.in_place && checked.status() == 1;
            save_stream stream{&plan, &why};
            written = !refused &&
                      write_board(records, format == board_format::json ? json_writer : tmx_writer, append_block,
                                  &stream);
            refused = refused || checked.status() == 1;
            written = written && !refused && finish_save(&plan, &why);
            if (!written && plan.fd >= 0) abandon_save(&plan);
        }
    } catch (const std::bad_alloc&) {
        if (plan.fd >= 0) abandon_save(&plan);
        why.err = ENOMEM;
    } catch (const std::runtime_error& e) {
        why.reason = e.what();
    }
    const int status = checked.status();
    if (refused || status == 1) return 1;
    if (!written) {
        std::fprintf(report, "%s: error: cannot write it: %s\n", out, why.text().c_str());
        return 1;
    }
    return status;
}

int import_board(const char* in, const char* out, FILE* report) {
    const board_format format = board_format_of(in);
    if (format == board_format::none) return unknown_format(report, in, "the file to import");
    regular_file file;
    file_failure why;
    if (!open_regular_file(in, &file, &why)) {
        std::fprintf(report, "%s: error: %s\n", in, why.text().c_str());
        return 1;
    }
    board_records records;
    std::vector<input_problem> problems;
    // A big map is read a piece at a time straight from its file; anything
    // else is read whole first.
    const bool in_pieces =
        format == board_format::tmx && parse_board_tmx_file_in_pieces(file.fd(), file.size(), &records);
    file_buffer bytes;
    if (!in_pieces && !read_open_file(file, &bytes, &why)) {
        std::fprintf(report, "%s: error: %s\n", in, why.text().c_str());
        return 1;
    }
    line_finder lines(bytes.data(), bytes.size());
    // The text goes to the loader as a file of its own, in memory.
    staged_text text;
    size_t text_size = 0;
    bool ok = in_pieces;
    try {
        if (!in_pieces)
            ok = format == board_format::json
                     ? parse_board_json(bytes.data(), bytes.size(), &records, &problems)
                     : parse_board_tmx_in_place(bytes.bytes(), bytes.size(), &records, &problems);
        if (ok && text.fd() < 0) {
            std::fprintf(report, "%s: error: cannot hand the board to the loader: %s\n", in, std::strerror(errno));
            return 1;
        }
        ok = ok && level_text_from_records(records, staged_text::room, &text, &text_size, &problems);
    } catch (const std::bad_alloc&) {
        problems.push_back({input_problem::no_offset, "not enough memory to read it", problem_severity::error});
    }
    // A map is not in memory (read in pieces) or was read in place, which
    // cuts its lines: they are counted in the file read again.
    file_buffer again;
    line_finder* counted = &lines;
    if (format == board_format::tmx && !problems.empty()) {
        if (read_open_file(file, &again, &why) && again.size() == (in_pieces ? file.size() : bytes.size()))
            lines = line_finder(again.data(), again.size());
        else
            counted = nullptr;
    }
    bool warned = false;
    for (const input_problem& p : problems) {
        say_problem(report, in, counted, p);
        warned = warned || p.severity == problem_severity::warning;
    }
    if (!ok) return 1;
    std::vector<cell_record>().swap(records.cells);
    bytes.release();

    const std::string staged_path = "/proc/self/fd/" + std::to_string(text.fd());
    // The save writes this text back when it is in the saved form already,
    // as an export's is: its report is made meanwhile, and shown when the
    // saved file turns out to be this text.
    report_aside text_report(out, nullptr, text.data(), text.size(), nullptr);
    release_board();
    init_empty_board();
    const bool loaded = load_level(staged_path.c_str(), report);
    const bool saved = loaded && save_level(out, report);
    release_board();
    if (!saved) return 1;
    // Compared a window at a time: the saved file is not read whole again.
    regular_file written;
    int checked;
    if (open_regular_file(out, &written, &why) &&
        text_source::in_file(written.fd(), written.size()).holds(text.data(), text.size()) && text_report.kept()) {
        text_report.show(report);
        checked = text_report.status();
    } else {
        checked = report_level_file(out, report);
    }
    return checked != 0 ? checked : warned ? 3 : 0;
}

}  // namespace tw
