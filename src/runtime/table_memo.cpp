// The memo file (.dbt), laid out as table_internal.hpp says. A memo field
// holds the number of its text's first block in ASCII digits.
#include "runtime/table_internal.hpp"

#include <sys/stat.h>

#include <cstring>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

namespace {

enum class BlockRef { None, Number, Bad };

// What a memo field names: blanks (or block 0) for no text, or a block
// number written in digits with blanks around them. Anything else, and a
// number past what a memo file can hold, is no block.
BlockRef parse_block(std::string_view v, std::uint64_t& block) {
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!v.empty() && blank(v.front())) v.remove_prefix(1);
    while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    block = 0;
    if (v.empty()) return BlockRef::None;
    for (char c : v) {
        if (c < '0' || c > '9') return BlockRef::Bad;
        block = block * 10 + std::uint64_t(c - '0');
        if (block > dbt::kMaxBlocks) return BlockRef::Bad;
    }
    return block == 0 ? BlockRef::None : BlockRef::Number;
}

// The most bytes of texts held before they are written.
constexpr std::size_t kMemoTailBytes = std::size_t(1) << 20;

std::uint64_t blocks_up_to(std::uint64_t bytes) {
    return (bytes + dbt::kBlockSize - 1) / dbt::kBlockSize;
}

}  // namespace

bool Table::memo_open() const {
    auto& im = *impl_;
    if (im.memo_fd >= 0) return true;
    if (im.memo_tried) return false;
    im.memo_tried = true;
    const std::string dbt = memo_path(path_);
    std::string why;
    im.memo_fd = open_regular(dbt, O_RDWR, why);
    if (im.memo_fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        im.memo_fd = open_regular(dbt, O_RDONLY, why);
        im.memo_read_only = true;
    }
    // Said once: the texts of every row are missing, not only this one.
    if (im.memo_fd < 0) fail_on(dbt, "Cannot open memo file " + base_name(dbt));
    return im.memo_fd >= 0;
}

void Table::memo_damaged(const std::string& what) const {
    auto& im = *impl_;
    if (im.memo_damage_told) return;
    im.memo_damage_told = true;
    fail_on(memo_path(path_), "Memo file is damaged (" + what + ")");
}

void Table::gather_memo_starts() const {
    auto& im = *impl_;
    im.memo_starts_known = true;
    im.memo_starts.clear();
    std::vector<const FieldDef*> memos;
    for (const auto& f : fields_)
        if (f.type == 'M') memos.push_back(&f);
    if (memos.empty() || count_ == 0) return;
    // Read past the window, so that the record at hand stays where it is;
    // the records in the window are taken from there, as they may differ
    // from the file. A record that cannot be read names no block here (its
    // read error is told where the record itself is read).
    std::vector<char> chunk(std::size_t(im.win_capacity) * im.rec_len);
    for (std::uint64_t first = 1; first <= count_; first += im.win_capacity) {
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(im.win_capacity, count_ - first + 1));
        const std::size_t got = read_all(im.fd, chunk.data(), std::size_t(n) * im.rec_len,
                                         off_t(im.header_len) + off_t(first - 1) * im.rec_len) / im.rec_len;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t rn = first + i;
            const char* r;
            if (rn >= im.win_first && rn < im.win_first + im.win_count)
                r = im.win.data() + std::size_t(rn - im.win_first) * im.rec_len;
            else if (i < got)
                r = chunk.data() + std::size_t(i) * im.rec_len;
            else
                continue;
            for (const FieldDef* f : memos) {
                std::uint64_t block;
                if (parse_block(std::string_view(r + f->offset, std::size_t(f->width)), block) == BlockRef::Number)
                    im.memo_starts.push_back(std::uint32_t(block));
            }
        }
    }
    std::sort(im.memo_starts.begin(), im.memo_starts.end());
    im.memo_starts.erase(std::unique(im.memo_starts.begin(), im.memo_starts.end()), im.memo_starts.end());
}

