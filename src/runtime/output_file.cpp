#include "runtime/output_file.hpp"

#include <cstring>

namespace rt {

namespace {

// Large enough that a file written line by line costs a system call only
// every few hundred lines.
constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

OutputFile::~OutputFile() {
    if (ok() && !held_.empty()) file_.write(held_);   // its failure cannot be told here
    file_.close();
}

void OutputFile::fail(const std::string& what) {
    failed_ = true;
    held_.clear();
    raise_file_fault(alerter_, {what, path_}, file_.error());
}

bool OutputFile::create(const std::string& path) {
    close();
    path_ = path;
    failed_ = false;
    if (file_.create(path)) return true;
    fail("Cannot create the file: " + file_.open_error());
    path_.clear();
    return false;
}

bool OutputFile::flush() {
    if (held_.empty() || !ok()) return ok();
    const bool whole = file_.write(held_) == held_.size();
    held_.clear();
    if (whole) return true;
    fail(std::string("Cannot write to the file: ") + (file_.error() ? std::strerror(file_.error()) : "write failed"));
    return false;
}

bool OutputFile::write(std::string_view bytes) {
    if (!ok()) return false;
    held_.append(bytes);
    return held_.size() < kHeldBytes || flush();
}

bool OutputFile::close() {
    if (!file_.valid()) {
        path_.clear();
        return !failed_;
    }
    flush();
    file_.close();
    // Some file systems report a failed delayed write only at the close.
    if (file_.failed() && !failed_) fail("Cannot write to the file: the close failed");
    path_.clear();
    return !failed_;
}

}  // namespace rt
