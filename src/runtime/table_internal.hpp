// What the table engine's files share inside the runtime: the byte helpers
// and the state of an open table. Nothing outside src/runtime includes it.
#pragma once
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/run_state.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace rt {

// File offsets are 64-bit everywhere: a line table passes 4 GB on a large
// export. (32-bit builds need _FILE_OFFSET_BITS=64.)
static_assert(sizeof(off_t) >= 8, "the table engine needs 64-bit file offsets");

// The dBASE III table file, as this engine writes it and checks it on open:
//
//   file header         32 bytes
//   field descriptors   32 bytes each, one per field, in field order
//   terminator          1 byte, 0x0D
//   records             the record length each: the deletion mark, then the
//                       fields' bytes in field order, each at its width
//   (end byte)          0x1A after the last record, as other programs write
//                       it; accepted on reading, never written here
//
// Numbers of more than one byte are little-endian.
namespace dbf {
// File header: offset, then size and meaning.
constexpr std::size_t kVersion = 0;        // 1: 0x03, or 0x83 with a memo file
constexpr std::size_t kDate = 1;           // 3: year - 1900, month, day
constexpr std::size_t kRecordCount = 4;    // 4
constexpr std::size_t kHeaderLength = 8;   // 2: file header, descriptors and terminator
constexpr std::size_t kRecordLength = 10;  // 2: 1 (the mark) + the sum of the widths
constexpr std::size_t kReserved = 12;      // 19: zero (other writers keep flags here)
constexpr std::size_t kLastByte = 31;      // 1: written as 1, not read
constexpr std::size_t kFileHeaderSize = 32;

// Field descriptor: offset within the descriptor, then size and meaning.
constexpr std::size_t kFieldName = 0;       // 11: upper case, filled with zero bytes
constexpr std::size_t kFieldNameSize = 11;
constexpr std::size_t kFieldType = 11;      // 1: 'C', 'N' or 'F', 'M' (others read as text)
constexpr std::size_t kFieldAddress = 12;   // 4: zero; not read
constexpr std::size_t kFieldWidth = 16;     // 1
constexpr std::size_t kFieldDecimals = 17;  // 1
constexpr std::size_t kDescriptorSize = 32;

constexpr unsigned char kTerminator = 0x0D;
constexpr unsigned char kEndByte = 0x1A;
constexpr unsigned char kPadding = 0x00;   // after the terminator, before the records
constexpr unsigned char kPlainVersion = 0x03;
constexpr unsigned char kMemoVersion = 0x83;
constexpr char kDeleted = '*';
constexpr char kLive = ' ';

// What the header's fields can hold. The record count is 32 bits, and the
// end-of-file position (one past the last record) must have a number too.
constexpr std::uint64_t kMaxRecords = 0xFFFFFFFE;
constexpr std::uint64_t kMaxLength = 0xFFFF;   // header and record length, 16 bits

// The header length of a table of n fields.
constexpr std::size_t header_length(std::size_t fields) {
    return kFileHeaderSize + kDescriptorSize * fields + 1;
}
}  // namespace dbf

// The memo file (.dbt): blocks of 512 bytes; block 0 is the header, whose
// first 4 bytes hold the number of the next free block. A text starts at a
// block of its own and is followed by two end marks 0x1A; it is read up to
// the first. dBASE IV writes a text behind an 8-byte header instead: FF FF
// 08 00 and the length, header included.
namespace dbt {
constexpr std::size_t kBlockSize = 512;
constexpr std::size_t kNextFree = 0;        // 4: kept up to date; where a new text
                                            // goes is taken from the file's size
constexpr char kEndMark = 0x1A;
constexpr std::size_t kEndMarks = 2;
constexpr unsigned char kLengthHeader[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::size_t kLengthAt = 4;        // 4
constexpr std::size_t kLengthHeaderSize = 8;
// No text is read longer than this: a file without end marks, or a length
// header gone wrong, cannot make one text (or its copy) grow without end.
// Far above any abstract, which the program stores whole however long.
constexpr std::size_t kMaxText = std::size_t(64) << 20;

// The header's next-free number is 32 bits.
constexpr std::uint64_t kMaxBlocks = 0xFFFFFFFF;

// Blocks a new text of n bytes takes, its end marks included.
constexpr std::uint64_t blocks_for(std::size_t n) {
    return (std::uint64_t(n) + kEndMarks + kBlockSize - 1) / kBlockSize;
}
}  // namespace dbt

// The index file (.idx), a layout of this engine's own, written whole at
// each index build and read back only by the table that built it:
//
//   head line   "IDX1 W N\n": the key width W and the entry count N in
//               decimal, one blank between them
//   entries     N of W + 4 bytes each, in key order, ties in record order:
//                 offset 0   size W   the key's bytes, blank-padded or cut
//                 offset W   size 4   the record number, little-endian
//
// Nothing follows the last entry.
namespace idx {
constexpr std::size_t kRecnoSize = 4;
constexpr std::size_t entry_size(std::size_t width) { return width + kRecnoSize; }
constexpr std::size_t recno_at(std::size_t width) { return width; }
inline std::string head(std::size_t width, std::size_t count) {
    return "IDX1 " + std::to_string(width) + " " + std::to_string(count) + "\n";
}
}  // namespace idx

namespace table_io {

// The memory page: what madvise lets go of is whole pages, and a jump
// reads one page's worth of records.
constexpr std::size_t kPageBytes = 4096;
constexpr std::size_t kWindowBytes = 1024 * 1024;
constexpr std::size_t kJumpBytes = kPageBytes;
// A read through the map may bring in 16 pages: the kernel maps the cached
// pages of the 64 KB around a fault.
constexpr std::uint64_t kFaultAround = 64 * 1024;
// The pieces in which a walk that reads ahead maps the file and lets it go:
// a multiple of the largest page-cache folio the kernel maps whole (2 MB).
constexpr std::uint64_t kMapStretch = std::uint64_t(2) << 20;
// Room the map leaves for the file to grow before it is made anew.
constexpr std::size_t kMapSlack = std::size_t(256) << 20;
// A walk in index order that has read this many records one position after
// the other reads the next records ahead, this many bytes of them at a time.
constexpr unsigned kAheadAfter = 32;
constexpr std::size_t kAheadBytes = std::size_t(16) << 20;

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
    return dbf.substr(0, std::min(dbf.size(), extension_dot(dbf))) + ".dbt";
}

// Writes n bytes at `at`; false when not all could be written.
inline bool write_all(int fd, const void* data, std::size_t n, off_t at) {
    return write_fully(fd, data, n, at) == n;
}

// Reads up to n bytes at `at`; returns the count read, short at the end of
// the file. `error` (when given) is set on a read error.
inline std::size_t read_all(int fd, void* data, std::size_t n, off_t at, bool* error = nullptr) {
    return read_fully(fd, data, n, at, error);
}

inline std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

inline std::string upper_name(std::string_view name) {
    std::string n = upper(trim_both(name));
    if (n.size() > 10) n.resize(10);
    return n;
}


}  // namespace table_io

// The record numbers of a stretch of records in key order, with the key of
// each position: where many records share a key, each key is held once, in
// key order, and `at` gives the key of each position; else `at` is empty
// and the keys are those of records first, first + 1, ... in record order.
struct KeyOrder {
    std::vector<char> keys;
    std::vector<std::uint32_t> at;
    std::vector<std::uint32_t> order;
    std::uint32_t first = 1;
    const char* key(std::size_t i, std::size_t width) const {
        return keys.data() + (at.empty() ? std::size_t(order[i] - first) : std::size_t(at[i])) * width;
    }
};

// A large buffer in memory mapped for it alone and given back whole when it
// goes: the allocator's heap, which keeps what is freed in its midst, does
// not grow by it. What it held is not kept when it grows.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { free(); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& o) noexcept : p_(std::exchange(o.p_, nullptr)), size_(std::exchange(o.size_, 0)),
                                          room_(std::exchange(o.room_, 0)) {}
    PageBuffer& operator=(PageBuffer&& o) noexcept {
        if (this != &o) {
            free();
            p_ = std::exchange(o.p_, nullptr);
            size_ = std::exchange(o.size_, 0);
            room_ = std::exchange(o.room_, 0);
        }
        return *this;
    }
    void resize(std::size_t n) {
        if (n > room_) {
            free();
            void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            p_ = static_cast<char*>(p);
            room_ = n;
        }
        size_ = n;
    }
    char* data() { return p_; }
    const char* data() const { return p_; }
    std::size_t size() const { return size_; }

private:
    void free() {
        if (p_) ::munmap(p_, room_);
        p_ = nullptr;
        size_ = room_ = 0;
    }
    char* p_ = nullptr;
    std::size_t size_ = 0, room_ = 0;
};

