// Rao-Stirling diversity of the cited journals over the base map, the final
// screen and "Rao.txt".
#include <cmath>
#include <string>
#include <vector>

#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"
#include "vantorel/web_addresses.hpp"

namespace vantorel {

namespace {

// Extent of the base map; distances are divided by its diagonal.
constexpr double xspan = 2.4402;
constexpr double yspan = 1.7356;

// The diversity report, named on the final screen as it is written.
constexpr const char* report_file = "Rao.txt";

// Counts and positions of the cited journals (npubl not 0), physical order;
// `spubl` gets the sum of npubl over every record.
std::vector<CitedJournal> read_cited(rt::Runtime& rt, double& spubl) {
    rt::Table& overlay = open_in(rt, overlay_area, "overlay");
    const rt::Fld npubl = overlay.find_field("npubl");
    const rt::Fld x = overlay.find_field("x");
    const rt::Fld y = overlay.find_field("y");

    std::vector<CitedJournal> cited;
    spubl = 0;
    while (!overlay.eof()) {
        const double vpubl = overlay.num(npubl);
        spubl += vpubl;
        if (vpubl != 0) cited.push_back({vpubl, overlay.num(x), overlay.num(y)});
        overlay.skip();
    }
    return cited;
}

void final_screen(rt::Console& con, const std::string& text) {
    con.clear();
    con.clear_from(1, 1);
    const std::string viewer_line = std::string("   VOsViewer is freely available at ") + viewer_address + " . ";
    const std::string basemap_line = std::string("   ") + basemap_address + " .";
    con.lines({"", "", viewer_line, "", "   The basemap (for all journals) can be downloaded at ",
               basemap_line, ""});

    con.clear_from(15, 1);
    con.alternate_file(report_file);
    con.alternate(true);
    con.line(" Rao-Stirling diversity is: " + text);
    con.line();
    con.alternate(false);
    con.alternate_file("");
    con.line(std::string(" (This is also written to the file '") + report_file + "'.) ");
    con.line();
    con.line(" Press any key ... > ");
    con.wait_new_key();
}

}  // namespace

double rao_stirling(const std::vector<CitedJournal>& cited, double spubl) {
    if (spubl == 0) return 0;
    const double diagonal = std::sqrt(xspan * xspan + yspan * yspan);
    double d = 0;
    // Each pair once, first member before the second in table order, summed
    // in that order; the doubling counts both orders of every pair.
    for (std::size_t i = 0; i < cited.size(); ++i) {
        const CitedJournal& first = cited[i];
        for (std::size_t j = i + 1; j < cited.size(); ++j) {
            const CitedJournal& second = cited[j];
            const double dx = std::abs(first.x - second.x);
            const double dy = std::abs(first.y - second.y);
            const double veuclid = std::sqrt(dx * dx + dy * dy) / diagonal;
            d = d + first.npubl / spubl * (second.npubl / spubl) * veuclid;
        }
    }
    return 2 * d;
}

std::string diversity_text(double d) { return rt::number_text_trim(d, 8, 4); }

void report_diversity(rt::Runtime& rt) {
    double spubl = 0;
    const std::vector<CitedJournal> cited = read_cited(rt, spubl);
    final_screen(rt.con, diversity_text(rao_stirling(cited, spubl)));
}

}  // namespace vantorel
