// Procedure `csau`: links the authors named in one bracketed author list of
// an address line to their positions in the record's author list, one row of
// `csau` per match.
#pragma once
#include <string>
#include <string_view>

#include "isi/record_tables.hpp"
#include "runtime/runtime.hpp"

namespace isi {

// `vcsau` is the address text before its first "]" (the "[" first when the
// address opens with the list), names separated by ";"; `vnr` the record key
// and `n` the address number. Expects the full names `af` open in
// full_name_keys_area ordered by `au8` and the short names `au` in
// short_name_keys_area ordered by `au9`, each keyed by `author_key`, and
// `csau` in author_links_area (work_areas.hpp). Returns with addresses_area
// selected; `data` is not touched.
void csau(rt::Runtime& rt, std::string_view vcsau, std::string_view vnr, int n);

// The fields that `csau` reads and writes in the three tables, looked up
// once where the tables are opened; the same procedure with them.
struct AuthorLinkFields {
    rt::Fld full_aunr, short_aunr;   // `aunr` of `af` and `au`
    rt::Fld csnr, afnr, nr;          // of `csau`
};
AuthorLinkFields author_link_fields(rt::Runtime& rt);
void csau(rt::Runtime& rt, const AuthorLinkFields& fields, std::string_view vcsau, std::string_view vnr, int n);

// The key of `au8` (`upper` false) and `au9` (`upper` true) over a row of `af`
// or `au`: the name (upper-cased for `au9`) at its field's width, then the
// record key. A seek compares the name alone, over at most that width; the
// record key after it lets a second seek reach one record's rows of a name.
std::string author_key(const rt::Table& t, rt::Fld au, rt::Fld nr, bool upper);
// A name and a record key as `af` and `au` hold them (one layout).
inline constexpr int name_width = record_field_width("af", "au");
inline constexpr int record_key_width = record_field_width("af", "nr");
inline constexpr int author_key_width = name_width + record_key_width;

}  // namespace isi
