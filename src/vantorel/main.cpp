// Program entry: sets up the console and calls the main procedure by name.
// Command-line arguments are accepted and ignored.
#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "vantorel/vantorel.hpp"

int main(int, char**) {
    rt::Console console(rt::make_device());
    rt::Runtime runtime(console);
    try {
        vantorel::vantorel(runtime);
    } catch (const rt::AbortRun&) {
        // Abort in the error alert: close the tables cleanly, flushing what
        // was written, and end with code 2.
        runtime.close_all();
        runtime.clear_all();
        return 2;
    }
    runtime.clear_all();
    return 0;
}
