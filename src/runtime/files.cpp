// Low-level files over POSIX descriptors: the bytes given, nothing added.
#include "runtime/files.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {

// A write past the file-size limit must come back as a short count (so the
// caller can alert) instead of the default SIGXFSZ killing the process.
[[maybe_unused]] const bool ignore_file_size_signal = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
}();

}  // namespace

int open_regular(const std::string& path, int flags, std::string& why) {
    struct stat st;
    // Checked before opening too: opening a FIFO for reading blocks until a
    // writer comes, and O_TRUNC on a device is not ours to do.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return -1;
    }
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // The name may have been replaced between the two looks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a regular file";
        return -1;
    }
    // Regular files never block; the flag only guarded the open itself (so
    // a failure to clear it changes nothing).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int create_new(const std::string& path, std::string& why) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            why = "not a regular file";
            errno = 0;
            return -1;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            why = std::strerror(errno);
            return -1;
        }
    }
    // O_EXCL: whatever came to stand at the name since is not written to.
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) why = std::strerror(errno);
    return fd;
}

LowFile::~LowFile() { close(); }

LowFile::LowFile(LowFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(std::exchange(other.failed_, false)),
      error_(std::exchange(other.error_, 0)) {}

LowFile& LowFile::operator=(LowFile&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        failed_ = std::exchange(other.failed_, false);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

bool LowFile::open_read(const std::string& path) {
    close();
    failed_ = false;
    open_error_.clear();
    fd_ = open_regular(path, O_RDONLY, open_error_);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

bool LowFile::create(const std::string& path) {
    close();
    failed_ = false;
    open_error_.clear();
    fd_ = create_new(path, open_error_);
    error_ = fd_ < 0 ? errno : 0;
    return fd_ >= 0;
}

std::size_t write_fully(int fd, const void* data, std::size_t n, off_t at) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = at == at_position ? ::write(fd, p + done, n - done)
                                            : ::pwrite(fd, p + done, n - done, at + off_t(done));
        if (w > 0) {
            done += std::size_t(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            // EFBIG past the size limit, ENOSPC on a full disk, or a write
            // that makes no progress: report what got through.
            if (w == 0) errno = EIO;
            break;
        }
    }
    return done;
}

std::size_t read_fully(int fd, void* data, std::size_t n, off_t at, bool* error) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = at == at_position ? ::read(fd, p + got, n - got) : ::pread(fd, p + got, n - got, at + off_t(got));
        if (r > 0) {
            got += std::size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            if (r < 0 && error) *error = true;
            break;
        }
    }
    return got;
}

std::size_t LowFile::read(char* buf, std::size_t n) {
    if (fd_ < 0) return 0;
    // Fills the whole request unless the file ends: a pipe may hand out less
    // per call, and callers count on full chunks before the end.
    bool error = false;
    const std::size_t got = read_fully(fd_, buf, n, at_position, &error);
    if (error) failed_ = true;
    return got;
}

std::size_t LowFile::write(std::string_view bytes) {
    if (fd_ < 0) return 0;
    const std::size_t done = write_fully(fd_, bytes.data(), bytes.size());
    if (done < bytes.size()) {
        failed_ = true;
        error_ = errno;
    }
    return done;
}

void LowFile::close() {
    if (fd_ < 0) return;
    // Some file systems report a failed delayed write only here.
    if (::close(fd_) != 0 && errno != EINTR) {
        failed_ = true;
        error_ = errno;
    }
    fd_ = -1;
}

namespace {

// The runtime's wildcards: * for any run of bytes, ? for one byte; every
// other byte (brackets and backslashes too) stands for itself.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

void remove_file(const std::string& path) {
    // Only files go: a directory of a matching name stays, and a name that
    // no longer exists is no error. A failed unlink is not reported: every
    // erase is followed by the creation of a file of that name, which tries
    // again and raises the alert naming it if the old one is still in the
    // way, or it removes scratch files whose remains harm nothing.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

std::size_t extension_dot(std::string_view path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) ? dot
                                                                                           : std::string_view::npos;
}

LineReader::LineReader(LowFile& file, std::size_t keep)
    : LineReader([&file](char* buf, std::size_t n) { return file.read(buf, n); }, keep) {}

LineReader::LineReader(Source source, std::size_t keep) : source_(std::move(source)), keep_(keep), buf_(1 << 16) {}

bool LineReader::next(std::string& line) {
    auto line_end_char = [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; };
    line.clear();
    bool tail_is_line_end = true;   // all bytes beyond `keep_` are CR/LF/SUB
    bool any = false;
    for (;;) {
        if (pos_ == end_) {
            end_ = source_(buf_.data(), buf_.size());
            pos_ = 0;
            if (end_ == 0) break;
        }
        any = true;
        // The rest of the line within the buffer, up to its LF.
        const char* from = buf_.data() + pos_;
        const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
        const std::size_t n = lf ? static_cast<std::size_t>(lf - from) : end_ - pos_;
        const std::size_t take = std::min(n, keep_ - std::min(keep_, line.size()));
        line.append(from, take);
        for (std::size_t i = take; i < n && tail_is_line_end; ++i)
            if (!line_end_char(from[i])) tail_is_line_end = false;
        pos_ += n;
        if (lf) {
            ++pos_;
            break;
        }
    }
    if (!any) return false;
    if (tail_is_line_end)
        while (!line.empty() && line_end_char(line.back())) line.pop_back();
    return true;
}

void erase(const std::string& pattern) {
    const auto slash = pattern.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (last.empty()) return;
    if (last.find_first_of("*?") == std::string::npos) {
        remove_file(pattern);
        return;
    }
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;   // as a failed unlink above: nothing that follows depends on it
    // Collect first: removing entries while reading the directory may make
    // readdir skip or repeat names.
    std::vector<std::string> matches;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // Hidden files are matched only by a pattern that names the dot.
        if (name.front() == '.' && last.front() != '.') continue;
        if (wildcard_match(last, name)) matches.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : matches) remove_file(dir + name);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace rt
