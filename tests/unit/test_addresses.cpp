// The address phase: one `cs` row per address line with its number, the
// bracketed list taken off (and handed to `csau` only when it holds ";"),
// the gluing of cut pieces, and the reprint row with its cleaning.
#include <gtest/gtest.h>

#include "address_fixture.hpp"

using namespace address_test;

namespace {

// Without the countries phase: the texts as the address phase stores them.
std::vector<Row> addresses_of(AddressRun& r) {
    std::vector<Row> out;
    for (const Row& row : r.cs()) out.push_back({row[0], row[1], row[2]});
    return out;
}

TEST(Addresses, NumbersListsAndRecordKeys) {
    AddressRun r;
    r.run(export_of({
              {"C1 [Smith, John; Jones, Karen] Univ X, Amsterdam, Netherlands.",
               "   [Brown, A] Univ Y, Delft, Netherlands.",
               "      Univ Z, Utrecht, Netherlands.   ",
               "   [Smith, John; Jones, Karen]",
               "   Univ X [Dept Y], Amsterdam",
               "   Univ W], Paris, France",
               "   [Smith, John; Univ V, Rome",
               "C1 ",
               "RP Smith, J (reprint author), Univ X, Amsterdam, Netherlands."},
              {"DE no addresses"},
              {"C1 Univ Q, Oslo, Norway"},
          }),
          {{"n1", "Smith, John", 1}, {"n1", "Jones, Karen", 2}, {"n1", "Brown, A", 3}});
    EXPECT_EQ(addresses_of(r), (std::vector<Row>{
                                   {"n1", "1", "Univ X, Amsterdam, Netherlands."},
                                   {"n1", "2", "Univ Y, Delft, Netherlands."},
                                   {"n1", "3", "Univ Z, Utrecht, Netherlands."},
                                   {"n1", "4", ""},
                                   {"n1", "5", ", Amsterdam"},
                                   {"n1", "6", "Univ W], Paris, France"},
                                   {"n1", "7", "[Smith, John; Univ V, Rome"},
                                   {"n1", "1", ""},
                                   {"n1", "999", "Univ X, Amsterdam, Netherlands."},
                                   {"n3", "1", "Univ Q, Oslo, Norway"},
                               }));
    // Only the lists with ";" are linked: Brown, A alone gets no row; the
    // two authors of lines 1 and 4 get one row per address.
    EXPECT_EQ(r.links(), (std::vector<Row>{{"n1", "1", "1"}, {"n1", "2", "1"}, {"n1", "1", "4"}, {"n1", "2", "4"}}));
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
}

TEST(Addresses, AReprintBeforeTheAddressesComesFirst) {
    AddressRun r;
    r.run(export_of({{"RP Kim, S (reprint author), Univ Wisconsin, Madison, WI 53706 USA.",
                      "C1 Univ Wisconsin, Dept Philosophy, Madison, WI 53706 USA."}}));
    EXPECT_EQ(addresses_of(r), (std::vector<Row>{{"n1", "999", "Univ Wisconsin, Madison, WI 53706 USA."},
                                                 {"n1", "1", "Univ Wisconsin, Dept Philosophy, Madison, WI 53706 USA."}}));
}

struct GlueCase {
    const char* name;
    std::vector<std::string> lines;   // the record's lines
    std::vector<Row> rows;            // csnr and cs of each row
    std::vector<Row> links;           // afnr and csnr of each link
};
void PrintTo(const GlueCase& c, std::ostream* os) { *os << c.name; }

class AddressGlue : public ::testing::TestWithParam<GlueCase> {};

TEST_P(AddressGlue, PiecesAreGluedByTheAddressRules) {
    const GlueCase& c = GetParam();
    AddressRun r;
    r.run(export_of({c.lines, {"C1 Next Record, Oslo, Norway"}}),
          {{"n1", "Smith, John", 1}, {"n1", "Jones, Karen", 2}, {"n2", "Smith, John", 1}});
    std::vector<Row> rows, links;
    for (const Row& row : r.cs()) {
        if (row[0] == "n2") {
            EXPECT_EQ(row[2], "Next Record, Oslo, Norway");   // the next record keeps its key
            continue;
        }
        EXPECT_EQ(row[0], "n1");
        rows.push_back({row[1], row[2]});
    }
    for (const Row& l : r.links()) links.push_back({l[1], l[2]});
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(links, c.links);
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressGlue,
    ::testing::Values(
        GlueCase{"list_cut_twice_inside_the_list",
                 {"C1 [Smith, Jo|||", "   hn; Jones, Ka|||", "   ren] Univ X, Amsterdam, Netherlands.",
                  "   Univ Y, Delft"},
                 {{"1", "Univ X, Amsterdam, Netherlands."}, {"2", "Univ Y, Delft"}},
                 {{"1", "1"}, {"2", "1"}}},
        GlueCase{"list_line_cut_in_its_address",
                 {"C1 [Smith, John; Jones, Karen] Univ X, Amst|||", "   erdam, Netherlands.",
                  "   [Smith, John; Jones, Karen] Univ Y, Delft"},
                 {{"1", "Univ X, Amsterdam, Netherlands."}, {"2", "Univ Y, Delft"}},
                 {{"1", "1"}, {"2", "1"}, {"1", "2"}, {"2", "2"}}},
        // The empty continuation row that the pre-pass can leave after a cut
        // line is glued as nothing.
        GlueCase{"list_line_then_empty_continuation",
                 {"C1 [Smith, John; Jones, Karen] Univ X, Amst|||", "   erdam|||", "", "   Univ Y, Delft"},
                 {{"1", "Univ X, Amsterdam"}, {"2", "Univ Y, Delft"}},
                 {{"1", "1"}, {"2", "1"}}},
        // The row after the last marked piece is glued only when it holds no
        // "[" (it would open the next list); otherwise it is passed over.
        GlueCase{"list_line_remainder_with_a_bracket",
                 {"C1 [Smith, John; Jones, Karen] Univ X, Dept Y, Amst|||", "   erdam [Lab Z]", "   Univ Y"},
                 {{"1", "Univ X, Dept Y, Amst"}, {"2", "Univ Y"}},
                 {{"1", "1"}, {"2", "1"}}},
        // Without a list only the next piece is glued; a third piece is the
        // next address.
        GlueCase{"plain_line_cut_twice",
                 {"C1 Univ X, Dept of Lo|||", "   ng Names, Amst|||", "   erdam, Netherlands"},
                 {{"1", "Univ X, Dept of Long Names, Amst"}, {"2", "erdam, Netherlands"}},
                 {}},
        GlueCase{"plain_line_cut_once", {"C1 Univ X, Am|||", "   sterdam", "   Univ Y"},
                 {{"1", "Univ X, Amsterdam"}, {"2", "Univ Y"}}, {}},
        // A marked piece right before the reprint field: the reprint is
        // still read.
        GlueCase{"list_piece_before_reprint",
                 {"C1 [Smith, John; Jones, Karen] Univ X|||", "RP Smith, J (reprint author), Univ Y, Oslo, Norway"},
                 {{"1", "Univ X"}, {"999", "Univ Y, Oslo, Norway"}},
                 {{"1", "1"}, {"2", "1"}}},
        // The marker belongs at a line's end; one inside the text still
        // glues. Glued to its "RP " row, a plain line takes the reprint's
        // value and the reprint is read as well.
        GlueCase{"plain_marker_before_reprint",
                 {"C1 Univ X ||| Oslo", "RP Smith, J (reprint author), Univ Y, Oslo, Norway"},
                 {{"1", "Univ X  OsloSmith, J (reprint author), Univ Y, Oslo, Norway"},
                  {"999", "Univ Y, Oslo, Norway"}},
                 {}}));

// A marked piece as the record's last line before the next record's "PT "
// row: the "PT " row is not glued away, so the later records keep their keys.
TEST(Addresses, AMarkedPieceNeverSwallowsTheNextRecord) {
    for (const char* line : {"C1 Univ X|||", "C1 [Smith, John; Jones, Karen] Univ X|||"}) {
        SCOPED_TRACE(line);
        AddressRun r;
        r.run({"FN x", "PT J", line, "PT J", "C1 Univ Y", "PT J", "C1 Univ Z", "ER"});
        EXPECT_EQ(addresses_of(r), (std::vector<Row>{{"n1", "1", "Univ X"}, {"n2", "1", "Univ Y"}, {"n3", "1", "Univ Z"}}));
    }
}

// Texts longer than `cs`: the alert names the field, and after Ignore the
// first 254 characters stay. Nothing is cut before it is stored.
TEST(Addresses, TooLongTextsAlertAndKeepTheirStart) {
    const std::string part(150, 'a'), rest(150, 'b');
    AddressRun r;
    r.run(export_of({{"C1 [Smith, John; Jones, Karen] " + part + "|||", "   " + rest,
                      "RP Smith, J (reprint author), " + part, "   " + rest + ", Oslo, Norway"}}),
          {{"n1", "Smith, John", 1}});
    ASSERT_EQ(r.t.alerts.size(), 2u) << r.t.alert_text();
    for (const auto& a : r.t.alerts) EXPECT_EQ(a.what, "Value too long for field CS");
    EXPECT_EQ(addresses_of(r), (std::vector<Row>{{"n1", "1", (part + rest).substr(0, 254)},
                                                 {"n1", "999", (part + " " + rest).substr(0, 254)}}));
    EXPECT_EQ(r.links(), (std::vector<Row>{{"n1", "1", "1"}}));
}

struct ReprintCase {
    const char* name;
    std::vector<std::string> lines;   // the "RP " field
    const char* stored;               // nullptr: no row
};
void PrintTo(const ReprintCase& c, std::ostream* os) { *os << c.name; }

class ReprintCleaning : public ::testing::TestWithParam<ReprintCase> {};

TEST_P(ReprintCleaning, StoresTheCleanedText) {
    const ReprintCase& c = GetParam();
    AddressRun r;
    r.run(export_of({c.lines}));
    const auto rows = addresses_of(r);
    if (c.stored == nullptr) {
        EXPECT_TRUE(rows.empty());
    } else {
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (Row{"n1", "999", c.stored}));
    }
    EXPECT_TRUE(r.t.alerts.empty()) << r.t.alert_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReprintCleaning,
    ::testing::Values(
        ReprintCase{"author_dropped", {"RP Smith, J (reprint author), Univ X, Dept Y, Amsterdam, Netherlands."},
                    "Univ X, Dept Y, Amsterdam, Netherlands."},
        ReprintCase{"country_twice", {"RP Univ X, Amsterdam, Netherlands, Netherlands"}, "Univ X, Amsterdam, Netherlands"},
        ReprintCase{"luxembourg_kept", {"RP Univ X, L-1359 Luxembourg, Luxembourg"},
                    "Univ X, L-1359 Luxembourg, Luxembourg"},
        // The empty last part equals the empty text before the comma: the
        // comma goes and a blank stays (not seen in the field).
        ReprintCase{"final_comma", {"RP Univ X, Amsterdam,"}, "Univ X, Amsterdam"},
        ReprintCase{"marked_piece_joined_directly",
                    {"RP Smith, J (reprint author), Univ X, Amst|||", "   erdam, Netherlands."},
                    "Univ X, Amsterdam, Netherlands."},
        ReprintCase{"lines_joined_with_a_blank",
                    {"RP Smith, J (reprint author), Univ X,   ", "   Amsterdam,", "   Netherlands."},
                    "Univ X, Amsterdam, Netherlands."},
        // Without any comma the text is stored as the cleaning leaves it.
        ReprintCase{"no_comma", {"RP Univ X Amsterdam"}, "Univ X Amsterdam"},
        ReprintCase{"no_comma_after_author", {"RP Smith J (reprint author) Univ X Amsterdam"}, "niv X Amsterdam"},
        ReprintCase{"no_comma_luxembourg", {"RP Univ Luxembourg"}, "Univ Luxembourg"},
        ReprintCase{"empty_after_cleaning", {"RP Smith, J (reprint author)"}, nullptr},
        ReprintCase{"empty_field", {"RP "}, nullptr},
        ReprintCase{"begins_with_a_blank", {"RP Smith, J (reprint author),  Univ X, Oslo"}, nullptr},
        ReprintCase{"no_comma_begins_with_a_blank", {"RP  Univ X"}, nullptr}));

}  // namespace

