// The table engine on the `cr` layout (nr C8, cr C90, journalcr C40,
// doi C90): appending records with a replace of all four fields, and reading
// them back (a walk with a view of each field). The peak memory of each run
// is reported next to its speed: it must not grow with the table's size, so
// compare the 100k and 1M runs.
//
// BM_IndexOn/N/KIND: an index built on a `cr` of N records, each build on
// the table as the run leaves it. KIND 0: on `journalcr`, names drawn from
// the journal pool most cited first (a few names on most records, a long
// tail); 1: the same name upper-cased with the record key after it, by a key
// function (every key different, as the author indexes). 800k records fit
// the index memory budget; 1M sort in runs on disk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "export_generator.hpp"
#include "isi/record_tables.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "support.hpp"

namespace {

using benchsupport::ScratchDir;

const std::vector<rt::FieldDef>& cr_layout() {
    static const std::vector<rt::FieldDef> fields = isi::record_table_layout("cr");
    return fields;
}

// Values to store, made up front so that the run measures the engine only.
struct Values {
    std::vector<std::string> nr, cr, journal, doi;
    Values() {
        const auto& pool = exportgen::journal_pool();
        for (int i = 0; i < 1024; ++i) {
            std::string key("n");
            key += std::to_string(i * 977 + 1);
            nr.push_back(key);
            journal.push_back(pool[static_cast<std::size_t>(i) % pool.size()]);
            std::string ref("Author");
            ref += std::to_string(i) + " A, " + std::to_string(1950 + i % 70) + ", " + journal.back();
            ref += ", V" + std::to_string(i % 90) + ", P" + std::to_string(i * 7 % 3000);
            cr.push_back(ref);
            std::string d("DOI 10.");
            d += std::to_string(1000 + i) + "/x." + std::to_string(i * 31);
            doi.push_back(d);
        }
    }
};

const Values& values() {
    static const Values v;
    return v;
}

// Appends n records to the new table `path`, replacing all four fields.
void append_records(rt::Alerter& alerter, const std::string& path, std::int64_t n) {
    const Values& v = values();
    rt::Table t(alerter);
    benchsupport::require(t.open(path), "open a table");
    const rt::Fld nr = t.field("nr"), cr = t.field("cr"), journalcr = t.field("journalcr"), doi = t.field("doi");
    for (std::int64_t i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i) & 1023;
        t.append_blank();
        t.replace(nr, v.nr[k]);
        t.replace(cr, v.cr[k]);
        t.replace(journalcr, v.journal[k]);
        t.replace(doi, v.doi[k]);
    }
    t.close();
}

void add_memory_counters(benchmark::State& state, bool reset_ok, const std::string& path) {
    state.counters["peak_MB"] = static_cast<double>(benchsupport::peak_rss_bytes()) / 1e6;
    state.counters["peak_reset"] = reset_ok ? 1 : 0;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

void BM_TableAppend(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    ScratchDir dir("table");
    benchsupport::SilentConsole silent;
    values();
    const bool reset_ok = benchsupport::reset_peak_rss();
    for (auto _ : state) {
        state.PauseTiming();
        benchsupport::require(rt::Table::create(silent.console(), "cr.dbf", cr_layout()), "a table could not be made");
        state.ResumeTiming();
        append_records(silent.console(), "cr.dbf", n);
    }
    state.SetItemsProcessed(state.iterations() * n);
    add_memory_counters(state, reset_ok, "cr.dbf");
}

void BM_TableRead(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    ScratchDir dir("table");
    benchsupport::SilentConsole silent;
    benchsupport::require(rt::Table::create(silent.console(), "cr.dbf", cr_layout()), "a table could not be made");
    append_records(silent.console(), "cr.dbf", n);
    const bool reset_ok = benchsupport::reset_peak_rss();
    std::int64_t seen = 0;
    for (auto _ : state) {
        rt::Table t(silent.console());
        benchsupport::require(t.open("cr.dbf"), "open a table");
        const rt::Fld nr = t.field("nr"), cr = t.field("cr"), journalcr = t.field("journalcr"), doi = t.field("doi");
        std::size_t check = 0;
        for (t.go_top(); !t.eof(); t.skip(1)) {
            check += static_cast<unsigned char>(t.view(nr)[1]) + static_cast<unsigned char>(t.view(cr)[0]) +
                     static_cast<unsigned char>(t.view(journalcr)[0]) + static_cast<unsigned char>(t.view(doi)[4]);
            ++seen;
        }
        benchmark::DoNotOptimize(check);
        t.close();
    }
    if (seen != state.iterations() * n) state.SkipWithError("walk did not see every record");
    state.SetItemsProcessed(state.iterations() * n);
    add_memory_counters(state, reset_ok, "cr.dbf");
}

// A `cr` of n records citing the pool's journals, most cited first.
void write_cited(rt::Alerter& alerter, const std::string& path, std::int64_t n) {
    benchsupport::require(rt::Table::create(alerter, path, cr_layout()), "a table could not be made");
    rt::Table t(alerter);
    benchsupport::require(t.open(path), "open a table");
    const rt::Fld nr = t.field("nr"), journalcr = t.field("journalcr");
    const auto& pool = exportgen::journal_pool();
    std::uint64_t x = 11;
    for (std::int64_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The square of a uniform number favours the first names.
        const double u = static_cast<double>((x >> 33) % (1u << 30)) / static_cast<double>(1u << 30);
        t.append_blank();
        std::string key("n");
        key += std::to_string(i / 40 + 1);
        t.replace(nr, key);
        t.replace(journalcr, pool[static_cast<std::size_t>(u * u * static_cast<double>(pool.size()))]);
    }
    t.close();
}

void BM_IndexOn(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const bool by_function = state.range(1) == 1;
    ScratchDir dir("index");
    benchsupport::SilentConsole silent;
    write_cited(silent.console(), "cr.dbf", n);
    rt::Table t(silent.console());
    benchsupport::require(t.open("cr.dbf"), "open a table");
    const rt::Fld nr = t.field("nr"), journalcr = t.field("journalcr");
    const bool reset_ok = benchsupport::reset_peak_rss();
    for (auto _ : state) {
        if (by_function) {
            t.index_on("jcr", [nr, journalcr](const rt::Table& r) { return rt::upper(r.view(journalcr)) + std::string(r.view(nr)); },
                       48);
        } else {
            t.index_on("jcr", journalcr);
        }
        benchmark::DoNotOptimize(t.recno());
    }
    state.SetItemsProcessed(state.iterations() * n);
    add_memory_counters(state, reset_ok, "jcr.idx");
}

BENCHMARK(BM_TableAppend)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TableRead)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IndexOn)
    ->Args({800'000, 0})
    ->Args({1'000'000, 0})
    ->Args({800'000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
