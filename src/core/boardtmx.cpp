// boardtmx.cpp -- boards as Tiled maps: written directly (numbers and fixed
// names only, nothing to escape), read with pugixml, a big map's objects in
// pieces by several threads, from memory or straight from its file.
#include "boardtmx.hpp"

#include <pugixml.hpp>
#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "memory.hpp"
#include "parallel.hpp"
#include "textsource.hpp"

namespace tw {

namespace {

constexpr int32_t half_side = map_tile_side / 2;

// Whether Tiled writes v back unchanged: it keeps six significant digits.
bool tiled_keeps(int64_t v) {
    while (v != 0 && v % 10 == 0) v /= 10;
    return v > -1000000 && v < 1000000;
}

void property(text_cursor_out* out, std::string_view head, int64_t value) {
    out->put(head);
    out->put(value);
    out->put("\"/>");
}

void tmx_head(const board_records& records, std::string* out) {
    int64_t right = 0, down = 0;
    int32_t top_id = 0;
    for (const cell_record& r : records.cells) {
        right = std::max<int64_t>(right, int64_t{r.x} + half_side);
        down = std::max<int64_t>(down, int64_t{r.y} + half_side);
        top_id = std::max(top_id, r.number);
    }
    auto num = [](int64_t v) { return std::to_string(v); };
    out->append("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" width=\"" +
                num(std::max<int64_t>(1, (right + map_tile_side - 1) / map_tile_side)) + "\" height=\"" +
                num(std::max<int64_t>(1, (down + map_tile_side - 1) / map_tile_side)) + "\" tilewidth=\"" +
                num(map_tile_side) + "\" tileheight=\"" + num(map_tile_side) +
                "\" infinite=\"0\" nextlayerid=\"2\" nextobjectid=\"" + num(int64_t{top_id} + 1) +
                "\">\n <properties>\n  <property name=\"format\" value=\"tilewright board\"/>\n"
                "  <property name=\"start\" type=\"object\" value=\"" +
                num(records.start) + "\"/>\n </properties>\n <objectgroup id=\"1\" name=\"cells\">\n");
}

// One object a line, nothing between its tags: the map is what a big
// board's export writes to its disk.
void tmx_cells(const board_records& records, size_t from, size_t to, text_cursor_out* out) {
    static const std::string_view next_heads[4] = {
        "<property name=\"next_1\" type=\"object\" value=\"", "<property name=\"next_2\" type=\"object\" value=\"",
        "<property name=\"next_3\" type=\"object\" value=\"", "<property name=\"next_4\" type=\"object\" value=\""};
    for (size_t i = from; i < to; i++) {
        const cell_record& r = records.cells[i];
        const int64_t left = int64_t{r.x} - half_side, top = int64_t{r.y} - half_side;
        out->put("<object id=\"");
        out->put(r.number);
        out->put("\" name=\"");
        out->put(r.number);
        out->put("\" x=\"");
        out->put(left);
        out->put("\" y=\"");
        out->put(top);
        out->put("\" width=\"100\" height=\"100\"><properties>");
        static_assert(map_tile_side == 100);
        // In Tiled's order, so a map it wrote differs only where edited.
        for (int k = 0; k < 4; k++)
            if (r.next[k]) property(out, next_heads[k], r.next[k]);
        out->put(r.star_allowed ? "<property name=\"star_allowed\" type=\"bool\" value=\"true\"/>"
                                : "<property name=\"star_allowed\" type=\"bool\" value=\"false\"/>");
        property(out, "<property name=\"type\" type=\"int\" value=\"", r.type);
        if (const char* name = type_name(r.type)) {
            out->put("<property name=\"type_name\" value=\"");
            out->put(name);
            out->put("\"/>");
        }
        if (!tiled_keeps(left)) property(out, "<property name=\"x\" type=\"int\" value=\"", r.x);
        if (!tiled_keeps(top)) property(out, "<property name=\"y\" type=\"int\" value=\"", r.y);
        out->put("</properties></object>\n");
    }
}

void tmx_tail(const board_records&, std::string* out) { out->append(" </objectgroup>\n</map>\n"); }

}  // namespace

const board_writer tmx_writer = {tmx_head, tmx_cells, tmx_tail, 1000};

void format_board_tmx(const board_records& records, std::string* out) { format_board(records, tmx_writer, out); }

namespace {

struct not_a_board {
    size_t at;
    std::string message;
};

size_t where(const pugi::xml_node& node) {
    const ptrdiff_t at = node.offset_debug();
    return at < 0 ? input_problem::no_offset : static_cast<size_t>(at);
}

[[noreturn]] void fail(const pugi::xml_node& node, std::string message) {
    throw not_a_board{where(node), std::move(message)};
}

int32_t int32_of(const pugi::xml_node& node, const char* text, const std::string& what);

// A property, named in a message only when there is one to give.
struct property_name {
    int32_t object;
    std::string_view name;
    std::string text() const { return "object " + std::to_string(object) + ": property " + std::string(name); }
};

int32_t int32_of(const pugi::xml_node& node, const char* text, const property_name& what) {
    const char* end = text + std::strlen(text);
    int32_t v = 0;
    const auto r = std::from_chars(text, end, v);
    if (r.ec == std::errc() && r.ptr == end && end != text) return v;
    return int32_of(node, text, what.text());
}

int32_t int32_of(const pugi::xml_node& node, const char* text, const std::string& what) {
    const char* end = text + std::strlen(text);
    int32_t v = 0;
    const auto r = std::from_chars(text, end, v);
    if (r.ec == std::errc::result_out_of_range) fail(node, what + " " + text + " does not fit in 32 bits");
    if (r.ec != std::errc() || r.ptr != end || end == text)
        fail(node, what + " must be a whole number, not \"" + text + "\"");
    return v;
}

// An attribute of a place or size: "" (left out) is 0, as Tiled writes it.
double number_of(const pugi::xml_node& node, const char* name, const char* text) {
    if (!text) return 0;
    const char* end = text + std::strlen(text);
    int64_t whole = 0;
    const auto r = std::from_chars(text, end, whole);
    if (r.ec == std::errc() && r.ptr == end && end != text && whole > -(int64_t{1} << 53) && whole < int64_t{1} << 53)
        return static_cast<double>(whole);
    char* stop = nullptr;
    const double v = std::strtod(text, &stop);
    if (stop == text || *stop != '\0' || !std::isfinite(v))
        fail(node, std::string("the object's ") + name + " must be a number, not \"" + text + "\"");
    return v;
}

// The object's centre on one axis, or the exact value when Tiled rounded
// that place from it.
int32_t place_of(const pugi::xml_node& object, double corner, double side, bool has_exact, int32_t exact,
                 const char* axis) {
    const double centre = corner + side / 2;
    if (has_exact && std::fabs(centre - exact) <= 0.5 + 1e-5 * std::fabs(centre)) return exact;
    const double rounded = std::nearbyint(centre);
    if (!(rounded >= INT32_MIN && rounded <= INT32_MAX))
        fail(object, std::string("the object's ") + axis + " place is outside 32 bits");
    return static_cast<int32_t>(rounded);
}

// The object's cell into *cell, record `index` of the board; a type name
// that is not its type's is noted in *misnamed.
// Whether the name `s` is `word`, without measuring it first: every object
// has some twenty names to look at.
bool named(const char* s, const char* word) {
    for (; *word; s++, word++)
        if (*s != *word) return false;
    return *s == '\0';
}

void cell_of(const pugi::xml_node& object, size_t index, cell_record* cell, std::vector<misnamed_cell>* misnamed) {
    cell_record r;
    const char* given = nullptr;
    r.at = where(object);
    // Each node's attributes are looked at once, by name. A parsed
    // attribute's name is never empty, and past the last one pugixml gives
    // "": the name ends the loop, one call fewer an attribute.
    const char *id = nullptr, *left = nullptr, *top = nullptr, *width = nullptr, *height = nullptr;
    for (pugi::xml_attribute a = object.first_attribute();; a = a.next_attribute()) {
        const char* name = a.name();
        if (!*name) break;
        if (named(name, "id")) id = a.value();
        else if (named(name, "x")) left = a.value();
        else if (named(name, "y")) top = a.value();
        else if (named(name, "width")) width = a.value();
        else if (named(name, "height")) height = a.value();
    }
    if (!id) fail(object, "an object has no id");
    r.number = int32_of(object, id, "the object id");
    if (r.number <= 0) fail(object, "object id " + std::to_string(r.number) + ": object ids start at 1");
    bool has_type = false, has_star = false, has_x = false, has_y = false;
    int32_t exact_x = 0, exact_y = 0;
    pugi::xml_node properties = object.first_child();
    while (properties && !named(properties.name(), "properties")) properties = properties.next_sibling();
    for (pugi::xml_node p = properties.first_child(); p; p = p.next_sibling()) {
        if (!named(p.name(), "property")) continue;
        std::string_view name, type;
        const char* value = "";
        for (pugi::xml_attribute a = p.first_attribute();; a = a.next_attribute()) {
            const char* key = a.name();
            if (!*key) break;
            if (named(key, "name")) name = a.value();
            else if (named(key, "type")) type = a.value();
            else if (named(key, "value")) value = a.value();
        }
        const property_name what{r.number, name};
        auto expect = [&](std::string_view wanted) {
            if (type != wanted)
                fail(p, what.text() + " must be of type " + std::string(wanted) + ", not \"" + std::string(type) + "\"");
        };
        if (name == "type") {
            expect("int");
            r.type = int32_of(p, value, what);
            has_type = true;
        } else if (name == "type_name") {
            given = value;
        } else if (name == "star_allowed") {
            expect("bool");
            if (std::strcmp(value, "true") != 0 && std::strcmp(value, "false") != 0)
                fail(p, what.text() + " must be true or false, not \"" + value + "\"");
            r.star_allowed = std::strcmp(value, "true") == 0;
            has_star = true;
        } else if (name.size() == 6 && name.substr(0, 5) == "next_" && name[5] >= '1' && name[5] <= '4') {
            expect("object");
            const int32_t target = int32_of(p, value, what);
            if (target < 0) fail(p, what.text() + ": " + value + " is no object id");
            r.next[name[5] - '1'] = target;  // 0: Tiled's empty reference
        } else if (name == "x" || name == "y") {
            expect("int");
            (name == "x" ? exact_x : exact_y) = int32_of(p, value, what);
            (name == "x" ? has_x : has_y) = true;
        }
    }
    if (!has_type) fail(object, "object " + std::to_string(r.number) + " has no property \"type\"");
    if (!has_star) fail(object, "object " + std::to_string(r.number) + " has no property \"star_allowed\"");
    r.x = place_of(object, number_of(object, "x", left), number_of(object, "width", width), has_x, exact_x, "x");
    r.y = place_of(object, number_of(object, "y", top), number_of(object, "height", height), has_y, exact_y, "y");
    *cell = r;
    if (given) {
        const char* right = type_name(r.type);
        if (!right || std::string_view(given) != right) misnamed->push_back({index, given});
    }
}

// The cells of the layer's objects into *out, a big layer's by several
// threads, each its share of the objects. What the first failing object
// throws is thrown, as if they were read in order.
void cells_of(const pugi::xml_node& layer, board_records* out) {
    std::vector<pugi::xml_node> objects;
    for (const pugi::xml_node& object : layer.children("object")) objects.push_back(object);
    out->cells.resize(objects.size());
    const size_t parts = thread_parts(objects.size(), thread_share / 4);
    std::vector<std::vector<misnamed_cell>> misnamed(parts);
    std::vector<std::exception_ptr> failed(parts);
    for_parts(parts, [&](size_t k) {
        const auto [from, to] = part_range(objects.size(), parts, k);
        try {
            for (size_t i = from; i < to; i++) cell_of(objects[i], i, &out->cells[i], &misnamed[k]);
        } catch (...) {
            failed[k] = std::current_exception();
        }
    });
    for (size_t k = 0; k < parts; k++) {
        if (failed[k]) std::rethrow_exception(failed[k]);
        out->misnamed.insert(out->misnamed.end(), misnamed[k].begin(), misnamed[k].end());
    }
}

}  // namespace

namespace {

// pugixml's memory while a big map is read: blocks cut from regions of
// huge pages and all dropped at once. A document of a million objects
// holds about a gigabyte of nodes, which in the C library's small pages
// cost a page fault every 4 KB. Only one such read runs at a time.
class node_arena {
  public:
    explicit node_arena(bool use) : lock_(mutex_, std::defer_lock) {
        if (!use) return;
        lock_.lock();
        active_ = this;
        old_allocate_ = pugi::get_memory_allocation_function();
        old_deallocate_ = pugi::get_memory_deallocation_function();
        pugi::set_memory_management_functions(allocate, deallocate);
    }
    ~node_arena() {
        if (!lock_.owns_lock()) return;
        pugi::set_memory_management_functions(old_allocate_, old_deallocate_);
        active_ = nullptr;
        for (const region& r : regions_) munmap(r.begin, r.size);
    }
    node_arena(const node_arena&) = delete;
    node_arena& operator=(const node_arena&) = delete;