// Reads the text that starts at `block` (1 or more): by its length header
// where it has one, else up to its first end mark; never past the next text
// a record names, the end of the file or the longest text read. `occupied`
// gets the blocks it fills, through the one that holds its last end mark.
std::string Table::memo_text(std::uint32_t block, std::uint64_t* occupied) const {
    auto& im = *impl_;
    if (occupied) *occupied = 0;
    std::uint64_t size = 0;
    if (!memo_size(size)) {
        memo_damaged(std::string("cannot read its size: ") + std::strerror(errno));
        return {};
    }
    const std::uint64_t start = std::uint64_t(block) * dbt::kBlockSize;
    if (start >= size) {
        memo_damaged("a record names a block beyond its end");
        return {};
    }
    if (!im.memo_starts_known) gather_memo_starts();
    std::uint64_t limit = size;
    auto next = std::upper_bound(im.memo_starts.begin(), im.memo_starts.end(), block);
    if (next != im.memo_starts.end()) limit = std::min(limit, std::uint64_t(*next) * dbt::kBlockSize);

    std::uint64_t blocks = 0;
    bool error = false;
    unsigned char head[dbt::kLengthHeaderSize];
    std::string text;
    if (im.memo_length_headers && memo_read(head, sizeof head, start, &error) == sizeof head &&
        std::memcmp(head, dbt::kLengthHeader, sizeof dbt::kLengthHeader) == 0)
        text = memo_text_by_length(start, get32(head + dbt::kLengthAt), limit, blocks);
    else
        text = memo_text_to_mark(start, std::min(limit, start + dbt::kMaxText + dbt::kEndMarks), blocks, error);
    if (occupied) *occupied = blocks;
    return text;
}

// A text behind a length header (dBASE IV): `length` bytes from `start`,
// header included, read no further than `limit`.
std::string Table::memo_text_by_length(std::uint64_t start, std::uint32_t length, std::uint64_t limit,
                                       std::uint64_t& blocks) const {
    if (length < dbt::kLengthHeaderSize) {
        memo_damaged("a text's length is shorter than its header");
        blocks = 1;
        return {};
    }
    const std::uint64_t end = start + length;
    const std::uint64_t to = std::min({end, limit, start + dbt::kLengthHeaderSize + dbt::kMaxText});
    if (to < end) memo_damaged("a text is longer than the room it has");
    bool error = false;
    std::string text(std::size_t(to - start - dbt::kLengthHeaderSize), '\0');
    text.resize(memo_read(text.data(), text.size(), start + dbt::kLengthHeaderSize, &error));
    if (error) memo_damaged(std::string("read error: ") + std::strerror(errno));
    blocks = blocks_up_to(to - start);
    return text;
}

// A text up to its first end mark, read a few blocks at a time from `start`
// up to `limit`; its blocks run through its second end mark when it has one.
// `error`: a read of the file failed already.
std::string Table::memo_text_to_mark(std::uint64_t start, std::uint64_t limit, std::uint64_t& blocks,
                                     bool error) const {
    std::string text;
    std::uint64_t at = start;
    std::size_t found = std::string::npos;
    const std::size_t chunk = 8 * dbt::kBlockSize;
    while (at < limit && !error) {
        const std::size_t before = text.size();
        const std::size_t want = std::size_t(std::min<std::uint64_t>(chunk, limit - at));
        text.resize(before + want);
        const std::size_t got = memo_read(text.data() + before, want, at, &error);
        text.resize(before + got);
        const void* mark = std::memchr(text.data() + before, dbt::kEndMark, got);
        if (mark) {
            found = std::size_t(static_cast<const char*>(mark) - text.data());
            break;
        }
        if (got < want) break;
        at += got;
    }
    if (error) memo_damaged(std::string("read error: ") + std::strerror(errno));
    std::uint64_t mark_end;   // where the text's end marks end
    if (found != std::string::npos) {
        mark_end = start + found + 1;
        // The second mark, when the text has one, belongs to its blocks.
        char second = 0;
        if (mark_end < limit) {
            if (found + 1 < text.size()) second = text[found + 1];
            // Unread, it counts as absent: the text then keeps fewer blocks.
            else memo_read(&second, 1, mark_end, nullptr);
            if (second == dbt::kEndMark) ++mark_end;
        }
        text.resize(found);
    } else {
        if (!error) memo_damaged("a text has no end mark");
        mark_end = start + text.size();
        if (text.size() > dbt::kMaxText) text.resize(dbt::kMaxText);
    }
    blocks = std::max<std::uint64_t>(1, blocks_up_to(mark_end - start));
    return text;
}

std::string Table::memo(Fld f) const {
    if (!f.valid() || eof_ || !is_open()) return {};
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (d.type != 'M') return str(f);
    std::uint64_t block;
    switch (parse_block(view(f), block)) {
        case BlockRef::None: return {};
        case BlockRef::Bad:
            if (memo_open()) memo_damaged("field " + d.name + " of a record holds no block number");
            return {};
        case BlockRef::Number: break;
    }
    if (!memo_open()) return {};
    return memo_text(std::uint32_t(block), nullptr);
}

bool Table::memo_size(std::uint64_t& size) const {
    auto& im = *impl_;
    if (!im.memo_tail.empty()) {
        size = im.memo_tail_at + im.memo_tail.size();
        return true;
    }
    struct stat st{};
    if (::fstat(im.memo_fd, &st) != 0) return false;
    size = std::uint64_t(st.st_size);
    return true;
}

