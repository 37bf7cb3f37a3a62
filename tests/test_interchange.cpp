// Boards to JSON and Tiled maps and back: a table of boards exported and
// imported in both formats, compared byte for byte with their save and
// field by field with the records; the predecessors against a real load;
// hostile inputs refused with their line and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "base.hpp"
#include "parallel.hpp"
#include "board.hpp"
#include "boardjson.hpp"
#include "boardrecords.hpp"
#include "boardtmx.hpp"
#include "files.hpp"
#include "interchange.hpp"
#include "level.hpp"
#include "levelreport.hpp"
#include "textsource.hpp"
#include "board_support.hpp"
#include "interchange_support.hpp"
#include "support.hpp"

using namespace tw;
using namespace tw::test;

namespace {

// A scratch directory with the XDG directories inside it.
class Interchange : public ::testing::Test {
  protected:
    // The scratch directory already exists here, since gtest constructs the fixture and its
    // members before it calls SetUp. Both variables are overwritten (the final 1), so whatever the
    // user has set for configuration and state is not used while a test runs. Each test then
    // begins with an empty load index and a fresh board.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (scratch_.path() / "config").c_str(), 1);
        setenv("XDG_STATE_HOME", (scratch_.path() / "state").c_str(), 1);
        fresh_load_index();
        fresh_board();
    }
    // Runs before scratch_ is destroyed. The load index and the board are globals that outlive a
    // test, so they are reset here and not left to the next test's SetUp alone.
    void TearDown() override {
        fresh_load_index();
        release_board_and_history();
    }
    // A member and not a local of SetUp, so that the directory lives until the test and TearDown
    // are both over.
    ScratchDir scratch_;
};

// What a save of the board in memory writes.
std::string saved_text() {
    // A fatal gtest assertion needs a function returning void, so it sits in a lambda. When it
    // fails it leaves only the lambda: the failure is recorded and the file is read all the same.
    // What the save prints is caught in p and dropped. Callers rely on level.csv staying on disk
    // afterwards.
    Printed p = printed_by([] { ASSERT_TRUE(save("level.csv")); });
    return read_file("level.csv");
}

// Goes round CELLTYPE's named values, so that a board can hold a number that add(), called here
// with named types, would not give it.
void set_type(cell* c, int32_t type) { c->type = static_cast<CELLTYPE>(type); }

// One row of the table of boards. The build function works on the global start cell, so it must
// run right after fresh_board(); running it twice on one board would add its cells and links
// twice.
struct board_case {
    const char* name;
    std::function<void()> build;  // from a fresh board
};

// The order counts: HolesAreKeptInTheFiles takes boards[1] by its index and expects the board with
// holes there. New boards belong at the end.
const board_case boards[] = {
    {"one cell", [] {}},
    {"holes in slots",
     [] {
         // The start cell's slots fill in the order of the adds: BLUE in 1, RED in 2, EVENT in 3.
         // Taking BLUE out empties slot 1 and leaves the others where they are. BLUE, STAR and the
         // BOO cell then have no path from the start cell, so they get no number and no record.
         cell* a = add(start, BLUE, 'e');
         cell* b = add(start, RED, 'w');
         add(start, EVENT, 's');
         unlink_cells(start, a);  // next_1 empty, next_2 and next_3 set
         cell* c = add(b, STAR, 'n');
         add(b, BANK, 'w');
         unlink_cells(b, c);  // b: next_1 empty, next_2 set
         link_cells(b, start);
         add(400, 400, BOO);  // on the board, reached by nothing: not saved
     }},
    {"self links",
     [] {
         // A cell that is its own successor is also its own predecessor, and the doubled request
         // tries the same link again. The start cell gets a self link as well, on top of its link
         // to a.
         cell* a = add(start, BLUE, 'e');
         link_cells(a, a);
         link_cells(a, a);
         link_cells(start, start);
     }},
    {"two-way links",
     [] {
         // The links back make cycles of two and of three cells, so a walk along successors has to
         // notice cells it has met already, or it would not end.
         cell* a = add(start, BLUE, 'e');
         cell* b = add(a, RED, 'e');
         link_cells(a, start);
         link_cells(b, a);
         link_cells(b, start);
     }},
    {"four successors and four predecessors",
     [] {
         // The four cells around the start cell fill its four successor slots, and each of them
         // links to e, which fills e's four predecessor slots.
         cell* e = add(300, 300, ITEM_SHOP);
         for (char dir : {'n', 'e', 's', 'w'}) link_cells(add(start, BLUE, dir), e);
         link_cells(e, start);
         // A fifth parent: the link is one-sided, in the parent's slots only.
         cell* f = add(e, VS, 'e');
         // Now e has one parent more than it has predecessor slots. The call is wrapped to keep
         // whatever it prints about that out of the test's output.
         printed_by([&] { link_cells(f, e); });
     }},
    {"far coordinates",
     [] {
         // A cell centred on 0,0 is the object at -50,-50 in tmx_head below. By the same rule a y
         // of INT32_MIN puts the object's corner at -2147483698, which no longer fits in 32 bits,
         // although the cell's own coordinate does. The map's arithmetic therefore has to be wider
         // than the coordinates.
         cell* a = add(INT32_MAX, INT32_MIN, BLUE);
         cell* b = add(INT32_MIN, INT32_MAX, RED);
         cell* c = add(2147483597, -2147483598, EVENT);  // an object's corner past 32 bits
         cell* d = add(1234567, -7654321, BOO);          // more digits than Tiled keeps
         link_cells(start, a);
         link_cells(a, b);
         link_cells(b, c);
         link_cells(c, d);
         link_cells(d, start);
     }},
    {"types outside 0..10",
     [] {
         // The cells are added with ordinary types and changed afterwards by set_type. The start
         // cell is changed too, so nothing may find it by its type 0: it has to be known by its
         // number.
         cell* a = add(start, BLUE, 'e');
         cell* b = add(a, RED, 'e');
         cell* c = add(b, RED, 'e');
         set_type(a, 11);
         set_type(b, -1);
         set_type(c, INT32_MIN);
         set_type(start, INT32_MAX);
         a->star_allowed = true;
     }},
};

// The four slots as one string, so that a failed comparison prints the whole list and not a single
// slot. The slots 0, 2, 4, 0 give "0,2,4,0", where 0 is an empty slot. The pointer must lead to
// four values, as next and prev of a record do.
std::string slots(const int32_t* s) {
    std::string out;
    for (int k = 0; k < 4; k++) out += (k ? "," : "") + std::to_string(s[k]);
    return out;
}

// Returns import_board's status and puts what it wrote to standard error into *err, replacing what
// was there. The tests expect 0 for an import with nothing to say, 3 for one that wrote its file
// but gave warnings, and 1 for one that was refused.
int import_quietly(const char* in, const char* out, std::string* err) {
    int status = 0;
    *err = printed_by([&] { status = import_board(in, out, stderr); }).err;
    return status;
}

}  // namespace

