// Base-map overlay weighting: groups of cr1 by journal key, the seek among
// the labels, weights and counts, the reset of the journals not cited, and
// base maps of other shapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay_fixture.hpp"
#include "vantorel/steps.hpp"

using namespace overlay_test;

namespace {

// cr with the names, the base map, then cleaning and weighting as in a run.
std::vector<Row> run_weighting(TestRuntime& o, const std::vector<std::string>& journals,
                               const std::vector<rt::FieldDef>& layout, const std::vector<Row>& basemap,
                               const std::vector<int>& deleted = {}) {
    make_cr(journals);
    make_citing(layout, basemap, deleted);
    clean_and_weight(o.rt);
    o.rt.clear_all();
    return read_rows(o.console, "overlay.dbf");
}

std::vector<std::string> times(const std::string& name, int n) { return std::vector<std::string>(n, name); }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Row not_cited_values = {{"citedj", ""},  {"cluster", "1000"}, {"blondel", "1000"}, {"weight", "0.01"},
                              {"npubl", "0"},  {"red", "235"},      {"blue", "235"},     {"green", "235"}};

void expect_values(const Row& row, const Row& want) {
    for (const auto& [k, v] : want) EXPECT_EQ(row.at(k), v) << "field " << k << " of id " << row.at("id");
}

}  // namespace

TEST(OverlayWeight, CountsGroupsAndWeightsWithLogBase4) {
    TestRuntime o;
    const auto rows = run_weighting(
        o,
        concat({times("SCIENTOMETRICS", 3), times("NATURE", 7), times("Science", 15), times("RES POLICY", 2),
                times("NOT ON MAP", 4)}),
        basemap_layout(),
        {journal(1, "SCIENTOMETRICS"), journal(2, "NATURE"), journal(3, "SCIENCE"), journal(4, "RES POLICY"),
         journal(5, "J DOC")});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(o.alert_text(), "");
    // Cited: weight and count set, everything else as the base map had it.
    const Row kept = {{"cluster", "3"}, {"blondel", "7"}, {"red", "10"}, {"blue", "20"}, {"green", "30"}};
    expect_values(rows[0], {{"citedj", "SCIENTOMETRICS"}, {"weight", "1.00"}, {"npubl", "3"}});
    expect_values(rows[1], {{"citedj", "NATURE"}, {"weight", "1.50"}, {"npubl", "7"}});
    expect_values(rows[2], {{"citedj", "SCIENCE"}, {"weight", "2.00"}, {"npubl", "15"}});
    expect_values(rows[3], {{"citedj", "RES POLICY"}, {"weight", "0.79"}, {"npubl", "2"}});
    for (int i = 0; i < 4; ++i) expect_values(rows[i], kept);
    // Not cited: reset; id, title and position stay.
    expect_values(rows[4], not_cited_values);
    expect_values(rows[4], {{"id", "5"}, {"title", "TITLE OF J DOC"}});
}

TEST(OverlayWeight, OneJournalInTwoLetterCasesAddsTheCountsOfBothGroups) {
    // "J INFORMETR" < "J INTERNET" < "J Informetr" in byte order: the two
    // forms of one journal form two groups with other names between them.
    TestRuntime o;
    const auto rows = run_weighting(
        o, concat({times("J Informetr", 2), times("J INTERNET", 2), times("J INFORMETR", 3)}), basemap_layout(),
        {journal(1, "J INFORMETR"), journal(2, "J INTERNET")});
    expect_values(rows[0], {{"npubl", "5"}, {"weight", "1.29"}});   // ln 6 / ln 4
    expect_values(rows[1], {{"npubl", "2"}, {"weight", "0.79"}});
}

TEST(OverlayWeight, NeighbouringNamesThatAgreeInTheirFirst20CharactersFormOneGroup) {
    TestRuntime o;
    const auto rows = run_weighting(
        o,
        concat({times("JOURNAL OF THE AMERICAN X", 2), times("JOURNAL OF THE AMERICAN Y", 2),
                times("Journal of the Americ", 2)}),   // upper-cased the same key, and next in order
        basemap_layout(), {journal(1, "JOURNAL OF THE AMERI")});
    expect_values(rows[0], {{"npubl", "6"}, {"weight", "1.40"}});
}

