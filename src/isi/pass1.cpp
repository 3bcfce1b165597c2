// Pass 1: one `core` row per record, with its key and the fields whose value
// the export gives on the tag's own line.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "isi/line_table.hpp"
#include "isi/phases.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// A single-line field: the tag whose line fills it, the `core` field and how
// many characters of the line it keeps (0: the number the line begins with).
struct SingleLine {
    std::string_view tag;
    std::string_view field;
    int cut;
};

// In the order the tags are tested (first match wins).
constexpr std::array<SingleLine, 17> single_lines{{
    {"LA ", "la", 10},  {"DT ", "dt", 50},   {"SN ", "sn", 15},   {"PU ", "pu", 50},
    {"TC ", "tc", 0},   {"BP ", "bp", 10},   {"EP ", "ep", 10},   {"PG ", "pg", 3},
    {"J9 ", "j9", 40},  {"PY ", "py", 10},   {"PD ", "pd", 10},   {"VL ", "vl", 10},
    {"IS ", "is", 5},   {"UT ", "ut", 30},   {"RP ", "rp", 254},  {"DE ", "de", 254},
    {"NR ", "nref", 0},
}};

// The order in which the row's fields are stored (indexes into single_lines):
// `la` to `de`; then comes the key `nr`, and `nref` last.
constexpr std::array<int, 16> store_order{0, 1, 9, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
constexpr int nref_index = 16;

// No field of this pass keeps more of its line than this.
constexpr std::size_t widest_field = 254;

int tag_index(std::string_view tag) {
    for (std::size_t i = 0; i < single_lines.size(); ++i)
        if (single_lines[i].tag == tag) return static_cast<int>(i);
    return -1;
}

}  // namespace

void pass1(rt::Runtime& rt) {
    rt.select(2);
    rt::Table& core = rt.use("core");
    core.delete_all();
    core.pack();
    std::array<rt::Fld, 17> fields;
    for (std::size_t i = 0; i < single_lines.size(); ++i) fields[i] = core.field(single_lines[i].field);
    const rt::Fld nr = core.field("nr");

    rt.select(1);
    LineTable data(rt.use("data"));
    data.table().go_top();
    long long number = 1;

    // The first record starts after the first row with "PT" anywhere in its
    // tag; the header lines above it are not read.
    data.table().locate([&data](const rt::Table&) { return rt::contains(data.tag(), "PT"); });
    data.next();

    // The record's line for each tag; one blank when it has none. Rows of
    // other tags are passed over.
    std::array<std::string, 17> values;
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
            if (single_lines[i].cut == 0)
                core.replace(fields[i], rt::to_number(values[i]));
            else
                core.replace(fields[i], rt::substr(values[i], 1, single_lines[i].cut));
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
