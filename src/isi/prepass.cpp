// Phase 1: "data.txt" -> "data2.txt", one 100-byte chunk at a time.
//
// The chunks are what decide where a long line is cut, so their boundaries
// must be exactly every 100 bytes of the input. The files themselves are read
// and written through large buffers; only the chunk logic sees 100 bytes.
#include "isi/prepass.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "isi/phases.hpp"
#include "runtime/files.hpp"

namespace isi {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr std::size_t io_buffer = 1 << 16;
// What follows a chunk without a line feed: the marker, a line break and the
// three blanks that open the continuation line.
constexpr std::string_view cut_line = "|||\r\n   ";

bool starts_with_bom(const char* bytes, std::size_t got) {
    return got >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
           static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF;
}

// Collects the output and writes it in large blocks. The first write that
// falls short raises the alert; once ignored, later failures pass silently
// and the file keeps what reached it.
class BufferedOut {
public:
    BufferedOut(rt::LowFile& file, rt::Alerter& alerter) : file_(file), alerter_(alerter) {
        pending_.reserve(io_buffer + 2 * chunk_size + 16);
    }
    std::string& pending() { return pending_; }
    void flush_if_full() {
        if (pending_.size() >= io_buffer) flush();
    }
    void flush() {
        if (pending_.empty()) return;
        const std::size_t n = file_.write(pending_);
        const bool short_write = n < pending_.size();
        pending_.clear();
        if (short_write && file_.valid()) alert();
    }
    // Closes the file; a failure that only the close reports (a delayed
    // write on some file systems) alerts too, unless a write already did.
    void close() {
        const bool was_open = file_.valid();
        file_.close();
        if (was_open && file_.failed()) alert();
    }

private:
    void alert() {
        if (alerted_) return;
        alerted_ = true;
        rt::raise_file_fault(alerter_, {"Write error (disk full?)", "data2.txt"}, file_.error());
    }

    rt::LowFile& file_;
    rt::Alerter& alerter_;
    std::string pending_;
    bool alerted_ = false;
};

// True when one of the eight bytes of `w` is zero.
constexpr bool has_zero_byte(std::uint64_t w) {
    return ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) != 0;
}

// A whole chunk without CR, 0xFE and 0xFF (nearly every chunk of an export
// with LF line breaks): nothing is dropped and no CR pairs, so only LF -> CR LF.
// Tested eight bytes at a time (the last word overlaps the one before).
bool plain_chunk(const char* bytes, std::size_t got, bool first) {
    if (got < chunk_size || (first && starts_with_bom(bytes, got))) return false;
    constexpr std::uint64_t ones = 0x0101010101010101u;
    for (std::size_t i = 0; i < chunk_size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + std::min(i, chunk_size - 8), 8);
        // CR; 0xFE or 0xFF (the byte with its lowest bit set is 0xFF).
        if (has_zero_byte(w ^ (ones * static_cast<unsigned char>(CR))) || has_zero_byte(~(w | ones))) return false;
    }
    return true;
}

void normalise_plain_chunk(const char* bytes, std::string& out) {
    const char* at = bytes;
    const char* const end = bytes + chunk_size;
    bool has_lf = false;
    while (const char* lf = static_cast<const char*>(std::memchr(at, LF, static_cast<std::size_t>(end - at)))) {
        out.append(at, lf);
        out.append("\r\n");
        at = lf + 1;
        has_lf = true;
    }
    out.append(at, end);
    if (!has_lf) out.append(cut_line);
}

}  // namespace

