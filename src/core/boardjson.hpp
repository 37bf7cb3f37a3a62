// boardjson.hpp -- boards as JSON, in the form docs/board.schema.json
// describes: the start cell's number and every cell with its number (its
// line in the level file), type as number and name, coordinates, star flag,
// successors by slot (null for a hole) and predecessors.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "boardrecords.hpp"

namespace tw {

// The records as a JSON document, one cell a line.
extern const board_writer json_writer;
// The same, appended to *out.
void format_board_json(const board_records& records, std::string* out);

// Reads a JSON document into *out. Fields beyond the format's are passed
// over; `predecessors` and `type_name` may be left out. Returns false, with
// the reason as the last problem (at the parser's position where it gives
// one), for text that is not JSON or not a board: a wrong type, a missing
// field, a number past 32 bits, more than four slots, too deep a nesting.
// Whether the numbers name cells is left to level_text_from_records.
// A big board in the layout the export writes is read by several threads,
// in pieces; any other text, and any piece that is not read, the plain way.
bool parse_board_json(const unsigned char* data, size_t size, board_records* out, std::vector<input_problem>* problems);
// The same, the plain way always: one document on one thread, the
// reference the reading in pieces is tested against.
bool parse_board_json_plain(const unsigned char* data, size_t size, board_records* out,
                            std::vector<input_problem>* problems);
// The reading in pieces alone: false when the text is not of the form it
// takes, is too small to be worth the threads, or a piece is not read.
bool parse_board_json_in_pieces(const unsigned char* data, size_t size, board_records* out);

}  // namespace tw
