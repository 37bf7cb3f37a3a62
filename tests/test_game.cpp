// Game data: the item catalogue's character state machine and the players.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "board.hpp"
#include "game.hpp"
#include "support.hpp"

using namespace tw;
using tw::test::ScratchDir;
using tw::test::write_file;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

// One catalogue entry as the tests see it. `end` isn't the number written in the file: a block's
// second value is counted back from turn 20, so `to:5` is expected as 15 and `to:0` as 20.
struct Item {
    int start, end, cost;
    bool normal, special;
};

// The braces fill Item in declaration order, so the two must change together. The index isn't
// checked: callers keep it in 0 to n_items - 1.
Item item(int i) { return {item_start[i], item_end[i], item_costs[i], item_is_normal_type[i], item_is_special_type[i]}; }

bool operator==(const Item& a, const Item& b) {
    return a.start == b.start && a.end == b.end && a.cost == b.cost && a.normal == b.normal && a.special == b.special;
}

// googletest uses this to print both sides of a failed EXPECT_EQ; the flags come out as 0 or 1.
std::ostream& operator<<(std::ostream& os, const Item& a) {
    return os << "{start " << a.start << ", end " << a.end << ", cost " << a.cost << ", N " << a.normal << ", S "
              << a.special << "}";
}

// What an item reads as after a load that gave it no values. Its end is 0, not 20, because the
// subtraction happens only when a second value is stored.
const Item unset = {0, 0, 0, false, false};

// Loads `text` as the catalogue; returns what went to standard error.
std::string load(const std::string& text) {
    write_file("config.txt", text);
    // Both streams must be captured before the load and both captures ended after it, since
    // googletest allows one active capture per stream.
    CaptureStdout();
    CaptureStderr();
    init_shop("config.txt");
    std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "    Loading config.txt...\n");
    return err;
}

class Catalogue : public ::testing::Test {
  protected:
    ScratchDir dir;
    // Releases the catalogue the test body loaded last; a test that loads several times calls
    // destroy_shop itself between loads.
    void TearDown() override { destroy_shop(); }
};

}  // namespace

