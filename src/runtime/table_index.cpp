// Index files: the record numbers of a table in key order, written to
// NAME.idx. An index whose keys fit the memory budget is sorted and kept in
// memory; a larger one is sorted in runs written to a scratch file beside
// the index file, merged into the .idx file and walked from there through one
// block, so that memory stays flat whatever the table's size. Both give the
// same file, byte for byte: keys in byte order, ties in record order.
#include <sys/stat.h>

#include <cstring>
#include <numeric>
#include <queue>

#include "runtime/files.hpp"
#include "runtime/table_internal.hpp"

namespace rt {

using namespace table_io;

namespace {

std::size_t g_index_budget = std::size_t(40) << 20;

// Bytes of the .idx file read at a time when an index is walked from disk.
constexpr std::size_t kIndexBlockBytes = 64 * 1024;
// Bytes written to a file at a time.
constexpr std::size_t kWriteBytes = 256 * 1024;

// The file's head line; the entries follow it.
std::string index_head(std::size_t width, std::size_t count) {
    return "IDX1 " + std::to_string(width) + " " + std::to_string(count) + "\n";
}

std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Writes the .idx file entry by entry through a buffer, keeping the first
// key of each block for the walk from disk.
class IdxWriter {
public:
    IdxWriter(const std::string& path, std::size_t width, std::size_t count, std::size_t per_block,
              std::vector<char>* fences)
        : width_(width), per_block_(per_block), fences_(fences) {
        // A table that still walks an index of this name from its file keeps
        // reading the old one.
        if (file_exists(path)) ::unlink(path.c_str());
        ok_ = out_.create(path);
        if (ok_) buf_ = index_head(width, count);
        buf_.reserve(kWriteBytes + width + 4);
    }
    void add(const char* key, std::uint32_t recno) {
        if (!ok_) return;
        if (fences_ && n_ % per_block_ == 0) fences_->insert(fences_->end(), key, key + width_);
        ++n_;
        buf_.append(key, width_);
        unsigned char r[4];
        put32(r, recno);
        buf_.append(reinterpret_cast<const char*>(r), 4);
        if (buf_.size() >= kWriteBytes) flush();
    }
    // False when any write failed; a delayed write may fail only at the close.
    bool finish() {
        if (ok_) flush();
        out_.close();
        return ok_ && !out_.failed();
    }

private:
    void flush() {
        ok_ = ok_ && out_.write(buf_) == buf_.size();
        buf_.clear();
    }
    LowFile out_;
    std::string buf_;
    std::size_t width_, per_block_, n_ = 0;
    std::vector<char>* fences_;
    bool ok_ = false;
};

// Eight bytes of a key from `at` as one big-endian number, zeros past the
// width: numbers compare as the bytes do.
std::uint64_t key_chunk(const char* key, std::size_t width, std::size_t at) {
    unsigned char b[8] = {};
    std::memcpy(b, key + at, std::min<std::size_t>(8, width - at));
    std::uint64_t v;
    std::memcpy(&v, b, sizeof v);
    return __builtin_bswap64(v);
}

// Record numbers [first, first + n) sorted by their keys (n keys of `width`
// bytes in record order), ties by record number: the order of a stable sort.
// Entries of eight key bytes and the record number are sorted, so that a
// comparison reads no key; entries whose eight bytes tie are sorted again
// by the next eight, and so on over the width.
std::vector<std::uint32_t> sorted_order(const std::vector<char>& keys, std::size_t width, std::uint32_t first,
                                        std::size_t n) {
    struct Entry {
        std::uint64_t chunk;
        std::uint32_t recno;
        bool operator<(const Entry& o) const { return chunk < o.chunk || (chunk == o.chunk && recno < o.recno); }
    };
    std::vector<Entry> e(n);
    auto key_of = [&](std::uint32_t recno) { return keys.data() + std::size_t(recno - first) * width; };
    for (std::size_t i = 0; i < n; ++i) e[i] = {key_chunk(key_of(first + std::uint32_t(i)), width, 0), first + std::uint32_t(i)};
    // A table already in key order (a copy made in that order) sorts nothing.
    auto sort_from = [&](auto& self, std::size_t lo, std::size_t hi, std::size_t at) -> void {
        if (!std::is_sorted(e.begin() + std::ptrdiff_t(lo), e.begin() + std::ptrdiff_t(hi)))
            std::sort(e.begin() + std::ptrdiff_t(lo), e.begin() + std::ptrdiff_t(hi));
        if (at + 8 >= width) return;
        for (std::size_t a = lo; a < hi;) {
            std::size_t b = a + 1;
            while (b < hi && e[b].chunk == e[a].chunk) ++b;
            // Keys that are the same over the rest are in order already
            // (many records cite one name).
            const char* rest = key_of(e[a].recno) + at + 8;
            std::size_t same = a + 1;
            while (same < b && std::memcmp(key_of(e[same].recno) + at + 8, rest, width - at - 8) == 0) ++same;
            if (same < b) {
                for (std::size_t i = a; i < b; ++i) e[i].chunk = key_chunk(key_of(e[i].recno), width, at + 8);
                self(self, a, b, at + 8);
            }
            a = b;
        }
    };
    sort_from(sort_from, 0, n, 0);
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = e[i].recno;
    return order;
}

// One sorted run in the scratch file, read back through its own buffer.
struct Run {
    std::uint64_t at = 0;      // file offset of its next unread entry
    std::size_t left = 0;      // entries not yet read into the buffer
    std::vector<char> buf;
    std::size_t have = 0, next = 0;   // entries in buf, and the next one
};

}  // namespace

void set_index_memory_budget(std::size_t bytes) { g_index_budget = std::max<std::size_t>(1, bytes); }
std::size_t index_memory_budget() { return g_index_budget; }

// ---- the index as read --------------------------------------------------

void Table::Impl::Index::drop() {
    if (fd >= 0) ::close(fd);
    *this = Index{};
}

void Table::Impl::Index::load_block(std::size_t i) {
    const std::size_t b = i / per_block;
    block_first = b * per_block;
    block_count = std::min(per_block, count - block_first);
    const std::size_t bytes = block_count * entry_size();
    block.resize(per_block * entry_size());
    bool error = false;
    const std::size_t got = read_all(fd, block.data(), bytes, off_t(body + block_first * entry_size()), &error);
    if (got < bytes) {
        // Changed or unreadable since it was written: what is missing reads
        // as blank keys of no record, and the walk ends (index_go).
        std::fill(block.begin() + std::ptrdiff_t(got), block.begin() + std::ptrdiff_t(bytes), ' ');
        for (std::size_t e = got / entry_size(); e < block_count; ++e)
            std::memset(block.data() + e * entry_size() + width, 0, 4);
        read_failed = true;
    }
}

const char* Table::Impl::Index::entry_key(std::size_t i) {
    if (!on_disk()) return keys.data() + std::size_t(order[i] - 1) * width;
    if (i < block_first || i >= block_first + block_count) load_block(i);
    return block.data() + (i - block_first) * entry_size();
}

std::uint32_t Table::Impl::Index::entry_recno(std::size_t i) {
    if (!on_disk()) return order[i];
    return get32(reinterpret_cast<const unsigned char*>(entry_key(i)) + width);
}

void Table::index_go(std::size_t pos) {
    auto& ix = impl_->ix;
    if (pos >= ix.count) { set_eof(); return; }
    const std::uint32_t n = ix.entry_recno(pos);
    if (ix.read_failed || n < 1 || n > count_) {
        // The .idx file changed under the walk: it ends here, told once.
        if (!impl_->read_failed) {
            impl_->read_failed = true;
            raise_file_fault(alerter_, {"Read error on the index file, or it was changed", ix.file});
        }
        set_eof();
        return;
    }
    ix.pos = pos;
    recno_ = n;
    eof_ = false;
}

// The place of record n (the current record) in the order: its key now, and
// the record number among equal keys; a record whose key changed since the
// build is looked for entry by entry.
std::size_t Table::index_place(std::uint32_t n) {
    auto& ix = impl_->ix;
    std::string k = ix.key ? ix.key(*this) : std::string();
    k.resize(ix.width, ' ');
    std::size_t lo = 0, hi = ix.count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const int c = std::memcmp(ix.entry_key(mid), k.data(), ix.width);
        if (c < 0 || (c == 0 && ix.entry_recno(mid) < n)) lo = mid + 1; else hi = mid;
    }
    if (lo < ix.count && ix.entry_recno(lo) == n) return lo;
    for (std::size_t i = 0; i < ix.count; ++i)
        if (ix.entry_recno(i) == n) return i;
    return ix.count;
}

