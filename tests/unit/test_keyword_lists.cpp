// The keyword and category lists: `de`, `id` and `wc`, one row per item of
// the `core` fields split at ";".
#include <gtest/gtest.h>

#include "final_phases_fixture.hpp"
#include "isi/keyword_lists.hpp"
#include "runtime/strings.hpp"

using namespace final_phases_test;

namespace {

// A `core` field as stored: the text padded with blanks to 254.
std::string stored(const std::string& text) { return text + std::string(254 - text.size(), ' '); }

std::vector<std::string> items_of(const std::string& field_text) {
    const std::string field = stored(field_text);
    std::vector<std::string> items;
    for (std::string_view item : isi::list_items(field)) items.push_back(rt::trim_right(item));
    return items;
}

TEST(ListItems, SplitRules) {
    using Items = std::vector<std::string>;
    const std::string a127 = [] {
        std::string s;
        for (int i = 0; i < 127; ++i) s += "A;";
        return s;
    }();
    struct Case {
        const char* name;
        std::string field;
        Items items;
    };
    const std::vector<Case> cases{
        {"three_items", "CITATION ANALYSIS; SCIENCE; IMPACT", {"CITATION ANALYSIS", "SCIENCE", "IMPACT"}},
        {"one_item_keeps_commas_and_ampersand", "Information Science & Library Science",
         {"Information Science & Library Science"}},
        {"comma_inside_an_item", "Computer Science, Information Systems; Information Science & Library Science",
         {"Computer Science, Information Systems", "Information Science & Library Science"}},
        {"blank_field", "", {}},
        {"leading_blank", " CITATION; SCIENCE", {}},
        {"leading_control_character", "\tCITATION; SCIENCE", {}},
        {"no_row_for_an_empty_rest", "A; B;", {"A", "B"}},
        {"no_row_for_a_blank_rest", "A; B;    ", {"A", "B"}},
        {"blank_item_between_separators", "A; ; B", {"A", "", "B"}},
        {"character_after_separator_dropped", "A;BC", {"A", "C"}},
        {"rest_of_one_character_dropped_whole", "A;B", {"A"}},
        {"two_blanks_leave_one", "A;  B; C", {"A", " B", "C"}},
        {"last_item_with_leading_blank_not_written", "A; B;  C", {"A", "B"}},
        {"cut_marker_kept", "A; B||| C; D", {"A", "B||| C", "D"}},
        {"separator_at_the_end_of_the_field", std::string(253, 'x') + ";", {std::string(253, 'x')}},
        // The most a 254-character field can hold.
        {"items_127", a127, [] {
             Items v{"A"};
             v.resize(127);
             return v;
         }()},
    };
    for (const Case& c : cases) EXPECT_EQ(items_of(c.field), c.items) << c.name;
}

// A field beginning with ";" is above the blank: its first item is empty and
// the character after the ";" goes.
TEST(ListItems, LeadingSeparatorGivesAnEmptyFirstItem) {
    EXPECT_EQ(items_of(";A"), (std::vector<std::string>{""}));
    EXPECT_EQ(items_of(";;AB"), (std::vector<std::string>{"", "AB"}));
}

// The last item keeps its place at the field's end; the others end at ";".
TEST(ListItems, ItemsAreViewsOfTheField) {
    const std::string field = stored("x; y");
    const auto items = isi::list_items(field);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "x");
    EXPECT_EQ(items[1].size(), 251u);   // "y" and the fill blanks
}

const std::vector<std::string> au_layout_names{"NR", "AU", "AUNR"};

std::vector<std::string> layout(rt::Alerter& a, const std::string& table) {
    rt::Table t(a);
    std::vector<std::string> out;
    if (!t.open(table)) return out;
    for (const auto& f : t.fields())
        out.push_back(f.name + " " + f.type + " " + std::to_string(f.width) + " " + std::to_string(f.dec));
    return out;
}

TEST(KeywordLists, SplitsEveryRecordInOrder) {
    FinalPhases t;
    t.core_rows({
        {{"de", "causation; supervenience"}, {"id", "CITATION ANALYSIS; SCIENCE; IMPACT"},
         {"wc", "Computer Science, Information Systems; Information Science & Library Science"}},
        {},   // nothing in any list
        {{"de", " leading blank; ignored"}, {"wc", "Information Science & Library Science"}},
        {{"de", "A; ; B;"}, {"id", "ONE"}},
    });
    isi::keyword_lists(t.rt);
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();
    // The phase leaves `wc` in area 1 and `core` in area 2.
    EXPECT_EQ(t.rt.area(1).path(), "wc.dbf");
    EXPECT_EQ(t.rt.area(2).path(), "core.dbf");
    t.rt.clear_all();

    EXPECT_EQ(t.rows("de.dbf", {"nr", "au", "aunr"}),
              (std::vector<Row>{{"n1", "causation", "1"},
                                {"n1", "supervenience", "2"},
                                {"n4", "A", "1"},
                                {"n4", "", "2"},
                                {"n4", "B", "3"}}));
    EXPECT_EQ(t.rows("id.dbf", {"nr", "au", "aunr"}),
              (std::vector<Row>{{"n1", "CITATION ANALYSIS", "1"},
                                {"n1", "SCIENCE", "2"},
                                {"n1", "IMPACT", "3"},
                                {"n4", "ONE", "1"}}));
    EXPECT_EQ(t.rows("wc.dbf", {"nr", "wc", "wcnr"}),
              (std::vector<Row>{{"n1", "Computer Science, Information Systems", "1"},
                                {"n1", "Information Science & Library Science", "2"},
                                {"n3", "Information Science & Library Science", "1"}}));
}

