// The console without a terminal: what reaches standard output, the
// alternate-output and printer files, and how keys and the alert read input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/console.hpp"
#include "scratch.hpp"

namespace {

using testing_support::FileSizeLimit;
using testing_support::read_file;
using testing_support::write_file;

std::size_t count_of(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// A console over files in a scratch directory: `input` is what standard
// input holds; out() and err() read back what was written so far.
class ConsoleTest : public ::testing::Test {
protected:
    void TearDown() override {
        console_.reset();
        for (std::FILE** f : {&in_, &out_, &err_}) {
            if (*f) std::fclose(*f);
            *f = nullptr;
        }
    }

    rt::Console& open(const std::string& input) {
        write_file(path("stdin"), input);
        in_ = std::fopen(path("stdin").c_str(), "rb");
        out_ = std::fopen(path("stdout").c_str(), "wb");
        err_ = std::fopen(path("stderr").c_str(), "wb");
        console_ = std::make_unique<rt::Console>(rt::make_stream_device(in_, out_, err_));
        return *console_;
    }

    std::string path(const std::string& name) const { return scratch_.path(name); }
    // What reached the files, without flushing them here: so a test also
    // sees whether the device flushed before it read input.
    std::string out() const { return read_file(path("stdout")); }
    std::string err() const { return read_file(path("stderr")); }
    std::string flushed_out() {
        std::fflush(out_);
        return out();
    }

    testing_support::Scratch scratch_;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
    std::FILE* err_ = nullptr;
    std::unique_ptr<rt::Console> console_;
};

TEST_F(ConsoleTest, StreamWritesLinesAndPlacedTextAsPlainText) {
    rt::Console& con = open("");
    con.clear();
    con.lines({"", "first", "second "});
    con.write_at(10, 10, " There is no file data.txt");
    con.clear_from(1, 1);
    con.line("x");
    EXPECT_EQ(flushed_out(), "\n\nfirst\nsecond  There is no file data.txt\n\nx");
}

TEST_F(ConsoleTest, ConsoleOffSilencesScreenButNotTheAlternateFile) {
    rt::Console& con = open("");
    con.line("shown");
    con.console_output(false);
    con.alternate_file(path("temp.txt"));
    con.alternate(true);
    con.line("id,label");
    con.line("1,a");
    con.line("");
    con.alternate_file("");
    con.alternate(false);
    con.console_output(true);
    con.line("again");
    EXPECT_EQ(flushed_out(), "\nshown\nagain");
    EXPECT_EQ(read_file(path("temp.txt")), "\nid,label\n1,a\n");
}

TEST_F(ConsoleTest, PrinterFileGetsCrLfBeforeEachLine) {
    rt::Console& con = open("");
    con.console_output(false);
    con.printer_file(path("temp.txt"));
    con.printer(true);
    con.line("n1      | abstract one");
    con.line("n2      | two");
    con.printer(false);
    con.line("not printed");
    con.printer_file("");
    EXPECT_EQ(read_file(path("temp.txt")), "\r\nn1      | abstract one\r\nn2      | two");
    EXPECT_EQ(flushed_out(), "");
}

TEST_F(ConsoleTest, NamingAFileEmptiesItAndLinesGoThereOnlyWhileOn) {
    rt::Console& con = open("");
    write_file(path("Rao.txt"), "old contents");
    con.alternate_file(path("Rao.txt"));
    EXPECT_EQ(read_file(path("Rao.txt")), "");
    con.line("before on");
    con.alternate(true);
    con.line(" Rao-Stirling diversity is: 0.2500");
    con.line("");
    con.alternate(false);
    con.line("after off");
    con.alternate_file("");
    EXPECT_EQ(read_file(path("Rao.txt")), "\n Rao-Stirling diversity is: 0.2500\n");

    // On with no file named: the lines only reach the screen.
    con.alternate(true);
    con.line("nowhere");
    EXPECT_EQ(read_file(path("Rao.txt")), "\n Rao-Stirling diversity is: 0.2500\n");
    EXPECT_NE(flushed_out().find("\nnowhere"), std::string::npos);
}

TEST_F(ConsoleTest, AlternateFileIsBufferedAndWrittenWhenClosedOrReset) {
    rt::Console& con = open("");
    con.alternate_file(path("temp.txt"));
    con.alternate(true);
    for (int i = 0; i < 100; ++i) con.line("a line of the map file");
    struct stat st {};
    ASSERT_EQ(stat(path("temp.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "each line went to the disk on its own";

    con.reset_outputs();
    EXPECT_EQ(read_file(path("temp.txt")).size(), 100u * 23u);
    // Reset also switched it off: a new file stays empty.
    con.alternate_file(path("second.txt"));
    con.line("x");
    con.alternate_file("");
    EXPECT_EQ(read_file(path("second.txt")), "");
}

TEST_F(ConsoleTest, WaitAndEntryReadOneByteAndEndOfInputAnswers) {
    rt::Console& con = open("xy\n\rZ");
    con.wait_key("Any key >");
    // The prompt was on standard output before the read.
    EXPECT_EQ(out(), "\nAny key >");
    EXPECT_FALSE(con.terminal());
    // Without a terminal every byte is a typed character, LF and CR too.
    EXPECT_EQ(con.entry(11, 25, ' ', 'N'), 'y');
    EXPECT_EQ(con.entry(11, 25, 'y', 'N'), '\n');
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), '\r');
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'Z');
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'N');   // end of input
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'N');
    con.wait_new_key();                            // end of input goes on
    con.wait_key(" Press any key ... > ");
    EXPECT_EQ(flushed_out(), "\nAny key >\n Press any key ... > ");
}

