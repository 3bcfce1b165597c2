// The console front: console output on/off, the alternate-output and printer
// files, and the alert, over whichever device make_device() chose.
#include "runtime/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/files.hpp"

namespace rt {

std::unique_ptr<Device> make_device() {
    if (isatty(0) && isatty(1)) return make_curses_device();
    return make_stream_device(stdin, stdout, stderr);
}

namespace {

// Large enough that a file written line by line costs a system call only
// every few hundred lines.
constexpr std::size_t kFileBuffer = 64 * 1024;

std::string reason(int err, const char* fallback) {
    return err != 0 ? std::string(std::strerror(err)) : std::string(fallback);
}

}  // namespace

Console::Console(std::unique_ptr<Device> device) : device_(std::move(device)) {}

Console::~Console() {
    // No alert here: a destructor may not unwind, and the run is over.
    if (alternate_) std::fclose(alternate_);
    if (printer_) std::fclose(printer_);
}

void Console::clear() { device_->clear(); }

void Console::write_at(int row, int col, std::string_view text) { device_->write_at(row, col, text); }

void Console::clear_from(int row, int col) { device_->clear_to_end(row, col); }

void Console::line(std::string_view text) {
    if (console_on_) device_->line(text);
    if (alternate_on_ && alternate_) write_line(alternate_, alternate_name_, "\n", text);
    if (printer_on_ && printer_) write_line(printer_, printer_name_, "\r\n", text);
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

void Console::alternate_file(const std::string& path) { name_file(alternate_, alternate_name_, path); }

void Console::printer_file(const std::string& path) { name_file(printer_, printer_name_, path); }

void Console::reset_outputs() {
    alternate_on_ = false;
    printer_on_ = false;
    close_file(alternate_, alternate_name_);
    close_file(printer_, printer_name_);
}

Choice Console::alert(const Problem& p) {
    drop_typed_ahead();
    const Choice c = device_->alert(p);
    if (c == Choice::Ignore) ++ignored_;
    return c;
}

void Console::name_file(std::FILE*& f, std::string& name, const std::string& path) {
    close_file(f, name);
    if (path.empty()) return;
    failed_flag(f) = false;
    // Made anew, a regular file only: a FIFO under the name would block the
    // run until some reader came, a directory or device would swallow the
    // lines, a link would carry them to another folder.
    std::string why;
    const int fd = create_new(path, why);
    int err = errno;
    if (fd >= 0) {
        f = ::fdopen(fd, "wb");
        if (!f) {
            err = errno;
            why = reason(err, "open failed");
            ::close(fd);
        }
    }
    if (!f) {
        failed_flag(f) = true;
        raise_file_fault(*this, {"Cannot create the file: " + why, path}, err);
        return;  // ignored: lines for this file go nowhere
    }
    std::setvbuf(f, nullptr, _IOFBF, kFileBuffer);
    name = path;
}

void Console::close_file(std::FILE*& f, std::string& name) {
    if (!f) return;
    std::FILE* old = f;
    std::string old_name = std::move(name);
    f = nullptr;
    name.clear();
    errno = 0;
    bool failed = std::ferror(old) != 0;
    if (std::fclose(old) != 0) failed = true;
    if (!failed) return;
    const int err = errno;
    failed_flag(f) = true;
    raise_file_fault(*this, {"Cannot write to the file: " + reason(err, "write failed"), old_name}, err);
}

void Console::write_line(std::FILE*& f, const std::string& name, std::string_view line_break,
                         std::string_view text) {
    std::string bytes;
    bytes.reserve(line_break.size() + text.size());
    bytes += line_break;
    bytes += text;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && !std::ferror(f)) return;
    // The disk is full or the file may not grow. Whatever sits in the buffer
    // cannot be written either, so the file is dropped; after Ignore its
    // lines go nowhere until a new file is named, rather than bringing the
    // alert back with every line.
    const int err = errno;
    std::string what = "Cannot write to the file: " + reason(err, "write failed");
    std::string file = name;
    std::fclose(f);   // its failure is the one being reported
    f = nullptr;
    if (&f == &alternate_) alternate_name_.clear();
    if (&f == &printer_) printer_name_.clear();
    failed_flag(f) = true;
    raise_file_fault(*this, {what, file}, err);
}

}  // namespace rt
