// interchange_support.hpp -- shared by the interchange tests and fuzzers:
// the two formats by name, and the check that what an importer accepts
// goes through the loader and the save and comes back from its own export,
// and that the reading in pieces gives what the plain one does, from a
// file as from memory; the importers' fuzz targets' body.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "board.hpp"
#include "boardjson.hpp"
#include "boardrecords.hpp"
#include "boardtmx.hpp"
#include "history.hpp"
#include "level.hpp"
#include "levelformat.hpp"
#include "levelparse.hpp"
#include "parallel.hpp"

namespace tw::test {

struct format_case {
    const char* file;  // a name with the format's extension
    std::function<void(const board_records&, std::string*)> write;
    using reader = std::function<bool(const std::string&, board_records*, std::vector<input_problem>*)>;
    reader read;        // as the importer reads
    reader read_plain;  // the plain reading, the reference
    std::function<bool(const std::string&, board_records*)> read_in_pieces;  // the fast reading alone
};

inline const unsigned char* bytes_of(const std::string& t) { return reinterpret_cast<const unsigned char*>(t.data()); }

inline const format_case json_format = {
    "board.json", format_board_json,
    [](const std::string& t, board_records* r, std::vector<input_problem>* p) {
        return parse_board_json(bytes_of(t), t.size(), r, p);
    },
    [](const std::string& t, board_records* r, std::vector<input_problem>* p) {
        return parse_board_json_plain(bytes_of(t), t.size(), r, p);
    },
    [](const std::string& t, board_records* r) { return parse_board_json_in_pieces(bytes_of(t), t.size(), r); }};
inline const format_case tmx_format = {
    "board.tmx", format_board_tmx,
    [](const std::string& t, board_records* r, std::vector<input_problem>* p) {
        return parse_board_tmx(bytes_of(t), t.size(), r, p);
    },
    [](const std::string& t, board_records* r, std::vector<input_problem>* p) {
        return parse_board_tmx_plain(bytes_of(t), t.size(), r, p);
    },
    [](const std::string& t, board_records* r) { return parse_board_tmx_in_pieces(bytes_of(t), t.size(), r); }};

// Everything read into records, offsets and notes included, as text.
inline std::string records_dump(bool ok, const board_records& r, const std::vector<input_problem>& problems) {
    std::string out = ok ? "accepted" : "refused";
    out += " start " + std::to_string(r.start) + " at " + std::to_string(r.start_at) + "\n";
    if (ok)
        for (const cell_record& c : r.cells) {
            out += std::to_string(c.number) + " " + std::to_string(c.type) + " " + std::to_string(c.x) + " " +
                   std::to_string(c.y) + " " + std::to_string(c.star_allowed) + " at " + std::to_string(c.at);
            for (int32_t n : c.next) out += " " + std::to_string(n);
            out += " /";
            for (int32_t n : c.prev) out += " " + std::to_string(n);
            out += "\n";
        }
    if (ok)
        for (const misnamed_cell& m : r.misnamed) out += "misnamed " + std::to_string(m.index) + " " + m.name + "\n";
    for (const input_problem& p : problems)
        out += (p.severity == problem_severity::error ? "error at " : "warning at ") +
               (p.at == input_problem::no_offset ? std::string("-") : std::to_string(p.at)) + ": " + p.message + "\n";
    return out;
}

// `input` read as the importer reads it, with every board of two cells or
// more worth reading in pieces (thread_share 1), against the plain reading:
// "" when they give the same (accepted alike with the same records, or
// refused alike with the same problems), else both.
inline std::string pieces_against_plain(const format_case& f, const std::string& input) {
    board_records plain, fast;
    std::vector<input_problem> plain_problems, fast_problems;
    const bool plain_ok = f.read_plain(input, &plain, &plain_problems);
    const size_t usual = thread_share;
    thread_share = 1;
    const bool fast_ok = f.read(input, &fast, &fast_problems);
    thread_share = usual;
    const std::string a = records_dump(plain_ok, plain, plain_problems), b = records_dump(fast_ok, fast, fast_problems);
    return a == b ? "" : "plain:\n" + a + "--- as the importer reads:\n" + b;
}
inline const format_case formats[] = {json_format, tmx_format};

// A map's reading in pieces straight from a file (a memfd holding `input`)
// against its reading in pieces in memory, with every map of two cells or
// more worth reading in pieces (thread_share 1): "" when both take it with
// the same records, offsets and notes, or both leave it; else both. Where
// `taken` is given, whether the file's reading took it.
inline std::string file_pieces_against_memory(const std::string& input, bool* taken = nullptr) {
    const int fd = memfd_create("tw-map", MFD_CLOEXEC);
    if (fd < 0) return "no memfd";
    for (size_t put = 0; put < input.size();) {
        const ssize_t n = write(fd, input.data() + put, input.size() - put);
        if (n <= 0) {
            close(fd);
            return "cannot write the memfd";
        }
        put += static_cast<size_t>(n);
    }
    board_records memory, file;
    const size_t usual = thread_share;
    thread_share = 1;
    const bool in_memory = parse_board_tmx_in_pieces(bytes_of(input), input.size(), &memory);
    const bool from_file = parse_board_tmx_file_in_pieces(fd, input.size(), &file);
    thread_share = usual;
    close(fd);
    if (taken) *taken = from_file;
    const std::string a = records_dump(in_memory, memory, {}), b = records_dump(from_file, file, {});
    return a == b ? "" : "in memory:\n" + a + "--- from the file:\n" + b;
}

inline std::string whole_file(const std::string& name) {
    std::string out;
    if (FILE* f = std::fopen(name.c_str(), "rb")) {
        char buf[1 << 14];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
        std::fclose(f);
    }
    return out;
}

inline bool put_file(const std::string& name, const std::string& text) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Imports `input` in format `f` as the importer reads it, with files in
// `dir`: "" when it is refused with an error as its last problem, or when
// it is accepted and its level text is in the saved form (not one problem
// for the loader), loads, saves, and that save exported, read back,
// loaded and saved again gives the same bytes. Otherwise what broke. The
// loader's and the save's console lines go where standard output goes.
inline std::string import_round_trip(const format_case& f, const std::string& input, const std::string& dir) {
    board_records records;
    std::vector<input_problem> problems;
    std::string text;
    if (!f.read(input, &records, &problems) || !level_text_from_records(records, &text, &problems)) {
        if (problems.empty() || problems.back().severity != problem_severity::error) return "refused without an error";
        return "";
    }
    for (const input_problem& p : problems)
        if (p.severity == problem_severity::error) return "accepted with an error: " + p.message;
    const std::vector<level_problem> loader = check_level(text.data(), text.size());
    if (!loader.empty()) return "the level text is not in the saved form: " + loader.front().message + "\n" + text;
    const std::string staged = dir + "/staged.csv", first = dir + "/first.csv", second = dir + "/second.csv";
    auto load_and_save = [&](const std::string& from, const std::string& to) {
        release_load_index();
        n_loaded = -1;
        clear_history();
        release_all_cells();
        init_empty_board();
        stream_console silent(nullptr, nullptr);
        return load(from.c_str(), silent).ok && save(to.c_str(), silent).ok;
    };
    if (!put_file(staged, text)) return "cannot write " + staged;
    if (!load_and_save(staged, first)) return "the level text was refused or not saved";
    std::string exported;
    f.write(saved_records(), &exported);
    board_records again;
    std::string text_again;
    if (!f.read(exported, &again, &problems)) return "its own export was refused: " + problems.back().message;
    if (!level_text_from_records(again, &text_again, &problems))
        return "its own export's records were refused: " + problems.back().message;
    if (!put_file(staged, text_again) || !load_and_save(staged, second)) return "the export's text did not load";
    const std::string a = whole_file(first), b = whole_file(second);
    if (a != b) return "the export came back as other bytes:\n" + a + "--- then\n" + b;
    return "";
}

// ---- fuzz targets ----------------------------------------------------------

inline std::string fuzz_dir;

inline void remove_fuzz_dir() {
    for (const char* name : {"/staged.csv", "/first.csv", "/second.csv"}) unlink((fuzz_dir + name).c_str());
    rmdir(fuzz_dir.c_str());
}

// A scratch directory for the fuzz target's files, removed at exit.
inline int fuzz_initialize(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-fuzz-" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    fuzz_dir = pattern;
    std::atexit(remove_fuzz_dir);
    return 0;
}

inline int fuzz_one(const format_case& f, const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (const std::string differ = pieces_against_plain(f, input); !differ.empty()) {
        std::fprintf(stderr, "the reading in pieces is not the plain one:\n%s", differ.c_str());
        std::abort();
    }
    const std::string broken = import_round_trip(f, input, fuzz_dir);
    release_load_index();
    n_loaded = -1;
    clear_history();
    release_all_cells();
    if (!broken.empty()) {
        std::fprintf(stderr, "import round trip broken: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}

}  // namespace tw::test
