// The table engine. A table file is written through a window of whole
// records held in memory; moving out of the window writes back what changed.
// Records not in the window are read into it, a walk a window's worth at a
// time, a jump a page's worth; a walk in index order reads ahead through a
// map of the file, whose pages are let go as it goes on, so memory stays
// flat however large the file.
#include "runtime/table_internal.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <utility>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

Table::Table(Alerter& alerter) : Table(alerter, RunState::current()) {}

Table::Table(Alerter& alerter, RunState& run) : alerter_(alerter), run_(run), impl_(std::make_unique<Impl>(run)) {}

Table::~Table() {
    try {
        close();
    } catch (...) {
        // A destructor cannot ask again; what could be written was written.
    }
}

std::vector<FieldDef> structure_fields() {
    return {{"FIELD_NAME", 'C', 10, 0, 0},
            {"FIELD_TYPE", 'C', 1, 0, 0},
            {"FIELD_LEN", 'N', 3, 0, 0},
            {"FIELD_DEC", 'N', 4, 0, 0}};
}

// ---- files --------------------------------------------------------------

bool Table::create(Alerter& alerter, const std::string& path, std::vector<FieldDef> fields) {
    for (auto& f : fields) {
        f.name = upper_name(f.name);
        if (std::toupper(static_cast<unsigned char>(f.type)) == 'M') { f.width = 10; f.dec = 0; }
    }
    return write_new(alerter, path, std::move(fields));
}

void Table::not_made(const std::string& path) {
    close();
    path_ = path;
    unusable_alerted_ = true;
    alerter_.mark_unusable(base_name(path));
}

bool Table::write_new(Alerter& alerter, const std::string& path, std::vector<FieldDef> fields) {
    auto refuse = [&](const std::string& what, const std::string& file, int err = 0) {
        raise_file_fault(alerter, {what, base_name(file)}, err);
        alerter.mark_unusable(base_name(path));   // a memo file that failed spoils its table
        return false;
    };
    if (fields.empty()) return refuse("Cannot create a table without fields", path);
    bool memo = false;
    unsigned rec_len = 1;
    for (auto& f : fields) {
        f.type = char(std::toupper(static_cast<unsigned char>(f.type)));
        if (f.type == 'M') memo = true;
        if (f.name.empty() || f.name.size() > dbf::kFieldNameSize || f.width < 1 || f.width > 255 || f.dec < 0 || f.dec > 255)
            return refuse("Invalid field in table structure: " + f.name, path);
        rec_len += unsigned(f.width);
    }
    // Refused before the old file goes: the header's 16-bit lengths cannot
    // hold more.
    const std::size_t header_len = dbf::header_length(fields.size());
    if (header_len > dbf::kMaxLength)
        return refuse("Table structure too large: " + std::to_string(fields.size()) +
                          " fields make a header longer than 65535 bytes", path);
    if (rec_len > dbf::kMaxLength)
        return refuse("Table structure too large: a record of " + std::to_string(rec_len) +
                          " bytes is longer than 65535", path);

    std::vector<unsigned char> head(header_len, 0);
    head[dbf::kVersion] = memo ? dbf::kMemoVersion : dbf::kPlainVersion;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    head[dbf::kDate] = static_cast<unsigned char>(local.tm_year);
    head[dbf::kDate + 1] = static_cast<unsigned char>(local.tm_mon + 1);
    head[dbf::kDate + 2] = static_cast<unsigned char>(local.tm_mday);
    put32(&head[dbf::kRecordCount], 0);
    put16(&head[dbf::kHeaderLength], unsigned(header_len));
    put16(&head[dbf::kRecordLength], rec_len);
    head[dbf::kLastByte] = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = &head[dbf::kFileHeaderSize + dbf::kDescriptorSize * i];
        std::memcpy(d + dbf::kFieldName, fields[i].name.data(), fields[i].name.size());
        d[dbf::kFieldType] = static_cast<unsigned char>(fields[i].type);
        d[dbf::kFieldWidth] = static_cast<unsigned char>(fields[i].width);
        d[dbf::kFieldDecimals] = static_cast<unsigned char>(fields[i].dec);
    }
    head[header_len - 1] = dbf::kTerminator;

    // An old memo file goes first: a table made without memo fields must not
    // leave one behind. The table file itself, and a new memo file, are made
    // anew by create_new below, which refuses a name that cannot be removed
    // (a directory, say).
    std::string dbt = memo_path(path);
    remove_file(dbt);

    // Written to the end and closed before the next file: a failed close is
    // a lost write here.
    auto write_file = [&](const std::string& file, const void* bytes, std::size_t n, const char* what) {
        std::string why;
        int fd = create_new(file, why);
        if (fd < 0) return refuse(std::string(what) + ": " + why, file, errno);
        bool ok = write_all(fd, bytes, n, 0);
        int err = ok ? 0 : errno;
        if (::close(fd) != 0 && ok) { ok = false; err = errno; }
        if (!ok) return refuse(std::string(what) + ": " + std::strerror(err ? err : EIO), file, err);
        return true;
    };
    const bool made = write_file(path, head.data(), head.size(), "Cannot create table");
    if (!made) return false;
    if (memo) {
        unsigned char next[4];
        put32(next, 1);
        if (!write_file(dbt, next, sizeof next, "Cannot create memo file")) return false;
    }
    return true;
}

