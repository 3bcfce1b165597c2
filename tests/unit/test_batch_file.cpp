// "batch.txt": one line per record with source, year, volume, first page,
// first author and key.
#include <gtest/gtest.h>

#include "scratch.hpp"
#include "final_phases_fixture.hpp"
#include "isi/sc09.hpp"

using namespace final_phases_test;

namespace {

TEST(BatchFile, OneLinePerRecordWithItsSixFields) {
    FinalPhases t;
    t.core_rows({
        {{"so", "SCIENTOMETRICS"}, {"py", "2010"}, {"vl", "82"}, {"bp", "1"}},
        // "&" in the source: the abbreviation instead.
        {{"so", "JOURNAL OF SMALL BUSINESS & ENTERPRISE DEVELOPMENT"}, {"j9", "J SMALL BUS ENTERP D"},
         {"py", "2014"}, {"vl", "21"}, {"bp", "e12"}},
        // "&" and a blank abbreviation: the source is empty. No author row.
        {{"so", "R&D MANAGEMENT"}, {"py", "2001"}},
        // Year, volume and page keep letters and leading blanks; lower case
        // changes A-Z only.
        {{"so", "\xC3\x89TUDES PHILOSOPHIQUES"}, {"py", " 2000a"}, {"vl", "XII"}, {"bp", "A 12"}},
    });
    t.au_rows({
        {"n1", "Smith, A", 1},
        {"n1", "Jones, B", 2},
        {"n2", "Van der Berg, J. R., Jr.", 1},
        {"n4", "\xC3\x96ZT\xC3\x9CRK, Ayşe", 1},
    });
    isi::batch_file(t.rt);
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();
    EXPECT_EQ(read_file("batch.txt"),
              "\nscientometrics|2010|82|1|smith a|n1|"
              "\nj small bus enterp d|2014|21|e12|van der berg j. r. jr.|n2|"
              "\n|2001||||n3|"
              "\n\xC3\x89tudes philosophiques| 2000a|XII|A 12|\xC3\x96zt\xC3\x9Crk ayşe|n4|");
    EXPECT_TRUE(exists("nr.idx"));
    for (int area = 1; area <= 9; ++area) EXPECT_FALSE(t.rt.area(area).is_open()) << area;
}

// The key is sought with all its 8 characters: record 1 never takes the
// author of record 10 or 11, and of a record's rows the first in record
// order is its first author, wherever the rows stand.
TEST(BatchFile, FirstAuthorByTheWholeKey) {
    FinalPhases t;
    std::vector<CoreValues> records(11);
    t.core_rows(records);
    t.au_rows({
        {"n10", "Ten, A", 1},
        {"n11", "Eleven, A", 1},
        {"n2", "Two, First", 1},
        {"n10", "Ten, B", 2},
        {"n2", "Two, Second", 2},
    });
    isi::batch_file(t.rt);
    const std::string batch = read_file("batch.txt");
    EXPECT_EQ(batch.substr(0, batch.find("|n3|")),
              "\n|||||n1|"
              "\n||||two first|n2|"
              "\n||||");
    EXPECT_NE(batch.find("\n||||ten a|n10|\n||||eleven a|n11|"), std::string::npos) << batch;
    EXPECT_TRUE(batch.ends_with("|n11|"));
}

TEST(BatchFile, EmptyCoreGivesAnEmptyFile) {
    FinalPhases t;
    t.au_rows({{"n1", "Smith, A", 1}});
    write_file("batch.txt", "from an earlier run");
    isi::batch_file(t.rt);
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();
    EXPECT_TRUE(exists("batch.txt"));
    EXPECT_EQ(read_file("batch.txt"), "");
}

// "batch.txt" that cannot be made or written: one alert naming it; Ignore
// ends the step as usual, Abort ends the run.
TEST(BatchFile, FileThatCannotBeMadeOrWritten) {
    struct Case {
        const char* name;
        void (*obstruct)();
    };
    const Case cases[] = {
        {"directory", [] { ASSERT_EQ(::mkdir("batch.txt", 0700), 0); }},
        {"fifo", [] { ASSERT_EQ(::mkfifo("batch.txt", 0600), 0); }},
        {"size_limit", nullptr},
    };
    for (const Case& c : cases) {
        for (const rt::Choice answer : {rt::Choice::Ignore, rt::Choice::Abort}) {
            SCOPED_TRACE(std::string(c.name) + (answer == rt::Choice::Abort ? " abort" : " ignore"));
            FinalPhases t(answer);
            // Many records with long sources, one author row: "batch.txt" is
            // the one file that grows past 16 KiB.
            t.core_rows(std::vector<CoreValues>(200, CoreValues{{"so", std::string(150, 'S')}}));
            t.au_rows({{"n1", "Smith, A", 1}});
            if (c.obstruct) c.obstruct();
            auto run = [&] {
                if (c.obstruct) {
                    isi::batch_file(t.rt);
                } else {
                    testing_support::FileSizeLimit limit(16 * 1024);
                    isi::batch_file(t.rt);
                }
            };
            if (answer == rt::Choice::Abort) {
                EXPECT_THROW(run(), rt::AbortRun);
            } else {
                run();
            }
            ASSERT_EQ(t.alerts.size(), 1u) << t.alert_text();
            EXPECT_EQ(t.alerts[0].file, "batch.txt");
            if (!c.obstruct) {
                EXPECT_EQ(read_file("batch.txt").size(), 16u * 1024);
            }
            t.rt.clear_all();
        }
    }
}

}  // namespace