std::string_view Table::key() const {
    auto& ix = impl_->ix;
    if (!ix.active) return {};
    if (eof_) return std::string_view(ix.blank_key);
    return std::string_view(ix.entry_key(ix.pos), ix.width);
}

// ---- building -----------------------------------------------------------

void Table::index_on(const std::string& name, KeyFn key, int key_width) {
    index_on(name, std::move(key), key_width, Fld{});
}

void Table::index_on(const std::string& name, Fld field) {
    if (!field.valid() || std::size_t(field.index) >= fields_.size()) {
        index_on(name, [](const Table&) { return std::string(); }, 1, Fld{});
        return;
    }
    index_on(name, [field](const Table& t) { return t.str(field); }, fields_[std::size_t(field.index)].width, field);
}

void Table::index_on(const std::string& name, KeyFn key, int key_width, Fld field) {
    if (!need_open("index")) return;
    close_indexes();
    auto& ix = impl_->ix;
    const std::size_t w = std::size_t(std::max(1, key_width));
    ix.key = std::move(key);
    ix.field = field;
    ix.width = w;
    ix.file = name + ".idx";
    ix.per_block = std::max<std::size_t>(1, kIndexBlockBytes / ix.entry_size());
    const bool fits = std::size_t(count_) <= g_index_budget / ix.entry_size();
    bool file_alerted = false;
    if (fits || !index_on_disk(w, file_alerted)) index_in_memory(w, !file_alerted);
    last_ordered_copy().forget();   // taken, or of no use now
    ix.count = count_;
    ix.blank_key.assign(w, ' ');
    ix.active = true;
    go_top();
}