namespace {

// A table's layout as its header gives it, checked against the file.
struct Layout {
    unsigned char version = 0;
    std::uint32_t count = 0;
    unsigned header_len = 0;
    unsigned rec_len = 0;
    std::vector<FieldDef> fields;
};

// Reads and checks the header; returns what is wrong, empty when it is sound.
std::string read_layout(int fd, std::uint64_t size, Layout& out) {
    unsigned char head[dbf::kFileHeaderSize];
    bool error = false;
    if (read_all(fd, head, sizeof head, 0, &error) != sizeof head)
        return error ? std::string("cannot read it: ") + std::strerror(errno) : "header cut short";
    out.version = head[dbf::kVersion];
    out.count = get32(&head[dbf::kRecordCount]);
    out.header_len = get16(&head[dbf::kHeaderLength]);
    out.rec_len = get16(&head[dbf::kRecordLength]);
    // dBASE III and the versions after it that keep its layout.
    if ((out.version & 0x07) != dbf::kPlainVersion) return "unknown version byte";
    if (out.header_len < dbf::header_length(1)) return "header length too small";
    if (out.header_len > size) return "header longer than the file";
    std::vector<unsigned char> h(out.header_len);
    if (read_all(fd, h.data(), h.size(), 0, &error) != h.size())
        return error ? std::string("cannot read it: ") + std::strerror(errno) : "header cut short";

    // Descriptors up to the terminator, which must stand in the header at
    // the start of a descriptor's place.
    std::size_t at = dbf::kFileHeaderSize;
    unsigned offset = 1;
    for (; at + dbf::kDescriptorSize < h.size() && h[at] != dbf::kTerminator; at += dbf::kDescriptorSize) {
        const unsigned char* d = &h[at];
        FieldDef f;
        std::size_t len = 0;
        while (len < dbf::kFieldNameSize && d[dbf::kFieldName + len] != 0) ++len;
        f.name = upper(std::string_view(reinterpret_cast<const char*>(d + dbf::kFieldName), len));
        f.type = char(std::toupper(d[dbf::kFieldType]));
        f.width = d[dbf::kFieldWidth];
        f.dec = d[dbf::kFieldDecimals];
        f.offset = int(offset);
        if (f.name.empty()) return "field " + std::to_string(out.fields.size() + 1) + " has no name";
        if (f.width == 0) return "field " + f.name + " has the width 0";
        offset += unsigned(f.width);
        out.fields.push_back(std::move(f));
    }
    if (at >= h.size() || h[at] != dbf::kTerminator)
        return "header length does not match its field descriptors";
    if (out.fields.empty()) return "no fields";
    // Some writers leave zero bytes between the terminator and the first
    // record; anything else there is a record the header length cuts into.
    for (std::size_t i = at + 1; i < h.size(); ++i)
        if (h[i] != dbf::kPadding) return "header length does not match its field descriptors";
    if (offset != out.rec_len) return "record length does not match its fields";
    return {};
}

}  // namespace

