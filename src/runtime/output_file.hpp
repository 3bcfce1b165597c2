// An output file written with the low-level functions whose failures reach
// the alert, naming the file, once: a file that cannot be created, or whose
// write falls short (a full disk, a file-size limit), brings one alert (none
// when raise_file_fault has told its cause already), and after Ignore every
// later write to it is dropped.
#pragma once
#include <string>
#include <string_view>

#include "runtime/alert.hpp"
#include "runtime/files.hpp"

namespace rt {

class OutputFile {
public:
    explicit OutputFile(Alerter& alerter) : alerter_(alerter) {}
    ~OutputFile();   // closes without an alert (a destructor may not unwind)
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates `path` anew (a regular file only); false after the alert.
    bool create(const std::string& path);
    // Writes the bytes; false after the alert, or when the file already
    // failed, in which case nothing is written.
    bool write(std::string_view bytes);
    // Closes it; false when it failed, now or before.
    bool close();
    // True while the file holds every byte given to it.
    bool ok() const { return file_.valid() && !failed_; }

private:
    void fail(const std::string& what);

    Alerter& alerter_;
    LowFile file_;
    std::string path_;
    bool failed_ = false;
};

}  // namespace rt
