// Helpers for tests of the import passes: a scratch working directory, a
// runtime whose alerts are recorded (and ignored), the tables the passes read
// and write, and plain readers of what they wrote.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/runtime.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace import_test {

// A fresh directory made the working directory for the test's lifetime.
class ScratchDir {
public:
    ScratchDir() : old_(std::filesystem::current_path()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantorel-import-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_, dir_;
};

// A silent device that records every alert and answers Ignore, so a test
// can both see that an alert came and that the run went on.
class RecordingDevice : public rt::Device {
public:
    explicit RecordingDevice(std::vector<rt::Problem>& alerts) : alerts_(alerts) {}
    void clear() override {}
    void write_at(int, int, std::string_view) override {}
    void clear_to_end(int, int) override {}
    void line(std::string_view) override {}
    void write(std::string_view) override {}
    bool wait_key() override { return false; }
    int entry(int, int, char) override { return -1; }
    rt::Choice alert(const rt::Problem& p) override {
        alerts_.push_back(p);
        return rt::Choice::Ignore;
    }

private:
    std::vector<rt::Problem>& alerts_;
};

// A runtime over a recording device, console output off as in the import.
struct TestRuntime {
    std::vector<rt::Problem> alerts;
    rt::Console console{std::make_unique<RecordingDevice>(alerts)};
    rt::Runtime rt{console};
    TestRuntime() { console.console_output(false); }

    std::string alert_text() const {
        std::string s;
        for (const auto& p : alerts) s += p.what + " (" + p.file + ")\n";
        return s;
    }
};

inline rt::FieldDef chr(const char* name, int width) { return {name, 'C', width, 0, 0}; }
inline rt::FieldDef num(const char* name, int width) { return {name, 'N', width, 0, 0}; }

// The three record tables these passes touch, with their layouts.
inline void create_import_tables(rt::Alerter& a) {
    rt::Table::create(a, "data.dbf", {chr("data", 210), chr("fieldn", 3)});
    rt::Table::create(a, "cr.dbf", {chr("nr", 8), chr("cr", 90), chr("journalcr", 40), chr("doi", 90)});
    rt::Table::create(a, "core.dbf",
                      {chr("nr", 8),    chr("ti", 254), chr("so", 154), chr("la", 10),   chr("dt", 50),
                       {"ab", 'M', 10, 0, 0},         chr("sn", 15),  chr("pu", 50),   num("tc", 6),
                       chr("bp", 10),   chr("ep", 10),  chr("pg", 3),   chr("j9", 40),   chr("py", 10),
                       chr("pd", 10),   chr("vl", 10),  chr("is", 5),   chr("ut", 30),   chr("rp", 254),
                       chr("de", 254),  num("nref", 5), chr("wc", 254), chr("sc", 254), chr("id", 254),
                       chr("fu", 254),  chr("fx", 254), chr("pmid", 20)});
}

// Fills `data` with one row per line of "data2.txt": tag = characters 1-3,
// value = the rest (as the load leaves them).
inline void fill_data(rt::Alerter& a, const std::vector<std::string>& lines) {
    rt::Table t(a);
    t.open("data.dbf");
    const rt::Fld data = t.field("data"), fieldn = t.field("fieldn");
    for (const auto& line : lines) {
        t.append_blank();
        t.replace(data, rt::substr(line, 4));
        t.replace(fieldn, rt::substr(line, 1, 3));
    }
    t.close();
}

// All rows of a table, each as its fields' values: character fields without
// trailing blanks, numbers as their stored text without blanks.
using Row = std::vector<std::string>;
inline std::vector<Row> read_rows(rt::Alerter& a, const std::string& path, const std::vector<std::string>& names) {
    rt::Table t(a);
    std::vector<Row> rows;
    if (!t.open(path)) return rows;
    std::vector<rt::Fld> fl;
    for (const auto& n : names) fl.push_back(t.field(n));
    for (t.go_top(); !t.eof(); t.skip(1)) {
        Row r;
        for (auto f : fl)
            r.push_back(t.fields()[f.index].type == 'N' ? rt::trim_both(t.str(f)) : rt::trim_right(t.str(f)));
        rows.push_back(r);
    }
    return rows;
}

}  // namespace import_test
