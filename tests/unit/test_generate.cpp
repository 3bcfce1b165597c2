// The eight empty record tables: exact file bytes, what an earlier run left
// behind, and tables that cannot be made.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "runtime/table.hpp"

namespace {

using import_test::ImportRuntime;
using testing_support::read_file;
using testing_support::write_file;
namespace fs = std::filesystem;

struct F {
    const char* name;
    char type;
    int width;
};
// header_length is 32 + 32 * fields + 1 (`data`: 32 + 64 + 1 = 97); record_length is 1 + the sum
// of the widths (`data`: 1 + 210 + 3 = 214).
struct Expected {
    const char* table;
    std::vector<F> fields;
    int header_length;
    int record_length;
};

// `au`, `af` and `em` share this layout: 1 + 8 + 80 + 4 = 93 bytes per record.
const std::vector<F> au_fields = {{"NR", 'C', 8}, {"AU", 'C', 80}, {"AUNR", 'N', 4}};

// `core` has 27 fields, so its header is 32 + 27 * 32 + 1 = 897 bytes.
const std::vector<Expected>& expected_tables() {
    static const std::vector<Expected> all = {
        {"data", {{"DATA", 'C', 210}, {"FIELDN", 'C', 3}}, 97, 214},
        {"au", au_fields, 129, 93},
        {"af", au_fields, 129, 93},
        {"em", au_fields, 129, 93},
        {"cs", {{"NR", 'C', 8}, {"CSNR", 'N', 6}, {"CS", 'C', 254}, {"COUNTRY", 'C', 80}}, 161, 349},
        {"cr", {{"NR", 'C', 8}, {"CR", 'C', 90}, {"JOURNALCR", 'C', 40}, {"DOI", 'C', 90}}, 161, 229},
        {"core",
         {{"NR", 'C', 8},    {"TI", 'C', 254}, {"SO", 'C', 154}, {"LA", 'C', 10},   {"DT", 'C', 50},
          {"AB", 'M', 10},   {"SN", 'C', 15},  {"PU", 'C', 50},  {"TC", 'N', 6},    {"BP", 'C', 10},
          {"EP", 'C', 10},   {"PG", 'C', 3},   {"J9", 'C', 40},  {"PY", 'C', 10},   {"PD", 'C', 10},
          {"VL", 'C', 10},   {"IS", 'C', 5},   {"UT", 'C', 30},  {"RP", 'C', 254},  {"DE", 'C', 254},
          {"NREF", 'N', 5},  {"WC", 'C', 254}, {"SC", 'C', 254}, {"ID", 'C', 254},  {"FU", 'C', 254},
          {"FX", 'C', 254},  {"PMID", 'C', 20}},
         897,
         2489},
        {"csau", {{"NR", 'C', 8}, {"AFNR", 'N', 6}, {"CSNR", 'N', 6}}, 129, 21},
    };
    return all;
}

// The bytes of a new empty table file, built from the layout alone.
std::string empty_table_bytes(const Expected& t, const std::tm& date) {
    // Only `core` has a memo field (AB, type 'M'), so only its first byte becomes 0x83; every
    // other table gets 0x03.
    bool memo = false;
    for (const F& f : t.fields) memo |= f.type == 'M';
    std::string h(32, '\0');
    h[0] = static_cast<char>(memo ? 0x83 : 0x03);
    // tm_year counts years since 1900, and tm_mon counts from 0, hence the +1; the three bytes
    // hold the day the file was made.
    h[1] = static_cast<char>(date.tm_year);
    h[2] = static_cast<char>(date.tm_mon + 1);
    h[3] = static_cast<char>(date.tm_mday);
    // Both lengths are stored low byte first: for `core`, 897 = 3 * 256 + 129 gives byte 8 = 129
    // and byte 9 = 3.
    h[8] = static_cast<char>(t.header_length & 0xFF);
    h[9] = static_cast<char>(t.header_length >> 8);
    h[10] = static_cast<char>(t.record_length & 0xFF);
    h[11] = static_cast<char>(t.record_length >> 8);
    h[31] = 1;
    // Each field adds a 32-byte descriptor: the name zero-padded from byte 0, the type at byte 11
    // and the width at byte 16 (254 at most, so it fits in one byte).
    for (const F& f : t.fields) {
        std::string d(32, '\0');
        d.replace(0, std::string(f.name).size(), f.name);
        d[11] = f.type;
        d[16] = static_cast<char>(f.width);
        h += d;
    }
    // The closing byte makes the size 32 + 32 per field + 1, which equals header_length, because
    // an empty table has no record bytes after it.
    h += '\x0d';
    return h;
}

std::tm today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// A file may carry the day from before or after generate ran, since the day can change while it
// runs. The memo file must be exactly its 4 bytes, and the structure table `temp.dbf` must be
// gone.
void expect_all_tables_new_and_empty(const std::tm& before, const std::tm& after) {
    for (const Expected& t : expected_tables()) {
        const std::string file = std::string(t.table) + ".dbf";
        const std::string got = read_file(file);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(t.header_length)) << file;
        const bool same = got == empty_table_bytes(t, before) || got == empty_table_bytes(t, after);
        EXPECT_TRUE(same) << file << " differs from the layout";
    }
    EXPECT_EQ(read_file("core.dbt"), std::string("\x01\x00\x00\x00", 4));
    EXPECT_FALSE(fs::exists("temp.dbf"));
}

