// The main procedure: the import, then the journal overlay and diversity.
#pragma once
#include <cstddef>

#include "runtime/runtime.hpp"

namespace vantorel {

void vantorel(rt::Runtime& rt);

// The journal overlay after the import: the check of the base map, then the
// four steps in their order, between two clear-all steps (benchmarks run it
// on its own).
void journal_overlay(rt::Runtime& rt);

// Step `i` of `overlay_steps` as the overlay runs it: the clear-all step
// before the first and after the last step is part of them. Tests and
// benchmarks take the overlay step by step through here.
void run_overlay_step(rt::Runtime& rt, std::size_t i, bool& base_map_usable);

}  // namespace vantorel
