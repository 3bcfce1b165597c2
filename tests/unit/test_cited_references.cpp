// The cited-reference phase: one `cr` row per reference line with its text,
// DOI part and cited source, then the cut of `journalcr` at three blanks.
#include <gtest/gtest.h>

#include "import_fixture.hpp"
#include "isi/phases.hpp"

using namespace import_test;

namespace {

// Runs pass 1 (for the keys in `core`) and the cited-reference phase over the
// given lines of "data2.txt"; returns the `cr` rows as nr, cr, journalcr, doi.
struct CitedRefs {
    ImportRuntime t;

    // `leftover`: a table that keeps a row of an earlier run.
    std::vector<Row> run(const std::vector<std::string>& lines, const std::string& leftover = "") {
        tables_with_data(t.rt.con, lines, leftover);
        isi::pass1(t.rt);
        t.rt.clear_all();
        isi::cited_references(t.rt);
        t.rt.clear_all();
        return read_rows(t.rt.con, "cr.dbf", {"nr", "cr", "journalcr", "doi"});
    }
};

// The lines of one cited-reference field inside a record: the first becomes
// the "CR " line, the others its continuation lines.
std::vector<std::string> record_with(const std::vector<std::string>& refs) {
    std::vector<std::string> lines{"FN Web of Science", "VR 1.0", "PT J", "AU Kim, S", "TI A title"};
    for (std::size_t i = 0; i < refs.size(); ++i) lines.push_back((i == 0 ? "CR " : "   ") + refs[i]);
    lines.insert(lines.end(), {"NR 1", "TC 0", "ER", "", "EF"});
    return lines;
}

struct RefCase {
    const char* name;
    std::vector<std::string> refs;   // the field's lines, "CR " line first
    std::vector<Row> rows;           // cr, journalcr, doi of each row
};
void PrintTo(const RefCase& c, std::ostream* os) { *os << c.name; }

class CitedReferenceRows : public ::testing::TestWithParam<RefCase> {};

TEST_P(CitedReferenceRows, MakeTheRows) {
    const RefCase& c = GetParam();
    CitedRefs p;
    auto rows = p.run(record_with(c.refs));
    std::vector<Row> got;
    for (auto& r : rows) {
        EXPECT_EQ(r[0], "n1");
        got.push_back({r[1], r[2], r[3]});
    }
    EXPECT_EQ(got, c.rows);
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

const std::string cut_doi = "Brown A, 1998, SCIENTOMETRICS, V41, P53, DOI 10.1000/ab|||";
const std::string long_source = "A SOURCE NAME THAT RUNS WELL OVER FORTY CHARACTERS IN ALL";
const std::string long_ref = "Author Q, 2011, " + std::string(120, 'J') + ", V1, P2";

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CitedReferenceRows,
    ::testing::Values(
        RefCase{"doi_split",
                {"Brown A, 1998, SCIENTOMETRICS, V41, P53, DOI 10.1000/abc.41.53"},
                {{"Brown A, 1998, SCIENTOMETRICS, V41, P53", "SCIENTOMETRICS", "DOI 10.1000/abc.41.53"}}},
        RefCase{"trailing_year_dropped",
                {"NATL SCI BOARD, 2008, SCI ENG IND 2008"},
                {{"NATL SCI BOARD, 2008, SCI ENG IND 2008", "SCI ENG IND", ""}}},
        RefCase{"year_first", {"2005, NATURE, V433, P12"}, {{"2005, NATURE, V433, P12", "NATURE", ""}}},
        RefCase{"year_first_two_parts",
                {"1999, OECD SCI TECHN IND"},
                {{"1999, OECD SCI TECHN IND", "OECD SCI TECHN IND", ""}}},
        RefCase{"patent", {"Lee C, 1987, 123 456"}, {{"Lee C, 1987, 123 456", "PATENT", ""}}},
        RefCase{"two_parts_no_source", {"Doe J, 2001"}, {{"Doe J, 2001", "", ""}}},
        RefCase{"two_dois",
                {"White D, 2003, J DOC, V59, P1, DOI 10.1000/a.b, DOI 10.1000/c"},
                {{"White D, 2003, J DOC, V59, P1", "J DOC", "DOI 10.1000/a.b, DOI 10.1000/c"}}},
        RefCase{"doi_wrapped",
                {"Green B, 2010, RES POLICY, V39, P1, DOI", "10.1000/xyz"},
                {{"Green B, 2010, RES POLICY, V39, P1", "RES POLICY", "DOI 10.1000/xyz"}}},
        RefCase{"anonymous_first_line", {"ANONYMOUS"}, {{"ANONYMOUS", "", ""}}},
        RefCase{"anonymous_continuation",
                {"Black E, 2004, ANN REV INFORM SCI, V38, P3", "ANONYMOUS"},
                {{"Black E, 2004, ANN REV INFORM SCI, V38, P3", "ANN REV INFORM SCI", ""},
                 {"ANONYMOUS", "ANN REV INFORM SCI", ""}}},
        // A reference that the pre-pass cut is one reference: one row.
        RefCase{"cut_in_doi",
                {cut_doi, "c.41.53"},
                {{"Brown A, 1998, SCIENTOMETRICS, V41, P53", "SCIENTOMETRICS", "DOI 10.1000/abc.41.53"}}},
        RefCase{"cut_in_source",
                {"Brown A, 1998, SCIENTOM|||", "ETRICS, V41, P53"},
                {{"Brown A, 1998, SCIENTOMETRICS, V41, P53", "SCIENTOMETRICS", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CitedReferenceRows,
    ::testing::Values(
        RefCase{"lines_in_order",
                {"A A, 2001, J ONE, V1", "B B, 2002, J TWO, V2", "C C, 2003, J THREE, V3"},
                {{"A A, 2001, J ONE, V1", "J ONE", ""},
                 {"B B, 2002, J TWO, V2", "J TWO", ""},
                 {"C C, 2003, J THREE, V3", "J THREE", ""}}},
        // The joined row is used up whatever it holds: the next reference is lost
        // into the DOI of the row before.
        RefCase{"doi_at_end_swallows_next_reference",
                {"Green B, 2010, RES POLICY, V39, P1, DOI", "Lee C, 1987, NATURE, V1", "Doe J, 2001, SCIENCE"},
                {{"Green B, 2010, RES POLICY, V39, P1", "RES POLICY", "DOI Lee C, 1987, NATURE, V1"},
                 {"Doe J, 2001, SCIENCE", "SCIENCE", ""}}},
        RefCase{"begins_with_doi", {", DOI 10.1000/x"}, {{"", "", "DOI 10.1000/x"}}},
        RefCase{"source_over_40",
                {"Long L, 2000, " + long_source + ", V1"},
                {{"Long L, 2000, " + long_source + ", V1", rt::trim_right(long_source.substr(0, 40)), ""}}},
        RefCase{"source_ending_in_v_number", {"Ab C, 1998, SCIENTOMETRICS, V41"},
                {{"Ab C, 1998, SCIENTOMETRICS, V41", "SCIENTOMETRICS", ""}}},
        RefCase{"source_is_short_number", {"Ab C, 1998, 12"}, {{"Ab C, 1998, 12", "PATENT", ""}}},
        RefCase{"source_zero_is_kept", {"Ab C, 1998, 0000"}, {{"Ab C, 1998, 0000", "0000", ""}}},
        RefCase{"source_ends_in_year",
                {"Ab C, 1998, J CHEM 1998, V2"},
                {{"Ab C, 1998, J CHEM 1998, V2", "J CHEM", ""}}},
        RefCase{"year_first_one_part_only", {"2005, NATURE"}, {{"2005, NATURE", "NATURE", ""}}},
        RefCase{"begins_with_18_no_year_rule", {"1850, NATURE, V1, P2"}, {{"1850, NATURE, V1, P2", "V1", ""}}},
        RefCase{"single_character_1", {"1"}, {{"1", "", ""}}},
        // The source of a year-first reference carries to continuation lines
        // without a comma.
        RefCase{"year_first_then_no_comma",
                {"2005, NATURE, V433, P12", "SOMETHING"},
                {{"2005, NATURE, V433, P12", "NATURE", ""}, {"SOMETHING", "NATURE", ""}}},
        // A carried source passes the trailing-number rule once more.
        RefCase{"carried_source_loses_number_again",
                {"Kim J, 2000, SCI ENG IND 2008 2009", "ANONYMOUS"},
                {{"Kim J, 2000, SCI ENG IND 2008 2009", "SCI ENG IND 2008", ""}, {"ANONYMOUS", "SCI ENG IND", ""}}},
        // An empty line inside the field is a continuation row with no text.
        RefCase{"empty_continuation_row",
                {"Black E, 2004, ANN REV, V38", ""},
                {{"Black E, 2004, ANN REV, V38", "ANN REV", ""}, {"", "ANN REV", ""}}},
        RefCase{"three_blanks_cut", {"Doe J, 2001, J   PHYS, V1"}, {{"Doe J, 2001, J   PHYS, V1", "J", ""}}},
        RefCase{"three_blanks_in_long_source",
                {"Doe J, 2001, JOURNAL OF THINGS   AND OTHER THINGS TOO LONG, V1"},
                {{"Doe J, 2001, JOURNAL OF THINGS   AND OTHER THINGS TOO LONG, V1", "JOURNAL OF THINGS", ""}}},
        RefCase{"two_blanks_kept", {"Doe J, 2001, J  PHYS, V1"}, {{"Doe J, 2001, J  PHYS, V1", "J  PHYS", ""}}},
        // Three blanks that only the 40th character reaches: the fill blanks
        // follow, nothing to cut.
        RefCase{"three_blanks_end_the_stored_source",
                {"Doe J, 2001, ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJK   XYZ, V1"},
                {{"Doe J, 2001, ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJK   XYZ, V1",
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJK", ""}}},
        RefCase{"cr_over_90",
                {long_ref},
                {{long_ref.substr(0, 90), std::string(40, 'J'), ""}}},
        // A wrapped DOI whose line the pre-pass cut is read whole too.
        RefCase{"wrapped_doi_cut",
                {"Green B, 2010, RES POLICY, V39, P1, DOI", "10.1000/" + std::string(92, 'x') + "|||", "yz"},
                {{"Green B, 2010, RES POLICY, V39, P1", "RES POLICY",
                  ("DOI 10.1000/" + std::string(92, 'x') + "yz").substr(0, 90)}}},
        // A reference ending with ", DOI" once the pieces are put together.
        RefCase{"doi_mark_after_join",
                {"Green B, 2010, RES POLICY, V39, P1, D|||", "OI", "10.1000/xyz"},
                {{"Green B, 2010, RES POLICY, V39, P1", "RES POLICY", "DOI 10.1000/xyz"}}},
        // The cut fell just before the line break: no empty extra row.
        RefCase{"cut_before_line_break",
                {"Brown A, 1998, SCIENTOMETRICS, V41|||", "", "Lee C, 1987, NATURE, V1"},
                {{"Brown A, 1998, SCIENTOMETRICS, V41", "SCIENTOMETRICS", ""},
                 {"Lee C, 1987, NATURE, V1", "NATURE", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CitedReferences, KeysFollowTheRecords) {
    CitedRefs p;
    auto rows = p.run({"FN x", "PT J", "AU a", "ER", "", "PT J", "CR A A, 2001, J ONE, V1", "   B B, 2002, J TWO",
                       "AB not a reference", "   not a reference either", "ER", "PT J", "CR C C, 2003, J THREE",
                       "EF"});
    EXPECT_EQ(rows, (std::vector<Row>{{"n2", "A A, 2001, J ONE, V1", "J ONE", ""},
                                      {"n2", "B B, 2002, J TWO", "J TWO", ""},
                                      {"n3", "C C, 2003, J THREE", "J THREE", ""}}));
}

// Only the lines right after "CR " make rows; continuation lines of other
// fields do not, nor a second field's lines once another tag came between.
TEST(CitedReferences, OnlyTheCitedReferenceField) {
    CitedRefs p;
    auto rows = p.run({"PT J", "AB An abstract, with, commas", "   and a second line, also, commas",
                       "CR A A, 2001, J ONE", "NR 1", "   X X, 2009, J NONE", "CR B B, 2002, 12, J TWO"});
    EXPECT_EQ(rows, (std::vector<Row>{{"n1", "A A, 2001, J ONE", "J ONE", ""}, {"n1", "B B, 2002, 12, J TWO", "PATENT", ""}}));
}

TEST(CitedReferences, TableEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases{
        {"no_pt_row", {"FN x", "CR A A, 2001, J ONE, V1"}, {}},
        {"empty_table", {}, {}},
        {"field_ends_the_table", {"PT J", "CR A A, 2001, J ONE, V1", "   B B, 2002, J TWO, V2"},
         {{"n1", "A A, 2001, J ONE, V1", "J ONE", ""}, {"n1", "B B, 2002, J TWO, V2", "J TWO", ""}}},
        // A join at the last row joins an empty value.
        {"doi_mark_on_last_row", {"PT J", "CR A A, 2001, J ONE, V1, DOI"}, {{"n1", "A A, 2001, J ONE, V1", "J ONE", "DOI"}}},
        // A cut piece on the last row keeps its marker: there is nothing to join.
        {"cut_piece_on_last_row", {"PT J", "CR A A, 2001, J ONE|||"}, {{"n1", "A A, 2001, J ONE|||", "J ONE|||", ""}}},
    };
    for (const auto& c : cases) {
        CitedRefs p;
        EXPECT_EQ(p.run(c.lines), c.rows) << c.name;
        EXPECT_TRUE(p.t.alerts.empty()) << c.name << ": " << p.t.alert_text();
    }
}

// Rows of an earlier run go, and every row is undeleted.
TEST(CitedReferences, EmptiesCrFirst) {
    CitedRefs p;
    EXPECT_EQ(p.run({"PT J", "CR A A, 2001, J ONE"}, "cr.dbf"),
              (std::vector<Row>{{"n1", "A A, 2001, J ONE", "J ONE", ""}}));
    rt::Table cr(p.t.rt.con);
    ASSERT_TRUE(cr.open("cr.dbf"));
    ASSERT_EQ(cr.reccount(), 1u);
    cr.go_top();
    EXPECT_FALSE(cr.deleted());
}

}  // namespace
