// The phases of the import, in the order the driver runs them. Each one
// opens what it needs; they hand over only through files on disk.
#pragma once
#include "runtime/runtime.hpp"

namespace isi {

void prepass(rt::Runtime& rt);           // 1: "data.txt" -> "data2.txt"
void generate(rt::Runtime& rt);          // 2: the eight empty record tables
void load_lines(rt::Runtime& rt);        // 3: "data2.txt" -> line table `data`
void pass1(rt::Runtime& rt);             // 4: one `core` row per record
void pass2(rt::Runtime& rt);             // 5: multi-line fields, author lists
void address_phase(rt::Runtime& rt);     // 6: addresses and reprint address
void countries(rt::Runtime& rt);         // 7: countries, duplicate reprints
void cited_references(rt::Runtime& rt);  // 8: `cr` rows and the journal cut
void keyword_lists(rt::Runtime& rt);     // 9: `de`, `id`, `wc`
void abstract_file(rt::Runtime& rt);     // 10: "abstract.txt"
void sc09(rt::Runtime& rt);              // 11: `wc10`, "wc10.vec", "batch.txt"

}  // namespace isi
