/*
 * Implements the benchmark helpers declared in support.hpp: the scratch working directory, peak
 * memory readings from getrusage and /proc, a console over /dev/null, I/O counters and directory
 * sizes. write_base_map creates a twelve-field table, reopens it and appends one row per journal.
 * The first names come from the generator's journal pool, so references in a synthetic export find
 * their journals.
 */
#include "support.hpp"

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "export_generator.hpp"
#include "runtime/table.hpp"
#include <stdexcept>

namespace benchsupport {

// old_ is declared before dir_, so the old working directory is saved before anything changes.
// mkdtemp rewrites the XXXXXX in place, so it needs a writable buffer. On failure it throws before
// the directory is changed.
ScratchDir::ScratchDir(const char* label) : old_(std::filesystem::current_path()) {
    const char* base = std::getenv("VANTOREL_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vantorel-bench-" + label + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
}

// This uses the error_code overloads so the destructor never throws. It returns to old_ first so
// the process is not left inside a removed directory.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
}

std::uint64_t peak_rss_bytes() {
    rusage u{};
    // The result of getrusage is not checked; on failure u stays zeroed and the reading is 0.
    getrusage(RUSAGE_SELF, &u);
    return static_cast<std::uint64_t>(u.ru_maxrss) * 1024;   // ru_maxrss is in KiB
}

bool reset_peak_rss() {
    std::ofstream f("/proc/self/clear_refs");
    // A missing or unwritable file, as outside Linux, gives false.
    if (!f) return false;
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

SilentConsole::SilentConsole()
    : in_(std::fopen("/dev/null", "r")), out_(std::fopen("/dev/null", "w")) {
    if (!in_ || !out_) throw std::runtime_error("cannot open /dev/null");
    // The console is built only after both /dev/null streams have opened.
    console_ = std::make_unique<rt::Console>(rt::make_stream_device(in_, out_, out_));
}

SilentConsole::~SilentConsole() {
    // The console is destroyed before the streams it writes to are closed.
    console_.reset();
    std::fclose(in_);
    std::fclose(out_);
}

void write_base_map(rt::Alerter& alerter, const std::string& path, int journals) {
    benchsupport::require(rt::Table::create(alerter, path,
                      {{"id", 'N', 5, 0, 0},      {"citedj", 'C', 20, 0, 0}, {"title", 'C', 100, 0, 0},
                       {"x", 'N', 9, 4, 0},       {"y", 'N', 9, 4, 0},       {"weight", 'N', 6, 2, 0},
                       {"npubl", 'N', 7, 0, 0},   {"cluster", 'N', 4, 0, 0}, {"blondel", 'N', 4, 0, 0},
                       {"red", 'N', 3, 0, 0},     {"blue", 'N', 3, 0, 0},    {"green", 'N', 3, 0, 0}}), "a table could not be made");
    rt::Table t(alerter);
    benchsupport::require(t.open(path), "open a table");
    const rt::Fld id = t.field("id"), citedj = t.field("citedj"), title = t.field("title"), x = t.field("x"),
                  y = t.field("y"), weight = t.field("weight"), npubl = t.field("npubl"),
                  cluster = t.field("cluster"), blondel = t.field("blondel"), red = t.field("red"),
                  blue = t.field("blue"), green = t.field("green");
    const auto& pool = exportgen::journal_pool();
    // The fixed seed gives the same coordinates on every run; the step wraps modulo 2^64.
    std::uint64_t state = 12345;
    auto coordinate = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 24 bits over 2^24 give [0, 1), which is then scaled to [-1, 1). For example,
        // state>>40 = 2^23 gives 0.5, which becomes 0.0.
        return static_cast<double>(state >> 40) / static_cast<double>(1ULL << 24) * 2.0 - 1.0;
    };
    for (int i = 1; i <= journals; ++i) {
        std::string name;
        if (static_cast<std::size_t>(i) <= pool.size()) {
            // This is cut to 20 bytes to fit the width of citedj.
            name = pool[static_cast<std::size_t>(i) - 1].substr(0, 20);
        } else {
            name = "SYNTH J ";
            // For i = 7, 100007 gives "00007", so the name is "SYNTH J 00007"; up to 99999 the
            // number keeps five digits.
            name += std::to_string(100000 + i).substr(1);
        }
        std::string full = "JOURNAL OF ";
        full += name;
        // Each replace below writes into this newly appended row.
        t.append_blank();
        t.replace(id, static_cast<double>(i));
        t.replace(citedj, name);
        t.replace(title, full);
        t.replace(x, coordinate());
        t.replace(y, coordinate());
        t.replace(weight, 0.0);
        t.replace(npubl, 0.0);
        // Gives values 1 to 20; for example, i = 20 gives 1.
        t.replace(cluster, static_cast<double>(1 + i % 20));
        t.replace(blondel, static_cast<double>(1 + i % 20));
        // For i = 1 this gives red 37, blue 91 and green 53, each in 0 to 255.
        t.replace(red, static_cast<double>(i * 37 % 256));
        t.replace(blue, static_cast<double>(i * 91 % 256));
        t.replace(green, static_cast<double>(i * 53 % 256));
    }
    t.close();
}

ProcIo proc_io() {
    ProcIo io;
    std::ifstream f("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    // Each line holds "name: value". Reading stops at the end or at the first pair that fails to
    // parse, and unknown names are skipped.
    while (f >> name >> value) {
        if (name == "rchar:") io.rchar = value;
        else if (name == "wchar:") io.wchar = value;
        else if (name == "read_bytes:") io.read_bytes = value;
        else if (name == "write_bytes:") io.write_bytes = value;
    }
    return io;
}

std::uint64_t directory_bytes(const std::filesystem::path& dir) {
    std::uint64_t total = 0;
    // Only the top level is counted, without descending into subdirectories. The iterator throws
    // if dir cannot be read.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace benchsupport
