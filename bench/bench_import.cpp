// The import on a large synthetic export, against a plain-I/O baseline, and
// the whole run (import and journal overlay) over a base map of 10,000
// journals.
//
// BM_ImportSoFar: the import's phases, run as the driver runs them. In the same iteration the baseline reads
// "data.txt" and writes as many bytes as the import left on disk, with plain
// buffered I/O; the ratio of the two times is the figure to watch (target:
// at most 3). Peak memory is read per run (target: under 128 MB whatever the
// export's size, so compare the small and the large export).
//
// BM_WholeRun: every phase of the import and every step of the overlay, as
// the main procedure runs them, each timed; then, in the same iteration, the
// baseline over the bytes the whole run left on disk (ratio: target at most 3).
//
// Each phase and overlay step also reports the bytes it read and wrote
// (NAME_rMB, NAME_wMB: rchar and wchar of /proc/self/io; the records a walk
// in index order reads ahead through a map of the file are not in them).
//
// Sizes: VANTOREL_BENCH_EXPORT_MB (default 100) for the large export; the
// small one is a tenth of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export_generator.hpp"
#include "isi/phases.hpp"
#include "runtime/alert.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"
#include "vantorel/steps.hpp"
#include "vantorel/vantorel.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using benchsupport::ScratchDir;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::uint64_t export_mb() {
    const char* v = std::getenv("VANTOREL_BENCH_EXPORT_MB");
    const long mb = v ? std::atol(v) : 100;
    return mb > 0 ? static_cast<std::uint64_t>(mb) : 100;
}

// "data.txt" of about `mb` megabytes in the working directory.
std::uint64_t write_data_txt(std::uint64_t mb) {
    const std::uint64_t records = exportgen::records_for_bytes(mb * 1000 * 1000);
    if (!exportgen::write_export_file("data.txt", records)) throw std::runtime_error("cannot write data.txt");
    return records;
}

// Everything in the working directory but the inputs, so that each run
// starts as a first run does.
void remove_outputs() {
    for (const auto& e : fs::directory_iterator(fs::current_path())) {
        const std::string name = e.path().filename().string();
        if (name != "data.txt" && name != "citing.dbf") fs::remove(e.path());
    }
}

// Written-back page cache before each timed part: what one part left dirty
// must not slow the writes of the next (the kernel throttles writers).
void settle() { ::sync(); }

// Seconds and bytes read and written (rchar, wchar of /proc/self/io) of a
// phase, added up over the iterations.
struct PhaseCost {
    double s = 0;
    double read = 0, written = 0;
};

// Runs `step` and adds its time and I/O to `cost`.
template <class Step>
void measured(PhaseCost& cost, Step&& step) {
    const auto io0 = benchsupport::proc_io();
    const auto t0 = Clock::now();
    step();
    cost.s += seconds_since(t0);
    const auto io1 = benchsupport::proc_io();
    cost.read += static_cast<double>(io1.rchar - io0.rchar);
    cost.written += static_cast<double>(io1.wchar - io0.wchar);
}

// Counters NAME_s, NAME_rMB and NAME_wMB, per iteration.
void report(benchmark::State& state, const std::string& name, const PhaseCost& c, double n) {
    state.counters[name + "_s"] = c.s / n;
    state.counters[name + "_rMB"] = c.read / n / 1e6;
    state.counters[name + "_wMB"] = c.written / n / 1e6;
}

// Per phase, in the order of isi::import_phases.
using PhaseTimes = std::array<PhaseCost, isi::import_phases.size()>;

// The import's phases, each after the driver's set-up for it (timed with it).
void import_so_far(rt::Runtime& rt, PhaseTimes& t) {
    rt.clear_all();
    rt.con.console_output(false);
    for (std::size_t i = 0; i < isi::import_phases.size(); ++i)
        measured(t[i], [&] { isi::run_phase(rt, isi::import_phases[i]); });
    rt.clear_all();
}

// Reads "data.txt" and writes `out_bytes` bytes to a new file with plain
// buffered I/O (the read blocks, repeated when the output is the larger).
double baseline(std::uint64_t out_bytes) {
    const auto t0 = Clock::now();
    std::FILE* in = std::fopen("data.txt", "rb");
    std::FILE* out = std::fopen("baseline.out", "wb");
    if (!in || !out) throw std::runtime_error("baseline: cannot open its files");
    std::vector<char> buf(1 << 16);
    std::uint64_t written = 0;
    std::size_t n = 0, last = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
        last = n;
        const std::size_t w = static_cast<std::size_t>(std::min<std::uint64_t>(n, out_bytes - written));
        written += std::fwrite(buf.data(), 1, w, out);
    }
    while (written < out_bytes && last > 0)
        written += std::fwrite(buf.data(), 1, static_cast<std::size_t>(std::min<std::uint64_t>(last, out_bytes - written)), out);
    std::fclose(in);
    std::fclose(out);
    const double s = seconds_since(t0);
    fs::remove("baseline.out");
    return s;
}

std::uint64_t table_rows(rt::Alerter& a, const char* path) {
    rt::Table t(a);
    return t.open(path) ? t.reccount() : 0;
}

