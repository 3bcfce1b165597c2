// The layouts of the record tables, as `generate` creates them.
#pragma once
#include <string_view>
#include <vector>

#include "runtime/table.hpp"

namespace isi {

// The fields of the record table TABLE ("cr", "core" ...) in their order;
// empty for a name that is not one of them. A memo field's width is the one
// the table engine gives it.
std::vector<rt::FieldDef> record_table_layout(std::string_view table);

}  // namespace isi
