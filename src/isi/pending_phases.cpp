// Phases that are not built yet (`built` false in the phase table): empty
// steps, so the driver's sequence and its set-up before each phase already
// run as they will.
#include "isi/phases.hpp"

namespace isi {

void pass2(rt::Runtime&) {}

}  // namespace isi
