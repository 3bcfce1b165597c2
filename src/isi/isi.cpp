// The import driver: start screen, the file test with its retry dialogue,
// the check that "data.txt" holds a record, then the eleven phases of
// phases.hpp, each after the set-up it starts with.
#include "isi/isi.hpp"

#include <chrono>
#include <thread>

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

// Without a terminal a stream of "Y" (`yes Y | vantorel`) must end too:
// after this many retries, a tenth of a second apart, that find no
// data.txt, the prompt counts as "N" (about ten seconds for the file to come).
constexpr int scripted_retries = 100;
constexpr std::chrono::milliseconds scripted_retry_pause{100};

// Asks until "data.txt" is there or the user gives up ("n" or "N"); on a
// terminal any other answer means another try. End of input counts as "N".
bool export_found(rt::Runtime& rt) {
    if (rt::file_exists(export_file)) return true;
    char v1 = ' ';
    rt.con.clear();
    for (int retries = 0;;) {
        rt.con.write_at(10, 10, " There is no file data.txt");
        rt.con.write_at(11, 10, " Retry? (Y/N) ");
        v1 = rt.con.entry(11, 25, v1, 'N');
        const bool scripted = !rt.con.terminal();
        // Without a terminal nobody watches the prompt: only an explicit "Y"
        // tries again, so a stream of answers (`yes I | vantorel`) ends it.
        if (scripted && v1 != 'y' && v1 != 'Y') v1 = 'N';
        if (v1 == 'n' || v1 == 'N') return false;
        if (scripted) std::this_thread::sleep_for(scripted_retry_pause);
        if (rt::file_exists(export_file)) return true;
        if (scripted && ++retries == scripted_retries) return false;
    }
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
    check_export(rt);
    run_phases(rt);
}

}  // namespace isi
