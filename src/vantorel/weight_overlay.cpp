// Base-map overlay weighting: copies the base map `citing` to `overlay`,
// counts the journals of `cr1` by their journal key (first 20 characters,
// upper-cased) and weights the base-map journals found; the others are reset
// to the look of a journal not cited.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

constexpr int journal_key_width = 20;

// Made in place, without a string per record: cr1 holds a record per
// cited reference.
using JournalKey = std::array<char, journal_key_width>;

JournalKey journal_key(const rt::Table& cr1, rt::Fld journalcr) {
    JournalKey key;
    key.fill(' ');
    const std::string_view name = cr1.view(journalcr);
    for (std::size_t i = 0; i < std::min(name.size(), key.size()); ++i) key[i] = rt::upper(name[i]);
    return key;
}

double log4(double v) { return std::log(v) / std::log(4.0); }

// Stores a number into the working copy, or leaves the field blank when
// the base map's field cannot hold it; false then.
bool store(rt::Table& overlay, rt::Fld f, double value) {
    if (!f.valid()) return true;
    if (!overlay.holds(f, value)) {
        overlay.blank(f);
        return false;
    }
    overlay.replace(f, value);
    return true;
}

// Overlay records found by a group, with their summed counts.
using Counted = std::unordered_map<std::uint32_t, long>;

// Working copy: every weight the one before the counting, ordered by the
// upper-cased label. Without a usable base map (its alert has come) the copy
// is an empty table with the fields the later steps read.
void make_working_copy(rt::Runtime& rt, bool base_map_usable) {
    if (base_map_usable)
        open_in(rt, citing_area, base_map_file).copy_to("overlay.dbf");
    else   // one that cannot be made has had its alert; it is read as empty below
        static_cast<void>(rt::Table::create(rt.con, "overlay.dbf", base_map_layout()));

    rt::Table& overlay = open_in(rt, overlay_area, "overlay");
    // An overlay.dbf that could not be written has had its alert; the later
    // steps read it as an empty table.
    if (!overlay.is_open()) return;
    const rt::Fld weight = overlay.find_field("weight");
    // A weight the field cannot hold was told by the base-map check.
    while (!overlay.eof()) {
        store(overlay, weight, weight_before_counting);
        overlay.skip();
    }

    const rt::Fld citedj = overlay.find_field("citedj");
    const int width = citedj.valid() ? overlay.fields()[std::size_t(citedj.index)].width : journal_key_width;
    overlay.index_on(
        "citedj", [citedj](const rt::Table& r) { return rt::upper(r.str(citedj)); }, width);
}

// One group per run of neighbouring names with the same journal key; each
// group seeks its key among the labels. A base-map record found by several
// groups (one journal in two letter cases lies apart in cr1) sums their
// counts: the first group sets npubl, later ones add to it. A count or
// weight that its field cannot hold leaves it blank; the first in each field
// brings the alert, as the base-map check could not know it.
Counted count_groups(rt::Runtime& rt) {
    Counted counted;
    rt::Table& overlay = rt.area(overlay_area);
    if (!overlay.is_open()) return counted;
    const rt::Fld weight = overlay.find_field("weight");
    const rt::Fld npubl = overlay.find_field("npubl");

    rt::Table& cr1 = rt.area(cr_area);
    const rt::Fld journalcr = cr1.find_field("journalcr");
    std::vector<bool> told(overlay.fields().size());
    auto store_counted = [&](rt::Fld f, double value) {
        if (!store(overlay, f, value) && !told[std::size_t(f.index)]) {
            told[std::size_t(f.index)] = true;
            rt::raise(rt.con, too_narrow({{overlay.fields()[std::size_t(f.index)].name, value}}));
        }
    };

    while (!cr1.eof()) {
        const JournalKey vso = journal_key(cr1, journalcr);
        long n = 1;
        cr1.skip();
        while (!cr1.eof() && journal_key(cr1, journalcr) == vso) {
            ++n;
            cr1.skip();
        }
        if (overlay.seek(std::string_view(vso.data(), vso.size()))) {
            long& total = counted[overlay.recno()];
            total += n;
            store_counted(weight, log4(static_cast<double>(total) + 1.0));
            store_counted(npubl, static_cast<double>(total));
        }
    }
    return counted;
}

// Every record that no group found looks not cited. Found is told by the
// groups, not by the weight, which a field too narrow leaves blank. A number
// a field cannot hold was told by the base-map check.
void reset_not_cited(rt::Runtime& rt, const Counted& counted) {
    rt::Table& overlay = open_in(rt, overlay_area, "overlay");
    const rt::Fld citedj = overlay.find_field("citedj");
    std::array<rt::Fld, not_cited_look.size()> look;
    for (std::size_t i = 0; i < look.size(); ++i) look[i] = overlay.find_field(not_cited_look[i].field);

    while (!overlay.eof()) {
        if (counted.count(overlay.recno()) == 0) {
            overlay.replace(citedj, "");
            for (std::size_t i = 0; i < look.size(); ++i) store(overlay, look[i], not_cited_look[i].value);
        }
        overlay.skip();
    }
}

}  // namespace

void weight_overlay(rt::Runtime& rt, bool base_map_usable) {
    make_working_copy(rt, base_map_usable);
    reset_not_cited(rt, count_groups(rt));
}

}  // namespace vantorel
