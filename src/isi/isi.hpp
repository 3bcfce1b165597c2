// The record import: turns "data.txt" into the record tables and text files.
#pragma once
#include "runtime/runtime.hpp"

namespace isi {

// The import driver: start screen, file test with the retry dialogue, then the
// phases in order. Returns at once (console output still on) on a give-up.
void isi(rt::Runtime& rt);

}  // namespace isi
