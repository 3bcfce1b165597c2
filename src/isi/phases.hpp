// The phases of the import, in the order the driver runs them, with what the
// driver does before each and the work areas each one finds and leaves open.
// They hand over only through files on disk, and through the tables that a
// phase without a set-up of its own finds open.
#pragma once
#include <array>
#include <string_view>

#include "isi/work_areas.hpp"
#include "runtime/runtime.hpp"

namespace isi {

void prepass(rt::Runtime& rt);           // 1: "data.txt" -> "data2.txt"
void generate(rt::Runtime& rt);          // 2: the eight empty record tables
void load_lines(rt::Runtime& rt);        // 3: "data2.txt" -> line table `data`
void pass1(rt::Runtime& rt);             // 4: one `core` row per record
void pass2(rt::Runtime& rt);             // 5: multi-line fields, author lists
void address_phase(rt::Runtime& rt);     // 6: addresses and reprint address
void countries(rt::Runtime& rt);         // 7: countries, duplicate reprints
void cited_references(rt::Runtime& rt);  // 8: `cr` rows and the journal cut
void keyword_lists(rt::Runtime& rt);     // 9: `de`, `id`, `wc`
void abstract_file(rt::Runtime& rt);     // 10: "abstract.txt"
void sc09(rt::Runtime& rt);              // 11: `wc10`, "wc10.vec", "batch.txt"

// Before phase 1, with nothing written yet: whether the line table that the
// pre-pass and the load would make of "data.txt" has a row tagged "PT " (a
// record start). Reads only as far as the first one; a file that cannot be
// opened or read gives the pre-pass's alert, which the pre-pass then does
// not repeat.
bool export_has_record(rt::Alerter& alerter);
// The driver's check: the alert naming "data.txt" as no "Plain text" export
// when it has no record start.
void check_export(rt::Runtime& rt);

// Opens `table` in `area` and selects it, emptied and packed: how a phase
// starts a table that it fills anew.
inline rt::Table& use_emptied(rt::Runtime& rt, int area, std::string_view table) {
    rt.select(area);
    rt::Table& t = rt.use(table);
    t.delete_all();
    t.pack();
    return t;
}

// What the driver does before a phase's own work.
enum class Setup {
    none,          // the phase goes on where the one before left off
    close_tables,  // every table closed
    clear_all,     // the clear-all step
    clear_screen,  // the clear-all step, then the screen cleared
};

// A table open in a work area; area 0 marks an unused entry.
struct AreaTable {
    int area = 0;
    std::string_view table;
};
using OpenTables = std::array<AreaTable, 6>;

struct Phase {
    std::string_view name;
    void (*run)(rt::Runtime&);
    Setup setup;
    OpenTables takes_over;    // open from the phase before; this one reads them
    OpenTables leaves_open;   // open when it ends, until the next set-up
};

// Written once here; the driver, the tests, the fuzz target and the
// benchmark all run the import through it.
inline constexpr std::array<Phase, 11> import_phases{{
    {"prepass", prepass, Setup::none, {}, {}},
    {"generate", generate, Setup::none, {}, {}},
    {"load_lines", load_lines, Setup::none, {}, {{{data_area, "data"}}}},
    {"pass1", pass1, Setup::clear_all, {}, {{{data_area, "data"}, {core_area, "core"}}}},
    {"pass2", pass2, Setup::clear_screen, {},
     {{{data_area, "data"},
       {core_area, "core"},
       {authors_area, "au"},
       {full_names_area, "af"},
       {emails_area, "em"}}}},
    {"address_phase", address_phase, Setup::clear_screen, {},
     {{{data_area, "data"},
       {core_area, "core"},
       {author_links_area, "csau"},
       {addresses_area, "cs"},
       {full_name_keys_area, "af"},
       {short_name_keys_area, "au"}}}},
    {"countries", countries, Setup::none, {{{addresses_area, "cs"}}}, {}},
    {"cited_references", cited_references, Setup::clear_screen, {}, {}},
    {"keyword_lists", keyword_lists, Setup::none, {}, {{{list_area, "wc"}, {core_area, "core"}}}},
    {"abstract_file", abstract_file, Setup::close_tables, {}, {{{record_area, "core"}}}},
    {"sc09", sc09, Setup::clear_all, {}, {}},
}};

// The driver's set-up for the phase, then the phase.
void run_phase(rt::Runtime& rt, const Phase& phase);

// The phases in order, from the pre-pass through the one named `last` (all
// of them when it is empty).
void run_phases(rt::Runtime& rt, std::string_view last = {});

}  // namespace isi
