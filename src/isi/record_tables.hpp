// The layouts of the record tables, written once where `generate` creates
// the tables from them; tests and benchmarks make their fixtures from them.
#pragma once
#include <string_view>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace isi {

// The fields of `data`, `au`, `af`, `em`, `cs`, `cr`, `core` or `csau` as
// `generate` creates them (a memo field 10 wide). Throws std::logic_error for
// any other name.
std::vector<rt::FieldDef> record_table_layout(std::string_view table);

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
