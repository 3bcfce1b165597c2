// make_export N_RECORDS OUT_FILE [--seed S]: writes a synthetic Web of
// Science "Plain text" export of N records (see export_generator.hpp).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "export_generator.hpp"

namespace {

// Only a whole string of decimal digits passes. The empty string is refused first, because
// strtoull would otherwise leave end at its start and report success.
bool parse_count(const char* text, std::uint64_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // errno is set when the value exceeds 64 bits, *end rejects trailing text such as "10k", and
    // the leading minus is refused because strtoull would wrap "-1" to a huge count.
    if (errno != 0 || *end != '\0' || text[0] == '-') return false;
    value = v;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: make_export N_RECORDS OUT_FILE [--seed S] [--bom] [--no-header] [--no-ef]\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t records = 0;
    const char* out = nullptr;
    exportgen::Options options;
    int positional = 0;
    // Flags may appear anywhere among the arguments. The first other argument is the record count,
    // the second the output path, and a third is an error.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seed") == 0) {
            if (i + 1 >= argc || !parse_count(argv[++i], options.seed)) return usage();
        } else if (std::strcmp(argv[i], "--bom") == 0) {
            options.bom = true;
        } else if (std::strcmp(argv[i], "--no-header") == 0) {
            options.header = false;
        } else if (std::strcmp(argv[i], "--no-ef") == 0) {
            options.end_line = false;
        } else if (positional == 0) {
            if (!parse_count(argv[i], records)) return usage();
            ++positional;
        } else if (positional == 1) {
            out = argv[i];
            ++positional;
        } else {
            return usage();
        }
    }
    // Zero records is allowed, since parse_count accepts "0".
    if (positional != 2) return usage();
    if (!exportgen::write_export_file(out, records, options)) {
        // errno is whatever the failed file call left behind.
        std::fprintf(stderr, "make_export: cannot write %s: %s\n", out, std::strerror(errno));
        return 1;
    }
    return 0;
}
