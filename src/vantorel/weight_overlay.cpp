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

// Working copy: every weight 0.01, ordered by the upper-cased label. Without
// a usable base map (its alert has come) the copy is an empty table with the
// fields the later steps read.
void make_working_copy(rt::Runtime& rt, bool base_map_usable) {
    if (base_map_usable)
        open_in(rt, citing_area, base_map_file).copy_to("overlay.dbf");
    else
        rt::Table::create(rt.con, "overlay.dbf", base_map_layout());

    rt::Table& overlay = open_in(rt, overlay_area, "overlay");
    // An overlay.dbf that could not be written has had its alert; the later
    // steps read it as an empty table.
    if (!overlay.is_open()) return;
    const rt::Fld weight = overlay.find_field("weight");
    while (!overlay.eof()) {
        overlay.replace(weight, 0.01);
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
// counts: the first group sets npubl, later ones add to it.
void count_groups(rt::Runtime& rt) {
    rt::Table& overlay = rt.area(overlay_area);
    if (!overlay.is_open()) return;
    const rt::Fld weight = overlay.find_field("weight");
    const rt::Fld npubl = overlay.find_field("npubl");

    rt::Table& cr1 = rt.area(cr_area);
    const rt::Fld journalcr = cr1.find_field("journalcr");
    std::unordered_map<std::uint32_t, long> counted;   // overlay record -> npubl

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
            overlay.replace(weight, log4(static_cast<double>(total) + 1.0));
            overlay.replace(npubl, static_cast<double>(total));
        }
    }
}

// Every record that no group found (weight still 0.01) looks not cited.
void reset_not_cited(rt::Runtime& rt) {
    rt::Table& overlay = open_in(rt, overlay_area, "overlay");
    const rt::Fld weight = overlay.find_field("weight");
    const rt::Fld citedj = overlay.find_field("citedj");
    const rt::Fld cluster = overlay.find_field("cluster");
    const rt::Fld blondel = overlay.find_field("blondel");
    const rt::Fld npubl = overlay.find_field("npubl");
    const rt::Fld red = overlay.find_field("red");
    const rt::Fld blue = overlay.find_field("blue");
    const rt::Fld green = overlay.find_field("green");

    while (!overlay.eof()) {
        if (overlay.num(weight) < 0.011) {
            overlay.replace(citedj, "");
            overlay.replace(cluster, 1000.0);
            overlay.replace(blondel, 1000.0);
            overlay.replace(weight, 0.01);
            overlay.replace(npubl, 0.0);
            overlay.replace(red, 235.0);
            overlay.replace(blue, 235.0);
            overlay.replace(green, 235.0);
        }
        overlay.skip();
    }
}

}  // namespace

void weight_overlay(rt::Runtime& rt, bool base_map_usable) {
    make_working_copy(rt, base_map_usable);
    count_groups(rt);
    reset_not_cited(rt);
}

}  // namespace vantorel
