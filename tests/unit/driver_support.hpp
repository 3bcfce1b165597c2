// Helpers for the tests of the import driver's own phases: a scratch working
// directory, a runtime whose alerts are recorded and answered with a fixed
// choice, and whole-file reads and writes.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/runtime.hpp"

namespace driver_test {

// A fresh directory, the working directory while the object lives.
class WorkDir {
public:
    WorkDir() : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-driver-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::filesystem::path old_, dir_;
};

// A silent device: keys end at once, alerts are recorded and answered.
class QuietDevice : public rt::Device {
public:
    QuietDevice(std::vector<rt::Problem>& alerts, rt::Choice answer) : alerts_(alerts), answer_(answer) {}
    void clear() override {}
    void write_at(int, int, std::string_view) override {}
    void clear_to_end(int, int) override {}
    void line(std::string_view) override {}
    void write(std::string_view) override {}
    bool wait_key() override { return false; }
    int entry(int, int, char) override { return -1; }
    rt::Choice alert(const rt::Problem& p) override {
        alerts_.push_back(p);
        return answer_;
    }

private:
    std::vector<rt::Problem>& alerts_;
    rt::Choice answer_;
};

// A runtime in a scratch directory, console output off as in the import.
struct PhaseRun {
    explicit PhaseRun(rt::Choice answer = rt::Choice::Ignore)
        : console(std::make_unique<QuietDevice>(alerts, answer)), rt(console) {
        console.console_output(false);
    }
    WorkDir dir;
    std::vector<rt::Problem> alerts;
    rt::Console console;
    rt::Runtime rt;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace driver_test
