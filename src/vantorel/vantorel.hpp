// The main procedure: the import, then the journal overlay and diversity.
#pragma once
#include "runtime/runtime.hpp"

namespace vantorel {

void vantorel(rt::Runtime& rt);

// The journal overlay after the import: the check of the base map, then the
// four steps in their order (benchmarks run it on its own).
void journal_overlay(rt::Runtime& rt);

}  // namespace vantorel