TEST(OverlayWeight, SeekComparesTheKeyOverAtMostTheLabelWidth) {
    // Labels shorter than 20 are found only by the same name (letter case
    // aside); labels of 20 and more by every name whose first 20 agree.
    {
        TestRuntime o;
        std::vector<rt::FieldDef> layout = basemap_layout();
        layout[1] = chr("citedj", 30);
        const auto rows = run_weighting(
            o, concat({times("NATURE GENETICS", 2), times("CELL", 3), times("PHYSICAL REVIEW LETTERS", 4)}),
            layout,
            {journal(1, "NATURE"), journal(2, "Cell"), journal(3, "PHYSICAL REVIEW LETTXXXXX"),
             journal(4, "nature genetics")});
        expect_values(rows[0], not_cited_values);
        expect_values(rows[1], {{"citedj", "Cell"}, {"npubl", "3"}});
        expect_values(rows[2], {{"citedj", "PHYSICAL REVIEW LETTXXXXX"}, {"npubl", "4"}});
        expect_values(rows[3], {{"citedj", "nature genetics"}, {"npubl", "2"}});
    }
    {
        // citedj 10 wide: a label that fills the field is found by every name
        // that begins with it, and the groups of two such names (two keys)
        // add up; a shorter label only by the same name.
        TestRuntime o;
        std::vector<rt::FieldDef> layout = basemap_layout();
        layout[1] = chr("citedj", 10);
        const auto rows = run_weighting(
            o, concat({times("PHYS REV LETT", 2), times("PHYS REV LETTERS", 3), times("PHYS REV", 3)}), layout,
            {journal(1, "PHYS REV L"), journal(2, "PHYS")});
        expect_values(rows[0], {{"npubl", "5"}, {"weight", "1.29"}});
        expect_values(rows[1], not_cited_values);
    }
}

TEST(OverlayWeight, OfTwoEqualLabelsOnlyTheFirstIsWeighted) {
    TestRuntime o;
    const auto rows = run_weighting(o, times("SCIENCE", 2), basemap_layout(),
                                    {journal(1, "Science"), journal(2, "SCIENCE")});
    expect_values(rows[0], {{"citedj", "Science"}, {"npubl", "2"}});
    expect_values(rows[1], not_cited_values);
}

TEST(OverlayWeight, EmptyCr1LeavesEveryJournalNotCited) {
    TestRuntime o;
    const auto rows = run_weighting(o, {}, basemap_layout(), {journal(1, "A"), journal(2, "B")});
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) expect_values(r, not_cited_values);
    EXPECT_EQ(o.alert_text(), "");
}

TEST(OverlayWeight, LeavesOverlayUnindexedAtEndOfFileInArea3) {
    TestRuntime o;
    make_cr(times("B", 2));
    make_citing(basemap_layout(), {journal(1, "B"), journal(2, "A")});
    clean_and_weight(o.rt);
    EXPECT_EQ(o.rt.selected(), 3);
    rt::Table& overlay = o.rt.area(3);
    EXPECT_TRUE(overlay.eof());
    overlay.go_top();
    EXPECT_EQ(overlay.recno(), 1u);   // physical order, not label order
    EXPECT_TRUE(o.rt.area(1).eof());
    EXPECT_TRUE(o.rt.area(2).is_open());
}

TEST(OverlayWeight, WeightWithoutDecimalsHoldsWholeNumbers) {
    TestRuntime o;
    std::vector<rt::FieldDef> layout = basemap_layout();
    layout[5] = num("weight", 4, 0);
    const auto rows = run_weighting(o, concat({times("A", 2), times("B", 3)}), layout,
                                    {journal(1, "A"), journal(2, "B"), journal(3, "C")});
    expect_values(rows[0], {{"weight", "1"}, {"npubl", "2"}});    // 0.79
    expect_values(rows[1], {{"weight", "1"}, {"npubl", "3"}});    // 1.00
    expect_values(rows[2], {{"weight", "0"}, {"npubl", "0"}, {"cluster", "1000"}});
}

