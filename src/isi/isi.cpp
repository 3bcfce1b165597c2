#include "isi/isi.hpp"

namespace isi {

void isi(rt::Runtime& rt) { rt.clear_all(); }

}  // namespace isi
