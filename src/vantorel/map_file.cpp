// Map file for the network viewer: the lines of `overlay` go through the
// alternate output into "temp.txt", which is then copied into "citing.txt"
// without the line break in front of the header.
#include <algorithm>
#include <string>

#include "runtime/files.hpp"
#include "runtime/output_file.hpp"
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

constexpr const char* map_header = "id,label,description,x,y,normalized weight,cluster";

struct MapFields {
    rt::Fld id, citedj, title, x, y, weight, blondel;
};

MapFields map_fields(const rt::Table& overlay) {
    return {overlay.find_field("id"), overlay.find_field("citedj"), overlay.find_field("title"),
            overlay.find_field("x"),  overlay.find_field("y"),      overlay.find_field("weight"),
            overlay.find_field("blondel")};
}

std::string journal_line(const rt::Table& overlay, const MapFields& f) {
    return field_number_text(overlay, f.id) + "," +
           map_column(rt::trim_right(overlay.view(f.citedj))) + "," +
           map_column(rt::trim_right(overlay.view(f.title))) + "," +
           field_number_text(overlay, f.x) + "," + field_number_text(overlay, f.y) + "," +
           field_number_text(overlay, f.weight) + "," + field_number_text(overlay, f.blondel);
}

}  // namespace

std::string map_column(std::string_view text) {
    // The map file holds one line per journal: a line break or NUL byte in
    // a label or title would cut its line, so each becomes a blank.
    std::string line(text);
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    if (line.find_first_of(",;\"") == std::string::npos) return line;
    return "\"" + rt::replace_all(line, "\"", "\"\"") + "\"";
}

void copy_map_lines(rt::Alerter& alerter, const std::string& vinp, const std::string& vout) {
    rt::LowFile infile;
    // No alert for a file that cannot be opened: "temp.txt" is the alternate
    // output just written, whose create has raised the alert already. The map
    // file is then made empty.
    infile.open_read(vinp);
    // A failed create, write or close would leave a cut map behind a run that
    // looks successful: one alert, then the file's later writes are dropped.
    rt::OutputFile outfile(alerter);
    if (!outfile.create(vout)) return;   // its alert has come; no map file

    std::string buffer(10, ' ');
    infile.read(buffer.data(), 10);
    buffer = rt::replace_all(rt::replace_all(buffer, "\r\n", ""), "\n", "");
    outfile.write(rt::trim_right(buffer));

    constexpr std::size_t block = 512;
    for (;;) {
        buffer.assign(block, ' ');
        const std::size_t bytes_read = infile.read(buffer.data(), block);   // the program's `v1`
        buffer = rt::replace_all(buffer, "\x1A", "");
        if (bytes_read < block) {
            outfile.write(rt::trim_right(buffer));
            break;
        }
        outfile.write(buffer);
    }
    // A read error ends the copy like the end of the file; the map is cut there.
    if (infile.failed()) rt::raise(alerter, {"Read error", vinp});
    infile.close();   // read only: closing it cannot lose anything
    outfile.close();
}

void write_map_file(rt::Runtime& rt) {
    rt::Table& overlay = rt.area(overlay_area);
    const MapFields fields = map_fields(overlay);
    overlay.go_top();

    rt.con.alternate_file("temp.txt");
    rt.con.alternate(true);
    rt.con.line(map_header);
    while (!overlay.eof()) {
        rt.con.line(journal_line(overlay, fields));
        overlay.skip();
    }
    rt.con.alternate_file("");
    rt.con.alternate(false);

    copy_map_lines(rt.con, "temp.txt", "citing.txt");
    rt.con.console_output(true);
}

}  // namespace vantorel
