// Helpers shared by the benchmarks: a scratch working directory under /tmp,
// peak memory readings and a silent console like the one of a scripted run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/console.hpp"
#include "runtime/runtime.hpp"

namespace benchsupport {

// A fresh directory under /tmp (or under $VANTOREL_BENCH_DIR, e.g. /dev/shm
// to leave the disk out), made the working directory while it lives (the
// phases work on relative file names); removed with everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const char* label);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// Peak resident memory of this process so far, in bytes (getrusage).
std::uint64_t peak_rss_bytes();
// Starts a new peak measurement where the kernel allows it (Linux resets
// the high-water mark on "5" in /proc/self/clear_refs); false when not.
bool reset_peak_rss();

// The console of a scripted run with an empty standard input: texts and the
// alert go to /dev/null, every key wait sees end of input (an alert means Abort).
class SilentConsole {
public:
    SilentConsole();
    ~SilentConsole();
    rt::Console& console() { return *console_; }

private:
    std::FILE* in_;
    std::FILE* out_;
    std::unique_ptr<rt::Console> console_;
};

// Writes a base map `path` of `journals` records with the twelve fields the
// overlay reads (id, citedj, title, x, y, weight, npubl, cluster, blondel,
// red, blue, green). The generator's journal pool comes first, so references
// of a synthetic export find their journals; the rest are made-up names.
void write_base_map(rt::Alerter& alerter, const std::string& path, int journals);

// A set-up step that must work: the benchmark stops with a message if not.
inline void require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark set-up failed: cannot %s\n", what);
    std::exit(1);
}

// This process's I/O so far, from /proc/self/io: bytes passed through
// read/write system calls (rchar, wchar: page cache included; reads through
// a memory map are not counted) and bytes the storage read or was sent
// (read_bytes, write_bytes). Zero where the file is missing.
struct ProcIo {
    std::uint64_t rchar = 0, wchar = 0, read_bytes = 0, write_bytes = 0;
};
ProcIo proc_io();

// Total size of the regular files in `dir`.
std::uint64_t directory_bytes(const std::filesystem::path& dir);

}  // namespace benchsupport
