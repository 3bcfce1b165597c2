// The table engine. A table file is read and written through a window of
// whole records held in memory; moving out of the window writes back what
// changed and reads the next stretch, so a walk costs a few system calls per
// window, never one per record, and memory stays flat however large the file.
#include "runtime/table_internal.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <ctime>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

Table::Table(Alerter& alerter) : alerter_(alerter), impl_(std::make_unique<Impl>()) {}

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
    auto refuse = [&](const std::string& what) {
        raise(alerter, {what, base_name(path)});
        return false;
    };
    if (fields.empty()) return refuse("Cannot create a table without fields");
    bool memo = false;
    unsigned rec_len = 1;
    for (auto& f : fields) {
        f.name = upper_name(f.name);
        f.type = char(std::toupper(static_cast<unsigned char>(f.type)));
        if (f.type == 'M') { f.width = 10; f.dec = 0; memo = true; }
        if (f.name.empty() || f.width < 1 || f.width > 255 || f.dec < 0 || f.dec > 255)
            return refuse("Invalid field in table structure: " + f.name);
        rec_len += unsigned(f.width);
    }
    unsigned header_len = 32 * unsigned(fields.size()) + 33;
    if (header_len > 0xFFFF || rec_len > 0xFFFF) return refuse("Table structure too large");

    std::vector<unsigned char> head(header_len, 0);
    head[0] = memo ? 0x83 : 0x03;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    head[1] = static_cast<unsigned char>(local.tm_year);
    head[2] = static_cast<unsigned char>(local.tm_mon + 1);
    head[3] = static_cast<unsigned char>(local.tm_mday);
    put16(&head[8], header_len);
    put16(&head[10], rec_len);
    head[31] = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = &head[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = static_cast<unsigned char>(fields[i].type);
        d[16] = static_cast<unsigned char>(fields[i].width);
        d[17] = static_cast<unsigned char>(fields[i].dec);
    }
    head[header_len - 1] = 0x0D;

    // The old table and its memo file go first; a name that cannot be
    // removed (a directory, say) is reported by the open below.
    if (file_exists(path)) ::unlink(path.c_str());
    std::string dbt = memo_path(path);
    if (file_exists(dbt)) ::unlink(dbt.c_str());

    // A FIFO or device under the name is refused: opening it would block.
    std::string why;
    int fd = open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, why);
    if (fd < 0) return refuse("Cannot create table: " + why);
    bool ok = write_all(fd, head.data(), head.size(), 0);
    ok = (::close(fd) == 0) && ok;
    if (!ok) return refuse("Write error while creating table");
    if (memo) {
        int mfd = open_regular(dbt, O_WRONLY | O_CREAT | O_TRUNC, why);
        if (mfd < 0) return refuse(std::string("Cannot create memo file ") + base_name(dbt));
        unsigned char next[4];
        put32(next, 1);
        bool mok = write_all(mfd, next, 4, 0);
        mok = (::close(mfd) == 0) && mok;
        if (!mok) return refuse("Write error while creating memo file " + base_name(dbt));
    }
    return true;
}

bool Table::open(const std::string& path) {
    close();
    path_ = path;
    unusable_alerted_ = false;
    if (!file_exists(path)) return false;   // no message: the next operation alerts
    // A table that may not be written (the user's base map on a read-only
    // share, say) is still read; only a write to it raises the alert.
    bool read_only = false;
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = ::open(path.c_str(), O_RDONLY);
        read_only = true;
    }
    if (fd < 0) {
        unusable_alerted_ = true;
        fail(std::string("Cannot open table: ") + std::strerror(errno));
        return false;
    }
    auto bad = [&](const std::string& why) {
        ::close(fd);
        unusable_alerted_ = true;   // this alert is the one for this table
        fail("Not a valid table (" + why + ")");
        return false;
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0) return bad("cannot read its size");
    unsigned char head[32];
    if (read_all(fd, head, 32, 0) != 32) return bad("header cut short");
    unsigned header_len = head[8] | unsigned(head[9]) << 8;
    unsigned rec_len = head[10] | unsigned(head[11]) << 8;
    std::uint32_t count = get32(&head[4]);
    if ((head[0] & 0x07) != 0x03) return bad("unknown version byte");
    if (header_len < 65 || rec_len < 2) return bad("header or record length out of range");
    if (off_t(header_len) > st.st_size) return bad("header longer than the file");
    std::vector<unsigned char> desc(header_len - 32);
    if (read_all(fd, desc.data(), desc.size(), 32) != desc.size()) return bad("header cut short");
    std::vector<FieldDef> fields;
    int offset = 1;
    for (std::size_t at = 0; at + 32 <= desc.size() && desc[at] != 0x0D; at += 32) {
        const unsigned char* d = &desc[at];
        FieldDef f;
        std::size_t len = 0;
        while (len < 11 && d[len] != 0) ++len;
        f.name = upper(std::string_view(reinterpret_cast<const char*>(d), len));
        f.type = char(std::toupper(d[11]));
        f.width = d[16];
        f.dec = d[17];
        f.offset = offset;
        offset += f.width;
        if (f.name.empty() || f.width == 0) return bad("empty field descriptor");
        fields.push_back(std::move(f));
    }
    if (fields.empty()) return bad("no fields");
    if (unsigned(offset) > rec_len) return bad("fields wider than the record");
    std::uint64_t needed = std::uint64_t(header_len) + std::uint64_t(count) * rec_len;
    if (needed > std::uint64_t(st.st_size)) {
        // Keep the records that are there; the user decides whether to go on.
        std::uint32_t present = std::uint32_t((st.st_size - header_len) / rec_len);
        try {
            fail("Table file is shorter than its record count");
        } catch (...) {
            ::close(fd);
            throw;
        }
        count = present;
    }
    auto& im = *impl_;
    im.fd = fd;
    im.read_only = read_only;
    im.header_len = header_len;
    im.rec_len = rec_len;
    im.win_capacity = std::max<std::uint32_t>(1, std::uint32_t(kWindowBytes / rec_len));
    im.jump_capacity = std::max<std::uint32_t>(1, std::uint32_t(kJumpBytes / rec_len));
    im.win.clear();   // allocated at the first read or append: many tables stay empty
    im.win_first = 1;
    im.win_count = 0;
    im.dirty_lo = im.dirty_hi = 0;
    im.blank.assign(rec_len, ' ');
    fields_ = std::move(fields);
    count_ = count;
    go_top();
    return true;
}

