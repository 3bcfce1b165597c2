#include "isi/line_table.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <optional>

#include "runtime/run_state.hpp"
#include "runtime/strings.hpp"

namespace isi {

// ---- the tags kept in memory ------------------------------------------------

namespace {

// A tag of up to three bytes as one number, its length included; 0 for a
// longer one.
std::uint32_t short_key(std::string_view tag) {
    if (tag.size() > 3) return 0;
    std::uint32_t key = std::uint32_t(tag.size()) << 24;
    for (std::size_t i = 0; i < tag.size(); ++i) key |= std::uint32_t(static_cast<unsigned char>(tag[i])) << (8 * i);
    return key;
}

}  // namespace

std::uint8_t TagColumn::code_of(std::string_view tag) {
    const std::uint32_t key = short_key(tag);
    std::uint32_t h = key;
    if (key == 0) {
        h = 2166136261u;   // FNV-1a
        for (unsigned char c : tag) h = (h ^ c) * 16777619u;
    }
    h = (h * 0x9E3779B1u) >> 16;
    for (std::size_t i = 0;; ++i) {
        const std::size_t at = (h + i) % slots;
        const std::uint16_t slot = slot_codes_[at];
        if (slot == 0) {
            if (tags_.size() == unlisted) return unlisted;   // no code left; the slot stays empty
            tags_.emplace_back(tag);
            slot_codes_[at] = std::uint16_t(tags_.size());
            slot_keys_[at] = key;
            return std::uint8_t(tags_.size() - 1);
        }
        if (key != 0 ? slot_keys_[at] == key : tags_[slot - 1] == tag) return std::uint8_t(slot - 1);
    }
}

TagColumn::TagColumn(TagColumn&& o) noexcept { *this = std::move(o); }

TagColumn& TagColumn::operator=(TagColumn&& o) noexcept {
    if (this == &o) return *this;
    release();
    tags_ = std::move(o.tags_);
    slot_codes_ = o.slot_codes_;
    slot_keys_ = o.slot_keys_;
    last_ = o.last_;
    last_key_ = o.last_key_;
    blocks_ = std::move(o.blocks_);
    rows_ = o.rows_;
    failed_ = o.failed_;
    o.blocks_.clear();
    o.rows_ = 0;
    return *this;
}

TagColumn::~TagColumn() { release(); }

void TagColumn::release() {
    for (std::uint8_t* b : blocks_) ::munmap(b, block_size);
    blocks_.clear();
}

void TagColumn::add(std::string_view tag) {
    if (failed_) {
        ++rows_;
        return;
    }
    if ((rows_ & block_mask) == 0) {
        void* b = ::mmap(nullptr, block_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (b == MAP_FAILED) {
            failed_ = true;
            ++rows_;
            return;
        }
        blocks_.push_back(static_cast<std::uint8_t*>(b));
    }
    // A row's tag is often the one before it (continuation rows).
    const std::uint32_t key = short_key(tag);
    if (rows_ == 0 || last_ == unlisted || (key != 0 ? key != last_key_ : tag != tags_[last_])) {
        last_ = code_of(tag);
        last_key_ = key;
    }
    blocks_.back()[rows_ & block_mask] = last_;
    ++rows_;
}

std::uint32_t TagColumn::find(std::uint32_t row, const std::array<bool, 256>& marked) const {
    while (row <= rows_) {
        const std::uint8_t* block = blocks_[(row - 1) >> block_bits];
        const std::uint32_t first = (row - 1) & block_mask;
        const std::uint32_t end = std::min<std::uint32_t>(block_size, rows_ - (row - 1) + first);
        for (std::uint32_t i = first; i < end; ++i)
            if (marked[block[i]]) return row + (i - first);
        row += end - first;
    }
    return rows_ + 1;
}

namespace {

// The tags the last load of the run kept, and the file they stand for.
struct KeptTags : rt::KeptState {
    KeptTags(TagColumn c, const rt::TableStamp& s) : column(std::move(c)), stamp(s) {}
    TagColumn column;
    rt::TableStamp stamp;
};

}  // namespace

void forget_line_tags() { rt::RunState::current().line_tags.reset(); }

TagRecorder::TagRecorder() : on_(rt::RunState::current().settings.line_tags) { forget_line_tags(); }

void TagRecorder::keep(rt::Table& data) {
    if (!on_) return;
    std::optional<rt::TableStamp> stamp = data.stamp();
    if (!stamp || column_.failed() || stamp->count != column_.rows()) return;
    data.run().line_tags = std::make_unique<KeptTags>(std::move(column_), *stamp);
}

// ---- the line table ---------------------------------------------------------

LineTable::LineTable(rt::Table& data)
    : t_(data), data_(data.field("data")), fieldn_(data.field("fieldn")) {
    // The codes are by record number: the table must be in its own order.
    const auto* kept = static_cast<const KeptTags*>(data.run().line_tags.get());
    if (kept && fieldn_.valid() && data.key().empty() && data.as_stamped(kept->stamp)) column_ = &kept->column;
}

bool LineTable::TagSet::has(std::string_view tag) const {
    for (const std::string& t : tags_)
        if (t == tag) return true;
    return false;
}

LineTable::TagSet LineTable::tag_set(const std::vector<std::string_view>& tags) const {
    TagSet set;
    set.tags_.assign(tags.begin(), tags.end());
    set.column_ = column_;
    if (column_) {
        for (std::size_t c = 0; c < column_->tag_count(); ++c) set.codes_[c] = set.has(column_->tag(std::uint8_t(c)));
        set.codes_[TagColumn::unlisted] = true;   // read to know
    }
    return set;
}

void LineTable::next_of(const TagSet& tags) {
    if (!column_ || tags.column_ != column_ || t_.eof()) {
        do next();
        while (!eof() && !tags.has(tag()));
        return;
    }
    for (std::uint32_t row = t_.recno() + 1;; ++row) {
        row = column_->find(row, tags.codes_);
        t_.go_to(row);   // past the last row: end of file
        if (t_.eof() || column_->code(row) != TagColumn::unlisted || tags.has(t_.view(fieldn_))) return;
    }
}

bool ends_with_cut(std::string_view text) {
    return rt::trim_right_view(text).ends_with(cut_marker);
}

void LineTable::whole_into(std::string& text, std::size_t keep) {
    text.assign(value());
    // Most rows are not cut: one test and the stored value as it stands.
    while (ends_with_cut(text)) {
        t_.skip(1);
        if (t_.eof() || !continuation()) {
            // No continuation behind the marker: the piece stands as it is.
            t_.skip(-1);
            break;
        }
        text.resize(rt::trim_right_view(text).size() - cut_marker.size());
        text += rt::trim_right_view(value());
        if (keep != std::string::npos && text.size() > keep + 2 * kept_line_end)
            text.erase(keep, text.size() - keep - kept_line_end);
    }
}

}  // namespace isi
