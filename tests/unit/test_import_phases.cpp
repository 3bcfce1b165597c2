// The import driver and its phase table: run phase by phase, each phase
// finds open what the table says it takes over and leaves open exactly the
// tables the table states. Work area numbers outside 1 to 9 are a fault of
// the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "isi/isi.hpp"
#include "isi/phases.hpp"
#include "isi/record_tables.hpp"

namespace {

using import_test::ImportRuntime;

// "area:table" for each used entry, in area order.
std::set<std::string> stated(const isi::OpenTables& tables) {
    std::set<std::string> out;
    for (const isi::AreaTable& t : tables)
        if (t.area != 0) out.insert(std::to_string(t.area) + ":" + std::string(t.table) + ".dbf");
    return out;
}

std::set<std::string> open_now(rt::Runtime& rt) {
    std::set<std::string> out;
    for (int a = 1; a <= rt::Runtime::area_count; ++a)
        if (rt.area(a).is_open()) out.insert(std::to_string(a) + ":" + rt.area(a).path());
    return out;
}

TEST(ImportPhases, PhasesLeaveOpenWhatTheTableStates) {
    ImportRuntime run;
    testing_support::write_file("data.txt", testing_support::read_file(FIXTURE_DIR "/driver/export.txt"));
    for (const isi::Phase& p : isi::import_phases) {
        SCOPED_TRACE(std::string(p.name));
        // A phase without a set-up of its own works on what the one before
        // left open, where the table says it does.
        const std::set<std::string> before = open_now(run.rt);
        for (const std::string& t : stated(p.takes_over)) EXPECT_TRUE(before.count(t)) << t << " is not open";
        if (p.setup != isi::Setup::none) {
            EXPECT_TRUE(stated(p.takes_over).empty()) << "its set-up closes every table";
        }
        isi::run_phase(run.rt, p);
        EXPECT_EQ(open_now(run.rt), stated(p.leaves_open));
    }
    EXPECT_TRUE(open_now(run.rt).empty());
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
    EXPECT_EQ(run.rt.area(1).reccount(), 0u);   // closed: reads as empty
}

TEST(ImportPhases, RunPhasesStopsAfterTheNamedPhaseAndRefusesUnknownNames) {
    ImportRuntime run;
    testing_support::write_file("data.txt", testing_support::read_file(FIXTURE_DIR "/driver/export.txt"));
    isi::run_phases(run.rt, "load_lines");
    EXPECT_EQ(open_now(run.rt), (std::set<std::string>{"1:data.dbf"}));
    EXPECT_FALSE(testing_support::read_file("core.dbf").empty());
    EXPECT_THROW(isi::run_phases(run.rt, "pass3"), std::logic_error);
}

TEST(RecordTableLayouts, FixturesMakeTheTablesThatGenerateMakes) {
    ImportRuntime run;
    isi::generate(run.rt);
    for (const char* table : {"data", "au", "af", "em", "cs", "cr", "core", "csau"}) {
        SCOPED_TRACE(table);
        const std::string made = testing_support::read_file(std::string(table) + ".dbf");
        ASSERT_TRUE(rt::Table::create(run.console, "fixture.dbf", isi::record_table_layout(table)));
        const std::string fixture = testing_support::read_file("fixture.dbf");
        ASSERT_GE(made.size(), 4u);
        // Bytes 1 to 3 hold the day of creation.
        EXPECT_EQ(fixture[0], made[0]);
        EXPECT_EQ(fixture.substr(4), made.substr(4));
    }
    EXPECT_THROW(isi::record_table_layout("wc10"), std::logic_error);
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
}

// The driver over a recording console: the start screen and its one key
// wait, then the import with console output off, or a give-up at the end of
// the input with console output still on and nothing made.
TEST(ImportDriver, StartScreenThenTheImportOrAGiveUp) {
    const std::vector<std::string> start_screen = {
        "<clear>",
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
        "Any key >"};
    {
        testing_support::TestRuntime run;
        testing_support::write_file("data.txt", testing_support::read_file(FIXTURE_DIR "/driver/export.txt"));
        isi::isi(run.rt);
        EXPECT_EQ(run.keys, 1);
        ASSERT_GE(run.lines.size(), start_screen.size());
        EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + start_screen.size()), start_screen);
        EXPECT_FALSE(run.console.console_output());
        EXPECT_TRUE(open_now(run.rt).empty());
        EXPECT_EQ(import_test::read_rows(run.console, "core.dbf", {"nr"}).size(), 2u);
        EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
    }
    {
        testing_support::TestRuntime run;   // no data.txt; the entry field reads the end of input
        isi::isi(run.rt);
        EXPECT_EQ(run.keys, 1);
        std::vector<std::string> then_cleared = start_screen;
        then_cleared.push_back("<clear>");   // the retry dialogue's screen
        EXPECT_EQ(run.lines, then_cleared);
        EXPECT_TRUE(run.console.console_output());
        EXPECT_FALSE(std::filesystem::exists("data2.txt"));
        EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
    }
}

TEST(WorkAreas, NumbersOutsideOneToNineFailLoudly) {
    ImportRuntime run;
    for (int bad : {0, -1, 10, 100}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(run.rt.area(bad), std::logic_error);
        EXPECT_THROW(run.rt.select(bad), std::logic_error);
    }
    run.rt.select(9);
    EXPECT_EQ(run.rt.selected(), 9);
    EXPECT_EQ(&run.rt.current(), &run.rt.area(9));
}

}  // namespace
