// The main procedure: the import, then the journal overlay and diversity.
#pragma once
#include "runtime/runtime.hpp"

namespace vantorel {

void vantorel(rt::Runtime& rt);

}  // namespace vantorel