TEST_F(Catalogue, StateMachine) {
    struct Case {
        const char* what;
        std::string text;
        // Item numbers paired with their expected contents; items not listed go unchecked. Values
        // count by position, not by key letter. In the `{5 x:9` case the pending 0 grows to 05, x
        // stores it as item number 5, and the three nines become start 9, end 20 - 9 = 11 and cost
        // 9.
        std::vector<std::pair<int, Item>> want;
    } cases[] = {
        {"a plain block", "{no:3 from:2 to:5 cost:10 n:1 s:0 }", {{3, {2, 15, 10, true, false}}}},
        {"a value against } stays pending into the next block",
         "{no:3 from:2 to:5 cost:10 n:1 s:1}{x:4 a:1 b:2 c:3 d:1 e:1 }",
         // The pending 1 is stored as the second block's item number at its
         // first ordinary character 'x'; its fields then shift by one.
         {{3, {2, 15, 10, true, false}}, {1, {4, 19, 2, true, true}}}},
        {"digits after { extend a pending value", "{a:0 b:7 c:1 d:1 e:0 f:0}{5 x:9 y:9 z:9 }",
         {{0, {7, 19, 1, false, false}}, {5, {9, 11, 9, false, false}}}},
        {"a { after * is a comment", "* {no:1 from:9 }\n{no:2 from:3 to:1 cost:4 n:0 s:1 }",
         {{1, unset}, {2, {3, 19, 4, false, true}}}},
        {"a value before a comment extends across the newline",
         "{no:4 from:1*comment\n2 to:0 cost:5 n:1 s:1 }", {{4, {12, 20, 5, true, true}}}},
        {"a space after the colon stores 0", "{no:6 from: 7 to:2 cost:3 n:1 s:0 }",
         {{6, {0, 18, 3, true, false}}}},
        {"a colon outside a block becomes the next item number", ":{x:8 a:1 b:2 c:3 d:0 e:0 }",
         {{0, {8, 19, 2, true, false}}}},
        {"$ ends the file even in a comment", "{no:1 from:2 *$ \n to:3 cost:4 }", {{1, {2, 0, 0, false, false}}}},
        {"0xFF ends the file", "{no:1 from:2 \xff to:3 }", {{1, {2, 0, 0, false, false}}}},
        {"a value at end of file is not stored", "{no:1 from:2 to:3", {{1, {2, 0, 0, false, false}}}},
        {"a missing } runs on into the next block", "{no:7 from:1 to:2 cost:3 n:1 {s:1 a:9 b:9 }",
         {{7, {1, 18, 3, true, true}}, {9, unset}}},
        {"a repeated item number overwrites", "{no:2 from:1 to:1 cost:1 n:1 s:1 }{no:2 from:5 to:5 cost:5 n:0 s:0 }",
         {{2, {5, 15, 5, false, false}}}},
        {"fields after the sixth are ignored", "{no:1 a:1 b:1 c:1 d:1 e:1 f:99 g:98 }", {{1, {1, 19, 1, true, true}}}},
        {"a - ends a value", "{no:1 from:-3 to:4-5 cost:6 }", {{1, {0, 16, 6, false, false}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // However odd the text, none of these cases may print a complaint.
        EXPECT_EQ(load(c.text), "");
        for (const auto& [i, want] : c.want) EXPECT_EQ(item(i), want) << "item " << i;
        destroy_shop();
    }
    // An empty file is accepted, and nothing from the earlier cases may survive into it.
    EXPECT_EQ(load(""), "");
    for (int i = 0; i < n_items; i++) EXPECT_EQ(item(i), unset);
}

TEST_F(Catalogue, OutOfRangeItemNumbersAndHugeValuesAreContained) {
    // Items run from 0 to 12, so 13 is the first number out of range. 4294967296 is 2 to the 32nd,
    // which would wrap to 0 in 32 bits; the test wants it held at INT32_MAX instead.
    std::string err = load("{no:13 from:1 to:2 cost:3 n:1 s:1 }{no:99999999999999 from:1 }"
                           "{no:5 from:99999999999999 to:0 cost:4294967296 n:1 s:0 }");
    EXPECT_NE(err.find("config.txt"), std::string::npos) << err;
    for (int i = 0; i < n_items; i++) {
        if (i != 5) {
            EXPECT_EQ(item(i), unset) << i;
        }
    }
    EXPECT_EQ(item(5), (Item{INT32_MAX, 20, INT32_MAX, true, false}));
}

TEST_F(Catalogue, PrintItemsFormat) {
    load("{no:0 from:1 to:2 cost:3 n:1 s:0 }");
    CaptureStdout();
    print_items();
    std::string out = GetCapturedStdout();
    const std::string first = "Item : 0\ncost : 3\nTurns : [1 - 18]\ntypes=[N = 1 , S = 0]\n\nItem : 1\n";
    EXPECT_EQ(out.substr(0, first.size()), first);
    // Five newlines per item, the blank separator line included, for 13 items: 65.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 13 * 5);
}

TEST(CatalogueFile, MissingFileIsFatal) {
    ScratchDir dir;
    // The load runs in a child process, so its exit doesn't end the test run. The pattern is
    // anchored at both ends, so the child may print nothing else on standard error.
    EXPECT_EXIT(init_shop("src/config.txt"), ::testing::ExitedWithCode(1),
                "^ERROR : unable to load config file src/config.txt\n$");
}

// Anything that is not a regular file it can read counts as missing, and
// is never waited on: a FIFO without a writer, endless /dev/zero.
TEST(CatalogueFile, UnreadableOrIrregularFilesAreFatalAtOnce) {
    ScratchDir dir;
    std::filesystem::create_directories("src");
    struct Case {
        const char* what;
        std::function<void()> make;
        // Set only for the permission case: root can read a file whatever its mode, so that child
        // has to run as another user.
        bool as_nobody;
    } cases[] = {
        {"a directory", [] { std::filesystem::create_directory("src/config.txt"); }, false},
        {"a FIFO", [] { ASSERT_EQ(mkfifo("src/config.txt", 0666), 0); }, false},
        {"a link to /dev/zero", [] { std::filesystem::create_symlink("/dev/zero", "src/config.txt"); }, false},
        {"a file the user may not read",
         [] {
             // The text is a valid block, so only the file's mode can make the load fail.
             write_file("src/config.txt", "{no:1 from:2 to:3 cost:4 n:1 s:0 }\n");
             ASSERT_EQ(chmod("src/config.txt", 0200), 0);
         },
         true},
    };
    // Lets the other user pass through the scratch directory; otherwise the directory could cause
    // the failure instead of the file's own mode.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's entry, whatever its kind. For the symbolic link this removes
        // the link, not /dev/zero.
        std::filesystem::remove_all("src/config.txt");
        c.make();
        auto r = tw::test::run_child(
            [] {
                alarm(60);  // a watchdog only: a start-up that blocks ends by SIGALRM, not status 1
                init_shop("src/config.txt");
                // Reached only if the load returns, so a wrongly accepted file shows up as status
                // 0 instead of 1.
                return 0;
            },
            c.as_nobody);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR : unable to load config file src/config.txt\n");
        // The refusal has to come before the "Loading" line that a successful load prints.
        EXPECT_EQ(r.out, "");
    }
}

TEST(CatalogueFile, ShippedConfigSetsEveryItem) {
    CaptureStdout();
    init_shop(TW_SOURCE_DIR "/src/config.txt");
    // The text is dropped, but the call is needed to end the capture.
    GetCapturedStdout();
    for (int i = 0; i < n_items; i++) {
        // An item the shipped file leaves out would still have cost 0 and fail here.
        EXPECT_GT(item_costs[i], 0) << i;
        EXPECT_GE(item_start[i], 0) << i;
        EXPECT_LE(item_start[i], item_end[i]) << i;
        EXPECT_LE(item_end[i], n_turns) << i;
        EXPECT_TRUE(item_is_normal_type[i] || item_is_special_type[i]) << i;
    }
    destroy_shop();
}

TEST(Players, EmptyTableInTheEditor) {
    tw::test::fresh_board();
    EXPECT_EQ(n_players, 0);
    init_players();
    // Even with no players the table must be a real allocation, not null, and destroy_players must
    // reset the pointer.
    EXPECT_NE(players, nullptr);
    destroy_players();
    EXPECT_EQ(players, nullptr);
}
