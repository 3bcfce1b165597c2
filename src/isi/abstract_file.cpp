// Phase 10: "abstract.txt", one line per record with an abstract: the key,
// "| " and the abstract, lines separated by CR LF. The lines go through the
// printer output into "temp.txt", which puts CR LF before each line; the copy
// into "abstract.txt" leaves out the first two bytes, so the file begins
// with the first key and ends with the last abstract.
#include <string>
#include <string_view>
#include <vector>

#include "isi/phases.hpp"
#include "isi/work_areas.hpp"
#include "runtime/files.hpp"
#include "runtime/output_file.hpp"
#include "runtime/strings.hpp"

namespace isi {

namespace {

const char* const printed_lines = "temp.txt";
const char* const abstracts = "abstract.txt";

// The copy holds one block at a time, whatever the size of the abstracts; a
// large one, since each block costs a read and a write call.
constexpr std::size_t block_size = 1 << 16;

// Prints the line of every `core` row whose abstract begins above the blank
// into "temp.txt". False when the file lacks lines: its alert was ignored.
[[nodiscard]] bool print_abstract_lines(rt::Runtime& rt) {
    rt.select(record_area);   // where the set-up (every table closed) leaves the selection
    rt::Table& core = rt.use("core");
    const rt::Fld nr = core.field("nr"), ab = core.field("ab");
    rt::erase(printed_lines);
    rt.con.printer_file(printed_lines);
    rt.con.printer(true);
    for (; !core.eof(); core.skip()) {
        const std::string vab = core.memo(ab);
        const std::string_view text = rt::trim_right_view(vab);
        if (rt::begins_above_blank(text)) rt.con.line(std::string(core.view(nr)) + "| " + std::string(text));
    }
    rt.con.printer(false);
    rt.con.printer_file("");
    return !rt.con.printer_file_failed();
}

// Every byte of "temp.txt" after its first two, in blocks, into
// "abstract.txt". Blanks are bytes of an abstract like any other, wherever a
// block ends. False when "abstract.txt" lacks bytes or was not made: an
// alert said why and was ignored.
[[nodiscard]] bool copy_printed_lines(rt::Runtime& rt) {
    rt::LowFile infile;
    if (!infile.open_read(printed_lines)) {
        rt::raise_file_fault(rt.con, {"Cannot open the file: " + infile.open_error(), printed_lines});
        return false;
    }
    rt::OutputFile outfile(rt.con);
    if (!outfile.create(abstracts)) return false;
    std::vector<char> block(block_size);
    char* const buffer = block.data();
    std::size_t to_skip = 2;   // the line break before the first line
    for (;;) {
        const std::size_t bytes_read = infile.read(buffer, block_size);   // the program's `v1`
        if (bytes_read > to_skip && !outfile.write(std::string_view(buffer + to_skip, bytes_read - to_skip)))
            break;
        to_skip -= std::min(to_skip, bytes_read);
        if (bytes_read < block_size) break;
    }
    const bool read_whole = !infile.failed();
    if (!read_whole) rt::raise(rt.con, {"Read error", printed_lines});
    return outfile.close() && read_whole;
}

}  // namespace

void abstract_file(rt::Runtime& rt) {
    const bool printed = print_abstract_lines(rt);
    rt::erase(abstracts);
    // After an ignored alert on "temp.txt" its lines are incomplete; no
    // "abstract.txt" is made rather than one that silently lacks abstracts.
    if (!printed) return;
    // A copy that stopped short has named "abstract.txt" in its alert; the
    // phase ends either way, and no later phase reads the file.
    if (!copy_printed_lines(rt)) return;
}

}  // namespace isi