namespace {

// From "data.txt" through the pre-pass, pass 2 and the countries phase, as
// the driver runs them.
struct WholeImport {
    ImportRuntime t;
    void run(const std::string& export_text) {
        write_file("data.txt", export_text);
        isi::run_phases(t.rt, "countries");
        t.rt.clear_all();
    }
};

std::string record_text(const std::string& body) {
    return "PT J\nAU Smith, J\nAF Smith, John\nTI A title\n" + body + "ER\n\n";
}

// Bad input runs through with the rows the rules give: an address line of
// 100 KB without a list becomes one row per two pieces of the pre-pass, and
// nothing of it is lost; with a list its pieces are all glued and the too-long
// alert comes once.
TEST(AddressesBadInput, HundredKilobyteLines) {
    std::string plain;
    for (int i = 0; plain.size() < 100000; ++i) plain += "Dept" + std::to_string(i) + ",";
    WholeImport w;
    w.run("FN x\n" + record_text("C1 " + plain + "\nC1 [Smith, John; Jones, K] " + plain + "\n") + "EF\n");
    const auto rows = read_rows(w.t.rt.con, "cs.dbf", {"nr", "csnr", "cs"});
    ASSERT_GT(rows.size(), 200u);
    std::string joined;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        EXPECT_EQ(rows[i][1], std::to_string(i + 1));
        joined += rows[i][2];
    }
    // No row ends with ".", so the countries phase left every text whole.
    EXPECT_EQ(joined, plain);
    EXPECT_EQ(rows.back(), (Row{"n1", "1", plain.substr(0, 254)}));
    ASSERT_EQ(w.t.alerts.size(), 1u) << w.t.alert_text();
    EXPECT_EQ(w.t.alerts[0].what, "Value too long for field CS");
    EXPECT_EQ(read_rows(w.t.rt.con, "csau.dbf", csau_fields), (std::vector<Row>{{"n1", "1", "1"}}));
}

