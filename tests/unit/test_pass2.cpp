// Pass 2: joined fields, the abstract memo, and the rows of `au`, `af` and
// `em` with their positions; export lines that the pre-pass cut are read
// whole.
#include <gtest/gtest.h>

#include "import_fixture.hpp"
#include "isi/phases.hpp"

using namespace import_test;

namespace {

struct Pass2 {
    ImportRuntime t;

    // Pass 1 then pass 2 over `lines` as the rows of `data`; the tables are
    // left open as the pass leaves them when `keep_open`.
    void run(const std::vector<std::string>& lines, const std::string& leftover = "", bool keep_open = false) {
        tables_with_data(t.rt.con, lines, leftover);
        isi::pass1(t.rt);
        t.rt.clear_all();
        isi::pass2(t.rt);
        if (!keep_open) t.rt.clear_all();
    }
    std::vector<Row> rows(const std::string& table, const std::vector<std::string>& fields = {"nr", "au", "aunr"}) {
        return read_rows(t.rt.con, table + ".dbf", fields);
    }
    // The memo texts of `core`, row by row.
    std::vector<std::string> abstracts() {
        rt::Table core(t.rt.con);
        std::vector<std::string> texts;
        if (!core.open("core.dbf")) return texts;
        const rt::Fld ab = core.field("ab");
        for (core.go_top(); !core.eof(); core.skip(1)) texts.push_back(core.memo(ab));
        return texts;
    }
};

std::string pad(const std::string& s, std::size_t n = 210) { return s + std::string(n - s.size(), ' '); }

const std::string x100(100, 'x'), y97(97, 'y');
const std::string s300 = std::string(150, 'a') + std::string(150, 'b');

// ---- joined character fields -----------------------------------------------

struct JoinCase {
    const char* name;
    std::vector<std::string> lines;   // lines of the one record
    std::string field;
    std::string stored;               // as stored, trailing blanks aside
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class Pass2Join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Pass2Join, StoresTheJoinedLines) {
    const JoinCase& c = GetParam();
    Pass2 p;
    std::vector<std::string> lines{"FN Clarivate Analytics Web of Science", "VR 1.0", "PT J"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    lines.insert(lines.end(), {"ER", "", "EF"});
    p.run(lines);
    const auto rows = p.rows("core", {c.field});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], c.stored);
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pass2Join,
    ::testing::Values(
        JoinCase{"one_line", {"TI Supervenience and causation"}, "ti", "Supervenience and causation"},
        // Trailing blanks of a line go; one blank between lines.
        JoinCase{"two_lines", {"TI Supervenience   ", "   and causation"}, "ti", "Supervenience and causation"},
        JoinCase{"leading_blanks_of_a_line_kept", {"TI a", "     b"}, "ti", "a   b"},
        JoinCase{"so", {"SO JOURNAL OF THE AMERICAN", "   SOCIETY"}, "so", "JOURNAL OF THE AMERICAN SOCIETY"},
        JoinCase{"sc", {"SC Science & Technology - Other Topics;", "   Physics"}, "sc",
                 "Science & Technology - Other Topics; Physics"},
        JoinCase{"wc", {"WC Energy & Fuels; Materials Science,", "   Multidisciplinary"}, "wc",
                 "Energy & Fuels; Materials Science, Multidisciplinary"},
        JoinCase{"id", {"ID SOLAR-CELLS; SURFACE", "   PASSIVATION"}, "id", "SOLAR-CELLS; SURFACE PASSIVATION"},
        JoinCase{"fu", {"FU Scientific and Technological", "   Research Council"}, "fu",
                 "Scientific and Technological Research Council"},
        JoinCase{"fx", {"FX This work was supported", "   by a grant."}, "fx", "This work was supported by a grant."},
        // Cut only when stored, to 254 (154 for the source), without a message.
        JoinCase{"cut_254_over_lines", {"TI " + s300.substr(0, 200), "   " + s300.substr(200)}, "ti",
                 (s300.substr(0, 200) + " " + s300.substr(200)).substr(0, 254)},
        JoinCase{"so_one_line_over_154", {"SO " + s300.substr(0, 199)}, "so", s300.substr(0, 154)},
        JoinCase{"so_lines_over_154", {"SO " + s300.substr(0, 100), "   " + s300.substr(100, 100)}, "so",
                 (s300.substr(0, 100) + " " + s300.substr(100, 100)).substr(0, 154)},
        // Around the field's end: what later lines add shows up to the 254th
        // character, not beyond.
        JoinCase{"field_full_then_more", {"TI " + s300.substr(0, 200), "   " + std::string(53, 'c'), "   zzz"}, "ti",
                 s300.substr(0, 200) + " " + std::string(53, 'c')},
        JoinCase{"field_one_short_then_more", {"TI " + s300.substr(0, 200), "   " + std::string(52, 'c'), "   zzz"},
                 "ti", s300.substr(0, 200) + " " + std::string(52, 'c')},
        JoinCase{"field_three_short_then_more", {"TI " + s300.substr(0, 200), "   " + std::string(50, 'c'), "   zzz"},
                 "ti", s300.substr(0, 200) + " " + std::string(50, 'c') + " zz"},
        // An empty value: a leading blank, or nothing at all.
        JoinCase{"empty_tag_line_then_more", {"TI ", "   rest"}, "ti", " rest"},
        JoinCase{"empty_tag_line_alone", {"TI ", "LA English"}, "ti", ""},
        JoinCase{"empty_continuation_adds_nothing", {"TI abc", "   ", "   "}, "ti", "abc"},
        JoinCase{"empty_row_between_lines", {"TI abc", "", "   def"}, "ti", "abc def"},
        // The later occurrence of a tag replaces the earlier one.
        JoinCase{"tag_twice", {"TI first", "   title", "SO S", "TI second"}, "ti", "second"},
        // A cut line reads whole: the pieces glued directly, no marker, no blank.
        JoinCase{"cut_line_glued", {"TI " + x100 + "|||", "   tail", "   second line"}, "ti",
                 x100 + "tail second line"},
        JoinCase{"cut_before_line_break", {"WC " + y97 + "|||", "   ", "   Physics"}, "wc", y97 + " Physics"},
        JoinCase{"cut_twice", {"ID a|||", "   b|||", "   c", "   d"}, "id", "abc d"},
        // Lines of the tags of other phases change nothing here.
        JoinCase{"other_tags_and_their_lines", {"C1 Univ A, X.", "   Univ B, Y.", "CR ref 1", "   ref 2", "TI t"}, "ti",
                 "t"},
        JoinCase{"continuation_of_other_tag_not_joined", {"TI t", "DE k", "   more"}, "ti", "t"}),
    [](const auto& info) { return std::string(info.param.name); });