TEST_F(ConsoleTest, AlertPicksByFirstLetterAndAbortsAtEndOfInput) {
    struct Case {
        const char* input;
        rt::Choice choice;
    } cases[] = {
        {"a", rt::Choice::Abort},       {"A", rt::Choice::Abort},
        {"i", rt::Choice::Ignore},      {"I", rt::Choice::Ignore},
        {"cdpCDP\n\r x", rt::Choice::Abort},   // all skipped, then end of input
        {"c\nd\np\ni\n", rt::Choice::Ignore},
        {"\nxyzA", rt::Choice::Abort},  {"", rt::Choice::Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("input: ") + c.input);
        TearDown();
        SetUp();
        rt::Console& con = open(c.input);
        con.line("before the alert");
        con.console_output(false);   // the alert shows all the same
        EXPECT_EQ(con.alert({"Value too long for field JOURNALCR", "cr.dbf"}), c.choice);
        EXPECT_EQ(out(), "\nbefore the alert");
        std::string e = err();
        EXPECT_NE(e.find("Value too long for field JOURNALCR"), std::string::npos) << e;
        EXPECT_NE(e.find("cr.dbf"), std::string::npos) << e;
        EXPECT_NE(e.find("Abort, Ignore, Callstack, Debug, Print"), std::string::npos) << e;
    }
}

TEST_F(ConsoleTest, AlertGivesUpOnAnInputThatNeverAnswers) {
    // `yes | vantorel`: "y" and line feeds without end.
    std::string yes;
    for (int i = 0; i < 5000; ++i) yes += "y\n";
    rt::Console& con = open(yes + "I");
    EXPECT_EQ(con.alert({"Value too long for field CR", "cr.dbf"}), rt::Choice::Abort);
    EXPECT_NE(err().find("Abort (no answer in the input)"), std::string::npos) << err();
    // An answer within the first few thousand bytes still counts.
    TearDown();
    SetUp();
    rt::Console& again = open(std::string(4000, '\n') + "I");
    EXPECT_EQ(again.alert({"Value too long for field CR", "cr.dbf"}), rt::Choice::Ignore);
}

TEST_F(ConsoleTest, AlertLeavesTheRestOfTheInputForLaterKeys) {
    rt::Console& con = open("zIy");
    EXPECT_EQ(con.alert({"Disk full", "core.dbf"}), rt::Choice::Ignore);
    EXPECT_EQ(con.entry(11, 25, ' ', 'N'), 'y');
}

