// Runs the import's phases as the table in phases.hpp states them.
#include <stdexcept>
#include <string>

#include "isi/phases.hpp"

namespace isi {

void run_phase(rt::Runtime& rt, const Phase& phase) {
    switch (phase.setup) {
    case Setup::none:
        break;
    case Setup::close_tables:
        rt.close_all();
        break;
    case Setup::clear_all:
        rt.clear_all();
        break;
    case Setup::clear_screen:
        rt.clear_all();
        rt.con.clear();
        break;
    }
    phase.run(rt);
}

void run_phases(rt::Runtime& rt, std::string_view last) {
    // A non-empty name is checked against the table before any phase runs, so an unknown name
    // throws before any set-up or work is done.
    if (!last.empty()) {
        bool known = false;
        for (const Phase& p : import_phases) known = known || p.name == last;
        if (!known) throw std::logic_error("no import phase " + std::string(last));
    }
    for (const Phase& p : import_phases) {
        run_phase(rt, p);
        // The named phase runs, set-up included, before the loop stops; an empty `last` matches no
        // phase name, so every phase runs.
        if (p.name == last) return;
    }
}

}  // namespace isi
