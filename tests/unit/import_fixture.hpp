// Helpers for tests of the import's phases: a runtime as they run in, the
// tables they read and write, and plain readers of what they wrote.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "isi/phases.hpp"
#include "isi/record_tables.hpp"
#include "runtime/runtime.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"

namespace import_test {

using namespace testing_support;

// A runtime in a scratch directory, console output off as in the import.
struct ImportRuntime : TestRuntime {
    explicit ImportRuntime(rt::Choice answer = rt::Choice::Ignore) : TestRuntime(answer) {
        console.console_output(false);
    }
};

// The record tables these passes touch, with the layouts `generate` gives
// them.
inline void create_import_tables(rt::Alerter& a) {
    for (const char* table : {"data", "au", "af", "em", "cr", "core"})
        EXPECT_TRUE(rt::Table::create(a, std::string(table) + ".dbf", isi::record_table_layout(table)));
}

// Fills `data` with one row per line of "data2.txt": tag = characters 1-3,
// value = the rest (as the load leaves them).
inline void fill_data(rt::Alerter& a, const std::vector<std::string>& lines) {
    rt::Table t(a);
    EXPECT_TRUE(t.open("data.dbf"));
    const rt::Fld data = t.field("data"), fieldn = t.field("fieldn");
    for (const auto& line : lines) {
        t.append_blank();
        t.replace(data, rt::substr(line, 4));
        t.replace(fieldn, rt::substr(line, 1, 3));
    }
    t.close();
}

// The record tables made fresh and `data` filled with `lines`; `leftover`,
// where given, names a table that keeps one row ("old" in nr) from an
// earlier run.
inline void tables_with_data(rt::Alerter& a, const std::vector<std::string>& lines,
                             const std::string& leftover = "") {
    create_import_tables(a);
    if (!leftover.empty()) {
        rt::Table t(a);
        if (!t.open(leftover)) throw std::runtime_error("cannot open " + leftover);
        t.append_blank();
        t.replace(t.field("nr"), "old");
        t.close();
    }
    fill_data(a, lines);
}

// The phases from the pre-pass to the cited references over "data.txt" of
// the working directory, each after its set-up as in the driver.
inline void import_to_cited_references(rt::Runtime& rt) {
    isi::run_phases(rt, "cited_references");
    rt.clear_all();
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
