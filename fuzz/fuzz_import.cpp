// Fuzz target of the import: any bytes as "data.txt" through every phase,
// from the pre-pass to `sc09`, as the driver runs them. The console is a
// stream over an empty input, so an alert means Abort; the run must then
// unwind cleanly.
//
// Besides crashes, hangs and sanitizer reports, three things are checked
// after each input: "data2.txt" holds exactly what the in-memory
// normalisation makes of the input (the buffered file I/O must not change a
// byte), the line table has one row per line of "data2.txt", and a run that
// reaches its end leaves a "wc10.vec" of 224 counts and an "abstract.txt"
// that is "temp.txt" without its first two bytes.
//
// Built two ways: with clang and -fsanitize=fuzzer as a libFuzzer target, and
// with -DFUZZ_STANDALONE as a plain program that replays the inputs named on
// its command line (files, or directories of files), which is how the kept
// inputs in tests/fuzz-regressions/ run as a test.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "isi/phases.hpp"
#include "isi/prepass.hpp"
#include "runtime/alert.hpp"
#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "runtime/table.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what);

// One scratch directory for the whole process, emptied before each input and
// removed at exit (or, after a crash, by the next process that starts). The phases work on relative names, so the process works
// inside it during an input and returns to where it was afterwards (crash
// files of the fuzzer land there, not in the scratch directory, when it is
// given an absolute -artifact_prefix).
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        const fs::path base = tmp && *tmp ? tmp : "/tmp";
        remove_stale(base);
        std::string tmpl = (base / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) fail("cannot make a scratch directory");
        dir_ = tmpl;
        home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (home_ < 0) fail("cannot open the working directory");
        null_in_ = std::fopen("/dev/null", "r");
        null_out_ = std::fopen("/dev/null", "w");
        if (!null_in_ || !null_out_) fail("cannot open /dev/null");
    }
    ~Scratch() {
        if (home_ >= 0) {
            (void)::fchdir(home_);
            ::close(home_);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
        std::fclose(null_in_);
        std::fclose(null_out_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void enter() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_, ec)) fs::remove_all(e.path(), ec);
        if (::chdir(dir_.c_str()) != 0) fail("cannot enter the scratch directory");
    }
    void leave() {
        if (::fchdir(home_) != 0) fail("cannot return from the scratch directory");
    }
    // Back home and the directory gone: before a deliberate abort, which
    // runs no destructor (and the fuzzer's crash file belongs at home).
    void discard() {
        if (home_ >= 0) (void)::fchdir(home_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The stream device's files: nothing to read (every alert is an Abort),
    // and what it writes goes nowhere.
    std::FILE* in() const { return null_in_; }
    std::FILE* out() const { return null_out_; }

private:
    static inline const std::string prefix = "vantorel-fuzz-";

    // A crash, a time-out or a kill ends a process without its destructors:
    // its directory (named after its process id) goes at the next start.
    static void remove_stale(const fs::path& base) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) != 0 || !e.is_directory(ec)) continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(e.path(), ec);
        }
    }

    fs::path dir_;
    int home_ = -1;
    std::FILE* null_in_ = nullptr;
    std::FILE* null_out_ = nullptr;
};

Scratch& scratch() {
    static Scratch s;   // destroyed at exit, which removes the directory
    return s;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_import: %s\n", what);
    scratch().discard();
    std::abort();
}

std::string read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Lines of a file as the load counts them: a line ends at LF, and a last line
// without a line break counts too.
std::uint64_t line_count(const std::string& bytes) {
    std::uint64_t n = 0;
    for (char c : bytes) n += c == '\n';
    if (!bytes.empty() && bytes.back() != '\n') ++n;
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
    isi::pass2(rt);
    rt.clear_all();
    rt.exclusive(true);
    isi::address_phase(rt);
    isi::countries(rt);
    rt.clear_all();
    rt.exclusive(true);
    isi::cited_references(rt);
    isi::keyword_lists(rt);
    rt.close_all();
    isi::abstract_file(rt);
    rt.clear_all();
    isi::sc09(rt);
    check_final_files();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Scratch& s = scratch();
    s.enter();
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    {
        std::ofstream f("data.txt", std::ios::binary);
        f.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!f) fail("cannot write data.txt");
    }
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

#ifdef FUZZ_STANDALONE
// Replays inputs: each argument is a file or a directory whose files (in name
// order) are replayed. A failing input aborts, naming nothing more than the
// check; the file being replayed is printed before it runs.
int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const auto& e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
        } else {
            files.emplace_back(argv[i]);
        }
        for (const auto& path : files) {
            std::printf("replaying %s\n", path.c_str());
            std::fflush(stdout);
            const std::string input = read_file(path.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
#endif
