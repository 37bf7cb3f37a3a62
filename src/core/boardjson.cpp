// boardjson.cpp -- boards as JSON: written directly (numbers and fixed
// names only, nothing to escape), read with simdjson's on-demand parser, a
// big board's list of cells in pieces by several threads.
#include "boardjson.hpp"

#include <simdjson.h>

#include "memory.hpp"
#include "parallel.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace tw {

constexpr std::string_view board_format_name = "tilewright board";
constexpr int64_t board_format_version = 1;

namespace {

// No spaces: the text is what a big board's export writes to its disk.
void json_head(const board_records& records, std::string* out) {
    out->append("{\"format\":\"");
    out->append(board_format_name);
    out->append("\",\"version\":");
    out->append(std::to_string(board_format_version));
    out->append(",\"start\":");
    out->append(std::to_string(records.start));
    out->append(",\"cells\":[");
}

// Each cell on a line of its own; all but the first after a comma.
void json_cells(const board_records& records, size_t from, size_t to, text_cursor_out* out) {
    for (size_t i = from; i < to; i++) {
        const cell_record& r = records.cells[i];
        out->put(i == 0 ? "\n{\"number\":" : ",\n{\"number\":");
        out->put(r.number);
        out->put(",\"type\":");
        out->put(r.type);
        if (const char* name = type_name(r.type)) {
            out->put(",\"type_name\":\"");
            out->put(name);
            out->put("\",\"x\":");
        } else {
            out->put(",\"type_name\":null,\"x\":");
        }
        out->put(r.x);
        out->put(",\"y\":");
        out->put(r.y);
        out->put(r.star_allowed ? ",\"star_allowed\":true,\"successors\":["
                                : ",\"star_allowed\":false,\"successors\":[");
        int last = 4;
        while (last > 0 && r.next[last - 1] == 0) last--;
        for (int k = 0; k < last; k++) {
            if (k) out->put(",");
            if (r.next[k]) out->put(r.next[k]);
            else out->put("null");
        }
        out->put("],\"predecessors\":[");
        for (int k = 0; k < 4 && r.prev[k]; k++) {
            if (k) out->put(",");
            out->put(r.prev[k]);
        }
        out->put("]}");
    }
}

void json_tail(const board_records& records, std::string* out) { out->append(records.cells.empty() ? "]}\n" : "\n]}\n"); }

}  // namespace

const board_writer json_writer = {json_head, json_cells, json_tail, 400};

void format_board_json(const board_records& records, std::string* out) { format_board(records, json_writer, out); }

namespace {

using namespace simdjson;

// A board that is not what the format says, at an offset of the input.
struct not_a_board {
    size_t at;
    std::string message;
};

// "-" and digits only, up to the next separator: an integer of any size.
bool whole_number(std::string_view token) {
    size_t i = !token.empty() && token[0] == '-' ? 1 : 0;
    const size_t digits_from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') i++;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t' || token[i] == '\n' || token[i] == '\r')) i++;
    return i > digits_from && (i == token.size() || token[i] == ',' || token[i] == ']' || token[i] == '}');
}

// The text with the padding simdjson reads past its end: a big one in huge
// pages, copied by several threads.
class padded_text {
  public:
    padded_text(const unsigned char* data, size_t size) : size_(size) {
        capacity_ = size + SIMDJSON_PADDING;
        if (capacity_ >= huge_page) capacity_ = (capacity_ + huge_page - 1) / huge_page * huge_page;
        bytes_ = static_cast<char*>(capacity_ >= huge_page ? std::aligned_alloc(huge_page, capacity_)
                                                           : std::malloc(capacity_));
        if (!bytes_) throw std::bad_alloc();
        if (capacity_ >= huge_page) prefer_huge_pages(bytes_, capacity_);
        in_parallel(size, text_share, [&](size_t from, size_t to) {
            if (to > from) std::memcpy(bytes_ + from, data + from, to - from);
        });
        std::memset(bytes_ + size, 0, capacity_ - size);
    }
    ~padded_text() { std::free(bytes_); }
    padded_text(const padded_text&) = delete;
    padded_text& operator=(const padded_text&) = delete;
    padded_string_view view() const { return padded_string_view(bytes_, size_, capacity_); }
    // The bytes [from, from + size) as a document of their own; what comes
    // after them serves as its padding.
    padded_string_view view(size_t from, size_t size) const {
        return padded_string_view(bytes_ + from, size, capacity_ - from);
    }
    const char* data() const { return bytes_; }
    char* bytes() { return bytes_; }
    size_t size() const { return size_; }

  private:
    char* bytes_ = nullptr;
    size_t size_, capacity_;
};

class json_reader {
  public:
    // Offsets count from the text's start; `size` is the document's.
    json_reader(const padded_text& text, size_t size, ondemand::document* doc)
        : base_(text.data()), text_size_(size), doc_(doc) {}

