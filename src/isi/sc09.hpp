// Procedure `sc09`, the import's last phase, in its two steps.
#pragma once
#include "runtime/runtime.hpp"

namespace isi {

// The table `wc10` of the subject categories with the number of `wc`
// rows that name each, and its vector file "wc10.vec"; ends with clear-all.
void subject_category_counts(rt::Runtime& rt);
// "batch.txt": source, year, volume, first page, first author and key of
// every record, one line each; ends with clear-all.
void batch_file(rt::Runtime& rt);

}  // namespace isi
