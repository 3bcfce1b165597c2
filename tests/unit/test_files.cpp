// Low-level files: exact bytes, invalid handles, short writes under a
// file-size limit, wildcard erase and the regular-file test.
#include "runtime/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"

namespace fs = std::filesystem;

namespace {

class LowFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch_.path(name); }
    void put(const std::string& name, const std::string& bytes) const { testing_support::write_file(path(name), bytes); }
    std::string get(const std::string& name) const { return testing_support::read_file(path(name)); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(scratch_.dir())) out.insert(e.path().filename().string());
        return out;
    }
    void remove_all_files() const {
        for (const auto& e : fs::directory_iterator(scratch_.dir())) fs::remove_all(e.path());
    }
    testing_support::Scratch scratch_;
};

TEST_F(LowFiles, WritesAndReadsExactBytes) {
    const std::string bytes = std::string("PT J\r\nAU x\n\0\xFF\xFE|||", 17);
    {
        rt::LowFile out;
        ASSERT_TRUE(out.create(path("data2.txt")));
        EXPECT_EQ(out.write(bytes), bytes.size());
        EXPECT_EQ(out.write(""), 0u);
        EXPECT_FALSE(out.failed());
    }  // the destructor closes
    EXPECT_EQ(get("data2.txt"), bytes);

    rt::LowFile in;
    ASSERT_TRUE(in.open_read(path("data2.txt")));
    char buf[10];
    EXPECT_EQ(in.read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), bytes.substr(0, 10));
    EXPECT_EQ(in.read(buf, 10), 7u);
    EXPECT_EQ(std::string(buf, 7), bytes.substr(10));
    EXPECT_EQ(in.read(buf, 10), 0u);  // end of file is no failure
    EXPECT_FALSE(in.failed());
}

// Whatever stands at an output name (an earlier file, a link to a file
// elsewhere, a link to nothing) is replaced by a new regular file; a link's
// target is never written or made, and a reader of the earlier file keeps it.
TEST_F(LowFiles, CreateMakesTheNameAnew) {
    fs::create_directory(path("elsewhere"));
    const std::string target = path("elsewhere/target.txt");
    struct Case { const char* what; std::function<void()> stand; };
    const Case cases[] = {
        {"earlier file", [&] { put("out.txt", std::string(500, 'x')); }},
        {"link to a file elsewhere", [&] { fs::create_symlink(target, path("out.txt")); }},
        {"link to nothing", [&] { fs::create_symlink(path("elsewhere/none.txt"), path("out.txt")); }},
        {"link to a link", [&] {
             fs::create_symlink(target, path("elsewhere/link.txt"));
             fs::create_symlink(path("elsewhere/link.txt"), path("out.txt"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("out.txt"));
        put("elsewhere/target.txt", "not ours");
        c.stand();
        rt::LowFile before;
        before.open_read(path("out.txt"));
        rt::LowFile out;
        ASSERT_TRUE(out.create(path("out.txt")));
        out.write("new");
        out.close();
        EXPECT_EQ(get("out.txt"), "new");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("out.txt"))));
        EXPECT_EQ(get("elsewhere/target.txt"), "not ours");
        EXPECT_FALSE(fs::exists(path("elsewhere/none.txt")));
        char buf[600];
        const std::size_t n = before.read(buf, sizeof buf);
        EXPECT_NE(std::string(buf, n), "new");
    }
}

TEST_F(LowFiles, InvalidHandles) {
    fs::create_directory(path("data.txt"));
    struct Case { const char* what; std::string p; bool for_read; };
    const Case cases[] = {
        {"missing file", path("nothere.txt"), true},
        {"directory opened to read", path("data.txt"), true},
        {"directory created over", path("data.txt"), false},
        {"missing folder", path("no/such/dir.txt"), false},
        {"empty name", "", true},
    };
    for (const Case& c : cases) {
        rt::LowFile f;
        EXPECT_FALSE(c.for_read ? f.open_read(c.p) : f.create(c.p)) << c.what;
        EXPECT_FALSE(f.valid()) << c.what;
        char buf[4];
        EXPECT_EQ(f.read(buf, 4), 0u) << c.what;
        EXPECT_EQ(f.write("abc"), 0u) << c.what;
        f.close();  // closing an invalid handle is harmless
    }
}

TEST_F(LowFiles, MoveHandsOverTheHandle) {
    rt::LowFile a;
    ASSERT_TRUE(a.create(path("m.txt")));
    rt::LowFile b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_TRUE(b.valid());
    rt::LowFile c;
    ASSERT_TRUE(c.create(path("n.txt")));
    c = std::move(b);  // closes n.txt, takes m.txt
    EXPECT_EQ(c.write("moved"), 5u);
    c.close();
    EXPECT_EQ(get("m.txt"), "moved");
    EXPECT_EQ(get("n.txt"), "");
}

