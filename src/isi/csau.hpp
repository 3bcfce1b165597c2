// Procedure `csau`: links the authors named in one bracketed author list of
// an address line to their positions in the record's author list, one row of
// `csau` per match.
#pragma once
#include <string_view>

#include "runtime/runtime.hpp"

namespace isi {

// `vcsau` is the address text before its first "]" (the "[" first when the
// address opens with the list), names separated by ";"; `vnr` the record key
// and `n` the address number. Expects the full names `af` open in work area 8
// ordered by `au8` (the name as stored), the short names `au` in area 9
// ordered by `au9` (the name upper-cased) and `csau` in area 3. Returns with
// work area 5 selected; `data` is not touched.
void csau(rt::Runtime& rt, std::string_view vcsau, std::string_view vnr, int n);

}  // namespace isi
