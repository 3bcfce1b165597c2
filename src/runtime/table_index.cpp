// Index files: the record numbers of a table in key order, written to
// NAME.idx. An index whose keys fit the memory budget is sorted and kept in
// memory; a larger one is sorted in runs written to a scratch file beside
// the index file, merged into the .idx file and walked from there through one
// block, so that memory stays flat whatever the table's size. Both give the
// same file, byte for byte: keys in byte order, ties in record order.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "runtime/files.hpp"
#include "runtime/table_internal.hpp"

namespace rt {

using namespace table_io;

namespace {

// Bytes of the .idx file read at a time when an index is walked from disk.
constexpr std::size_t kIndexBlockBytes = 64 * 1024;
// Bytes written to a file at a time.
constexpr std::size_t kWriteBytes = 256 * 1024;

std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Entries as the .idx file holds them, gathered for writes of kWriteBytes.
class EntryBuffer {
public:
    explicit EntryBuffer(std::size_t width) : width_(width), buf_(kWriteBytes + idx::entry_size(width)) {}
    void add(const char* key, std::uint32_t recno) {
        char* p = buf_.data() + used_;
        std::memcpy(p, key, width_);
        put32(reinterpret_cast<unsigned char*>(p) + idx::recno_at(width_), recno);
        used_ += idx::entry_size(width_);
    }
    // Bytes that are not entries, before the first one.
    void add_bytes(std::string_view bytes) {
        if (used_ + bytes.size() > buf_.size()) buf_.resize(used_ + bytes.size());
        std::memcpy(buf_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    bool full() const { return used_ >= kWriteBytes; }
    std::string_view bytes() const { return {buf_.data(), used_}; }
    void clear() { used_ = 0; }

private:
    std::size_t width_;
    std::vector<char> buf_;
    std::size_t used_ = 0;
};

// Writes the .idx file entry by entry through a buffer, keeping the first
// key of each block for the walk from disk.
class IdxWriter {
public:
    IdxWriter(const std::string& path, std::size_t width, std::size_t count, std::size_t per_block,
              std::vector<char>* fences)
        : width_(width), per_block_(per_block), fences_(fences), buf_(width) {
        // Made anew: a table that still walks an index of this name from its
        // file keeps reading the old one.
        ok_ = out_.create(path);
        if (ok_) buf_.add_bytes(idx::head(width, count));
    }
    void add(const char* key, std::uint32_t recno) {
        if (!ok_) return;
        if (fences_ && n_ % per_block_ == 0) fences_->insert(fences_->end(), key, key + width_);
        ++n_;
        buf_.add(key, recno);
        if (buf_.full()) flush();
    }
    // False when any write failed; a delayed write may fail only at the close.
    bool finish() {
        if (ok_) flush();
        out_.close();
        return ok_ && !out_.failed();
    }
    // The system's error number of the failed creation or write.
    int error() const { return out_.error(); }

private:
    void flush() {
        ok_ = ok_ && out_.write(buf_.bytes()) == buf_.bytes().size();
        buf_.clear();
    }
    LowFile out_;
    std::size_t width_, per_block_, n_ = 0;
    std::vector<char>* fences_;
    EntryBuffer buf_;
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

// The first position in [from, to) where keys a and b differ; `to` when
// they do not.
std::size_t first_difference(const char* a, const char* b, std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + 8 <= to; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        // The lowest byte in memory is the lowest of the number (x86, ARM).
        if (x != y) return i + std::size_t(__builtin_ctzll(x ^ y)) / 8;
    }
    for (; i < to; ++i)
        if (a[i] != b[i]) return i;
    return to;
}

// Sorts m keys of `width` bytes (keys[i] at keys + i * width) into
// key_order(): their numbers in key order, ties by number, the order of a
// stable sort. Entries of eight key bytes and the key's number are sorted,
// so that a comparison reads no key; a run of entries whose eight bytes tie
// is sorted again by the eight bytes from where its keys first differ,
// until the width is used up.
class KeySorter {
public:
    KeySorter(const char* keys, std::size_t width, std::size_t m) : keys_(keys), width_(width), e_(m) {
        for (std::size_t i = 0; i < m; ++i) e_[i] = {key_chunk(key(std::uint32_t(i)), width, 0), std::uint32_t(i)};
    }
    std::vector<std::uint32_t> key_order() {
        if (e_.size() >= kRadixFrom && e_.size() <= kRadixUpTo) tmp_.resize(e_.size());
        sort_from(0, e_.size(), 0);
        std::vector<Entry>().swap(tmp_);
        std::vector<std::uint32_t> order(e_.size());
        for (std::size_t i = 0; i < e_.size(); ++i) order[i] = e_[i].number;
        return order;
    }

private:
    struct Entry {
        std::uint64_t chunk;
        std::uint32_t number;
        bool operator<(const Entry& o) const { return chunk < o.chunk || (chunk == o.chunk && number < o.number); }
    };
    // Fewer entries than this are sorted by comparisons; so are more than
    // kRadixUpTo, for which the copy the sort by bytes needs is not spent.
    static constexpr std::size_t kRadixFrom = 256;
    static constexpr std::size_t kRadixUpTo = std::size_t(1) << 20;

    const char* key(std::uint32_t i) const { return keys_ + std::size_t(i) * width_; }

    // Entries [lo, hi) hold the bytes from `at`; ties among them are in
    // number order.
    void sort_from(std::size_t lo, std::size_t hi, std::size_t at) {
        sort_chunks(e_.data() + lo, hi - lo);
        if (at + 8 >= width_) return;
        for (std::size_t a = lo; a < hi;) {
            std::size_t b = a + 1;
            while (b < hi && e_[b].chunk == e_[a].chunk) ++b;
            // Keys that are the same over the rest are in order already
            // (many records cite one name).
            const char* first = key(e_[a].number);
            std::size_t differ = width_;
            for (std::size_t i = a + 1; i < b && differ > at + 8; ++i)
                differ = first_difference(key(e_[i].number), first, at + 8, differ);
            if (differ < width_) {
                for (std::size_t i = a; i < b; ++i) e_[i].chunk = key_chunk(key(e_[i].number), width_, differ);
                sort_from(a, b, differ);
            }
            a = b;
        }
    }

    // By the eight bytes, ties kept in number order: a stable sort by bytes,
    // least significant first, passing over the bytes in which all agree.
    void sort_chunks(Entry* e, std::size_t m) {
        if (std::is_sorted(e, e + m)) return;   // a table already in key order sorts nothing
        if (m < kRadixFrom || tmp_.size() < m) {
            std::sort(e, e + m);
            return;
        }
        std::vector<std::array<std::uint32_t, 256>> count(8);
        for (std::size_t i = 0; i < m; ++i)
            for (unsigned b = 0; b < 8; ++b) ++count[b][(e[i].chunk >> (8 * b)) & 0xFF];
        Entry* from = e;
        Entry* to = tmp_.data();
        for (unsigned b = 0; b < 8; ++b) {
            auto& c = count[b];
            if (c[(from[0].chunk >> (8 * b)) & 0xFF] == m) continue;
            std::uint32_t sum = 0;
            for (auto& k : c) {
                const std::uint32_t here = k;
                k = sum;
                sum += here;
            }
            for (std::size_t i = 0; i < m; ++i) to[c[(from[i].chunk >> (8 * b)) & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        if (from != e) std::copy(from, from + m, e);
    }

    const char* keys_;
    std::size_t width_;
    std::vector<Entry> e_;
    std::vector<Entry> tmp_;
};

// A key's bytes mixed into 32 bits, for the table of keys held once.
std::uint32_t key_hash(const char* key, std::size_t width) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ width;
    auto mix = [&h](std::uint64_t v) {
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, key + i, 8);
        mix(v);
    }
    if (i < width) {
        std::uint64_t v = 0;
        std::memcpy(&v, key + i, width - i);
        mix(v);
    }
    return std::uint32_t(h ^ (h >> 29));
}

// The keys of a stretch of n records, taken in record order, and then their
// order. While few of them differ (a few names on most records), each key
// is held once and each record holds its key's number: the sort is over the
// keys held, and the records follow by counting. When many differ (more
// than a third of the stretch, or more than half of its first keys), every
// key is held in record order and sorted as it is, which takes less memory.
class KeyGather {
public:
    KeyGather(std::size_t width, std::size_t n) : width_(width), n_(n), slots_(1024, 0) { numbers_.reserve(n); }

    void add(const char* key) {
        if (!once_) {
            keys_.insert(keys_.end(), key, key + width_);
            return;
        }
        const std::uint32_t h = key_hash(key, width_);
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = h & mask;
        for (; slots_[s]; s = (s + 1) & mask) {
            const std::uint32_t k = slots_[s] - 1;
            if (hashes_[k] == h && std::memcmp(keys_.data() + std::size_t(k) * width_, key, width_) == 0) {
                numbers_.push_back(k);
                return;
            }
        }
        const std::uint32_t k = std::uint32_t(hashes_.size());
        slots_[s] = k + 1;
        hashes_.push_back(h);
        keys_.insert(keys_.end(), key, key + width_);
        numbers_.push_back(k);
        const std::size_t held = hashes_.size(), seen = numbers_.size();
        if (held * 3 > n_ || (seen >= kSettled && held * 2 > seen)) hold_all();
        else if (held * 2 > slots_.size()) grow();
    }

    KeyOrder sorted(std::uint32_t first) {
        KeyOrder r;
        r.first = first;
        if (!once_) {
            r.order = KeySorter(keys_.data(), width_, n_).key_order();
            for (auto& n : r.order) n += first;
            r.keys = std::move(keys_);
            return r;
        }
        std::vector<std::uint32_t>().swap(slots_);
        std::vector<std::uint32_t>().swap(hashes_);
        const std::size_t held = keys_.size() / width_;
        const std::vector<std::uint32_t> by_key = KeySorter(keys_.data(), width_, held).key_order();
        // Each record's key number becomes its key's rank; then the
        // records of each rank, in record order, from where the rank begins.
        std::vector<std::uint32_t> rank(held), begin(held + 1, 0);
        for (std::size_t k = 0; k < held; ++k) rank[by_key[k]] = std::uint32_t(k);
        for (auto& k : numbers_) {
            k = rank[k];
            ++begin[k + 1];
        }
        for (std::size_t k = 0; k < held; ++k) begin[k + 1] += begin[k];
        r.order.resize(n_);
        for (std::size_t i = 0; i < n_; ++i) r.order[begin[numbers_[i]]++] = first + std::uint32_t(i);
        // Each position's rank, in the place of the numbers.
        for (std::size_t k = 0, i = 0; k < held; ++k)
            for (; i < begin[k]; ++i) numbers_[i] = std::uint32_t(k);
        r.at = std::move(numbers_);
        r.keys.resize(keys_.size());
        for (std::size_t k = 0; k < held; ++k)
            std::memcpy(r.keys.data() + k * width_, keys_.data() + std::size_t(by_key[k]) * width_, width_);
        return r;
    }

private:
    // Keys seen before the share of different ones is taken as settled.
    static constexpr std::size_t kSettled = 4096;

    // Many keys differ: from here every key is held in record order.
    void hold_all() {
        std::vector<char> all;
        all.reserve(n_ * width_);
        for (std::uint32_t k : numbers_) all.insert(all.end(), keys_.data() + std::size_t(k) * width_,
                                                    keys_.data() + std::size_t(k + 1) * width_);
        keys_.swap(all);
        std::vector<std::uint32_t>().swap(numbers_);
        std::vector<std::uint32_t>().swap(hashes_);
        std::vector<std::uint32_t>().swap(slots_);
        once_ = false;
    }

    void grow() {
        std::vector<std::uint32_t>(slots_.size() * 2, 0).swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 0; k < hashes_.size(); ++k) {
            std::size_t s = hashes_[k] & mask;
            while (slots_[s]) s = (s + 1) & mask;
            slots_[s] = std::uint32_t(k + 1);
        }
    }

    std::size_t width_, n_;
    bool once_ = true;                      // each key held once
    std::vector<char> keys_;
    std::vector<std::uint32_t> numbers_;    // each record's key number
    std::vector<std::uint32_t> hashes_;     // each key's hash
    std::vector<std::uint32_t> slots_;      // key number + 1 by hash; 0 free
};

// One sorted run in the scratch file, read back through its own buffer.
struct Run {
    std::uint64_t at = 0;      // file offset of its next unread entry
    std::size_t left = 0;      // entries not yet read into the buffer
    std::vector<char> buf;
    std::size_t have = 0, next = 0;   // entries in buf, and the next one
};

// The merge of sorted runs from the scratch file `fd` into `out`, each run
// read through a buffer of `per_buf` entries. Ties between runs go to the
// earlier run, whose records come first. False when the file could not be
// read back (the merge then stops).
[[nodiscard]] bool merge_runs(int fd, std::vector<Run>& runs, std::size_t w, std::size_t per_buf, IdxWriter& out) {
    const std::size_t esize = idx::entry_size(w);
    bool read_error = false;
    auto refill = [&](Run& r) {
        const std::size_t n = std::min(per_buf, r.left);
        r.buf.resize(n * esize);
        if (read_all(fd, r.buf.data(), r.buf.size(), off_t(r.at), &read_error) != r.buf.size()) read_error = true;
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
    while (!heap.empty() && !read_error) {
        const std::size_t i = heap.top();
        heap.pop();
        const char* e = head_of(i);
        out.add(e, get32(reinterpret_cast<const unsigned char*>(e) + idx::recno_at(w)));
        Run& r = runs[i];
        if (++r.next == r.have) {
            if (r.left) refill(r);
            else { r.buf.clear(); r.buf.shrink_to_fit(); r.have = 0; }
        }
        if (r.next < r.have) heap.push(i);
    }
    return !read_error;
}

}  // namespace

std::size_t index_memory_held() { return RunState::current().index_held; }

void set_index_memory_budget(std::size_t bytes) {
    RunState::current().settings.index_budget = std::max<std::size_t>(1, bytes);
}
std::size_t index_memory_budget() { return RunState::current().settings.index_budget; }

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
            std::memset(block.data() + e * entry_size() + idx::recno_at(width), 0, idx::kRecnoSize);
        read_failed = true;
    }
}

const char* Table::Impl::Index::entry_key(std::size_t i) {
    if (!on_disk()) return mem.key(i, width);
    if (i < block_first || i >= block_first + block_count) load_block(i);
    return block.data() + (i - block_first) * entry_size();
}

std::uint32_t Table::Impl::Index::entry_recno(std::size_t i) {
    if (!on_disk()) return mem.order[i];
    return get32(reinterpret_cast<const unsigned char*>(entry_key(i)) + idx::recno_at(width));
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
    ix.field_as_built = field.valid() && run_.settings.fields_from_keys;
    ix.width = w;
    ix.file = name + ".idx";
    ix.per_block = std::max<std::size_t>(1, kIndexBlockBytes / ix.entry_size());
    const bool fits = std::size_t(count_) <= run_.index_budget_left() / ix.entry_size();
    bool file_alerted = false;
    if (fits || !index_on_disk(w, file_alerted)) index_in_memory(w, !file_alerted);
    ix.count = count_;
    ix.blank_key.assign(w, ' ');
    ix.active = true;
    go_top();
}

// The keys of records [first, first + n), padded or cut to the width, in
// key order; a field's bytes are read where the record is.
KeyOrder Table::sorted_keys(std::uint32_t first, std::size_t n) {
    auto& ix = impl_->ix;
    const std::size_t w = ix.width;
    KeyGather keys(w, n);
    std::string padded(w, ' ');
    std::size_t offset = 0, take = 0;
    if (ix.field.valid()) {
        const FieldDef& d = fields_[std::size_t(ix.field.index)];
        offset = std::size_t(d.offset);
        take = std::min(w, std::size_t(d.width));
    }
    for (std::size_t i = 0; i < n; ++i) {
        go_to(first + std::uint32_t(i));
        if (ix.field.valid()) {
            const char* r = crec() + offset;
            if (take < w) {
                std::memcpy(padded.data(), r, take);
                r = padded.data();
            }
            keys.add(r);
            continue;
        }
        const std::string k = ix.key(*this);
        const std::size_t m = std::min(w, k.size());
        std::memcpy(padded.data(), k.data(), m);
        std::memset(padded.data() + m, ' ', w - m);
        keys.add(padded.data());
    }
    return keys.sorted(first);
}

void Table::index_in_memory(std::size_t w, bool write_file) {
    auto& ix = impl_->ix;
    ix.mem = sorted_keys(1, count_);
    ix.held.set(run_, ix.mem.keys.size() + (ix.mem.at.size() + ix.mem.order.size()) * sizeof(std::uint32_t));
    // After a failed build on disk its alert has come: the file is not
    // tried again.
    if (!write_file) return;
    IdxWriter out(ix.file, w, count_, ix.per_block, nullptr);
    for (std::size_t i = 0; i < count_; ++i) out.add(ix.mem.key(i, w), ix.mem.order[i]);
    if (!out.finish()) raise_file_fault(alerter_, {"Cannot write index file", ix.file}, out.error());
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
    const std::size_t per_run = std::max<std::size_t>(1, run_.index_budget_left() / esize);
    const std::string idx_name = base_name(ix.file);
    auto refuse = [&](const std::string& what, const std::string& file, int err = 0) {
        raise_file_fault(alerter_, {what, file}, err);
        return false;
    };

    // Beside the index file, whose directory must take it too.
    std::string scratch = directory_of(ix.file) + "/" + idx_name + ".runs-XXXXXX";
    const int tmp = ::mkstemp(scratch.data());
    if (tmp < 0) {
        const int err = errno;
        return refuse(std::string("Cannot make the index's sort file: ") + std::strerror(err), idx_name, err);
    }
    ::unlink(scratch.c_str());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{tmp};

    std::vector<Run> runs;
    {
        EntryBuffer buf(w);
        std::uint64_t at = 0;
        bool ok = true;
        int err = 0;
        for (std::uint64_t first = 1; first <= count_ && ok; first += per_run) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(per_run, count_ - first + 1));
            const KeyOrder run = sorted_keys(std::uint32_t(first), n);
            Run r;
            r.at = at;
            r.left = n;
            runs.push_back(std::move(r));
            for (std::size_t i = 0; i < n; ++i) {
                buf.add(run.key(i, w), run.order[i]);
                if (buf.full() || i + 1 == n) {
                    errno = 0;
                    ok = write_all(tmp, buf.bytes().data(), buf.bytes().size(), off_t(at));
                    err = ok ? 0 : errno ? errno : EIO;
                    at += buf.bytes().size();
                    buf.clear();
                    if (!ok) break;
                }
            }
        }
        if (!ok) return refuse(std::string("Cannot write the index's sort file: ") + std::strerror(err), idx_name, err);
    }

