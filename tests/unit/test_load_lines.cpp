// The line table `data`: one row per line of "data2.txt", the tag in
// `fieldn` and the rest in `data`; from hand-made files and through the
// pre-pass from small exports.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <iterator>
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

// Whether the line table holds a record start: a row tagged "PT ".
bool has_record_row(const std::vector<Row>& rows) {
    for (const Row& r : rows)
        if (r.first == "PT ") return true;
    return false;
}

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
        // Downloads joined with `cat`: each file's mark opens a line, or
        // stands behind the "EF" that ends the file before without a line break.
        {"byte_order_marks_at_line_starts_dropped",
         "\xEF\xBB\xBF" "FN Clarivate\r\nPT J\r\nER\r\nEF\r\n\xEF\xBB\xBF" "PT J\r\nER\r\n\xEF\xBB\xBF\r\n",
         {{"FN ", "Clarivate"}, {"PT ", "J"}, {"ER ", ""}, {"EF ", ""}, {"PT ", "J"}, {"ER ", ""}, {"", ""}}},
        {"byte_order_mark_behind_end_line_starts_a_row",
         "ER\r\n\r\nEF\xEF\xBB\xBF" "FN Clarivate\r\nVR 1.0\r\nPT J\r\nER\r\n\r\nEF\xEF\xBB\xBF" "PT J\r\nER\r\n\r\nEF",
         {{"ER ", ""}, {"", ""}, {"EF ", ""}, {"FN ", "Clarivate"}, {"VR ", "1.0"}, {"PT ", "J"}, {"ER ", ""},
          {"", ""}, {"EF ", ""}, {"PT ", "J"}, {"ER ", ""}, {"", ""}, {"EF ", ""}}},
        {"download_without_mark_behind_end_line_starts_a_row", "ER\r\n\r\nEFFN Thomson\r\nER\r\n\r\nEFPT J\r\n",
         {{"ER ", ""}, {"", ""}, {"EF ", ""}, {"FN ", "Thomson"}, {"ER ", ""}, {"", ""}, {"EF ", ""}, {"PT ", "J"}}},
        // Only there, and only the whole mark.
        {"byte_order_mark_elsewhere_kept", "PT J\xEF\xBB\xBF\r\n\xEF\xBB" "AU x\r\nAB\xEF\xBB\xBFx\r\nEF \xEF\xBB\xBF\r\n",
         {{"PT ", "J\xEF\xBB\xBF"}, {"\xEF\xBB" "A", "U x"}, {"AB\xEF", "\xBB\xBFx"}, {"EF ", "\xEF\xBB\xBF"}}},
        {"tab_delimited_header_is_no_record", "PT\tAU\tTI\r\nJ\tSmith\tA title\r\n",
         {{"PT\t", "AU\tTI"}, {"J\tS", "mith\tA title"}}},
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
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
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
    EXPECT_EQ(isi::export_has_record(run.rt.con), has_record_row(GetParam().rows));
    isi::prepass(run.rt);
    isi::generate(run.rt);
    isi::load_lines(run.rt);
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
    expect_rows(run.rt, GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Exports, LoadExport, ::testing::ValuesIn(export_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Downloads joined with `cat`: "data.txt" of the given files' bytes, one
// after the other, through the load and pass 1. Returns the `core` rows;
// `fn_rows` gets the rows tagged "FN ", `marked_rows` those whose tag still
// begins with a byte-order mark.
struct Joined {
    std::uint32_t core_rows = 0;
    int fn_rows = 0, marked_rows = 0;
    std::size_t alerts = 0;
};

Joined import_joined(const std::vector<std::string>& exports) {
    ImportRuntime run;
    std::string joined;
    for (const std::string& e : exports) joined += e;
    write_file("data.txt", joined);
    isi::run_phases(run.rt, "pass1");
    Joined j;
    j.core_rows = run.rt.area(2).reccount();
    rt::Table& data = run.rt.area(1);
    const rt::Fld fieldn = data.field("fieldn");
    for (data.go_top(); !data.eof(); data.skip()) {
        j.fn_rows += data.view(fieldn) == "FN ";
        j.marked_rows += data.view(fieldn).starts_with("\xEF");
    }
    j.alerts = run.alerts.size();
    return j;
}

TEST(JoinedDownloads, EveryFileKeepsItsRecordsAndHeaderTags) {
    const std::string bom = "\xEF\xBB\xBF";
    // As downloaded: the closing "EF" without a line break.
    const std::string with_header = bom + "FN Clarivate Analytics Web of Science\r\nVR 1.0\r\n"
                                          "PT J\r\nAU One, A\r\nER\r\n\r\nPT J\r\nAU Two, B\r\nER\r\n\r\nEF";
    const std::string headerless = bom + "PT J\r\nAU Three, C\r\nER\r\n\r\nPT J\r\nAU Four, D\r\nER\r\n\r\nEF";
    const Joined j = import_joined({with_header, headerless, with_header, headerless});
    EXPECT_EQ(j.core_rows, 8u);
    EXPECT_EQ(j.fn_rows, 2);
    EXPECT_EQ(j.marked_rows, 0);
    EXPECT_EQ(j.alerts, 0u);
}

TEST(JoinedDownloads, RealExportsJoinedKeepTheSumOfTheirRecords) {
    const std::filesystem::path wos = std::filesystem::path(SHARED_DATA_DIR) / "wos";
    // Header-carrying and headerless, with and without a mark, CR LF and LF,
    // with and without the closing "EF" line; the headerless one twice.
    const std::vector<std::string> names = {
        "clarivate-2020-oceaneng-1.txt",        "clarivate-2021-ecosystemservices-342-noheader.txt",
        "tr-wos-2017-management-241-noef.txt",  "clarivate-2021-ecosystemservices-342-noheader.txt",
        "clarivate-2021-blacksilicon-500-nobom.txt", "clarivate-2020-phenomenology-369.txt"};
    std::vector<std::string> exports;
    std::uint32_t sum = 0;
    int headers = 0;
    for (const std::string& name : names) {
        if (!std::filesystem::is_regular_file(wos / name))
            GTEST_SKIP() << "shared export " << (wos / name) << " not found: skipped";
        exports.push_back(testing_support::read_file(wos / name));
        const Joined alone = import_joined({exports.back()});
        EXPECT_EQ(alone.alerts, 0u) << name;
        sum += alone.core_rows;
        headers += alone.fn_rows;
    }
    EXPECT_EQ(sum, 1u + 342 + 241 + 342 + 500 + 369);
    const Joined j = import_joined(exports);
    EXPECT_EQ(j.core_rows, sum);
    EXPECT_EQ(j.fn_rows, headers);
    EXPECT_EQ(j.marked_rows, 0);
    EXPECT_EQ(j.alerts, 0u);
}

// The driver's check before the pre-pass: its answer is the line table's
// ("a row tagged PT "), on the kept fuzz inputs and on cases where the
// pre-pass or the load moves a "PT " into a row's tag or out of it.
struct CheckCase {
    std::string name;
    std::string export_text;
    int expected;   // 1 or 0; -1 where only the agreement counts
};

std::vector<CheckCase> check_cases() {
    const std::string x99 = chars(99, 'x');
    std::vector<CheckCase> cases = {
        {"pt_across_a_chunk_boundary", chars(97, 'x') + "\nPT J\nER\n", 1},
        {"pt_behind_a_cut_opens_a_continuation", chars(100, 'x') + "PT J\n", 0},
        {"cr_ending_a_chunk_then_lf_pt", x99 + "\r\nPT J\r\n", 1},
        {"pt_after_lines_past_the_read_buffer", "FN x\n" + std::string(70000, '\n') + "PT J\n", 1},
        {"bom_before_pt", "\xEF\xBB\xBFPT J\r\nER\r\n", 1},
        {"bom_before_pt_on_a_later_line", "FN x\r\n\xEF\xBB\xBFPT J\r\n", 1},
        {"ff_fe_bytes_before_pt_dropped", "FN x\r\n\xFF\xFEPT J\r\n", 1},
        {"joined_download_ef_bom_pt", "FN x\r\nER\r\n\r\nEF\xEF\xBB\xBFPT J\r\nER\r\n", 1},
        {"joined_download_ef_pt_without_bom", "FN x\r\nEFPT J\r\n", 1},
        {"ef_blank_pt_is_no_split", "FN x\r\nEF PT J\r\n", 0},
        {"pt_followed_by_other_than_blank", "FN x\r\nPTJ\r\nPT\tJ\r\nPT\x1aJ\r\n", 0},
        // The tag field fills "PT" up with a blank: the passes see "PT ".
        {"pt_alone_on_a_line", "FN x\r\nPT\r\nER\r\n", 1},
        {"pt_and_sub_at_the_line_end", "FN x\r\nPT\x1a\r\n", 1},
        {"pt_as_the_last_bytes", "FN x\r\nPT", 1},
        {"pt_blank_as_the_last_bytes", "FN x\r\nPT ", 1},   // the last chunk's trailing blanks go
        {"lower_case_and_indented", "pt J\r\n PT J\r\n", 0},
        {"cr_only_breaks_behind_a_header", "FN x\rPT J\rER\rEF\r", 0},
        {"cr_only_breaks_from_a_record_start", "PT J\rER\rEF\r", 1},
        {"utf16_record_start", std::string("\xFF\xFEP\0T\0 \0J\0\n\0", 12), 0},
        {"tab_delimited", "\xEF\xBB\xBFPT\tAU\tTI\r\nJ\tSmith\tA title\r\n", 0},
        {"empty", "", 0},
    };
    const std::filesystem::path kept = std::filesystem::path(FIXTURE_DIR) / ".." / "fuzz-regressions";
    for (const auto& entry : std::filesystem::directory_iterator(kept))
        cases.push_back({"fuzz_" + entry.path().stem().string(), testing_support::read_file(entry.path()), -1});
    return cases;
}

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class RecordStartCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RecordStartCheck, AnswersAsTheLoadedLineTable) {
    ImportRuntime run;
    write_file("data.txt", GetParam().export_text);
    const bool check = isi::export_has_record(run.rt.con);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1) << "the check wrote a file";
    isi::prepass(run.rt);
    isi::generate(run.rt);
    isi::load_lines(run.rt);
    EXPECT_EQ(check, has_record_row(rows_of_data(run.rt)));
    if (GetParam().expected >= 0) {
        EXPECT_EQ(check, GetParam().expected == 1);
    }
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
}

INSTANTIATE_TEST_SUITE_P(Inputs, RecordStartCheck, ::testing::ValuesIn(check_cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// A data.txt that cannot be opened: the check gives the pre-pass's alert and
// finds no record start; the pre-pass after it does not alert again.
TEST(RecordStartCheck, UnopenableExportAlertsOnce) {
    ImportRuntime run;
    std::filesystem::create_directory("data.txt");
    EXPECT_FALSE(isi::export_has_record(run.rt.con));
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].file, "data.txt");
    EXPECT_TRUE(run.alerts[0].what.starts_with("Cannot open the file")) << run.alerts[0].what;
    isi::prepass(run.rt);
    EXPECT_EQ(run.alerts.size(), 1u) << run.alert_text();
}

TEST(LoadLinesFailures, MissingLineTableAlertsOnceAndLoadsNothing) {
    ImportRuntime run;
    write_file("data2.txt", "PT J\r\nER\r\n");
    isi::load_lines(run.rt);
    EXPECT_EQ(run.alerts.size(), 1u);
}

}  // namespace
