// Program entry: sets up the console and calls the main procedure by name.
// Command-line arguments are accepted and ignored.
#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "vantorel/vantorel.hpp"

namespace {

// Closes every table (writing back what is buffered) and the output files.
// An Abort at an alert on the way still closes the rest; returns false then.
bool shut_down(rt::Runtime& runtime) {
    bool clean = true;
    for (int attempt = 0; attempt < 16; ++attempt) {
        try {
            runtime.clear_all();
            return clean;
        } catch (const rt::AbortRun&) {
            clean = false;   // the table that failed is closed; go on with the rest
        }
    }
    return false;
}

}  // namespace

int main(int, char**) {
    rt::Console console(rt::make_device());
    rt::Runtime runtime(console);
    bool aborted = false;
    try {
        vantorel::vantorel(runtime);
    } catch (const rt::AbortRun&) {
        aborted = true;   // Abort in the error alert: end with code 2
    }
    if (!shut_down(runtime)) aborted = true;
    return aborted ? 2 : 0;
}