// Each board in memory, holes and one-sided links included: its records
// written and read back in each format give the same records, and the
// import of that file writes what a save of the board writes.
TEST_F(Interchange, EveryBoardComesBackByteForByte) {
    // Each board is built anew for each format, because the import at the end of a pass needs the
    // board in memory gone and leaves the globals in another state.
    for (const board_case& b : boards) {
        for (const format_case& f : formats) {
            SCOPED_TRACE(std::string(b.name) + " as " + f.file);
            fresh_load_index();
            fresh_board();
            b.build();
            // Taken before the records, so that the second save below can show whether taking them
            // moved a link or altered a cell. Later it is also what both imports are measured
            // against.
            const std::string expected = saved_text();
            const board_records records = saved_records();
            ASSERT_EQ(saved_text(), expected) << "taking the records changed the board";
            std::string text;
            f.write(records, &text);
            board_records read;
            std::vector<input_problem> problems;
            // gtest evaluates the streamed part only when the assertion fails, so problems.back()
            // is not reached on the empty vector of a good read.
            ASSERT_TRUE(f.read(text, &read, &problems)) << problems.back().message << "\n" << text;
            ASSERT_EQ(read.cells.size(), records.cells.size());
            // A save numbers from the start cell, so the start is 1 whatever the board looks like.
            EXPECT_EQ(read.start, 1);
            for (size_t i = 0; i < records.cells.size(); i++) {
                const cell_record &w = records.cells[i], &r = read.cells[i];
                SCOPED_TRACE("cell " + std::to_string(w.number));
                EXPECT_EQ(r.number, w.number);
                EXPECT_EQ(r.type, w.type);
                EXPECT_EQ(r.x, w.x);
                EXPECT_EQ(r.y, w.y);
                EXPECT_EQ(r.star_allowed, w.star_allowed);
                EXPECT_EQ(slots(r.next), slots(w.next));
                // Only the JSON carries predecessors. A map has none, so comparing them there
                // would fail for each board with a link.
                if (std::string(f.file) == "board.json") {
                    EXPECT_EQ(slots(r.prev), slots(w.prev));
                }
            }
            write_file(f.file, text);
            // The board is dropped before the import, so that what comes back can only come from
            // the file and not from cells still in memory.
            fresh_load_index();
            release_board_and_history();
            std::string err;
            const int status = import_quietly(f.file, "back.csv", &err);
            // A warning is no failure here: boards such as the one with a dead end or with foreign
            // types can be worth a warning and still have to be written exactly.
            EXPECT_TRUE(status == 0 || status == 3) << status << "\n" << err;
            EXPECT_EQ(read_file("back.csv"), expected) << err;

            // And from the level file: export, then import.
            std::filesystem::remove("back.csv");
            // level.csv is still there from saved_text(). Its text has no holes, so this export
            // may put successors in other slots than the file made from memory above. Both must
            // still import to the same level text, and the next line asks for the same status as
            // well. Only status 1 counts as a failed export.
            Printed p = printed_by([&] { EXPECT_NE(export_board("level.csv", f.file, stderr), 1); });
            EXPECT_EQ(import_quietly(f.file, "back.csv", &err), status) << err;
            EXPECT_EQ(read_file("back.csv"), expected) << p.err << err;
        }
    }
}

// The holes are in the records and in both files as the formats say.
TEST_F(Interchange, HolesAreKeptInTheFiles) {
    // SetUp has just made the fresh board that the build function needs.
    boards[1].build();
    const board_records records = saved_records();
    // Traced: the start cell is 1 and its slot 1 is empty. Slot 2 leads to RED, which becomes 2,
    // and the BANK reached through RED becomes 3 before slot 3 of the start cell is followed.
    // EVENT is therefore 4, and slot 4 was never filled.
    EXPECT_EQ(slots(records.cells[0].next), "0,2,4,0");
    std::string json, tmx;
    format_board_json(records, &json);
    format_board_tmx(records, &tmx);
    // A hole before a used slot is written as null, so the later successors keep their slots. The
    // empty fourth slot comes after the last used one and is left out.
    EXPECT_NE(json.find("\"successors\":[null,2,4]"), std::string::npos) << json;
    // The text is cut from object 1 up to object 2, so that a next_1 belonging to another cell is
    // not taken for the start cell's.
    const size_t first = tmx.find("<object id=\"1\"");
    const size_t second = tmx.find("<object id=\"2\"");
    const std::string start_object = tmx.substr(first, second - first);
    // In the map a hole is the absence of its property, as each property carries its slot in its
    // name. That is why next_2 can stand without next_1.
    EXPECT_EQ(start_object.find("next_1"), std::string::npos) << start_object;
    EXPECT_NE(start_object.find("<property name=\"next_2\" type=\"object\" value=\"2\"/>"), std::string::npos);
}

// A big board's cells are formatted by several threads: the same text.
TEST_F(Interchange, ThreadsFormatTheSameText) {
    // With 3000 cells the usual thread_share leaves the work to one thread, and a share of 16 is
    // enough to split it. The same chain serves the other tests on threads.
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    const board_records records = saved_records();
    // thread_share is a global that sets how much work is worth a thread. It is remembered so that
    // it can be put back for the rest of the test and for the tests that follow.
    const size_t usual = thread_share;
    for (const format_case& f : formats) {
        SCOPED_TRACE(f.file);
        std::string alone, shared;
        f.write(records, &alone);
        thread_share = 16;
        f.write(records, &shared);
        // Put back before the read below, whose ASSERT would leave the test at once and take a
        // changed share along.
        thread_share = usual;
        EXPECT_EQ(shared, alone);
        board_records read;
        std::vector<input_problem> problems;
        ASSERT_TRUE(f.read(shared, &read, &problems));
        EXPECT_EQ(read.cells.size(), 3000u);
    }
}

