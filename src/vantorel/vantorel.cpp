// The main procedure: the import, then the journal overlay in four steps that
// hand over through work areas 1 to 3, then the final clean-up.
#include "vantorel/vantorel.hpp"

#include "isi/isi.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

void journal_overlay(rt::Runtime& rt) {
    const bool base_map_usable = check_base_map(rt);
    clean_journals(rt);
    weight_overlay(rt, base_map_usable);
    write_map_file(rt);
    report_diversity(rt);
}

void vantorel(rt::Runtime& rt) {
    isi::isi(rt);
    rt.clear_all();
    journal_overlay(rt);
    rt.clear_all();
}

}  // namespace vantorel
