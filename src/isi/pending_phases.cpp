// Phases that are not built yet: empty steps, so the driver's sequence (and
// its setup before each phase) already runs as it will.
#include "isi/phases.hpp"

namespace isi {

void pass2(rt::Runtime&) {}
void address_phase(rt::Runtime&) {}
void countries(rt::Runtime&) {}

}  // namespace isi