namespace {

// The records as text, with their predecessors unless a map's (which has none).
std::string records_text(const board_records& r, bool with_prev = true) {
    // One string for a whole set of records, so that two sets compare in one assertion. The start
    // comes first, then a line per cell, then the misnamed cells with their index and name.
    // Without predecessors the last field stays empty, so both sides of a comparison must be made
    // with the same with_prev.
    std::string out = std::to_string(r.start) + "\n";
    for (const cell_record& c : r.cells)
        out += std::to_string(c.number) + " " + std::to_string(c.type) + " " + std::to_string(c.x) + " " +
               std::to_string(c.y) + " " + std::to_string(c.star_allowed) + " " + slots(c.next) + " " +
               (with_prev ? slots(c.prev) : std::string()) + "\n";
    for (const misnamed_cell& m : r.misnamed) out += std::to_string(m.index) + " " + m.name + "\n";
    return out;
}

// The text with `from` replaced by `to` at its n-th place (from 0).
std::string replaced(std::string text, const std::string& from, const std::string& to, size_t n) {
    // Counts occurrences from 0, so n = 1499 changes the 1500th. The loop has to stop at npos:
    // npos + 1 wraps to 0, and the next find would begin again at the front of the text. A missing
    // place is recorded as a failure and the text comes back unchanged, since a function that
    // returns a string can't use ASSERT.
    size_t at = text.find(from);
    for (size_t i = 0; i < n && at != std::string::npos; i++) at = text.find(from, at + 1);
    EXPECT_NE(at, std::string::npos) << from << " #" << n;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A big board's records, level text and map are made and read by several
// threads: the same records and text as one thread's, the type names noted
// in order, and of two bad objects the first one's error.
TEST_F(Interchange, ThreadsReadAndNumberTheSame) {
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    const size_t usual = thread_share;
    // Taken with the usual share, which is the reference for the threaded results. The text and
    // map checks below start from these records too, so a difference there comes from the step
    // under test and not from its input.
    const board_records alone = saved_records();
    thread_share = 16;
    const board_records shared = saved_records();
    thread_share = usual;
    EXPECT_EQ(records_text(shared), records_text(alone));

    std::string text_alone, text_shared;
    std::vector<input_problem> problems;
    ASSERT_TRUE(level_text_from_records(alone, &text_alone, &problems));
    thread_share = 16;
    ASSERT_TRUE(level_text_from_records(alone, &text_shared, &problems));
    thread_share = usual;
    EXPECT_EQ(text_shared, text_alone);
    // The generated chain is already in the form a save has, numbered along its successors, so its
    // text must come back exactly and not merely be the same for both shares.
    EXPECT_EQ(text_alone, read_file("chain.csv"));

    // Numbers out of order (indexed by a table) and one given twice: the
    // same text, the same first duplicate.
    board_records shuffled = alone;
    // The start cell stays first and the other 2999 are turned round. Index i from 1 on then holds
    // number 3001 - i: index 10 has 2991 and index 2990 has 11. A cell's number no longer follows
    // from its place, so successors have to be looked up.
    std::reverse(shuffled.cells.begin() + 1, shuffled.cells.end());
    std::string shuffled_alone, shuffled_shared;
    ASSERT_TRUE(level_text_from_records(shuffled, &shuffled_alone, &problems));
    thread_share = 16;
    ASSERT_TRUE(level_text_from_records(shuffled, &shuffled_shared, &problems));
    thread_share = usual;
    EXPECT_EQ(shuffled_shared, shuffled_alone);
    // Index 2000 takes number 11 from index 2990, and index 2500 takes 2991 from index 10. Reading
    // in order, the first number met a second time is 2991, at index 2500; 11 is met again only at
    // index 2990. A thread that works on the last cells may find its duplicate sooner, but 2991
    // must be the one reported.
    shuffled.cells[2000].number = shuffled.cells[2990].number;
    shuffled.cells[2500].number = shuffled.cells[10].number;
    // Fresh vectors, not the shared problems one, so that their size tells that exactly one
    // problem was given by each call.
    std::vector<input_problem> twice_alone, twice_shared;
    EXPECT_FALSE(level_text_from_records(shuffled, &shuffled_alone, &twice_alone));
    thread_share = 16;
    EXPECT_FALSE(level_text_from_records(shuffled, &shuffled_shared, &twice_shared));
    thread_share = usual;
    ASSERT_EQ(twice_shared.size(), 1u);
    ASSERT_EQ(twice_alone.size(), 1u);
    EXPECT_EQ(twice_shared[0].message, twice_alone[0].message);
    // Record 2500 repeats record 10 before record 2990 repeats record 2000.
    EXPECT_NE(twice_shared[0].message.find("cell number " + std::to_string(shuffled.cells[10].number) + " "),
              std::string::npos)
        << twice_shared[0].message;

    std::string map;
    format_board_tmx(alone, &map);
    // Cells 5 and 2900 given other type names: noted in that order.
    auto rename = [&](std::string text, size_t cell) {
        // The closing quote is part of what is searched for, so that id 5 does not match 50 or
        // 500. The type name is then looked for from that object on.
        const size_t at = text.find("<object id=\"" + std::to_string(cell) + "\"");
        const size_t name = text.find("name=\"type_name\" value=\"", at);
        // The searched text name="type_name" value=" is 24 characters long, so name + 24 is the
        // first character of the value and the next quote ends it. The old name can have any
        // length.
        const size_t end = text.find('"', name + 24);
        return text.replace(name + 24, end - name - 24, "other" + std::to_string(cell));
    };
    // The later cell is renamed first, and that makes no difference: each call searches the text
    // again. The order in which the names are noted has to come from the objects' places.
    const std::string named = rename(rename(map, 2900), 5);
    board_records one, many;
    ASSERT_TRUE(parse_board_tmx(reinterpret_cast<const unsigned char*>(named.data()), named.size(), &one, &problems));
    thread_share = 16;
    ASSERT_TRUE(parse_board_tmx(reinterpret_cast<const unsigned char*>(named.data()), named.size(), &many, &problems));
    thread_share = usual;
    EXPECT_EQ(records_text(many), records_text(one));
    ASSERT_EQ(many.misnamed.size(), 2u);
    // The index counts records from 0, so object 5 is at index 4. With several threads each finds
    // its own misnamed cells, and they must be joined in the order of the map.
    EXPECT_EQ(many.misnamed[0].index, 4u);
    EXPECT_EQ(many.misnamed[0].name, "other5");
    EXPECT_EQ(many.misnamed[1].name, "other2900");

    // Objects 1500 and 2800 broken; the first is reported.
    std::string broken = replaced(map, "type=\"int\" value=\"", "type=\"int\" value=\"x", 2799);
    // Each object has one property of type int, its type, so occurrence 1499 counted from 0
    // belongs to object 1500. The x put before the number makes it no whole number. The earlier
    // change leaves the searched text itself in place, so it does not shift the count.
    broken = replaced(broken, "type=\"int\" value=\"", "type=\"int\" value=\"x", 1499);
    std::vector<input_problem> alone_problems, shared_problems;
    EXPECT_FALSE(parse_board_tmx(reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), &one,
                                 &alone_problems));
    thread_share = 16;
    EXPECT_FALSE(parse_board_tmx(reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), &many,
                                 &shared_problems));
    thread_share = usual;
    // Checked first, since back() on an empty vector is undefined. The message and its offset must
    // both be those of the single thread, because the offset decides which line an error names.
    ASSERT_FALSE(shared_problems.empty());
    EXPECT_EQ(shared_problems.back().message, alone_problems.back().message);
    EXPECT_EQ(shared_problems.back().at, alone_problems.back().at);
    EXPECT_NE(shared_problems.back().message.find("object 1500"), std::string::npos) << shared_problems.back().message;
}

