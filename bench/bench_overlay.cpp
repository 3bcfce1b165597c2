// The journal overlay on its own, to see how its cost grows.
//
// BM_RaoStirling/K: the diversity over K cited journals held in memory;
// grows as K squared (every pair once).
//
// BM_CleanAndWeight/N: cleaning a `cr` of N rows into `cr1` and weighting a
// base map of 10,000 journals with it; grows as N log N (two index builds and
// walks in index order, one seek per journal group, no scan per journal).
// The rows cite the synthetic export's journal pool with a skewed choice, a
// few names in mixed case, a few cited once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "export_generator.hpp"
#include "runtime/runtime.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "support.hpp"
#include "vantorel/steps.hpp"

namespace {

struct Lcg {
    std::uint64_t s;
    std::uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s >> 33;
    }
    double unit() { return static_cast<double>(next() % (1u << 30)) / static_cast<double>(1u << 30); }
};

void BM_RaoStirling(benchmark::State& state) {
    const auto k = static_cast<std::size_t>(state.range(0));
    Lcg r{7};
    std::vector<vantorel::CitedJournal> cited;
    double spubl = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const double n = 1 + static_cast<double>(r.next() % 50);
        cited.push_back({n, r.unit() * 2.4402 - 1.2201, r.unit() * 1.7356 - 0.8678});
        spubl += n;
    }
    for (auto _ : state) benchmark::DoNotOptimize(vantorel::rao_stirling(cited, spubl));
    state.SetComplexityN(static_cast<benchmark::IterationCount>(k));
}

// cr.dbf with `rows` cited journals drawn from the pool, most cited first.
void write_cr(rt::Alerter& a, std::int64_t rows) {
    benchsupport::require(rt::Table::create(a, "cr.dbf",
                      {{"nr", 'C', 8, 0, 0}, {"cr", 'C', 90, 0, 0}, {"journalcr", 'C', 40, 0, 0}, {"doi", 'C', 90, 0, 0}}), "a table could not be made");
    rt::Table t(a);
    benchsupport::require(t.open("cr.dbf"), "open a table");
    const rt::Fld nr = t.field("nr"), jcr = t.field("journalcr");
    const auto& pool = exportgen::journal_pool();
    Lcg r{11};
    for (std::int64_t i = 0; i < rows; ++i) {
        // Zipf-like: the square of a uniform number favours the first names.
        const double u = r.unit();
        std::string name = pool[static_cast<std::size_t>(u * u * static_cast<double>(pool.size()))];
        if (r.next() % 100 == 0) name = rt::lower(name);
        if (r.next() % 1000 == 0) name = "ONCE " + rt::whole_text(i);
        t.append_blank();
        t.replace(nr, "n" + rt::whole_text(i / 40 + 1));
        t.replace(jcr, name);
    }
    t.close();
}

void BM_CleanAndWeight(benchmark::State& state) {
    benchsupport::ScratchDir dir("overlay");
    benchsupport::SilentConsole silent;
    write_cr(silent.console(), state.range(0));
    benchsupport::write_base_map(silent.console(), "citing.dbf", 10000);
    for (auto _ : state) {
        rt::Runtime rt(silent.console());
        const bool base_map_usable = vantorel::check_base_map(rt);
        vantorel::clean_journals(rt);
        vantorel::weight_overlay(rt, base_map_usable);
        rt.clear_all();
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_RaoStirling)->Arg(250)->Arg(1000)->Arg(4000)->Arg(16000)->Complexity(benchmark::oNSquared);
BENCHMARK(BM_CleanAndWeight)
    ->Arg(50000)
    ->Arg(200000)
    ->Arg(800000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oNLogN);

BENCHMARK_MAIN();