    // Where the parser is now; no_offset when it cannot tell.
    size_t here() {
        const char* p = nullptr;
        if (doc_->current_location().get(p) != SUCCESS || !p) return input_problem::no_offset;
        return static_cast<size_t>(p - base_);
    }

    [[noreturn]] void fail(size_t at, std::string message) { throw not_a_board{at, std::move(message)}; }

    // A failed read leaves the parser on the value, so where it is is
    // asked only then.
    int32_t int32_of(ondemand::value v, const char* what_text) {
        int64_t n = 0;
        const error_code e = v.get_int64().get(n);
        if (e == SUCCESS && n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
        const std::string what = what_text;
        if (e == SUCCESS) fail(here(), what + " " + std::to_string(n) + " does not fit in 32 bits");
        if (e == NUMBER_OUT_OF_RANGE || whole_number(v.raw_json_token())) fail(here(), what + " does not fit in 32 bits");
        if (e == INCORRECT_TYPE || e == NUMBER_ERROR) fail(here(), what + " must be a whole number");
        throw simdjson_error(e);
    }

    bool bool_of(ondemand::value v, const char* what) {
        bool b = false;
        const error_code e = v.get_bool().get(b);
        if (e == INCORRECT_TYPE) fail(here(), std::string(what) + " must be true or false");
        if (e) throw simdjson_error(e);
        return b;
    }

    // Up to four numbers or nulls (holes) into slots[0..4).
    void slots_of(ondemand::value v, const char* what_text, int32_t* slots, bool holes) {
        const std::string_view what = what_text;
        ondemand::array list;
        const error_code e = v.get_array().get(list);
        if (e == INCORRECT_TYPE) fail(here(), std::string(what) + " must be a list of cell numbers");
        if (e) throw simdjson_error(e);
        int k = 0;
        for (auto item : list) {
            ondemand::value entry = item.value();
            if (k == 4) fail(here(), std::string(what) + ": a cell has four slots, this list has more");
            bool null = false;
            if (holes && entry.is_null().get(null) == SUCCESS && null) {
                slots[k++] = 0;
                continue;
            }
            const int32_t n = int32_of(entry, holes ? "a successor" : "a predecessor");
            if (n <= 0) fail(here(), std::string(what) + ": " + std::to_string(n) + " is no cell number (they start at 1)");
            slots[k++] = n;
        }
    }

    // Appends the cell to *out.
    void cell_of(ondemand::value v, board_records* out) {
        cell_record r;
        bool named = false;
        std::string_view given;
        r.at = here();
        ondemand::object fields;
        const error_code e = v.get_object().get(fields);
        if (e == INCORRECT_TYPE) fail(r.at, "a cell must be an object");
        if (e) throw simdjson_error(e);
        enum : unsigned { number = 1, type = 2, x = 4, y = 8, star = 16, successors = 32 };
        unsigned seen = 0;
        auto once = [&](unsigned bit, std::string_view key) {
            if (seen & bit) fail(here(), "cell: \"" + std::string(key) + "\" given twice");
            seen |= bit;
        };
        for (auto field : fields) {
            const std::string_view key = field.unescaped_key();
            ondemand::value value = field.value();
            if (key == "number") once(number, key), r.number = int32_of(value, "number");
            else if (key == "type") once(type, key), r.type = int32_of(value, "type");
            else if (key == "x") once(x, key), r.x = int32_of(value, "x");
            else if (key == "y") once(y, key), r.y = int32_of(value, "y");
            else if (key == "star_allowed") once(star, key), r.star_allowed = bool_of(value, "star_allowed");
            else if (key == "successors") once(successors, key), slots_of(value, "successors", r.next, true);
            else if (key == "predecessors") slots_of(value, "predecessors", r.prev, false);
            else if (key == "type_name") {
                bool null = false;
                if (value.is_null().get(null) == SUCCESS && null) continue;
                const size_t at = here();
                std::string_view name;
                const error_code ne = value.get_string().get(name);
                if (ne == INCORRECT_TYPE) fail(at, "type_name must be a text or null");
                if (ne) throw simdjson_error(ne);
                named = true;
                given = name;
            }
        }
        const std::pair<unsigned, const char*> needed[] = {{number, "number"},          {type, "type"},
                                                            {x, "x"},                    {y, "y"},
                                                            {star, "star_allowed"},      {successors, "successors"}};
        for (const auto& [bit, name] : needed)
            if (!(seen & bit))
                fail(r.at, (seen & number ? "cell " + std::to_string(r.number) : std::string("a cell")) +
                               " has no \"" + name + "\"");
        out->cells.push_back(r);
        if (named) note_type_name(out, given);
    }

    // A document that is a list of cells, as the list of a board's "cells"
    // is read: its cells appended to out->cells.
    void cell_list_of(board_records* out) {
        ondemand::array list;
        const error_code e = doc_->get_array().get(list);
        if (e) throw simdjson_error(e);
        out->cells.reserve(text_size_ / 100 + 16);
        for (auto item : list) cell_of(item.value(), out);
        const char* rest = nullptr;
        if (doc_->current_location().get(rest) != OUT_OF_BOUNDS) throw simdjson_error(TAPE_ERROR);
    }

    // How many "cells" keys board_of met, and where the last one's value is.
    size_t cells_keys() const { return cells_keys_; }
    size_t cells_at() const { return cells_at_; }

    void board_of(board_records* out) {
        const size_t at = here();
        ondemand::object root;
        const error_code e = doc_->get_object().get(root);
        if (e == INCORRECT_TYPE) fail(at, "the board must be a JSON object");
        if (e) throw simdjson_error(e);
        bool format = false, start = false, cells = false;
        cells_keys_ = 0;
        for (auto field : root) {
            const std::string_view key = field.unescaped_key();
            ondemand::value value = field.value();
            const size_t value_at = here();
            if (key == "format") {
                std::string_view name;
                if (value.get_string().get(name) != SUCCESS || name != board_format_name)
                    fail(value_at, "\"format\" must be \"" + std::string(board_format_name) + "\"");
                format = true;
            } else if (key == "version") {
                const int32_t v = int32_of(value, "version");
                if (v != board_format_version)
                    fail(value_at, "version " + std::to_string(v) + ": this tilewright reads version " +
                                       std::to_string(board_format_version));
            } else if (key == "start") {
                out->start_at = value_at;
                out->start = int32_of(value, "start");
                start = true;
            } else if (key == "cells") {
                cells_keys_++;
                cells_at_ = value_at;
                ondemand::array list;
                const error_code le = value.get_array().get(list);
                if (le == INCORRECT_TYPE) fail(value_at, "\"cells\" must be a list of cells");
                if (le) throw simdjson_error(le);
                // A cell takes 100 bytes or more: room for them all at once.
                out->cells.reserve(std::min<size_t>(text_size_ / 100 + 16, size_t{1} << 26));
                for (auto item : list) cell_of(item.value(), out);
                cells = true;
            }
        }
        if (!format) fail(at, "no \"format\": not a tilewright board");
        if (!start) fail(at, "no \"start\": the board must say which cell is the start cell");
        if (!cells) fail(at, "no \"cells\"");
        const char* rest = nullptr;
        if (doc_->current_location().get(rest) != OUT_OF_BOUNDS) fail(here(), "text after the board");
    }

  private:
    const char* base_;
    size_t text_size_;
    ondemand::document* doc_;
    size_t cells_keys_ = 0, cells_at_ = 0;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A big board read by several threads, in pieces of its cells' list, each
// piece a document of its own. It takes a text of the form an export writes:
// everything before the list parses as the board with an empty list, whose
// one "cells" key is the last, only "]" and "}" follow the list, and the
// list can be cut after commas at line ends into pieces that are lists of
// one cell or more. Then the text is valid JSON exactly when every piece is,
// and its cells are the pieces' in order. Returns false when the text is
// not of that form or a piece is not read (the plain reading then says
// why); *text is as it was.
bool read_in_pieces(padded_text* text, board_records* out) {
    const size_t size = text->size();
    char* const t = text->bytes();
    const std::string_view all(t, size);
    // The list's "[" (at `open`) and its "]" (at `close`).
    size_t key = all.find("\"cells\"");
    if (key == std::string_view::npos) return false;
    size_t open = key + 7;
    while (open < size && is_space(t[open])) open++;
    if (open >= size || t[open] != ':') return false;
    open++;
    while (open < size && is_space(t[open])) open++;
    if (open >= size || t[open] != '[') return false;
    size_t close = size;
    while (close > open && is_space(t[close - 1])) close--;
    if (close <= open + 1 || t[close - 1] != '}') return false;
    close--;
    while (close > open && is_space(t[close - 1])) close--;
    if (close <= open + 1 || t[close - 1] != ']') return false;
    close--;

    const size_t parts = thread_parts((close - open) / 100, thread_share);
    if (parts < 2) return false;
    // Pieces of about a megabyte, each thread a run of them with one parser.
    const size_t count = std::max(parts, (close - open) >> 20);
    const auto* begin = reinterpret_cast<const unsigned char*>(t);
    std::vector<const unsigned char*> cuts = line_pieces(begin + open + 1, begin + close, count);
    // Each piece [from, to] (to its "]") as a list: the newline before it
    // becomes its "[", the comma after it its "]". The bytes changed are
    // put back whatever happens.
    struct piece {
        size_t from, to;
    };
    std::vector<piece> pieces;
    std::vector<std::pair<size_t, char>> changed;
    auto change = [&](size_t at, char c) {
        changed.emplace_back(at, t[at]);
        t[at] = c;
    };
    struct restore {
        std::vector<std::pair<size_t, char>>* changed;
        char* t;
        ~restore() {
            for (const auto& [at, c] : *changed) t[at] = c;
        }
    } put_back{&changed, t};
    size_t from = open;
    for (size_t k = 1; k < count; k++) {
        const size_t cut = static_cast<size_t>(cuts[k] - begin);
        if (cut <= from + 1 || cut >= close) continue;
        size_t comma = cut - 1;  // the newline before the cut
        while (comma > from && is_space(t[comma])) comma--;
        if (comma <= from || t[comma] != ',') return false;
        change(comma, ']');
        pieces.push_back({from, comma});
        from = cut - 1;
        change(from, '[');
    }
    pieces.push_back({from, close});

    // The text before the list, closed after it, read as the board is.
    board_records head;
    {
        std::string before(t, open + 1);
        before += "]}";
        padded_text head_text(reinterpret_cast<const unsigned char*>(before.data()), before.size());
        ondemand::parser parser;
        try {
            ondemand::document doc = parser.iterate(head_text.view());
            json_reader reader(head_text, head_text.size(), &doc);
            reader.board_of(&head);
            if (reader.cells_keys() != 1 || reader.cells_at() != open || !head.cells.empty()) return false;
        } catch (...) {
            return false;
        }
    }

    size_t longest = 0;
    for (const piece& p : pieces) longest = std::max(longest, p.to + 1 - p.from);
    auto read = [&](size_t first, size_t last, board_records* records) {
        ondemand::parser parser;
        if (parser.allocate(longest, DEFAULT_MAX_DEPTH - 1)) throw std::bad_alloc();
        for (size_t i = first; i < last; i++) {
            const size_t length = pieces[i].to + 1 - pieces[i].from;
            ondemand::document doc = parser.iterate(text->view(pieces[i].from, length));
            json_reader reader(*text, length, &doc);
            reader.cell_list_of(&records[i]);
            if (records[i].cells.empty() && pieces.size() > 1) throw simdjson_error(TAPE_ERROR);
        }
    };
    // The newline before each piece but the first is its "[" now.
    auto guess = [&] { return lines_in(begin + open + 1, begin + close) + pieces.size(); };
    if (!gather_pieces(pieces.size(), std::min(parts, pieces.size()), read, guess, out)) return false;
    out->start = head.start;
    out->start_at = head.start_at;
    return true;
}

// The one reading of a whole document, and of what read_in_pieces refuses.
bool read_plain(const padded_text& text, board_records* out, std::vector<input_problem>* problems) {
    board_records records;
    size_t at = input_problem::no_offset;
    std::string message;
    try {
        ondemand::parser parser;
        ondemand::document doc = parser.iterate(text.view());
        json_reader reader(text, text.size(), &doc);
        try {
            reader.board_of(&records);
            out->start = records.start;
            out->start_at = records.start_at;
            out->cells.swap(records.cells);
            out->misnamed.swap(records.misnamed);
            return true;
        } catch (const simdjson_error& e) {
            at = reader.here();
            message = std::string("not valid JSON: ") + error_message(e.error());
        }
    } catch (const not_a_board& e) {
        at = e.at;
        message = e.message;
    } catch (const simdjson_error& e) {
        message = std::string("not valid JSON: ") + error_message(e.error());
    } catch (const std::bad_alloc&) {
        message = "not enough memory to read it";
    }
    problems->push_back({at, std::move(message), problem_severity::error});
    return false;
}

bool read_json(const unsigned char* data, size_t size, board_records* out, std::vector<input_problem>* problems,
               bool pieces) {
    if (!problems) {
        padded_text text(data, size);
        return read_in_pieces(&text, out);
    }
    try {
        padded_text text(data, size);
        try {
            if (pieces && read_in_pieces(&text, out)) return true;
        } catch (const std::bad_alloc&) {
        }
        return read_plain(text, out, problems);
    } catch (const std::bad_alloc&) {
        problems->push_back({input_problem::no_offset, "not enough memory to read it", problem_severity::error});
        return false;
    }
}

}  // namespace

bool parse_board_json(const unsigned char* data, size_t size, board_records* out, std::vector<input_problem>* problems) {
    return read_json(data, size, out, problems, true);
}

bool parse_board_json_plain(const unsigned char* data, size_t size, board_records* out,
                            std::vector<input_problem>* problems) {
    return read_json(data, size, out, problems, false);
}

bool parse_board_json_in_pieces(const unsigned char* data, size_t size, board_records* out) {
    try {
        return read_json(data, size, out, nullptr, true);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tw
