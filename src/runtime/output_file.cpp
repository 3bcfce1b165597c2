#include "runtime/output_file.hpp"

#include <cstring>

namespace rt {

OutputFile::~OutputFile() { file_.close(); }

void OutputFile::fail(const std::string& what) {
    failed_ = true;
    raise_file_fault(alerter_, {what, path_}, file_.error());
}

bool OutputFile::create(const std::string& path) {
    file_.close();
    path_ = path;
    failed_ = false;
    if (file_.create(path)) return true;
    fail("Cannot create the file: " + file_.open_error());
    return false;
}

bool OutputFile::write(std::string_view bytes) {
    if (!ok()) return false;
    if (file_.write(bytes) == bytes.size()) return true;
    fail(std::string("Cannot write to the file: ") + (file_.error() ? std::strerror(file_.error()) : "write failed"));
    return false;
}

bool OutputFile::close() {
    if (!file_.valid()) return false;
    file_.close();
    // Some file systems report a failed delayed write only at the close.
    if (file_.failed() && !failed_) fail("Cannot write to the file: the close failed");
    return !failed_;
}

}  // namespace rt