// Many lines: the stored value is the start of the whole joined text.
TEST(Pass2, JoinOfThousandsOfLines) {
    Pass2 p;
    std::vector<std::string> lines{"PT J", "TI w0"};
    std::string joined = "w0";
    for (int k = 1; k < 5000; ++k) {
        lines.push_back("   w" + std::to_string(k));
        if (joined.size() < 300) joined += " w" + std::to_string(k);
    }
    lines.push_back("ER");
    p.run(lines);
    EXPECT_EQ(p.rows("core", {"ti"}), (std::vector<Row>{{rt::trim_right(joined.substr(0, 254))}}));
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

// ---- the abstract memo ------------------------------------------------------

TEST(Pass2, AbstractMemoTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string memo;
    };
    const std::vector<Case> cases{
        {"one_line", {"AB Short abstract."}, pad("Short abstract.")},
        {"two_lines", {"AB First line.   ", "   Second line."}, "First line. " + pad("Second line.")},
        {"empty_last_line", {"AB Text.", "   "}, "Text." + std::string(211, ' ')},
        {"empty_tag_line", {"AB "}, std::string(210, ' ')},
        {"empty_tag_line_then_more", {"AB ", "   more"}, " " + pad("more")},
        {"no_abstract", {"TI t"}, ""},
        {"tag_twice", {"AB old", "   lines", "TI t", "AB new"}, pad("new")},
        // A line cut by the pre-pass is one line of the abstract, filled
        // with blanks as a line that was not cut.
        {"cut_last_line", {"AB First.", "   " + x100 + "|||", "   end"}, "First. " + pad(x100 + "end")},
        {"cut_line_longer_than_a_row",
         {"AB " + x100 + "|||", "   " + x100 + "|||", "   " + x100 + "|||", "   " + y97 + "|||", "   "},
         x100 + x100 + x100 + y97},
        {"cut_first_line", {"AB " + y97 + "|||", "   z", "   Next."}, y97 + "z " + pad("Next.")},
    };
    for (const Case& c : cases) {
        Pass2 p;
        std::vector<std::string> lines{"PT J"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("ER");
        p.run(lines);
        EXPECT_EQ(p.abstracts(), std::vector<std::string>{c.memo}) << c.name;
        EXPECT_TRUE(p.t.alerts.empty()) << c.name << ": " << p.t.alert_text();
    }
}

// The memo is written after every line that the join reads (a cut line
// counting as one): over its old text while it fits the blocks that one
// holds with both end marks, else at the next free block, the old blocks
// left as they are. core.dbt byte for byte.
TEST(Pass2, MemoFileGrowsLineByLine) {
    Pass2 p;
    const std::string a(100, 'A'), b(150, 'B'), c(97, 'C'), d(50, 'D'), e(10, 'E'), f(20, 'F');
    p.run({"PT J", "AB " + a, "   " + b, "   " + c + "|||", "   " + d, "   " + e, "ER", "PT J", "AB " + f, "ER"});

    // Texts as written, in order.
    const std::string w1 = pad(a);                                    // 210: block 1
    const std::string w2 = a + " " + pad(b);                          // 311: over it
    const std::string w3 = a + " " + b + " " + pad(c + d);            // 462: over it
    const std::string w4 = a + " " + b + " " + c + d + " " + pad(e);  // 610: blocks 2-3
    const std::string w5 = pad(f);                                    // 210: block 4
    std::string expected(2048 + w5.size() + 2, '\0');
    auto put = [&](std::size_t at, const std::string& text) {
        expected.replace(at, text.size() + 2, text + "\x1A\x1A");
    };
    put(512, w1);
    put(512, w2);
    put(512, w3);
    put(1024, w4);
    put(2048, w5);
    expected[0] = 5;   // the next free block

    EXPECT_EQ(read_file("core.dbt"), expected);
    EXPECT_EQ(p.rows("core", {"ab"}), (std::vector<Row>{{"         2"}, {"         4"}}));
    EXPECT_EQ(p.abstracts(), (std::vector<std::string>{w4, w5}));
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

// ---- author, full-name and e-mail rows ---------------------------------------

TEST(Pass2, ListRowsWithTheirPositions) {
    Pass2 p;
    const std::string long_name = std::string(70, 'n') + ", " + std::string(20, 'm');
    p.run({"FN Clarivate Analytics Web of Science", "VR 1.0",
           "PT J", "AU Kim, S", "   Lee, J  ", "   Park, H", "AF Kim, Sungho", "   Lee, Jae", "   Park, Hyun",
           "EM kim@a.edu; lee@b.edu", "   park@c.edu", "ER", "",
           "PT J", "TI no authors", "ER", "",
           "PT J", "AU " + long_name, "EM " + long_name, "ER", "EF"});
    EXPECT_EQ(p.rows("au"), (std::vector<Row>{{"n1", "Kim, S", "1"},
                                             {"n1", "Lee, J", "2"},
                                             {"n1", "Park, H", "3"},
                                             {"n3", long_name.substr(0, 80), "1"}}));
    EXPECT_EQ(p.rows("af"),
              (std::vector<Row>{{"n1", "Kim, Sungho", "1"}, {"n1", "Lee, Jae", "2"}, {"n1", "Park, Hyun", "3"}}));
    // An e-mail line is not split at ";".
    EXPECT_EQ(p.rows("em"), (std::vector<Row>{{"n1", "kim@a.edu; lee@b.edu", "1"},
                                             {"n1", "park@c.edu", "2"},
                                             {"n3", long_name.substr(0, 80), "1"}}));
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

TEST(Pass2, ListEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // lines of the one record
        std::vector<Row> au;              // au, aunr
    };
    const std::vector<Case> cases{
        // A second block of the tag starts again at 1.
        {"second_block", {"AU a", "   b", "TI t", "AU c", "   d"}, {{"a", "1"}, {"b", "2"}, {"c", "1"}, {"d", "2"}}},
        // An empty continuation row is a row with a blank value.
        {"empty_continuation", {"AU a", "   ", "   b"}, {{"a", "1"}, {"", "2"}, {"b", "3"}}},
        {"empty_row_after_the_lines", {"AU a", "", "TI t"}, {{"a", "1"}, {"", "2"}}},
        {"empty_tag_line", {"AU ", "TI t"}, {{"", "1"}}},
        {"empty_list", {"AU ;;", "   ; ;"}, {{";;", "1"}, {"; ;", "2"}}},
        // A line cut by the pre-pass gives one row; the next line the next position.
        {"cut_line_one_row", {"AU " + y97 + "|||", "   z", "   b"}, {{(y97 + "z").substr(0, 80), "1"}, {"b", "2"}}},
        {"cut_short_line", {"AU Kim, |||", "   S", "   Lee, J"}, {{"Kim, S", "1"}, {"Lee, J", "2"}}},
        {"cut_before_line_break", {"AU Kim, S|||", "   ", "   Lee, J"}, {{"Kim, S", "1"}, {"Lee, J", "2"}}},
    };
    for (const Case& c : cases) {
        Pass2 p;
        std::vector<std::string> lines{"PT J"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("ER");
        p.run(lines);
        EXPECT_EQ(p.rows("au", {"au", "aunr"}), c.au) << c.name;
        for (const auto& r : p.rows("au", {"nr"})) EXPECT_EQ(r[0], "n1") << c.name;
        EXPECT_TRUE(p.rows("af").empty()) << c.name;
        EXPECT_TRUE(p.t.alerts.empty()) << c.name << ": " << p.t.alert_text();
    }
}

// Hundreds of names on one export line, which the pre-pass cut into many
// pieces: one row, cut to 80 characters.
TEST(Pass2, HundredsOfNamesOnOneLine) {
    Pass2 p;
    std::string names;
    for (int k = 0; k < 400; ++k) names += "Name" + std::to_string(k) + ", A; ";
    std::vector<std::string> lines{"PT J"};
    for (std::size_t at = 0; at < names.size(); at += 100)
        lines.push_back((at ? "   " : "AF ") + names.substr(at, 100) + (at + 100 < names.size() ? "|||" : ""));
    lines.insert(lines.end(), {"   Last, Z", "ER"});
    p.run(lines);
    EXPECT_EQ(p.rows("af"), (std::vector<Row>{{"n1", rt::trim_right(names.substr(0, 80)), "1"}, {"n1", "Last, Z", "2"}}));
    EXPECT_TRUE(p.t.alerts.empty()) << p.t.alert_text();
}

// Rows go to the record of their lines: header lines belong to none, two
// "PT " rows in a row leave a record without rows, and a "PT " row at the
// end of the table starts none.
TEST(Pass2, RecordsFollowThePtRows) {
    Pass2 p;
    p.run({"FN x", "AU header", "TI header", "VR 1.0", "PT J", "PT J", "AU b", "TI second", "ER", "PT J", "AU c",
           "AB third", "ER", "PT J"});
    EXPECT_EQ(p.rows("au"), (std::vector<Row>{{"n2", "b", "1"}, {"n3", "c", "1"}}));
    EXPECT_EQ(p.rows("core", {"nr", "ti"}), (std::vector<Row>{{"n1", ""}, {"n2", "second"}, {"n3", ""}}));
    EXPECT_EQ(p.abstracts(), (std::vector<std::string>{"", "", pad("third")}));
}

TEST(Pass2, NoRecordStartWritesNothing) {
    Pass2 p;
    p.run({"FN x", "AU a", "AF a", "EM a", "TI t", "AB a"}, "", true);
    for (const char* table : {"au", "af", "em", "core"}) EXPECT_TRUE(p.rows(table, {"nr"}).empty()) << table;
    EXPECT_TRUE(testing_support::read_file("au.idx").size() > 0);
    EXPECT_EQ(p.t.rt.area(4).path(), "af.dbf");
    EXPECT_TRUE(p.t.rt.area(4).eof());
    p.t.rt.clear_all();
    EXPECT_EQ(read_file("core.dbt").size(), 4u);   // no text written
}

// The lists are emptied first; rows of an earlier run go.
TEST(Pass2, EmptiesTheListTablesFirst) {
    for (const char* table : {"au.dbf", "af.dbf", "em.dbf"}) {
        Pass2 p;
        p.run({"PT J", "AU a", "AF a", "EM a", "ER"}, table);
        EXPECT_EQ(p.rows(std::string(table).substr(0, 2)), (std::vector<Row>{{"n1", "a", "1"}})) << table;
        rt::Table t(p.t.rt.con);
        ASSERT_TRUE(t.open(table));
        EXPECT_EQ(t.reccount(), 1u) << table << ": the deleted row was packed away";
    }
}

// The index `au` on `af`: the full names in byte order, ties in record order;
// `af` is left in that order.
TEST(Pass2, IndexAuOnAf) {
    Pass2 p;
    p.run({"PT J", "AF Lee, J", "   Kim, S", "ER", "PT J", "AF Kim, S", "   Abe, T", "ER"}, "", true);
    rt::Table& af = p.t.rt.area(4);
    const rt::Fld nr = af.field("nr"), au = af.field("au");
    std::vector<Row> walked;
    for (af.go_top(); !af.eof(); af.skip(1)) walked.push_back({rt::trim_right(af.str(au)), rt::trim_right(af.str(nr))});
    EXPECT_EQ(walked, (std::vector<Row>{{"Abe, T", "n2"}, {"Kim, S", "n1"}, {"Kim, S", "n2"}, {"Lee, J", "n1"}}));
    EXPECT_TRUE(af.seek("Kim, S"));
    EXPECT_EQ(af.str(nr), "n1      ");
    EXPECT_EQ(af.key().size(), 80u);
    p.t.rt.clear_all();
}

// Position 10000 does not fit the four digits of `aunr`: the alert, and
// after Ignore that row's position is blank and the pass goes on.
TEST(Pass2, TenThousandAuthorLines) {
    Pass2 p;
    std::vector<std::string> lines{"PT J", "AU a1"};
    for (int k = 2; k <= 10000; ++k) lines.push_back("   a" + std::to_string(k));
    lines.insert(lines.end(), {"TI after", "ER", "PT J", "AU b", "ER"});
    p.run(lines);
    const auto rows = p.rows("au");
    ASSERT_EQ(rows.size(), 10001u);
    EXPECT_EQ(rows[9998], (Row{"n1", "a9999", "9999"}));
    EXPECT_EQ(rows[9999], (Row{"n1", "a10000", ""}));
    EXPECT_EQ(rows[10000], (Row{"n2", "b", "1"}));
    EXPECT_EQ(p.rows("core", {"ti"})[0][0], "after");
    ASSERT_EQ(p.t.alerts.size(), 1u) << p.t.alert_text();
    EXPECT_EQ(p.t.alerts[0].file, "au.dbf");
    EXPECT_NE(p.t.alerts[0].what.find("AUNR"), std::string::npos) << p.t.alerts[0].what;
}

}  // namespace