namespace {

// Opens a table file for reading and writing, or for reading only where it
// may not be written (the user's base map on a read-only share, say: only a
// write to it raises the alert). -1 with the reason in `why`.
int open_table_file(const std::string& path, bool& read_only, std::string& why) {
    read_only = false;
    const int fd = open_regular(path, O_RDWR, why);
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
    read_only = true;
    return open_regular(path, O_RDONLY, why);
}

// The records of a table file against its header's count: how many to read
// (those both counted and present, within the record limit) and what
// disagrees, empty when nothing does. An end byte may follow the last record.
struct RecordsFound {
    std::uint32_t count;
    std::string mismatch;
};

RecordsFound records_found(int fd, std::uint64_t size, const Layout& lay) {
    const std::uint64_t data = size - lay.header_len;
    const std::uint64_t counted = std::uint64_t(lay.count) * lay.rec_len;
    const std::uint64_t present = data / lay.rec_len;
    RecordsFound found{lay.count, {}};
    if (counted > data) {
        found.mismatch = "Table file is shorter than its record count";
        found.count = std::uint32_t(std::min<std::uint64_t>(present, dbf::kMaxRecords));
    } else if (data != counted) {
        unsigned char last = 0;
        const bool end_byte =
            data == counted + 1 && read_all(fd, &last, 1, off_t(size - 1)) == 1 && last == dbf::kEndByte;
        if (!end_byte)
            found.mismatch = present > lay.count ? "Table file holds more records than its header counts"
                                                 : "Table file has bytes after its last record";
    }
    // The end-of-file position must have a number too.
    found.count = std::uint32_t(std::min<std::uint64_t>(found.count, dbf::kMaxRecords));
    return found;
}

}  // namespace

bool Table::open(const std::string& path) {
    close();
    path_ = path;
    unusable_alerted_ = false;
    if (!file_exists(path)) return false;   // no message: the next operation alerts
    bool read_only = false;
    std::string why;
    const int fd = open_table_file(path, read_only, why);
    // A table reported unusable earlier in the run (one that could not be
    // made whole, say) is not reported again: one alert per file.
    if (fd < 0) {
        unusable_alerted_ = true;
        raise_file_fault(alerter_, {"Cannot open table: " + why, base_name(path_)});
        return false;
    }
    struct stat st{};
    Layout lay;
    const std::string wrong = ::fstat(fd, &st) != 0
                                  ? std::string("cannot read its size: ") + std::strerror(errno)
                                  : read_layout(fd, std::uint64_t(st.st_size), lay);
    if (!wrong.empty()) {
        ::close(fd);   // only read: nothing to lose
        unusable_alerted_ = true;   // this alert is the one for this table
        raise_file_fault(alerter_, {"Not a valid table (" + wrong + ")", base_name(path_)});
        return false;
    }
    const RecordsFound found = records_found(fd, std::uint64_t(st.st_size), lay);
    if (!found.mismatch.empty()) {
        try {
            fail(found.mismatch);
        } catch (...) {
            ::close(fd);   // only read: nothing to lose
            throw;
        }
    }
    impl_->take(fd, read_only, lay.version, lay.header_len, lay.rec_len);
    fields_ = std::move(lay.fields);
    count_ = found.count;
    go_top();
    return true;
}

void Table::Impl::take(int file, bool read_only_file, unsigned char version_byte, unsigned header_length,
                       unsigned record_length) {
    fd = file;
    read_only = read_only_file;
    version = version_byte;
    header_len = header_length;
    rec_len = record_length;
    win_capacity = std::max<std::uint32_t>(1, std::uint32_t(kWindowBytes / rec_len));
    jump_capacity = std::max<std::uint32_t>(1, std::uint32_t(kJumpBytes / rec_len));
    win.clear();   // allocated at the first read or append: many tables stay empty
    win_first = 1;
    win_count = 0;
    dirty_lo = dirty_hi = 0;
    blank.assign(rec_len, ' ');
    // dBASE III memo files know no length header; a text there that begins
    // with those bytes is text.
    memo_length_headers = version_byte != dbf::kMemoVersion;
}

bool Table::is_open() const { return impl_->fd >= 0; }

bool Table::Impl::map_covers(std::uint64_t at, std::size_t n) {
    if (map_failed) return false;
    if (at + n <= map_known) return true;
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    map_known = std::uint64_t(st.st_size);
    if (at + n > map_known) return false;   // read, and told, the plain way
    if (map_known > map_len) {
        // Outgrown: nothing read through it is held, its records were copied.
        if (map) ::munmap(const_cast<char*>(map), map_len);
        map = nullptr;
        const std::size_t len = std::size_t(map_known) + kMapSlack;
        void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            map_failed = true;
            return false;
        }
        map = static_cast<const char*>(p);
        map_len = len;
    }
    return true;
}

void Table::Impl::release_map(std::uint64_t from, std::uint64_t to) {
    from = from / kPageBytes * kPageBytes;
    to = std::min<std::uint64_t>(to, map_len);
    if (map && to > from) ::madvise(const_cast<char*>(map) + from, std::size_t(to - from), MADV_DONTNEED);
}

