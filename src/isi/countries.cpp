// The countries phase: every `cs` row gets its country from the text after
// its address's last comma (a final "." dropped, United States addresses
// written "USA"), the address loses a final "."; then a reprint row that only
// repeats an earlier address of its own record (same city part, same
// country) is deleted, and `cs` packed.
#include <string>
#include <string_view>
#include <vector>

#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "isi/work_areas.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

struct CsFields {
    rt::Fld nr, csnr, cs, country;
};

// Without its last character when that is a "." (only one is removed).
bool drop_final_point(std::string& text) {
    if (!text.ends_with('.')) return false;
    text.pop_back();
    return true;
}

// A country that names the USA, or a state code and zip code without the
// country's name ("NY 10027": a blank third character and a number above 0
// at characters 4 to 8).
bool is_usa(std::string_view country) {
    if (rt::contains(country, "USA")) return true;
    return rt::substr(country, 3, 1) == " " && rt::to_number(rt::substr(country, 4, 5)) > 0;
}

void set_country(rt::Table& cs, const CsFields& f) {
    const std::string_view address = cs.view(f.cs);
    cs.replace(f.country, rt::trim_left(rt::substr(address, rt::last_pos(",", address) + 1)));
    std::string vcountry = rt::trim_right(cs.view(f.country));
    if (drop_final_point(vcountry)) cs.replace(f.country, vcountry);
    std::string vcs = rt::trim_right(cs.view(f.cs));
    if (drop_final_point(vcs)) cs.replace(f.cs, vcs);
    if (is_usa(cs.view(f.country))) cs.replace(f.country, "USA");
}

// The text between the last two commas, with the blank after the first of
// them; all before the comma when there is one; empty without a comma (and
// an empty city part is found in no text).
std::string city_part(std::string_view address) {
    const long last = rt::last_pos(",", address);
    if (last == 0) return {};
    const long before = rt::last_pos(",", address.substr(0, static_cast<std::size_t>(last - 1)));
    return rt::substr(address, before + 1, last - before - 1);
}

// An address row as the reprint rows after it in its record are compared
// with it.
struct EarlierAddress {
    std::string city;
    std::string country;
};

// In `nr` order, a reprint row goes when an address row of its record before
// it has its city part in the reprint's address and the same country. One
// walk: the record's address rows so far are kept, and each reprint row is
// compared with them as it is reached (no jump back to each address row).
// Deleted rows stay visible until the pack.
void delete_repeated_reprints(rt::Table& cs, const CsFields& f) {
    const rt::Fld nr = f.nr;
    cs.index_on("nr", [nr](const rt::Table& t) { return t.str(nr); }, record_field_width("cs", "nr"));
    std::string vnr;
    std::vector<EarlierAddress> earlier;
    for (; !cs.eof(); cs.skip(1)) {
        if (cs.view(f.nr) != vnr) {
            vnr = cs.view(f.nr);
            earlier.clear();
        }
        // Nothing of a keyless record is compared, or the keyless rows of
        // all records would be one group, compared each with each.
        if (keyless(vnr)) continue;
        const std::string_view country = rt::trim_right_view(cs.view(f.country));
        if (cs.num(f.csnr) != reprint_number) {
            earlier.push_back({city_part(cs.view(f.cs)), std::string(country)});
            continue;
        }
        for (const EarlierAddress& a : earlier) {
            if (rt::contains(cs.view(f.cs), a.city) && country == a.country) {
                cs.del();
                break;
            }
        }
    }
}

}  // namespace

void countries(rt::Runtime& rt) {
    rt.select(addresses_area);
    rt::Table& cs = rt.current();
    const CsFields fields{cs.field("nr"), cs.field("csnr"), cs.field("cs"), cs.field("country")};
    for (cs.go_top(); !cs.eof(); cs.skip(1)) set_country(cs, fields);
    delete_repeated_reprints(cs, fields);
    cs.pack();
    rt.close_all();
}

}  // namespace isi
