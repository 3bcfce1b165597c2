// The console: screen output at rows and columns, line output with its
// alternate-output and printer files, key waits and the error alert.
// One front (Console) over two devices: a curses screen when standard input
// and output are terminals, and a byte stream otherwise (scripts, pipes, CI).
#pragma once
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/alert.hpp"
#include "runtime/output_file.hpp"

namespace rt {

// What a device does; Console adds the console-off, alternate and printer rules.
class Device {
public:
    virtual ~Device() = default;
    virtual void clear() = 0;                                     // cursor to 0,0
    virtual void write_at(int row, int col, std::string_view text) = 0;
    virtual void clear_to_end(int row, int col) = 0;              // cursor stays at row,col
    virtual void line(std::string_view text) = 0;                 // line break, then text
    // Waits for one key. Returns false at end of input (stream) .
    virtual bool wait_key() = 0;
    static constexpr int end_of_input = -1;
    static constexpr int nothing_typed = -2;
    // One-character entry at row,col showing `current`. Returns the typed
    // byte (0 to 255), nothing_typed when a key ended the entry without one,
    // end_of_input when the input has ended.
    virtual int entry(int row, int col, char current) = 0;
    virtual Choice alert(const Problem& p) = 0;
    // True when a person at a terminal sees the screen and types the keys.
    virtual bool terminal() = 0;
    // Drops the keys typed so far and not yet read, where the keys come
    // from a keyboard; a script's input is its answers and stays.
    virtual void drop_typed_ahead() {}
};

// Chooses the device: curses when stdin and stdout are terminals, else stream.
std::unique_ptr<Device> make_device();
// The stream device over the given files (tests use pipes or temp files).
std::unique_ptr<Device> make_stream_device(std::FILE* in, std::FILE* out, std::FILE* err);
// The curses screen (started at its first use, ended with the device).
std::unique_ptr<Device> make_curses_device();

class Console : public Alerter {
public:
    explicit Console(std::unique_ptr<Device> device);
    ~Console() override;

    void clear();
    void write_at(int row, int col, std::string_view text);
    // Clears `row` from `col` to its end and puts the cursor there.
    void clear_from(int row, int col);
    // Line output: a line break, then the text; to the screen while console
    // output is on, and to the alternate and printer files while they are on.
    void line(std::string_view text = {});
    // Several line outputs.
    void lines(std::initializer_list<std::string_view> texts);
    // A line break, the prompt, then one key. End of input goes on. A key
    // typed before the prompt showed counts.
    void wait_key(std::string_view prompt);
    // One key without a prompt (cursor where it is), pressed after this
    // call: keys typed ahead are dropped first. End of input goes on.
    void wait_new_key();
    // One-character entry field at row,col showing `current`; returns the new
    // value: the typed character, `current` when none was typed, and
    // `at_end` when the input has ended. Keys typed ahead are dropped first.
    char entry(int row, int col, char current, char at_end);

    // True on a terminal; false when texts go to a stream and keys are
    // bytes of standard input (scripts, pipes).
    bool terminal() { return device_->terminal(); }

    void console_output(bool on) { console_on_ = on; }
    bool console_output() const { return console_on_; }

    // Names the alternate-output file: created empty, replacing an earlier
    // file; an empty name closes it. Lines go there only while it is on.
    // A name that cannot be created (a folder, pipe or device among them)
    // raises the alert naming it; after Ignore, and after a failed write, the
    // file's lines go nowhere until a file is named again: one alert per file.
    void alternate_file(const std::string& path);
    void alternate(bool on) { alternate_on_ = on; }
    // Same for the printer file, whose lines get CR LF in front (kept for
    // the abstract file, which prints its lines into "temp.txt").
    void printer_file(const std::string& path);
    void printer(bool on) { printer_on_ = on; }

    // True when the file last named for the printer output could not be
    // created, or lost lines or bytes given to it (its alert has come);
    // false again when a new file is named. After the file is closed it
    // tells whether the file holds everything that was printed.
    bool printer_file_failed() const { return printer_.failed(); }

    // The clear-all step's part: alternate output off and closed.
    void reset_outputs();

    // The error alert (drawn even while console output is off). Keys typed
    // ahead are dropped first.
    Choice alert(const Problem& p) override;
    // How many alerts were answered with Ignore so far.
    int ignored_alerts() const { return ignored_; }

private:
    // A question is answered only by a key pressed after it is shown: a key
    // typed during a long import must not pick a choice of an alert that
    // nobody saw. The start screen's wait is no question and keeps them.
    void drop_typed_ahead() { device_->drop_typed_ahead(); }
    // The line break, then the text, into file `f`.
    static void write_line(OutputFile& f, std::string_view line_break, std::string_view text);
    void name_file(OutputFile& f, const std::string& path);
    std::unique_ptr<Device> device_;
    bool console_on_ = true;
    bool alternate_on_ = false;
    bool printer_on_ = false;
    OutputFile alternate_{*this};
    OutputFile printer_{*this};
    int ignored_ = 0;
};

}  // namespace rt
