// The journal overlay, run by the main procedure after the import: a check of
// the user's base map, then four steps that hand over through work areas.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.hpp"

namespace vantorel {

// Work areas of the overlay, and what each step reads and leaves open:
//
// | step             | reads                              | leaves open                                   |
// |------------------|------------------------------------|-----------------------------------------------|
// | check_base_map   | citing.dbf (no work area)          | nothing                                       |
// | clean_journals   | cr, opened in 1                    | 1: cr1 in jcr order, at its first record      |
// | weight_overlay   | 1: cr1; citing, opened in 2        | 1: cr1 at end of file;                        |
// |                  |                                    | 2: citing at end of file (none without map);  |
// |                  |                                    | 3: overlay, no index, at end of file          |
// | write_map_file   | 3: overlay                         | 3: overlay at end of file                     |
// | report_diversity | overlay, opened again in 3         | 3: overlay at end of file                     |
inline constexpr int cr_area = 1;        // cr, then cr1 ordered by jcr
inline constexpr int citing_area = 2;    // the base map, only read
inline constexpr int overlay_area = 3;   // the weighted copy of the base map

// The base map's file, supplied by the user.
inline constexpr const char* base_map_file = "citing.dbf";

// Checks that the base map can be read and holds every field the overlay
// reads, with its type, and no numeric field whose decimals leave no room
// for a digit. A fault brings one alert naming citing.dbf and what is wrong;
// false then (after Ignore the overlay goes on without a base map). Fields
// too narrow for the numbers of `not_cited_look` bring one alert naming
// them; true then (after Ignore those fields are left blank).
bool check_base_map(rt::Runtime& rt);

// Cleans the cited journals of `cr` in place and copies the survivors to
// `cr1`, left open in area 1 in `jcr` order at its first record. Without a
// `cr` (an import given up in an empty folder) `cr1` is made empty.
void clean_journals(rt::Runtime& rt);

// Copies the base map `citing` (area 2) to `overlay` (area 3) and writes the
// counts and weights of the journal groups of `cr1` into it; the journals not
// cited are reset. Leaves `overlay` unindexed in area 3, at end of file.
// Without a usable base map `overlay` is made empty.
void weight_overlay(rt::Runtime& rt, bool base_map_usable);

// Writes the map lines through the alternate output into "temp.txt", copies
// them into "citing.txt" and switches console output on.
void write_map_file(rt::Runtime& rt);

// Computes the Rao-Stirling diversity over `overlay`, shows the final screen,
// writes "Rao.txt" and waits for one key.
void report_diversity(rt::Runtime& rt);

// The overlay's steps in their order, written once: the main procedure, the
// tests and the benchmark run them from here. `base_map_usable` is what the
// check found, handed to the weighting.
struct OverlayStep {
    std::string_view name;
    void (*run)(rt::Runtime& rt, bool& base_map_usable);
};
inline constexpr std::array<OverlayStep, 5> overlay_steps{{
    {"check_base_map", [](rt::Runtime& rt, bool& usable) { usable = check_base_map(rt); }},
    {"clean_journals", [](rt::Runtime& rt, bool&) { clean_journals(rt); }},
    {"weight_overlay", [](rt::Runtime& rt, bool& usable) { weight_overlay(rt, usable); }},
    {"write_map_file", [](rt::Runtime& rt, bool&) { write_map_file(rt); }},
    {"report_diversity", [](rt::Runtime& rt, bool&) { report_diversity(rt); }},
}};

// ---- pieces the steps are made of (tests and benchmarks use them) ----------

// The fields of the base map that the overlay reads, with the types it reads
// them as, in the layout of the published base map. An empty overlay of this
// layout stands in for a base map that cannot be used.
const std::vector<rt::FieldDef>& base_map_layout();

// A number that the overlay stores into a field of its working copy.
struct StoredNumber {
    std::string_view field;
    double value;
};

// The weight every journal has before the counting, and the look of a
// journal not cited: the numbers the overlay stores whatever the export
// (the counts and weights of the cited journals come from the export).
inline constexpr double weight_before_counting = 0.01;
inline constexpr std::array<StoredNumber, 7> not_cited_look{{{"cluster", 1000},
                                                             {"blondel", 1000},
                                                             {"weight", weight_before_counting},
                                                             {"npubl", 0},
                                                             {"red", 235},
                                                             {"blue", 235},
                                                             {"green", 235}}};

// The alert for fields of the base map that cannot hold the numbers the
// overlay stores there (their text is wider than the field): it names
// citing.dbf, each field and its number.
rt::Problem too_narrow(const std::vector<StoredNumber>& numbers);

// Selects work area `area` and opens the table `name` there.
rt::Table& open_in(rt::Runtime& rt, int area, std::string_view name);

// The field's value as number text: its width and decimals, leading blanks
// removed; empty for an invalid field.
std::string field_number_text(const rt::Table& t, rt::Fld f);

// A label or title as a column of the map file: each CR, LF or NUL byte a
// blank, then as it is, or between double quotes (inner quotes doubled) when
// it holds a comma, semicolon or quote.
std::string map_column(std::string_view text);

// Copies the alternate-output file `vinp` into `vout` in blocks of 10 and
// then 512 bytes: the first block loses its line breaks, the later ones
// their bytes 0x1A, the last one its trailing blanks. A failed create, write
// or close of `vout` and a read error of `vinp` alert once each.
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
