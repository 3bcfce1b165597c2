// Interrupts (SIGINT, SIGTERM, SIGHUP) end the run at once: the terminal is
// put back as the program found it, standard error says that the run was
// interrupted and that its files are incomplete, and the exit code is 128 +
// the signal's number. The handler only writes prepared bytes, restores a
// saved terminal mode and calls _exit: nothing else is safe in it.
#pragma once
#include <termios.h>

#include <string_view>

namespace rt {

// Installs the handlers. A signal that the program was started with
// ignored (nohup, a background job of a script) stays ignored.
void handle_interrupts();

// The program is about to put the terminal on standard input into a mode of
// its own: an interrupt from now on puts back `mode` and first writes
// `screen_bytes` to standard output (what leaves a full-screen display;
// empty when there is none).
void restore_on_interrupt(const termios& mode, std::string_view screen_bytes = {});

// The terminal is back in its own mode: an interrupt leaves it alone.
void terminal_restored();

}  // namespace rt
