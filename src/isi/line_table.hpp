// The line table `data` as the passes read it: one row per line of
// "data2.txt", the tag in `fieldn`, the rest of the line in `data`.
//
// The pre-pass cuts export lines that run over a 100-byte chunk: the piece
// ends with "|||" and the rest follows in continuation rows. That marker is an
// artifact of the line table, so the passes read a line through `whole()`,
// which puts the pieces back together before anything is stored.
//
// Each pass scans the whole table but reads the values of only some rows.
// The load keeps the tags in memory (TagColumn), so that a scan learns a
// row's tag without reading the row, and passes the rows it does not read
// without touching them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table.hpp"

namespace isi {

// Three blanks: the tag of a continuation row (and of an empty line's row).
inline constexpr std::string_view continuation_tag = "   ";
// What ends a piece that the pre-pass cut.
inline constexpr std::string_view cut_marker = "|||";

// The tags of a line table's rows, one byte per row: a code into the list of
// the distinct tags. A table of more distinct tags than there are codes
// gives the rest one code that names none; those rows are read.
//
// The codes are kept in blocks mapped from the system, not taken from the
// heap, so that they go back whole when the column goes, however the heap
// lies then.
class TagColumn {
public:
    static constexpr std::uint8_t unlisted = 255;

    TagColumn() = default;
    TagColumn(TagColumn&&) noexcept;
    TagColumn& operator=(TagColumn&&) noexcept;
    ~TagColumn();

    // The next row's `fieldn`, as stored.
    void add(std::string_view tag);

    std::uint32_t rows() const { return rows_; }
    std::uint8_t code(std::uint32_t row) const {
        return blocks_[(row - 1) >> block_bits][(row - 1) & block_mask];
    }
    // A block could not be had: the column holds no codes for the later rows.
    bool failed() const { return failed_; }
    std::string_view tag(std::uint8_t code) const { return tags_[code]; }
    std::size_t tag_count() const { return tags_.size(); }
    // The first row from `row` on whose code `marked` holds; rows() + 1
    // when none does.
    std::uint32_t find(std::uint32_t row, const std::array<bool, 256>& marked) const;

private:
    static constexpr unsigned block_bits = 20;
    static constexpr std::uint32_t block_size = 1u << block_bits;
    static constexpr std::uint32_t block_mask = block_size - 1;
    static constexpr std::size_t slots = 512;   // twice the codes: short probes

    std::uint8_t code_of(std::string_view tag);

    std::vector<std::string> tags_;
    // Where each tag's code is found: slot by a hash of the tag, 0 for an
    // empty slot, else the code plus one; and the tag's short_key there.
    std::array<std::uint16_t, slots> slot_codes_{};
    std::array<std::uint32_t, slots> slot_keys_{};
    std::uint8_t last_ = 0;   // the code of the row added last
    std::uint32_t last_key_ = 0;   // and its tag's short_key
    // Blocks of codes, so that the column grows without being copied.
    std::vector<std::uint8_t*> blocks_;
    std::uint32_t rows_ = 0;
    bool failed_ = false;
    void release();
};

// The load's side: the tag of each row as it is appended; once the table is
// written, the tags are kept in the run's state (rt::RunState::line_tags)
// for the passes, tied to the file as it then stands. A table changed since,
// or made by anything but the load, is read from its rows. Nothing is kept
// when the run's settings switch the device off.
class TagRecorder {
public:
    TagRecorder();   // what an earlier load of the run kept goes: its file is made anew
    void add(std::string_view tag) {
        if (on_) column_.add(tag);
    }
    // The table as loaded: written out, and its tags kept when every row's
    // tag was added.
    void keep(rt::Table& data);

private:
    bool on_;
    TagColumn column_;
};

// The tags the load kept go: the last scan of the line table lets go of
// them, so that they take no memory through the rest of the run.
void forget_line_tags();

class LineTable {
public:
    // Works on the table open in `data` (work area 1 in every pass); the two
    // fields are looked up here, once, and the kept tags taken when they
    // stand for this table's file.
    explicit LineTable(rt::Table& data);

    rt::Table& table() { return t_; }
    bool eof() const { return t_.eof(); }
    void next() { t_.skip(1); }

    // Whether the tags are read from memory rather than from the rows.
    bool tags_in_memory() const { return column_ != nullptr; }

    // `fieldn` of the current row: three characters (blanks at end of file).
    std::string_view tag() const {
        if (column_ && !t_.eof()) {
            const std::uint8_t c = column_->code(t_.recno());
            if (c != TagColumn::unlisted) return column_->tag(c);
        }
        return t_.view(fieldn_);
    }
    bool tag_is(std::string_view tag3) const { return tag() == tag3; }
    bool continuation() const { return tag() == continuation_tag; }

    // The tags a scan stops at (next_of).
    class TagSet {
    public:
        bool has(std::string_view tag) const;

    private:
        friend class LineTable;
        std::vector<std::string> tags_;
        const TagColumn* column_ = nullptr;
        std::array<bool, 256> codes_{};   // the column's codes of these tags, and `unlisted`
    };
    TagSet tag_set(const std::vector<std::string_view>& tags) const;
    // On to the next row whose tag is in `tags` (end of file when none is),
    // passing the rows in between as stepping over them one by one would.
    void next_of(const TagSet& tags);

    // `data` of the current row as stored: the field's width, with fill blanks.
    std::string_view value() const { return t_.view(data_); }

    // The value of the export line that begins at the current row, read whole.
    // While the text, trailing blanks removed, ends with "|||" and the next row
    // is a continuation row, the marker is dropped and that row's value,
    // trailing blanks removed, is appended directly. The table is left on the
    // last row used, so the caller's usual step forward passes the pieces.
    // Without a join the result is the row's value as stored (fill blanks
    // included); after one it carries no trailing blanks. A piece that ends
    // with the marker but has no continuation row after it keeps its marker.
    //
    // Memory stays bounded however long a line is: of a line longer than
    // `keep` characters plus twice `kept_line_end`, the result holds the first
    // `keep` characters and at least the last `kept_line_end`; the middle is
    // left out.
    std::string whole(std::size_t keep = std::string::npos) {
        std::string text;
        whole_into(text, keep);
        return text;
    }
    // The same into `text`, whose storage a scan reuses from line to line.
    void whole_into(std::string& text, std::size_t keep = std::string::npos);

    static constexpr std::size_t kept_line_end = 1024;

private:
    rt::Table& t_;
    rt::Fld data_;
    rt::Fld fieldn_;
    const TagColumn* column_ = nullptr;
};

// True when `text`, trailing blanks aside, ends with the cut marker.
bool ends_with_cut(std::string_view text);

}  // namespace isi