void normalise_chunk(const char* bytes, std::size_t got, bool first, std::string& out) {
    if (plain_chunk(bytes, got, first)) {
        normalise_plain_chunk(bytes, out);
        return;
    }
    // The chunk as read, filled up with blanks to 100 characters, without the
    // bytes 0xFF and 0xFE; a byte-order mark in front of the file goes too.
    char buffer[chunk_size];
    std::size_t n = 0;
    const std::size_t from = (first && starts_with_bom(bytes, got)) ? 3 : 0;
    for (std::size_t i = from; i < chunk_size; ++i) {
        const char c = i < got ? bytes[i] : ' ';
        const auto u = static_cast<unsigned char>(c);
        if (u != 0xFF && u != 0xFE) buffer[n++] = c;
    }
    // A CR ending a chunk that lost nothing: its LF opens the next chunk and
    // becomes CR LF there.
    if (n == chunk_size && buffer[n - 1] == CR) --n;

    // LF -> CR LF, then CR CR -> CR scanning from the left (a replaced pair is
    // not looked at again). Both at once: a CR is held back until the next
    // character shows whether it pairs with a CR.
    char piece[2 * chunk_size + 8];
    std::size_t m = 0;
    bool has_lf = false;
    bool held_cr = false;
    auto put = [&](char c) {
        if (held_cr) {
            held_cr = false;
            piece[m++] = CR;
            if (c == CR) return;   // CR CR -> CR
        } else if (c == CR) {
            held_cr = true;
            return;
        }
        piece[m++] = c;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (buffer[i] == LF) {
            has_lf = true;
            put(CR);
            put(LF);
        } else {
            put(buffer[i]);
        }
    }
    if (held_cr) piece[m++] = CR;

    // A chunk without a line feed: cut, the rest continues behind three blanks.
    if (!has_lf) {
        std::memcpy(piece + m, cut_line.data(), cut_line.size());
        m += cut_line.size();
    }
    // The last chunk goes out without its trailing blanks.
    if (got < chunk_size) {
        while (m > 0 && piece[m - 1] == ' ') --m;
    }
    out.append(piece, m);
}

std::string normalise(std::string_view input) {
    std::string out;
    std::size_t at = 0;
    bool first = true;
    for (;;) {
        const std::size_t got = std::min(chunk_size, input.size() - at);
        normalise_chunk(input.data() + at, got, first, out);
        first = false;
        at += got;
        if (got < chunk_size) return out;
    }
}

NormalisedExport::NormalisedExport(rt::Alerter& alerter) : alerter_(alerter), buf_(io_buffer) {
    if (!file_.open_read("data.txt"))
        rt::raise_file_fault(alerter_, {"Cannot open the file: " + file_.open_error(), "data.txt"});
}

// Points `bytes` at the next chunk of the input; returns its length (less
// than chunk_size: the last). A read that fails ends the file there.
std::size_t NormalisedExport::next_chunk(const char*& bytes) {
    if (end_ - pos_ < chunk_size && !at_end_) refill();
    const std::size_t got = std::min(chunk_size, end_ - pos_);
    bytes = buf_.data() + pos_;
    pos_ += got;
    return got;
}

void NormalisedExport::refill() {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    while (end_ < buf_.size()) {
        const std::size_t n = file_.read(buf_.data() + end_, buf_.size() - end_);
        if (n == 0) {
            at_end_ = true;
            if (file_.valid() && file_.failed()) rt::raise_file_fault(alerter_, {"Read error", "data.txt"});
            return;
        }
        end_ += n;
    }
}

bool NormalisedExport::next(std::string& out) {
    if (done_) return false;
    const char* bytes = nullptr;
    const std::size_t got = next_chunk(bytes);
    normalise_chunk(bytes, got, first_, out);
    first_ = false;
    done_ = got < chunk_size;
    return true;
}

std::size_t NormalisedExport::read(char* buf, std::size_t n) {
    std::size_t given = 0;
    while (given < n) {
        if (made_at_ == made_.size()) {
            made_.clear();
            made_at_ = 0;
            if (!next(made_)) break;
            continue;
        }
        const std::size_t k = std::min(n - given, made_.size() - made_at_);
        std::memcpy(buf + given, made_.data() + made_at_, k);
        given += k;
        made_at_ += k;
    }
    return given;
}

void prepass(rt::Runtime& rt) {
    NormalisedExport in(rt.con);   // its alerts before data2.txt goes
    rt::erase("data2.txt");
    rt::LowFile outfile;
    if (!outfile.create("data2.txt"))
        rt::raise_file_fault(rt.con, {"Cannot create the file: " + outfile.open_error(), "data2.txt"}, outfile.error());

    BufferedOut out(outfile, rt.con);
    while (in.next(out.pending())) out.flush_if_full();
    out.flush();
    out.close();
}

}  // namespace isi
