// What the table engine's files share inside the runtime: the byte helpers
// and the state of an open table. Nothing outside src/runtime includes it.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace rt {

namespace table_io {

constexpr std::size_t kWindowBytes = 256 * 1024;
constexpr std::size_t kJumpBytes = 4 * 1024;
constexpr std::size_t kMemoBlock = 512;
constexpr char kSub = 0x1A;

inline std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
inline void put32(unsigned char* p, std::uint32_t v) {
    p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; p[3] = (v >> 24) & 0xFF;
}
inline void put16(unsigned char* p, unsigned v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }

inline bool is_numeric(char type) { return type == 'N' || type == 'F'; }

inline std::string base_name(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline std::string memo_path(const std::string& dbf) {
    auto dot = dbf.find_last_of('.');
    auto slash = dbf.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return dbf + ".dbt";
    return dbf.substr(0, dot) + ".dbt";
}

inline bool write_all(int fd, const void* data, std::size_t n, off_t at) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w; n -= std::size_t(w); at += w;
    }
    return true;
}

inline std::size_t read_all(int fd, void* data, std::size_t n, off_t at) {
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, p + got, n - got, at + off_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += std::size_t(r);
    }
    return got;
}

inline std::string upper_name(std::string_view name) {
    std::string n = upper(trim_both(name));
    if (n.size() > 10) n.resize(10);
    return n;
}


}  // namespace table_io

struct Table::Impl {
    int fd = -1;
    bool read_only = false;   // opened for reading only: writing it is refused
    int memo_fd = -1;
    bool memo_tried = false;
    unsigned header_len = 0;
    unsigned rec_len = 0;
    bool header_dirty = false;

    // The window: records [win_first, win_first + win_count) in `win`.
    std::vector<char> win;
    std::uint32_t win_first = 1;
    std::uint32_t win_count = 0;
    std::uint32_t win_capacity = 1;
    std::uint32_t jump_capacity = 1;
    std::uint32_t dirty_lo = 0, dirty_hi = 0;   // dirty record range, hi exclusive; lo==hi: clean

    std::vector<char> blank;   // the record that end of file reads as

    // Controlling index: record numbers in key order, and each record's place.
    bool indexed = false;
    int key_width = 0;
    std::vector<char> keys;          // key_width bytes per record, in record order
    std::string blank_key;           // what the key reads at end of file
    std::vector<std::uint32_t> order;
    std::vector<std::uint32_t> place;   // place[recno] = position in `order`
    std::size_t pos = 0;

    void ensure_window() {
        if (win.empty()) win.resize(std::size_t(win_capacity) * rec_len);
    }

    void mark_dirty(std::uint32_t n) {
        if (dirty_lo == dirty_hi) { dirty_lo = n; dirty_hi = n + 1; return; }
        dirty_lo = std::min(dirty_lo, n);
        dirty_hi = std::max(dirty_hi, n + 1);
    }
};

}  // namespace rt
