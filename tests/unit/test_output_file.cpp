// Output files whose failures reach the alert once, naming the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runtime/output_file.hpp"
#include "scratch.hpp"

using namespace testing_support;

namespace {

TEST(OutputFile, WritesTheBytesGiven) {
    Scratch s;
    RecordingAlerter alerts;
    rt::OutputFile f(alerts);
    write_file("out.txt", "from an earlier run, longer than the new text");
    ASSERT_TRUE(f.create("out.txt"));
    EXPECT_TRUE(f.write("\r\nbytes\x1a"));
    EXPECT_TRUE(f.write(""));
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read_file("out.txt"), "\r\nbytes\x1a");
    EXPECT_TRUE(alerts.problems.empty());
}

TEST(OutputFile, NameThatCannotBeCreated) {
    Scratch s;
    ASSERT_EQ(::mkdir("dir.txt", 0700), 0);
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    for (const std::string name : {"dir.txt", "fifo.txt", "no-such-dir/out.txt"}) {
        RecordingAlerter alerts;
        rt::OutputFile f(alerts);
        EXPECT_FALSE(f.create(name)) << name;
        EXPECT_FALSE(f.write("dropped"));
        EXPECT_FALSE(f.close());
        ASSERT_EQ(alerts.problems.size(), 1u) << name;
        EXPECT_EQ(alerts.problems[0].file, name);
        EXPECT_TRUE(alerts.problems[0].what.starts_with("Cannot create the file: ")) << alerts.problems[0].what;
    }
    RecordingAlerter abort(rt::Choice::Abort);
    rt::OutputFile f(abort);
    EXPECT_THROW(static_cast<void>(f.create("dir.txt")), rt::AbortRun);
}

// Bytes are held and written in large blocks. A block that falls short
// (here past a file-size limit) alerts once; the later writes are dropped
// and the close reports the failure again, silently.
TEST(OutputFile, ShortWriteAlertsOnce) {
    Scratch s;
    RecordingAlerter alerts;
    rt::OutputFile f(alerts);
    ASSERT_TRUE(f.create("out.txt"));
    {
        FileSizeLimit limit(100000);
        EXPECT_TRUE(f.write(std::string(60000, 'a')));
        EXPECT_FALSE(f.write(std::string(60000, 'b')));
        EXPECT_FALSE(f.write("c"));
    }
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(f.close());
    ASSERT_EQ(alerts.problems.size(), 1u);
    EXPECT_EQ(alerts.problems[0].file, "out.txt");
    EXPECT_EQ(alerts.problems[0].what, "Cannot write to the file: File too large");
    EXPECT_EQ(read_file("out.txt"), std::string(60000, 'a') + std::string(40000, 'b'));
}

// What is held reaches the file at the close, and also when the file goes
// without one (an Abort unwinding past it), where it cannot alert.
TEST(OutputFile, HeldBytesReachTheFile) {
    Scratch s;
    RecordingAlerter alerts;
    {
        rt::OutputFile f(alerts);
        ASSERT_TRUE(f.create("closed.txt"));
        EXPECT_TRUE(f.write("line"));
        EXPECT_EQ(read_file("closed.txt"), "");
        EXPECT_TRUE(f.close());
        EXPECT_EQ(read_file("closed.txt"), "line");
        ASSERT_TRUE(f.create("dropped.txt"));
        EXPECT_TRUE(f.write("kept"));
    }
    EXPECT_EQ(read_file("dropped.txt"), "kept");
    {
        FileSizeLimit limit(2);   // still in force when the file goes
        rt::OutputFile f(alerts);
        ASSERT_TRUE(f.create("full.txt"));
        EXPECT_TRUE(f.write("abc"));
    }
    EXPECT_EQ(read_file("full.txt"), "ab");
    EXPECT_TRUE(alerts.problems.empty());
}

}  // namespace
