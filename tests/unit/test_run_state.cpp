// The run's state: the engine's speed devices and its caches belong to the
// Runtime of a run, start afresh with it, and change no output byte when
// they are switched off.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "export_generator.hpp"
#include "runtime/run_state.hpp"
#include "runtime/runtime.hpp"
#include "scratch.hpp"
#include "vantorel/vantorel.hpp"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TestRuntime;

namespace {

struct WholeRun {
    std::map<std::string, std::string> files;
    std::string alerts;
};

// The whole program, import and overlay, on `export_text` (or the file
// `export_path`) with the base map `basemap`, under `settings`.
WholeRun whole_run(const rt::RunSettings& settings, const std::string& export_text, const fs::path& export_path,
                   const fs::path& basemap) {
    TestRuntime t(rt::Choice::Ignore, settings);
    if (export_path.empty()) testing_support::write_file("data.txt", export_text);
    else fs::copy_file(export_path, "data.txt");
    fs::copy_file(basemap, "citing.dbf");
    fs::permissions("citing.dbf", fs::perms::owner_write, fs::perm_options::add);
    vantorel::vantorel(t.rt);
    WholeRun run;
    run.alerts = t.alert_text();
    for (const auto& e : fs::directory_iterator("."))
        run.files[e.path().filename().string()] = read_file(e.path().string());
    return run;
}

}  // namespace

// On a real export with the shared base map and on a synthetic one, every
// file the whole run leaves is the same byte for byte with every device off
// as with all on, and with every index sorted on disk in runs of a few keys.
// (With the devices off the index files may differ in nothing but are not
// what a user reads.)
TEST(RunState, WholeRunOutputsUnchangedWhateverTheSettings) {
    const fs::path data = fs::path(SHARED_DATA_DIR);
    const fs::path real = data / "wos" / "clarivate-2018-softcomputing-500-ey.txt";
    const fs::path basemap = data / "basemap" / "citing.dbf";
    if (!fs::exists(real) || !fs::exists(basemap)) GTEST_SKIP() << "no shared data folder at " << data;
    const std::string synthetic = exportgen::make_export(300);

    rt::RunSettings tiny_budget;
    tiny_budget.index_budget = 200;
    struct Case {
        const char* what;
        rt::RunSettings settings;
        bool index_files;   // compared too
    };
    const Case cases[] = {
        {"every device off", rt::RunSettings::plain(), false},
        {"a tiny index budget", tiny_budget, true},
    };
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which ? "synthetic export" : real.filename().string());
        const fs::path from = which ? fs::path() : real;
        const WholeRun want = whole_run({}, synthetic, from, basemap);
        ASSERT_GT(want.files.at("cr1.dbf").size(), 10000u);
        ASSERT_TRUE(want.files.count("jcr.idx"));
        if (which) {
            EXPECT_EQ(want.alerts, "");   // the real export has addresses too long for `cs`
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const WholeRun got = whole_run(c.settings, synthetic, from, basemap);
            EXPECT_EQ(got.alerts, want.alerts);
            EXPECT_EQ(got.files.size(), want.files.size());
            for (const auto& [name, bytes] : want.files) {
                if (!c.index_files && name.ends_with(".idx")) continue;
                EXPECT_TRUE(got.files.count(name) && got.files.at(name) == bytes) << name;
            }
        }
    }
}

// A run starts with a fresh state, current while its Runtime lives: what an
// earlier run kept (indexes held against the budget) is not there, and the
// settings are the run's own.
TEST(RunState, EachRunStartsAfreshAndEndsWithItsRuntime) {
    TestRuntime first;
    testing_support::write_file("data.txt", exportgen::make_export(20));
    testing_support::write_file("citing.dbf", "");
    vantorel::vantorel(first.rt);
    EXPECT_EQ(&rt::RunState::current(), &first.rt.state());
    {
        rt::RunSettings off = rt::RunSettings::plain();
        off.index_budget = 1234;
        TestRuntime second(rt::Choice::Ignore, off);
        rt::RunState& s = second.rt.state();
        EXPECT_EQ(&rt::RunState::current(), &s);
        EXPECT_EQ(rt::index_memory_budget(), 1234u);
        EXPECT_EQ(s.index_held, 0u);
        EXPECT_FALSE(s.settings.read_ahead);
    }
    EXPECT_EQ(&rt::RunState::current(), &first.rt.state());
    EXPECT_EQ(rt::index_memory_budget(), rt::RunSettings{}.index_budget);
}

// The benchmarks switch devices off by name; a name not known is refused.
TEST(RunState, DevicesSwitchedOffByName) {
    rt::RunSettings s;
    EXPECT_TRUE(s.switch_off("read_ahead"));
    EXPECT_FALSE(s.read_ahead);
    EXPECT_TRUE(s.fields_from_keys);
    EXPECT_TRUE(s.switch_off(",fields_from_keys,"));
    EXPECT_FALSE(s.fields_from_keys);
    EXPECT_FALSE(s.switch_off("read_ahead,no_such_device"));
}

namespace {

// The names of `t` walked in its current order, read as a field.
std::vector<std::string> names_in_order(rt::Table& t, rt::Fld name) {
    std::vector<std::string> out;
    for (t.go_top(); !t.eof(); t.skip()) out.push_back(t.str(name));
    return out;
}

}  // namespace

// A field read in the order of an index on that field comes from the key
// while the key holds its bytes; a store into the field, a move off the
// index's order or an append makes the record the source again. Each read
// is what the device-less engine reads.
TEST(RunState, FieldReadFromTheKeyIsTheRecordsField) {
    for (const rt::RunSettings& settings : {rt::RunSettings{}, rt::RunSettings::plain()}) {
        SCOPED_TRACE(settings.fields_from_keys ? "from keys" : "from records");
        TestRuntime r(rt::Choice::Ignore, settings);
        ASSERT_TRUE(rt::Table::create(r.console, "t.dbf", {testing_support::chr("name", 6), testing_support::num("n", 3)}));
        rt::Table& t = r.rt.use("t");
        const rt::Fld name = t.field("name"), n = t.field("n");
        for (const char* v : {"delta", "alpha", "charly", "bravo"}) {
            t.append_blank();
            t.replace(name, v);
            t.replace(n, double(t.recno()));
        }
        t.index_on("names", name);
        EXPECT_EQ(names_in_order(t, name),
                  (std::vector<std::string>{"alpha ", "bravo ", "charly", "delta "}));

        // A store into another field leaves the keys standing for the names.
        t.go_top();
        t.replace(n, 7.0);
        EXPECT_EQ(t.str(name), "alpha ");
        // A store into the field itself: the record's new bytes, at once
        // and for every later read in the same order.
        t.skip();
        t.replace(name, "zulu");
        EXPECT_EQ(t.str(name), "zulu  ");
        EXPECT_EQ(names_in_order(t, name),
                  (std::vector<std::string>{"alpha ", "zulu  ", "charly", "delta "}));

        // Off the index's order: a record's own name, not the entry's.
        t.index_on("names", name);
        t.go_top();
        t.go_to(4);
        EXPECT_EQ(t.str(name), "zulu  ");
        t.append_blank();
        EXPECT_EQ(t.str(name), "      ");
    }
}