bool Table::is_open() const { return impl_->fd >= 0; }

void Table::close() {
    auto& im = *impl_;
    if (im.fd < 0) return;
    try {
        flush();
    } catch (...) {
        release();   // Abort at a write alert: the table is closed all the same
        throw;
    }
    release();
}

void Table::release() {
    auto& im = *impl_;
    ::close(im.fd);
    if (im.memo_fd >= 0) ::close(im.memo_fd);
    im = Impl{};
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
        unsigned char cnt[4];
        put32(cnt, count_);
        if (!write_all(im.fd, cnt, 4, 4)) fail(write_error("Write error on the table header"));
        im.header_dirty = false;
    }
}

void Table::write_back() {
    auto& im = *impl_;
    if (im.dirty_lo == im.dirty_hi) return;
    std::uint32_t lo = im.dirty_lo, hi = im.dirty_hi;
    im.dirty_lo = im.dirty_hi = 0;
    const char* from = im.win.data() + std::size_t(lo - im.win_first) * im.rec_len;
    off_t at = off_t(im.header_len) + off_t(lo - 1) * im.rec_len;
    if (!write_all(im.fd, from, std::size_t(hi - lo) * im.rec_len, at))
        fail(write_error(std::string("Write error: ") + std::strerror(errno ? errno : EIO)));
}

std::string Table::write_error(const std::string& what) const {
    return impl_->read_only ? "Cannot write: the table file is read-only" : what;
}

bool Table::fail(const std::string& what) {
    raise(alerter_, {what, base_name(path_)});
    return false;
}