namespace {

// A change made to a good export, with a name for the trace. The tables below begin with the
// unchanged text.
struct text_case {
    const char* name;
    std::function<std::string(std::string)> change;
    // The two tests that use this read false differently. TheReadingInPiecesIsThePlainOne demands
    // nothing for it, while AMapIsReadInPiecesFromItsFileAsInMemory requires that the reading in
    // pieces declines.
    bool still_in_pieces;  // the reading in pieces alone still takes it
};

// Goes on after the inserted text and not inside it. Turning "\n" into "\r\n" inserts the searched
// text again, and a search from the same place would find it for ever.
std::string every(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// A big board's JSON or map read in pieces by several threads gives what
// the plain reading gives, record by record, offsets and notes included,
// or the plain reading's problems: for the export as it is, laid out
// otherwise, and broken where the pieces are cut or inside them.
TEST_F(Interchange, TheReadingInPiecesIsThePlainOne) {
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    const board_records records = saved_records();
    std::string json, map;
    format_board_json(records, &json);
    format_board_tmx(records, &map);
    auto same = [](std::string t) { return t; };
    // Changes by a number hit a cell deep inside the list; those with 0 hit the head or the end,
    // where the pieces have to fit the rest of the document. The rows with true must be taken in
    // pieces. For the others, such as a cell spread over two lines, it is enough that the outcome
    // is the plain reading's.
    const text_case json_cases[] = {
        {"as exported", same, true},
        {"spaced", [](std::string t) { return every(every(t, "\":", "\": "), ",\"", ", \""); }, true},
        {"CRLF", [](std::string t) { return every(t, "\n", "\r\n"); }, true},
        {"two type names not the types'",
         [](std::string t) {
             // Counted from 0, these are the 2901st and the fifth type names, far enough apart to
             // fall into different pieces. The later one is changed first, but the searched text
             // stays in place, so either order gives the same result.
             return replaced(replaced(t, "\"type_name\":\"", "\"type_name\":\"x", 2900), "\"type_name\":\"", "\"type_name\":\"y", 4);
         },
         true},
        {"a wrong type", [](std::string t) { return replaced(t, "\"star_allowed\":false", "\"star_allowed\":0", 1500); }, false},
        {"a number past 32 bits", [](std::string t) { return replaced(t, "\"number\":", "\"number\":99999999999", 2000); }, false},
        {"a field over two lines", [](std::string t) { return replaced(t, "\"successors\":", "\"zz\":[1,\n2],\"successors\":", 1000); }, false},
        {"a cell over two lines", [](std::string t) { return replaced(t, ",\"y\":", ",\n\"y\":", 1800); }, false},
        {"a string broken by a line end", [](std::string t) { return replaced(t, "\"type_name\":\"", "\"type_name\":\"\n", 1200); }, false},
        {"an empty item", [](std::string t) { return replaced(t, "},\n{", "},\n,\n{", 700); }, false},
        {"a comma before the end", [](std::string t) { return replaced(t, "}\n]}", "},\n]}", 0); }, false},
        {"\"cells\" inside another key", [](std::string t) { return replaced(t, "\"format\"", "\"a\\\"cells\":[],\"format\"", 0); }, false},
        {"cells given twice", [](std::string t) { return replaced(t, "{\"format\"", "{\"cells\":[],\"format\"", 0); }, false},
        {"the start after the cells",
         [](std::string t) { return replaced(replaced(t, ",\"start\":1", "", 0), "\n]}", "\n],\"start\":1}", 0); },
         false},
        {"text after the board", [](std::string t) { return t + "x"; }, false},
        {"deep nesting in a cell",
         [](std::string t) {
             // The key "zz" means nothing to the format, so its 3000 nested lists have to be
             // passed over wherever the cell lands, with the same result as in the plain reading.
             return replaced(t, "\"successors\":", "\"zz\":" + std::string(3000, '[') + std::string(3000, ']') + ",\"successors\":", 900);
         },
         false},
        {"a number given twice", [](std::string t) { return replaced(t, "\"number\":2500,", "\"number\":3,", 0); }, true},
    };
    // The comment and CDATA rows enclose about ten whole objects, so lines that look like objects
    // are not objects at all. A piece that begins between the markers can't see that from its own
    // text.
    const text_case map_cases[] = {
        {"as exported", same, true},
        {"CRLF", [](std::string t) { return every(t, "\n", "\r\n"); }, true},
        {"two type names not the types'",
         [](std::string t) {
             // The same two places as in the JSON table, so both formats have to join notes from
             // far apart in order.
             return replaced(replaced(t, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"x", 2900),
                             "name=\"type_name\" value=\"", "name=\"type_name\" value=\"y", 4);
         },
         true},
        {"a processing instruction", [](std::string t) { return replaced(t, "\n<object", "\n<?pi x?><object", 1300); }, true},
        {"an element that is no object", [](std::string t) { return replaced(t, "\n<object", "\n<foo/><object", 1400); }, true},
        {"a bad int", [](std::string t) { return replaced(t, "type=\"int\" value=\"", "type=\"int\" value=\"x", 1500); }, false},
        {"objects in a comment",
         [](std::string t) { return replaced(replaced(t, "</object>\n", "</object>\n-->\n", 1010), "\n<object", "\n<!--\n<object", 1000); },
         false},
        {"objects in CDATA",
         [](std::string t) { return replaced(replaced(t, "</object>\n", "</object>\n]]>\n", 1010), "\n<object", "\n<![CDATA[\n<object", 1000); },
         false},
        {"a doctype among the objects", [](std::string t) { return replaced(t, "\n<object", "\n<!DOCTYPE x>\n<object", 1600); }, false},
        {"an object over several lines", [](std::string t) { return replaced(t, "<property name=\"type\"", "\n<property name=\"type\"", 1700); }, false},
        {"a value over two lines", [](std::string t) { return replaced(t, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"\n", 1100); }, false},
        {"an object not closed", [](std::string t) { return replaced(t, "</object>", "", 2000); }, false},
        {"a bad entity", [](std::string t) { return replaced(t, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"&bl;", 2100); }, false},
        {"an empty layer \"cells\" first",
         [](std::string t) {
             // A second layer of the same name, empty and closed at once, comes before the real
             // one. Which of the two counts is the plain reading's decision, and the pieces have
             // to come to the same one.
             return replaced(t, "<objectgroup id=\"1\" name=\"cells\">", "<objectgroup id=\"0\" name=\"cells\"/>\n<objectgroup id=\"1\" name=\"cells\">", 0);
         },
         false},
        {"a layer after the cells", [](std::string t) { return replaced(t, "</objectgroup>\n", "</objectgroup>\n<objectgroup name=\"x\"/>\n", 0); }, false},
        {"a map not closed", [](std::string t) { return replaced(t, "</map>", "", 0); }, false},
    };
    const size_t usual = thread_share;
    // The two tables have different lengths and so different array types. std::begin turns both
    // into a plain pointer, which lets one loop take them; the matching end is then chosen by the
    // format.
    for (const auto& [f, text, cases] : {std::tuple{&json_format, &json, std::begin(json_cases)}, std::tuple{&tmx_format, &map, std::begin(map_cases)}}) {
        const text_case* end = f == &json_format ? std::end(json_cases) : std::end(map_cases);
        for (const text_case* c = cases; c != end; c++) {
            SCOPED_TRACE(std::string(f->file) + ": " + c->name);
            const std::string input = c->change(*text);
            // The first row is meant to change nothing. In the other rows an unchanged text would
            // mean that the searched pattern is no longer in the export, and the case would pass
            // without testing anything.
            if (c != cases) {
                ASSERT_NE(input, *text) << "the change changed nothing";
            }
            // The comparison returns a description of the first difference, or an empty string
            // when both readings agree, so a failure prints its own reason.
            EXPECT_EQ(pieces_against_plain(*f, input), "");
            board_records alone;
            // A share of 1 makes the board large enough to be split, so a refusal below is due to
            // the text and not to its size.
            thread_share = 1;
            const bool taken = f->read_in_pieces(input, &alone);
            thread_share = usual;
            if (c->still_in_pieces) {
                EXPECT_TRUE(taken) << "not read in pieces";
            }
        }
    }
    // One thread's worth of a board is read the plain way.
    board_records alone;
    // The same texts that were read in pieces with a share of 1 are declined with the usual one. A
    // false here is no error in the text: it tells the caller to use the plain reading.
    EXPECT_FALSE(json_format.read_in_pieces(json, &alone));
    EXPECT_FALSE(tmx_format.read_in_pieces(map, &alone));
    thread_share = 1;
    EXPECT_TRUE(json_format.read_in_pieces(json, &alone));
    thread_share = usual;
}

// Every JSON and map of the fuzz corpus is read in pieces as it is read
// the plain way.
TEST_F(Interchange, TheCorpusIsReadInPiecesAsPlainly) {
    // Counted because a loop over an empty directory would check nothing and still pass.
    int files = 0;
    for (const format_case& f : formats) {
        const std::string dir = std::string(f.file) == "board.json" ? "json" : "tmx";
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TW_SOURCE_DIR) / "tests/fuzz/corpus" / dir)) {
            SCOPED_TRACE(entry.path().string());
            EXPECT_EQ(pieces_against_plain(f, read_file(entry.path().string())), "");
            files++;
        }
    }
    EXPECT_GE(files, 10);
}

namespace {

// A map with `pad` bytes of comment before its layer, so that its first
// object begins where a test wants it.
std::string padded_head(const std::string& map, size_t first_object_at) {
    // The second search is for "<object " with its space, so that "<objectgroup" does not match.
    // The comment goes in before the layer, which moves the layer and its objects on together.
    const size_t layer = map.find("<objectgroup");
    const size_t object = map.find("<object ", layer + 1);
    const size_t comment = std::string("<!---->").size();
    // The wanted place must be at least the old one plus the 7 characters of an empty comment, or
    // the unsigned subtraction below would wrap. With an object at 900 and 4096 wanted, 4096 - 900
    // - 7 = 3189 characters of padding put it exactly there.
    EXPECT_GE(first_object_at, object + comment);
    return map.substr(0, layer) + "<!--" + std::string(first_object_at - object - comment, 'c') + "-->" +
           map.substr(layer);
}

}  // namespace

// The cuts of a text read a window at a time from a file are those of the
// same bytes in memory: lines shorter and longer than a window, a text
// ending with and without a line end, more pieces than lines.
TEST_F(Interchange, CutsReadFromAFileAreThoseInMemory) {
    std::string text;
    for (size_t i = 0; i < 60; i++) text += std::string(i % 7 == 3 ? 9000 + i * 131 : 40 + i * 17, 'a' + i % 26) + "\n";
    // The last two texts are the extremes: "\n\n\nx" has four lines in four bytes, so most of 200
    // pieces can get none, and 20000 times z has no line end at which it could be cut.
    for (const std::string& t : {text, text + "no end", std::string("\n\n\nx"), std::string(20000, 'z')}) {
        write_file("text", t);
        regular_file file;
        file_failure why;
        ASSERT_TRUE(open_regular_file("text", &file, &why)) << why.text();
        // The source reads through the open file's descriptor, so file is declared before it and
        // stays open for the whole loop over parts.
        const text_source source = text_source::in_file(file.fd(), file.size());
        const unsigned char* data = bytes_of(t);
        // 61 is one more than the lines of the long text, and 200 is more than the bytes of the
        // shortest.
        for (size_t parts : {1, 2, 3, 7, 16, 61, 200}) {
            SCOPED_TRACE(std::to_string(t.size()) + " bytes in " + std::to_string(parts) + " pieces");
            const std::vector<const unsigned char*> in_memory = line_pieces(data, data + t.size(), parts);
            // One function gives pointers into the text and the other gives offsets, so data is
            // subtracted below before the two are compared. The sizes are asserted first because
            // the loop indexes both lists by the length of one.
            const std::vector<size_t> from_file =
                line_cuts(t.size(), parts, [&](size_t at) { return source.line_start(at, t.size()); });
            ASSERT_EQ(from_file.size(), in_memory.size());
            for (size_t k = 0; k < from_file.size(); k++) EXPECT_EQ(from_file[k], static_cast<size_t>(in_memory[k] - data)) << k;
            // Line counts have to agree too, as a position found in a piece is turned into a line
            // number of the whole file.
            EXPECT_EQ(source.lines_in(0, t.size()), lines_in(data, data + t.size()));
        }
    }
}

