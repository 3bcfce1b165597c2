// The pre-pass: "data.txt" rewritten, 100 bytes at a time, into "data2.txt"
// with CR LF line breaks, without the bytes 0xFE and 0xFF, and with every
// stretch of a whole chunk without a line feed cut behind the marker "|||".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/alert.hpp"
#include "runtime/files.hpp"

namespace isi {

// Bytes per chunk: the unit in which the export is read and normalised.
inline constexpr std::size_t chunk_size = 100;

// Normalises one chunk: `got` bytes (at most chunk_size) that a read of a
// whole chunk returned, `first` for the file's first chunk. Appends to `out`
// the bytes to write for it. A chunk with fewer than chunk_size bytes is the
// last one.
void normalise_chunk(const char* bytes, std::size_t got, bool first, std::string& out);

// The whole input normalised as the pre-pass writes it (tests, fuzzing).
std::string normalise(std::string_view input);

// "data.txt" normalised as the pre-pass writes it into "data2.txt", made
// chunk by chunk while it is read, so that it can also be looked at without
// writing anything. A file that cannot be opened or read gives its alert here
// and reads as ending where it failed; the alert comes once per run however
// often the file is read.
class NormalisedExport {
public:
    explicit NormalisedExport(rt::Alerter& alerter);

    // Appends the next chunk's bytes to `out`; false once the last is out.
    bool next(std::string& out);
    // Up to `n` bytes of the normalised text into `buf`; 0 at its end.
    std::size_t read(char* buf, std::size_t n);

private:
    std::size_t next_chunk(const char*& bytes);
    void refill();

    rt::LowFile file_;
    rt::Alerter& alerter_;
    std::vector<char> buf_;   // read ahead in large blocks
    std::size_t pos_ = 0, end_ = 0;
    bool at_end_ = false;
    bool first_ = true, done_ = false;
    std::string made_;   // normalised, not yet handed out by read()
    std::size_t made_at_ = 0;
};

}  // namespace isi
