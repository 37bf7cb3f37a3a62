// cellfacts.cpp -- what the window tells about a cell and a file name.
#include "cellfacts.hpp"

#include <cstdio>
#include <vector>

#include "board.hpp"
#include "lookup.hpp"

namespace tw {

namespace {

// The next save's numbers by owner slot, for one board revision.
struct numbering {
    bool valid = false;
    uint64_t revision = 0;
    const cell* root = nullptr;
    std::vector<int32_t> by_slot;
};
numbering numbers;

bool owned(const cell* cl) {
    return cl && static_cast<size_t>(cl->owner_slot) < board_cells.size() &&
           board_cells[static_cast<size_t>(cl->owner_slot)] == cl;
}

// Numbers by owner slot from the save's own order (lookup's walk).
void number_board() {
    numbers.by_slot.assign(board_cells.size(), 0);
    numbers.valid = true;
    numbers.revision = board_revision;
    numbers.root = start;
    const std::vector<cell*> order = save_order();
    for (size_t i = 0; i < order.size(); i++)
        numbers.by_slot[static_cast<size_t>(order[i]->owner_slot)] = static_cast<int32_t>(i + 1);
}

}  // namespace

int32_t save_number(const cell* cl) {
    if (!numbers.valid || numbers.revision != board_revision || numbers.root != start ||
        numbers.by_slot.size() != board_cells.size())
        number_board();
    return owned(cl) ? numbers.by_slot[static_cast<size_t>(cl->owner_slot)] : 0;
}

int link_count(const cell* cl, bool next) {
    int n = 0;
    for (int k = 1; k <= 4; k++)
        if ((next ? next_slot(const_cast<cell*>(cl), k) : prev_slot(const_cast<cell*>(cl), k)) != nullptr) n++;
    return n;
}

std::string shown_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto escape = [&out](unsigned char b) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out += hex;
    };
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x20 || b == 0x7F) {
            escape(b);
            i++;
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            i++;
            continue;
        }
        // The length a lead byte announces, and the least code point that
        // needs it (shorter forms are invalid), as RFC 3629 sets them.
        size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool valid = len > 0 && i + len <= bytes.size();
        uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; valid && k < len; k++) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            valid = (c & 0xC0) == 0x80;
            cp = cp << 6 | (c & 0x3F);
        }
        if (valid) {
            const uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            valid = cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0x80 && cp < 0xA0);
        }
        if (valid) {
            out.append(bytes.data() + i, len);
            i += len;
        } else {
            escape(b);
            i++;
        }
    }
    return out;
}

}  // namespace tw
