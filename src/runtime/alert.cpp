// The error alert's outcome: Abort unwinds to main, Ignore lets the caller
// apply its ignore rule.
#include "runtime/alert.hpp"

namespace rt {

void raise(Alerter& alerter, const Problem& p) {
    if (alerter.alert(p) == Choice::Abort) throw AbortRun{};
}

void raise_file_fault(Alerter& alerter, const Problem& p) {
    if (alerter.unusable(p.file)) return;
    alerter.mark_unusable(p.file);
    raise(alerter, p);
}

}  // namespace rt
