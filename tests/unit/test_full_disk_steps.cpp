// A full disk in the middle of a whole run, one step at a time: every phase
// of the import and every step of the overlay is run once with a file-size
// limit that its own writes pass. The alert names a file the step writes,
// Abort ends the run, Ignore goes on to the end, and no file that the step
// does not write is changed.
//
// The export is a generated one of 7 MB; VANTOREL_FULL_DISK_RECORDS runs the
// same checks on a larger one (files are compared by size and hash, so a
// 1 GB run needs no copies).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export_generator.hpp"
#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "overlay_fixture.hpp"
#include "vantorel/steps.hpp"
#include "vantorel/vantorel.hpp"

namespace {

using testing_support::FileSizeLimit;
using testing_support::TestRuntime;

// One step of the whole run after the start screen, as the main procedure
// runs it (the driver's set-up included).
struct Step {
    std::string name;
    std::function<void(rt::Runtime&, bool& base_map_usable)> run;
};

std::vector<Step> whole_run() {
    std::vector<Step> steps;
    for (const isi::Phase& p : isi::import_phases)
        steps.push_back({std::string(p.name), [&p](rt::Runtime& rt, bool&) { isi::run_phase(rt, p); }});
    for (std::size_t i = 0; i < vantorel::overlay_steps.size(); ++i)
        steps.push_back({std::string(vantorel::overlay_steps[i].name),
                         [i](rt::Runtime& rt, bool& usable) { vantorel::run_overlay_step(rt, i, usable); }});
    return steps;
}

// What a file holds, without keeping its bytes: its size, when it was last
// written, and a hash of its bytes where it is small enough to read quickly
// (a 1 GB run leaves about 11 GB).
struct FileState {
    std::uint64_t size = 0;
    std::int64_t written_ns = 0;
    std::uint64_t hash = 0;
    bool operator==(const FileState&) const = default;
};
using Snapshot = std::map<std::string, FileState>;

FileState state_of(const std::filesystem::path& p) {
    FileState s;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return s;
    s.written_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (st.st_size > (16 << 20)) {
        s.size = std::uint64_t(st.st_size);
        return s;
    }
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return s;
    std::uint64_t h = 1469598103934665603ULL;   // FNV-1a
    std::vector<unsigned char> buf(1 << 20);
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
        s.size += n;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ULL;
    }
    std::fclose(f);
    s.hash = h;
    return s;
}

Snapshot snapshot() {
    Snapshot s;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.is_regular_file()) s[e.path().filename().string()] = state_of(e.path());
    return s;
}

// The files whose bytes differ between two snapshots (made, removed or changed).
std::set<std::string> changed(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> c;
    for (const auto& [name, st] : after)
        if (!before.count(name) || !(before.at(name) == st)) c.insert(name);
    for (const auto& [name, st] : before)
        if (!after.count(name)) c.insert(name);
    return c;
}

std::uint64_t export_records() {
    const char* v = std::getenv("VANTOREL_FULL_DISK_RECORDS");
    // Enough records that the larger tables are written in several windows,
    // so that a table whose writes failed is read back short in the step.
    return v ? std::strtoull(v, nullptr, 10) : 1500;
}

// The inputs of every run: the export and a base map holding the journals
// the export cites.
void write_inputs() {
    ASSERT_TRUE(exportgen::write_export_file("data.txt", export_records()));
    std::vector<overlay_test::Row> rows;
    int id = 1;
    for (const auto& j : exportgen::journal_pool()) rows.push_back(overlay_test::journal(id, j, id % 17, id % 11)), ++id;
    overlay_test::make_citing(overlay_test::basemap_layout(), rows);
}

// Closes every table as the program does at its end, going on past an Abort.
void shut_down(rt::Runtime& rt) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        try {
            rt.clear_all();
            return;
        } catch (const rt::AbortRun&) {
        }
    }
}

struct Reference {
    std::vector<Snapshot> after;   // after[k]: the files once step k has run
    Snapshot before;               // the inputs alone
};