namespace {

// Entries of a record number (high 32 bits) and a slot (low 32 bits), sorted
// by record number: a radix sort over the bits that the table's record
// numbers use, a few passes over the entries however many there are.
void sort_by_recno(std::vector<std::uint64_t>& v, std::vector<std::uint64_t>& tmp, std::uint32_t highest) {
    unsigned bits = 1;
    while (bits < 32 && (highest >> bits) != 0) ++bits;
    const unsigned passes = (bits + 11) / 12;
    const unsigned digit = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << digit;
    std::vector<std::size_t> at(buckets);
    tmp.resize(v.size());
    for (unsigned pass = 0, shift = 32; pass < passes; ++pass, shift += digit) {
        std::fill(at.begin(), at.end(), 0);
        for (std::uint64_t e : v) ++at[(e >> shift) & (buckets - 1)];
        std::size_t sum = 0;
        for (auto& a : at) sum += std::exchange(a, sum);
        for (std::uint64_t e : v) tmp[at[(e >> shift) & (buckets - 1)]++] = e;
        v.swap(tmp);
    }
}

}  // namespace

// The records of the next index positions, copied in the order of their
// record numbers: a walk in index order that reads every record then reads
// the file front to back in a few sweeps instead of record by record at
// random. A sweep takes the file a stretch at a time: the stretch's pages
// are mapped first, so that the records it reads next can be asked for early
// and their memory fetches overlap, and let go after it, so that the map
// holds no more than a stretch.
void Table::Impl::read_ahead(std::size_t p) {
    auto& a = ix.ahead;
    const std::size_t n = std::min(std::max<std::size_t>(1, kAheadBytes / rec_len), ix.count - p);
    auto& todo = a.todo;
    todo.resize(n);
    std::uint32_t highest = 0;
    ix.recnos(p, n, [&](std::size_t i, std::uint32_t recno) {
        todo[i] = std::uint64_t(recno) << 32 | i;
        highest = std::max(highest, recno);
    });
    sort_by_recno(todo, a.sorted, highest);
    a.bytes.resize(n * rec_len);
    a.ok.assign(n, 0);
    a.first = p;
    a.count = n;
    auto recno_of = [&](std::size_t j) { return std::uint32_t(todo[j] >> 32); };
    auto offset_of = [this](std::uint32_t recno) {
        return std::uint64_t(header_len) + std::uint64_t(recno - 1) * rec_len;
    };
    constexpr std::size_t kPrefetchDistance = 16;
    // Record number 0 (an index file changed under the walk) names no
    // record: the walk stops there with its alert.
    std::size_t first = 0;
    while (first < n && recno_of(first) == 0) ++first;
    for (std::size_t j = first; j < n;) {
        // The stretch: the records from j on that begin in the same aligned
        // piece of the file as the first. The kernel may map a large page-cache
        // folio whole, never across such a piece's bounds, so that letting go
        // of whole pieces leaves nothing mapped behind.
        const std::uint64_t from = offset_of(recno_of(j)) / kMapStretch * kMapStretch;
        std::size_t k = j + 1;
        while (k < n && offset_of(recno_of(k)) < from + kMapStretch) ++k;
        const std::uint64_t to = offset_of(recno_of(k - 1)) + rec_len;
        const bool whole = map_covers(from, std::size_t(to - from));
        // One read in every stretch of pages that the kernel maps around a
        // read maps them all.
        if (whole)
            for (std::uint64_t at = offset_of(recno_of(j)); at < to; at += kFaultAround)
                (void)*static_cast<const volatile char*>(map + at);
        for (std::size_t i = j; i < k; ++i) {
            if (whole && i + kPrefetchDistance < k) {
                const char* next = map + offset_of(recno_of(i + kPrefetchDistance));
                const char* dst = a.bytes.data() + (todo[i + kPrefetchDistance] & 0xFFFFFFFFu) * rec_len;
                for (std::size_t b = 0; b < rec_len; b += 64) {
                    __builtin_prefetch(next + b);
                    __builtin_prefetch(dst + b, 1);
                }
            }
            const std::uint32_t recno = recno_of(i);
            const std::size_t slot = std::size_t(todo[i] & 0xFFFFFFFFu);
            char* dst = a.bytes.data() + slot * rec_len;
            const char* src = nullptr;
            if (recno >= win_first && recno < win_first + win_count)
                src = win.data() + std::size_t(recno - win_first) * rec_len;   // the window may hold it changed
            else if (whole || map_covers(offset_of(recno), rec_len))
                src = map + offset_of(recno);
            if (!src) continue;   // read the plain way when needed
            std::memcpy(dst, src, rec_len);
            a.ok[slot] = 1;
        }
        release_map(from, (to + kMapStretch - 1) / kMapStretch * kMapStretch);
        j = k;
    }
}

