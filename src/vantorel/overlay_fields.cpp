// Field access shared by the steps that read the base map's copy `overlay`.
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

// 'F' (floating) fields of later dBASE writers read as numbers too.
bool has_type(char field_type, char wanted) {
    if (wanted == 'N') return field_type == 'N' || field_type == 'F';
    return field_type == wanted;
}

}  // namespace

rt::Fld typed_field(rt::Table& t, std::string_view name, char type) {
    const rt::Fld f = t.field(name);
    if (!f.valid()) return f;
    if (!has_type(t.fields()[f.index].type, type)) {
        rt::raise(t.alerter(),
                  {"Type mismatch: field " + rt::upper(name) + " is not " +
                       (type == 'N' ? "numeric" : "character"),
                   t.path()});
        return rt::Fld{};
    }
    return f;
}

std::string field_number_text(const rt::Table& t, rt::Fld f) {
    if (!f.valid()) return {};
    const rt::FieldDef& def = t.fields()[f.index];
    return rt::number_text_trim(t.num(f), def.width, def.dec);
}

}  // namespace vantorel