Reference reference_run(const std::vector<Step>& steps) {
    TestRuntime t;
    write_inputs();
    Reference ref;
    ref.before = snapshot();
    bool usable = false;
    for (const Step& s : steps) {
        s.run(t.rt, usable);
        ref.after.push_back(snapshot());
    }
    EXPECT_EQ(t.alert_text(), "") << "the reference run must be clean";
    return ref;
}

class FullDiskAtEachStep : public ::testing::TestWithParam<rt::Choice> {};

TEST_P(FullDiskAtEachStep, AlertNamesTheFileAndNothingElseChanges) {
    const rt::Choice answer = GetParam();
    const std::vector<Step> steps = whole_run();
    const Reference ref = reference_run(steps);
    int faulted = 0;

    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Snapshot& before_k = k == 0 ? ref.before : ref.after[k - 1];
        const std::set<std::string> writes = changed(before_k, ref.after[k]);
        std::uint64_t smallest = 0;
        for (const auto& name : writes)
            if (ref.after[k].count(name) && ref.after[k].at(name).size > 0 &&
                (smallest == 0 || ref.after[k].at(name).size < smallest))
                smallest = ref.after[k].at(name).size;
        if (smallest < 2) continue;   // nothing the step writes can be cut
        SCOPED_TRACE("step " + steps[k].name);

        TestRuntime t(answer);
        write_inputs();
        bool usable = false;
        for (std::size_t i = 0; i < k; ++i) steps[i].run(t.rt, usable);
        ASSERT_EQ(t.alert_text(), "");
        const Snapshot start = snapshot();

        bool aborted = false;
        std::size_t alerts_at_abort = 0;
        {
            FileSizeLimit limit(smallest / 2);
            ASSERT_TRUE(limit.ok());
            try {
                steps[k].run(t.rt, usable);
            } catch (const rt::AbortRun&) {
                aborted = true;
                alerts_at_abort = t.alerts.size();
            }
            // The disk is still full while the tables are closed, as in the
            // program: what they still hold for another file may fail too.
            if (aborted) shut_down(t.rt);
        }

        ASSERT_FALSE(t.alerts.empty()) << "a write past the limit must raise the alert";
        ++faulted;
        // The alert names a file the step writes: one it leaves changed, or a
        // work file it makes and removes again.
        const std::string first = std::filesystem::path(t.alerts.front().file).filename().string();
        const bool work_file = !before_k.count(first) && !ref.after[k].count(first);
        EXPECT_TRUE(writes.count(first) || work_file)
            << "the alert names " << t.alerts.front().file << ", a file the step does not write";
        if (answer == rt::Choice::Abort) {
            EXPECT_TRUE(aborted);
            EXPECT_EQ(alerts_at_abort, 1u) << t.alert_text();
        } else {
            EXPECT_FALSE(aborted);
        }
        std::set<std::string> named;
        for (const auto& p : t.alerts) named.insert(p.file);
        EXPECT_EQ(named.size(), t.alerts.size()) << "one alert per file at most\n" << t.alert_text();

        const Snapshot end = snapshot();
        for (const auto& [name, st] : start)
            if (!writes.count(name)) {
                ASSERT_TRUE(end.count(name)) << name << " was removed";
                EXPECT_TRUE(end.at(name) == st) << name << " was changed";
            }

        if (answer == rt::Choice::Ignore) {
            // Ignore goes on: the rest of the run reaches its end.
            for (std::size_t i = k + 1; i < steps.size(); ++i) steps[i].run(t.rt, usable);
            shut_down(t.rt);
        }
    }
    EXPECT_GE(faulted, 10) << "most steps write a file the limit can cut";
}

INSTANTIATE_TEST_SUITE_P(Answers, FullDiskAtEachStep, ::testing::Values(rt::Choice::Abort, rt::Choice::Ignore),
                         [](const auto& info) { return info.param == rt::Choice::Abort ? "Abort" : "Ignore"; });

}  // namespace