// The bytes an index held in memory takes, counted against the budget that
// the indexes of all tables of a run share: a phase keeps several indexes
// open at once (the full and the short author names), and each alone may
// come near the budget.
class HeldIndexBytes {
public:
    HeldIndexBytes() = default;
    HeldIndexBytes(const HeldIndexBytes&) = delete;
    HeldIndexBytes& operator=(const HeldIndexBytes&) = delete;
    HeldIndexBytes(HeldIndexBytes&& o) noexcept
        : run_(std::exchange(o.run_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    HeldIndexBytes& operator=(HeldIndexBytes&& o) noexcept {
        if (this != &o) {
            release();
            run_ = std::exchange(o.run_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~HeldIndexBytes() { release(); }
    void set(RunState& run, std::size_t n) {
        release();
        run_ = &run;
        run.index_held += n;
        n_ = n;
    }
    std::size_t bytes() const { return n_; }

private:
    void release() {
        if (run_) run_->index_held -= n_;
        n_ = 0;
    }
    RunState* run_ = nullptr;
    std::size_t n_ = 0;
};

struct Table::Impl {
    explicit Impl(RunState& r) : run(&r) {}
    RunState* run;   // the run the table serves
    int fd = -1;
    bool read_only = false;   // opened for reading only: writing it is refused
    unsigned char version = 0;
    unsigned header_len = 0;
    unsigned rec_len = 0;
    bool header_dirty = false;
    bool wrote = false;          // a write reached the file since it was opened
    bool write_failed = false;   // its alert came: later writes are dropped
    bool read_failed = false;    // its alert came: later faults are not told again

    // The memo file, opened at the first text read or written.
    int memo_fd = -1;
    bool memo_tried = false;
    bool memo_read_only = false;
    bool memo_wrote = false;
    bool memo_write_failed = false;   // as for the table file
    bool memo_damage_told = false;    // one alert per damaged memo file
    bool memo_length_headers = false; // texts may carry the dBASE IV length header
    // First blocks of the texts the records name, sorted: a text is never
    // read past the next one. Gathered at the first text read.
    bool memo_starts_known = false;
    std::vector<std::uint32_t> memo_starts;

    // The window: records [win_first, win_first + win_count) in `win`.
    std::vector<char> win;
    std::uint32_t win_first = 1;
    std::uint32_t win_count = 0;
    std::uint32_t win_capacity = 1;
    std::uint32_t jump_capacity = 1;
    std::uint32_t dirty_lo = 0, dirty_hi = 0;   // dirty record range, hi exclusive; lo==hi: clean

    std::vector<char> blank;   // the record that end of file reads as

    // A walk that reads ahead (read_ahead) takes the records through a map
    // of the file. Reads past `map_known` bytes (the file's size when last
    // asked) ask again, and nothing past the file's end is ever touched.
    const char* map = nullptr;
    std::size_t map_len = 0;
    std::uint64_t map_known = 0;
    bool map_failed = false;
    bool reads_ahead() const { return !map_failed && run->settings.read_ahead; }
    bool map_covers(std::uint64_t at, std::size_t n);
    void release_map(std::uint64_t from, std::uint64_t to);
    void read_ahead(std::size_t p);
    void unmap();
    // Takes the opened table file `fd` with its header's numbers; the
    // window and the other buffers start empty.
    void take(int fd, bool read_only, unsigned char version, unsigned header_len, unsigned rec_len);

    // The controlling index (table_index.cpp).
    struct Index {
        bool active = false;
        std::size_t width = 0;
        std::size_t count = 0;         // entries: one per record at the build
        KeyFn key;                     // finds a record's place for go_to
        Fld field;                     // valid when the key is this field's bytes
        bool field_as_built = false;   // and no store has changed that field since
        std::string blank_key;         // what the key reads at end of file
        std::string file;              // NAME.idx
        std::size_t pos = 0;           // the current entry; count at end of file
        // Held in memory when the build fit the memory budget.
        KeyOrder mem;
        HeldIndexBytes held;           // what mem takes
        // Else read from the .idx file through one block, found by the first
        // key of each block (`fences`), so that memory stays flat.
        int fd = -1;
        std::uint64_t body = 0;        // file offset of the first entry
        std::size_t per_block = 1;
        std::vector<char> fences;
        std::vector<char> block;
        std::size_t block_first = 0, block_count = 0;
        bool read_failed = false;      // a block could not be read: its entries read blank
        // Records read ahead in index order (Impl::read_ahead): positions
        // [first, first + count), each slot valid while `ok`.
        struct Ahead {
            PageBuffer bytes;
            std::vector<char> ok;
            std::vector<std::uint64_t> todo, sorted;   // the sort's entries, kept for the next chunk
            std::size_t first = 0, count = 0;
            std::size_t last = 0;   // the position of the last record read
            unsigned walk = 0;      // records read one position after the other
        } ahead;

        bool on_disk() const { return fd >= 0; }
        // Calls f(i, record number) for positions [p, p + n), i from 0,
        // without touching the block that key() reads from.
        template <class F>
        void recnos(std::size_t p, std::size_t n, F&& f);
        std::size_t entry_size() const { return idx::entry_size(width); }
        const char* entry_key(std::size_t i);
        std::uint32_t entry_recno(std::size_t i);
        void load_block(std::size_t i);
        void drop();
    };
    Index ix;

    void ensure_window() {
        if (win.empty()) win.resize(std::size_t(win_capacity) * rec_len);
    }

    void mark_dirty(std::uint32_t n) {
        if (dirty_lo == dirty_hi) { dirty_lo = n; dirty_hi = n + 1; return; }
        dirty_lo = std::min(dirty_lo, n);
        dirty_hi = std::max(dirty_hi, n + 1);
    }
};

template <class F>
void Table::Impl::Index::recnos(std::size_t p, std::size_t n, F&& f) {
    if (!on_disk()) {
        for (std::size_t i = 0; i < n; ++i) f(i, mem.order[p + i]);
        return;
    }
    std::vector<char> buf(std::min(n, per_block) * entry_size());
    for (std::size_t done = 0; done < n;) {
        const std::size_t k = std::min(n - done, per_block);
        const std::size_t bytes = k * entry_size();
        if (table_io::read_all(fd, buf.data(), bytes, off_t(body + (p + done) * entry_size())) != bytes) {
            read_failed = true;   // index_go tells it at the walk's next step
            std::fill(buf.begin(), buf.end(), 0);
        }
        for (std::size_t i = 0; i < k; ++i)
            f(done + i, table_io::get32(reinterpret_cast<const unsigned char*>(buf.data()) + i * entry_size() +
                                        idx::recno_at(width)));
        done += k;
    }
}

}  // namespace rt
