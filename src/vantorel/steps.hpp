// The four steps of the journal overlay, run one after another by the main
// procedure after the import. They hand over through work areas 1 (cr, then
// cr1 ordered by jcr), 2 (citing) and 3 (overlay), as each step says.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace vantorel {

// Cleans the cited journals of `cr` in place and copies the survivors to
// `cr1`, left open in area 1 in `jcr` order at its first record.
void clean_journals(rt::Runtime& rt);

// Copies the base map `citing` (area 2) to `overlay` (area 3) and writes the
// counts and weights of the journal groups of `cr1` into it; the journals not
// cited are reset. Leaves `overlay` unindexed in area 3, at end of file.
void weight_overlay(rt::Runtime& rt);

// Writes the map lines through the alternate output into "temp.txt", copies
// them into "citing.txt" and switches console output on.
void write_map_file(rt::Runtime& rt);

// Computes the Rao-Stirling diversity over `overlay`, shows the final screen,
// writes "Rao.txt" and waits for one key.
void report_diversity(rt::Runtime& rt);

// ---- pieces the steps are made of (tests and benchmarks use them) ----------

// Looks a base-map field up by name and checks its type ('C' or 'N'); raises
// the alert on a missing field or a wrong type. Invalid after an Ignore.
rt::Fld typed_field(rt::Table& t, std::string_view name, char type);

// The field's value as number text: its width and decimals, leading blanks
// removed; empty for an invalid field.
std::string field_number_text(const rt::Table& t, rt::Fld f);

// A label or title as a column of the map file: as it is, or between double
// quotes (inner quotes doubled) when it holds a comma, semicolon or quote.
std::string map_column(std::string_view text);

// Copies the alternate-output file `vinp` into `vout` in blocks of 10 and
// then 512 bytes: the first block loses its line breaks, the later ones
// their bytes 0x1A, the last one its trailing blanks.
void copy_map_lines(rt::Alerter& alerter, const std::string& vinp, const std::string& vout);

// One cited journal of the base map: its count and position.
struct CitedJournal {
    double npubl;
    double x;
    double y;
};

// Twice the sum, over pairs i before j, of share(i) * share(j) * distance,
// the distance divided by the diagonal of the map's extent. 0 when `spubl`
// is 0 or fewer than two journals are cited.
double rao_stirling(const std::vector<CitedJournal>& cited, double spubl);

// The diversity as the report writes it: width 8, 4 decimals, trimmed.
std::string diversity_text(double d);

}  // namespace vantorel
