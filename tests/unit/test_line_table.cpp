// Reading an export line whole from the line table: the pieces that the
// pre-pass cut at "|||" are put back together, and only then.
#include <gtest/gtest.h>

#include "import_fixture.hpp"
#include "isi/line_table.hpp"

using namespace import_test;

namespace {

struct WholeCase {
    const char* name;
    std::vector<std::string> lines;   // lines of "data2.txt"
    std::uint32_t start;              // row read
    std::string expected;             // the value, trailing blanks aside
    std::uint32_t left_on;            // row the table is left on
};
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class LineTableWhole : public ::testing::TestWithParam<WholeCase> {};

TEST_P(LineTableWhole, JoinsCutPiecesAndStopsOnTheLastRowUsed) {
    const WholeCase& c = GetParam();
    ImportRuntime t;
    tables_with_data(t.rt.con, c.lines);
    rt::Table& table = t.rt.use("data");
    isi::LineTable data(table);
    table.go_to(c.start);
    const std::string value = data.whole();
    EXPECT_EQ(rt::trim_right(value), c.expected);
    EXPECT_EQ(table.recno(), c.left_on);
    EXPECT_FALSE(table.eof());
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();
}

const std::string long_piece(97, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTableWhole,
    ::testing::Values(
        WholeCase{"plain_row", {"CR Brown A, 1998, SCIENTOMETRICS", "   Lee C, 1987"}, 1,
                  "Brown A, 1998, SCIENTOMETRICS", 1},
        WholeCase{"cut_once", {"AB " + long_piece + "|||", "   bbb", "PY 2000"}, 1, long_piece + "bbb", 2},
        WholeCase{"cut_twice", {"AB a|||", "   b|||", "   c", "PY 2000"}, 1, "abc", 3},
        // A cut just before the line break leaves a continuation row with no text.
        WholeCase{"cut_before_line_break", {"RP xxx|||", "   ", "DE k"}, 1, "xxx", 2},
        WholeCase{"marker_on_last_row", {"PT J", "RP xxx|||"}, 2, "xxx|||", 2},
        WholeCase{"marker_before_tagged_row", {"RP xxx|||", "DE yyy"}, 1, "xxx|||", 1},
        WholeCase{"joined_piece_ends_with_marker_at_tagged_row", {"TI a|||", "   b|||", "PT J"}, 1, "ab|||", 2},
        WholeCase{"joined_piece_ends_with_marker_on_last_row", {"TI a|||", "   b|||"}, 1, "ab|||", 2},
        // Only the piece's trailing blanks go; a blank that opens the next
        // piece is text of the line.
        WholeCase{"leading_blank_of_next_piece_kept", {"TI a|||", "    b  "}, 1, "a b", 2},
        WholeCase{"marker_inside_not_at_end", {"TI a|||b", "   c"}, 1, "a|||b", 1},
        WholeCase{"continuation_row_read_whole", {"CR x, 2000, Y", "   p|||", "   q", "NR 2"}, 2, "pq", 3},
        WholeCase{"blank_row_not_cut", {"   ", "   q"}, 1, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a join the value comes back exactly as stored, fill blanks and
// leading blanks included (pass 1 stores it as it stands).
TEST(LineTable, ValueWithoutJoinIsTheStoredField) {
    ImportRuntime t;
    tables_with_data(t.rt.con, {"TC   12 x"});
    rt::Table& table = t.rt.use("data");
    isi::LineTable data(table);
    table.go_top();
    EXPECT_EQ(data.tag(), "TC ");
    EXPECT_EQ(data.whole(), "  12 x" + std::string(204, ' '));
}

// A cut line longer than the 210 characters one row can hold comes back whole.
TEST(LineTable, LineLongerThanOneRow) {
    ImportRuntime t;
    const std::string a(100, 'a'), b(100, 'b'), c(60, 'c');
    tables_with_data(t.rt.con, {"PT J", "AB " + a + "|||", "   " + b + "|||", "   " + c, "ER"});
    rt::Table& table = t.rt.use("data");
    isi::LineTable data(table);
    table.go_to(2);
    EXPECT_EQ(data.whole(), a + b + c);
    data.next();
    EXPECT_EQ(data.tag(), "ER ");
}

// A line without end (a file without line feeds) cannot fill the memory: with
// a `keep`, the start and the end of the line come back and the middle goes;
// without one, all of it. Either way every piece is used up.
TEST(LineTable, VeryLongLineKeepsItsStartAndItsEnd) {
    ImportRuntime t;
    std::vector<std::string> lines{"PT J"};
    std::string full;
    const int pieces = 3000;
    for (int k = 0; k < pieces; ++k) {
        std::string piece = std::string(95, char('a' + k % 26)) + std::to_string(10000 + k);
        full += piece;
        lines.push_back((k == 0 ? "AB " : "   ") + piece + (k + 1 < pieces ? "|||" : ""));
    }
    lines.push_back("PY 2000");
    tables_with_data(t.rt.con, lines);
    rt::Table& table = t.rt.use("data");
    isi::LineTable data(table);

    table.go_to(2);
    const std::string kept = data.whole(254);
    EXPECT_EQ(table.recno(), 1u + pieces);
    EXPECT_EQ(kept.substr(0, 254), full.substr(0, 254));
    EXPECT_TRUE(kept.ends_with(full.substr(full.size() - isi::LineTable::kept_line_end)));
    EXPECT_LE(kept.size(), 254 + 2 * isi::LineTable::kept_line_end);

    table.go_to(2);
    EXPECT_EQ(data.whole(), full);
    data.next();
    EXPECT_EQ(data.tag(), "PY ");
}

TEST(LineTable, EndsWithCut) {
    EXPECT_TRUE(isi::ends_with_cut("abc|||"));
    EXPECT_TRUE(isi::ends_with_cut("abc|||   "));
    EXPECT_TRUE(isi::ends_with_cut("|||"));
    EXPECT_FALSE(isi::ends_with_cut("abc||"));
    EXPECT_FALSE(isi::ends_with_cut("|||x"));
    EXPECT_FALSE(isi::ends_with_cut("   "));
    EXPECT_FALSE(isi::ends_with_cut(""));
}

}  // namespace
