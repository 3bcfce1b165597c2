// The layouts of the record tables, written once: `generate` creates the
// tables from them, the phases cut what they store to the widths given here,
// and tests and benchmarks make their fixtures from them.
#pragma once
#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace isi {

// One field of a layout as `generate` writes it into the structure table:
// the type in lower case, and the width (the memo's is the table engine's
// own 10, which the structure table does not carry).
struct LayoutField {
    std::string_view name;
    char type;   // 'c', 'n' or 'm'
    int width;
};

// A layout and the tables made from it, in creation order.
struct RecordLayout {
    std::span<const LayoutField> fields;
    std::span<const std::string_view> tables;
    bool erase_first;   // each table's file erased just before it is made
};

namespace layout {

inline constexpr LayoutField line_fields[]{{"data", 'c', 210}, {"fieldn", 'c', 3}};
inline constexpr std::string_view line_tables[]{"data"};

inline constexpr LayoutField name_list_fields[]{{"nr", 'c', 8}, {"au", 'c', 80}, {"aunr", 'n', 4}};
inline constexpr std::string_view name_list_tables[]{"au", "af", "em"};

inline constexpr LayoutField address_fields[]{{"nr", 'c', 8}, {"csnr", 'n', 6}, {"cs", 'c', 254}, {"country", 'c', 80}};
inline constexpr std::string_view address_tables[]{"cs"};

inline constexpr LayoutField reference_fields[]{
    {"nr", 'c', 8}, {"cr", 'c', 90}, {"journalcr", 'c', 40}, {"doi", 'c', 90}};
inline constexpr std::string_view reference_tables[]{"cr"};

inline constexpr LayoutField core_fields[]{
    {"nr", 'c', 8},    {"ti", 'c', 254}, {"so", 'c', 154},  {"la", 'c', 10},    {"dt", 'c', 50},
    {"ab", 'm', 10},   {"sn", 'c', 15},  {"pu", 'c', 50},   {"tc", 'n', 6},     {"bp", 'c', 10},
    {"ep", 'c', 10},   {"pg", 'c', 3},   {"j9", 'c', 40},   {"py", 'c', 10},    {"pd", 'c', 10},
    {"vl", 'c', 10},   {"is", 'c', 5},   {"ut", 'c', 30},   {"rp", 'c', 254},   {"de", 'c', 254},
    {"nref", 'n', 5},  {"wc", 'c', 254}, {"sc", 'c', 254},  {"id", 'c', 254},   {"fu", 'c', 254},
    {"fx", 'c', 254},  {"pmid", 'c', 20}};
inline constexpr std::string_view core_tables[]{"core"};

inline constexpr LayoutField link_fields[]{{"nr", 'c', 8}, {"afnr", 'n', 6}, {"csnr", 'n', 6}};
inline constexpr std::string_view link_tables[]{"csau"};

}  // namespace layout

// The layouts of the record tables, in the order `generate` makes them.
inline constexpr std::array<RecordLayout, 6> record_layouts{{
    {layout::line_fields, layout::line_tables, true},
    {layout::name_list_fields, layout::name_list_tables, true},
    {layout::address_fields, layout::address_tables, true},
    {layout::reference_fields, layout::reference_tables, true},
    {layout::core_fields, layout::core_tables, true},
    // The creation itself replaces an existing csau.dbf.
    {layout::link_fields, layout::link_tables, false},
}};

// The field `field` of the record table `table` as its layout declares it.
// Throws std::logic_error for a name of neither; where a constant is needed,
// a wrong name does not compile.
constexpr const LayoutField& record_field(std::string_view table, std::string_view field) {
    for (const RecordLayout& l : record_layouts) {
        if (std::find(l.tables.begin(), l.tables.end(), table) == l.tables.end()) continue;
        for (const LayoutField& f : l.fields)
            if (f.name == field) return f;
    }
    throw std::logic_error("no field " + std::string(field) + " in record table " + std::string(table));
}
constexpr int record_field_width(std::string_view table, std::string_view field) {
    return record_field(table, field).width;
}

// The fields of `data`, `au`, `af`, `em`, `cs`, `cr`, `core` or `csau` as
// `generate` creates them (a memo field 10 wide). Throws std::logic_error for
// any other name.
std::vector<rt::FieldDef> record_table_layout(std::string_view table);

// A field of a record table, looked up in the open table, with the width its
// layout gives it: a text is stored through it cut to that width, so that a
// text longer than the field is cut without the too-long alert.
struct CutField {
    rt::Fld fld;
    std::size_t width = 0;

    std::string_view cut(std::string_view text) const { return text.substr(0, width); }
    void store(rt::Table& t, std::string_view text) const { t.replace(fld, cut(text)); }
};
// `field` of `t`, an open `table` (the field's alert, as Table::field gives
// it, when it has no such field).
inline CutField cut_field(rt::Table& t, std::string_view table, std::string_view field) {
    return {t.field(field), static_cast<std::size_t>(record_field_width(table, field))};
}

// The `csnr` of the row of `cs` that holds a record's reprint address (its
// author addresses are numbered from 1).
inline constexpr double reprint_number = 999;

// True for a record key of blanks: the record's `core` row was lost to a
// write fault the user ignored, so the key tells it from no other such
// record, and rows of it are matched with nothing by key.
inline bool keyless(std::string_view nr) { return nr.find_first_not_of(' ') == std::string_view::npos; }

// Every `journalcr` ends before its first run of three blanks: the name up
// to the run's first blank. Of a stored value (filled with blanks) a run in
// the fill changes nothing: only a run before its last non-blank cuts, and
// a name without one comes back as it is.
inline std::string_view cut_journal(std::string_view journal) {
    const std::string_view text = rt::trim_right_view(journal);
    const std::size_t run = text.find("   ");
    return run == std::string_view::npos ? journal : text.substr(0, run + 1);
}

}  // namespace isi
