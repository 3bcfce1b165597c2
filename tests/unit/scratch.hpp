// Shared helpers for unit tests: a scratch directory and an alert recorder.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/alert.hpp"

namespace testing_support {

// A fresh directory that the test works in; removed afterwards.
class Scratch {
public:
    Scratch() {
        char tmpl[] = "/tmp/vantorel-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~Scratch() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path old_;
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

}  // namespace testing_support
