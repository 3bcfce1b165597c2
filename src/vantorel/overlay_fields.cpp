// Field access shared by the steps that read the base map's copy `overlay`.
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

rt::Fld typed_field(rt::Table& t, std::string_view name, char type) {
    const rt::Fld f = t.field(name);
    if (!f.valid()) return f;
    if (t.fields()[f.index].type != type) {
        rt::raise(t.alerter(),
                  {"Data type mismatch: field " + rt::upper(name) + " is not " +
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
