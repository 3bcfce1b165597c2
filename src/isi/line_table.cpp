#include "isi/line_table.hpp"

#include "runtime/strings.hpp"

namespace isi {

LineTable::LineTable(rt::Table& data)
    : t_(data), data_(data.field("data")), fieldn_(data.field("fieldn")) {}

bool LineTable::TagSet::has(std::string_view tag) const {
    for (const std::string& t : tags_)
        if (t == tag) return true;
    return false;
}

LineTable::TagSet LineTable::tag_set(const std::vector<std::string_view>& tags) const {
    TagSet set;
    set.tags_.assign(tags.begin(), tags.end());
    return set;
}

void LineTable::next_of(const TagSet& tags) {
    do next();
    while (!eof() && !tags.has(tag()));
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
