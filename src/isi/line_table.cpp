#include "isi/line_table.hpp"

#include "runtime/strings.hpp"

namespace isi {

LineTable::LineTable(rt::Table& data)
    : t_(data), data_(data.field("data")), fieldn_(data.field("fieldn")) {}

bool ends_with_cut(std::string_view text) {
    return rt::trim_right_view(text).ends_with(cut_marker);
}

namespace {

void drop_trailing_blanks(std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
}

std::string_view without_trailing_blanks(std::string_view s) {
    return s.substr(0, s.find_last_not_of(' ') + 1);   // npos + 1 == 0: all blanks
}

}  // namespace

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
        drop_trailing_blanks(text);
        text.resize(text.size() - cut_marker.size());
        text += without_trailing_blanks(value());
        if (keep != std::string::npos && text.size() > keep + 2 * kept_line_end)
            text.erase(keep, text.size() - keep - kept_line_end);
    }
}

}  // namespace isi
