// The pre-pass: "data.txt" rewritten, 100 bytes at a time, into "data2.txt"
// with CR LF line breaks, without the bytes 0xFE and 0xFF, and with every
// stretch of a whole chunk without a line feed cut behind the marker "|||".
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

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

}  // namespace isi
