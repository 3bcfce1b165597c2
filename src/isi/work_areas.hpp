// The work areas of the import, named once. A number stands for what a
// phase keeps there, and several phases keep different tables in the same
// area: each name says which table in which phase. The phase table in
// phases.hpp states with these names what each phase finds and leaves open.
// (The overlay after the import names its own three areas in
// vantorel/steps.hpp.)
#pragma once

namespace isi {

// Area 1.
inline constexpr int data_area = 1;       // load_lines to cited_references: the line table `data`
inline constexpr int list_area = 1;       // keyword_lists: `au` as the model, then `de`, `id`, `wc` filled
inline constexpr int category_area = 1;   // sc09: the structure table `temp`, then `wc10`
inline constexpr int record_area = 1;     // abstract_file, batch_file: `core` read record by record

// Area 2.
inline constexpr int core_area = 2;            // pass1 to keyword_lists: `core`
inline constexpr int category_rows_area = 2;   // sc09: `wc`, counted into `wc10`
inline constexpr int first_author_area = 2;    // batch_file: `au` ordered by record key

// Area 3.
inline constexpr int authors_area = 3;        // pass2: `au`, filled
inline constexpr int author_links_area = 3;   // address phase: `csau`, filled

// Area 4.
inline constexpr int full_names_area = 4;   // pass2: `af`, filled, then ordered by name

// Area 5.
inline constexpr int emails_area = 5;      // pass2: `em`, filled
inline constexpr int addresses_area = 5;   // address phase, countries: `cs`

// Area 6.
inline constexpr int references_area = 6;   // cited_references: `cr`, filled

// Areas 8 and 9: the author lists that the address phase seeks names in.
inline constexpr int full_name_keys_area = 8;    // address phase: `af` ordered by `au8`
inline constexpr int short_name_keys_area = 9;   // address phase: `au` ordered by `au9`

}  // namespace isi
