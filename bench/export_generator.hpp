// Synthetic Web of Science "Plain text" exports for tests and benchmarks.
//
// Each record has the field mix of a real export: 5 authors (AU and AF), a
// title over two lines, keywords, a one-line abstract of about 1,500 bytes
// (longer than a 100-byte chunk, so the pre-pass cuts it), 3 addresses with
// bracketed author lists, a reprint address, e-mails, 40 cited references and
// the single-line fields. The cited references draw their journals from a
// fixed pool of a few hundred names, most cited first (a skewed, Zipf-like
// choice); some carry ", DOI ...", a few wrap their DOI onto the next line,
// some begin with a year, some run over 100 bytes, and a few write the
// journal in mixed case as newer exports do.
//
// The output is a pure function of the seed and the options: same bytes on
// every machine (an own random generator, no std:: distributions), LF line
// breaks, no byte-order mark unless asked for.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace exportgen {

struct Options {
    std::uint64_t seed = 1;
    bool header = true;      // "FN ..." and "VR 1.0" before the first record
    bool bom = false;        // a UTF-8 byte-order mark as the file's first bytes
    bool end_line = true;    // "EF" after the last record
    int authors = 5;
    int addresses = 3;
    int references = 40;
    int abstract_bytes = 1500;
};

// The cited journals, most cited first, as references name them (upper case,
// abbreviated). Fixed: the seed does not change it, so a base map can be made
// from it.
const std::vector<std::string>& journal_pool();

// Produces the export piece by piece; records are numbered from 1.
class Generator {
public:
    explicit Generator(const Options& options = {});

    // The bytes before the first record (byte-order mark, FN and VR lines).
    std::string header() const;
    // Appends the next record, from its "PT " line to the blank line after "ER".
    void record(std::string& out);
    // The bytes after the last record ("EF" and its line break).
    std::string footer() const;

private:
    std::uint64_t next();
    std::uint64_t below(std::uint64_t n);   // uniform in [0, n)
    double unit();                          // uniform in [0, 1)
    bool chance(int percent);
    const std::string& pick(const std::vector<std::string>& list);
    std::string words(std::size_t min_bytes);
    std::string initials();
    std::size_t journal_index();
    void reference(std::string& out, const std::string& lead);

    Options o_;
    std::uint64_t state_;
    std::uint64_t number_ = 0;
    std::vector<double> journal_cdf_;
};

// Writes an export of `records` records to `f`; returns the bytes written
// (fewer than the export's size when a write failed).
std::uint64_t write_export(std::FILE* f, std::uint64_t records, const Options& options = {});
// The same into a file (created or replaced); false when it cannot be written.
bool write_export_file(const std::string& path, std::uint64_t records, const Options& options = {});
// The same in memory, for small exports in tests.
std::string make_export(std::uint64_t records, const Options& options = {});

// Records needed for an export of about `bytes` bytes with these options
// (measured on a sample of records of the same seed).
std::uint64_t records_for_bytes(std::uint64_t bytes, const Options& options = {});

}  // namespace exportgen
