#include "isi/line_table.hpp"

#include "runtime/strings.hpp"

namespace isi {

LineTable::LineTable(rt::Table& data)
    : t_(data), data_(data.field("data")), fieldn_(data.field("fieldn")) {}

bool ends_with_cut(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    if (end == std::string_view::npos) return false;
    return text.substr(0, end + 1).ends_with(cut_marker);
}

std::string LineTable::whole() {
    std::string text(value());
    // Most rows are not cut: one test and the stored value as it stands.
    while (ends_with_cut(text)) {
        t_.skip(1);
        if (t_.eof() || !continuation()) {
            // No continuation behind the marker: the piece stands as it is.
            t_.skip(-1);
            break;
        }
        text = rt::trim_right(text);
        text.resize(text.size() - cut_marker.size());
        text += rt::trim_right(value());
    }
    return text;
}

}  // namespace isi
