// The interrupt handler and the state it reads, prepared beforehand.
#include "runtime/interrupt.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "runtime/files.hpp"

namespace rt {
namespace {

struct Interrupt {
    int signal;
    const char* name;
};
constexpr Interrupt kInterrupts[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
constexpr int kCount = sizeof kInterrupts / sizeof kInterrupts[0];

// The message for each signal, in the order of kInterrupts.
char g_message[kCount][160];
std::size_t g_message_size[kCount];

// Written by the main program while no handler can run (see set_state).
termios g_mode;
char g_screen[512];
std::size_t g_screen_size = 0;
volatile std::sig_atomic_t g_terminal_changed = 0;

// write_fully makes only write(2) calls, which a handler may: what cannot
// be written, nothing more can be said about.
extern "C" void on_interrupt(int sig) {
    const int saved_errno = errno;
    bool screen = false;
    if (g_terminal_changed) {
        screen = g_screen_size > 0;
        write_fully(1, g_screen, g_screen_size);
        ::tcsetattr(0, TCSANOW, &g_mode);
    }
    for (int i = 0; i < kCount; ++i) {
        if (kInterrupts[i].signal != sig) continue;
        // Line output leaves the cursor after its text; the screen's exit
        // bytes have put it on a line of its own already.
        if (!screen) write_fully(2, "\n", 1);
        write_fully(2, g_message[i], g_message_size[i]);
    }
    errno = saved_errno;
    ::_exit(128 + sig);
}

// Blocks the interrupts while the main program changes what the handler reads.
class Blocked {
public:
    Blocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const Interrupt& i : kInterrupts) sigaddset(&set, i.signal);
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~Blocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

private:
    sigset_t old_;
};

}  // namespace

void handle_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (const Interrupt& i : kInterrupts) sigaddset(&action.sa_mask, i.signal);
    // Putting the terminal back from a background process group would stop
    // the program instead (SIGTTOU); blocked, the change is made.
    sigaddset(&action.sa_mask, SIGTTOU);
    for (int k = 0; k < kCount; ++k) {
        const Interrupt& i = kInterrupts[k];
        const int n = std::snprintf(g_message[k], sizeof g_message[k],
                                    "vantorel: interrupted (%s); the files of this run are incomplete.\n",
                                    i.name);
        g_message_size[k] = n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), sizeof g_message[k] - 1) : 0;
        struct sigaction old {};
        if (sigaction(i.signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(i.signal, &action, nullptr);
    }
}

void restore_on_interrupt(const termios& mode, std::string_view screen_bytes) {
    Blocked blocked;
    g_mode = mode;
    g_screen_size = std::min(screen_bytes.size(), sizeof g_screen);
    std::memcpy(g_screen, screen_bytes.data(), g_screen_size);
    g_terminal_changed = 1;
}

void terminal_restored() {
    Blocked blocked;
    g_terminal_changed = 0;
    g_screen_size = 0;
}

}  // namespace rt