TEST(OverlayWeight, DeletedRecordsAndExtraFieldsAreCarriedThrough) {
    // Fields in another order, other widths, and two fields of the user's own.
    TestRuntime o;
    const std::vector<rt::FieldDef> layout = {chr("note", 6),       num("green", 5),   chr("title", 30),
                                              num("npubl", 9),      chr("citedj", 25), num("x", 8, 3),
                                              num("y", 8, 3),       num("id", 4),      num("weight", 7, 3),
                                              num("cluster", 5),    num("blondel", 5), num("red", 4),
                                              num("blue", 4),       num("rank", 6, 1)};
    std::vector<Row> basemap = {journal(1, "A"), journal(2, "B"), journal(3, "C")};
    for (auto& r : basemap) {
        r["note"] = "n" + r["id"];
        r["rank"] = "12.5";
    }
    make_cr(concat({times("A", 3), times("C", 2)}));
    make_citing(layout, basemap, {0, 1});
    const std::string citing_before = read_file("citing.dbf");
    clean_and_weight(o.rt);
    o.rt.clear_all();
    EXPECT_EQ(read_file("citing.dbf"), citing_before);   // the base map is only read

    rt::Table overlay(o.console);
    ASSERT_TRUE(overlay.open("overlay.dbf"));
    ASSERT_EQ(overlay.fields().size(), layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
        EXPECT_EQ(overlay.fields()[i].name, rt::upper(layout[i].name));
        EXPECT_EQ(overlay.fields()[i].type, layout[i].type);
        EXPECT_EQ(overlay.fields()[i].width, layout[i].width);
        EXPECT_EQ(overlay.fields()[i].dec, layout[i].dec);
    }
    overlay.close();
    const auto rows = read_rows(o.console, "overlay.dbf");
    expect_values(rows[0], {{"*", "1"}, {"npubl", "3"}, {"weight", "1.000"}, {"note", "n1"}, {"rank", "12.5"}});
    expect_values(rows[1], {{"*", "1"}, {"npubl", "0"}, {"weight", "0.010"}, {"note", "n2"}, {"green", "235"}});
    expect_values(rows[2], {{"npubl", "2"}, {"weight", "0.792"}, {"note", "n3"}, {"red", "10"}});
    EXPECT_EQ(rows[2].count("*"), 0u);
}

TEST(OverlayWeight, ACitedRecordDiffersFromTheBaseMapOnlyInWeightAndCount) {
    TestRuntime o;
    make_cr(times("A", 2));
    make_citing(basemap_layout(), {journal(1, "A")});
    clean_and_weight(o.rt);
    o.rt.clear_all();
    const std::string before = read_file("citing.dbf"), after = read_file("overlay.dbf");
    ASSERT_EQ(before.size(), after.size());
    // Header identical apart from the date (bytes 1-3); the record differs in
    // the bytes of WEIGHT (offset 1+5+20+100+9+9 = 144, 6 wide) and NPUBL (150, 7).
    const std::size_t header = 32 + 12 * 32 + 1;
    EXPECT_EQ(before.substr(4, header - 4), after.substr(4, header - 4));
    for (std::size_t i = header; i < before.size(); ++i) {
        const std::size_t off = i - header;
        const bool in_weight_or_npubl = off >= 144 && off < 157;
        if (!in_weight_or_npubl) {
            EXPECT_EQ(before[i], after[i]) << "record byte " << off;
        }
    }
    EXPECT_EQ(after.substr(header + 144, 13), "  0.79      2");
}