// A map read in pieces straight from its file gives what the same bytes
// give in memory, records, offsets and notes included, or is left to the
// plain reading alike: maps an export writes, with lines longer than the
// window a cut is looked for in, heads around the windows they are read
// in, maps of other forms and broken ones.
TEST_F(Interchange, AMapIsReadInPiecesFromItsFileAsInMemory) {
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    std::string map;
    format_board_tmx(saved_records(), &map);
    const std::string note = "<property name=\"note\" value=\"";
    // Puts a note property into one of every so many property lists, beginning with the first: 1
    // means each list, 97 means the lists 0, 97, 194 and so on. Inside this lambda the parameter
    // named every hides the function of that name.
    auto long_lines = [&](std::string t, size_t every, size_t length) {
        size_t n = 0;
        // The text goes in at + 12, right behind the 12 characters of "<properties>". It does not
        // contain that tag itself, so the search goes on to the next real list.
        for (size_t at = t.find("<properties>"); at != std::string::npos; at = t.find("<properties>", at + 1))
            if (n++ % every == 0) t.insert(at + 12, note + std::string(length, 'n') + "\"/>");
        return t;
    };
    auto same = [](std::string t) { return t; };
    // The offsets lie around byte 4096. "<object" has seven characters, so one beginning at 4089
    // ends exactly at 4096, one at 4093 is cut in two, and one at 4096 begins with the next
    // window. A head of one megabyte is still searched for its first object; one of five is not,
    // and the map is left to the plain reading.
    const text_case cases[] = {
        {"as exported", same, true},
        {"CRLF", [](std::string t) { return every(t, "\n", "\r\n"); }, true},
        {"every line longer than a window", [&](std::string t) { return long_lines(t, 1, 5000); }, true},
        {"some lines much longer than a window", [&](std::string t) { return long_lines(t, 97, 70000); }, true},
        {"one line longer than every piece", [&](std::string t) { return replaced(t, "<property name=\"type\"", note + std::string(300000, 'n') + "\"/><property name=\"type\"", 1500); }, true},
        {"a type name not the type's", [](std::string t) { return replaced(t, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"x", 2222); }, true},
        {"entities in a type name", [](std::string t) { return replaced(t, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"&amp;&#x41;", 1234); }, true},
        {"the first object across the first window's end", [&](std::string t) { return padded_head(t, 4093); }, true},
        {"the first object just inside the first window", [&](std::string t) { return padded_head(t, 4089); }, true},
        {"the first object just after it", [&](std::string t) { return padded_head(t, 4096); }, true},
        {"a head of a megabyte", [&](std::string t) { return padded_head(t, 1 << 20); }, true},
        {"a head past what is searched", [&](std::string t) { return padded_head(t, 5 << 20); }, false},
        {"the closing tags after much space", [](std::string t) { return replaced(t, "</objectgroup>\n", "</objectgroup>" + std::string(70000, ' ') + "\n", 0); }, false},
        {"objects over several lines", [](std::string t) { return every(t, "<property name=\"type\"", "\n<property name=\"type\""); }, false},
        {"a layer after the cells", [](std::string t) { return replaced(t, "</objectgroup>\n", "</objectgroup>\n<objectgroup name=\"x\"/>\n", 0); }, false},
        {"a bad int", [](std::string t) { return replaced(t, "type=\"int\" value=\"", "type=\"int\" value=\"x", 2500); }, false},
        {"an object not closed", [](std::string t) { return replaced(t, "</object>", "", 2000); }, false},
        {"cut inside an object", [](std::string t) { return t.substr(0, t.size() / 2); }, false},
        {"cut after the objects", [](std::string t) { return t.substr(0, t.rfind("</map>")); }, false},
        {"nothing but an object's opening", [](std::string) { return std::string("<object"); }, false},
        {"nothing", [](std::string) { return std::string(); }, false},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = c.change(map);
        bool taken = false;
        EXPECT_EQ(file_pieces_against_memory(input, &taken), "");
        // Equality, not only the true cases: an input that should be declined and is taken fails
        // here even if its records are right.
        EXPECT_EQ(taken, c.still_in_pieces);
        // The same bytes also go through the comparison in memory, so a difference between file
        // and memory can be told from one between pieces and the plain reading.
        EXPECT_EQ(pieces_against_plain(tmx_format, input), "");
    }
}

// A map file that is shorter than it was when opened (cut meanwhile) is
// not read in pieces, and nothing breaks.
TEST_F(Interchange, AMapFileCutShortIsNotReadInPieces) {
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    std::string map;
    format_board_tmx(saved_records(), &map);
    // From one missing byte to an empty file. The cut at 100 bytes leaves only a part of the head,
    // and the one at half the size ends among the objects.
    for (size_t keep : {map.size() - 1, map.size() / 2, size_t{100}, size_t{0}}) {
        SCOPED_TRACE(keep);
        // Written again on each pass, since the pass before has shortened it.
        write_file("board.tmx", map);
        regular_file file;
        file_failure why;
        ASSERT_TRUE(open_regular_file("board.tmx", &file, &why)) << why.text();
        // The order matters: the file is opened first, so file.size() keeps the full length and
        // the reader asks for bytes that are gone. Truncating before the open would only test a
        // short map.
        ASSERT_EQ(truncate("board.tmx", static_cast<off_t>(keep)), 0);
        board_records read;
        const size_t usual = thread_share;
        // With the usual share a chain of 3000 cells would be declined for its size alone, and the
        // test would pass without a single short read.
        thread_share = 1;
        EXPECT_FALSE(parse_board_tmx_file_in_pieces(file.fd(), file.size(), &read));
        thread_share = usual;
    }
}

