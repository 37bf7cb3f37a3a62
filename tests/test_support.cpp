// The shared test helpers' reports: where two texts part, as the tests of
// saves, loads and undo show it when they fail.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

using tw::test::text_difference;

TEST(SameText, ReportsTheFirstDifferingLineAndBothLineCounts) {
    struct Case {
        const char *a, *b, *want;
    } cases[] = {
        {"1\n2\n3\n", "1\n2\n3\n", ""},
        {"1\n2\n3\n4\n", "1\n2\nX\n4\n",
         "line 3 differs\n  first:  \"3\\n\"\n  second: \"X\\n\"\n  lines: 4 in first, 4 in second"},
        // Past the shorter text's end, and a last line without its newline.
        {"1\n2\n", "1\n2\n3\n", "line 3 differs\n  first:  (no line)\n  second: \"3\\n\"\n  lines: 2 in first, 3 in second"},
        {"1\n2", "1\n2\n", "line 2 differs\n  first:  \"2\"\n  second: \"2\\n\"\n  lines: 2 in first, 2 in second"},
        // The first line, with bytes that do not print shown escaped.
        {"a\x01\xFF\"\n", "b\n", "line 1 differs\n  first:  \"a\\x01\\xFF\\\"\\n\"\n  second: \"b\\n\"\n  lines: 1 in first, 1 in second"},
        {"", "\n", "line 1 differs\n  first:  (no line)\n  second: \"\\n\"\n  lines: 0 in first, 1 in second"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_difference(c.a, c.b), c.want) << "[" << c.a << "] vs [" << c.b << "]";
}

TEST(SameText, CutsALongLineAndNamesItsLength) {
    const std::string common(5000, '7');
    const std::string a = "1,0,0,0,0[]\n" + common + "a\n", b = "1,0,0,0,0[]\n" + common + "b\n";
    const std::string diff = text_difference(a, b, "saved", "loaded");
    EXPECT_EQ(diff, "line 2 differs\n  saved:  \"" + std::string(160, '7') + "\" (5002 bytes)\n  loaded: \"" +
                        std::string(160, '7') + "\" (5002 bytes)\n  lines: 2 in saved, 2 in loaded");
}

TEST(SameText, TheAssertionFailsWithTheReport) {
    const std::string a = "x\ny\n", b = "x\nz\n";
    EXPECT_NONFATAL_FAILURE(EXPECT_SAME_TEXT(a, b), "line 2 differs\n  a: \"y\\n\"\n  b: \"z\\n\"\n  lines: 2 in a, 2 in b");
    EXPECT_SAME_TEXT(a, std::string("x\ny\n"));
}
