// The line table `data` as the passes read it: one row per line of
// "data2.txt", the tag in `fieldn`, the rest of the line in `data`.
//
// The pre-pass cuts export lines that run over a 100-byte chunk: the piece
// ends with "|||" and the rest follows in continuation rows. That marker is an
// artifact of the line table, so the passes read a line through `whole()`,
// which puts the pieces back together before anything is stored.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table.hpp"

namespace isi {

// Three blanks: the tag of a continuation row (and of an empty line's row).
inline constexpr std::string_view continuation_tag = "   ";
// What ends a piece that the pre-pass cut.
inline constexpr std::string_view cut_marker = "|||";

class LineTable {
public:
    // Works on the table open in `data` (work area 1 in every pass); the two
    // fields are looked up here, once.
    explicit LineTable(rt::Table& data);

    rt::Table& table() { return t_; }
    bool eof() const { return t_.eof(); }
    void next() { t_.skip(1); }

    // `fieldn` of the current row: three characters (blanks at end of file).
    std::string_view tag() const { return t_.view(fieldn_); }
    bool tag_is(std::string_view tag3) const { return tag() == tag3; }
    bool continuation() const { return tag() == continuation_tag; }

    // The tags a scan stops at (next_of).
    class TagSet {
    public:
        bool has(std::string_view tag) const;

    private:
        friend class LineTable;
        std::vector<std::string> tags_;
    };
    TagSet tag_set(const std::vector<std::string_view>& tags) const;
    // On to the next row whose tag is in `tags` (end of file when none is).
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
};

// True when `text`, trailing blanks aside, ends with the cut marker.
bool ends_with_cut(std::string_view text);

}  // namespace isi