// Reads as read_all does, the tail's bytes from the tail.
std::size_t Table::memo_read(void* data, std::size_t n, std::uint64_t at, bool* error) const {
    auto& im = *impl_;
    char* p = static_cast<char*>(data);
    if (im.memo_tail.empty()) return read_all(im.memo_fd, p, n, off_t(at), error);
    std::size_t got = 0;
    if (at < im.memo_tail_at) {
        const std::size_t below = std::size_t(std::min<std::uint64_t>(n, im.memo_tail_at - at));
        got = read_all(im.memo_fd, p, below, off_t(at), error);
        if (got < below) return got;
    }
    const std::uint64_t from = at + got - im.memo_tail_at;
    if (got == n || from >= im.memo_tail.size()) return got;
    const std::size_t k = std::min<std::size_t>(n - got, std::size_t(im.memo_tail.size() - from));
    std::memcpy(p + got, im.memo_tail.data() + from, k);
    return got + k;
}

// Bytes of a text at `at`: into the tail when they lie in it, or when they
// are a new text at the file's end (`end`, where a tail begins); elsewhere
// straight to the file, after the tail, so that the file gets the writes in
// their order.
bool Table::memo_put(const void* data, std::size_t n, std::uint64_t at, bool new_text, std::uint64_t end) {
    auto& im = *impl_;
    if (im.memo_tail.empty() ? new_text : at >= im.memo_tail_at) {
        if (im.memo_tail.empty()) im.memo_tail_at = end;
        const std::size_t from = std::size_t(at - im.memo_tail_at);
        // Before a new text the rest of the last block reads as zeros, as
        // the hole that a write past the end leaves does.
        if (im.memo_tail.size() < from) im.memo_tail.append(from - im.memo_tail.size(), '\0');
        const std::size_t over = std::min(n, im.memo_tail.size() - from);
        std::memcpy(im.memo_tail.data() + from, data, over);
        im.memo_tail.append(static_cast<const char*>(data) + over, n - over);
        im.memo_wrote = true;
        return true;
    }
    if (!im.memo_tail.empty() && !flush_memo_tail()) return false;
    return memo_store(data, n, off_t(at));
}

bool Table::flush_memo_tail() {
    const int err = write_memo_tail();
    if (err) write_fault(memo_path(path_), "Write error on the memo file", err);
    return err == 0;
}

// Writes the tail, then the header's next-free number. When the tail cannot
// be written whole, each record whose text it cut names again what it named
// before (a text that reached the file, or none), the header gets the number
// after the last text that reached it, and later texts are dropped. Returns
// the system's error number for the alert, 0 when all was written.
int Table::write_memo_tail() {
    auto& im = *impl_;
    int fault = 0;
    std::size_t written = 0;
    errno = 0;
    std::uint32_t next_free = im.memo_next_free;
    bool header = im.memo_next_pending;
    if (!write_all(im.memo_fd, im.memo_tail.data(), im.memo_tail.size(), off_t(im.memo_tail_at), &written)) {
        fault = errno ? errno : EIO;
        const std::uint64_t reached = im.memo_tail_at + written;
        header = false;
        for (auto p = im.memo_placed.rbegin(); p != im.memo_placed.rend(); ++p) {
            if (p->end <= reached) {
                next_free = p->next_free;
                header = true;
                break;
            }
            memo_take_back(p->recno, p->field, p->start, p->before);
        }
    }
    if (header) {
        unsigned char head[4];
        put32(head, next_free);
        errno = 0;
        // After a failed tail its alert is the one: this write, within the
        // file, is tried all the same.
        if (!write_all(im.memo_fd, head, sizeof head, dbt::kNextFree) && fault == 0) fault = errno ? errno : EIO;
    }
    im.memo_tail.clear();
    im.memo_placed.clear();
    im.memo_next_pending = false;
    if (fault) im.memo_write_failed = true;
    return fault;
}

// Record `recno` names again what it named before its text at `start` was
// placed, if it still names that text.
void Table::memo_take_back(std::uint32_t recno, int field, std::uint64_t start, const std::string& before) {
    auto& im = *impl_;
    const FieldDef& d = fields_[std::size_t(field)];
    const off_t at = off_t(im.header_len) + off_t(recno - 1) * im.rec_len + d.offset;
    std::string now(std::size_t(d.width), ' ');
    const bool in_window = recno >= im.win_first && recno < im.win_first + im.win_count;
    if (in_window)
        now.assign(im.win.data() + std::size_t(recno - im.win_first) * im.rec_len + d.offset, std::size_t(d.width));
    else if (read_all(im.fd, now.data(), now.size(), at) != now.size())
        return;
    std::uint64_t block = 0;
    if (parse_block(now, block) != BlockRef::Number || block * dbt::kBlockSize != start) return;
    im.ix.ahead.count = 0;   // copies read ahead may hold the record
    if (in_window) {
        std::memcpy(im.win.data() + std::size_t(recno - im.win_first) * im.rec_len + d.offset, before.data(),
                    std::size_t(d.width));
        im.mark_dirty(recno);
    } else {
        store(before.data(), std::size_t(d.width), at, "Write error");
    }
}

