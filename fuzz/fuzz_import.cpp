// Fuzz target of the import's main road: any bytes as "data.txt" through the
// pre-pass, generate, the load of the line table, pass 1 and the cited
// references, as the driver runs them. The console is a stream over an empty
// input, so an alert means Abort; the run must then unwind cleanly.
//
// Besides crashes, hangs and sanitizer reports, two things are checked after
// each input: "data2.txt" holds exactly what the in-memory normalisation
// makes of the input (the buffered file I/O must not change a byte), and the
// line table has one row per line of "data2.txt".
//
// Built two ways: with clang and -fsanitize=fuzzer as a libFuzzer target, and
// with -DFUZZ_STANDALONE as a plain program that replays the inputs named on
// its command line (files, or directories of files), which is how the kept
// inputs in tests/fuzz-regressions/ run as a test.
#include <cstdint>
#include <string>
#include <string_view>

#include "isi/phases.hpp"
#include "isi/prepass.hpp"
#include "runtime/alert.hpp"
#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "runtime/table.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::fail;
using fuzz_support::read_file;
using fuzz_support::scratch;
using fuzz_support::Scratch;

// Lines of a file as the load counts them: a line ends at LF, and a last line
// without a line break counts too.
std::uint64_t line_count(const std::string& bytes) {
    std::uint64_t n = 0;
    for (char c : bytes) n += c == '\n';
    if (!bytes.empty() && bytes.back() != '\n') ++n;
    return n;
}

void run_import(rt::Runtime& rt, std::string_view input) {
    rt.clear_all();
    rt.con.console_output(false);
    isi::prepass(rt);
    if (read_file("data2.txt") != isi::normalise(input)) fail("data2.txt differs from the normalised input");

    isi::generate(rt);
    isi::load_lines(rt);
    rt.clear_all();   // the load leaves `data` open; its count is written at close
    {
        rt::Table data(rt.con);
        if (!data.open("data.dbf")) fail("no line table after the load");
        if (data.reccount() != line_count(read_file("data2.txt"))) fail("line table rows differ from data2.txt lines");
    }
    rt.exclusive(true);
    isi::pass1(rt);
    rt.clear_all();
    rt.exclusive(true);
    isi::cited_references(rt);
    rt.clear_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Scratch& s = scratch();
    s.enter();
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    fuzz_support::write_file("data.txt", input);
    {
        rt::Console console(rt::make_stream_device(s.in(), s.out(), s.out()));
        rt::Runtime rt(console);
        try {
            run_import(rt, input);
        } catch (const rt::AbortRun&) {
            // An alert with nothing to answer it: the run ends as main ends it.
            rt.close_all();
            rt.clear_all();
        }
    }
    s.leave();
    return 0;
}