// A field too narrow for what the overlay stores there: one alert naming
// the base map and the field (the check's for the numbers fixed in advance,
// the weighting's for a count), then blanks where a number did not fit.
TEST(OverlayWeight, FieldsTooNarrowForTheNumbersStoredAreToldOnceAndLeftBlank) {
    struct NarrowCase {
        const char* name;
        std::vector<rt::FieldDef> changed;
        std::string alert;
        Row cited, not_cited;   // the values of A (cited 12 times) and of B (not cited)
    };
    const std::string map = "The base map citing.dbf has ";
    const std::vector<NarrowCase> cases = {
        {"cluster too narrow for 1000",
         {num("cluster", 3)},
         map + "a field CLUSTER too narrow for the number 1000 that the overlay stores there",
         {{"cluster", "3"}, {"npubl", "12"}},
         {{"cluster", ""}, {"blondel", "1000"}, {"npubl", "0"}, {"red", "235"}}},
        {"cluster with a decimal, red too narrow for 235",
         {num("cluster", 4, 1), num("red", 2)},
         map + "fields too narrow for the numbers that the overlay stores there: CLUSTER (1000), RED (235)",
         {{"cluster", "3.0"}, {"red", "10"}},
         {{"cluster", ""}, {"red", ""}, {"blue", "235"}}},
        {"npubl too narrow for the counts",
         {num("npubl", 1)},
         map + "a field NPUBL too narrow for the number 12 that the overlay stores there",
         {{"npubl", ""}, {"weight", "1.85"}, {"cluster", "3"}},
         {{"npubl", "0"}, {"cluster", "1000"}, {"weight", "0.01"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rt::FieldDef> layout = basemap_layout();
        for (const auto& changed : c.changed)
            for (auto& f : layout)
                if (f.name == changed.name) f = changed;
        // C, cited 10 times, is a second count too wide for a narrow npubl.
        const std::vector<std::string> cr = concat({times("A", 12), times("C", 10)});
        const std::vector<Row> basemap = {journal(1, "A"), journal(2, "B"), journal(3, "C")};
        {
            TestRuntime o;   // Ignore: the run goes on to its end
            const auto rows = run_weighting(o, cr, layout, basemap);
            ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
            EXPECT_EQ(o.alerts[0].what, c.alert);
            EXPECT_EQ(o.alerts[0].file, "citing.dbf");
            ASSERT_EQ(rows.size(), 3u);
            expect_values(rows[0], c.cited);
            expect_values(rows[1], c.not_cited);
            expect_values(rows[1], {{"citedj", ""}});
            ASSERT_NO_THROW(vantorel::write_map_file(o.rt));
            ASSERT_NO_THROW(vantorel::report_diversity(o.rt));
            EXPECT_EQ(o.alerts.size(), 1u) << o.alert_text();
        }
        {
            TestRuntime o(rt::Choice::Abort);
            make_cr(cr);
            make_citing(layout, basemap);
            EXPECT_THROW(clean_and_weight(o.rt), rt::AbortRun);
            EXPECT_EQ(o.alerts.size(), 1u);
        }
    }
}

TEST(OverlayWeight, EmptyBaseMapIsNoError) {
    TestRuntime o;
    const auto rows = run_weighting(o, times("A", 2), basemap_layout(), {});
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(o.alert_text(), "");
}

TEST(OverlayWeight, AGroupThatReachesTheEndOfCr1EndsThere) {
    // A cr1 of blank names, which the cleaning never leaves: the key read at
    // end of file (20 blanks) equals the group's, and the group still ends.
    TestRuntime o;
    make_table("cr1.dbf", cr_layout(), {{{"nr", "n1"}}, {{"nr", "n2"}}});
    make_citing(basemap_layout(), {journal(1, "A")});
    o.rt.select(1);
    rt::Table& cr1 = o.rt.use("cr1");
    const rt::Fld jcr = cr1.field("journalcr");
    cr1.index_on("jcr", [jcr](const rt::Table& t) { return t.str(jcr); }, 40);
    vantorel::weight_overlay(o.rt, vantorel::check_base_map(o.rt));
    EXPECT_TRUE(o.rt.area(1).eof());
    EXPECT_EQ(o.alert_text(), "");
}
