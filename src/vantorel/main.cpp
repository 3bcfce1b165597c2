// Program entry: sets up the console and calls the main procedure by name.
// Command-line arguments are accepted and ignored.
//
// Exit codes: 0 after a run without an alert, 1 after a run that reached its
// end although alerts were ignored (something was cut, left blank or not
// written), 2 after Abort or when memory ran out, 128 + the signal's number
// after SIGINT, SIGTERM or SIGHUP (see runtime/interrupt.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <new>
#include <string>

#include "runtime/console.hpp"
#include "runtime/interrupt.hpp"
#include "runtime/runtime.hpp"
#include "vantorel/vantorel.hpp"

namespace {

// Opens a closed standard descriptor (0 to 2) on /dev/null. Otherwise the
// first table opened would get its number, and screen text, alert text or
// an alert's answer would go into or come from that table.
bool standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got < 0) return false;
        // Descriptors below `fd` are open, so the lowest free one is `fd`.
        if (got != fd) return false;
    }
    return true;
}

enum class End { normal, aborted, out_of_memory };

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
        } catch (const std::bad_alloc&) {
            clean = false;   // as above: what could not be written back is lost
        }
    }
    return false;
}

// Runs the main procedure and closes everything; returns how the run ended
// and, through `ignored`, how many alerts were ignored. The console (and
// with it the screen) is gone when this returns.
End run(int& ignored) {
    rt::Console console(rt::make_device());
    rt::Runtime runtime(console);
    End end = End::normal;
    try {
        vantorel::vantorel(runtime);
    } catch (const rt::AbortRun&) {
        end = End::aborted;   // Abort in the error alert
    } catch (const std::bad_alloc&) {
        end = End::out_of_memory;
    }
    if (!shut_down(runtime) && end == End::normal) end = End::aborted;
    ignored = console.ignored_alerts();
    return end;
}

}  // namespace

int main(int, char**) {
    if (!standard_descriptors_open()) return 2;   // nowhere to say so
    // A reader that goes away (`vantorel | head`) must not end the run
    // before the tables are closed; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the screen starts, so that the curses library keeps its hands
    // off these signals.
    rt::handle_interrupts();

    int ignored = 0;
    End end = End::normal;
    try {
        end = run(ignored);
    } catch (const std::bad_alloc&) {
        end = End::out_of_memory;   // even the console could not be set up
    }
    // Said once the screen is gone, so it stays readable in the terminal.
    if (end == End::out_of_memory)
        std::fputs("vantorel: out of memory; the run was stopped and its tables closed as far as possible.\n",
                   stderr);
    if (ignored > 0)
        std::fprintf(stderr, "vantorel: %d %s ignored; the results may be incomplete (values cut, left blank or not written).\n",
                     ignored, ignored == 1 ? "alert was" : "alerts were");
    if (end != End::normal) return 2;
    return ignored > 0 ? 1 : 0;
}
