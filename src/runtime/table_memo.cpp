// The memo file (.dbt): texts of any length in blocks of 512 bytes, each
// ended by one 0x1A byte; block 0 holds the number of the next free block.
#include "runtime/table_internal.hpp"

#include <cstring>

namespace rt {

using namespace table_io;

namespace {

// Reads a memo text from its first block up to the first SUB byte; also
// tells how many whole blocks it occupies.
std::string read_memo_text(int fd, std::uint32_t block, std::size_t* blocks_used) {
    std::string text;
    std::vector<char> buf(kMemoBlock);
    off_t at = off_t(block) * off_t(kMemoBlock);
    std::size_t blocks = 0;
    for (;;) {
        std::size_t got = read_all(fd, buf.data(), kMemoBlock, at);
        ++blocks;
        const char* end = static_cast<const char*>(std::memchr(buf.data(), kSub, got));
        if (end) {
            text.append(buf.data(), std::size_t(end - buf.data()));
            break;
        }
        text.append(buf.data(), got);
        if (got < kMemoBlock) break;
        at += off_t(kMemoBlock);
    }
    if (blocks_used) *blocks_used = blocks;
    return text;
}

}  // namespace

std::string Table::memo(Fld f) const {
    if (!f.valid() || eof_ || !is_open()) return {};
    if (fields_[std::size_t(f.index)].type != 'M') return str(f);
    std::uint32_t block = std::uint32_t(to_number(view(f)));
    if (block == 0) return {};
    auto& im = *impl_;
    if (im.memo_fd < 0 && !im.memo_tried) {
        im.memo_tried = true;
        im.memo_fd = ::open(memo_path(path_).c_str(), O_RDWR);
        if (im.memo_fd < 0) im.memo_fd = ::open(memo_path(path_).c_str(), O_RDONLY);
        // Said once: the texts of every row are missing, not only this one.
        if (im.memo_fd < 0) const_cast<Table*>(this)->fail("Cannot open memo file " + base_name(memo_path(path_)));
    }
    if (im.memo_fd < 0) return {};
    return read_memo_text(im.memo_fd, block, nullptr);
}

void Table::replace_memo(Fld f, std::string_view text) {
    if (!need_open("replace") || eof_ || !f.valid()) return;
    const FieldDef& d = fields_[std::size_t(f.index)];
    if (d.type != 'M') { replace(f, text); return; }
    auto& im = *impl_;
    if (im.memo_fd < 0) {
        im.memo_tried = true;
        im.memo_fd = ::open(memo_path(path_).c_str(), O_RDWR);
        if (im.memo_fd < 0) {
            fail("Cannot open memo file " + base_name(memo_path(path_)));
            return;
        }
    }
    std::uint32_t block = std::uint32_t(to_number(view(f)));
    bool in_place = false;
    if (block > 0) {
        std::size_t used = 0;
        read_memo_text(im.memo_fd, block, &used);
        // The text and its closing SUB must fit the old blocks, or the SUB
        // would land on the first byte of the next text.
        in_place = text.size() + 1 <= used * kMemoBlock;
    }
    std::string bytes(text);
    bytes.push_back(kSub);
    if (!in_place) {
        unsigned char head[4] = {0, 0, 0, 0};
        read_all(im.memo_fd, head, 4, 0);
        block = std::max<std::uint32_t>(1, get32(head));
        put32(head, block + std::uint32_t((text.size() + kMemoBlock) / kMemoBlock));
        if (!write_all(im.memo_fd, head, 4, 0)) {
            fail("Write error on memo file " + base_name(memo_path(path_)));
            return;
        }
    }
    if (!write_all(im.memo_fd, bytes.data(), bytes.size(), off_t(block) * off_t(kMemoBlock))) {
        fail("Write error on memo file " + base_name(memo_path(path_)));
        return;
    }
    std::string num = number_text(double(block), 10, 0);
    std::memcpy(rec() + d.offset, num.data(), 10);
    im.mark_dirty(recno_);
}

}  // namespace rt
