// Pass 1: one `core` row per record with its key and single-line fields.
#include <gtest/gtest.h>

#include "import_fixture.hpp"
#include "isi/phases.hpp"

using namespace import_test;

namespace {

const std::vector<std::string> core_fields{"nr", "la", "dt", "sn", "pu", "tc", "bp", "ep", "pg", "j9",
                                           "py", "pd", "vl", "is", "ut", "rp", "de", "nref"};
const std::vector<std::string> pass2_fields{"ti", "so", "ab", "wc", "sc", "id", "fu", "fx", "pmid"};

struct Pass1 {
    ImportRuntime t;

    // `leftover`: a table that keeps a row of an earlier run.
    std::vector<Row> run(const std::vector<std::string>& lines, const std::vector<std::string>& fields = {"nr"},
                         const std::string& leftover = "") {
        tables_with_data(t.rt.con, lines, leftover);
        isi::pass1(t.rt);
        t.rt.clear_all();
        return read_rows(t.rt.con, "core.dbf", fields);
    }
};

std::vector<std::string> keys(const std::vector<Row>& rows) {
    std::vector<std::string> k;
    for (const auto& r : rows) k.push_back(r[0]);
    return k;
}

TEST(Pass1, OneRowPerRecordWithEveryField) {
    Pass1 p;
    const std::vector<std::string> record{
        "PT J",      "AU Kim, S",        "TI Supervenience", "   and causation", "LA English",
        "DT Article", "RP Kim, S (reprint author), Univ Wisconsin, Madison, WI 53706 USA.",
        "CR Eells E, 1991, PROBABILISTIC CAUSAL", "NR 13",    "TC 1",     "PU KLUWER ACADEMIC PUBL",
        "SN 0039-7857", "J9 SYNTHESE",   "PD MAR",          "PY 2000",  "VL 122",  "IS 3",
        "BP 245",    "EP 259",           "PG 15",           "DE causation; supervenience",
        "UT WOS:000086967200001", "ER",  ""};
    std::vector<std::string> lines{"FN Thomson Reuters Web of Science", "VR 1.0"};
    for (int i = 0; i < 3; ++i) lines.insert(lines.end(), record.begin(), record.end());
    lines.push_back("EF");

    auto rows = p.run(lines, core_fields);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(keys(rows), (std::vector<std::string>{"n1", "n2", "n3"}));
    EXPECT_EQ(rows[2], (Row{"n3", "English", "Article", "0039-7857", "KLUWER ACADEMIC PUBL", "1", "245", "259",
                            "15", "SYNTHESE", "2000", "MAR", "122", "3", "WOS:000086967200001",
                            "Kim, S (reprint author), Univ Wisconsin, Madison, WI 53706 USA.",
                            "causation; supervenience", "13"}));
    // What pass 2 fills stays blank.
    for (const auto& r : read_rows(p.t.rt.con, "core.dbf", pass2_fields))
        for (const auto& v : r) EXPECT_EQ(v, "");
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

// Each value is the tag line's value cut to the field's width, leading blanks
// included; the counts are the number the value begins with.
struct FieldCase {
    const char* name;
    std::vector<std::string> lines;   // lines of the record
    std::string field;                // the core field it fills
    std::string stored;               // stored value (trailing blanks aside)
};
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class Pass1Field : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Pass1Field, StoresTheTagLineValue) {
    const FieldCase& c = GetParam();
    Pass1 p;
    std::vector<std::string> lines{"PT J"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.push_back("ER");
    auto rows = p.run(lines, {c.field});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.stored);
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

const std::string s300 = std::string(150, 'x') + std::string(150, 'y');

// A line of 40 pieces of 100 characters each, as the pre-pass cuts it.
std::string piece(int k) { return std::string(97, char('a' + k % 26)) + std::to_string(100 + k); }
std::vector<std::string> many_pieces(const std::string& tag) {
    std::vector<std::string> lines;
    for (int k = 0; k < 40; ++k) lines.push_back((k == 0 ? tag : "   ") + piece(k) + (k < 39 ? "|||" : ""));
    return lines;
}
const std::string many_pieces_text = [] {
    std::string s;
    for (int k = 0; k < 40; ++k) s += piece(k);
    return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, Pass1Field,
    ::testing::Values(
        FieldCase{"la_cut", {"LA EnglishAndMore"}, "la", "EnglishAnd"},
        FieldCase{"pg_cut", {"PG 1234"}, "pg", "123"},
        FieldCase{"is_cut", {"IS 123456"}, "is", "12345"},
        FieldCase{"ut_cut", {"UT WOS:000086967200001 and more text"}, "ut", "WOS:000086967200001 and more t"},
        FieldCase{"leading_blanks_kept", {"VL   12"}, "vl", "  12"},
        FieldCase{"empty_value", {"LA "}, "la", ""},
        FieldCase{"missing_tag_blank", {"XX English"}, "la", ""},
        FieldCase{"tc_plain", {"TC 12"}, "tc", "12"},
        FieldCase{"tc_leading_blanks", {"TC    12"}, "tc", "12"},
        FieldCase{"tc_tab", {"TC \t12"}, "tc", "12"},
        FieldCase{"tc_number_then_text", {"TC 12 times"}, "tc", "12"},
        FieldCase{"tc_no_digits", {"TC many"}, "tc", "0"},
        FieldCase{"tc_half_up", {"TC 12.5"}, "tc", "13"},
        FieldCase{"tc_half_away_negative", {"TC -2.5"}, "tc", "-3"},
        FieldCase{"tc_empty", {"TC "}, "tc", "0"},
        FieldCase{"tc_missing", {"NR 4"}, "tc", "0"},
        FieldCase{"tc_largest", {"TC 999999"}, "tc", "999999"},
        FieldCase{"nref_missing", {"TC 4"}, "nref", "0"},
        FieldCase{"nref_plain", {"NR 40"}, "nref", "40"},
        // Continuation rows never match a tag.
        FieldCase{"continuation_ignored", {"   LA English"}, "la", ""},
        // A tag that ends the record's lines but is not "PT " changes nothing.
        FieldCase{"other_tag", {"ER"}, "la", ""},
        // A value over 254 characters (it came in pieces) is cut to the width.
        FieldCase{"rp_many_pieces", many_pieces("RP "), "rp", many_pieces_text.substr(0, 254)},
        FieldCase{"de_cut_254", {"DE " + s300.substr(0, 150) + "|||", "   " + s300.substr(150)}, "de",
                  s300.substr(0, 254)}),
    [](const auto& info) { return std::string(info.param.name); });

// A line that the pre-pass cut is stored whole, without the marker.
TEST(Pass1, CutLinesAreReadWhole) {
    Pass1 p;
    const std::string rp1(100, 'r'), rp2 = "Univ Wisconsin, Madison, WI 53706 USA.";
    const std::string de1(100, 'd');
    auto rows = p.run({"PT J", "RP " + rp1 + "|||", "   " + rp2, "   Second address line", "DE " + de1 + "|||",
                       "   ", "TC 3", "PY 2000|||", "ER"},
                      {"rp", "de", "tc", "py"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Row{rp1 + rp2, de1, "3", "2000|||"}));
}

TEST(Pass1, RecordStartRules) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases{
        {"no_pt_row", {"FN x", "VR 1.0", "AU a", "ER"}, {}},
        {"empty_table", {}, {}},
        {"last_row_pt", {"PT J", "AU a", "ER", "PT J"}, {"n1"}},
        {"only_pt", {"PT J"}, {}},
        {"two_pt_rows", {"PT J", "PT J", "LA German", "ER"}, {"n1", "n2"}},
        // "PT" elsewhere in a tag above the first record opens a record too.
        {"pt_elsewhere_in_header", {"XPT header", "LA French", "PT J", "LA German"}, {"n1", "n2"}},
        {"header_lines_skipped", {"FN x", "LA French", "VR 1.0", "PT J", "LA German", "ER"}, {"n1"}},
    };
    for (const auto& c : cases) {
        Pass1 p;
        auto rows = p.run(c.lines, {"nr"});
        EXPECT_EQ(keys(rows), c.keys) << c.name;
        EXPECT_TRUE(p.t.alerts.empty()) << c.name << ": " << p.t.alert_text();
    }
}

TEST(Pass1, RecordValuesStayInTheirRecord) {
    Pass1 p;
    auto rows = p.run({"FN x", "LA French", "PT J", "PT J", "LA German", "TC 5", "NR 2", "LA Dutch", "ER", "",
                       "PT J", "TC 7", "ER", "EF"},
                      {"nr", "la", "tc", "nref"});
    EXPECT_EQ(rows, (std::vector<Row>{{"n1", "", "0", "0"}, {"n2", "Dutch", "5", "2"}, {"n3", "", "7", "0"}}));
}

TEST(Pass1, KeysHaveNoBlanks) {
    Pass1 p;
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.insert(lines.end(), {"PT J", "ER"});
    auto rows = p.run(lines, {"nr"});
    ASSERT_EQ(rows.size(), 100u);
    EXPECT_EQ(rows[9][0], "n10");
    EXPECT_EQ(rows[99][0], "n100");
    rt::Table core(p.t.rt.con);
    ASSERT_TRUE(core.open("core.dbf"));
    core.go_to(100);
    EXPECT_EQ(core.str(core.field("nr")), "n100    ");
}

// Rows of an earlier run go; the new rows are all undeleted.
TEST(Pass1, EmptiesCoreFirst) {
    Pass1 p;
    EXPECT_EQ(keys(p.run({"PT J", "ER"}, {"nr"}, "core.dbf")), (std::vector<std::string>{"n1"}));
}

// Counts that do not fit their fields: the too-long alert; Ignore leaves the
// field blank (reading 0) and the pass goes on.
TEST(Pass1, CountTooWideRaisesTheAlert) {
    struct Case {
        std::string line, field;
    };
    for (const Case& c : {Case{"TC 1000000", "tc"}, Case{"TC -100000", "tc"}, Case{"NR 100000", "nref"},
                          Case{"NR 99999.5", "nref"}}) {
        Pass1 p;
        auto rows = p.run({"PT J", c.line, "LA English", "ER", "PT J", "TC 2", "NR 3"}, {"nr", c.field, "la"});
        ASSERT_EQ(rows.size(), 2u) << c.line;
        EXPECT_EQ(rows[0], (Row{"n1", "", "English"})) << c.line;
        EXPECT_EQ(rows[1][0], "n2") << c.line;
        EXPECT_EQ(p.t.alerts.size(), 1u) << c.line << ": " << p.t.alert_text();
    }
}

}  // namespace
