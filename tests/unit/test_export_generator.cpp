// The synthetic export generator of bench/: the same bytes for the same seed,
// the field mix that the benchmarks rely on, and an import of its output that
// gives one `core` row per record and one `cr` row per reference.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "export_generator.hpp"
#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "isi/prepass.hpp"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

TEST(ExportGenerator, SameSeedSameBytesInMemoryAndOnDisk) {
    testing_support::Scratch dir;
    const std::string a = exportgen::make_export(20, {.seed = 7});
    EXPECT_EQ(a, exportgen::make_export(20, {.seed = 7}));
    EXPECT_NE(a, exportgen::make_export(20, {.seed = 8}));

    ASSERT_TRUE(exportgen::write_export_file("out.txt", 20, {.seed = 7}));
    EXPECT_EQ(a, testing_support::read_file("out.txt"));
    // A prefix of a longer export: records do not depend on the count asked.
    EXPECT_EQ(exportgen::make_export(21, {.seed = 7}).substr(0, a.size() - 3), a.substr(0, a.size() - 3));
}

// What the benchmarks lean on, as properties of the text rather than the
// generator's own numbers: one "PT " per record asked, every record's "NR "
// equal to the references it lists, abstracts longer than the pre-pass's
// chunk (so that it cuts them), addresses with bracketed author lists, and
// every kind of reference line the import treats apart.
TEST(ExportGenerator, RecordsCarryTheCasesTheImportTreatsApart) {
    const int records = 30;
    const std::string text = exportgen::make_export(records, {.seed = 3});
    ASSERT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.rfind("FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("ER\n\nEF\n"));

    int pt = 0, c1 = 0, long_abstracts = 0, references = 0, wrapped = 0, year_first = 0, long_refs = 0,
        with_doi = 0, in_record = 0;
    std::string field;
    for (const std::string& line : lines_of(text)) {
        const std::string tag = line.substr(0, 3);
        if (tag != "   ") field = tag;
        if (tag == "PT ") {
            ++pt;
            in_record = 0;
        }
        if (field == "C1 ") {
            ++c1;
            EXPECT_EQ(line[3], '[') << line;
            EXPECT_NE(line.find("] "), std::string::npos) << line;
        }
        if (tag == "AB " && line.size() > isi::chunk_size) ++long_abstracts;
        if (field == "CR ") {
            if (line.rfind("   10.", 0) == 0) {
                ++wrapped;   // the DOI of the line before
                continue;
            }
            ++references;
            ++in_record;
            const std::string ref = line.substr(3);
            if (ref.rfind("19", 0) == 0 || ref.rfind("20", 0) == 0) ++year_first;
            if (line.size() > isi::chunk_size) ++long_refs;
            if (ref.find(", DOI") != std::string::npos) ++with_doi;
        }
        if (tag == "NR ") {
            EXPECT_EQ(line, "NR " + std::to_string(in_record));
        }
    }
    EXPECT_EQ(pt, records);
    EXPECT_EQ(long_abstracts, records);
    EXPECT_GE(c1, records);
    // Each kind of reference turns up in an export of this size.
    EXPECT_GT(wrapped, 0);
    EXPECT_GT(year_first, 0);
    EXPECT_GT(long_refs, 0);
    EXPECT_GT(with_doi, references / 4);
}

TEST(ExportGenerator, OptionsForMarkHeaderAndEnd) {
    const std::string text = exportgen::make_export(1, {.seed = 1, .header = false, .bom = true, .end_line = false});
    EXPECT_EQ(text.rfind("\xEF\xBB\xBFPT J\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("ER\n\n"));
}

TEST(ExportGenerator, ImportGivesOneCoreRowPerRecordAndOneCrRowPerReference) {
    import_test::ImportRuntime t;
    const int records = 25;
    ASSERT_TRUE(exportgen::write_export_file("data.txt", records, {.seed = 11}));
    import_test::import_to_cited_references(t.rt);
    EXPECT_EQ(t.alert_text(), "");

    const auto core = import_test::read_rows(t.console, "core.dbf", {"nr", "nref"});
    ASSERT_EQ(core.size(), static_cast<std::size_t>(records));
    EXPECT_EQ(core.back()[0], "n25");
    std::size_t references = 0;
    for (const auto& row : core) references += std::stoul(row[1]);

    const auto cr = import_test::read_rows(t.console, "cr.dbf", {"nr", "cr", "journalcr", "doi"});
    ASSERT_EQ(cr.size(), references);
    for (const auto& row : cr) {
        EXPECT_EQ(row[1].find("|||"), std::string::npos) << row[1];
        EXPECT_EQ(row[3].find("|||"), std::string::npos) << row[3];
        EXPECT_EQ(row[2].find("DOI"), std::string::npos) << row[1];
    }
}

}  // namespace
