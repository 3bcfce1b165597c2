// The tags of the line table kept in memory by the load: the scans give the
// same tables whether they read the tags from memory or from the rows, and a
// line table changed after the load, or made elsewhere, is read from its rows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "import_fixture.hpp"
#include "isi/line_table.hpp"
#include "isi/phases.hpp"

using namespace import_test;
namespace fs = std::filesystem;

namespace {

// A tag of three characters for each n: two letters that no export uses
// and a blank.
std::string odd_tag(int n) { return {char('a' + n / 26 % 26), char('a' + n % 26), ' '}; }

TEST(TagColumn, CodesEveryRowAcrossBlocksAndPastTheLastCode) {
    isi::TagColumn column;
    std::vector<std::string> tags;
    // 300 distinct tags, each followed by a continuation row, over more
    // rows than one block of codes holds (a million).
    for (int i = 0; i < 1100000; ++i) tags.push_back(i % 2 ? std::string("   ") : odd_tag(i / 2 % 300));
    for (const auto& t : tags) column.add(t);
    ASSERT_EQ(column.rows(), tags.size());
    EXPECT_EQ(column.tag_count(), 255u);
    std::size_t unlisted = 0;
    for (std::uint32_t row = 1; row <= column.rows(); ++row) {
        const std::uint8_t c = column.code(row);
        if (c == isi::TagColumn::unlisted)
            ++unlisted;
        else
            ASSERT_EQ(column.tag(c), tags[row - 1]) << row;
    }
    EXPECT_GT(unlisted, 0u);

    // The rows of one tag and of those without a code, found as a scan
    // would: from rows all over, and from each row around the end of the
    // first block and of the column.
    std::array<bool, 256> marked{};
    marked[column.code(3)] = marked[isi::TagColumn::unlisted] = true;
    std::vector<std::uint32_t> next(column.rows() + 2, column.rows() + 1);
    for (std::uint32_t row = column.rows(); row >= 1; --row)
        next[row] = marked[column.code(row)] ? row : next[row + 1];
    auto check = [&](std::uint32_t row) { ASSERT_EQ(column.find(row, marked), next[row]) << row; };
    for (std::uint32_t row = 1; row <= column.rows(); row += 97) check(row);
    for (std::uint32_t row = (1u << 20) - 700; row <= (1u << 20) + 700; ++row) check(row);
    for (std::uint32_t row = column.rows() - 700; row <= column.rows() + 1; ++row) check(row);
}

// How the tags kept by the load are lost before pass 1, if at all.
enum class Lost { kept, file_time_changed, rewritten_in_process, file_replaced };

std::string lost_name(Lost l) {
    switch (l) {
    case Lost::kept: return "kept";
    case Lost::file_time_changed: return "file_time_changed";
    case Lost::rewritten_in_process: return "rewritten_in_process";
    case Lost::file_replaced: return "file_replaced";
    }
    return "?";
}

void lose_tags(rt::Alerter& a, Lost lost) {
    switch (lost) {
    case Lost::kept:
        break;
    case Lost::file_time_changed: {   // another program wrote the same bytes
        const struct timespec times[2] = {{0, UTIME_OMIT}, {978307200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, "data.dbf", times, 0), 0);
        break;
    }
    case Lost::rewritten_in_process: {   // another table wrote a tag, then put it back
        rt::Table t(a);
        ASSERT_TRUE(t.open("data.dbf"));
        const rt::Fld fieldn = t.field("fieldn");
        const std::string tag = t.str(fieldn);
        t.replace(fieldn, "ZZ ");
        t.flush();
        t.replace(fieldn, tag);
        break;
    }
    case Lost::file_replaced:   // a copy put in its place
        write_file("data.new", read_file("data.dbf"));
        ASSERT_EQ(std::rename("data.new", "data.dbf"), 0);
        break;
    }
}

// Whether the line table on disk is read with the tags in memory, seen
// through a table of its own (the work areas stay as they are).
bool tags_in_memory(rt::Alerter& a) {
    rt::Table t(a);
    return t.open("data.dbf") && isi::LineTable(t).tags_in_memory();
}

// The phases after the load, to the cited references, as the driver runs
// them; whether each found the tags in memory.
std::vector<bool> scan_phases(rt::Runtime& rt) {
    std::vector<bool> in_memory;
    bool after_load = false;
    for (const isi::Phase& p : isi::import_phases) {
        if (after_load) {
            in_memory.push_back(tags_in_memory(rt.con));
            isi::run_phase(rt, p);
        }
        after_load = after_load || p.name == "load_lines";
        if (p.name == "cited_references") break;
    }
    rt.clear_all();
    return in_memory;
}

// What the scans of the line table leave: the bytes of every file pass 1 to
// the cited references write (the day of creation in a table's header
// aside), and the alerts.
using Outputs = std::map<std::string, std::string>;

Outputs scan_outputs(const std::string& export_text, Lost lost, std::vector<bool>& in_memory) {
    ImportRuntime run;
    write_file("data.txt", export_text);
    isi::run_phases(run.rt, "load_lines");
    run.rt.clear_all();
    lose_tags(run.console, lost);
    in_memory = scan_phases(run.rt);
    Outputs out;
    for (const char* f : {"core.dbf", "core.dbt", "au.dbf", "af.dbf", "em.dbf", "cs.dbf", "csau.dbf", "cr.dbf"}) {
        std::string bytes = read_file(f);
        if (std::string_view(f).ends_with(".dbf") && bytes.size() > 4) bytes.replace(1, 3, "ymd");
        out[f] = bytes;
    }
    out["alerts"] = run.alert_text();
    return out;
}

// Lines whose pieces the pre-pass cuts (a run of 199 bytes or more without a
// line feed is always cut): a title, an abstract, addresses with and without
// an author list, a reprint address and cited references, one of them with
// its DOI wrapped.
std::string export_with_cut_lines() {
    const std::string x(230, 'x'), y(420, 'y');
    std::string t;
    t += "FN Clarivate Analytics Web of Science\nVR 1.0\n";
    for (int r = 0; r < 3; ++r) {
        t += "PT J\nAU Smith, A\n   Jones, B\nAF Smith, Alice\n   Jones, Bob\n";
        t += "TI A title " + x + " end of title\n";
        t += "SO JOURNAL " + std::to_string(r) + "\n";
        t += "C1 [Smith, Alice; Jones, Bob] Univ " + x + ", Amsterdam, Netherlands.\n";
        t += "   Univ Without List " + x + ", Paris, France.\n";
        t += "RP Smith, A (reprint author), Univ " + x + ", Amsterdam, Netherlands.\n";
        t += "AB " + y + "\n   Second line of the abstract.\n";
        t += "CR Smith A, 2001, SCIENTOMETRICS " + x + ", V50, P1\n";
        t += "   Jones B, 1999, RES POLICY, V28, P3, DOI\n   10.1016/j.respol." + std::to_string(r) + "\n";
        t += "   Brown C, 2005, J INFORMETR, V1, P" + x + "\n";
        t += "NR 3\nTC 1\nPY 2012\nDE a; b\nWC Information Science\nUT WOS:00000000000" + std::to_string(r) + "\nER\n\n";
    }
    return t + "EF\n";
}

// More distinct tags than the column has codes: most of those of the
// records are read from the rows.
std::string export_with_many_tags() {
    std::string t;
    for (int i = 0; i < 250; ++i) t += odd_tag(i) + "header line\n";
    t += read_file(FIXTURE_DIR "/lists/export.txt");
    for (int i = 250; i < 400; ++i) t += odd_tag(i) + "inside a record\n";
    return t + read_file(FIXTURE_DIR "/addresses/export.txt");
}

struct ScanCase {
    std::string name;
    std::function<std::string()> export_text;
    std::vector<Lost> ways = {Lost::file_time_changed, Lost::rewritten_in_process, Lost::file_replaced};
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScansWithAndWithoutTags : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScansWithAndWithoutTags, SameTables) {
    const ScanCase& c = GetParam();
    const std::string text = c.export_text();
    if (text.empty()) GTEST_SKIP() << "shared export " << c.name << " not found: skipped";
    // Pass 1, pass 2, the address phase, the countries, the cited references.
    std::vector<bool> in_memory;
    const Outputs kept = scan_outputs(text, Lost::kept, in_memory);
    EXPECT_EQ(in_memory, std::vector<bool>(5, true));
    EXPECT_GT(kept.at("core.dbf").size(), 1000u);
    for (Lost lost : c.ways) {
        SCOPED_TRACE(lost_name(lost));
        const Outputs read = scan_outputs(text, lost, in_memory);
        EXPECT_EQ(in_memory, std::vector<bool>(5, false));
        for (const auto& [file, bytes] : kept) EXPECT_TRUE(read.at(file) == bytes) << file << " differs";
    }
}

std::vector<ScanCase> scan_cases() {
    std::vector<ScanCase> cases{
        {"driver", [] { return read_file(FIXTURE_DIR "/driver/export.txt"); }},
        {"addresses", [] { return read_file(FIXTURE_DIR "/addresses/export.txt"); }},
        {"lists", [] { return read_file(FIXTURE_DIR "/lists/export.txt"); }},
        {"cut_lines", export_with_cut_lines},
        {"many_tags", export_with_many_tags},
    };
    // The shared exports, where present.
    const fs::path wos = fs::path(SHARED_DATA_DIR) / "wos";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(wos, ec))
        if (e.path().extension() == ".txt") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("");
    for (const auto& name : names) {
        std::string id = "shared_" + name.substr(0, name.find('.'));
        std::replace_if(id.begin(), id.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        cases.push_back({id, [wos, name] { return name.empty() ? std::string() : read_file(wos / name); }});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Exports, ScansWithAndWithoutTags, ::testing::ValuesIn(scan_cases()),
                         [](const auto& info) { return info.param.name; });

// A line table changed after the load is read as it now stands: the first
// record's cited reference, its row given another tag, makes no `cr` row,
// whether a table of this process or another program changed the row.
TEST(LineTags, TableChangedAfterTheLoadIsReadFromItsRows) {
    const std::string text = read_file(FIXTURE_DIR "/addresses/export.txt");
    enum Change { none, in_process, by_another_program };
    std::vector<Row> unchanged;
    for (const Change change : {none, in_process, by_another_program}) {
        SCOPED_TRACE(change);
        ImportRuntime run;
        write_file("data.txt", text);
        isi::run_phases(run.rt, "load_lines");
        run.rt.clear_all();
        std::uint32_t cr_row = 0;
        {
            rt::Table t(run.console);
            ASSERT_TRUE(t.open("data.dbf"));
            const rt::Fld fieldn = t.field("fieldn");
            for (t.go_top(); !t.eof() && cr_row == 0; t.skip())
                if (t.view(fieldn) == "CR ") cr_row = t.recno();
            ASSERT_NE(cr_row, 0u);
            if (change == in_process) {
                t.go_to(cr_row);
                t.replace(fieldn, "XX ");
            }
        }
        if (change == by_another_program) {
            struct stat st {};
            ASSERT_EQ(::stat("data.dbf", &st), 0);
            // The row's `fieldn`: after the header (32 bytes, 32 per field and
            // the terminator), the rows before it, its mark and its `data`.
            const long at = long(32 + 32 * 2 + 1) + long(cr_row - 1) * (1 + 210 + 3) + 1 + 210;
            std::FILE* f = std::fopen("data.dbf", "r+b");
            ASSERT_TRUE(f);
            ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
            ASSERT_EQ(std::fwrite("XX ", 1, 3, f), 3u);
            std::fclose(f);
            const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, "data.dbf", times, 0), 0);
        }
        scan_phases(run.rt);
        const std::vector<Row> cr = read_rows(run.console, "cr.dbf", {"nr", "cr"});
        EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
        if (change == none) {
            unchanged = cr;
            continue;
        }
        std::vector<Row> expected;
        for (const Row& r : unchanged)
            if (r[0] != "n1") expected.push_back(r);
        EXPECT_LT(expected.size(), unchanged.size());
        EXPECT_EQ(cr, expected);
    }
}