void Table::Impl::unmap() {
    if (map) ::munmap(const_cast<char*>(map), map_len);
    map = nullptr;
    map_len = 0;
    map_known = 0;
}

void Table::close() {
    auto& im = *impl_;
    if (im.fd < 0) return;
    try {
        flush();
        // A file that was written may still report a lost write when it is
        // closed (a network file system, a quota); one only read cannot.
        if (::close(im.fd) != 0 && im.wrote && !im.write_failed && !im.read_only) {
            im.fd = -1;
            im.write_failed = true;
            write_fault(path_, "Write error on the table file", errno);
        }
        im.fd = -1;
        if (im.memo_fd >= 0 && ::close(im.memo_fd) != 0 && im.memo_wrote && !im.memo_write_failed) {
            im.memo_fd = -1;
            im.memo_write_failed = true;
            write_fault(memo_path(path_), "Write error on the memo file", errno);
        }
        im.memo_fd = -1;
    } catch (...) {
        release();   // Abort at a write alert: the table is closed all the same
        throw;
    }
    release();
}

void Table::release() {
    auto& im = *impl_;
    // Reached after Abort or after the checked closes above: nothing more
    // can be told about these descriptors.
    if (im.fd >= 0) ::close(im.fd);
    if (im.memo_fd >= 0) ::close(im.memo_fd);
    im.ix.drop();
    im.unmap();
    im = Impl(*im.run);
    fields_.clear();
    count_ = 0;
    recno_ = 1;
    eof_ = true;
    found_ = false;
}

void Table::flush() {
    auto& im = *impl_;
    if (im.fd < 0) return;
    write_back();
    if (im.header_dirty) {
        im.header_dirty = false;
        std::uint32_t count = count_;
        if (im.write_failed && !im.read_only) {
            // Records were dropped after a failed write: the header counts the
            // whole records that reached the file, and a record cut off in
            // the middle goes, so the table opens as written. Neither grows
            // the file, so both are tried even on a full disk.
            struct stat st{};
            if (::fstat(im.fd, &st) == 0 && std::uint64_t(st.st_size) >= im.header_len) {
                std::uint64_t whole = (std::uint64_t(st.st_size) - im.header_len) / im.rec_len;
                count = std::uint32_t(std::min<std::uint64_t>(count, whole));
                // Failing, the table keeps a tail the next open reports.
                (void)::ftruncate(im.fd, off_t(im.header_len) + off_t(count) * im.rec_len);
                im.map_known = 0;   // shorter now: the map asks again
                unsigned char cnt[4];
                put32(cnt, count);
                // Failing, the header keeps its old count, which the next open checks.
                (void)write_all(im.fd, cnt, sizeof cnt, dbf::kRecordCount);
            }
            return;
        }
        unsigned char cnt[4];
        put32(cnt, count);
        store(cnt, sizeof cnt, dbf::kRecordCount, "Write error on the table header");
    }
}

void Table::write_back() {
    auto& im = *impl_;
    if (im.dirty_lo == im.dirty_hi) return;
    std::uint32_t lo = im.dirty_lo, hi = im.dirty_hi;
    im.dirty_lo = im.dirty_hi = 0;
    const char* from = im.win.data() + std::size_t(lo - im.win_first) * im.rec_len;
    off_t at = off_t(im.header_len) + off_t(lo - 1) * im.rec_len;
    store(from, std::size_t(hi - lo) * im.rec_len, at, "Write error");
}

bool Table::store(const void* data, std::size_t n, off_t at, const char* what) {
    auto& im = *impl_;
    if (im.write_failed) return false;
    if (!im.read_only) {
        errno = 0;
        im.wrote = true;
        if (write_all(im.fd, data, n, at)) return true;
    }
    im.write_failed = true;
    if (im.read_only) fault_on(path_, "Cannot write: the table file is read-only");
    else write_fault(path_, what, errno);
    return false;
}

bool Table::fail(const std::string& what) { return fail_on(path_, what); }

bool Table::fail_on(const std::string& file, const std::string& what) const {
    raise(alerter_, {what, base_name(file)});
    return false;
}

bool Table::fault_on(const std::string& file, const std::string& what, int err) const {
    raise_file_fault(alerter_, {what, base_name(file)}, err);
    return false;
}

bool Table::write_fault(const std::string& file, const std::string& what, int err) const {
    if (err == 0) err = EIO;
    return fault_on(file, what + ": " + std::strerror(err), err);
}

