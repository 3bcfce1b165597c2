// Procedure `csau`: links the authors named in one bracketed author list of
// an address line to their positions in the record's author list, one row of
// `csau` per match.
#pragma once
#include <string>
#include <string_view>

#include "runtime/runtime.hpp"

namespace isi {

// `vcsau` is the address text before its first "]" (the "[" first when the
// address opens with the list), names separated by ";"; `vnr` the record key
// and `n` the address number. Expects the full names `af` open in work area 8
// ordered by `au8` and the short names `au` in area 9 ordered by `au9`, each
// keyed by `author_key`, and `csau` in area 3. Returns with work area 5
// selected; `data` is not touched.
void csau(rt::Runtime& rt, std::string_view vcsau, std::string_view vnr, int n);

// The fields that `csau` reads and writes in the three tables, looked up
// once where the tables are opened; the same procedure with them.
struct AuthorLinkFields {
    rt::Fld full_aunr, short_aunr;   // `aunr` of `af` (area 8) and `au` (area 9)
    rt::Fld csnr, afnr, nr;          // of `csau` (area 3)
};
AuthorLinkFields author_link_fields(rt::Runtime& rt);
void csau(rt::Runtime& rt, const AuthorLinkFields& fields, std::string_view vcsau, std::string_view vnr, int n);

// The key of `au8` (`upper` false) and `au9` (`upper` true) over a row of `af`
// or `au`: the name (upper-cased for `au9`), 80 wide, then the record key.
// A seek compares the name alone, over at most its 80 characters; the
// record key after it lets a second seek reach one record's rows of a name.
std::string author_key(const rt::Table& t, rt::Fld au, rt::Fld nr, bool upper);
inline constexpr int author_key_width = 88;

}  // namespace isi
