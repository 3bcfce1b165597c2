// Fuzz target of the import: any bytes as "data.txt" through every phase,
// from the pre-pass to `sc09`, as the driver runs them. The console is a
// stream over an empty input, so an alert means Abort; the run must then
// unwind cleanly.
//
// Besides crashes, hangs and sanitizer reports, five things are checked
// after each input: "data2.txt" holds exactly what the in-memory
// normalisation makes of the input (the buffered file I/O must not change a
// byte), the line table has one row per line of "data2.txt", the driver's
// check before the pre-pass finds a record start exactly where the line
// table has a row tagged "PT ", `cs` is packed
// and no longer than the line table after the countries phase, and a run
// that reaches its end leaves a "wc10.vec" of 224 counts and an
// "abstract.txt" that is "temp.txt" without its first two bytes.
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

// Rows that the load makes of a file: one per line (a line ends at LF, and a
// last line without a line break counts too), and one more for a line that
// begins with "EF" and goes on without a blank, where joined downloads meet.
std::uint64_t row_count(const std::string& bytes) {
    std::uint64_t n = 0;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\x1a')) line.remove_suffix(1);
        n += 1 + (line.starts_with("EF") && line.size() > 2 && line[2] != ' ');
        start = end + 1;
    }
    return n;
}

// What the last phases write whatever the input: the vector of 224 counts,
// and a file of abstract lines that is "temp.txt" without its first two bytes.
void check_final_files() {
    const std::string vec = read_file("wc10.vec");
    if (std::count(vec.begin(), vec.end(), '\n') != 226 || !vec.starts_with("\n*Vertices 224\n") ||
        !vec.ends_with("\n"))
        fail("wc10.vec is not a vector of 224 counts");
    const std::string temp = read_file("temp.txt");
    if (read_file("abstract.txt") != (temp.size() > 2 ? temp.substr(2) : std::string()))
        fail("abstract.txt is not temp.txt without its first two bytes");
}

// After the countries phase: `cs` is packed, and it has at most one row per
// row of the line table (each address line or reprint field gives one).
void check_addresses(rt::Runtime& rt) {
    rt::Table cs(rt.con), data(rt.con);
    if (!cs.open("cs.dbf") || !data.open("data.dbf")) return;
    if (cs.reccount() > data.reccount()) fail("cs has more rows than the line table");
    for (cs.go_top(); !cs.eof(); cs.skip(1))
        if (cs.deleted()) fail("a deleted row left in cs after the countries phase");
}

// Whether a row of the line table (work area 1) is tagged "PT ".
bool has_record_row(rt::Runtime& rt) {
    rt::Table& data = rt.area(1);
    const rt::Fld fieldn = data.field("fieldn");
    for (data.go_top(); !data.eof(); data.skip(1))
        if (data.view(fieldn) == "PT ") return true;
    return false;
}

void run_import(rt::Runtime& rt, std::string_view input) {
    rt.clear_all();
    rt.con.console_output(false);
    const bool has_record = isi::export_has_record(rt.con);
    for (const isi::Phase& phase : isi::import_phases) {
        isi::run_phase(rt, phase);
        if (phase.run == isi::prepass && read_file("data2.txt") != isi::normalise(input))
            fail("data2.txt differs from the normalised input");
        if (phase.run == isi::countries) check_addresses(rt);
        if (phase.run == isi::load_lines) {
            const rt::Table& data = rt.area(1);
            if (!data.is_open()) fail("no line table after the load");
            if (data.reccount() != row_count(read_file("data2.txt"))) fail("line table rows differ from data2.txt lines");
            if (has_record != has_record_row(rt)) fail("the record-start check differs from the line table");
        }
    }
    rt.clear_all();
    check_final_files();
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