bool Table::need_open(const char* op) {
    if (is_open()) return true;
    // One alert per table that could not be opened: after Ignore it reads as
    // an empty table, or a missing file would bring one alert per record.
    if (unusable_alerted_) return false;
    unusable_alerted_ = true;
    if (path_.empty()) raise(alerter_, {std::string("No table in use for ") + op, ""});
    else raise_file_fault(alerter_, {"The table " + base_name(path_) + " could not be opened", base_name(path_)});
    return false;
}

// ---- fields ---------------------------------------------------------------

Fld Table::find_field(std::string_view name) const {
    std::string n = upper(name);
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == n) return Fld{int(i)};
    return Fld{};
}

Fld Table::field(std::string_view name) {
    if (!need_open(("field " + upper(name)).c_str())) return Fld{};
    Fld f = find_field(name);
    if (!f.valid()) fail("Field not found: " + upper(name));
    return f;
}

// ---- position -------------------------------------------------------------

void Table::load(std::uint32_t n) {
    auto& im = *impl_;
    if (n >= im.win_first && n < im.win_first + im.win_count) return;
    write_back();
    // A walk that goes on past the window reads a whole window; a jump (an
    // index walk, a seek) reads a few records, so that walking a table in an
    // order other than its own does not read a window per record. Going on
    // past a jump's few records doubles what is read each time: an index
    // walk often lands just past them, a walk from a go_to soon reads whole
    // windows.
    const bool onward = n == im.win_first + im.win_count;
    if (!onward && count_ <= im.win_capacity) n = 1;   // a small table is read whole
    std::uint32_t span = std::min(im.win_capacity, im.jump_capacity);
    if (n == 1 || (onward && im.win_count == 0))
        span = im.win_capacity;
    else if (onward)
        span = std::uint32_t(std::min<std::uint64_t>(im.win_capacity, 2 * std::uint64_t(std::max(span, im.win_count))));
    std::uint32_t want = std::min<std::uint32_t>(span, count_ - n + 1);
    off_t at = off_t(im.header_len) + off_t(n - 1) * im.rec_len;
    std::size_t bytes = std::size_t(want) * im.rec_len;
    im.ensure_window();
    bool error = false;
    std::size_t got = read_all(im.fd, im.win.data(), bytes, at, &error);
    if (got < bytes) {
        // The open found these records in the file: it failed or shrank since.
        std::fill(im.win.begin() + std::ptrdiff_t(got), im.win.begin() + std::ptrdiff_t(bytes), ' ');
        if (!im.read_failed) {
            im.read_failed = true;
            fault_on(path_, error ? std::string("Read error on the table file: ") + std::strerror(errno)
                                  : std::string("Table file shorter than when it was opened"));
        }
    }
    im.win_first = n;
    im.win_count = want;
}

void Table::set_eof() {
    recno_ = count_ + 1;
    eof_ = true;
    if (impl_->ix.active) impl_->ix.pos = impl_->ix.count;
}

const char* Table::crec() const {
    auto& im = *impl_;
    // The record at hand is most often in the window.
    if (!eof_ && recno_ - im.win_first < im.win_count) return im.win.data() + std::size_t(recno_ - im.win_first) * im.rec_len;
    return crec_elsewhere();
}

const char* Table::crec_elsewhere() const {
    auto& im = *impl_;
    if (eof_ || im.fd < 0) return im.blank.empty() ? nullptr : im.blank.data();
    // Positioning only sets the record number; the record is read when a
    // value of it is first needed (an index walk that reads only keys never
    // touches the file).
    if (im.ix.active) {
        auto& a = im.ix.ahead;
        const std::size_t p = im.ix.pos;
        if (p == a.last + 1) ++a.walk;
        else if (p != a.last) a.walk = 0;
        a.last = p;
        if (recno_ < im.win_first || recno_ >= im.win_first + im.win_count) {
            // A walk in index order that reads record after record is read ahead.
            if ((p < a.first || p >= a.first + a.count) && a.walk >= kAheadAfter && im.reads_ahead())
                im.read_ahead(p);
            if (p >= a.first && p < a.first + a.count && a.ok[p - a.first])
                return a.bytes.data() + (p - a.first) * im.rec_len;
        }
    }
    if (recno_ >= im.win_first && recno_ < im.win_first + im.win_count)
        return im.win.data() + std::size_t(recno_ - im.win_first) * im.rec_len;
    const_cast<Table*>(this)->load(recno_);
    return im.win.data() + std::size_t(recno_ - im.win_first) * im.rec_len;
}

