// An output file written with the low-level functions whose failures reach
// the alert, naming the file, once: a file that cannot be created, or whose
// write falls short (a full disk, a file-size limit), brings one alert (none
// when raise_file_fault has told its cause already), and after Ignore every
// later write to it is dropped. Every text file of a run goes through here,
// the alternate-output and printer files of the console among them.
#pragma once
#include <string>
#include <string_view>

#include "runtime/alert.hpp"
#include "runtime/files.hpp"

namespace rt {

class OutputFile {
public:
    explicit OutputFile(Alerter& alerter) : alerter_(alerter) {}
    // Writes what is held and closes, without an alert (a destructor may not
    // unwind): an Abort that unwinds past the file keeps what was given to it.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path` anew (a regular file only); false after the alert.
    [[nodiscard]] bool create(const std::string& path);
    // Takes the bytes; they are held and written in large blocks. False
    // after the alert of a block that could not be written, or when the
    // file already failed, in which case nothing is taken.
    bool write(std::string_view bytes);
    // Writes what is held and closes; false when the file failed, now or
    // before (the alert has come). Nothing to close is no failure.
    bool close();
    // True while a file is open and holds every byte given to it.
    bool ok() const { return file_.valid() && !failed_; }
    // True when the file last created failed to be made or to take bytes.
    bool failed() const { return failed_; }
    // The name of the open file; empty when none is open.
    const std::string& path() const { return path_; }

private:
    bool flush();
    void fail(const std::string& what);

    Alerter& alerter_;
    LowFile file_;
    std::string path_;
    std::string held_;
    bool failed_ = false;
};

}  // namespace rt
