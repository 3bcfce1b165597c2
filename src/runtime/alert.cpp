// The error alert's outcome: Abort unwinds to main, Ignore lets the caller
// apply its ignore rule.
#include "runtime/alert.hpp"

#include <cerrno>

namespace rt {

void raise(Alerter& alerter, const Problem& p) {
    if (alerter.alert(p) == Choice::Abort) throw AbortRun{};
}

namespace {

enum Cause { own_fault, folder_not_writable, no_room };

Cause cause_of(int err) {
    switch (err) {
        case EACCES: case EPERM: case EROFS: return folder_not_writable;
        case ENOSPC: case EDQUOT: case EFBIG: return no_room;
        default: return own_fault;
    }
}

}  // namespace

void raise_file_fault(Alerter& alerter, const Problem& p, int err) {
    if (alerter.unusable(p.file)) return;
    alerter.mark_unusable(p.file);
    const Cause cause = cause_of(err);
    if (cause != own_fault && !alerter.first_of_cause(cause)) return;
    raise(alerter, p);
}

}  // namespace rt