// The keys of records [first, first + n) into `keys`, padded or cut to the
// width; a field's bytes are copied from the record where it is read.
void Table::gather_keys(std::uint32_t first, std::size_t n, std::vector<char>& keys) {
    auto& ix = impl_->ix;
    const std::size_t w = ix.width;
    keys.assign(n * w, ' ');
    std::size_t offset = 0, take = 0;
    if (ix.field.valid()) {
        const FieldDef& d = fields_[std::size_t(ix.field.index)];
        offset = std::size_t(d.offset);
        take = std::min(w, std::size_t(d.width));
    }
    for (std::size_t i = 0; i < n; ++i) {
        go_to(first + std::uint32_t(i));
        if (ix.field.valid()) {
            std::memcpy(keys.data() + i * w, crec() + offset, take);
            continue;
        }
        const std::string k = ix.key(*this);
        std::memcpy(keys.data() + i * w, k.data(), std::min(w, k.size()));
    }
}

OrderedCopy& last_ordered_copy() {
    static OrderedCopy copy;
    return copy;
}

// Whether this table is the last copy made in the order of an index on the
// field this index is on, unchanged since: its keys are then that copy's.
bool Table::is_ordered_copy() const {
    const auto& ix = impl_->ix;
    const OrderedCopy& c = last_ordered_copy();
    if (!c.valid || !ix.field.valid() || c.path != path_ || c.count != count_ || c.width != ix.width) return false;
    const FieldDef& d = fields_[std::size_t(ix.field.index)];
    if (std::size_t(d.offset) != c.offset || std::size_t(d.width) != c.width) return false;
    if (impl_->wrote || impl_->dirty_lo != impl_->dirty_hi || impl_->header_dirty) return false;
    struct stat st{};
    return ::fstat(impl_->fd, &st) == 0 && st.st_dev == c.dev && st.st_ino == c.ino && st.st_size == c.size &&
           st.st_mtim.tv_sec == c.mtime.tv_sec && st.st_mtim.tv_nsec == c.mtime.tv_nsec;
}

void Table::index_in_memory(std::size_t w, bool write_file) {
    auto& ix = impl_->ix;
    OrderedCopy& copy = last_ordered_copy();
    if (is_ordered_copy()) {
        // In key order already, ties in record order.
        ix.keys = std::move(copy.keys);
        ix.order.resize(count_);
        std::iota(ix.order.begin(), ix.order.end(), 1u);
    } else {
        gather_keys(1, count_, ix.keys);
        ix.order = sorted_order(ix.keys, w, 1, count_);
    }
    copy.forget();
    // After a failed build on disk its alert has come: the file is not
    // tried again.
    if (!write_file) return;
    IdxWriter out(ix.file, w, count_, ix.per_block, nullptr);
    for (std::uint32_t n : ix.order) out.add(ix.keys.data() + std::size_t(n - 1) * w, n);
    if (!out.finish()) raise_file_fault(alerter_, {"Cannot write index file", ix.file});
}

