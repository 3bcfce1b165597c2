// The line table `data`: one row per line of "data2.txt", the tag in
// `fieldn` and the rest in `data`; from hand-made files and through the
// pre-pass from small exports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "runtime/table.hpp"

namespace {

using import_test::ImportRuntime;
using testing_support::write_file;

using Row = std::pair<std::string, std::string>;   // fieldn, data (before padding)

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

std::vector<Row> rows_of_data(rt::Runtime& rt) {
    rt.select(1);
    rt::Table& t = rt.use("data");
    const rt::Fld fieldn = t.field("fieldn");
    const rt::Fld data = t.field("data");
    std::vector<Row> rows;
    for (t.go_top(); !t.eof(); t.skip()) rows.emplace_back(t.str(fieldn), t.str(data));
    return rows;
}

void expect_rows(rt::Runtime& rt, const std::vector<Row>& expected) {
    const std::vector<Row> got = rows_of_data(rt);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, pad(expected[i].first, 3)) << "row " << i + 1;
        EXPECT_EQ(got[i].second, pad(expected[i].second, 210)) << "row " << i + 1;
    }
}

std::string chars(std::size_t n, char c) { return std::string(n, c); }

struct LoadCase {
    const char* name;
    std::string data2;
    std::vector<Row> rows;
};

std::vector<LoadCase> load_cases() {
    const std::string long_line = "TI " + chars(207, 'a') + "bcd" + chars(30, 'z');   // 243 characters
    return {
        {"tags_and_continuations", "PT J\r\nAU Smith, A\r\n   Jones, B\r\nER\r\n",
         {{"PT ", "J"}, {"AU ", "Smith, A"}, {"   ", "Jones, B"}, {"ER ", ""}}},
        {"empty_lines_are_blank_rows", "PT J\r\n\r\n\r\nER", {{"PT ", "J"}, {"", ""}, {"", ""}, {"ER ", ""}}},
        {"last_line_without_break_counts", "PT J\r\nEF", {{"PT ", "J"}, {"EF ", ""}}},
        {"cr_lf_sub_at_line_end_removed", "AB x\r\r\nAB y\x1a\r\nAB \x1az\r\n", {{"AB ", "x"}, {"AB ", "y"}, {"AB ", "\x1az"}}},
        {"short_lines_padded", "A\r\nAB\r\n", {{"A", ""}, {"AB", ""}}},
        {"bare_cr_stays_inside", "AB x\ry\r\n", {{"AB ", "x\ry"}}},
        // Characters 4 to 210 of the line; the rest goes.
        {"long_line_cut_at_210", long_line + "\r\n", {{"TI ", chars(207, 'a')}}},
        {"long_line_ending_in_many_crs", long_line.substr(0, 212) + chars(5, '\r') + "\n", {{"TI ", chars(207, 'a')}}},
        {"empty_file_no_rows", "", {}},
    };
}

// Failures name the case, not its bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadLines : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadLines, OneRowPerLine) {
    ImportRuntime run;
    isi::generate(run.rt);
    write_file("data2.txt", GetParam().data2);
    isi::load_lines(run.rt);
    EXPECT_TRUE(run.alerts.empty());
    expect_rows(run.rt, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Files, LoadLines, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the pre-pass: the rows of the cases the later passes rely on.
struct ExportCase {
    const char* name;
    std::string export_text;
    std::vector<Row> rows;
};

std::vector<ExportCase> export_cases() {
    const std::string l150 = "TI " + chars(147, 'c');
    const std::string t99 = "TI " + chars(96, 'e');
    return {
        {"cut_line_continues_in_next_row", l150 + "\r\nER\r\n",
         {{"TI ", chars(97, 'c') + "|||"}, {"   ", chars(50, 'c')}, {"ER ", ""}}},
        {"cut_before_line_break_gives_empty_continuation", t99 + "\r\nER\r\n",
         {{"TI ", chars(96, 'e') + "|||"}, {"", ""}, {"ER ", ""}}},
        {"cr_cr_lf_is_one_break", "PT J\r\n\xFF" "AB " + chars(89, 'h') + "\r\nER\r\n",
         {{"PT ", "J"}, {"AB ", chars(89, 'h')}, {"ER ", ""}}},
        {"empty_export", "", {{"", chars(97, ' ') + "|||"}}},
        {"export_of_100_bytes", "PT " + chars(95, 'f') + "\r\n",
         {{"PT ", chars(95, 'f')}, {"", chars(97, ' ') + "|||"}}},
        {"last_chunk_EF", "PT " + chars(95, 'f') + "\r\nEF", {{"PT ", chars(95, 'f')}, {"EF ", chars(97, ' ') + "|||"}}},
        {"bom_before_first_tag", "\xEF\xBB\xBFPT J\r\nER\r\n", {{"PT ", "J"}, {"ER ", ""}}},
    };
}

// Failures name the case, not its bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class LoadExport : public ::testing::TestWithParam<ExportCase> {};

TEST_P(LoadExport, RowsAfterThePrepass) {
    ImportRuntime run;
    write_file("data.txt", GetParam().export_text);
    isi::prepass(run.rt);
    isi::generate(run.rt);
    isi::load_lines(run.rt);
    EXPECT_TRUE(run.alerts.empty());
    expect_rows(run.rt, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Exports, LoadExport, ::testing::ValuesIn(export_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadLinesFailures, MissingLineTableAlertsOnceAndLoadsNothing) {
    ImportRuntime run;
    write_file("data2.txt", "PT J\r\nER\r\n");
    isi::load_lines(run.rt);
    EXPECT_EQ(run.alerts.size(), 1u);
}

}  // namespace
