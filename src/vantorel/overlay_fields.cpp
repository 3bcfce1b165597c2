// Table access shared by the steps of the overlay.
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

rt::Table& open_in(rt::Runtime& rt, int area, std::string_view name) {
    rt.select(area);
    return rt.use(name);
}

std::string field_number_text(const rt::Table& t, rt::Fld f) {
    if (!f.valid()) return {};
    const rt::FieldDef& def = t.fields()[std::size_t(f.index)];
    return rt::number_text_trim(t.num(f), def.width, def.dec);
}

}  // namespace vantorel