bool Table::need_open(const char* op) {
    if (is_open()) return true;
    // One alert per table that could not be opened: after Ignore it reads as
    // an empty table, or a missing file would bring one alert per record.
    if (unusable_alerted_) return false;
    unusable_alerted_ = true;
    if (path_.empty()) raise(alerter_, {std::string("No table in use for ") + op, ""});
    else raise(alerter_, {"The table " + base_name(path_) + " could not be opened", base_name(path_)});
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

bool Table::has_memo() const {
    return std::any_of(fields_.begin(), fields_.end(), [](const FieldDef& f) { return f.type == 'M'; });
}

// ---- position -------------------------------------------------------------

void Table::load(std::uint32_t n) {
    auto& im = *impl_;
    if (n >= im.win_first && n < im.win_first + im.win_count) return;
    write_back();
    // A walk that goes on past the window reads a whole window; a jump (an
    // index walk, a seek) reads a few records, so that walking a table in an
    // order other than its own does not read a window per record.
    const bool onward = n == im.win_first + im.win_count;
    if (!onward && count_ <= im.win_capacity) n = 1;   // a small table is read whole
    const std::uint32_t span = onward || n == 1 ? im.win_capacity : std::min(im.win_capacity, im.jump_capacity);
    std::uint32_t want = std::min<std::uint32_t>(span, count_ - n + 1);
    off_t at = off_t(im.header_len) + off_t(n - 1) * im.rec_len;
    std::size_t bytes = std::size_t(want) * im.rec_len;
    im.ensure_window();
    std::size_t got = read_all(im.fd, im.win.data(), bytes, at);
    if (got < bytes) std::fill(im.win.begin() + std::ptrdiff_t(got), im.win.begin() + std::ptrdiff_t(bytes), ' ');
    im.win_first = n;
    im.win_count = want;
}

void Table::set_eof() {
    recno_ = count_ + 1;
    eof_ = true;
    if (impl_->indexed) impl_->pos = impl_->order.size();
}

const char* Table::crec() const {
    const auto& im = *impl_;
    if (eof_ || im.fd < 0) return im.blank.empty() ? nullptr : im.blank.data();
    // Positioning only sets the record number; the record is read when a
    // value of it is first needed (an index walk that reads only keys never
    // touches the file).
    if (recno_ < im.win_first || recno_ >= im.win_first + im.win_count)
        const_cast<Table*>(this)->load(recno_);
    return im.win.data() + std::size_t(recno_ - im.win_first) * im.rec_len;
}

std::string_view Table::key() const {
    const auto& im = *impl_;
    if (!im.indexed) return {};
    if (eof_) return std::string_view(im.blank_key);
    const std::size_t w = std::size_t(im.key_width);
    return std::string_view(im.keys.data() + std::size_t(im.order[im.pos] - 1) * w, w);
}

char* Table::rec() { return const_cast<char*>(crec()); }

void Table::go_top() {
    if (!is_open()) { eof_ = true; return; }
    auto& im = *impl_;
    if (im.indexed) {
        im.pos = 0;
        if (im.order.empty()) { set_eof(); return; }
        go_to(im.order[0]);
        return;
    }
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
    if (im.indexed) im.pos = im.place[n];
}

void Table::skip(long n) {
    if (!need_open("skip")) return;
    auto& im = *impl_;
    if (im.indexed) {
        long target = long(eof_ ? im.order.size() : im.pos) + n;
        if (target >= long(im.order.size())) { set_eof(); return; }
        if (target < 0) target = 0;   // before the first record: stay on it
        im.pos = std::size_t(target);
        recno_ = im.order[im.pos];
        eof_ = false;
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

std::string_view Table::view(Fld f) const {
    if (!f.valid() || std::size_t(f.index) >= fields_.size()) return {};
    const FieldDef& d = fields_[std::size_t(f.index)];
    return std::string_view(crec() + d.offset, std::size_t(d.width));
}

std::string Table::str(Fld f) const { return std::string(view(f)); }

double Table::num(Fld f) const { return to_number(view(f)); }

bool Table::deleted() const {
    if (eof_ || !is_open()) return false;
    return crec()[0] == '*';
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
    char* r = rec();
    // An empty view may carry no pointer at all, which memcpy must not see.
    if (!value.empty()) std::memcpy(r + d.offset, value.data(), value.size());
    std::memset(r + d.offset + value.size(), ' ', w - value.size());
    impl_->mark_dirty(recno_);
}

void Table::replace(Fld f, double value) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (!is_numeric(d.type)) {
        fail("Type mismatch: number stored into field " + d.name);
        return;
    }
    std::string text = number_text(value, d.width, d.dec);
    if (!text.empty() && text[0] == '*') {
        fail("Numeric value too wide for field " + d.name);
        text.assign(std::size_t(d.width), ' ');   // ignored: the field is left blank
    }
    std::memcpy(rec() + d.offset, text.data(), std::size_t(d.width));
    impl_->mark_dirty(recno_);
}


// ---- records --------------------------------------------------------------

void Table::append_blank() {
    if (!need_open("append")) return;
    auto& im = *impl_;
    if (im.indexed) close_indexes();   // an index is a snapshot of its build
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
    rec()[0] = '*';
    impl_->mark_dirty(recno_);
}

void Table::recall() {
    if (!need_open("recall") || eof_) return;
    rec()[0] = ' ';
    impl_->mark_dirty(recno_);
}

void Table::delete_all() {
    if (!need_open("delete")) return;
    for (go_top(); !eof_; skip()) del();
}

void Table::recall_all() {
    if (!need_open("recall")) return;
    for (go_top(); !eof_; skip()) recall();
}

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
        if (!out.empty() && !write_all(im.fd, out.data(), out.size(), at)) fail("Write error while packing");
        out.clear();
    };
    write_back();
    for (std::uint32_t n = 1; n <= count_; ++n) {
        load(n);
        const char* r = im.win.data() + std::size_t(n - im.win_first) * im.rec_len;
        if (r[0] == '*') continue;
        out.insert(out.end(), r, r + im.rec_len);
        ++kept;
        if (out.size() >= batch) emit();
    }
    emit();
    count_ = kept;
    im.header_dirty = true;
    im.win_count = 0;
    im.win_first = 1;
    if (::ftruncate(im.fd, off_t(im.header_len) + off_t(kept) * im.rec_len) != 0)
        fail("Cannot shorten the table file while packing");
    flush();
    go_top();
}

}  // namespace rt
