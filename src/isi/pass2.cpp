// Pass 2: what the export gives over several lines. The lines of a title,
// source, category, keyword or funding field are joined into one `core`
// field, the abstract into the memo `ab`; each line of the author, full-name
// and e-mail fields becomes one row of `au`, `af` or `em` with its position.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "isi/line_table.hpp"
#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "isi/record_walk.hpp"
#include "isi/work_areas.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// A field whose lines are joined: its tag and its `core` field. A text
// field stores as much of the joined text as its layout's width, the memo
// `ab` all of it.
struct JoinedField {
    std::string_view tag;
    std::string_view field;
};

constexpr std::array<JoinedField, 8> joined_fields{{
    {"TI ", "ti"}, {"SC ", "sc"}, {"WC ", "wc"}, {"ID ", "id"},
    {"FU ", "fu"}, {"FX ", "fx"}, {"AB ", "ab"}, {"SO ", "so"},
}};

// The memo takes the whole joined text.
constexpr std::size_t no_cut = std::string::npos;

constexpr std::size_t joined_width(const JoinedField& f) {
    const LayoutField& field = record_field("core", f.field);
    return field.type == 'm' ? no_cut : static_cast<std::size_t>(field.width);
}

// A list: its tag, its table and the work area that holds it.
struct ListTable {
    std::string_view tag;
    std::string_view table;
    int area;
};

constexpr std::array<ListTable, 3> list_tables{
    {{"AU ", "au", authors_area}, {"AF ", "af", full_names_area}, {"EM ", "em", emails_area}}};

// A list row keeps this much of its line: the width of the name in `au`,
// `af` and `em` (one layout).
constexpr std::size_t list_width = record_field_width("au", "au");

// The entry of `table` for a tag (all three characters compared), -1 for none.
template <class Entries>
int tag_index(const Entries& table, std::string_view tag) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].tag == tag) return static_cast<int>(i);
    return -1;
}

struct ListFields {
    rt::Fld nr, au, aunr;
};

// The value of the export line at the current row, read whole: pieces that
// the pre-pass cut are glued back, and the line is filled with blanks to the
// width of a row's value, as a line that was not cut is. Only the first
// `keep` characters are needed whole.
void line_value(LineTable& data, std::size_t keep, std::string& value) {
    const std::size_t row_width = data.value().size();
    data.whole_into(value, keep);
    if (value.size() < row_width) value.resize(row_width, ' ');
}

// A tag line and the continuation lines after it, into one field of the
// current `core` row: each line without its trailing blanks, one blank
// between lines, the last line as it stands. The field is written again after
// every line; a character field takes the first `width` characters of the
// text, the memo all of it.
void join(LineTable& data, rt::Table& core, rt::Fld field, std::size_t width) {
    std::string text;
    auto store = [&] {
        if (width == no_cut)
            core.replace_memo(field, text);
        else
            core.replace(field, std::string_view(text).substr(0, width));
    };
    line_value(data, width, text);
    store();
    data.next();
    std::string next_line;   // the program's `datav2`
    while (!data.eof() && data.continuation()) {
        line_value(data, width, next_line);
        // Once the text, trailing blanks aside, fills the field, no later
        // line changes what is stored: the text stops growing there.
        const std::size_t trimmed = rt::trim_right_view(text).size();
        if (width == no_cut || trimmed < width) {
            text.resize(trimmed);
            text += ' ';
            text += next_line;
        }
        store();
        data.next();
    }
}

// One row of `table` for the line at the current row: the record's key and
// the line's position among its tag's lines.
// `line` holds the line read whole.
void list_row(LineTable& data, rt::Table& table, const ListFields& f, const std::string& vnr, int n,
              std::string& line) {
    data.whole_into(line, list_width);
    table.append_blank();
    table.replace(f.au, rt::trim_right_view(line).substr(0, list_width));
    table.replace(f.nr, vnr);
    table.replace(f.aunr, double(n));
}

// A tag line and its continuation lines: one row each, positions from 1.
void list(LineTable& data, rt::Table& table, const ListFields& f, const std::string& vnr) {
    int n = 1;
    std::string line;
    list_row(data, table, f, vnr, n, line);
    data.next();
    while (!data.eof() && data.continuation()) {
        ++n;
        list_row(data, table, f, vnr, n, line);
        data.next();
    }
}

}  // namespace

void pass2(rt::Runtime& rt) {
    RecordTables records = open_record_tables(rt);
    LineTable& data = records.data;
    rt::Table& core = records.core;
    std::array<rt::Fld, joined_fields.size()> joined;
    for (std::size_t i = 0; i < joined_fields.size(); ++i) joined[i] = core.field(joined_fields[i].field);

    std::array<rt::Table*, list_tables.size()> lists;
    std::array<ListFields, list_tables.size()> list_fields;
    for (std::size_t i = 0; i < list_tables.size(); ++i) {
        rt::Table& t = use_emptied(rt, list_tables[i].area, list_tables[i].table);
        lists[i] = &t;
        list_fields[i] = {t.field("nr"), t.field("au"), t.field("aunr")};
    }

    // The first record's values go to the first `core` row.
    std::vector<std::string_view> field_tags;
    for (const JoinedField& f : joined_fields) field_tags.push_back(f.tag);
    for (const ListTable& l : list_tables) field_tags.push_back(l.tag);
    RecordWalk walk(records, FirstRecord::tag_holds_pt, field_tags);
    walk.run([&](std::string_view tag) {
        if (const int j = tag_index(joined_fields, tag); j >= 0)
            join(data, core, joined[j], joined_width(joined_fields[j]));
        else if (const int l = tag_index(list_tables, tag); l >= 0)
            list(data, *lists[l], list_fields[l], walk.key());
        else
            return false;   // other tags, their continuation lines, blank rows
        return true;
    });

    rt.select(full_names_area);
    rt::Table& af = rt.current();
    const rt::Fld af_au = af.field("au");
    af.index_on("au", [af_au](const rt::Table& t) { return t.str(af_au); }, int(list_width));
}

}  // namespace isi
