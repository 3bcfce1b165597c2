// Cited-journal cleaning: which names of `cr` reach `cr1`, in which order,
// and what is left of `cr` on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overlay_fixture.hpp"
#include "runtime/files.hpp"
#include "vantorel/steps.hpp"

using namespace overlay_test;

namespace {

std::vector<std::string> column(const std::vector<Row>& rows, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.at(name));
    return out;
}

// Each name with whether it reaches cr1 (every case is cited twice unless
// its name says otherwise, so only the rule under test decides).
struct Case {
    const char* journal;
    int times;
    bool kept;
};

const std::vector<Case> cases = {
    {"SCIENTOMETRICS", 2, true},
    {"V41", 2, false},                      // volume number
    {"V9 AND MORE TEXT", 2, false},         // "V" + digit, whatever follows
    {"V0 JOURNAL", 2, true},                // digit 0 is no volume
    {"VA JOURNAL", 2, true},
    {"V JOURNAL", 2, true},
    {"v1 lower", 2, true},
    {"   LEADING BLANKS", 2, false},        // cut to all blanks
    {"", 2, false},                         // blank name
    {"(PAREN", 2, false},
    {"*STAR", 2, false},
    {"-HYPHEN", 2, false},
    {".DOT", 2, false},
    {"@AT", 2, false},
    {"3 BIOTECH", 2, true},                 // digits stay
    {"[BRACKET", 2, true},                  // code 91 counts as a letter
    {"\xC3\x89TUDES", 2, true},             // bytes above 127 stay
    {"ONCE", 1, false},
    {"Scientometrics", 1, false},           // other case: another name
    {"JOURNAL OF SOMETHING LONG A", 1, false},  // differs after char 20 only
    {"JOURNAL OF SOMETHING LONG B", 1, false},
    {"ZZZ LAST CITED ONCE", 1, false},      // last in name order
};

}  // namespace

TEST(OverlayClean, KeepsExactlyTheNamesTheRulesLetThrough) {
    TestRuntime o;
    std::vector<std::string> journals;
    for (const auto& c : cases)
        for (int i = 0; i < c.times; ++i) journals.push_back(c.journal);
    // A name cut at three blanks joins the bare name; together cited twice.
    journals.push_back("J DOC   EXTRA TEXT");
    journals.push_back("J DOC");
    make_cr(journals);

    vantorel::clean_journals(o.rt);
    EXPECT_EQ(o.alert_text(), "");

    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.kept)
            for (int i = 0; i < c.times; ++i) expected.push_back(c.journal);
    expected.push_back("J DOC");
    expected.push_back("J DOC");
    std::sort(expected.begin(), expected.end());

    // Area 1 holds cr1 in name order, at its first record.
    rt::Table& cr1 = o.rt.area(1);
    ASSERT_TRUE(cr1.is_open());
    EXPECT_EQ(o.rt.selected(), 1);
    rt::Fld jcr = cr1.field("journalcr");
    std::vector<std::string> walked;
    for (; !cr1.eof(); cr1.skip()) walked.push_back(rt::trim_right(cr1.str(jcr)));
    EXPECT_EQ(walked, expected);

    o.rt.clear_all();
    const auto rows = read_rows(o.console, "cr1.dbf");
    EXPECT_EQ(column(rows, "journalcr"), expected);
    for (const auto& r : rows) EXPECT_EQ(r.count("*"), 0u) << r.at("journalcr");

    // cr.dbf keeps every record; those that did not reach cr1 are marked.
    const auto cr = read_rows(o.console, "cr.dbf");
    ASSERT_EQ(cr.size(), journals.size());
    std::size_t marked = 0;
    for (const auto& r : cr) marked += r.count("*");
    EXPECT_EQ(marked, journals.size() - expected.size());
    EXPECT_EQ(cr[journals.size() - 2].at("journalcr"), "J DOC");   // cut in place
}

TEST(OverlayClean, EqualNamesKeepTheRecordOrderOfCr) {
    TestRuntime o;
    make_cr({"NATURE", "ACTA", "NATURE", "ACTA", "NATURE"});
    vantorel::clean_journals(o.rt);
    o.rt.clear_all();
    const auto rows = read_rows(o.console, "cr1.dbf");
    EXPECT_EQ(column(rows, "nr"), (std::vector<std::string>{"n2", "n4", "n1", "n3", "n5"}));
    EXPECT_EQ(column(rows, "cr"), (std::vector<std::string>{"Author A, 2000, ACTA", "Author A, 2000, ACTA",
                                                            "Author A, 2000, NATURE", "Author A, 2000, NATURE",
                                                            "Author A, 2000, NATURE"}));
}

TEST(OverlayClean, CleaningAnAlreadyCleanedCrGivesTheSameCr1) {
    TestRuntime o;
    make_cr({"B JOURNAL", "ONCE", "V12", "B JOURNAL", "A JOURNAL   X", "A JOURNAL", "(X", "(X"});
    vantorel::clean_journals(o.rt);
    o.rt.clear_all();
    const auto first = read_rows(o.console, "cr1.dbf");
    ASSERT_EQ(first.size(), 4u);

    vantorel::clean_journals(o.rt);
    o.rt.clear_all();
    EXPECT_EQ(read_rows(o.console, "cr1.dbf"), first);
    EXPECT_EQ(read_rows(o.console, "cr.dbf").size(), 8u);
}

