// Phase 3: every line of "data2.txt" becomes one row of the line table
// `data`: the line's first three characters (its tag) in `fieldn`, the rest
// in `data`.
//
// Dealing the line out over the fields (`data`, then `fieldn`) and then
// moving the tag from `data` to `fieldn` gives the same row as splitting the
// line at its third character directly, so one pass over the file does it.
//
// Downloads joined with `cat`: a download ends with the line "EF" and, as a
// rule, no line break, so the next one's first line (its byte-order mark,
// then "FN " or "PT ") follows on the same line; or the mark opens a line of
// its own where the download before did end with a line break. The "EF" gets
// its own row and the mark is dropped, so that the record or header line
// behind it keeps its tag.
//
// The driver's check before the pre-pass reads the same rows straight from
// the pre-pass's making of "data.txt", without a file, up to the first
// record start: so its answer is the line table's, and Abort at its alert
// finds nothing written.
#include <string>

#include "isi/phases.hpp"
#include "isi/prepass.hpp"
#include "isi/record_tables.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

constexpr std::size_t tag_width = record_field_width("data", "fieldn");
constexpr std::size_t data_width = record_field_width("data", "data");
constexpr std::size_t line_width = data_width + tag_width;   // the rest is dropped
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view record_tag = "PT ";
constexpr std::string_view end_tag = "EF";

// Where the line holds the start of a joined download, the end line of the
// download before ("EF", or nothing) and the start of the next one, without
// its mark. Otherwise nothing and the line itself.
struct Split {
    std::string_view end_line, rest;
};

Split split_joined_download(std::string_view line) {
    Split s{{}, line};
    // "EF" and a blank (or nothing) is an end line; "EF" and more is not.
    if (line.starts_with(end_tag) && line.size() > end_tag.size() && line[end_tag.size()] != ' ') {
        s.end_line = end_tag;
        s.rest.remove_prefix(end_tag.size());
    }
    if (s.rest.starts_with(byte_order_mark)) s.rest.remove_prefix(byte_order_mark.size());
    return s;
}

// Whether the row's tag, as the three-character field holds it (filled up
// with blanks), is "PT ": a line of "PT" alone counts, as the passes count it.
bool is_record_start(std::string_view row) {
    return rt::trim_right_view(row.substr(0, tag_width)) == rt::trim_right_view(record_tag);
}

// The rows of the line table that the lines of "data2.txt", read from
// `source`, give: `row` gets each row's text in order and returns true to
// stop there. True when it stopped.
template <class Row>
bool rows_of(rt::LineReader::Source source, Row&& row) {
    rt::LineReader lines(std::move(source), line_width + end_tag.size() + byte_order_mark.size());
    std::string line;
    while (lines.next(line)) {
        const Split split = split_joined_download(line);
        if (!split.end_line.empty() && row(split.end_line)) return true;
        if (row(split.rest)) return true;
    }
    return false;
}

}  // namespace

bool export_has_record(rt::Alerter& alerter) {
    NormalisedExport in(alerter);
    return rows_of([&in](char* buf, std::size_t n) { return in.read(buf, n); }, is_record_start);
}

void check_export(rt::Runtime& rt) {
    // Said once, here, rather than through whatever the phases make of a
    // file without records (Ignore goes on with it all the same), and before
    // any file is written, so that Abort leaves an earlier run's files whole.
    if (!export_has_record(rt.con))
        rt::raise(rt.con, {"This is not a Web of Science export saved as \"Plain text\" "
                           "(no record starts with \"PT \")",
                           "data.txt"});
}

void load_lines(rt::Runtime& rt) {
    rt.select(data_area);
    rt::Table& data = rt.use("data");
    const rt::Fld fieldn = data.field("fieldn");   // the alert, when `data` is missing
    if (!data.is_open()) return;                    // ignored: nothing to fill
    const rt::Fld datav = data.field("data");

    rt::LowFile file;
    if (!file.open_read("data2.txt")) {
        rt::raise_file_fault(rt.con, {"Cannot open the file: " + file.open_error(), "data2.txt"});
        return;
    }
    rows_of([&file](char* buf, std::size_t n) { return file.read(buf, n); }, [&](std::string_view text) {
        data.append_blank();
        data.replace(fieldn, text.substr(0, tag_width));
        // Characters 4 to the width of `data`: those beyond went to `fieldn`
        // when the line was dealt out, and were replaced by the tag.
        data.replace(datav, text.size() > tag_width ? text.substr(tag_width, data_width - tag_width)
                                                    : std::string_view{});
        return false;
    });
    if (file.failed()) rt::raise(rt.con, {"Read error: the lines after it are missing", "data2.txt"});
    file.close();   // read only: nothing to lose at the close
}

}  // namespace isi
