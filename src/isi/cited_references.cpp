// The cited-reference phase: one `cr` row per line of a record's "CR " field
// (a line that only completes a wrapped DOI excepted), with the reference
// text, its DOI part and the cited source; then the cut of `journalcr` at its
// first run of three blanks.
#include <string>
#include <string_view>

#include "isi/line_table.hpp"
#include "isi/phases.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

constexpr std::string_view doi_mark = ", DOI";
// Of a reference line longer than this (no real one comes near it) the middle
// is left out, so that a line without end cannot fill the memory.
constexpr std::size_t longest_reference = 1 << 16;

struct CrFields {
    rt::Fld nr, cr, journalcr, doi;
};

// The source as it stands after a row; a continuation line without a comma
// takes it over from the line before.
struct Source {
    std::string datav2 = " ";
    std::string datav3 = " ";
};

std::string_view last_four(std::string_view s) { return s.size() <= 4 ? s : s.substr(s.size() - 4); }

// Everything after the first comma, minus the character right after it.
std::string after_comma(std::string_view s) { return rt::substr(s, rt::pos(",", s) + 2); }
std::string before_comma(std::string_view s) { return rt::substr(s, 1, rt::pos(",", s) - 1); }

// The reference text of the line at the current row and its DOI part (one
// blank when it has none). A reference that ends with ", DOI" has its DOI on
// the next row, which is used up here whatever it holds.
void split_doi(LineTable& data, std::string& datav, std::string& vdoi) {
    datav = rt::trim_right(data.whole(longest_reference));
    vdoi = " ";
    if (!rt::contains(datav, doi_mark)) return;
    if (rt::last_pos(doi_mark, datav) == static_cast<long>(datav.size()) - 4) {
        data.next();
        datav += " " + rt::trim_both(data.whole(longest_reference));
    }
    const long p = rt::pos(doi_mark, datav);
    vdoi = rt::substr(datav, p + 2);
    datav = rt::substr(datav, 1, p - 1);
}

// The cited source of a reference: its third comma-separated part, or its
// second when it begins with a year. A line without a comma gets a blank
// source on the "CR " line and the source of the line before otherwise.
std::string cited_source(const std::string& datav, bool first_line, Source& s) {
    if (rt::contains(datav, ",")) {
        s.datav2 = after_comma(datav);
        s.datav3.clear();
        const std::string_view year = std::string_view(datav).substr(0, 2);
        if (year == "19" || year == "20")
            s.datav3 = rt::contains(s.datav2, ",") ? before_comma(s.datav2) : s.datav2;
        if (rt::contains(s.datav2, ",")) {
            s.datav2 = after_comma(s.datav2);
            if (rt::contains(s.datav2, ",")) s.datav2 = before_comma(s.datav2);
        } else {
            s.datav2 = " ";
        }
    } else if (first_line) {
        s.datav2 = " ";
    }
    if (rt::begins_above_blank(s.datav3)) s.datav2 = s.datav3;
    s.datav2 = rt::trim_right(s.datav2);
    // A trailing year or number is no part of the source; a source that is
    // a number as a whole is taken for a patent number.
    if (rt::to_number(last_four(s.datav2)) > 0) {
        if (rt::to_number(s.datav2) > 0)
            s.datav2 = "PATENT";
        else
            s.datav2 = rt::trim_right(rt::substr(s.datav2, 1, static_cast<long>(s.datav2.size()) - 4));
    }
    return s.datav2;
}

// One `cr` row from the line at the current row of `data`.
void make_row(LineTable& data, rt::Table& cr, const CrFields& f, const std::string& vnr, bool first_line,
              Source& source) {
    std::string datav, vdoi;
    split_doi(data, datav, vdoi);
    cr.append_blank();
    const std::string journal = cited_source(datav, first_line, source);
    cr.replace(f.cr, rt::substr(datav, 1, 90));
    cr.replace(f.journalcr, rt::substr(journal, 1, 40));
    cr.replace(f.nr, vnr);
    cr.replace(f.doi, rt::substr(vdoi, 1, 90));
}

// Every `journalcr` ends before its first run of three blanks.
void cut_journals(rt::Table& cr) {
    const rt::Fld journalcr = cr.field("journalcr");
    cr.go_top();
    for (; !cr.eof(); cr.skip(1)) {
        const std::string_view journal = cr.view(journalcr);
        const std::size_t run = journal.find("   ");
        // A run in the fill blanks changes nothing: no write for it.
        if (run == std::string_view::npos || journal.find_first_not_of(' ', run) == std::string_view::npos)
            continue;
        cr.replace(journalcr, rt::substr(journal, 1, static_cast<long>(run) + 1));
    }
}

}  // namespace

void cited_references(rt::Runtime& rt) {
    rt.select(1);
    LineTable data(rt.use("data"));
    rt.select(2);
    rt::Table& core = rt.use("core");
    const rt::Fld core_nr = core.field("nr");
    rt.select(6);
    rt::Table& cr = rt.use("cr");
    const CrFields fields{cr.field("nr"), cr.field("cr"), cr.field("journalcr"), cr.field("doi")};
    cr.delete_all();
    cr.pack();

    data.table().locate([&data](const rt::Table&) { return data.tag_is("PT "); });
    std::string vnr = core.str(core_nr);
    data.next();

    Source source;
    while (!data.eof()) {
        source.datav3 = " ";
        if (data.tag_is("PT ")) {
            core.skip(1);
            vnr = core.str(core_nr);
            data.next();
        } else if (data.tag_is("CR ")) {
            make_row(data, cr, fields, vnr, true, source);
            data.next();
            while (data.continuation() && !data.eof()) {
                make_row(data, cr, fields, vnr, false, source);
                data.next();
            }
        } else {
            data.next();
        }
    }

    rt.close_all();
    cut_journals(rt.use("cr"));
    rt.close_all();
}

}  // namespace isi
