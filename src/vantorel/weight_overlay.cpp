// Base-map overlay weighting: copies the base map `citing` to `overlay`,
// counts the journals of `cr1` by their journal key (first 20 characters,
// upper-cased) and weights the base-map journals found; the others are reset
// to the look of a journal not cited.
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

constexpr int journal_key_width = 20;

std::string journal_key(const rt::Table& cr1, rt::Fld journalcr) {
    std::string key = rt::upper(rt::substr(cr1.str(journalcr), 1, journal_key_width));
    key.resize(journal_key_width, ' ');
    return key;
}

double log4(double v) { return std::log(v) / std::log(4.0); }

// Working copy: every weight 0.01, ordered by the upper-cased label.
void make_working_copy(rt::Runtime& rt) {
    rt.select(2);
    rt::Table& citing = rt.use("citing");
    citing.copy_to("overlay.dbf");

    rt.select(3);
    rt::Table& overlay = rt.use("overlay");
    const rt::Fld weight = typed_field(overlay, "weight", 'N');
    while (!overlay.eof()) {
        overlay.replace(weight, 0.01);
        overlay.skip();
    }

    const rt::Fld citedj = typed_field(overlay, "citedj", 'C');
    const int width = citedj.valid() ? overlay.fields()[citedj.index].width : journal_key_width;
    overlay.index_on(
        "citedj",
        [citedj](const rt::Table& r) { return citedj.valid() ? rt::upper(r.str(citedj)) : std::string(); },
        width);
}

// One group per run of neighbouring names with the same journal key; each
// group seeks its key among the labels. A base-map record found by several
// groups (one journal in two letter cases lies apart in cr1) sums their
// counts: the first group sets npubl, later ones add to it.
void count_groups(rt::Runtime& rt) {
    rt::Table& overlay = rt.area(3);
    const rt::Fld weight = typed_field(overlay, "weight", 'N');
    const rt::Fld npubl = typed_field(overlay, "npubl", 'N');

    rt.select(1);
    rt::Table& cr1 = rt.current();
    const rt::Fld journalcr = cr1.field("journalcr");
    std::unordered_map<std::uint32_t, long> counted;   // overlay record -> npubl

    while (!cr1.eof()) {
        const std::string vso = journal_key(cr1, journalcr);
        long n = 1;
        cr1.skip();
        while (!cr1.eof() && journal_key(cr1, journalcr) == vso) {
            ++n;
            cr1.skip();
        }
        rt.select(3);
        if (overlay.seek(vso)) {
            long& total = counted[overlay.recno()];
            total += n;
            overlay.replace(weight, log4(static_cast<double>(total) + 1.0));
            overlay.replace(npubl, static_cast<double>(total));
        }
        rt.select(1);
    }
}

// Every record that no group found (weight still 0.01) looks not cited.
void reset_not_cited(rt::Runtime& rt) {
    rt.select(3);
    rt::Table& overlay = rt.use("overlay");
    const rt::Fld weight = typed_field(overlay, "weight", 'N');
    const rt::Fld citedj = typed_field(overlay, "citedj", 'C');
    const rt::Fld cluster = typed_field(overlay, "cluster", 'N');
    const rt::Fld blondel = typed_field(overlay, "blondel", 'N');
    const rt::Fld npubl = typed_field(overlay, "npubl", 'N');
    const rt::Fld red = typed_field(overlay, "red", 'N');
    const rt::Fld blue = typed_field(overlay, "blue", 'N');
    const rt::Fld green = typed_field(overlay, "green", 'N');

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

void weight_overlay(rt::Runtime& rt) {
    make_working_copy(rt);
    count_groups(rt);
    reset_not_cited(rt);
}

}  // namespace vantorel
