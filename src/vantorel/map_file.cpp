// Map file for the network viewer: the lines of `overlay` go through the
// alternate output into "temp.txt", which is then copied into "citing.txt"
// without the line break in front of the header.
#include <string>

#include "runtime/files.hpp"
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

constexpr const char* map_header = "id,label,description,x,y,normalized weight,cluster";

struct MapFields {
    rt::Fld id, citedj, title, x, y, weight, blondel;
};

MapFields map_fields(rt::Table& overlay) {
    return {typed_field(overlay, "id", 'N'),     typed_field(overlay, "citedj", 'C'),
            typed_field(overlay, "title", 'C'),  typed_field(overlay, "x", 'N'),
            typed_field(overlay, "y", 'N'),      typed_field(overlay, "weight", 'N'),
            typed_field(overlay, "blondel", 'N')};
}

std::string journal_line(const rt::Table& overlay, const MapFields& f) {
    return field_number_text(overlay, f.id) + "," +
           map_column(rt::trim_right(overlay.view(f.citedj))) + "," +
           map_column(rt::trim_right(overlay.view(f.title))) + "," +
           field_number_text(overlay, f.x) + "," + field_number_text(overlay, f.y) + "," +
           field_number_text(overlay, f.weight) + "," + field_number_text(overlay, f.blondel);
}

// A failed create or a short write would leave a cut map file behind a run
// that looks successful; say so (Ignore goes on without it).
void write_checked(rt::Alerter& alerter, rt::LowFile& out, const std::string& name,
                   std::string_view bytes) {
    if (bytes.empty() || !out.valid()) return;
    if (out.write(bytes) != bytes.size()) rt::raise(alerter, {"Write error (disk full?)", name});
}

}  // namespace

std::string map_column(std::string_view text) {
    if (text.find_first_of(",;\"") == std::string_view::npos) return std::string(text);
    return "\"" + rt::replace_all(text, "\"", "\"\"") + "\"";
}

void copy_map_lines(rt::Alerter& alerter, const std::string& vinp, const std::string& vout) {
    rt::LowFile infile, outfile;
    if (!infile.open_read(vinp)) rt::raise(alerter, {"Cannot open the file", vinp});
    if (!outfile.create(vout)) rt::raise(alerter, {"Cannot create the file", vout});

    std::string buffer(10, ' ');
    infile.read(buffer.data(), 10);
    buffer = rt::replace_all(rt::replace_all(buffer, "\r\n", ""), "\n", "");
    write_checked(alerter, outfile, vout, rt::trim_right(buffer));

    for (;;) {
        buffer.assign(512, ' ');
        const std::size_t v1 = infile.read(buffer.data(), 512);
        if (infile.failed()) rt::raise(alerter, {"Read error", vinp});
        buffer = rt::replace_all(buffer, "\x1A", "");
        if (v1 < 512) {
            write_checked(alerter, outfile, vout, rt::trim_right(buffer));
            break;
        }
        write_checked(alerter, outfile, vout, buffer);
    }
    infile.close();
    outfile.close();
}

void write_map_file(rt::Runtime& rt) {
    rt.select(3);
    rt::Table& overlay = rt.current();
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