// Sorted runs of at most the budget's keys go to a scratch file beside the
// index file (removed from the directory at once, so that nothing is left behind
// whatever happens); a merge of all runs writes the .idx file, which the
// walk then reads. False, after the alert, when a file could not be written:
// the caller then sorts in memory, and writes the .idx file unless
// `file_alerted` says that its alert came.
bool Table::index_on_disk(std::size_t w, bool& file_alerted) {
    auto& ix = impl_->ix;
    const std::size_t esize = ix.entry_size();
    const std::size_t per_run = std::max<std::size_t>(1, g_index_budget / esize);
    const std::string idx_name = base_name(ix.file);
    auto refuse = [&](const std::string& what, const std::string& file) {
        raise_file_fault(alerter_, {what, file});
        return false;
    };

    // Beside the index file, whose directory must take it too.
    std::string scratch = directory_of(ix.file) + "/" + idx_name + ".runs-XXXXXX";
    const int tmp = ::mkstemp(scratch.data());
    if (tmp < 0) return refuse(std::string("Cannot make the index's sort file: ") + std::strerror(errno), idx_name);
    ::unlink(scratch.c_str());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{tmp};

    std::vector<Run> runs;
    {
        std::vector<char> keys;
        std::string buf;
        std::uint64_t at = 0;
        bool ok = true;
        for (std::uint64_t first = 1; first <= count_ && ok; first += per_run) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(per_run, count_ - first + 1));
            gather_keys(std::uint32_t(first), n, keys);
            const std::vector<std::uint32_t> order = sorted_order(keys, w, std::uint32_t(first), n);
            Run r;
            r.at = at;
            r.left = n;
            runs.push_back(std::move(r));
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t rn = order[i];
                buf.append(keys.data() + std::size_t(rn - first) * w, w);
                unsigned char b[4];
                put32(b, rn);
                buf.append(reinterpret_cast<const char*>(b), 4);
                if (buf.size() >= kWriteBytes || i + 1 == n) {
                    errno = 0;
                    ok = write_all(tmp, buf.data(), buf.size(), off_t(at));
                    at += buf.size();
                    buf.clear();
                    if (!ok) break;
                }
            }
        }
        if (!ok)
            return refuse(std::string("Cannot write the index's sort file: ") + std::strerror(errno ? errno : EIO),
                          idx_name);
    }

    // The merge: each run through a buffer of its share of the budget. Ties
    // between runs go to the earlier run, whose records come first.
    const std::size_t per_buf = std::max<std::size_t>(1, std::min<std::size_t>(kWriteBytes, g_index_budget / runs.size()) / esize);
    bool read_error = false;
    auto refill = [&](Run& r) {
        const std::size_t n = std::min(per_buf, r.left);
        r.buf.resize(n * esize);
        if (read_all(tmp, r.buf.data(), r.buf.size(), off_t(r.at), &read_error) != r.buf.size()) read_error = true;
        r.at += r.buf.size();
        r.left -= n;
        r.have = n;
        r.next = 0;
    };
    auto head_of = [&](std::size_t i) { return runs[i].buf.data() + runs[i].next * esize; };
    auto later = [&](std::size_t a, std::size_t b) {
        int c = std::memcmp(head_of(a), head_of(b), w);
        return c > 0 || (c == 0 && a > b);
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        refill(runs[i]);
        if (runs[i].have) heap.push(i);
    }
    IdxWriter out(ix.file, w, count_, ix.per_block, &ix.fences);
    while (!heap.empty() && !read_error) {
        const std::size_t i = heap.top();
        heap.pop();
        const char* e = head_of(i);
        out.add(e, get32(reinterpret_cast<const unsigned char*>(e) + w));
        Run& r = runs[i];
        if (++r.next == r.have) {
            if (r.left) refill(r);
            else { r.buf.clear(); r.buf.shrink_to_fit(); r.have = 0; }
        }
        if (r.next < r.have) heap.push(i);
    }
    const bool written = out.finish();
    if (read_error) {
        ix.fences.clear();
        return refuse(std::string("Cannot read the index's sort file: ") + std::strerror(errno ? errno : EIO), idx_name);
    }
    if (!written) {
        ix.fences.clear();
        file_alerted = true;
        return refuse("Cannot write index file", ix.file);
    }
    std::string why;
    ix.fd = open_regular(ix.file, O_RDONLY, why);
    if (ix.fd < 0) {
        ix.fences.clear();
        file_alerted = true;
        return refuse("Cannot read index file: " + why, ix.file);
    }
    ix.body = index_head(w, count_).size();
    ix.count = count_;
    return true;
}

void Table::close_indexes() { impl_->ix.drop(); }

namespace {

// Up to eight bytes of a key as one big-endian number, zeros past `n`:
// numbers compare as the bytes do.
std::uint64_t head_number(const char* key, std::size_t n) {
    unsigned char b[8] = {};
    std::memcpy(b, key, std::min<std::size_t>(8, n));
    std::uint64_t v;
    std::memcpy(&v, b, sizeof v);
    return __builtin_bswap64(v);
}

}  // namespace

