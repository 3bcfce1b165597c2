// The console front: console output on/off, the alternate-output and printer
// files, and the alert, over whichever device make_device() chose.
#include "runtime/console.hpp"

#include <unistd.h>

#include "runtime/files.hpp"

namespace rt {

std::unique_ptr<Device> make_device() {
    if (isatty(0) && isatty(1)) return make_curses_device();
    return make_stream_device(stdin, stdout, stderr);
}

Console::Console(std::unique_ptr<Device> device) : device_(std::move(device)) {}

// The files close with their members, without an alert: a destructor may
// not unwind, and the run is over.
Console::~Console() = default;

void Console::clear() { device_->clear(); }

void Console::write_at(int row, int col, std::string_view text) { device_->write_at(row, col, text); }

void Console::clear_from(int row, int col) { device_->clear_to_end(row, col); }

void Console::line(std::string_view text) {
    if (console_on_) device_->line(text);
    if (alternate_on_) write_line(alternate_, "\n", text);
    if (printer_on_) write_line(printer_, "\r\n", text);
}

void Console::lines(std::initializer_list<std::string_view> texts) {
    for (std::string_view t : texts) line(t);
}

void Console::wait_key(std::string_view prompt) {
    line(prompt);
    device_->wait_key();
}

void Console::wait_new_key() {
    drop_typed_ahead();
    device_->wait_key();
}

char Console::entry(int row, int col, char current, char at_end) {
    drop_typed_ahead();
    const int c = device_->entry(row, col, current);
    if (c == Device::end_of_input) return at_end;
    if (c == Device::nothing_typed) return current;
    return static_cast<char>(c);
}

void Console::alternate_file(const std::string& path) { name_file(alternate_, path); }

void Console::printer_file(const std::string& path) { name_file(printer_, path); }

void Console::reset_outputs() {
    alternate_on_ = false;
    printer_on_ = false;
    alternate_.close();
    printer_.close();
}

Choice Console::alert(const Problem& p) {
    drop_typed_ahead();
    const Choice c = device_->alert(p);
    if (c == Choice::Ignore) ++ignored_;
    return c;
}

void Console::name_file(OutputFile& f, const std::string& path) {
    f.close();
    if (!path.empty()) static_cast<void>(f.create(path));   // a failure has had its alert
}

void Console::write_line(OutputFile& f, std::string_view line_break, std::string_view text) {
    if (f.write(line_break)) f.write(text);
}

}  // namespace rt
