// Procedure `csau`: each name of a bracketed list sought among the full
// names, then by its short key among the short names; rows of other records
// passed over; one link per matching author row of the record.
#include <gtest/gtest.h>

#include "address_fixture.hpp"
#include "isi/csau.hpp"

using namespace address_test;

namespace {

struct LinkCase {
    const char* name;
    std::string list;            // the "C1 " line of record n2, list and address
    std::vector<Author> af, au;
    std::vector<Row> links;      // afnr and csnr of each link
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class AuthorLinks : public ::testing::TestWithParam<LinkCase> {};

// Record n2 holds the list in its second address line; n1 and n3 stand
// around it with authors of the same names.
TEST_P(AuthorLinks, LinkTheRecordsAuthors) {
    const LinkCase& c = GetParam();
    AddressRun r;
    r.run(export_of({{"C1 Univ A, Oslo, Norway"}, {"C1 Univ B, Oslo, Norway", "   " + c.list}, {"C1 Univ C"}}), c.af,
          c.au);
    std::vector<Row> links;
    for (const Row& l : r.links()) {
        EXPECT_EQ(l[0], "n2");
        links.push_back({l[1], l[2]});
    }
    EXPECT_EQ(links, c.links);
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
}

const std::vector<Author> full_names{{"n1", "Smith, John", 1},  {"n2", "Jones, Karen", 1}, {"n2", "Smith, John", 2},
                                     {"n3", "Smith, John", 1},  {"n2", "Brown, Anne", 3},  {"n3", "Jones, Karen", 2}};

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorLinks,
    ::testing::Values(
        // Every name of the list, in list order, with its own position; the
        // same names of records n1 and n3 are passed over.
        LinkCase{"full_names", "[Smith, John; Jones, Karen; Brown, Anne] Univ B", full_names, {},
                 {{"2", "2"}, {"1", "2"}, {"3", "2"}}},
        LinkCase{"names_of_other_records_only", "[Smith, John; Green, Paul] Univ B",
                 {{"n1", "Smith, John", 1}, {"n3", "Smith, John", 1}, {"n3", "Green, Paul", 2}}, {}, {}},
        LinkCase{"author_twice_in_the_record", "[Smith, John; Nobody, X] Univ B",
                 {{"n2", "Smith, John", 1}, {"n2", "Jones, Karen", 2}, {"n2", "Smith, John", 3}}, {},
                 {{"1", "2"}, {"3", "2"}}},
        // A full name that only begins with the list's name: the seek finds
        // it, nothing matches, and the short names are not tried.
        LinkCase{"prefix_of_a_full_name", "[Smith, J; Nobody, X] Univ B", {{"n2", "Smith, James", 1}},
                 {{"n2", "Smith, J", 1}}, {}},
        // The first full name that begins with the list's name sorts before
        // the name itself (a byte below the blank follows): the walk ends
        // there, and the record's own row of that name is not reached.
        LinkCase{"first_match_not_the_name", "[Smith, J; Nobody, X] Univ B",
                 {{"n2", "Smith, J", 1}, {"n1", "Smith, J\x01", 1}}, {}, {}},
        // Letter case differs from the full name: only the short name links.
        LinkCase{"case_differs", "[SMITH, JOHN; Nobody, X] Univ B", {{"n2", "Smith, John", 4}},
                 {{"n2", "Smith, JO", 5}}, {{"5", "2"}}},
        LinkCase{"short_key_of_three_names", "[Smith, John Oliver; Nobody, X] Univ B", {},
                 {{"n2", "smith, jo", 1}, {"n2", "Smith, J", 2}, {"n2", "SMITH, JO", 3}, {"n1", "Smith, JO", 1}},
                 {{"1", "2"}, {"3", "2"}}},
        LinkCase{"short_key_of_two_names", "[Smith, John; Nobody, X] Univ B", {},
                 {{"n2", "Smith, J", 1}, {"n2", "Smith, JO", 2}}, {{"2", "2"}}},
        LinkCase{"short_key_already_short", "[Smith, JO; Nobody, X] Univ B", {}, {{"n2", "Smith, JO", 2}},
                 {{"2", "2"}}},
        LinkCase{"short_key_without_comma", "[Consortium X; Nobody, X] Univ B", {},
                 {{"n2", "Cons", 1}, {"n2", "Con", 2}, {"n2", "CON", 3}}, {{"2", "2"}, {"3", "2"}}},
        // A name not found leaves the next name to the full-name search.
        LinkCase{"next_name_starts_with_full_names", "[Nobody, X; Smith, John] Univ B", {{"n2", "Smith, John", 2}},
                 {{"n2", "Smith, JO", 7}}, {{"2", "2"}}},
        // Empty names, blanks around names and a list without address.
        LinkCase{"empty_names", "[;; Smith, John ;;]", {{"n2", "Smith, John", 2}}, {}, {{"2", "2"}}},
        // A list that does not open the line loses only its line's first
        // character: its first name keeps the "[" and is not found.
        LinkCase{"list_inside_the_line", "X[Smith, John; Jones, Karen] Univ B", full_names, {}, {{"1", "2"}}},
        LinkCase{"no_author_tables_rows", "[Smith, John; Jones, Karen] Univ B", {}, {}, {}}));

// An author of two address lines gets a link for each.
TEST(AuthorLinksCall, OneAuthorInTwoAddresses) {
    AddressRun r;
    r.run(export_of({{"C1 [Smith, John; Jones, Karen] Univ X, Oslo, Norway", "   [Smith, John; Brown, A] Univ Y",
                      "   [Jones, Karen; Smith, John] Univ Z"}}),
          {{"n1", "Smith, John", 1}, {"n1", "Jones, Karen", 2}, {"n1", "Brown, A", 3}});
    EXPECT_EQ(r.links(), (std::vector<Row>{{"n1", "1", "1"},
                                          {"n1", "2", "1"},
                                          {"n1", "1", "2"},
                                          {"n1", "3", "2"},
                                          {"n1", "2", "3"},
                                          {"n1", "1", "3"}}));
}

// Called directly: it reads only the three tables and returns with work
// area 5 selected, leaving `data` where it was.
TEST(AuthorLinksCall, ReturnsWithAreaFiveSelected) {
    ImportRuntime t;
    fill_authors(t.rt.con, "af", {{"n1", "Smith, John", 1}});
    fill_authors(t.rt.con, "au", {{"n1", "Jones, KA", 2}});
    EXPECT_TRUE(rt::Table::create(t.rt.con, "csau.dbf", isi::record_table_layout("csau")));
    t.rt.select(3);
    t.rt.use("csau");
    t.rt.select(8);
    for (int area : {8, 9}) {
        t.rt.select(area);
        rt::Table& names = t.rt.use(area == 8 ? "af" : "au");
        const rt::Fld au = names.field("au"), nr = names.field("nr");
        names.index_on(area == 8 ? "au8" : "au9",
                       [au, nr, area](const rt::Table& tb) { return isi::author_key(tb, au, nr, area == 9); },
                       isi::author_key_width);
    }
    isi::csau(t.rt, "[Smith, John; Jones, Karen", "n1      ", 7);
    EXPECT_EQ(t.rt.selected(), 5);
    t.rt.clear_all();
    EXPECT_EQ(read_rows(t.rt.con, "csau.dbf", csau_fields), (std::vector<Row>{{"n1", "1", "7"}, {"n1", "2", "7"}}));
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();
}

}  // namespace