// The record to change: always in the window, which writes it back; its
// copy read ahead (if any) is dropped.
char* Table::rec() {
    auto& im = *impl_;
    if (eof_ || im.fd < 0) return im.blank.empty() ? nullptr : im.blank.data();
    auto& a = im.ix.ahead;
    if (im.ix.active && im.ix.pos >= a.first && im.ix.pos < a.first + a.count) a.ok[im.ix.pos - a.first] = 0;
    if (recno_ < im.win_first || recno_ >= im.win_first + im.win_count) load(recno_);
    return im.win.data() + std::size_t(recno_ - im.win_first) * im.rec_len;
}

void Table::go_top() {
    if (!is_open()) { eof_ = true; return; }
    auto& im = *impl_;
    if (im.ix.active) { index_go(0); return; }
    if (count_ == 0) { set_eof(); return; }
    recno_ = 1;
    eof_ = false;
}

void Table::go_to(std::uint32_t n) {
    if (!need_open("go to")) return;
    auto& im = *impl_;
    if (n < 1 || n > count_) { set_eof(); return; }
    recno_ = n;
    eof_ = false;
    if (im.ix.active) im.ix.pos = index_place(n);
}

void Table::skip(long n) {
    if (!need_open("skip")) return;
    auto& im = *impl_;
    if (im.ix.active) {
        // An empty index has no first record to stay on.
        if (im.ix.count == 0) { set_eof(); return; }
        long target = long(eof_ ? im.ix.count : im.ix.pos) + n;
        if (target >= long(im.ix.count)) { set_eof(); return; }
        if (target < 0) target = 0;   // before the first record: stay on it
        index_go(std::size_t(target));
        return;
    }
    long target = long(recno_) + n;
    if (target > long(count_)) { set_eof(); return; }
    if (target < 1) target = 1;
    if (count_ == 0) { set_eof(); return; }
    recno_ = std::uint32_t(target);
    eof_ = false;
}

// ---- values ---------------------------------------------------------------

namespace {
// Whether bytes [from, to) of `p` are all blanks.
bool blanks_from(const char* p, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (p[i] != ' ') return false;
    return true;
}
}  // namespace

std::string_view Table::view(Fld f) const {
    if (!f.valid() || std::size_t(f.index) >= fields_.size()) return {};
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (const char* key = key_as_field(f)) return std::string_view(key, std::size_t(d.width));
    return std::string_view(crec() + d.offset, std::size_t(d.width));
}

const char* Table::key_as_field(Fld f) const {
    auto& ix = impl_->ix;
    if (!ix.active || !ix.field_as_built || ix.field.index != f.index || eof_ || ix.pos >= ix.count) return nullptr;
    // The entry at hand is the record at hand unless the table was moved
    // off the index's order (an append, a go_to).
    return ix.entry_recno(ix.pos) == recno_ ? ix.entry_key(ix.pos) : nullptr;
}

std::string Table::str(Fld f) const { return std::string(view(f)); }

double Table::num(Fld f) const { return to_number(view(f)); }

bool Table::deleted() const {
    if (eof_ || !is_open()) return false;
    return crec()[0] == dbf::kDeleted;
}

bool Table::to_be_written() const {
    const auto& im = *impl_;
    return recno_ >= im.dirty_lo && recno_ < im.dirty_hi && recno_ - im.win_first < im.win_count;
}

void Table::replace(Fld f, std::string_view value) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (d.type == 'M') { replace_memo(f, value); return; }
    if (is_numeric(d.type)) {
        fail("Type mismatch: text stored into numeric field " + d.name);
        return;
    }
    std::size_t w = std::size_t(d.width);
    if (value.size() > w) {
        std::size_t len = value.size();
        while (len > w && value[len - 1] == ' ') --len;
        if (len > w && !fail("Value too long for field " + d.name)) {
            // Ignored: the value is cut to the field's width.
        }
        value = value.substr(0, w);
    }
    // A record whose bytes stay the same is not written again (a walk that
    // stores what a field holds writes nothing). One that is to be written back anyway (a record just
    // appended) is not compared.
    if (!to_be_written()) {
        const char* now = crec() + d.offset;
        if ((value.empty() || std::memcmp(now, value.data(), value.size()) == 0) && blanks_from(now, value.size(), w)) return;
    }
    char* r = rec() + d.offset;
    // An empty view may carry no pointer at all, which memcpy must not see.
    if (!value.empty()) std::memcpy(r, value.data(), value.size());
    std::memset(r + value.size(), ' ', w - value.size());
    field_changed(d);
}