TEST_F(ConsoleTest, FullDiskOnTheAlternateFileRaisesTheAlertNamingIt) {
    const std::string text(1000, 'x');
    // Closing writes the buffer out past the limit.
    {
        rt::Console& con = open("a");
        con.alternate_file(path("temp.txt"));
        con.alternate(true);
        con.line(std::string(3000, 'x'));
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(con.alternate_file(""), rt::AbortRun);
        EXPECT_NE(err().find(path("temp.txt")), std::string::npos) << err();
    }
    // More than a buffer of lines fails while writing; after Ignore the file
    // is dropped, so the alert comes once, not for every later line.
    TearDown();
    SetUp();
    {
        rt::Console& con = open("i");
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        con.printer_file(path("temp.txt"));
        con.printer(true);
        for (int i = 0; i < 200; ++i) con.line(text);
        con.printer_file("");
        EXPECT_TRUE(con.printer_file_failed());
        con.reset_outputs();
        EXPECT_EQ(count_of(err(), path("temp.txt")), 1u) << err();
        EXPECT_NE(err().find("File too large"), std::string::npos) << err();
        EXPECT_EQ(con.ignored_alerts(), 1);
    }
}

TEST_F(ConsoleTest, NameThatIsNoRegularFileRaisesOneAlertAndNeverBlocks) {
    // A FIFO would wait for a reader, a folder cannot hold lines and a device
    // is not ours to write: the alert names each, and after Ignore the lines
    // of that file go nowhere without a further alert.
    ASSERT_EQ(::mkfifo(path("temp.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("Rao.txt").c_str(), 0700), 0);
    for (const std::string& name : {path("temp.txt"), path("Rao.txt"), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        rt::Console& con = open("I");
        con.console_output(false);
        con.alternate_file(name);
        con.alternate(true);
        con.line("1,JOURNAL A");
        con.line("2,JOURNAL B");
        con.alternate_file("");
        EXPECT_EQ(count_of(err(), "Error: "), 1u) << err();
        EXPECT_NE(err().find("Cannot create the file: not a regular file\nFile: " + name), std::string::npos)
            << err();
        EXPECT_EQ(con.ignored_alerts(), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path("temp.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST_F(ConsoleTest, IgnoredAlertsAreCountedAbortsAreNot) {
    rt::Console& con = open("IxiA");
    EXPECT_EQ(con.ignored_alerts(), 0);
    EXPECT_EQ(con.alert({"Value too long for field CR", "cr.dbf"}), rt::Choice::Ignore);
    EXPECT_EQ(con.alert({"Value too long for field CR", "cr.dbf"}), rt::Choice::Ignore);
    EXPECT_EQ(con.alert({"Disk full", "core.dbf"}), rt::Choice::Abort);
    EXPECT_EQ(con.ignored_alerts(), 2);
}

// The printer file's failure flag: set by a file that could not be made,
// cleared when the next one is named and stays so when it is written whole.
TEST_F(ConsoleTest, PrinterFileFailedTellsWhetherTheFileIsWhole) {
    rt::Console& con = open("I");
    con.printer_file(path("no-such-dir/temp.txt"));
    EXPECT_TRUE(con.printer_file_failed());
    con.printer_file(path("temp.txt"));
    EXPECT_FALSE(con.printer_file_failed());
    con.printer(true);
    con.line("whole");
    con.printer_file("");
    EXPECT_FALSE(con.printer_file_failed());
    EXPECT_EQ(read_file(path("temp.txt")), "\r\nwhole");
}

TEST_F(ConsoleTest, FileThatCannotBeCreatedRaisesTheAlert) {
    rt::Console& con = open("xI");
    std::string bad = path("no-such-dir/temp.txt");
    con.alternate_file(bad);
    EXPECT_EQ(con.ignored_alerts(), 1);
    con.alternate(true);
    con.line("goes to the screen only");
    EXPECT_NE(err().find(bad), std::string::npos) << err();
    EXPECT_EQ(flushed_out(), "\ngoes to the screen only");

    // The same file again adds nothing: its alert came.
    con.printer_file(bad);
    EXPECT_EQ(count_of(err(), bad), 1u) << err();
    EXPECT_THROW(con.printer_file(path("no-such-dir/other.txt")), rt::AbortRun);   // end of input: Abort
    EXPECT_NE(err().find("Abort (end of input)"), std::string::npos) << err();
}

}  // namespace
