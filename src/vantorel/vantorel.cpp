// The main procedure: the import, then the journal overlay in four steps that
// hand over through work areas 1 to 3, then the final clean-up.
#include "vantorel/vantorel.hpp"

#include "isi/isi.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

void vantorel(rt::Runtime& rt) {
    isi::isi(rt);
    rt.clear_all();
    clean_journals(rt);
    weight_overlay(rt);
    write_map_file(rt);
    report_diversity(rt);
    rt.clear_all();
}

}  // namespace vantorel
