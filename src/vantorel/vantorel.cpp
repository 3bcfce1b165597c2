// The main procedure: the import, then the journal overlay in four steps that
// hand over through work areas 1 to 3, then the final clean-up.
#include "vantorel/vantorel.hpp"

#include "isi/isi.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

void run_overlay_step(rt::Runtime& rt, std::size_t i, bool& base_map_usable) {
    if (i == 0) rt.clear_all();
    overlay_steps.at(i).run(rt, base_map_usable);
    if (i + 1 == overlay_steps.size()) rt.clear_all();
}

void journal_overlay(rt::Runtime& rt) {
    bool base_map_usable = false;
    for (std::size_t i = 0; i < overlay_steps.size(); ++i) run_overlay_step(rt, i, base_map_usable);
}

void vantorel(rt::Runtime& rt) {
    isi::isi(rt);
    journal_overlay(rt);
}

}  // namespace vantorel
