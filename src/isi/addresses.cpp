// The address phase: one `cs` row per line of a record's "C1 " field, its
// bracketed author list taken off and handed to `csau`, and one row for the
// record's reprint address ("RP "), cleaned of the reprint author's name and
// of a country written twice. The countries phase follows with the tables
// still open.
//
// Pieces that the pre-pass cut are glued here by this phase's own rules, not
// through LineTable::whole(): an address with a bracketed list takes all its
// pieces, one without takes only the next row, and the reprint address joins
// all its continuation rows.
#include <string>
#include <string_view>

#include "isi/csau.hpp"
#include "isi/line_table.hpp"
#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "isi/record_walk.hpp"
#include "isi/work_areas.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// Of a glued address longer than this (no real one comes near it) the middle
// is left out, so that a line without end cannot fill the memory; the start
// and the last LineTable::kept_line_end characters stay.
constexpr std::size_t longest_address = 1 << 20;

struct CsFields {
    rt::Fld nr, csnr, cs;
};

// Appends a row's value, trailing blanks removed.
void append_piece(std::string& datav, std::string_view value) {
    datav += rt::trim_right_view(value);
    if (datav.size() > longest_address + 2 * LineTable::kept_line_end)
        datav.erase(longest_address, datav.size() - longest_address - LineTable::kept_line_end);
}

void append_cs_row(rt::Runtime& rt, const CsFields& f, std::string_view text, double csnr, std::string_view vnr) {
    rt.select(addresses_area);
    rt::Table& cs = rt.current();
    cs.append_blank();
    cs.replace(f.cs, text);
    cs.replace(f.csnr, csnr);
    cs.replace(f.nr, vnr);
    rt.select(data_area);
}

// One address line at the current row. The table is left on the row after
// the line's last piece, or on an "RP " or "PT " row that a glue reached:
// the walk reads those.
void address_line(rt::Runtime& rt, LineTable& data, const CsFields& f, const AuthorLinkFields& links,
                  const std::string& vnr, int n) {
    std::string datav = rt::trim_right(data.value());
    if (rt::contains(datav, "[")) {
        // A bracketed list: every piece of the line, and the row after the
        // last marked piece unless it opens the next list.
        if (rt::contains(data.value(), cut_marker)) {
            data.next();
            while (rt::contains(data.value(), cut_marker) && data.continuation() && !data.eof()) {
                append_piece(datav, data.value());
                data.next();
            }
            if (!rt::contains(data.value(), "[") && data.continuation()) append_piece(datav, data.value());
            datav = rt::replace_all(datav, cut_marker, "");
        }
        const long close = rt::pos("]", datav);
        const std::string vcsau = rt::substr(datav, 1, close - 1);
        if (rt::contains(vcsau, ";")) csau(rt, links, vcsau, vnr, n);
        datav = rt::trim_both(rt::substr(datav, close + 1));
    } else if (rt::contains(datav, cut_marker)) {
        // Without a list only the one following row is glued, whatever its
        // tag, except the next record's "PT " row: gluing that one away would
        // give every later record the key of the one before.
        data.next();
        if (!data.tag_is("PT ")) append_piece(datav, data.value());
        datav = rt::replace_all(datav, cut_marker, "");
    }
    append_cs_row(rt, f, rt::trim_left(datav), n, vnr);
    if (!data.tag_is("RP ") && !data.tag_is("PT ")) data.next();
}

// The lines of a "C1 " field, numbered from 1.
void author_addresses(rt::Runtime& rt, LineTable& data, const CsFields& f, const AuthorLinkFields& links,
                      const std::string& vnr) {
    int n = 1;
    address_line(rt, data, f, links, vnr, n);
    while (data.continuation() && !data.eof()) address_line(rt, data, f, links, vnr, ++n);
}

// A reprint text whose last part repeats the characters just before its last
// comma ("..., Netherlands, Netherlands") keeps the country once; Luxembourg
// keeps its "L-1359 Luxembourg, Luxembourg". A text without any comma stands
// as it is.
std::string without_repeated_country(const std::string& datav) {
    const long p = rt::last_pos(",", datav);
    if (p == 0) return datav;
    const std::string vcountry = rt::trim_left(rt::substr(datav, p + 1));
    const long length = static_cast<long>(vcountry.size());
    if (p - 1 < length) return datav;
    const std::string vcountry2 = rt::substr(datav, p - length, length);
    if (vcountry2 != vcountry || rt::contains(rt::upper(vcountry), "LUXEMB")) return datav;
    return rt::trim_right(rt::substr(datav, 1, p - length - 1)) + " " + vcountry;
}

// The "RP " field at the current row: its lines joined (directly after a
// marked piece, else with one blank), the reprint author's name and the ", "
// after it dropped, a repeated country dropped; stored with number 999
// unless it is empty or begins with a blank. The table is left on the first
// row after the field.
void reprint_address(rt::Runtime& rt, LineTable& data, const CsFields& f, const std::string& vnr) {
    std::string datav = rt::trim_right(data.value());
    data.next();
    while (data.tag().starts_with("  ") && !data.eof()) {
        if (!datav.ends_with(cut_marker)) datav += ' ';
        append_piece(datav, data.value());
        data.next();
    }
    datav = rt::replace_all(datav, cut_marker, "");
    if (rt::contains(datav, ")")) datav = rt::substr(datav, rt::pos(")", datav) + 3);
    datav = without_repeated_country(datav);
    if (rt::begins_above_blank(datav)) append_cs_row(rt, f, datav, reprint_number, vnr);
}

}  // namespace

void address_phase(rt::Runtime& rt) {
    RecordTables records = open_record_tables(rt);
    LineTable& data = records.data;
    rt::Table& cs = use_emptied(rt, addresses_area, "cs");
    const CsFields fields{cs.field("nr"), cs.field("csnr"), cs.field("cs")};
    use_emptied(rt, author_links_area, "csau");
    // Ordered by name, so that each name of an author list costs a seek or
    // two in these (see csau), never a scan.
    rt.select(full_name_keys_area);
    rt::Table& af = rt.use("af");
    const rt::Fld af_au = af.field("au"), af_nr = af.field("nr");
    af.index_on("au8", [af_au, af_nr](const rt::Table& t) { return author_key(t, af_au, af_nr, false); },
                author_key_width);
    rt.select(short_name_keys_area);
    rt::Table& au = rt.use("au");
    const rt::Fld au_au = au.field("au"), au_nr = au.field("nr");
    au.index_on("au9", [au_au, au_nr](const rt::Table& t) { return author_key(t, au_au, au_nr, true); },
                author_key_width);
    const AuthorLinkFields links_fields = author_link_fields(rt);

    rt.select(data_area);
    RecordWalk walk(records, FirstRecord::tag_is_pt, {"C1 ", "RP "});
    walk.run([&](std::string_view tag) {
        if (tag == "C1 ")
            author_addresses(rt, data, fields, links_fields, walk.key());
        else if (tag == "RP ")
            reprint_address(rt, data, fields, walk.key());
        else
            return false;
        return true;
    });
}

}  // namespace isi
