// Phase 2: the eight empty tables of the import, each made from the
// structure table `temp`, one layout after the other.
#include <cctype>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

// One row of `temp` per field, in field order; the memo row gets no width.
void fill_structure(rt::Table& temp, std::span<const LayoutField> fields) {
    const rt::Fld field_name = temp.field("field_name");
    const rt::Fld field_type = temp.field("field_type");
    const rt::Fld field_len = temp.field("field_len");
    for (const LayoutField& f : fields) {
        temp.append_blank();
        temp.replace(field_name, f.name);
        temp.replace(field_type, std::string_view(&f.type, 1));
        if (f.type != 'm') temp.replace(field_len, static_cast<double>(f.width));
    }
}

}  // namespace

std::vector<rt::FieldDef> record_table_layout(std::string_view table) {
    for (const RecordLayout& layout : record_layouts) {
        for (std::string_view name : layout.tables) {
            if (table != name) continue;
            std::vector<rt::FieldDef> fields;
            for (const LayoutField& f : layout.fields) {
                const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
                fields.push_back({std::string(f.name), type, f.width, 0, 0});
            }
            return fields;
        }
    }
    throw std::logic_error("no record table " + std::string(table));
}

void generate(rt::Runtime& rt) {
    rt::erase("temp.dbf");
    // Without the structure table no table can be made from it; its alert
    // said why (and was ignored), so nothing more is tried or told.
    if (!rt.create_structure_table("temp").is_open()) {
        for (const RecordLayout& layout : record_layouts)
            for (std::string_view table : layout.tables) rt.current().not_made(rt::Runtime::dbf_name(table));
        rt.clear_all();
        return;
    }

    bool first = true;
    for (const RecordLayout& layout : record_layouts) {
        if (!first) {
            rt::Table& temp = rt.use("temp");
            temp.delete_all();
            temp.pack();
        }
        first = false;
        fill_structure(rt.current(), layout.fields);
        for (std::size_t i = 0; i < layout.tables.size(); ++i) {
            // Each creation opens its new table in this area: reopen `temp`
            // for the next table of the same layout.
            if (i > 0) rt.use("temp");
            const std::string_view table = layout.tables[i];
            if (layout.erase_first) rt::erase(rt::Runtime::dbf_name(table));
            rt.create_from_structure(table);
        }
    }

    rt::erase("temp.dbf");
    rt.clear_all();
}

}  // namespace isi