void BM_ImportSoFar(benchmark::State& state) {
    const auto mb = static_cast<std::uint64_t>(state.range(0));
    ScratchDir dir("import");
    const std::uint64_t records = write_data_txt(mb);
    const std::uint64_t in_bytes = fs::file_size("data.txt");
    benchsupport::SilentConsole silent;

    PhaseTimes phases{};
    double import_s = 0, baseline_s = 0, peak = 0;
    std::uint64_t out_bytes = 0;
    for (auto _ : state) {
        remove_outputs();
        settle();
        rt::Runtime rt(silent.console());
        benchsupport::reset_peak_rss();
        const auto t0 = Clock::now();
        try {
            import_so_far(rt, phases);
        } catch (const rt::AbortRun&) {
            state.SkipWithError("the import raised an alert");
            return;
        }
        const double s = seconds_since(t0);
        peak = std::max(peak, static_cast<double>(benchsupport::peak_rss_bytes()));
        out_bytes = benchsupport::directory_bytes(fs::current_path()) - in_bytes;
        import_s += s;
        settle();
        baseline_s += baseline(out_bytes);
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_MB"] = static_cast<double>(in_bytes) / 1e6;
    state.counters["records"] = static_cast<double>(records);
    state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
    state.counters["import_s"] = import_s / n;
    state.counters["baseline_s"] = baseline_s / n;
    state.counters["ratio"] = import_s / baseline_s;
    state.counters["peak_MB"] = peak / 1e6;
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const isi::Phase& p = isi::import_phases[i];
        report(state, std::string(p.name), phases[i], n);
    }
    state.counters["de_rows"] = static_cast<double>(table_rows(silent.console(), "de.dbf"));
    state.counters["core_rows"] = static_cast<double>(table_rows(silent.console(), "core.dbf"));
    state.counters["cr_rows"] = static_cast<double>(table_rows(silent.console(), "cr.dbf"));
    for (const char* list : {"au", "af", "em", "cs", "csau"})
        state.counters[std::string(list) + "_rows"] =
            static_cast<double>(table_rows(silent.console(), (std::string(list) + ".dbf").c_str()));
    if (table_rows(silent.console(), "core.dbf") != records) state.SkipWithError("core has not one row per record");
    state.SetBytesProcessed(static_cast<std::int64_t>(in_bytes) * state.iterations());
}

constexpr int base_map_journals = 10000;

// Lines of the map file: the header and one line per base-map record.
std::uint64_t map_lines() {
    std::ifstream f("citing.txt", std::ios::binary);
    std::uint64_t lines = 0;
    std::string line;
    while (std::getline(f, line)) ++lines;
    return lines;
}

// The engine's devices named in VANTOREL_BENCH_OFF (comma-separated, as in
// rt::RunSettings, "all" for every one) are switched off for the whole run.
rt::RunSettings whole_run_settings(benchmark::State& state) {
    const char* off = std::getenv("VANTOREL_BENCH_OFF");
    if (!off || !*off) return {};
    if (std::string_view(off) == "all") return rt::RunSettings::plain();
    rt::RunSettings s;
    if (!s.switch_off(off)) state.SkipWithError("VANTOREL_BENCH_OFF names a device the engine does not have");
    return s;
}

// The whole run as the main procedure runs it (import phases, the clear-all
// step, the overlay's steps), each phase and step timed, then the baseline
// over the bytes the run left on disk.
void BM_WholeRun(benchmark::State& state) {
    const auto mb = static_cast<std::uint64_t>(state.range(0));
    ScratchDir dir("wholerun");
    write_data_txt(mb);
    benchsupport::SilentConsole silent;
    benchsupport::write_base_map(silent.console(), "citing.dbf", base_map_journals);
    const std::uint64_t in_bytes = benchsupport::directory_bytes(fs::current_path());

    PhaseTimes phases{};
    std::array<PhaseCost, vantorel::overlay_steps.size()> steps{};
    double whole_s = 0, baseline_s = 0, peak = 0;
    std::uint64_t out_bytes = 0;
    const rt::RunSettings settings = whole_run_settings(state);
    for (auto _ : state) {
        remove_outputs();
        settle();
        rt::Runtime rt(silent.console(), settings);
        benchsupport::reset_peak_rss();
        const auto t0 = Clock::now();
        try {
            import_so_far(rt, phases);
            bool usable = false;
            for (std::size_t i = 0; i < steps.size(); ++i)
                measured(steps[i], [&] { vantorel::run_overlay_step(rt, i, usable); });
        } catch (const rt::AbortRun&) {
            state.SkipWithError("the run raised an alert");
            return;
        }
        const double s = seconds_since(t0);
        whole_s += s;
        peak = std::max(peak, static_cast<double>(benchsupport::peak_rss_bytes()));
        out_bytes = benchsupport::directory_bytes(fs::current_path()) - in_bytes;
        settle();
        baseline_s += baseline(out_bytes);
        state.SetIterationTime(s);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["export_MB"] = static_cast<double>(fs::file_size("data.txt")) / 1e6;
    state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
    state.counters["whole_s"] = whole_s / n;
    state.counters["baseline_s"] = baseline_s / n;
    state.counters["ratio"] = whole_s / baseline_s;
    state.counters["peak_MB"] = peak / 1e6;
    for (std::size_t i = 0; i < phases.size(); ++i) report(state, std::string(isi::import_phases[i].name), phases[i], n);
    for (std::size_t i = 0; i < steps.size(); ++i) report(state, std::string(vantorel::overlay_steps[i].name), steps[i], n);
    state.counters["cr1_rows"] = static_cast<double>(table_rows(silent.console(), "cr1.dbf"));
    state.counters["map_lines"] = static_cast<double>(map_lines());
    if (map_lines() != base_map_journals + 1) state.SkipWithError("citing.txt has not one line per journal");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const long large = static_cast<long>(export_mb());
    const long small = std::max(1L, large / 10);
    benchmark::RegisterBenchmark("BM_ImportSoFar", BM_ImportSoFar)
        ->Arg(small)
        ->Arg(large)
        ->ArgName("export_MB")
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_WholeRun", BM_WholeRun)
        ->Arg(large)
        ->ArgName("export_MB")
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
