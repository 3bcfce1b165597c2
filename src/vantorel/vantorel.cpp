// The main procedure: the import, then the journal overlay in four steps that
// hand over through work areas 1 to 3, then the final clean-up.
#include "vantorel/vantorel.hpp"

#include "isi/isi.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

void journal_overlay(rt::Runtime& rt) {
    bool base_map_usable = false;
    for (const OverlayStep& step : overlay_steps) step.run(rt, base_map_usable);
}

void vantorel(rt::Runtime& rt) {
    isi::isi(rt);
    rt.clear_all();
    journal_overlay(rt);
    rt.clear_all();
}

}  // namespace vantorel
