// Phase 3: every line of "data2.txt" becomes one row of the line table
// `data`: the line's first three characters (its tag) in `fieldn`, the rest
// in `data`.
//
// Dealing the line out over the fields (`data` 210, `fieldn` 3) and then
// moving the tag from `data` to `fieldn` gives the same row as splitting the
// line at its third character directly, so one pass over the file does it.
#include <string>

#include "isi/phases.hpp"
#include "runtime/files.hpp"

namespace isi {

namespace {

constexpr std::size_t tag_width = 3;
constexpr std::size_t data_width = 210;
constexpr std::size_t line_width = data_width + tag_width;   // the rest is dropped

}  // namespace

void load_lines(rt::Runtime& rt) {
    rt.select(1);
    rt::Table& data = rt.use("data");
    const rt::Fld fieldn = data.field("fieldn");   // the alert, when `data` is missing
    if (!data.is_open()) return;                    // ignored: nothing to fill
    const rt::Fld datav = data.field("data");

    rt::LowFile file;
    if (!file.open_read("data2.txt")) {
        rt::raise(rt.con, {"Cannot open the file", "data2.txt"});
        return;
    }
    rt::LineReader lines(file, line_width);
    std::string line;
    while (lines.next(line)) {
        const std::string_view text(line);
        data.append_blank();
        data.replace(fieldn, text.substr(0, tag_width));
        // Characters 4 to 210: those beyond went to `fieldn` when the line
        // was dealt out, and were replaced by the tag.
        data.replace(datav, text.size() > tag_width ? text.substr(tag_width, data_width - tag_width)
                                                    : std::string_view{});
    }
    file.close();
}

}  // namespace isi
