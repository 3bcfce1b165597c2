// The cited-reference phase: one `cr` row per line of a record's "CR " field
// (a line that only completes a wrapped DOI excepted), with the reference
// text, its DOI part and the cited source; then the cut of `journalcr` at its
// first run of three blanks (made as each row is stored).
#include <algorithm>
#include <string>
#include <string_view>

#include "isi/line_table.hpp"
#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "isi/record_walk.hpp"
#include "isi/work_areas.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

constexpr std::string_view doi_mark = ", DOI";
// Of a reference line longer than this (no real one comes near it) the middle
// is left out, so that a line without end cannot fill the memory.
constexpr std::size_t longest_reference = 1 << 16;

struct CrFields {
    rt::Fld nr;
    CutField cr, journalcr, doi;
};

// The cited source as it stands after a row; a continuation line without a
// comma takes it over from the line before.
struct Source {
    // The source: the reference's third part, trimmed of a trailing year or
    // number (the program's `datav2`).
    std::string source = " ";
    // The part after a leading year: the reference's second part when it
    // begins with "19" or "20", else empty; it takes the place of `source`
    // when it begins above the blank. Blank again at each "CR " field (the
    // program's `datav3`).
    std::string after_year = " ";
};

std::string_view last_four(std::string_view s) { return s.size() <= 4 ? s : s.substr(s.size() - 4); }

bool has_comma(std::string_view s) { return s.find(',') != std::string_view::npos; }
// Everything after the first comma, minus the character right after it.
std::string_view after_comma(std::string_view s) { return s.substr(std::min(s.find(',') + 2, s.size())); }
std::string_view before_comma(std::string_view s) { return s.substr(0, s.find(',')); }

std::string_view trim_both_view(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : rt::trim_right_view(s.substr(first));
}

// A reference line: the bytes of its text (with a wrapped DOI joined on),
// and the two parts the row stores, views into `line`.
struct Reference {
    std::string line;
    std::string wrapped;   // the row after a line that ends with ", DOI"
    std::string_view text;
    std::string_view doi = " ";   // one blank when it has none
};

// The reference text of the line at the current row and its DOI part. A
// reference that ends with ", DOI" has its DOI on the next row, which is
// used up here whatever it holds.
void split_doi(LineTable& data, Reference& ref) {
    data.whole_into(ref.line, longest_reference);
    ref.line.resize(rt::trim_right_view(ref.line).size());
    ref.text = ref.line;
    ref.doi = " ";
    const std::size_t first = ref.line.find(doi_mark);
    if (first == std::string::npos) return;
    if (ref.line.ends_with(doi_mark)) {
        data.next();
        data.whole_into(ref.wrapped, longest_reference);
        ref.line += ' ';
        ref.line += trim_both_view(ref.wrapped);
    }
    ref.doi = std::string_view(ref.line).substr(first + 2);
    ref.text = std::string_view(ref.line).substr(0, first);
}

// The cited source of a reference: its third comma-separated part, or its
// second when it begins with a year. A line without a comma gets a blank
// source on the "CR " line and the source of the line before otherwise.
const std::string& cited_source(std::string_view datav, bool first_line, Source& s) {
    if (has_comma(datav)) {
        std::string_view second = after_comma(datav);
        std::string_view year_source;
        const std::string_view year = datav.substr(0, 2);
        if (year == "19" || year == "20") year_source = has_comma(second) ? before_comma(second) : second;
        if (has_comma(second)) {
            second = after_comma(second);
            if (has_comma(second)) second = before_comma(second);
        } else {
            second = " ";
        }
        s.source.assign(second);
        s.after_year.assign(year_source);
    } else if (first_line) {
        s.source = " ";
    }
    if (rt::begins_above_blank(s.after_year)) s.source = s.after_year;
    s.source.resize(rt::trim_right_view(s.source).size());
    // A trailing year or number is no part of the source; a source that is
    // a number as a whole is taken for a patent number.
    if (rt::to_number(last_four(s.source)) > 0) {
        if (rt::to_number(s.source) > 0) {
            s.source = "PATENT";
        } else {
            s.source.resize(s.source.size() - 4);
            s.source.resize(rt::trim_right_view(s.source).size());
        }
    }
    return s.source;
}

// One `cr` row from the line at the current row of `data`, its journal cut
// as it is stored.
void make_row(LineTable& data, rt::Table& cr, const CrFields& f, std::string_view vnr, bool first_line,
              Source& source, Reference& ref) {
    split_doi(data, ref);
    cr.append_blank();
    const std::string_view journal = cited_source(ref.text, first_line, source);
    f.cr.store(cr, ref.text);
    cr.replace(f.journalcr.fld, cut_journal(f.journalcr.cut(journal)));
    cr.replace(f.nr, vnr);
    f.doi.store(cr, ref.doi);
}

}  // namespace

void cited_references(rt::Runtime& rt) {
    RecordTables records = open_record_tables(rt);
    LineTable& data = records.data;
    rt::Table& cr = use_emptied(rt, references_area, "cr");
    const CrFields fields{cr.field("nr"), cut_field(cr, "cr", "cr"), cut_field(cr, "cr", "journalcr"),
                          cut_field(cr, "cr", "doi")};

    Source source;
    Reference ref;
    RecordWalk walk(records, FirstRecord::tag_is_pt, {"CR "});
    walk.run([&](std::string_view tag) {
        if (tag != "CR ") return false;
        source.after_year = " ";
        make_row(data, cr, fields, walk.key(), true, source, ref);
        data.next();
        while (data.continuation() && !data.eof()) {
            make_row(data, cr, fields, walk.key(), false, source, ref);
            data.next();
        }
        return true;
    });

    rt.close_all();
}

}  // namespace isi
