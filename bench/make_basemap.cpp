// make_basemap N_JOURNALS OUT_FILE: writes a base map with the twelve fields
// the overlay reads, the synthetic export's journal pool first (see
// support.hpp), for whole-program runs on synthetic exports.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) <= 0 || std::atoi(argv[1]) > 99999) {
        std::fprintf(stderr, "usage: make_basemap N_JOURNALS(1-99999) OUT_FILE\n");
        return 64;
    }
    rt::Console console(rt::make_stream_device(stdin, stdout, stderr));
    try {
        benchsupport::write_base_map(console, argv[2], std::atoi(argv[1]));
    } catch (const rt::AbortRun&) {
        return 2;
    }
    return 0;
}
