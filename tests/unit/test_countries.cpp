// The countries phase: the country after the last comma with its rules, the
// final "." of address and country, and the reprint rows that repeat an
// earlier address of their record, packed away.
#include <gtest/gtest.h>

#include "address_fixture.hpp"

using namespace address_test;

namespace {

TEST(Countries, EveryRuleOfTheCountryTable) {
    struct Case {
        std::string address, country, stored;
    };
    const std::vector<Case> cases{
        {"Univ X, Amsterdam, Netherlands.", "Netherlands", "Univ X, Amsterdam, Netherlands"},
        {"Indiana Univ, Bloomington, IN 47405 USA.", "USA", "Indiana Univ, Bloomington, IN 47405 USA"},
        {"Columbia Univ, New York, NY 10027", "USA", "Columbia Univ, New York, NY 10027"},
        {"MIT, Cambridge, MA 02139-4307", "USA", "MIT, Cambridge, MA 02139-4307"},
        {"Univ Oxford, Oxford, UK", "UK", "Univ Oxford, Oxford, UK"},
        {"Peking Univ, Beijing 100871, Peoples R China", "Peoples R China", "Peking Univ, Beijing 100871, Peoples R China"},
        {"Tsinghua Univ, Beijing, PR China", "PR China", "Tsinghua Univ, Beijing, PR China"},
        {"Univ Sao Paulo, Sao Paulo, SP, Brazil.", "Brazil", "Univ Sao Paulo, Sao Paulo, SP, Brazil"},
        // "USA" anywhere, in capitals; "Usa" is no match.
        {"Univ X, Boston, Greater USA Area", "USA", "Univ X, Boston, Greater USA Area"},
        {"Univ X, Boston, Usa", "Usa", "Univ X, Boston, Usa"},
        // Two letters and a number that is not above 0.
        {"Univ X, Somewhere, AB 00000", "AB 00000", "Univ X, Somewhere, AB 00000"},
        {"Univ X, Somewhere, AB -1234", "AB -1234", "Univ X, Somewhere, AB -1234"},
        // Only one final "." goes, from the country and from the address.
        {"Univ X, Delft, Netherlands..", "Netherlands.", "Univ X, Delft, Netherlands."},
        // No comma: the whole address is the country.
        {"Univ Nowhere.", "Univ Nowhere", "Univ Nowhere"},
        // The text after a final comma is empty.
        {"Univ X, Delft,", "", "Univ X, Delft,"},
        {"", "", ""},
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < cases.size(); ++i) lines.push_back((i == 0 ? "C1 " : "   ") + cases[i].address);
    AddressRun r;
    r.run(export_of({lines}), {}, {}, true);
    const auto rows = r.cs();
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].address);
        EXPECT_EQ(rows[i], (Row{"n1", std::to_string(i + 1), cases[i].stored, cases[i].country}));
    }
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
}

struct DuplicateCase {
    const char* name;
    std::vector<std::vector<std::string>> records;   // lines of each record
    std::vector<Row> rows;                           // nr, csnr, cs of the rows left
};
void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }

class DuplicateReprints : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(DuplicateReprints, GoOnlyAfterAnAddressOfTheirRecord) {
    const DuplicateCase& c = GetParam();
    AddressRun r;
    r.run(export_of(c.records), {}, {}, true);
    std::vector<Row> rows;
    for (const Row& row : r.cs()) rows.push_back({row[0], row[1], row[2]});
    EXPECT_EQ(rows, c.rows);
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
    // Packed: no deleted row left in the file.
    rt::Table cs(r.t.rt.con);
    ASSERT_TRUE(cs.open("cs.dbf"));
    EXPECT_EQ(cs.reccount(), rows.size());
}

const std::string address = "C1 Univ X, Dept Y, Amsterdam, Netherlands.";
const std::string reprint = "RP Smith, J (reprint author), Univ X, Amsterdam, Netherlands.";

INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateReprints,
    ::testing::Values(
        DuplicateCase{"same_city_and_country", {{address, reprint}}, {{"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"}}},
        DuplicateCase{"country_in_capitals_stays",
                      {{address, "RP Smith, J (reprint author), Univ X, Amsterdam, NETHERLANDS."}},
                      {{"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"},
                       {"n1", "999", "Univ X, Amsterdam, NETHERLANDS"}}},
        DuplicateCase{"other_city_stays",
                      {{address, "RP Smith, J (reprint author), Univ X, Rotterdam, Netherlands."}},
                      {{"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"},
                       {"n1", "999", "Univ X, Rotterdam, Netherlands"}}},
        DuplicateCase{"record_without_addresses_keeps_it", {{reprint}},
                      {{"n1", "999", "Univ X, Amsterdam, Netherlands"}}},
        DuplicateCase{"reprint_before_the_addresses_stays", {{reprint, address}},
                      {{"n1", "999", "Univ X, Amsterdam, Netherlands"},
                       {"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"}}},
        DuplicateCase{"address_of_another_record_deletes_nothing", {{address}, {reprint}},
                      {{"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"},
                       {"n2", "999", "Univ X, Amsterdam, Netherlands"}}},
        DuplicateCase{"two_addresses_in_the_city_one_reprint",
                      {{address, "   Univ X, Dept Z, Amsterdam, Netherlands.", reprint}},
                      {{"n1", "1", "Univ X, Dept Y, Amsterdam, Netherlands"},
                       {"n1", "2", "Univ X, Dept Z, Amsterdam, Netherlands"}}},
        // The later address of the record finds the reprint all the same.
        DuplicateCase{"second_address_matches",
                      {{"C1 Univ Q, Oslo, Norway", "   Univ X, Amsterdam, Netherlands", reprint}},
                      {{"n1", "1", "Univ Q, Oslo, Norway"}, {"n1", "2", "Univ X, Amsterdam, Netherlands"}}},
        // An address without a comma has an empty city part: found nowhere.
        DuplicateCase{"address_without_comma", {{"C1 Amsterdam", "RP Amsterdam"}},
                      {{"n1", "1", "Amsterdam"}, {"n1", "999", "Amsterdam"}}},
        // One comma: the city part is all before it.
        DuplicateCase{"one_comma", {{"C1 Univ X, Netherlands", "RP Univ X, Amsterdam, Netherlands"}},
                      {{"n1", "1", "Univ X, Netherlands"}}}));

// In `nr` order "n10" comes before "n2": each record's rows are still
// compared among themselves only, and the walk goes on after each address
// row in that order.
TEST(DuplicateReprintsOrder, KeysOutOfPhysicalOrder) {
    std::vector<std::vector<std::string>> records(11, std::vector<std::string>{"DE none"});
    records[1] = {address, "   Univ Q, Oslo, Norway", reprint};                       // n2
    records[9] = {"C1 Univ Q, Oslo, Norway", reprint};                                // n10
    records[10] = {"C1 Univ Z, Amsterdam, Netherlands", "   Univ Z, Amsterdam, Netherlands", reprint};   // n11
    AddressRun r;
    r.run(export_of(records), {}, {}, true);
    std::vector<Row> rows;
    for (const Row& row : r.cs()) rows.push_back({row[0], row[1], row[2]});
    EXPECT_EQ(rows, (std::vector<Row>{{"n2", "1", "Univ X, Dept Y, Amsterdam, Netherlands"},
                                      {"n2", "2", "Univ Q, Oslo, Norway"},
                                      {"n10", "1", "Univ Q, Oslo, Norway"},
                                      {"n10", "999", "Univ X, Amsterdam, Netherlands"},
                                      {"n11", "1", "Univ Z, Amsterdam, Netherlands"},
                                      {"n11", "2", "Univ Z, Amsterdam, Netherlands"}}));
}

// A country of more than 80 characters: the alert names the field; after
// Ignore it keeps 80 characters and the phase goes on.
TEST(Countries, TooLongCountryAlertsAndIsCut) {
    const std::string long_country(90, 'q');
    AddressRun r;
    r.run(export_of({{"C1 Univ X, " + long_country, "   Univ Y, Oslo, Norway."}}), {}, {}, true);
    ASSERT_EQ(r.t.alerts.size(), 1u) << r.t.alert_text();
    EXPECT_EQ(r.t.alerts[0].what, "Value too long for field COUNTRY");
    EXPECT_EQ(r.cs(), (std::vector<Row>{{"n1", "1", "Univ X, " + long_country, long_country.substr(0, 80)},
                                        {"n1", "2", "Univ Y, Oslo, Norway", "Norway"}}));
}

// Records whose `core` row was lost (a write fault ignored in pass 1) have
// no key: their lists link no one and their reprints are kept, instead of
// all keyless records counting as one, with links and comparisons growing
// with the square of their number.
TEST(KeylessRecords, LinkNoOneAndKeepTheirReprints) {
    const std::string listed = "C1 [Smith, J; Jones, K] Univ X, Amsterdam, Netherlands.";
    AddressRun r;
    r.run(export_of({{listed, reprint}, {listed, reprint}, {listed, reprint}}),
          {{"n1", "Smith, J", 1}, {"n1", "Jones, K", 2}, {"", "Smith, J", 1}, {"", "Jones, K", 2},
           {"", "Smith, J", 1}, {"", "Jones, K", 2}},
          {}, true, 1);
    EXPECT_EQ(r.links(), (std::vector<Row>{{"n1", "1", "1"}, {"n1", "2", "1"}}));
    const std::string cs = "Univ X, Amsterdam, Netherlands";
    std::vector<Row> rows;
    for (const Row& row : r.cs()) rows.push_back({row[0], row[1], row[2]});
    EXPECT_EQ(rows, (std::vector<Row>{{"n1", "1", cs}, {"", "1", cs}, {"", "999", cs}, {"", "1", cs}, {"", "999", cs}}));
}

}  // namespace
