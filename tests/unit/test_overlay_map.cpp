// Map file: the lines written through "temp.txt", the block copy into
// "citing.txt", and the quoting of labels and titles.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "overlay_fixture.hpp"
#include "vantorel/steps.hpp"

using namespace overlay_test;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// The map header has seven columns and is 50 bytes long, which the empty-overlay test checks.
const std::string header = "id,label,description,x,y,normalized weight,cluster";

// overlay.dbf with these rows, opened in area 3 as the weighting leaves it.
void open_overlay(TestRuntime& o, const std::vector<Row>& rows, std::vector<rt::FieldDef> layout = basemap_layout()) {
    make_table("overlay.dbf", layout, rows);
    // Area 3 holds overlay, and console output is off, so write_map_file finds the state that
    // weighting leaves behind.
    o.rt.select(3);
    o.rt.use("overlay");
    o.console.console_output(false);
}

// The map's last column is taken from blondel, not from the cluster field, which is always 55
// here. The npubl field is 1 in every row.
Row line_row(int id, const std::string& citedj, const std::string& title, const std::string& x,
             const std::string& y, const std::string& weight, const std::string& blondel) {
    return {{"id", std::to_string(id)}, {"citedj", citedj}, {"title", title}, {"x", x},   {"y", y},
            {"weight", weight},         {"npubl", "1"},     {"cluster", "55"}, {"blondel", blondel}};
}

}  // namespace

// A value is quoted only when it holds a comma, semicolon or double quote, and an inner quote is
// doubled. Leading blanks and apostrophes stay as they are. In "A,\rB" the CR becomes a blank and
// the comma still causes quoting.
TEST(OverlayMap, ColumnsAreQuotedOnlyWhenTheyHoldACommaSemicolonOrQuote) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SCIENTOMETRICS", "SCIENTOMETRICS"},
        {"", ""},
        {"  LEADING BLANKS", "  LEADING BLANKS"},
        {"A, B", "\"A, B\""},
        {"A; B", "\"A; B\""},
        {"THE \"BEST\" JOURNAL", "\"THE \"\"BEST\"\" JOURNAL\""},
        {"\"", "\"\"\"\""},
        {"APOSTROPHE'S", "APOSTROPHE'S"},
        // Line breaks and NUL bytes become blanks: one line per journal.
        {"TWO\nLINES", "TWO LINES"},
        {"CR\r\nLF", "CR  LF"},
        {std::string("NUL\0BYTE", 8), "NUL BYTE"},
        {"A,\rB", "\"A, B\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(vantorel::map_column(in), out) << in;
}