  private:
    struct region {
        char* begin;
        size_t size;
    };
    static constexpr size_t region_size = size_t{64} << 20;

    static void* allocate(size_t size) {
        node_arena& a = *active_;
        size = (size + 15) & ~size_t{15};
        if (a.regions_.empty() || a.regions_.back().size - a.used_ < size) {
            const size_t want = std::max(region_size, (size + region_size - 1) / region_size * region_size);
            void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) return nullptr;
            prefer_huge_pages(p, want);
            try {
                a.regions_.push_back({static_cast<char*>(p), want});
            } catch (const std::bad_alloc&) {
                munmap(p, want);
                return nullptr;
            }
            a.used_ = 0;
        }
        void* p = a.regions_.back().begin + a.used_;
        a.used_ += size;
        return p;
    }
    static void deallocate(void* p) {
        for (const region& r : active_->regions_)
            if (static_cast<char*>(p) >= r.begin && static_cast<char*>(p) < r.begin + r.size) return;
        active_->old_deallocate_(p);
    }

    static inline std::mutex mutex_;
    static inline node_arena* active_ = nullptr;
    std::unique_lock<std::mutex> lock_;
    pugi::allocation_function old_allocate_ = nullptr;
    pugi::deallocation_function old_deallocate_ = nullptr;
    std::vector<region> regions_;
    size_t used_ = 0;
};

// A map this big is read into a node_arena.
constexpr size_t arena_from_bytes = size_t{16} << 20;

constexpr unsigned parse_flags = pugi::parse_minimal | pugi::parse_escapes;

// The map's start and its layer "cells", from a document read; throws
// not_a_board when the map is not a board's.
pugi::xml_node map_layer(const pugi::xml_document& doc, board_records* records) {
    const pugi::xml_node map = doc.child("map");
    if (!map) fail(doc.first_child(), "no <map>: not a Tiled map");
    if (std::string_view(map.attribute("orientation").value()) != "orthogonal") fail(map, "the map is not orthogonal");
    pugi::xml_node start;
    for (const pugi::xml_node& p : map.child("properties").children("property"))
        if (std::string_view(p.attribute("name").value()) == "start") start = p;
    if (!start) fail(map, "the map has no property \"start\" naming the start cell's object");
    if (std::string_view(start.attribute("type").value()) != "object")
        fail(start, "the map's property start must be of type object");
    records->start_at = where(start);
    records->start = int32_of(start, start.attribute("value").value(), "the map's property start");
    for (const pugi::xml_node& g : map.children("objectgroup"))
        if (std::string_view(g.attribute("name").value()) == "cells") return g;
    fail(map, "the map has no object layer \"cells\"");
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The most text before the first object that a map read in pieces may
// have (an export's is a few hundred bytes), read in windows growing from
// first_head_window; and the most at its end in which its closing tags are
// looked for. A map with more is read the plain way.
constexpr size_t first_head_window = 4096;
constexpr size_t most_head_bytes = size_t{4} << 20;
constexpr size_t most_tail_bytes = size_t{64} << 10;

// A piece's text came up short: the file shrank while it was read.
struct cut_short {};

// A big map read by several threads, in pieces of its layer's objects,
// each piece read as the content of an element of its own. It takes a map
// of the form an export writes: the text before the first "<object" and
// the closing tags after the last object (nothing but "</objectgroup>" and
// "</map>") read as the board with an empty layer, which is the map's last
// element; the objects' text can be cut at line starts into pieces that
// each read as an element's content. Then the map is well-formed exactly
// when every piece is, and the layer's objects are the pieces' in order.
// Each thread reads its pieces from `source` into a buffer of its own, so
// a map in a file is never whole in memory. Returns false when the map is
// not of that form, a piece is not read or the source reads short (the
// plain reading then says why).
bool read_in_pieces(const text_source& source, board_records* out) {
    const size_t size = source.size();
    // The head: up to the first "<object" that is one (followed by a space,
    // '>', '/' or the end of the text).
    std::string head;
    size_t from = std::string_view::npos, searched = 0;
    for (size_t window = first_head_window; from == std::string_view::npos; window *= 2) {
        if (head.size() == size || head.size() >= most_head_bytes) return false;
        const size_t had = head.size(), want = std::min({window, size, most_head_bytes});
        head.resize(want);
        if (source.read(had, want - had, reinterpret_cast<unsigned char*>(head.data() + had)) != want - had)
            return false;
        const std::string_view all(head);
        size_t at = all.find("<object", searched);
        for (; at != std::string_view::npos; at = all.find("<object", at + 1)) {
            if (at + 7 >= all.size() && all.size() < size) break;  // its next byte is still to be read
            if (at + 7 >= size || is_space(all[at + 7]) || all[at + 7] == '>' || all[at + 7] == '/') {
                from = at;
                break;
            }
        }
        // A "<object" may still begin in the last six bytes read.
        searched = at != std::string_view::npos ? at : all.size() - std::min<size_t>(all.size(), 6);
    }
    head.resize(from);

    const size_t tail_from = std::max(from, size - std::min(size, most_tail_bytes));
    std::string tail(size - tail_from, '\0');
    if (source.read(tail_from, tail.size(), reinterpret_cast<unsigned char*>(tail.data())) != tail.size()) return false;
    size_t to = size;
    auto ends_with = [&](std::string_view tag) {
        while (to > tail_from && is_space(tail[to - 1 - tail_from])) to--;
        if (to - tail_from < tag.size() || std::string_view(tail).substr(to - tail_from - tag.size(), tag.size()) != tag)
            return false;
        to -= tag.size();
        return true;
    };
    if (!ends_with("</map>") || !ends_with("</objectgroup>")) return false;
    const size_t parts = thread_parts((to - from) / 300, thread_share);
    if (parts < 2) return false;

    board_records outside;
    try {
        head.append(tail, to - tail_from);
        pugi::xml_document doc;
        if (!doc.load_buffer(head.data(), head.size(), parse_flags, pugi::encoding_utf8)) return false;
        const pugi::xml_node layer = map_layer(doc, &outside);
        if (layer != doc.child("map").last_child() || layer.first_child()) return false;
    } catch (const not_a_board&) {
        return false;
    }

    // Pieces of about a megabyte, each thread a run of them.
    const size_t count = std::max(parts, (to - from) >> 20);
    const std::vector<size_t> cuts =
        line_cuts(to - from, count, [&](size_t at) { return source.line_start(from + at, to) - from; });
    auto read = [&](size_t first, size_t last, board_records* pieces) {
        std::vector<char> text;
        pugi::xml_document doc;
        for (size_t i = first; i < last; i++) {
            const size_t at = from + cuts[i], length = cuts[i + 1] - cuts[i];
            if (length == 0) continue;
            constexpr std::string_view open = "<g>", close = "</g>";
            text.resize(open.size() + length + close.size());
            unsigned char* objects = reinterpret_cast<unsigned char*>(text.data() + open.size());
            std::memcpy(text.data(), open.data(), open.size());
            if (source.read(at, length, objects) != length) throw cut_short{};
            std::memcpy(text.data() + open.size() + length, close.data(), close.size());
            board_records& r = pieces[i];
            r.cells.reserve(lines_in(objects, objects + length));
            // Entities are looked for only in a piece that has one: the
            // search costs pugixml a sixth of its time.
            const unsigned flags = std::memchr(objects, '&', length) ? parse_flags : parse_flags & ~pugi::parse_escapes;
            if (!doc.load_buffer_inplace(text.data(), text.size(), flags, pugi::encoding_utf8))
                throw std::bad_alloc();
            for (const pugi::xml_node& object : doc.first_child().children("object")) {
                r.cells.emplace_back();
                cell_of(object, r.cells.size() - 1, &r.cells.back(), &r.misnamed);
                r.cells.back().at += at - open.size();
            }
        }
    };
    if (!gather_pieces(count, parts, read, [&] { return source.lines_in(from, to); }, out)) return false;
    out->start = outside.start;
    out->start_at = outside.start_at;
    return true;
}

bool read_board_tmx(const unsigned char* data, unsigned char* in_place, size_t size, board_records* out,
                    std::vector<input_problem>* problems, bool pieces) {
    size_t at = input_problem::no_offset;
    std::string message;
    try {
        try {
            if (pieces && read_in_pieces(text_source::in_memory(data, size), out)) return true;
        } catch (const std::bad_alloc&) {
            // The plain reading needs less memory at once.
        }
        node_arena arena(size >= arena_from_bytes);
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = in_place
                                                  ? doc.load_buffer_inplace(in_place, size, parse_flags, pugi::encoding_utf8)
                                                  : doc.load_buffer(data, size, parse_flags, pugi::encoding_utf8);
        if (!parsed) {
            at = parsed.offset >= 0 ? static_cast<size_t>(parsed.offset) : input_problem::no_offset;
            message = std::string("not valid XML: ") + parsed.description();
        } else {
            board_records records;
            const pugi::xml_node layer = map_layer(doc, &records);
            cells_of(layer, &records);
            out->start = records.start;
            out->start_at = records.start_at;
            out->cells.swap(records.cells);
            out->misnamed.swap(records.misnamed);
            return true;
        }
    } catch (const not_a_board& e) {
        at = e.at;
        message = e.message;
    } catch (const std::bad_alloc&) {
        message = "not enough memory to read it";
    }
    problems->push_back({at, std::move(message), problem_severity::error});
    return false;
}

}  // namespace

bool parse_board_tmx(const unsigned char* data, size_t size, board_records* out, std::vector<input_problem>* problems) {
    return read_board_tmx(data, nullptr, size, out, problems, true);
}

bool parse_board_tmx_in_place(unsigned char* data, size_t size, board_records* out,
                              std::vector<input_problem>* problems) {
    return read_board_tmx(data, data, size, out, problems, false);
}

bool parse_board_tmx_plain(const unsigned char* data, size_t size, board_records* out,
                           std::vector<input_problem>* problems) {
    return read_board_tmx(data, nullptr, size, out, problems, false);
}

bool parse_board_tmx_in_pieces(const unsigned char* data, size_t size, board_records* out) {
    try {
        return read_in_pieces(text_source::in_memory(data, size), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool parse_board_tmx_file_in_pieces(int fd, size_t size, board_records* out) {
    try {
        return read_in_pieces(text_source::in_file(fd, size), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace tw
