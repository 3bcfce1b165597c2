// The console without a terminal: texts go to standard output as plain lines,
// the alert goes to standard error, and every wait for a key reads one byte of
// standard input. End of input never blocks: it answers every wait.
//
// Standard input may still be a terminal (the screen could not start, or
// standard output goes to a file): then a person types the keys, and each
// wait reads one key as it is pressed, without echo, instead of waiting for
// a whole line; keys typed ahead of a question can be dropped.
//
// Failed writes to standard output or error are not reported: the screen text
// is a copy for whoever watches, and a closed pipe or full disk there must
// not stop a run whose results are the files.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/console.hpp"
#include "runtime/files.hpp"
#include "runtime/interrupt.hpp"

namespace rt {
namespace {

class StreamDevice : public Device {
public:
    StreamDevice(std::FILE* in, std::FILE* out, std::FILE* err)
        : in_(in), out_(out), err_(err), keyboard_(::isatty(::fileno(in)) ? ::fileno(in) : -1) {}
    ~StreamDevice() override { std::fflush(out_); }

    // Nothing to clear on a stream.
    void clear() override {}

    void write_at(int, int, std::string_view text) override {
        put(text);
        put("\n");
    }

    void clear_to_end(int, int) override {}

    void line(std::string_view text) override {
        put("\n");
        put(text);
    }

    bool wait_key() override { return next_byte() != EOF; }

    // Every byte is a typed character; there is no key that ends the entry
    // without one.
    int entry(int, int, char) override {
        int c = next_byte();
        return c == EOF ? end_of_input : c;
    }

    bool terminal() override { return false; }

    void drop_typed_ahead() override {
        if (keyboard_ >= 0) ::tcflush(keyboard_, TCIFLUSH);
    }

    Choice alert(const Problem& p) override {
        std::fflush(out_);
        std::string msg = "\nError: " + p.what;
        if (!p.file.empty()) msg += "\nFile: " + p.file;
        msg += "\nAbort, Ignore, Callstack, Debug, Print? ";
        std::fwrite(msg.data(), 1, msg.size(), err_);
        std::fflush(err_);
        // An endless input that never answers (`yes | vantorel`) must not
        // keep the run waiting: past a limit it counts as the end of input.
        for (long skipped = 0;; ++skipped) {
            if (skipped == max_skipped) {
                say("Abort (no answer in the input)\n");
                return Choice::Abort;
            }
            const int c = next_byte();
            if (c == EOF || c == 'a' || c == 'A') {
                say(c == EOF ? "Abort (end of input)\n" : "Abort\n");
                return Choice::Abort;
            }
            if (c == 'i' || c == 'I') {
                say("Ignore\n");
                return Choice::Ignore;
            }
            // Callstack, Debug and Print have nothing to offer here; their
            // letters are skipped like any other byte.
        }
    }

private:
    static constexpr long max_skipped = 4096;

    void put(std::string_view text) {
        if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
    }
    void say(const char* text) {
        std::fputs(text, err_);
        std::fflush(err_);
    }
    int next_byte() {
        std::fflush(out_);
        return keyboard_ >= 0 ? read_key() : std::fgetc(in_);
    }

    // One byte as soon as it is typed: the terminal out of line mode and
    // without echo for the wait, and back as it was after it (an interrupt
    // during the wait puts it back too). Ctrl-C still interrupts.
    int read_key() {
        termios mode{};
        if (::tcgetattr(keyboard_, &mode) != 0) return read_byte();
        termios keys = mode;
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        restore_on_interrupt(mode);
        ::tcsetattr(keyboard_, TCSANOW, &keys);
        const int c = read_byte();
        ::tcsetattr(keyboard_, TCSANOW, &mode);
        terminal_restored();
        return c;
    }

    // A terminal that is gone (or a failed read) is the end of the input.
    int read_byte() {
        unsigned char b;
        return read_fully(keyboard_, &b, 1) == 1 ? b : EOF;
    }

    std::FILE* in_;
    std::FILE* out_;
    std::FILE* err_;
    int keyboard_;   // the descriptor of `in_` when it is a terminal, else -1
};

}  // namespace

std::unique_ptr<Device> make_stream_device(std::FILE* in, std::FILE* out, std::FILE* err) {
    return std::make_unique<StreamDevice>(in, out, err);
}

}  // namespace rt