// `de` and `id` have the structure of `au`; `wc` is made from its extended
// structure with the item and position renamed, and that structure table
// stays on disk. Tables of an earlier run, whatever they held, are replaced.
TEST(KeywordLists, TableLayoutsAndTheStructureTableLeft) {
    FinalPhases t;
    for (const char* old : {"de.dbf", "id.dbf"}) {
        EXPECT_TRUE(rt::Table::create(t.rt.con, old, {chr("nr", 8), chr("au", 80), num("aunr", 4)}));
        rt::Table o(t.rt.con);
        EXPECT_TRUE(o.open(old));
        o.append_blank();
        o.replace(o.field("au"), "from an earlier run");
        o.close();
    }
    EXPECT_TRUE(rt::Table::create(t.rt.con, "wc.dbf", {chr("other", 12)}));
    t.core_rows({{{"wc", "Ecology"}}});
    isi::keyword_lists(t.rt);
    t.rt.clear_all();
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();

    const std::vector<std::string> au_like{"NR C 8 0", "AU C 80 0", "AUNR N 4 0"};
    EXPECT_EQ(layout(t.rt.con, "de.dbf"), au_like);
    EXPECT_EQ(layout(t.rt.con, "id.dbf"), au_like);
    EXPECT_EQ(layout(t.rt.con, "wc.dbf"), (std::vector<std::string>{"NR C 8 0", "WC C 60 0", "WCNR N 4 0"}));
    EXPECT_TRUE(t.rows("de.dbf", {"au"}).empty());
    EXPECT_TRUE(t.rows("id.dbf", {"au"}).empty());
    EXPECT_EQ(t.rows("wc.dbf", {"wc"}), (std::vector<Row>{{"Ecology"}}));
    EXPECT_EQ(t.rows("temp.dbf", {"field_name", "field_type", "field_len", "field_dec"}),
              (std::vector<Row>{{"NR", "C", "8", "0"}, {"WC", "C", "60", "0"}, {"WCNR", "N", "4", "0"}}));

    // Header and record lengths as the layouts give them.
    for (const auto& [file, record_length] : {std::pair<std::string, int>{"de.dbf", 93}, {"id.dbf", 93}, {"wc.dbf", 73}}) {
        const std::string bytes = read_file(file);
        ASSERT_GE(bytes.size(), 12u) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8, 129) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8, record_length)
            << file;
    }
}

// Items longer than their field are cut to 80 (keywords) or 60 (categories),
// the last item of a record too; a list of 127 items numbers them 1 to 127;
// no alert comes.
TEST(KeywordLists, CutsAndTheLongestLists) {
    FinalPhases t;
    const std::string kw90 = std::string(85, 'k') + "word5", cat70 = std::string(65, 'c') + "ory70";
    std::string many;
    for (int i = 0; i < 127; ++i) many += "X;";
    t.core_rows({
        {{"de", kw90 + "; " + kw90}, {"id", kw90}, {"wc", cat70 + "; " + cat70}},
        {{"wc", many}, {"id", many}},
    });
    isi::keyword_lists(t.rt);
    t.rt.clear_all();
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();

    EXPECT_EQ(t.rows("de.dbf", {"au", "aunr"}),
              (std::vector<Row>{{kw90.substr(0, 80), "1"}, {kw90.substr(0, 80), "2"}}));
    const auto id = t.rows("id.dbf", {"nr", "au", "aunr"});
    ASSERT_EQ(id.size(), 128u);
    EXPECT_EQ(id[0], (Row{"n1", kw90.substr(0, 80), "1"}));
    EXPECT_EQ(id[1], (Row{"n2", "X", "1"}));
    EXPECT_EQ(id[127], (Row{"n2", "", "127"}));
    const auto wc = t.rows("wc.dbf", {"nr", "wc", "wcnr"});
    ASSERT_EQ(wc.size(), 129u);
    EXPECT_EQ(wc[0], (Row{"n1", cat70.substr(0, 60), "1"}));
    EXPECT_EQ(wc[1], (Row{"n1", cat70.substr(0, 60), "2"}));
    EXPECT_EQ(wc[128], (Row{"n2", "", "127"}));
}

}  // namespace
