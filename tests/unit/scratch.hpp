// Shared helpers for unit tests: a scratch directory, whole-file reads and
// writes, alert recorders, a runtime whose console records what it is given,
// and the field definitions that fixture tables are made of.
#pragma once
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "isi/record_tables.hpp"
#include "runtime/alert.hpp"
#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "runtime/table.hpp"

namespace testing_support {

// A fresh directory, the working directory while the object lives; removed
// afterwards with all it holds.
class Scratch {
public:
    Scratch() : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed: " + tmpl);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::filesystem::path old_;
    std::string dir_;
};

// Lowers the soft file-size limit for the scope (writes past it fail as on a
// full disk) and puts it back after.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Records every alert and answers with a fixed choice.
class RecordingAlerter : public rt::Alerter {
public:
    explicit RecordingAlerter(rt::Choice answer = rt::Choice::Ignore) : answer(answer) {}
    rt::Choice alert(const rt::Problem& p) override {
        problems.push_back(p);
        return answer;
    }
    rt::Choice answer;
    std::vector<rt::Problem> problems;
};

// Runs `body` in a child process whose files may not grow past `limit` bytes
// (writes past it fail as on a full disk); returns the alerts it raised (all
// answered with Ignore), one "what (file)" line each, then what `body`
// returned.
inline std::string under_file_limit(rlim_t limit, const std::function<std::string(RecordingAlerter&)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        RecordingAlerter al(rt::Choice::Ignore);
        const std::string tail = body(al);
        std::string out;
        for (const auto& p : al.problems) out += p.what + " (" + p.file + ")\n";
        out += tail;
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child failed\n";
    return out;
}

// What a recording console was given, and how it answers the alert.
struct Recorded {
    explicit Recorded(rt::Choice answer) : answer(answer) {}
    rt::Choice answer;
    std::vector<std::string> lines;   // line output, one entry per line; clears as "<clear>", "<clear row,col>"
    std::vector<rt::Problem> alerts;
    int keys = 0;                     // key waits

    std::string alert_text() const {
        std::string s;
        for (const auto& p : alerts) s += p.what + " (" + p.file + ")\n";
        return s;
    }
};

// A device without a screen: line output, clears, key waits and alerts go to
// a Recorded; placed text is dropped and entry fields see the end of input.
class RecordingDevice : public rt::Device {
public:
    explicit RecordingDevice(Recorded& r) : r_(r) {}
    void clear() override { r_.lines.push_back("<clear>"); }
    void write_at(int, int, std::string_view) override {}
    void clear_to_end(int row, int col) override {
        r_.lines.push_back("<clear " + std::to_string(row) + "," + std::to_string(col) + ">");
    }
    void line(std::string_view text) override { r_.lines.emplace_back(text); }
    bool wait_key() override {
        ++r_.keys;
        return true;
    }
    int entry(int, int, char) override { return end_of_input; }
    bool terminal() override { return false; }
    rt::Choice alert(const rt::Problem& p) override {
        r_.alerts.push_back(p);
        return r_.answer;
    }

private:
    Recorded& r_;
};

// A runtime in a fresh scratch directory over a recording device; alerts are
// answered with `answer` (Ignore unless a test says otherwise); the run's
// engine settings are `settings`.
struct TestRuntime : Recorded {
    explicit TestRuntime(rt::Choice answer = rt::Choice::Ignore, rt::RunSettings s = {})
        : Recorded(answer), settings(s) {}
    rt::RunSettings settings;
    Scratch scratch;
    rt::Console console{std::make_unique<RecordingDevice>(*this)};
    rt::Runtime rt{console, settings};
};

inline rt::FieldDef chr(const char* name, int width) { return {name, 'C', width, 0, 0}; }
inline rt::FieldDef num(const char* name, int width, int dec = 0) { return {name, 'N', width, dec, 0}; }

// The cited-reference table `cr` as the import makes it.
inline std::vector<rt::FieldDef> cr_layout() { return isi::record_table_layout("cr"); }

// Sets the index memory budget of the current run (or of the tables on
// their own) for the scope.
class IndexBudget {
public:
    explicit IndexBudget(std::size_t bytes) : saved_(rt::index_memory_budget()) { rt::set_index_memory_budget(bytes); }
    ~IndexBudget() { rt::set_index_memory_budget(saved_); }
    IndexBudget(const IndexBudget&) = delete;
    IndexBudget& operator=(const IndexBudget&) = delete;

private:
    std::size_t saved_;
};

// A small random generator for test data: the same numbers on every machine.
struct Lcg {
    std::uint32_t x;
    std::uint32_t next(std::uint32_t below) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % below;
    }
};

// Little-endian numbers written into a file's bytes, as table headers hold them.
inline void put16(std::string& b, std::size_t at, unsigned v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace testing_support