TEST(Generate, WritesTheEightLayoutsByteForByte) {
    ImportRuntime run;
    const std::tm before = today();
    isi::generate(run.rt);
    const std::tm after = today();
    expect_all_tables_new_and_empty(before, after);
    EXPECT_TRUE(run.alerts.empty());
    // generate must leave every work area from 1 to 9 closed.
    for (int area = 1; area <= 9; ++area) EXPECT_FALSE(run.rt.area(area).is_open()) << area;
}

// Every kind of leftover must end as the same fresh empty file as in the first test: a table with
// rows, a memo file far longer than a new one, garbage in `cr.dbf` and a three-byte `au.dbf`.
TEST(Generate, ReplacesWhatAnEarlierRunLeft) {
    ImportRuntime run;
    // Tables with rows, a long memo file, a leftover structure table with
    // rows of its own, and a table file that is no table at all.
    {
        rt::Table t(run.console);
        ASSERT_TRUE(rt::Table::create(run.console, "csau.dbf", {{"X", 'C', 5, 0, 0}}));
        ASSERT_TRUE(t.open("csau.dbf"));
        for (int i = 0; i < 3; ++i) {
            t.append_blank();
            t.replace(t.field("x"), "old");
        }
        t.close();
        // The structure table is given a row of its own, so the check that `temp.dbf` is gone also
        // covers a structure table that held data.
        ASSERT_TRUE(rt::Table::create(run.console, "temp.dbf", rt::structure_fields()));
        ASSERT_TRUE(t.open("temp.dbf"));
        t.append_blank();
        t.replace(t.field("field_name"), "stray");
        t.replace(t.field("field_type"), "c");
        t.replace(t.field("field_len"), 77.0);
        t.close();
    }
    write_file("core.dbt", std::string(5000, 'x'));
    write_file("cr.dbf", "not a table at all");
    write_file("au.dbf", std::string(3, '\x03'));

    const std::tm before = today();
    isi::generate(run.rt);
    const std::tm after = today();
    expect_all_tables_new_and_empty(before, after);
    EXPECT_TRUE(run.alerts.empty());
}

TEST(Generate, TableThatCannotBeMadeAlertsAndTheRestIsMade) {
    ImportRuntime run;   // answers Ignore
    // A directory in the place of `cr.dbf` cannot be replaced by a file. It stays a directory, and
    // the other tables are still made.
    fs::create_directory("cr.dbf");
    isi::generate(run.rt);
    ASSERT_FALSE(run.alerts.empty());
    bool names_cr = false;
    // Only some alert has to name the file; the other alerts are not checked.
    for (const auto& p : run.alerts) names_cr |= p.file.find("cr.dbf") != std::string::npos;
    EXPECT_TRUE(names_cr) << "the alert names the file";
    EXPECT_TRUE(fs::is_directory("cr.dbf"));
    for (const char* t : {"data.dbf", "au.dbf", "cs.dbf", "core.dbf", "csau.dbf"}) EXPECT_TRUE(fs::is_regular_file(t)) << t;
    EXPECT_FALSE(fs::exists("temp.dbf"));
}

// Abort throws at `cr`. So `cs`, made before it, exists, and `core`, made after it, does not.
TEST(Generate, AbortStopsAtTheTableThatCannotBeMade) {
    ImportRuntime run(rt::Choice::Abort);
    fs::create_directory("cr.dbf");
    EXPECT_THROW(isi::generate(run.rt), rt::AbortRun);
    EXPECT_TRUE(fs::is_regular_file("cs.dbf"));
    EXPECT_FALSE(fs::exists("core.dbf"));
}

}  // namespace