// An import that reads a big map in pieces from its file writes what the
// plain reading's import writes, and says the same, warnings on their
// lines included.
TEST_F(Interchange, AnImportInPiecesSaysAndWritesWhatThePlainOneDoes) {
    write_file("chain.csv", chain_file(3000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    std::string map;
    format_board_tmx(saved_records(), &map);
    // The type names of cells 2223 and 8, counted from 0 as 2222 and 7, get a letter in front.
    // Each gives a warning that names a line, and the two cells are far enough apart to be read in
    // different pieces.
    map = replaced(replaced(map, "name=\"type_name\" value=\"", "name=\"type_name\" value=\"x", 2222),
                   "name=\"type_name\" value=\"", "name=\"type_name\" value=\"y", 7);
    write_file("board.tmx", map);
    std::string plain_err, pieces_err;
    fresh_load_index();
    release_board_and_history();
    // With the usual share this map is read the plain way, which makes this run the reference for
    // the second import.
    const int plain = import_quietly("board.tmx", "plain.csv", &plain_err);
    const size_t usual = thread_share;
    thread_share = 16;
    const int pieces = import_quietly("board.tmx", "pieces.csv", &pieces_err);
    thread_share = usual;
    EXPECT_EQ(plain, 3) << plain_err;
    EXPECT_EQ(pieces, plain);
    // The two reports may differ only in the name of the output file, so that name is exchanged
    // before they are compared.
    EXPECT_EQ(pieces_err, every(plain_err, "plain.csv", "pieces.csv"));
    // Object 8 is on the map's line 14, after its head's eight lines.
    EXPECT_NE(plain_err.find("board.tmx:15: warning: cell 8: "), std::string::npos) << plain_err;
    EXPECT_EQ(read_file("pieces.csv"), read_file("plain.csv"));
    // Two empty files would be equal as well, so the line above proves something only together
    // with this one.
    EXPECT_FALSE(read_file("plain.csv").empty());
}

// A big map (over 16 MB, whose document's nodes come from their own
// regions) is read as its JSON is, also in place.
TEST_F(Interchange, ABigMapIsReadAsItsJson) {
    write_file("chain.csv", chain_file(70000));
    printed_by([] { ASSERT_TRUE(load("chain.csv")); });
    const board_records records = saved_records();
    std::string map, json;
    format_board_tmx(records, &map);
    format_board_json(records, &json);
    // Asserted because the case depends on it: if the export's lines ever become shorter, the map
    // must not slip below the size at which the nodes get their own regions. 16 << 20 is 16777216
    // bytes.
    ASSERT_GT(map.size(), size_t{16} << 20);
    board_records from_map, in_place, from_json;
    std::vector<input_problem> problems;
    ASSERT_TRUE(parse_board_tmx(reinterpret_cast<const unsigned char*>(map.data()), map.size(), &from_map, &problems));
    // Takes the buffer as writable and may change it, so it comes after the reading that needs the
    // map intact. The map's text is not used again after this.
    ASSERT_TRUE(parse_board_tmx_in_place(reinterpret_cast<unsigned char*>(map.data()), map.size(), &in_place, &problems));
    ASSERT_TRUE(parse_board_json(reinterpret_cast<const unsigned char*>(json.data()), json.size(), &from_json, &problems));
    EXPECT_EQ(records_text(from_json), records_text(records));
    // A map carries no predecessors, so they are left out on both sides. The JSON above is
    // compared with them.
    EXPECT_EQ(records_text(from_map, false), records_text(records, false));
    EXPECT_EQ(records_text(in_place, false), records_text(records, false));
}

// The predecessors written are those a load of the saved file gives, slot
// by slot, also where a cell is named by more than four.
TEST_F(Interchange, PredecessorsAreThoseOfALoad) {
    for (const board_case& b : boards) {
        SCOPED_TRACE(b.name);
        fresh_load_index();
        fresh_board();
        b.build();
        // Called for the file it leaves behind; the returned text is not needed. The records are
        // taken while the same board is still in memory.
        saved_text();
        const board_records records = saved_records();
        fresh_load_index();
        release_board_and_history();
        // The load needs a board set up again after the release, and an empty one, so that no link
        // of the old board can show up among the predecessors.
        init_empty_board();
        printed_by([] { ASSERT_TRUE(load("level.csv")); });
        // Asserted, because the loop goes by n_loaded and uses the same index for the records.
        ASSERT_EQ(static_cast<size_t>(n_loaded), records.cells.size());
        for (int32_t i = 0; i < n_loaded; i++) {
            int32_t prev[4];
            // prev_slot numbers the slots from 1 to 4 and the array counts from 0. An empty slot
            // becomes 0, as in a record. On the board with five parents this shows which four of
            // them a load keeps.
            for (int k = 1; k <= 4; k++) {
                const cell* p = prev_slot(all_loaded_cells[i], k);
                prev[k - 1] = p ? p->unique_id : 0;
            }
            EXPECT_EQ(slots(prev), slots(records.cells[i].prev)) << "line " << i + 1;
        }
    }
}

// A map or JSON in which cells are listed in another order, with other
// numbers, comes back renumbered as a save numbers them.
TEST_F(Interchange, OtherNumbersAndOrderAreRenumberedByTheSave) {
    // The start cell 70 is neither first in the list nor the lowest number, and its first slot is
    // a hole. An import that went by the order of the list or by the numbers given would produce
    // another file.
    write_file("in.json", R"({"format": "tilewright board", "start": 70,
"cells": [
 {"number": 9, "type": 2, "x": 0, "y": 100, "star_allowed": false, "successors": []},
 {"number": 70, "type": 0, "x": 0, "y": 0, "star_allowed": false, "successors": [null, 500, 9]},
 {"number": 500, "type": 1, "x": 100, "y": 0, "star_allowed": true, "successors": [70]}
]}
)");
    std::string err;
    EXPECT_EQ(import_quietly("in.json", "out.csv", &err), 3) << err;
    // Traced: 70 is the start and becomes 1. Its hole is skipped, 500 in the second slot becomes
    // 2, and the link from there back to 70 meets a cell already numbered. Then 9 becomes 3. The
    // hole does not survive in the level text, which reads [2,3,].
    EXPECT_EQ(read_file("out.csv"), "1,0,0,0,0[2,3,]\n2,1,100,0,1[1,]\n3,2,0,100,0[]\n");
    EXPECT_EQ(err, "out.csv:3: warning: has no successor: a dead end for a player moving forwards\n");
}

// An import's report of the saved file, also one too long to be kept while
// the load and save run (100000 cells on one place: a warning each, over
// 4 MB), is
// check's report of that file, line for line.
TEST_F(Interchange, AnImportReportsTheSavedFileAsCheckDoes) {
    for (int32_t n : {3, 100000}) {
        SCOPED_TRACE(n);
        std::string json = "{\"format\": \"tilewright board\", \"start\": 1, \"cells\": [\n";
        // A chain with its cells all at 0,0. Each cell leads to the next and the last has no
        // successor, so a report holds the warnings for the shared place and one for the dead end.
        for (int32_t i = 1; i <= n; i++)
            json += std::string(i > 1 ? ",\n" : "") + "{\"number\": " + std::to_string(i) +
                    ", \"type\": 1, \"x\": 0, \"y\": 0, \"star_allowed\": false, \"successors\": [" +
                    (i < n ? std::to_string(i + 1) : "") + "]}";
        json += "\n]}\n";
        write_file("in.json", json);
        std::string err;
        EXPECT_EQ(import_quietly("in.json", "out.csv", &err), 3);
        // Run on the file the import has just written, with the same status 3 expected. The
        // import's report is complete only if nothing was lost or cut on the way.
        Printed p = printed_by([&] { EXPECT_EQ(report_level_file("out.csv", stderr), 3); });
        EXPECT_EQ(err, p.err);
        // At least n lines, so that two reports shortened in the same way don't pass for equal
        // ones.
        EXPECT_GT(std::count(err.begin(), err.end(), '\n'), n - 1);
        if (n > 3) {
            // Makes sure that the large case is really past the size that is kept: 4 << 20 is
            // 4194304 bytes.
            EXPECT_GT(err.size(), size_t{4} << 20);
        }
    }
}

// Warnings of the input: a type name that is not the type's, and a cell
// the save drops; both with the cell's line, status 3, the file written.
TEST_F(Interchange, InputWarningsNameTheirLines) {
    write_file("in.json", R"({"format": "tilewright board", "start": 1, "cells": [
{"number": 1, "type": 0, "type_name": "blue", "x": 0, "y": 0, "star_allowed": false, "successors": [1]},
{"number": 2, "type": 1, "x": 0, "y": 0, "star_allowed": false, "successors": [1]}
]}
)");
    std::string err;
    EXPECT_EQ(import_quietly("in.json", "out.csv", &err), 3);
    EXPECT_EQ(err,
              "in.json:2: warning: cell 1: type 0 is start, but its type name says \"blue\": the number counts\n"
              "in.json:3: warning: cell 2 cannot be reached from the start cell along successors: it is not "
              "written\n");
    EXPECT_EQ(read_file("out.csv"), "1,0,0,0,0[1,]\n");
}

