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
    if (im.memo_length_headers && read_all(im.memo_fd, head, sizeof head, off_t(start), &error) == sizeof head &&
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
    text.resize(read_all(impl_->memo_fd, text.data(), text.size(), off_t(start + dbt::kLengthHeaderSize), &error));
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
        const std::size_t got = read_all(impl_->memo_fd, text.data() + before, want, off_t(at), &error);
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
            else read_all(impl_->memo_fd, &second, 1, off_t(mark_end));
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
    struct stat st{};
    if (::fstat(impl_->memo_fd, &st) != 0) return false;
    size = std::uint64_t(st.st_size);
    return true;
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
// old one fills; else at the end of the file (`end`: its size), which is
// where the next free block is (the header's number is not trusted for it).
// False, after the alert, when the file has no room that its header can
// number.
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
    if (!in_place) {
        if (im.memo_starts_known) {
            // Blocks that records named beyond the file's end are this
            // text's now: they must not cut it short when it is read.
            auto& starts = im.memo_starts;
            auto from = std::lower_bound(starts.begin(), starts.end(), std::uint32_t(block));
            auto to = std::lower_bound(from, starts.end(), std::uint32_t(block + blocks));
            starts.insert(starts.erase(from, to), std::uint32_t(block));
        }
        // Written from the file's end: the rest of its last block as zeros.
        bytes.insert(0, std::size_t(start - end), '\0');
    }
    // A text that did not reach the file leaves the record naming what it
    // named before.
    if (!memo_store(bytes.data(), bytes.size(), off_t(in_place ? start : end))) return;
    std::memcpy(rec() + d.offset, number.data(), number.size());
    im.mark_dirty(recno_);
    if (!in_place) {
        unsigned char head[4];
        put32(head, std::uint32_t(block + blocks));
        (void)memo_store(head, sizeof head, dbt::kNextFree);
    }
}

}  // namespace rt