TEST(OverlayClean, EmptyCrGivesEmptyCr1WithItsFields) {
    TestRuntime o;
    make_cr({});
    vantorel::clean_journals(o.rt);
    rt::Table& cr1 = o.rt.area(1);
    ASSERT_TRUE(cr1.is_open());
    EXPECT_TRUE(cr1.eof());
    ASSERT_EQ(cr1.fields().size(), 4u);
    EXPECT_EQ(cr1.fields()[2].name, "JOURNALCR");
    EXPECT_EQ(cr1.fields()[2].width, 40);
    EXPECT_EQ(o.alert_text(), "");
}

TEST(OverlayClean, WithoutCrOneAlertThenAnEmptyCr1WithTheFieldsOfCr) {
    {
        TestRuntime o;
        make_table("cr1.dbf", cr_layout(), {{{"journalcr", "STALE"}}, {{"journalcr", "STALE"}}});
        make_citing(basemap_layout(), {journal(1, "STALE")});
        vantorel::clean_journals(o.rt);   // Ignore: goes on with no cited journal
        ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
        EXPECT_EQ(o.alerts[0].file, "cr.dbf");
        EXPECT_EQ(o.alerts[0].what,
                  "The import was given up and no earlier run left a cr.dbf: there are no cited journals to count");
        EXPECT_FALSE(rt::file_exists("cr.dbf"));   // nothing made in its place
        rt::Table& cr1 = o.rt.area(1);
        ASSERT_TRUE(cr1.is_open());
        EXPECT_EQ(o.rt.selected(), 1);
        EXPECT_TRUE(cr1.eof());
        EXPECT_EQ(cr1.reccount(), 0u);   // the earlier run's cr1 is gone
        ASSERT_EQ(cr1.fields().size(), cr_layout().size());
        for (std::size_t i = 0; i < cr_layout().size(); ++i) {
            EXPECT_EQ(cr1.fields()[i].name, rt::upper(cr_layout()[i].name));
            EXPECT_EQ(cr1.fields()[i].type, cr_layout()[i].type);
            EXPECT_EQ(cr1.fields()[i].width, cr_layout()[i].width);
        }
        // The later steps meet an empty cr1 and raise nothing more.
        vantorel::weight_overlay(o.rt, vantorel::check_base_map(o.rt));
        vantorel::write_map_file(o.rt);
        vantorel::report_diversity(o.rt);
        EXPECT_EQ(o.alerts.size(), 1u) << o.alert_text();
        o.rt.clear_all();
        const auto overlay = read_rows(o.console, "overlay.dbf");
        ASSERT_EQ(overlay.size(), 1u);
        EXPECT_EQ(overlay[0].at("npubl"), "0");
        EXPECT_EQ(overlay[0].at("citedj"), "");
    }
    {
        TestRuntime o(rt::Choice::Abort);
        EXPECT_THROW(vantorel::clean_journals(o.rt), rt::AbortRun);
        EXPECT_EQ(o.alerts.size(), 1u);
    }
}

TEST(OverlayClean, DamagedCrGivesTheAlertOfItsOpenOnly) {
    TestRuntime o;
    testing_support::write_file("cr.dbf", "not a table at all, but longer than a header would be");
    vantorel::clean_journals(o.rt);
    ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
    EXPECT_EQ(o.alerts[0].file, "cr.dbf");
    EXPECT_TRUE(o.rt.area(1).is_open());   // an empty cr1
    EXPECT_TRUE(o.rt.area(1).eof());
}

TEST(OverlayClean, NameCitedOnceIsDeletedAlsoWhenItIsLastInNameOrder) {
    TestRuntime o;
    make_cr({"ZZ ONCE", "AA TWICE", "MM ONCE", "AA TWICE"});
    vantorel::clean_journals(o.rt);
    o.rt.clear_all();
    EXPECT_EQ(column(read_rows(o.console, "cr1.dbf"), "journalcr"),
              (std::vector<std::string>{"AA TWICE", "AA TWICE"}));
    const auto cr = read_rows(o.console, "cr.dbf");
    EXPECT_EQ(cr[0].count("*"), 1u);   // ZZ ONCE
    EXPECT_EQ(cr[2].count("*"), 1u);   // MM ONCE
}

TEST(OverlayClean, WalksThatReachTheEndOfTheNameOrderStopThere) {
    // Only names below "A", and only blank names: the walks in name order
    // meet the end of file while the name at hand still qualifies (a blank
    // key at end of file equals a blank name).
    for (const std::vector<std::string>& journals :
         {std::vector<std::string>{"(X", "(X", "-Y"}, std::vector<std::string>{"", ""}}) {
        TestRuntime o;
        make_cr(journals);
        vantorel::clean_journals(o.rt);
        EXPECT_TRUE(o.rt.area(1).eof());
        o.rt.clear_all();
        EXPECT_TRUE(read_rows(o.console, "cr1.dbf").empty());
        for (const auto& r : read_rows(o.console, "cr.dbf")) EXPECT_EQ(r.count("*"), 1u);
    }
}