// The input is read as a first block of 10 bytes and then blocks of 512. Line breaks are dropped
// only in the first block, and byte 0x1A only after it. "\n123456789" is exactly 10 bytes, so the
// rest of those cases is made of whole blocks. Blanks at the very end of the input are cut.
TEST(OverlayMap, CopyDropsTheFirstLineBreakAndLaterBytes1AInBlocksOf10And512) {
    TestRuntime o;
    const std::string block(512, 'b');
    struct Case {
        const char* name;
        std::string temp, citing;
    };
    const std::vector<Case> cases = {
        {"header only", "\n" + header, header},
        {"three lines", "\n" + header + "\n1,A\n2,B\n3,C", header + "\n1,A\n2,B\n3,C"},
        {"0x1A kept in the first 10 bytes only", "\nab\x1A" "cdefghij\x1Akl", "ab\x1A" "cdefghijkl"},
        {"line breaks of the first block", "\r\nab\r\ncdefXYZ\r\n", "abcdefXYZ\r\n"},
        {"blanks at the very end", "\n" + header + "\n1,A   ", header + "\n1,A"},
        {"one whole block after 10 bytes", "\n123456789" + block, "123456789" + block},
        {"two whole blocks after 10 bytes", "\n123456789" + block + block, "123456789" + block + block},
        {"0x1A in a whole block", "\n123456789" + std::string(511, 'c') + "\x1A" + "tail",
         "123456789" + std::string(511, 'c') + "tail"},
        {"shorter than the first block", "\nab", "ab"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("temp.txt", c.temp);
        vantorel::copy_map_lines(o.console, "temp.txt", "citing.txt");
        EXPECT_EQ(read_file("citing.txt"), c.citing);
    }
    EXPECT_EQ(o.alert_text(), "");
}

// A missing input still truncates citing.txt, so an earlier map does not survive. No alert is
// raised.
TEST(OverlayMap, CopyWithoutItsInputMakesAnEmptyMapFile) {
    // temp.txt is the alternate output just written: when it could not be
    // made, that create has raised the alert; the copy adds none.
    TestRuntime o;
    write_file("citing.txt", "an earlier map");
    vantorel::copy_map_lines(o.console, "missing.txt", "citing.txt");
    EXPECT_EQ(o.alert_text(), "");
    EXPECT_EQ(read_file("citing.txt"), "");
}

// A directory cannot be opened for writing, and a FIFO is one that would block. Each gives a
// single alert naming the output.
TEST(OverlayMap, MapFileThatIsNoRegularFileGivesOneAlertNamingIt) {
    TestRuntime o;
    write_file("temp.txt", "\n" + header + "\n" + std::string(3000, 'x'));
    ASSERT_EQ(mkdir("dir.txt", 0755), 0);
    ASSERT_EQ(mkfifo("fifo.txt", 0644), 0);   // opening it to write would block
    for (const char* name : {"dir.txt", "fifo.txt"}) {
        SCOPED_TRACE(name);
        o.alerts.clear();
        vantorel::copy_map_lines(o.console, "temp.txt", name);
        ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
        EXPECT_EQ(o.alerts[0].file, name);
    }
    // Once reported, the same name raises nothing more in this run.
    o.alerts.clear();
    vantorel::copy_map_lines(o.console, "temp.txt", "dir.txt");
    EXPECT_TRUE(o.alerts.empty()) << o.alert_text();
    // A new runtime starts in a folder of its own, so dir.txt has to be made again. Its Abort
    // answer turns the alert into an AbortRun exception.
    TestRuntime aborting;   // a run of its own, in a folder of its own
    aborting.answer = rt::Choice::Abort;
    ASSERT_EQ(mkdir("dir.txt", 0755), 0);
    EXPECT_THROW(vantorel::copy_map_lines(aborting.console, "temp.txt", "dir.txt"), rt::AbortRun);
}

// The read fails at once, so nothing is written and citing.txt ends up empty. The one alert names
// the input, not the output.
TEST(OverlayMap, ReadErrorEndsTheCopyWithOneAlertNamingTheInput) {
    // A regular file whose first bytes cannot be read (EIO).
    TestRuntime o;
    vantorel::copy_map_lines(o.console, "/proc/self/mem", "citing.txt");
    ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
    EXPECT_EQ(o.alerts[0].file, "/proc/self/mem");
    EXPECT_EQ(read_file("citing.txt"), "");
}

// The input is about 100 000 bytes, and RLIMIT_FSIZE caps any file at 20 000 bytes. Writes past
// the cap fail.
TEST(OverlayMap, FullDiskUnderTheMapFileGivesOneAlertAndKeepsWhatFitted) {
    TestRuntime o;
    std::string temp = "\n" + header;
    while (temp.size() < 100000) temp += "\n1,A,TITLE,0.0000,0.0000,0.01,1000";
    write_file("temp.txt", temp);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    vantorel::copy_map_lines(o.console, "temp.txt", "citing.txt");
    // The old limit is restored before the checks, so reading the files is not capped.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();   // not one per 512-byte block
    EXPECT_EQ(o.alerts[0].file, "citing.txt");
    // Bytes 1 to 20 000 of the input are kept, which is everything after the dropped first
    // newline, up to the cap.
    EXPECT_EQ(read_file("citing.txt"), temp.substr(1, 20000));
}

// An empty overlay still writes the header line. temp.txt keeps the leading newline, which the
// copy drops. Console output is turned back on at the end.
TEST(OverlayMap, EmptyOverlayGivesTheHeaderAlone) {
    TestRuntime o;
    open_overlay(o, {});
    vantorel::write_map_file(o.rt);
    EXPECT_EQ(read_file("citing.txt"), header);
    EXPECT_EQ(read_file("citing.txt").size(), 50u);
    EXPECT_EQ(read_file("temp.txt"), "\n" + header);
    EXPECT_TRUE(o.console.console_output());
    EXPECT_TRUE(o.lines.empty());   // console output was off
}

// x and y get 4 decimals and the weight 2. The all-blank label of row 4 becomes an empty column,
// while the leading blanks of row 3's title stay. Afterwards area 3 is left at end of file.
TEST(OverlayMap, OneLinePerJournalWithQuotingOfLabelsAndTitles) {
    TestRuntime o;
    open_overlay(o, {
                        line_row(1, "SCIENTOMETRICS", "SCIENTOMETRICS", "0.0227", "-0.7635", "3.36", "38"),
                        line_row(2, "", "JOURNAL OF FINANCE", "-0.7599", "0.2662", "0.01", "1000"),
                        line_row(3, "J, COMMA", "  TITLE, WITH \"QUOTES\"; ALL", "1", "-1.5", "0.5", "7"),
                        line_row(4, "   ", "", "-1.25", "0", "0", "0"),
                    });
    vantorel::write_map_file(o.rt);
    const std::string lines =
        "1,SCIENTOMETRICS,SCIENTOMETRICS,0.0227,-0.7635,3.36,38\n"
        "2,,JOURNAL OF FINANCE,-0.7599,0.2662,0.01,1000\n"
        "3,\"J, COMMA\",\"  TITLE, WITH \"\"QUOTES\"\"; ALL\",1.0000,-1.5000,0.50,7\n"
        "4,,,-1.2500,0.0000,0.00,0";
    EXPECT_EQ(read_file("citing.txt"), header + "\n" + lines);
    EXPECT_EQ(read_file("temp.txt"), "\n" + header + "\n" + lines);
    EXPECT_TRUE(o.rt.area(3).eof());
    EXPECT_EQ(o.alert_text(), "");
}

// The title's 0x1A lies past the first 10 bytes of temp.txt, so the copy drops it.
TEST(OverlayMap, Byte1AInATitleStaysInTempButNotInTheMapFile) {
    TestRuntime o;
    open_overlay(o, {line_row(1, "A", "TITLE\x1AWITH SUB", "0", "0", "0.5", "1")});
    vantorel::write_map_file(o.rt);
    EXPECT_NE(read_file("temp.txt").find("TITLE\x1AWITH SUB"), std::string::npos);
    EXPECT_EQ(read_file("citing.txt"), header + "\n1,A,TITLEWITH SUB,0.0000,0.0000,0.50,1");
}

// With console output on, each line also reaches the screen, but the leading empty line of
// temp.txt does not.
TEST(OverlayMap, WithConsoleOutputOnTheLinesAlsoReachTheScreen) {
    TestRuntime o;
    open_overlay(o, {line_row(1, "A, B", "T", "0", "0", "0.5", "1")});
    o.console.console_output(true);   // after a give-up at the retry prompt
    vantorel::write_map_file(o.rt);
    EXPECT_EQ(o.lines,
              (std::vector<std::string>{header, "1,\"A, B\",T,0.0000,0.0000,0.50,1"}));
}