namespace {

const char* const json_head = "{\"format\": \"tilewright board\", \"start\": 1, \"cells\": [\n";
const char* const good_cell =
    "{\"number\": 1, \"type\": 0, \"x\": 0, \"y\": 0, \"star_allowed\": false, \"successors\": []}";

std::string json_with(const std::string& second_line_cell) {
    return std::string(json_head) + good_cell + ",\n" + second_line_cell + "\n]}\n";
}

// A correct second cell with room for more. The extra fields must bring their own leading comma.
// The digit of its number is at offset 11, and cases below replace that one character to get
// number 1 or 0, so the beginning of this text must not change.
std::string cell_json(const std::string& fields) {
    return "{\"number\": 2, \"type\": 1, \"x\": 100, \"y\": 0, \"star_allowed\": false, \"successors\": [1]" + fields +
           "}";
}

const char* const tmx_head =
    "<?xml version=\"1.0\"?>\n"
    "<map orientation=\"orthogonal\">\n"
    " <properties><property name=\"start\" type=\"object\" value=\"1\"/></properties>\n"
    " <objectgroup name=\"cells\">\n"
    "  <object id=\"1\" x=\"-50\" y=\"-50\" width=\"100\" height=\"100\"><properties>"
    "<property name=\"type\" type=\"int\" value=\"0\"/><property name=\"star_allowed\" type=\"bool\" "
    "value=\"false\"/></properties></object>\n";

std::string tmx_with(const std::string& object_line) {
    return std::string(tmx_head) + object_line + "\n </objectgroup>\n</map>\n";
}

// The id is at offset 14, counting the two leading spaces, and the case "id twice" replaces that
// character with 1. The place and the properties are left to the caller, so that a case can leave
// out or spoil just one of them.
std::string tmx_object(const std::string& attrs, const std::string& props) {
    return "  <object id=\"2\" " + attrs + "><properties>" + props + "</properties></object>";
}

const std::string tmx_type = "<property name=\"type\" type=\"int\" value=\"1\"/>";
const std::string tmx_star = "<property name=\"star_allowed\" type=\"bool\" value=\"true\"/>";

// The file's extension decides which reader gets the text, so it has to fit the format of the
// text.
struct hostile_case {
    const char* name;
    const char* file;
    std::string text;
    const char* report;  // the whole first line of standard error
};

// With an empty close only the opening half is written: deep("[", "]", 3) is "[[[]]]" and
// deep("<a>", "", 3) is "<a><a><a>".
std::string deep(const char* open, const char* close, int depth) {
    std::string s;
    for (int i = 0; i < depth; i++) s += open;
    for (int i = 0; i < depth; i++) s += close;
    return s;
}

}  // namespace

// Each refused with one clear line naming where, status 1, nothing written;
// never a crash (the sanitizer build runs this too).
TEST_F(Interchange, HostileInputsAreRefusedAndNothingIsWritten) {
    const std::vector<hostile_case> cases = {
        {"empty json", "bad.json", "", "bad.json: error: not valid JSON: Empty: no JSON found"},
        {"truncated json", "bad.json", std::string(json_head) + good_cell, "bad.json:2: error: not valid JSON"},
        {"not an object", "bad.json", "[1, 2]\n", "bad.json:1: error: the board must be a JSON object"},
        {"another format", "bad.json", "{\"format\": \"level\", \"start\": 1, \"cells\": []}",
         "bad.json:1: error: \"format\" must be \"tilewright board\""},
        {"no start", "bad.json", "{\"format\": \"tilewright board\",\n \"cells\": []}",
         "bad.json:1: error: no \"start\": the board must say which cell is the start cell"},
        {"no cells", "bad.json", "{\"format\": \"tilewright board\", \"start\": 1, \"cells\": []}",
         "bad.json:1: error: the board has no cells: it needs at least its start cell"},
        {"later version", "bad.json", "{\"format\": \"tilewright board\",\n\"version\": 2, \"start\": 1, \"cells\": []}",
         "bad.json:2: error: version 2: this tilewright reads version 1"},
        {"a field twice", "bad.json", json_with(cell_json(", \"x\": \"100\"")),
         "bad.json:3: error: cell: \"x\" given twice"},
        {"text for x", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": \"100\", \"y\": 0, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: x must be a whole number"},
        {"a fraction", "bad.json",
         json_with("{\"number\": 2, \"type\": 1.5, \"x\": 100, \"y\": 0, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: type must be a whole number"},
        {"a number for the flag", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 100, \"y\": 0, \"star_allowed\": 1, \"successors\": []}"),
         "bad.json:3: error: star_allowed must be true or false"},
        {"missing field", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 100, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: cell 2 has no \"y\""},
        {"a cell that is a list", "bad.json", json_with("[2, 1]"), "bad.json:3: error: a cell must be an object"},
        {"successor to no cell", "bad.json", json_with(cell_json("").replace(cell_json("").find("[1]"), 3, "[7]")),
         "bad.json:3: error: cell 2: successor 7 names no cell"},
        {"predecessor to no cell", "bad.json", json_with(cell_json(", \"predecessors\": [9]")),
         "bad.json:3: error: cell 2: predecessor 9 names no cell"},
        {"start names no cell", "bad.json",
         "{\"format\": \"tilewright board\",\n\"start\": 5, \"cells\": [\n" + std::string(good_cell) + "]}",
         "bad.json:2: error: the start names cell 5, which is not there"},
        {"five successors", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 100, \"y\": 0, \"star_allowed\": false, \"successors\": [1, 1, 1, 1, 1]}"),
         "bad.json:3: error: successors: a cell has four slots, this list has more"},
        {"number twice", "bad.json", json_with(cell_json("").replace(11, 1, "1")),
         "bad.json:3: error: cell number 1 is given twice: once for an earlier cell"},
        {"number zero", "bad.json", json_with(cell_json("").replace(11, 1, "0")),
         "bad.json:3: error: cell number 0: cell numbers start at 1"},
        {"past 32 bits", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 2147483648, \"y\": 0, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: x 2147483648 does not fit in 32 bits"},
        {"past 64 bits", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 100, \"y\": -99999999999999999999999, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: y does not fit in 32 bits"},
        {"huge exponent", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 1e400, \"y\": 0, \"star_allowed\": false, \"successors\": []}"),
         "bad.json:3: error: x must be a whole number"},
        {"deep nesting", "bad.json",
         json_with("{\"number\": 2, \"type\": 1, \"x\": 100, \"y\": 0, \"star_allowed\": false, \"successors\": " +
                   deep("[", "]", 100000) + "}"),
         "bad.json:3: error: a successor must be a whole number"},
        {"text after the board", "bad.json", std::string(json_head) + good_cell + "\n]}\n{}\n",
         "bad.json:4: error: text after the board"},
        {"empty map", "bad.tmx", "", "bad.tmx:1: error: not valid XML: No document element found"},
        {"malformed xml", "bad.tmx", tmx_with("  <object id=\"2\" x=\"1\"><properties></object>"),
         "bad.tmx:6: error: not valid XML: Start-end tags mismatch"},
        {"not a map", "bad.tmx", "<?xml version=\"1.0\"?>\n<board/>\n", "bad.tmx:2: error: no <map>: not a Tiled map"},
        {"isometric", "bad.tmx", "<map orientation=\"isometric\"/>", "bad.tmx:1: error: the map is not orthogonal"},
        {"no start", "bad.tmx", "<map orientation=\"orthogonal\">\n<objectgroup name=\"cells\"/></map>",
         "bad.tmx:1: error: the map has no property \"start\" naming the start cell's object"},
        {"no layer", "bad.tmx",
         "<map orientation=\"orthogonal\"><properties><property name=\"start\" type=\"object\" value=\"1\"/>"
         "</properties>\n<objectgroup name=\"other\"/></map>",
         "bad.tmx:1: error: the map has no object layer \"cells\""},
        {"no type", "bad.tmx", tmx_with(tmx_object("x=\"50\" y=\"-50\"", tmx_star)),
         "bad.tmx:6: error: object 2 has no property \"type\""},
        {"no id", "bad.tmx", tmx_with("  <object x=\"50\"/>"), "bad.tmx:6: error: an object has no id"},
        {"type of the wrong kind", "bad.tmx",
         tmx_with(tmx_object("x=\"50\"", tmx_star + "<property name=\"type\" value=\"1\"/>")),
         "bad.tmx:6: error: object 2: property type must be of type int, not \"\""},
        {"text for a number", "bad.tmx",
         tmx_with(tmx_object("x=\"50\"", tmx_star + "<property name=\"type\" type=\"int\" value=\"blue\"/>")),
         "bad.tmx:6: error: object 2: property type must be a whole number, not \"blue\""},
        {"flag not a bool", "bad.tmx",
         tmx_with(tmx_object("x=\"50\"", tmx_type + "<property name=\"star_allowed\" type=\"bool\" value=\"1\"/>")),
         "bad.tmx:6: error: object 2: property star_allowed must be true or false, not \"1\""},
        {"place not a number", "bad.tmx", tmx_with(tmx_object("x=\"fifty\"", tmx_type + tmx_star)),
         "bad.tmx:6: error: the object's x must be a number, not \"fifty\""},
        {"place past 32 bits", "bad.tmx", tmx_with(tmx_object("x=\"1e300\"", tmx_type + tmx_star)),
         "bad.tmx:6: error: the object's x place is outside 32 bits"},
        {"infinite place", "bad.tmx", tmx_with(tmx_object("y=\"inf\"", tmx_type + tmx_star)),
         "bad.tmx:6: error: the object's y must be a number, not \"inf\""},
        {"huge number", "bad.tmx",
         tmx_with(tmx_object("x=\"50\"", tmx_star + "<property name=\"type\" type=\"int\" value=\"99999999999\"/>")),
         "bad.tmx:6: error: object 2: property type 99999999999 does not fit in 32 bits"},
        {"reference to no object", "bad.tmx",
         tmx_with(tmx_object("x=\"50\"", tmx_type + tmx_star + "<property name=\"next_1\" type=\"object\" value=\"9\"/>")),
         "bad.tmx:6: error: cell 2: successor 9 names no cell"},
        {"id twice", "bad.tmx", tmx_with(tmx_object("x=\"50\"", tmx_type + tmx_star).replace(14, 1, "1")),
         "bad.tmx:6: error: cell number 1 is given twice: once for an earlier cell"},
        {"deep nesting unclosed", "bad.tmx", tmx_with(deep("<a>", "", 100000)),
         "bad.tmx:7: error: not valid XML: Start-end tags mismatch"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed on each pass, so that a file found at the end was written by this case and not
        // by an earlier one.
        std::filesystem::remove("out.csv");
        write_file(c.file, c.text);
        std::string err;
        EXPECT_EQ(import_quietly(c.file, "out.csv", &err), 1);
        const std::string first = err.substr(0, err.find('\n'));
        // Only as many characters as the table gives are compared, so an entry may stop before the
        // details a parser adds, as "not valid JSON" does for the truncated text.
        EXPECT_EQ(first.substr(0, std::string(c.report).size()), c.report) << err;
        // The first line plus its line end is the whole output, so no second message follows the
        // error.
        EXPECT_EQ(err.size(), first.size() + 1) << "one line: " << err;
        EXPECT_FALSE(std::filesystem::exists("out.csv"));
        // Looks beyond the target's own name: a refused import must not leave a temporary file
        // beside it either.
        EXPECT_FALSE(leftover_temp_files());
        // The fuzzers' oracle agrees: refused with an error.
        const format_case& f = std::string(c.file).find(".json") != std::string::npos ? json_format : tmx_format;
        printed_by([&] { EXPECT_EQ(import_round_trip(f, c.text, "."), ""); });
    }
}

