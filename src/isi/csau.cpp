// Author-address links: each name of a bracketed list is sought among the
// full names of all records, then, when no full name begins with it, by its
// short key among the short names; the rows of the current record that carry
// exactly that name give one link each.
#include "isi/csau.hpp"
#include "isi/record_tables.hpp"
#include "isi/work_areas.hpp"

#include <string>

#include "runtime/strings.hpp"

namespace isi {

namespace {


// The short form of a name: upper-cased, up to and including its first ", "
// and the two characters after it; its first three characters when it has
// no ", " ("Smith, John Oliver" -> "SMITH, JO", "Consortium X" -> "CON").
std::string short_key(std::string_view name) {
    const std::string vau = rt::upper(rt::trim_right_view(name));
    const long comma = rt::pos(", ", vau);
    return rt::substr(vau, 1, comma > 0 ? comma + 3 : 3);
}

// From the row the seek found: when it carries exactly the sought name
// (trailing blanks aside), the rows of that name that belong to record `vnr`
// give a link each, in record order; else nothing is linked. The order is by
// name, then record key, so those rows stand together and one more seek
// reaches them: the name's rows of other records are not read.
void link_rows(rt::Runtime& rt, const AuthorLinkFields& f, int area, std::string_view vau, std::string_view vnr,
               int n) {
    rt::Table& names = rt.area(area);
    if (names.eof() || rt::trim_right_view(names.key().substr(0, name_width)) != rt::trim_right_view(vau)) return;
    std::string name_and_record = rt::substr(vau, 1, name_width);
    name_and_record.resize(name_width, ' ');
    name_and_record += rt::substr(vnr, 1, record_key_width);
    name_and_record.resize(name_width + record_key_width, ' ');
    const rt::Fld aunr = area == full_name_keys_area ? f.full_aunr : f.short_aunr;
    rt::Table& csau = rt.area(author_links_area);
    for (names.seek(name_and_record); !names.eof() && names.key() == name_and_record; names.skip(1)) {
        const double vaunr = names.num(aunr);
        csau.append_blank();
        csau.replace(f.csnr, static_cast<double>(n));
        csau.replace(f.afnr, vaunr);
        csau.replace(f.nr, vnr);
    }
}

}  // namespace

std::string author_key(const rt::Table& t, rt::Fld au, rt::Fld nr, bool upper) {
    // Built in one piece: the index build calls it for every name row.
    std::string key(author_key_width, ' ');
    const std::string_view name = t.view(au).substr(0, name_width);
    for (std::size_t i = 0; i < name.size(); ++i) key[i] = upper ? rt::upper(name[i]) : name[i];
    const std::string_view record = t.view(nr).substr(0, author_key_width - name_width);
    key.replace(name_width, record.size(), record);
    return key;
}

AuthorLinkFields author_link_fields(rt::Runtime& rt) {
    rt::Table& csau = rt.area(author_links_area);
    return {rt.area(full_name_keys_area).field("aunr"), rt.area(short_name_keys_area).field("aunr"), csau.field("csnr"),
            csau.field("afnr"), csau.field("nr")};
}

void csau(rt::Runtime& rt, std::string_view vcsau, std::string_view vnr, int n) {
    csau(rt, author_link_fields(rt), vcsau, vnr, n);
}

void csau(rt::Runtime& rt, const AuthorLinkFields& fields, std::string_view vcsau, std::string_view vnr, int n) {
    // Linking a keyless record's names would link every keyless record's
    // authors to each other, rows growing with the square of their number.
    if (keyless(vnr)) return;
    // Without its "[", and with a ";" after the last name, so that every
    // name ends at one. Walked by position: a list of thousands of names is
    // not copied once per name.
    const std::string list = rt::substr(vcsau, 2) + ";";
    std::size_t start = 0;
    for (std::size_t end = list.find(';'); end != std::string::npos; start = end + 1, end = list.find(';', start)) {
        std::string vau = rt::trim_left(std::string_view(list).substr(start, end - start));
        rt.select(full_name_keys_area);
        if (rt.current().seek(rt::substr(vau, 1, name_width))) {
            link_rows(rt, fields, full_name_keys_area, vau, vnr, n);
        } else {
            rt.select(short_name_keys_area);
            vau = short_key(vau);
            rt.current().seek(rt::substr(vau, 1, name_width));
            link_rows(rt, fields, short_name_keys_area, vau, vnr, n);
        }
    }
    rt.select(addresses_area);
}

}  // namespace isi