TEST(AddressesBadInput, BracketsListsAndEmptyNames) {
    std::string names, af;
    for (int i = 0; i < 600; ++i) {
        names += "Author" + std::to_string(i) + ", A; ";
        af += (i == 0 ? "AF " : "   ") + std::string("Author") + std::to_string(i) + ", A\n";
    }
    const std::string body = af +
                             "C1 ]]] Univ X [[[\n"
                             "   [[[;;\n"
                             "   [;;] Univ Y, Oslo, Norway\n"
                             "   [;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;]\n"
                             "   a] b [c; d\n"
                             "   [" + names + "] Univ Z, Oslo, Norway\n"
                             "RP ))))\n";
    WholeImport w;
    w.run("FN x\n" + record_text(body) + "EF\n");
    const auto rows = read_rows(w.t.rt.con, "cs.dbf", {"csnr", "cs"});
    // A line with "[" loses all up to its first "]"; a reprint text without
    // a comma is stored as the cleaning leaves it.
    EXPECT_EQ(rows, (std::vector<Row>{{"1", "]] Univ X [[["},
                                      {"2", "[[[;;"},
                                      {"3", "Univ Y, Oslo, Norway"},
                                      {"4", ""},
                                      {"5", "b [c; d"},
                                      {"6", "Univ Z, Oslo, Norway"},
                                      {"999", ")"}}));
    // Every one of the 600 names linked, in list order, to address 6.
    const auto links = read_rows(w.t.rt.con, "csau.dbf", csau_fields);
    ASSERT_EQ(links.size(), 600u);
    for (int i = 0; i < 600; ++i) EXPECT_EQ(links[i], (Row{"n1", std::to_string(i + 1), "6"}));
    EXPECT_TRUE(w.t.alerts.empty()) << w.t.alert_text();
}

}  // namespace
