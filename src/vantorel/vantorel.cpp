#include "vantorel/vantorel.hpp"

#include "isi/isi.hpp"

namespace vantorel {

void vantorel(rt::Runtime& rt) {
    isi::isi(rt);
    rt.clear_all();
}

}  // namespace vantorel
