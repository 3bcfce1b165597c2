// The runtime's error alert: the one way a failing table, file or store
// operation reaches the user. Abort unwinds the run; Ignore returns.
#pragma once
#include <set>
#include <string>

namespace rt {

// What failed and on which file; shown in the alert.
struct Problem {
    std::string what;   // e.g. "Value too long for field JOURNALCR"
    std::string file;   // e.g. "cr.dbf"; may be empty
};

enum class Choice { Abort, Ignore };

// Thrown when the user picks Abort; caught in main, which closes every
// table (flushing what was written) and exits with code 2.
struct AbortRun {};

class Alerter {
public:
    virtual ~Alerter() = default;
    // Shows the alert and returns the user's choice (never blocks forever).
    virtual Choice alert(const Problem& p) = 0;

    // Files reported in this run as unusable (not made, not opened): a later
    // step that opens one again finds it empty and raises nothing more, so a
    // fault brings one alert per file, not one per step.
    void mark_unusable(const std::string& file) { unusable_.insert(file); }
    bool unusable(const std::string& file) const { return unusable_.count(file) != 0; }
    // True the first time a fault of `cause` (see raise_file_fault) is noted.
    bool first_of_cause(int cause) { return causes_.insert(cause).second; }

private:
    std::set<std::string> unusable_;
    std::set<int> causes_;
};

// Shows the alert; returns when the user ignores it, throws AbortRun on Abort.
void raise(Alerter& alerter, const Problem& p);

// The alert about a file that cannot be made, opened or written: raised once
// per file and run, and the file counts as unusable from then on, since a
// later step meeting the same file would only repeat it. `err` is the
// system's error number of a failed creation or write (0 otherwise): a
// folder that may not be written (EACCES, EPERM, EROFS) and a disk without
// room (ENOSPC, EDQUOT, EFBIG) stop every file after the first as well, so
// each is told once, naming the first file it stopped; the files it stops
// later count as unusable without an alert of their own. (The program writes
// into one folder only.)
void raise_file_fault(Alerter& alerter, const Problem& p, int err = 0);

}  // namespace rt
