// Pass 1: one `core` row per record, with its key and the fields whose value
// the export gives on the tag's own line.
#include <algorithm>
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

// A single-line field: the tag whose line fills it and its `core` field.
// A text field keeps as much of the line as its layout's width; a number
// field the number the line begins with.
struct SingleLine {
    std::string_view tag;
    std::string_view field;
};

// In the order the tags are tested (first match wins).
constexpr std::array<SingleLine, 17> single_lines{{
    {"LA ", "la"}, {"DT ", "dt"}, {"SN ", "sn"}, {"PU ", "pu"}, {"TC ", "tc"}, {"BP ", "bp"},
    {"EP ", "ep"}, {"PG ", "pg"}, {"J9 ", "j9"}, {"PY ", "py"}, {"PD ", "pd"}, {"VL ", "vl"},
    {"IS ", "is"}, {"UT ", "ut"}, {"RP ", "rp"}, {"DE ", "de"}, {"NR ", "nref"},
}};

// The order in which the row's fields are stored (indexes into single_lines):
// `la` to `de`; then comes the key `nr`, and `nref` last.
constexpr std::array<int, 16> store_order{0, 1, 9, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
constexpr int nref_index = 16;

constexpr bool is_number(const SingleLine& s) { return record_field("core", s.field).type == 'n'; }

// No field of this pass keeps more of its line than this.
constexpr std::size_t widest_field = [] {
    int widest = 0;
    for (const SingleLine& s : single_lines)
        if (!is_number(s)) widest = std::max(widest, record_field_width("core", s.field));
    return static_cast<std::size_t>(widest);
}();

int tag_index(std::string_view tag) {
    for (std::size_t i = 0; i < single_lines.size(); ++i)
        if (single_lines[i].tag == tag) return static_cast<int>(i);
    return -1;
}

}  // namespace

void pass1(rt::Runtime& rt) {
    rt::Table& core = use_emptied(rt, core_area, "core");
    std::array<CutField, single_lines.size()> fields;
    for (std::size_t i = 0; i < single_lines.size(); ++i) fields[i] = cut_field(core, "core", single_lines[i].field);
    const rt::Fld nr = core.field("nr");

    rt.select(data_area);
    LineTable data(rt.use("data"));
    data.table().go_top();
    long long number = 1;

    go_to_first_record(data, FirstRecord::tag_holds_pt);

    // The record's line for each tag; one blank when it has none. Rows of
    // other tags are passed over.
    std::array<std::string, single_lines.size()> values;
    std::vector<std::string_view> wanted{"PT "};
    for (const SingleLine& s : single_lines) wanted.push_back(s.tag);
    const LineTable::TagSet read = data.tag_set(wanted);
    while (!data.eof()) {
        values.fill(" ");
        while (!data.tag_is("PT ") && !data.eof()) {
            const int i = tag_index(data.tag());
            if (i >= 0) data.whole_into(values[i], widest_field);
            data.next_of(read);
        }

        core.append_blank();
        auto store = [&](int i) {
            if (is_number(single_lines[i]))
                core.replace(fields[i].fld, rt::to_number(values[i]));
            else
                fields[i].store(core, values[i]);
        };
        for (int i : store_order) store(i);
        core.replace(nr, "n" + rt::whole_text(number));
        store(nref_index);

        if (!data.tag_is("PT ")) break;   // end of the line table
        ++number;
        data.next();
    }
}

}  // namespace isi