TEST_F(LowFiles, WritePastFileSizeLimitReturnsShortCount) {
    rt::LowFile out;
    ASSERT_TRUE(out.create(path("big.txt")));
    std::size_t first = 0, second = 0;
    {
        testing_support::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        // Without SIGXFSZ ignored this would kill the test process.
        first = out.write(std::string(1500, 'a'));
        second = out.write("more");
    }
    EXPECT_EQ(first, 1000u);
    EXPECT_EQ(second, 0u);
    EXPECT_TRUE(out.failed());
    out.close();
    EXPECT_EQ(fs::file_size(path("big.txt")), 1000u);

    // A fresh handle starts without the failure.
    ASSERT_TRUE(out.create(path("small.txt")));
    EXPECT_FALSE(out.failed());
    EXPECT_EQ(out.write("ok"), 2u);
}

TEST_F(LowFiles, NamesThatAreNoRegularFileAreRefusedWithoutBlocking) {
    // A FIFO under an input or output name would block the open until a peer
    // comes; a directory or device is no file of ours either.
    const std::string fifo = path("temp.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, path("."), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        rt::LowFile f;
        EXPECT_FALSE(f.open_read(name));
        EXPECT_FALSE(f.create(name));
        std::string why;
        EXPECT_EQ(rt::open_regular(name, O_RDONLY, why), -1);
        EXPECT_EQ(why, "not a regular file");
        why.clear();
        EXPECT_EQ(rt::create_new(name, why), -1);
        EXPECT_EQ(why, "not a regular file");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));   // left where it stands
}

TEST_F(LowFiles, EraseWithWildcardsRemovesOnlyMatches) {
    const std::vector<std::string> files = {
        "au.idx", "au8.idx", "jcr.idx", "cr.dbf", "temp.dbf", "temp.txt", "tamp.txt",
        "tmp.txt", "a[1].txt", "a1.txt", ".hidden.idx", "idx"};
    struct Case { std::string pattern; std::set<std::string> gone; };
    const Case cases[] = {
        {"*.idx", {"au.idx", "au8.idx", "jcr.idx"}},   // hidden file and "sub.idx" folder stay
        {"t?mp.txt", {"temp.txt", "tamp.txt"}},         // ? is exactly one byte
        {"temp.*", {"temp.dbf", "temp.txt"}},
        {"au?.idx", {"au8.idx"}},
        {"a[1]*", {"a[1].txt"}},                        // brackets are plain bytes
        {"*x", {"idx", "au.idx", "au8.idx", "jcr.idx"}},
        {"*.none", {}},                                 // no match is no error
        {"cr.dbf", {"cr.dbf"}},                         // plain name
        {"missing.dbf", {}},
        {"sub.idx", {}},                                // a folder is not erased
    };
    for (const Case& c : cases) {
        remove_all_files();
        for (const auto& f : files) put(f, "x");
        fs::create_directory(path("sub.idx"));
        std::set<std::string> want = names();
        for (const auto& g : c.gone) want.erase(g);
        rt::erase(path(c.pattern));
        EXPECT_EQ(names(), want) << "pattern " << c.pattern;
    }
}

TEST_F(LowFiles, EraseInTheWorkingDirectory) {
    // Patterns without a folder act on the working directory.
    put("x1.idx", "x");
    put("x2.idx", "x");
    put("keep.dbf", "x");
    const fs::path before = fs::current_path();
    fs::current_path(scratch_.dir());
    rt::erase("x?.idx");
    rt::erase("keep.dbf.bak");
    fs::current_path(before);
    EXPECT_EQ(names(), std::set<std::string>{"keep.dbf"});
}

TEST_F(LowFiles, FileExistsOnlyForRegularFiles) {
    put("citing.dbf", "x");
    put("empty.txt", "");
    fs::create_directory(path("data.txt"));
    fs::create_symlink(path("citing.dbf"), path("link.dbf"));
    fs::create_symlink(path("gone.dbf"), path("dangling.dbf"));
    struct Case { std::string p; bool want; };
    const Case cases[] = {
        {path("citing.dbf"), true},
        {path("empty.txt"), true},
        {path("data.txt"), false},       // a folder of that name does not count
        {path("missing.txt"), false},
        {path("link.dbf"), true},
        {path("dangling.dbf"), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::file_exists(c.p), c.want) << c.p;
}

}  // namespace