    IdxWriter out(ix.file, w, count_, ix.per_block, &ix.fences);
    const std::size_t per_buf =
        std::max<std::size_t>(1, std::min<std::size_t>(kWriteBytes, run_.settings.index_budget / runs.size()) / esize);
    const bool read_error = !merge_runs(tmp, runs, w, per_buf, out);
    const bool written = out.finish();
    if (read_error) {
        ix.fences.clear();
        return refuse(std::string("Cannot read the index's sort file: ") + std::strerror(errno ? errno : EIO), idx_name);
    }
    if (!written) {
        ix.fences.clear();
        file_alerted = true;
        return refuse("Cannot write index file", ix.file, out.error());
    }
    std::string why;
    ix.fd = open_regular(ix.file, O_RDONLY, why);
    if (ix.fd < 0) {
        ix.fences.clear();
        file_alerted = true;
        return refuse("Cannot read index file: " + why, ix.file);
    }
    ix.body = idx::head(w, count_).size();
    ix.count = count_;
    return true;
}

void Table::close_indexes() { impl_->ix.drop(); }

namespace {

// The first position in [lo, hi) where `below` no longer holds (the
// positions where it holds come first); hi when it holds at all of them.
template <class Below>
std::size_t first_not_below(std::size_t lo, std::size_t hi, Below below) {
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (below(mid)) lo = mid + 1; else hi = mid;
    }
    return lo;
}

}  // namespace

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
        const std::size_t flo = first_not_below(0, ix.fences.size() / ix.width, [&](std::size_t f) {
            return std::memcmp(ix.fences.data() + f * ix.width, value.data(), m) < 0;
        });
        // Blocks before flo - 1 hold only smaller keys; block flo begins with
        // one that is not smaller.
        lo = flo == 0 ? 0 : (flo - 1) * ix.per_block;
        hi = std::min(ix.count, flo * ix.per_block);
    }
    lo = first_not_below(lo, hi, [&](std::size_t i) { return std::memcmp(ix.entry_key(i), value.data(), m) < 0; });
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
