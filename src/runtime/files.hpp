// Low-level files: bytes in, bytes out, no translation. A file that cannot be
// opened yields an invalid handle; the caller decides whether to alert.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Opens `path` with the open(2) `flags` (O_CLOEXEC added) only when it is, or
// becomes, a regular file: a FIFO, directory or device under a table's or an
// output file's name would block the run or swallow its bytes. Returns the
// descriptor, or -1 with the reason in `why` (the system's text, or "not a
// regular file").
int open_regular(const std::string& path, int flags, std::string& why);

// Makes `path` anew for writing, the one way every output file is created:
// a file or symbolic link at the name is removed (never written through, so
// a link cannot turn a write into one elsewhere, and a reader that still
// holds the old file keeps it whole), then a regular file is created that
// did not exist. A directory, FIFO or device under the name is left alone.
// Returns the descriptor, or -1 with the reason in `why` and the system's
// error number in errno (0 for "not a regular file").
int create_new(const std::string& path, std::string& why);

// The one write loop and the one read loop of every file the program
// writes or reads, tables included: n bytes at offset `at`, or from the
// file's own position when `at` is at_position; they go on after an
// interruption and a short transfer.
inline constexpr off_t at_position = -1;
// Returns the count written: less than n when a write failed, with the
// reason in errno (EIO for a write that made no progress).
std::size_t write_fully(int fd, const void* data, std::size_t n, off_t at = at_position);
// Returns the count read: less than n at the end of the file or on a read
// error, which sets `error` when given.
std::size_t read_fully(int fd, void* data, std::size_t n, off_t at = at_position, bool* error = nullptr);

class LowFile {
public:
    LowFile() = default;
    ~LowFile();
    LowFile(const LowFile&) = delete;
    LowFile& operator=(const LowFile&) = delete;
    LowFile(LowFile&& other) noexcept;
    LowFile& operator=(LowFile&& other) noexcept;

    bool open_read(const std::string& path);   // false: invalid handle
    bool create(const std::string& path);      // made anew (create_new); false: invalid handle
    bool valid() const { return fd_ >= 0; }
    // Reads up to n bytes; returns the count read, 0 at end of file or on error
    // (an invalid handle reads nothing). `failed()` tells a read error from EOF.
    std::size_t read(char* buf, std::size_t n);
    // Writes the bytes; returns the count written (less than asked on a full
    // disk, a file-size limit or an invalid handle).
    std::size_t write(std::string_view bytes);
    bool failed() const { return failed_; }
    // Why the last open or create gave an invalid handle.
    const std::string& open_error() const { return open_error_; }
    // The system's error number of the last failed open, create or write (0
    // when there was none, or the name was no regular file).
    int error() const { return error_; }
    void close();

private:
    int fd_ = -1;
    bool failed_ = false;
    int error_ = 0;
    std::string open_error_;
};

// Reads the lines of a file through a large buffer. A line ends at LF; the
// CR, LF and SUB characters at its end are not part of it; a last line
// without a line break counts. Only the first `keep` characters of a line are
// kept, so memory stays flat whatever the file holds (a file without line
// feeds included).
class LineReader {
public:
    // Where the bytes come from: up to n into the buffer, the count read;
    // 0 at the end. Bytes that are made as they are read (rather than kept
    // in a file) are split into lines just as a file of them would be.
    using Source = std::function<std::size_t(char* buf, std::size_t n)>;

    LineReader(LowFile& file, std::size_t keep);
    LineReader(Source source, std::size_t keep);
    // The next line into `line`; false at the end of the file.
    bool next(std::string& line);

private:
    Source source_;
    std::size_t keep_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
};

// Erases the files matching `pattern` (a name, or one with * and ? wildcards in
// its last component); a name that matches nothing is no error, and a file
// that cannot be removed is left without a message (files.cpp says why).
void erase(const std::string& pattern);
// Removes the file or symbolic link at `path`; a directory stays, and a name
// that does not exist is no error (see erase).
void remove_file(const std::string& path);

// Where the extension of the file's name in `path` begins (its dot), or npos
// when the name has none; a dot in a folder's name does not count.
std::size_t extension_dot(std::string_view path);
// True when `path` names an existing regular file (a directory does not count).
bool file_exists(const std::string& path);

}  // namespace rt
