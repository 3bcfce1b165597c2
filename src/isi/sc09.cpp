// Phase 11, procedure `sc09`: the subject-category counts, then the batch file.
#include "isi/sc09.hpp"

#include "isi/phases.hpp"

namespace isi {

void sc09(rt::Runtime& rt) {
    subject_category_counts(rt);
    batch_file(rt);
}

}  // namespace isi