// Stepping on to the next row of some tags lands where stepping row by row
// does, also on rows whose tags have no code.
TEST(LineTags, NextOfLandsWhereStepsDo) {
    ImportRuntime run;
    write_file("data.txt", export_with_many_tags());
    isi::run_phases(run.rt, "load_lines");
    run.rt.clear_all();
    rt::Table& table = run.rt.use("data");
    isi::LineTable data(table);
    ASSERT_TRUE(data.tags_in_memory());
    const rt::Fld fieldn = table.field("fieldn");
    for (const std::vector<std::string_view>& tags :
         {std::vector<std::string_view>{"PT ", "C1 ", "RP "}, {"PT ", "CR "}, {"   "}, {"ab ", "pz "}, {"QQ "}}) {
        const isi::LineTable::TagSet set = data.tag_set(tags);
        for (std::uint32_t from = 1; from <= table.reccount(); ++from) {
            std::uint32_t want = from + 1;
            for (table.go_to(want); !table.eof() && !set.has(table.view(fieldn)); table.skip()) ++want;
            table.go_to(from);
            data.next_of(set);
            ASSERT_EQ(table.eof() ? table.reccount() + 1 : table.recno(), std::min(want, table.reccount() + 1))
                << "from row " << from << ", first tag " << tags.front();
        }
    }
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();
}

}  // namespace