bool Table::memo_store(const void* data, std::size_t n, off_t at) {
    auto& im = *impl_;
    errno = 0;
    im.memo_wrote = true;
    if (write_all(im.memo_fd, data, n, at)) return true;
    im.memo_write_failed = true;
    write_fault(memo_path(path_), "Write error on the memo file", errno);
    return false;
}

// Where a text of `size` bytes for field f of the current record goes: over
// the old text only when the text and both its end marks fit the blocks the
// old one fills; else at the end of the file (`end`: its size, the tail's
// texts included), which is where the next free block is (the header's
// number is not trusted for it). False, after the alert, when the file
// has no room that its header can number.
bool Table::memo_place(Fld f, std::size_t size, std::uint64_t& block, bool& in_place, std::uint64_t& end) {
    auto& im = *impl_;
    if (parse_block(view(f), block) == BlockRef::Number) {
        std::uint64_t occupied = 0;
        memo_text(std::uint32_t(block), &occupied);
        in_place = std::uint64_t(size) + dbt::kEndMarks <= occupied * dbt::kBlockSize;
    }
    if (in_place) return true;
    if (!memo_size(end)) {
        im.memo_write_failed = true;
        write_fault(memo_path(path_), "Write error on the memo file", errno);
        return false;
    }
    block = std::max<std::uint64_t>(1, blocks_up_to(end));
    if (block + dbt::blocks_for(size) > dbt::kMaxBlocks) {
        // Its header's next-free number could not hold the end.
        im.memo_write_failed = true;
        fail_on(memo_path(path_), "The memo file of table " + base_name(path_) +
                                      " is full: its header cannot number more than " +
                                      std::to_string(dbt::kMaxBlocks) + " blocks");
        return false;
    }
    return true;
}

void Table::replace_memo(Fld f, std::string_view text) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (d.type != 'M') { replace(f, text); return; }
    auto& im = *impl_;
    if (!memo_open()) return;
    // After the one alert for this memo file its later texts are dropped.
    if (im.memo_write_failed) return;
    if (im.memo_read_only) {
        im.memo_write_failed = true;
        fault_on(memo_path(path_), "Cannot write: the memo file is read-only");
        return;
    }

    std::uint64_t block = 0, end = 0;
    bool in_place = false;
    if (!memo_place(f, text.size(), block, in_place, end)) return;
    const std::uint64_t blocks = dbt::blocks_for(text.size());
    const std::string number = number_text(double(block), d.width, 0);
    if (number.empty() || number[0] == '*') {
        im.memo_write_failed = true;   // so would every later text's
        fail("Memo block number too wide for field " + d.name);
        return;
    }
    std::string bytes(text);
    bytes.append(dbt::kEndMarks, dbt::kEndMark);
    const std::uint64_t start = block * dbt::kBlockSize;
    if (!memo_put(bytes.data(), bytes.size(), start, !in_place, end)) return;
    const bool held = !im.memo_tail.empty() && start >= im.memo_tail_at;
    if (held && in_place) {
        // The text's end as it now stands.
        auto p = std::lower_bound(im.memo_placed.begin(), im.memo_placed.end(), start,
                                  [](const Impl::MemoPlaced& m, std::uint64_t at) { return m.start < at; });
        if (p != im.memo_placed.end() && p->start == start) p->end = start + bytes.size();
    }
    if (!in_place) {
        // The header's number goes with the tail: the next text goes behind
        // this one all the same, as its place is found from the file's size.
        im.memo_next_free = std::uint32_t(block + blocks);
        im.memo_next_pending = true;
        if (held)
            im.memo_placed.push_back({start, start + bytes.size(), std::uint32_t(block + blocks), recno_, f.index,
                                      std::string(view(f))});
        if (im.memo_starts_known) {
            // Blocks that records named beyond the file's end are this
            // text's now: they must not cut it short when it is read.
            auto& starts = im.memo_starts;
            auto from = std::lower_bound(starts.begin(), starts.end(), std::uint32_t(block));
            auto to = std::lower_bound(from, starts.end(), std::uint32_t(block + blocks));
            starts.insert(starts.erase(from, to), std::uint32_t(block));
        }
    }
    std::memcpy(rec() + d.offset, number.data(), number.size());
    im.mark_dirty(recno_);
    // A tail that fails gives the records their texts back, with the alert.
    if (!run_.settings.memo_tail || im.memo_tail.size() >= kMemoTailBytes) (void)flush_memo_tail();
}

}  // namespace rt
