// What the fuzz targets share: a scratch directory to work in, whole-file
// reads, a fatal check, and (with FUZZ_STANDALONE) the main of the replay
// programs that run kept inputs as a test.
#pragma once
#include <errno.h>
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
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size);

namespace fuzz_support {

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

inline Scratch& scratch() {
    static Scratch s;   // destroyed at exit, which removes the directory
    return s;
}

inline void fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    scratch().discard();
    std::abort();
}

inline std::string read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const char* path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) fail("cannot write an input file");
}

}  // namespace fuzz_support

#ifdef FUZZ_STANDALONE
// Replays inputs: each argument is a file or a directory whose files (in name
// order) are replayed. A failing input aborts, naming nothing more than the
// check; the file being replayed is printed before it runs.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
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
            const std::string input = fuzz_support::read_file(path.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
#endif
