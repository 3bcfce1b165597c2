// The import driver: start screen, the file test with its retry dialogue,
// then the eleven phases, each after the setup that it starts with.
#include "isi/isi.hpp"

#include "isi/phases.hpp"
#include "runtime/files.hpp"

namespace isi {

namespace {

const char* const export_file = "data.txt";

void start_screen(rt::Runtime& rt) {
    rt.con.clear();
    rt.con.lines({
        "",
        "The data are from ISI's Web-of-Science in the format \"Plain text\".",
        "The program assumes a file with input and with the name \"data.txt\".",
        "",
        "Note that the default name for the saved file is \"savedrecs.txt\". ",
        "This is too long a filename for this program to handle. ",
        "Rename it into \"data.txt\", please.",
        "",
        "The output is the organization of this information in files which allow for ",
        "relational database management (e.g., MS Access) or separate analysis as ",
        "spreadsheets. These files are in the dBASE-format.",
        "",
        "The program uses a lot of diskspace which is given free thereafter.",
        "Without sufficient diskspace an error is generated and the routine stops.",
        "",
    });
    rt.con.wait_key("Any key >");
}

// Asks until "data.txt" is there or the user gives up ("n" or "N"); any other
// answer means another try. End of input counts as "N".
bool export_found(rt::Runtime& rt) {
    if (rt::file_exists(export_file)) return true;
    char v1 = ' ';
    rt.con.clear();
    for (;;) {
        rt.con.write_at(10, 10, " There is no file data.txt");
        rt.con.write_at(11, 10, " Retry? (Y/N) ");
        v1 = rt.con.entry(11, 25, v1, 'N');
        if (v1 == 'n' || v1 == 'N') return false;
        if (rt::file_exists(export_file)) return true;
    }
}

// What the driver does before a phase's own work.
void fresh_start(rt::Runtime& rt, bool clear_screen) {
    rt.clear_all();
    if (clear_screen) rt.con.clear();
    rt.exclusive(true);
}

}  // namespace

void isi(rt::Runtime& rt) {
    rt.clear_all();
    start_screen(rt);
    if (!export_found(rt)) {
        rt.clear_all();
        return;
    }
    rt.con.console_output(false);

    prepass(rt);
    generate(rt);
    load_lines(rt);
    fresh_start(rt, false);
    pass1(rt);
    fresh_start(rt, true);
    pass2(rt);
    fresh_start(rt, true);
    address_phase(rt);
    countries(rt);
    fresh_start(rt, true);
    cited_references(rt);
    keyword_lists(rt);
    rt.close_all();
    abstract_file(rt);
    rt.clear_all();
    sc09(rt);
}

}  // namespace isi