void Table::replace(Fld f, double value) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (!is_numeric(d.type)) {
        fail("Type mismatch: number stored into field " + d.name);
        return;
    }
    std::string text = fitting_number_text(value, d.width, d.dec);
    if (text.empty()) {
        fail("Numeric value too wide for field " + d.name);
        text.assign(std::size_t(d.width), ' ');   // ignored: the field is left blank
    }
    put_field(d, text);
}

bool Table::holds(Fld f, double value) const {
    if (!f.valid() || std::size_t(f.index) >= fields_.size()) return false;
    const FieldDef& d = fields_[std::size_t(f.index)];
    return is_numeric(d.type) && !fitting_number_text(value, d.width, d.dec).empty();
}

void Table::blank(Fld f) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (d.type == 'M') return;   // a memo field's blank is its block number's
    put_field(d, std::string(std::size_t(d.width), ' '));
}

void Table::put_field(const FieldDef& d, std::string_view text) {
    // Unchanged bytes are not written (see the text store above).
    if (!to_be_written() && std::memcmp(crec() + d.offset, text.data(), std::size_t(d.width)) == 0) return;
    std::memcpy(rec() + d.offset, text.data(), std::size_t(d.width));
    field_changed(d);
}

void Table::field_changed(const FieldDef& d) {
    impl_->mark_dirty(recno_);
    // The index's keys no longer stand for the field's bytes.
    auto& ix = impl_->ix;
    if (ix.field.valid() && &fields_[std::size_t(ix.field.index)] == &d) ix.field_as_built = false;
}


// ---- records --------------------------------------------------------------

void Table::append_blank() {
    if (!need_open("append")) return;
    auto& im = *impl_;
    if (im.ix.active) close_indexes();   // an index is a snapshot of its build
    if (count_ >= dbf::kMaxRecords) {
        // Nothing is written: a header that counted wrong would lose the
        // table. After Ignore the table is at end of file, so the values
        // meant for the new record change no other.
        set_eof();
        fail("Table " + base_name(path_) + " is full: its header cannot count more than " +
             std::to_string(dbf::kMaxRecords) + " records");
        return;
    }
    std::uint32_t n = count_ + 1;
    if (!(n == im.win_first + im.win_count && im.win_count < im.win_capacity)) {
        write_back();
        im.win_first = n;
        im.win_count = 0;
    }
    im.ensure_window();
    std::memset(im.win.data() + std::size_t(im.win_count) * im.rec_len, ' ', im.rec_len);
    ++im.win_count;
    count_ = n;
    im.header_dirty = true;
    recno_ = n;
    eof_ = false;
    im.mark_dirty(n);
}

void Table::del() {
    if (!need_open("delete") || eof_) return;
    set_mark(dbf::kDeleted);
}

void Table::recall() {
    if (!need_open("recall") || eof_) return;
    set_mark(dbf::kLive);
}

void Table::set_mark(char mark) {
    if (crec()[0] == mark) return;   // unchanged: nothing to write
    rec()[0] = mark;
    impl_->mark_dirty(recno_);
}

void Table::delete_all() {
    if (!need_open("delete")) return;
    for (go_top(); !eof_; skip()) del();
}

// Physical order, whatever order controls: only the marks are read, and
// only the records marked are written.
void Table::pack() {
    if (!need_open("pack")) return;
    auto& im = *impl_;
    close_indexes();
    std::uint32_t kept = 0;
    std::vector<char> out;
    const std::size_t batch = std::size_t(im.win_capacity) * im.rec_len;
    out.reserve(batch);
    auto emit = [&]() {
        off_t at = off_t(im.header_len) + off_t(kept - out.size() / im.rec_len) * im.rec_len;
        if (!out.empty()) store(out.data(), out.size(), at, "Write error while packing");
        out.clear();
    };
    write_back();
    for (std::uint32_t n = 1; n <= count_; ++n) {
        load(n);
        const char* r = im.win.data() + std::size_t(n - im.win_first) * im.rec_len;
        if (r[0] == dbf::kDeleted) continue;
        out.insert(out.end(), r, r + im.rec_len);
        ++kept;
        if (out.size() >= batch) emit();
    }
    emit();
    count_ = kept;
    im.header_dirty = true;
    im.win_count = 0;
    im.win_first = 1;
    im.map_known = 0;   // shorter now: the map asks again
    if (!im.write_failed && !im.read_only && ::ftruncate(im.fd, off_t(im.header_len) + off_t(kept) * im.rec_len) != 0) {
        im.write_failed = true;
        write_fault(path_, "Cannot shorten the table file while packing", errno);
    }
    flush();
    go_top();
}

}  // namespace rt
