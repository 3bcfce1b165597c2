// Rao-Stirling diversity: the value, its text, "Rao.txt" and the final screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay_fixture.hpp"
#include "vantorel/steps.hpp"
#include "vantorel/web_addresses.hpp"

using namespace overlay_test;
using testing_support::read_file;
using vantorel::CitedJournal;

namespace {

// Adds up the counts of the cited journals to get the total that rao_stirling divides by. An empty
// list gives 0, and so does the case whose counts of 1 and -1 cancel out.
double sum_of(const std::vector<CitedJournal>& j) {
    double s = 0;
    for (const auto& c : j) s += c.npubl;
    return s;
}

// An overlay row: its count and its place on the map.
Row placed(const char* npubl, const char* x, const char* y) { return {{"npubl", npubl}, {"x", x}, {"y", y}}; }

}  // namespace

// The expected texts treat the offset (2.4402, 1.7356) as distance 1. Two equal counts there give
// 2 * 1/2 * 1/2 * 1 = 0.5. Centring the pair changes nothing, so only the offset counts. Four
// thousand times that offset gives a value too wide for the text.
TEST(OverlayDiversity, ValuesOfSmallMaps) {
    struct Case {
        const char* name;
        std::vector<CitedJournal> cited;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"two equal counts at the corner distance", {{5, 0, 0}, {5, 2.4402, 1.7356}}, "0.5000"},
        {"corner distance, centred", {{1, -1.2201, -0.8678}, {1, 1.2201, 0.8678}}, "0.5000"},
        {"same position, any counts", {{3, 0.5, 0.5}, {17, 0.5, 0.5}}, "0.0000"},
        {"none cited", {}, "0.0000"},
        {"one cited", {{42, 1, 1}}, "0.0000"},
        // 2 * (1/4 * 2/4 * 1 + 1/4 * 1/4 * 1 + 2/4 * 1/4 * 0) = 0.375
        {"three journals", {{1, 0, 0}, {2, 2.4402, 1.7356}, {1, 2.4402, 1.7356}}, "0.3750"},
        {"far outside the map", {{1, 0, 0}, {1, 2.4402 * 4000, 1.7356 * 4000}}, "********"},
        {"counts summing to 0: no division", {{1, 0, 0}, {-1, 2.4402, 1.7356}}, "0.0000"},
    };
    // Each case is traced by its name, so a failure shows which map it was. The value then goes
    // through diversity_text, as the report does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vantorel::diversity_text(vantorel::rao_stirling(c.cited, sum_of(c.cited))), c.text);
    }
}

TEST(OverlayDiversity, TextHasWidth8And4DecimalsRoundedHalfAwayFromZero) {
    EXPECT_EQ(vantorel::diversity_text(0.25), "0.2500");
    EXPECT_EQ(vantorel::diversity_text(0.123456), "0.1235");
    EXPECT_EQ(vantorel::diversity_text(999.99994), "999.9999");
    EXPECT_EQ(vantorel::diversity_text(999.99996), "********");   // 1000.0000 needs 9
    EXPECT_EQ(vantorel::diversity_text(1000), "********");
}

// Overlay a holds three journals that have counts. Overlay b adds three records with count 0
// before, between and after them, far away on the map. Rao.txt must come out byte for byte the
// same.
TEST(OverlayDiversity, JournalsNotCitedChangeNothingWhereverTheyLie) {
    // Same cited journals with records of count 0 spread between them: the
    // sum over the same pairs in the same order, so the same bits.
    TestRuntime a;
    make_table("overlay.dbf", basemap_layout(),
               {placed("3", "0.1", "0.2"), placed("5", "-1.1", "0.7"), placed("2", "0.9", "-0.4")});
    vantorel::report_diversity(a.rt);
    const std::string plain = read_file("Rao.txt");

    TestRuntime b;
    make_table("overlay.dbf", basemap_layout(),
               {placed("0", "9", "9"),
                placed("3", "0.1", "0.2"),
                placed("0", "-9", "9"),
                placed("5", "-1.1", "0.7"),
                placed("2", "0.9", "-0.4"),
                placed("0", "4", "-3")});
    vantorel::report_diversity(b.rt);
    EXPECT_EQ(read_file("Rao.txt"), plain);

    // The same three journals, passed directly with total 3 + 5 + 2 = 10, tie the file's line to
    // diversity_text of the computed value. The lower bound keeps the check from passing on a
    // plain 0.
    const std::vector<CitedJournal> cited = {{3, 0.1, 0.2}, {5, -1.1, 0.7}, {2, 0.9, -0.4}};
    const double d = vantorel::rao_stirling(cited, 10);
    EXPECT_EQ(plain, "\n Rao-Stirling diversity is: " + vantorel::diversity_text(d) + "\n");
    EXPECT_GT(d, 0.3);
}

// The last argument marks the second record deleted. The expected 0.5 is the value of both records
// together, so the deleted one still counts.
TEST(OverlayDiversity, DeletedRecordsCountLikeAllOthers) {
    TestRuntime o;
    make_table("overlay.dbf", basemap_layout(),
               {placed("1", "0", "0"), placed("1", "2.4402", "1.7356")}, {1});
    vantorel::report_diversity(o.rt);
    EXPECT_EQ(read_file("Rao.txt"), "\n Rao-Stirling diversity is: 0.5000\n");
}

// The record with count 0 at (1, 1) adds nothing, leaving the corner pair's 0.5. The markers in
// angle brackets are screen clears as the console records them.
TEST(OverlayDiversity, FinalScreenAndRaoTxt) {
    TestRuntime o;
    make_table("overlay.dbf", basemap_layout(),
               {placed("2", "0", "0"), placed("0", "1", "1"), placed("2", "2.4402", "1.7356")});
    vantorel::report_diversity(o.rt);
    EXPECT_EQ(o.lines,
              (std::vector<std::string>{
                  "<clear>", "<clear 1,1>", "", "",
                  "   VOsViewer is freely available at https://www.vosviewer.com . ", "",
                  "   The basemap (for all journals) can be downloaded at ",
                  "   https://example.org/journals11/cited_all.txt .", "", "<clear 15,1>",
                  " Rao-Stirling diversity is: 0.5000", "", " (This is also written to the file 'Rao.txt'.) ", "",
                  " Press any key ... > "}));
    // The final screen waits for exactly one key.
    EXPECT_EQ(o.keys, 1);
    EXPECT_EQ(read_file("Rao.txt"), "\n Rao-Stirling diversity is: 0.5000\n");
    // The report file is closed: later lines do not reach it.
    o.console.line("later");
    EXPECT_EQ(read_file("Rao.txt"), "\n Rao-Stirling diversity is: 0.5000\n");
    // The address that the screen shows comes from this constant.
    EXPECT_EQ(std::string(vantorel::basemap_address).substr(0, 20), "https://example.org/");
}
