// Phase 9: the author keywords, Keywords Plus and subject categories of every
// `core` row split at ";" into the tables `de`, `id` and `wc`, one row per
// item with the record key and the item's position.
#include <string>
#include <string_view>
#include <vector>

#include "isi/keyword_lists.hpp"
#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "isi/subject_category_list.hpp"
#include "isi/work_areas.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// The lists `de` and `id` have the layout of `au`; `wc` the same with the
// item renamed and narrowed to the width of a subject category, and the
// position renamed.
constexpr std::size_t key_width = record_field_width("au", "nr");
constexpr int keyword_width = record_field_width("au", "au");

// One list: the `core` field it splits, the item and position fields of its
// table, and the width its items are cut to.
struct ListTarget {
    std::string_view source;
    std::string_view item_field;
    std::string_view position_field;
    int cut;
};

// Splits `target.source` of every `core` row into the table open in the
// list area.
void split_into(rt::Runtime& rt, const ListTarget& target) {
    rt::Table& out = rt.area(list_area);
    const rt::Fld nr = out.field("nr"), item = out.field(target.item_field),
                  position = out.field(target.position_field);

    rt.select(core_area);
    rt::Table& core = rt.use("core");
    const rt::Fld source = core.field(target.source), core_nr = core.field("nr");
    for (core.go_top(); !core.eof(); core.skip()) {
        const std::string vnr(core.view(core_nr));
        int vaunr = 0;
        for (std::string_view vde1 : list_items(core.view(source))) {
            ++vaunr;
            out.append_blank();
            out.replace(nr, std::string_view(vnr).substr(0, key_width));
            out.replace(item, vde1.substr(0, static_cast<std::size_t>(target.cut)));
            out.replace(position, static_cast<double>(vaunr));
        }
    }
}

// A new empty table NAME in the list area with the fields of `au`.
void table_like_au(rt::Runtime& rt, const std::string& name) {
    rt.select(list_area);
    rt::Table& au = rt.use("au");
    const std::string file = rt::Runtime::dbf_name(name);
    rt::erase(file);
    au.copy_structure(file);
    rt.use(name);
}

}  // namespace

std::vector<std::string_view> list_items(std::string_view field) {
    std::vector<std::string_view> items;
    if (!rt::begins_above_blank(field)) return items;
    std::string_view vde = field;
    if (!rt::contains(vde, ";")) {
        items.push_back(rt::trim_right_view(vde));
        return items;
    }
    for (std::size_t at; (at = vde.find(';')) != std::string_view::npos;) {
        items.push_back(vde.substr(0, at));
        // The one character after the separator (the blank of "; ") goes.
        vde.remove_prefix(std::min(vde.size(), at + 2));
    }
    // The rest is an item only when it begins above the blank: an empty rest,
    // or one that begins with a blank, is not written.
    if (rt::begins_above_blank(rt::trim_right_view(vde))) items.push_back(vde);
    return items;
}

void keyword_lists(rt::Runtime& rt) {
    table_like_au(rt, "de");
    split_into(rt, {"de", "au", "aunr", keyword_width});

    table_like_au(rt, "id");
    split_into(rt, {"id", "au", "aunr", keyword_width});

    // `wc`: the structure table stays on disk.
    rt.select(list_area);
    rt.use("au");
    rt::erase("temp.dbf");
    rt.area(list_area).copy_structure_extended("temp.dbf");
    rt::Table& temp = rt.use("temp");
    const rt::Fld field_name = temp.field("field_name"), field_len = temp.field("field_len");
    temp.go_to(2);
    temp.replace(field_name, "WC");
    temp.replace(field_len, static_cast<double>(category_name_width));
    temp.skip();
    temp.replace(field_name, "WCNR");
    rt.create_from_structure("wc");
    split_into(rt, {"wc", "wc", "wcnr", category_name_width});
}

}  // namespace isi
