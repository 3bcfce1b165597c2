// Index files: the record numbers of a table in key order, kept in memory
// for skips and seeks and written to NAME.idx.
#include "runtime/table_internal.hpp"

#include <cstring>
#include <numeric>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

void Table::index_on(const std::string& name, KeyFn key, int key_width) {
    if (!need_open("index")) return;
    auto& im = *impl_;
    close_indexes();
    std::size_t w = std::size_t(std::max(1, key_width));
    std::vector<char> raw(std::size_t(count_) * w, ' ');
    for (std::uint32_t n = 1; n <= count_; ++n) {
        go_to(n);
        std::string k = key(*this);
        std::memcpy(raw.data() + std::size_t(n - 1) * w, k.data(), std::min(w, k.size()));
    }
    // Record numbers sorted by key, ties by record number: the order of a
    // stable sort, without its buffer or a second, sorted copy of the keys.
    std::vector<std::uint32_t> order(count_);
    std::iota(order.begin(), order.end(), 1u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        int c = std::memcmp(raw.data() + std::size_t(a - 1) * w, raw.data() + std::size_t(b - 1) * w, w);
        return c < 0 || (c == 0 && a < b);
    });
    im.place.assign(std::size_t(count_) + 2, 0);
    for (std::size_t i = 0; i < order.size(); ++i) im.place[order[i]] = std::uint32_t(i);
    im.keys = std::move(raw);
    im.order = std::move(order);
    im.key_width = int(w);
    im.blank_key.assign(w, ' ');
    im.indexed = true;

    // Kept on disk as NAME.idx: a line "IDX1 <key width> <count>", then per
    // entry the key bytes and the record number as 4 bytes little-endian.
    std::string idx = name + ".idx";
    LowFile out;
    bool ok = out.create(idx);
    if (ok) {
        std::string head = "IDX1 " + std::to_string(w) + " " + std::to_string(im.order.size()) + "\n";
        ok = out.write(head) == head.size();
        std::string buf;
        buf.reserve(1 << 16);
        for (std::size_t i = 0; ok && i < im.order.size(); ++i) {
            buf.append(im.keys.data() + std::size_t(im.order[i] - 1) * w, w);
            unsigned char r[4];
            put32(r, im.order[i]);
            buf.append(reinterpret_cast<const char*>(r), 4);
            if (buf.size() >= (1 << 16)) { ok = out.write(buf) == buf.size(); buf.clear(); }
        }
        if (ok && !buf.empty()) ok = out.write(buf) == buf.size();
        out.close();
        ok = ok && !out.failed();   // a delayed write may fail only at the close
    }
    if (!ok) raise_file_fault(alerter_, {"Cannot write index file", idx});
    go_top();
}

void Table::close_indexes() {
    auto& im = *impl_;
    im.indexed = false;
    im.keys.clear();
    im.keys.shrink_to_fit();
    im.order.clear();
    im.order.shrink_to_fit();
    im.place.clear();
    im.place.shrink_to_fit();
    im.pos = 0;
}

bool Table::seek(std::string_view value) {
    if (!need_open("seek")) { found_ = false; return false; }
    auto& im = *impl_;
    if (!im.indexed) {
        fail("Seek without an index");
        found_ = false;
        return false;
    }
    std::size_t w = std::size_t(im.key_width);
    std::size_t m = std::min(w, value.size());
    auto key_at = [&](std::size_t i) { return im.keys.data() + std::size_t(im.order[i] - 1) * w; };
    std::size_t lo = 0, hi = im.order.size();
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (std::memcmp(key_at(mid), value.data(), m) < 0) lo = mid + 1; else hi = mid;
    }
    if (lo < im.order.size() && std::memcmp(key_at(lo), value.data(), m) == 0) {
        im.pos = lo;
        recno_ = im.order[lo];
        eof_ = false;
        found_ = true;
    } else {
        set_eof();
        found_ = false;
    }
    return found_;
}

}  // namespace rt
