// The error alert's outcome: Abort unwinds to main, Ignore lets the caller
// apply its ignore rule.
#include "runtime/alert.hpp"

namespace rt {

void raise(Alerter& alerter, const Problem& p) {
    if (alerter.alert(p) == Choice::Abort) throw AbortRun{};
}

}  // namespace rt
