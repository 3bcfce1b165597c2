// The subject-category counts: `wc10` with the 224 categories, the counting
// of `wc` rows by prefix seek, and "wc10.vec".
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "final_phases_fixture.hpp"
#include "isi/sc09.hpp"
#include "isi/subject_category_list.hpp"
#include "runtime/strings.hpp"

using namespace final_phases_test;

namespace {

// The list as kept apart from the program, one name per line.
std::vector<std::string> kept_list() {
    std::ifstream in(std::string(FIXTURE_DIR) + "/subject_categories.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
}

TEST(SubjectCategoryList, IsTheListKeptApart) {
    const std::vector<std::string> kept = kept_list();
    ASSERT_EQ(kept.size(), 224u) << "tests/fixtures/subject_categories.txt";
    std::vector<std::string> program(isi::subject_categories.begin(), isi::subject_categories.end());
    EXPECT_EQ(program, kept);

    // What the counting relies on: strictly ascending bytes, so record order
    // and index order agree, and no name cut by the 60-character field.
    std::size_t ampersands = 0, longest = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(kept[i - 1], kept[i]);
        }
        ampersands += rt::contains(kept[i], " & ");
        longest = std::max(longest, kept[i].size());
    }
    EXPECT_EQ(ampersands, 58u);
    EXPECT_EQ(longest, 48u);
    EXPECT_EQ(kept[178], "PSYCHOLOGY");
    EXPECT_EQ(kept[222], "WOMEN'S STUDIES");
}

// Runs the step over `wc` rows holding `categories` (one row each).
struct Counts {
    FinalPhases t;
    explicit Counts(const std::vector<std::string>& categories, rt::Choice answer = rt::Choice::Ignore)
        : t(answer) {
        EXPECT_TRUE(rt::Table::create(t.rt.con, "wc.dbf", {chr("nr", 8), chr("wc", 60), num("wcnr", 4)}));
        rt::Table wc(t.rt.con);
        EXPECT_TRUE(wc.open("wc.dbf"));
        for (const std::string& c : categories) {
            wc.append_blank();
            wc.replace(wc.field("nr"), "n1");
            wc.replace(wc.field("wc"), c);
        }
        wc.close();
    }
    void run() { isi::subject_category_counts(t.rt); }

    // Record number -> count, for the counts that are not 0.
    std::map<int, int> counts() {
        std::map<int, int> out;
        const auto rows = t.rows("wc10.dbf", {"number"});
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rt::to_number(rows[i][0]) != 0) out[int(i) + 1] = int(rt::to_number(rows[i][0]));
        return out;
    }
};

// The vector file for the given counts (record number -> count).
std::string vector_file(const std::map<int, int>& counts) {
    std::string s = "\n*Vertices 224";
    for (int k = 1; k <= 224; ++k) {
        const auto c = counts.find(k);
        s += "\n" + std::to_string(c == counts.end() ? 0 : c->second);
    }
    return s + "\n";
}

TEST(SubjectCategoryCounts, NoCategoriesGiveTheEmptyVector) {
    Counts c({});
    c.run();
    EXPECT_TRUE(c.t.alerts.empty()) << c.t.alert_text();
    const std::string vec = read_file("wc10.vec");
    EXPECT_EQ(vec.size(), 463u);
    EXPECT_EQ(vec, vector_file({}));

    // The table: 224 records named in list order, every count blank
    // (reading 0), as no row found it.
    const auto rows = c.t.rows("wc10.dbf", {"sc", "number"});
    ASSERT_EQ(rows.size(), 224u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], (Row{std::string(isi::subject_categories[i]), ""}));
    // Left on disk: the structure table with its two rows and the index.
    EXPECT_EQ(c.t.rows("temp.dbf", {"field_name", "field_type", "field_len", "field_dec"}),
              (std::vector<Row>{{"sc", "c", "60", ""}, {"number", "n", "6", ""}}));
    EXPECT_TRUE(exists("sc.idx"));
    // It ends with the clear-all step.
    for (int area = 1; area <= 9; ++area) EXPECT_FALSE(c.t.rt.area(area).is_open()) << area;
}

