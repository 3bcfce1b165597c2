// Phase 2: the eight empty tables of the import, each made from the
// structure table `temp`, one layout after the other.
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

struct FieldRow {
    const char* name;
    const char* type;   // "c", "n" or "m"
    int len;            // unused on the memo row
};

struct Layout {
    std::vector<FieldRow> fields;
    std::vector<const char*> tables;   // created in this order
    bool erase_first;                  // erase each table's file just before it
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {{{"data", "c", 210}, {"fieldn", "c", 3}}, {"data"}, true},
        {{{"nr", "c", 8}, {"au", "c", 80}, {"aunr", "n", 4}}, {"au", "af", "em"}, true},
        {{{"nr", "c", 8}, {"csnr", "n", 6}, {"cs", "c", 254}, {"country", "c", 80}}, {"cs"}, true},
        {{{"nr", "c", 8}, {"cr", "c", 90}, {"journalcr", "c", 40}, {"doi", "c", 90}}, {"cr"}, true},
        {{{"nr", "c", 8},    {"ti", "c", 254}, {"so", "c", 154},  {"la", "c", 10},    {"dt", "c", 50},
          {"ab", "m", 0},    {"sn", "c", 15},  {"pu", "c", 50},   {"tc", "n", 6},     {"bp", "c", 10},
          {"ep", "c", 10},   {"pg", "c", 3},   {"j9", "c", 40},   {"py", "c", 10},    {"pd", "c", 10},
          {"vl", "c", 10},   {"is", "c", 5},   {"ut", "c", 30},   {"rp", "c", 254},   {"de", "c", 254},
          {"nref", "n", 5},  {"wc", "c", 254}, {"sc", "c", 254},  {"id", "c", 254},   {"fu", "c", 254},
          {"fx", "c", 254},  {"pmid", "c", 20}},
         {"core"},
         true},
        // The creation itself replaces an existing csau.dbf.
        {{{"nr", "c", 8}, {"afnr", "n", 6}, {"csnr", "n", 6}}, {"csau"}, false},
    };
    return all;
}

// One row of `temp` per field, in field order; the memo row gets no width.
void fill_structure(rt::Table& temp, const std::vector<FieldRow>& fields) {
    const rt::Fld field_name = temp.field("field_name");
    const rt::Fld field_type = temp.field("field_type");
    const rt::Fld field_len = temp.field("field_len");
    for (const FieldRow& f : fields) {
        temp.append_blank();
        temp.replace(field_name, f.name);
        temp.replace(field_type, f.type);
        if (std::string(f.type) != "m") temp.replace(field_len, static_cast<double>(f.len));
    }
}

}  // namespace

std::vector<rt::FieldDef> record_table_layout(std::string_view table) {
    for (const Layout& layout : layouts()) {
        for (const char* name : layout.tables) {
            if (table != name) continue;
            std::vector<rt::FieldDef> fields;
            for (const FieldRow& f : layout.fields) {
                const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type[0])));
                fields.push_back({f.name, type, type == 'M' ? 10 : f.len, 0, 0});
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
        for (const Layout& layout : layouts())
            for (const char* table : layout.tables) rt.current().not_made(rt::Runtime::dbf_name(table));
        rt.clear_all();
        return;
    }

    bool first = true;
    for (const Layout& layout : layouts()) {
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
            const char* table = layout.tables[i];
            if (layout.erase_first) rt::erase(rt::Runtime::dbf_name(table));
            rt.create_from_structure(table);
        }
    }

    rt::erase("temp.dbf");
    rt.clear_all();
}

}  // namespace isi