// Deep nesting where the format has nothing of its own is passed over,
// without a deep stack.
TEST_F(Interchange, DeepNestingOutsideTheCellsIsPassedOver) {
    // The nested elements come after the second object inside the layer, where only objects mean
    // something. In the JSON the nested lists are the value of a key the format does not know,
    // inside a cell. Unlike the unclosed case above, both texts are well formed.
    write_file("deep.tmx", tmx_with(tmx_object("x=\"50\" y=\"-50\" width=\"100\" height=\"100\"",
                                               tmx_type + tmx_star) + deep("<a>", "</a>", 100000)));
    write_file("deep.json", json_with(cell_json(", \"extra\": " + deep("[", "]", 100000))));
    for (const char* name : {"deep.tmx", "deep.json"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove("out.csv");
        std::string err;
        // Status 3 and not 0: nothing leads from cell 1 to cell 2, so the second cell is dropped
        // with a warning and only the start cell's line is written. The import went through all
        // the same.
        EXPECT_EQ(import_quietly(name, "out.csv", &err), 3) << err;
        EXPECT_EQ(read_file("out.csv"), "1,0,0,0,0[]\n");
    }
}

// Export refuses what the loader refuses and writes nothing; a missing
// file, an unknown extension and an unwritable target likewise.
TEST_F(Interchange, ExportRefusals) {
    // The only cell names a successor 7 that does not exist. In good.csv the cell leads to itself,
    // which avoids the warning about a dead end, so the last export can be expected to print
    // nothing.
    write_file("bad.csv", "1,0,0,0,0[7,]\n");
    write_file("good.csv", "1,0,0,0,0[1,]\n");
    // The whole text on standard error is given, not just its beginning. Status 2 stands apart
    // from 1: it is for an output name whose format can't be told, where the level file is not at
    // fault.
    struct row {
        const char *level, *out;
        int status;
        const char* err;
    } rows[] = {
        {"bad.csv", "out.json", 1, "bad.csv:1: error: successor 7 names no line (the file has 1 line)\n"},
        {"missing.csv", "out.json", 1, "missing.csv: error: No such file or directory\n"},
        {"good.csv", "out.png", 2, "tilewright: out.png: the file to export to must end in .json or .tmx\n"},
        {"good.csv", "no/such/dir/out.tmx", 1, "no/such/dir/out.tmx: error: cannot write it: No such file or directory\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.level) + " " + r.out);
        int status = 0;
        Printed p = printed_by([&] { status = export_board(r.level, r.out, stderr); });
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(p.err, r.err);
        EXPECT_EQ(p.out, "");
        EXPECT_FALSE(std::filesystem::exists(r.out));
    }
    int status = 0;
    // The extension is recognised in capitals too.
    Printed p = printed_by([&] { status = export_board("good.csv", "GOOD.JSON", stderr); });
    EXPECT_EQ(status, 0) << p.err;
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
}

// Every file of the fuzz corpus: loaded and saved as the editor does, then
// exported (from the file as it is, and from its save) and imported in each
// format, gives that save byte for byte; a file the loader refuses is
// refused by export, which writes nothing.
TEST_F(Interchange, TheFuzzCorpusComesBack) {
    const std::filesystem::path corpus = std::filesystem::path(TW_SOURCE_DIR) / "tests/fuzz/corpus/level";
    int loaded_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string file = entry.path().string();
        SCOPED_TRACE(file);
        // The file before may have left its own board and index behind, also when its load was
        // refused.
        fresh_load_index();
        fresh_board();
        bool loaded = false;
        printed_by([&] { loaded = load(file.c_str()); });
        if (!loaded) {
            for (const format_case& f : formats) {
                // An export left by an earlier corpus file would make the check for a missing file
                // fail.
                std::filesystem::remove(f.file);
                int status = 0;
                printed_by([&] { status = export_board(file.c_str(), f.file, stderr); });
                EXPECT_EQ(status, 1);
                EXPECT_FALSE(std::filesystem::exists(f.file));
            }
            continue;
        }
        loaded_files++;
        // The reference is a save of the loaded board and not the corpus file itself, whose text
        // need not have the form a save writes.
        printed_by([] { ASSERT_TRUE(save("saved.csv")); });
        const std::string expected = read_file("saved.csv");
        for (const format_case& f : formats)
            for (const std::string& from : {file, std::string("saved.csv")}) {
                // Exporting the original takes a level as somebody may have written it, and
                // exporting its save takes the settled form. Both must lead to the same bytes.
                SCOPED_TRACE(std::string(f.file) + " from " + from);
                // Both files are removed first, so that a step that writes nothing can't pass on
                // the result of the round before.
                std::filesystem::remove(f.file);
                std::filesystem::remove("back.csv");
                int status = 0;
                Printed p = printed_by([&] { status = export_board(from.c_str(), f.file, stderr); });
                // Warnings are allowed, since corpus files may have dead ends and the like; only a
                // refusal would contradict the load that has just succeeded.
                EXPECT_NE(status, 1) << p.err;
                std::string err;
                EXPECT_NE(import_quietly(f.file, "back.csv", &err), 1) << err;
                EXPECT_EQ(read_file("back.csv"), expected) << p.err << err;
            }
    }
    // Without this a corpus that was missing its good files, or a loader that refused them, would
    // leave the round trips unrun and the test green.
    EXPECT_GE(loaded_files, 5);
}
