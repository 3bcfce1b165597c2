// First step of `sc09`: how often the records name each of the subject
// categories, counted from `wc` into `wc10` and written to "wc10.vec" for
// Pajek.
#include <string>

#include "isi/sc09.hpp"
#include "isi/subject_category_list.hpp"
#include "isi/work_areas.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// The width of a count in `wc10`.
constexpr int count_width = 6;

// `wc10` made from a new structure table, one record per category named in
// list order, and ordered by the index `sc` (the same order) for the
// counting.
rt::Table& category_table(rt::Runtime& rt) {
    rt.select(category_area);
    rt::erase("temp.dbf");
    rt::Table& temp = rt.create_structure_table("temp");
    const rt::Fld field_name = temp.field("field_name"), field_type = temp.field("field_type"),
                  field_len = temp.field("field_len");
    temp.append_blank();
    temp.replace(field_name, "sc");
    temp.replace(field_len, static_cast<double>(category_name_width));
    temp.replace(field_type, "c");
    temp.append_blank();
    temp.replace(field_name, "number");
    temp.replace(field_len, static_cast<double>(count_width));
    temp.replace(field_type, "n");
    rt::Table& wc10 = rt.create_from_structure("wc10");

    for (std::size_t n = 1; n <= subject_categories.size(); ++n) wc10.append_blank();
    const rt::Fld sc = wc10.field("sc");
    wc10.go_top();
    for (std::string_view name : subject_categories) {
        wc10.replace(sc, name);
        wc10.skip();
    }
    wc10.index_on("sc", [sc](const rt::Table& t) { return t.str(sc); }, category_name_width);
    return wc10;
}

}  // namespace

void subject_category_counts(rt::Runtime& rt) {
    rt::Table& wc10 = category_table(rt);
    const rt::Fld number = wc10.field("number");

    // Each row counts for the first name, in list order, that begins with
    // it: an exact name before the longer names it begins, a blank row
    // for the first category of all.
    rt.select(category_rows_area);
    rt::Table& wc = rt.use("wc");
    const rt::Fld category = wc.field("wc");
    for (wc.go_top(); !wc.eof(); wc.skip()) {
        const std::string vwc = rt::upper(rt::trim_right_view(wc.view(category)));
        if (wc10.seek(vwc)) wc10.replace(number, wc10.num(number) + 1);
    }

    rt.select(category_area);
    wc10.close_indexes();
    wc10.go_top();
    rt.con.alternate_file("wc10.vec");
    rt.con.alternate(true);
    rt.con.line("*Vertices " + std::to_string(subject_categories.size()));
    for (; !wc10.eof(); wc10.skip()) rt.con.line(rt::number_text_trim(wc10.num(number), count_width, 0));
    rt.con.line("");
    rt.con.alternate(false);
    rt.con.alternate_file("");
    rt.clear_all();
}

}  // namespace isi
