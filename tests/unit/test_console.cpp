// The console without a terminal: what reaches standard output, the
// alternate-output and printer files, and how keys and the alert read input.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/console.hpp"
#include "scratch.hpp"

namespace {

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
    con.device().write(" >");
    EXPECT_EQ(flushed_out(), "\n\nfirst\nsecond  There is no file data.txt\n\nx >");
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
    EXPECT_EQ(con.entry(11, 25, ' ', 'N'), 'y');
    EXPECT_EQ(con.entry(11, 25, 'y', 'N'), 'y');   // LF: nothing typed
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'q');   // CR: nothing typed
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'Z');
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'N');   // end of input
    EXPECT_EQ(con.entry(11, 25, 'q', 'N'), 'N');
    con.wait_key();                                // end of input goes on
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

TEST_F(ConsoleTest, AlertLeavesTheRestOfTheInputForLaterKeys) {
    rt::Console& con = open("zIy");
    EXPECT_EQ(con.alert({"Disk full", "core.dbf"}), rt::Choice::Ignore);
    EXPECT_EQ(con.entry(11, 25, ' ', 'N'), 'y');
}

// A file-size limit stands in for a full disk: writes past it fail (the
// runtime ignores SIGXFSZ). The console's own stdout and stderr files stay
// far below it.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    bool ok_ = false;
};

TEST_F(ConsoleTest, FullDiskOnTheAlternateFileRaisesTheAlertNamingIt) {
    // Closing flushes the buffer past the limit.
    {
        rt::Console& con = open("a");
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        con.alternate_file("full.txt");
        con.alternate(true);
        con.line(std::string(2000, 'x'));   // held in the file's buffer
        EXPECT_THROW(con.alternate_file(""), rt::AbortRun);
        EXPECT_NE(err().find("full.txt"), std::string::npos) << err();
    }
    // More than a buffer of lines fails while writing; after Ignore the file
    // is dropped, so the alert comes once, not for every later line.
    TearDown();
    SetUp();
    {
        rt::Console& con = open("i");
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        con.printer_file("full.txt");
        con.printer(true);
        std::string text(1000, 'x');
        for (int i = 0; i < 200; ++i) con.line(text);
        con.printer_file("");
        con.reset_outputs();
        EXPECT_EQ(count_of(err(), "full.txt"), 1u) << err();
        EXPECT_NE(err().find("File too large"), std::string::npos) << err();
    }
}

TEST_F(ConsoleTest, AnOutputNameThatIsNoRegularFileIsRefusedWithTheAlert) {
    ASSERT_EQ(mkfifo(path("fifo.txt").c_str(), 0644), 0);   // opening it to write would block
    ASSERT_EQ(mkdir(path("dir.txt").c_str(), 0755), 0);
    rt::Console& con = open("iii");
    for (const std::string& name : {path("fifo.txt"), path("dir.txt"), std::string("/dev/full")}) {
        con.alternate_file(name);
        con.alternate(true);
        con.line("x");   // goes nowhere
        con.alternate_file("");
        EXPECT_EQ(count_of(err(), name), 1u) << err();
    }
}

TEST_F(ConsoleTest, FileThatCannotBeCreatedRaisesTheAlert) {
    rt::Console& con = open("xI");
    std::string bad = path("no-such-dir/temp.txt");
    con.alternate_file(bad);   // ignored
    con.alternate(true);
    con.line("goes to the screen only");
    EXPECT_NE(err().find(bad), std::string::npos) << err();
    EXPECT_EQ(flushed_out(), "\ngoes to the screen only");

    EXPECT_THROW(con.printer_file(bad), rt::AbortRun);   // end of input: Abort
}

}  // namespace