// What one `wc` row counts for: the first name in list order that begins
// with the row's text, trimmed and upper-cased (0: nowhere).
TEST(SubjectCategoryCounts, PrefixSeek) {
    struct Case {
        std::string category;
        int record;
    };
    const std::vector<Case> cases{
        {"Acoustics", 1},
        // Exact names before the longer names they begin.
        {"Psychology", 179},
        {"Psychology, Applied", 180},
        {"History", 98},
        {"History & Philosophy of Science", 99},
        {"Business", 22},
        {"Geography", 89},
        {"Mathematics", 125},
        {"Transportation", 215},
        {"Transportation Science & Technology", 216},
        // A name cut short, or its part before the comma: the first of the
        // names it begins.
        {"Engineering", 61},
        {"Physics", 164},
        {"Computer Science", 36},
        {"COMPUTER SCIENCE, INF", 39},
        {"Materials Sci", 116},
        // A blank row counts for the first category of all.
        {"", 1},
        {"Women's Studies", 223},
        {"iNFORMATION sCIENCE & lIBRARY sCIENCE", 107},
        // Found nowhere.
        {" Acoustics", 0},
        {"Acoustics and more", 0},
        {"Green & Sustainable Science & Technology", 0},
        {"Information Science and Library Science", 0},
        {"Zoology, Marine", 0},
        {"\xC3\xA9" "cology", 0},   // upper case changes a-z only
        {"ZZZ", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("'" + k.category + "'");
        Counts c({k.category});
        c.run();
        EXPECT_TRUE(c.t.alerts.empty()) << c.t.alert_text();
        const std::map<int, int> expected = k.record ? std::map<int, int>{{k.record, 1}} : std::map<int, int>{};
        EXPECT_EQ(c.counts(), expected);
        EXPECT_EQ(read_file("wc10.vec"), vector_file(expected));
    }
}

TEST(SubjectCategoryCounts, CountsAddUpAndAreWrittenWithoutBlanks) {
    std::vector<std::string> rows(12, "Information Science & Library Science");
    rows.insert(rows.end(), {"Psychology", "PSYCHOLOGY", "Psychology, Applied", "Ecology", "Nowhere"});
    Counts c(rows);
    c.run();
    const std::map<int, int> expected{{107, 12}, {179, 2}, {180, 1}, {52, 1}};
    EXPECT_EQ(c.counts(), expected);
    const std::string vec = read_file("wc10.vec");
    EXPECT_EQ(vec, vector_file(expected));
    EXPECT_NE(vec.find("\n12\n"), std::string::npos);

    // A second run over the same `wc` counts anew, not on top.
    isi::subject_category_counts(c.t.rt);
    EXPECT_EQ(c.counts(), expected);
    EXPECT_EQ(read_file("wc10.vec"), vec);
    EXPECT_TRUE(c.t.alerts.empty()) << c.t.alert_text();
}

// "wc10.vec" that cannot be made (a directory or a FIFO under the name):
// the alert names it; Ignore leaves the table counted, Abort ends the run.
TEST(SubjectCategoryCounts, VectorFileThatCannotBeMade) {
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "fifo" : "directory");
        Counts c({"Ecology"});
        ASSERT_EQ(fifo ? ::mkfifo("wc10.vec", 0600) : ::mkdir("wc10.vec", 0700), 0);
        c.run();
        ASSERT_EQ(c.t.alerts.size(), 1u) << c.t.alert_text();
        EXPECT_EQ(c.t.alerts[0].file, "wc10.vec");
        EXPECT_EQ(c.counts(), (std::map<int, int>{{52, 1}}));

        Counts abort({"Ecology"}, rt::Choice::Abort);
        ASSERT_EQ(fifo ? ::mkfifo("wc10.vec", 0600) : ::mkdir("wc10.vec", 0700), 0);
        EXPECT_THROW(abort.run(), rt::AbortRun);
        EXPECT_EQ(abort.t.alert_text(), c.t.alert_text());
    }
}

}  // namespace