// The first position whose key is not below `value` over its first m bytes,
// in an index held in memory.
std::size_t Table::Impl::Index::lower_bound(const char* value, std::size_t m) {
    const std::string_view v(value, m);
    auto below = [&](std::size_t i) { return std::memcmp(entry_key(i), value, m) < 0; };
    std::size_t lo = 0, hi = count;
    if (!last_sought.empty() && v.substr(0, last_sought.size()) == last_sought) {
        // A value that begins with the last one sought (a name, then the
        // name and a record key) lies at or after the place that one found:
        // steps from there double until a key is not below the value.
        const std::size_t from = last_place;
        lo = from;
        std::size_t step = 1;
        while (from + step - 1 < count && below(from + step - 1)) {
            lo = from + step;
            step *= 2;
        }
        hi = std::min(count, from + step - 1);
    } else if (m <= 16 && heads_ready()) {
        lo = hi = head_place(value, m);
    }
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (below(mid)) lo = mid + 1; else hi = mid;
    }
    last_sought.assign(v);
    last_place = lo;
    return lo;
}

// Whether the heads are there, made now if the seeks so far call for them
// (at most an eighth of the index budget goes to them).
bool Table::Impl::Index::heads_ready() {
    if (!heads.empty()) return true;
    if (count < 2 || count > g_index_budget / 8 / sizeof(Head)) return false;
    std::size_t steps = 1;
    for (std::size_t c = count; c > 1; c /= 2) ++steps;
    keys_sought += steps;
    if (keys_sought < count) return false;
    heads.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* k = entry_key(i);
        heads[i] = {head_number(k, width), width > 8 ? head_number(k + 8, width - 8) : 0};
    }
    for (std::size_t i = 0; i < count; i += kHeadsPerTop) tops.push_back(heads[i]);
    return true;
}

// The first position whose key is not below a value of up to sixteen bytes,
// found among the tops, then in one run of heads. The value's numbers have
// zeros past its bytes: a key below them is below the value over its bytes.
std::size_t Table::Impl::Index::head_place(const char* value, std::size_t m) const {
    const Head v{head_number(value, std::min<std::size_t>(m, 8)), m > 8 ? head_number(value + 8, m - 8) : 0};
    auto before = [&](const Head& k) { return k.a < v.a || (k.a == v.a && k.b < v.b); };
    const std::size_t t = std::size_t(std::partition_point(tops.begin(), tops.end(), before) - tops.begin());
    const std::size_t from = t == 0 ? 0 : (t - 1) * kHeadsPerTop + 1;
    const std::size_t to = std::min(count, t * kHeadsPerTop);
    return std::size_t(std::partition_point(heads.begin() + std::ptrdiff_t(from), heads.begin() + std::ptrdiff_t(to),
                                            before) - heads.begin());
}

bool Table::seek(std::string_view value) {
    if (!need_open("seek")) { found_ = false; return false; }
    auto& ix = impl_->ix;
    if (!ix.active) {
        fail("Seek without an index");
        found_ = false;
        return false;
    }
    const std::size_t m = std::min(ix.width, value.size());
    if (value.empty()) value = "";   // memcmp must not see an empty view's null pointer
    // Keys in order compare in order over their first m bytes: the first
    // key not below the value, found among the block fences first when the
    // index is on disk, so that one block is read.
    std::size_t lo = 0, hi = ix.count;
    if (ix.on_disk()) {
        std::size_t flo = 0, fhi = ix.fences.size() / ix.width;
        while (flo < fhi) {
            const std::size_t mid = flo + (fhi - flo) / 2;
            if (std::memcmp(ix.fences.data() + mid * ix.width, value.data(), m) < 0) flo = mid + 1; else fhi = mid;
        }
        // Blocks before flo - 1 hold only smaller keys; block flo begins with
        // one that is not smaller.
        lo = flo == 0 ? 0 : (flo - 1) * ix.per_block;
        hi = std::min(ix.count, flo * ix.per_block);
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (std::memcmp(ix.entry_key(mid), value.data(), m) < 0) lo = mid + 1; else hi = mid;
        }
    } else {
        lo = ix.lower_bound(value.data(), m);
    }
    if (lo < ix.count && std::memcmp(ix.entry_key(lo), value.data(), m) == 0) {
        index_go(lo);
        found_ = !eof_;
    } else {
        set_eof();
        found_ = false;
    }
    return found_;
}

}  // namespace rt
