// boardtmx.hpp -- boards as Tiled maps (TMX): an orthogonal map with one
// object layer, "cells", in which each cell is a square object of the grid's
// pitch centred on its place, named by its number, with the properties
// `type` (int), `type_name`, `star_allowed` (bool) and its successors as
// object references `next_1`..`next_4`, which Tiled draws as arrows. The
// map's object property `start` names the start cell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "boardrecords.hpp"

namespace tw {

// Side of a cell's object and of the map's tiles: the distance of two
// neighbours on the grid.
constexpr int32_t map_tile_side = 100;

// The records as a TMX map. A coordinate Tiled would round when it writes
// the object's place (it keeps six digits) is also given exactly, as the
// int property `x` or `y`.
extern const board_writer tmx_writer;
// The same, appended to *out.
void format_board_tmx(const board_records& records, std::string* out);

// Reads a TMX map into *out: the objects of the layer "cells", each cell
// numbered by its object's id and placed at its object's centre (rounded
// to whole units); an exact `x` or `y` property counts where the object's
// place is that value as Tiled rounds it, so a moved object gives its new
// place. Returns false, with the reason as the last
// problem (at the parser's or the element's position), for text that is
// not XML or not such a map: a wrong or missing property or attribute, a
// place outside 32 bits, a value not of its type.
// A big map in the layout the export writes is read by several threads,
// in pieces; any other map, and any piece that is not read, the plain way.
bool parse_board_tmx(const unsigned char* data, size_t size, board_records* out, std::vector<input_problem>* problems);
// The same, the plain way always, reading the map in its own buffer, which
// it leaves changed (names and values cut out in place; its offsets still
// count): an import's reading of a map parse_board_tmx_file_in_pieces did
// not take.
bool parse_board_tmx_in_place(unsigned char* data, size_t size, board_records* out,
                              std::vector<input_problem>* problems);
// The same, the plain way always: one document, the reference the reading
// in pieces is tested against.
bool parse_board_tmx_plain(const unsigned char* data, size_t size, board_records* out,
                           std::vector<input_problem>* problems);
// The reading in pieces alone: false when the map is not of the form it
// takes, is too small to be worth the threads, or a piece is not read.
bool parse_board_tmx_in_pieces(const unsigned char* data, size_t size, board_records* out);
// The reading in pieces of the first `size` bytes of the file open on
// `fd`, each piece read from the file by the thread that parses it, so the
// map is never whole in memory: the records parse_board_tmx_in_pieces
// gives for those bytes, offsets and notes included, or false where it is
// false, and also when the file reads short (it shrank meanwhile) or fails.
bool parse_board_tmx_file_in_pieces(int fd, size_t size, board_records* out);

}  // namespace tw
