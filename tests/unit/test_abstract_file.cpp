// "abstract.txt": the key, "| " and the abstract of every record that has
// one, lines separated by CR LF, made through "temp.txt".
#include <gtest/gtest.h>

#include "scratch.hpp"
#include "final_phases_fixture.hpp"

using namespace final_phases_test;

namespace {

struct Abstracts {
    FinalPhases t;
    explicit Abstracts(const std::vector<std::string>& abstracts, rt::Choice answer = rt::Choice::Ignore)
        : t(answer) {
        std::vector<CoreValues> rows;
        for (const std::string& ab : abstracts) rows.push_back(ab.empty() ? CoreValues{} : CoreValues{{"ab", ab}});
        t.core_rows(rows);
    }
    void run() {
        t.rt.close_all();
        isi::abstract_file(t.rt);
        t.rt.clear_all();
    }
};

TEST(AbstractFile, OneLinePerRecordWithAnAbstract) {
    Abstracts a({
        "First abstract, with \"quotes\" | bars and \xC3\xA9 bytes.   ",   // trailing blanks go
        "",                                                               // no abstract
        " begins with a blank",
        "\x01" "begins below the blank",
        "   ",
        "Two\r\nlines kept as they are",
    });
    a.run();
    EXPECT_TRUE(a.t.alerts.empty()) << a.t.alert_text();
    const std::string lines =
        "n1      | First abstract, with \"quotes\" | bars and \xC3\xA9 bytes."
        "\r\nn6      | Two\r\nlines kept as they are";
    EXPECT_EQ(read_file("temp.txt"), "\r\n" + lines);
    EXPECT_EQ(read_file("abstract.txt"), lines);
}

TEST(AbstractFile, OneAbstractAndNone) {
    {
        Abstracts a({"", "Only this one."});
        a.run();
        EXPECT_EQ(read_file("abstract.txt"), "n2      | Only this one.");
    }
    {
        Abstracts a({"", "  "});
        write_file("abstract.txt", "from an earlier run");
        write_file("temp.txt", "from an earlier run");
        a.run();
        EXPECT_TRUE(a.t.alerts.empty()) << a.t.alert_text();
        EXPECT_TRUE(exists("temp.txt") && exists("abstract.txt"));
        EXPECT_EQ(read_file("temp.txt"), "");
        EXPECT_EQ(read_file("abstract.txt"), "");
    }
}

// "abstract.txt" holds every byte of "temp.txt" after its first two, wherever
// the blocks of the copy fall: blanks of an abstract that run up to byte 512
// (the end of a block of 512 bytes) stay, and an abstract of a megabyte,
// many blocks of the copy, is copied whole.
TEST(AbstractFile, CopyKeepsEveryByteAcrossBlocks) {
    // Bytes 1-12 of "temp.txt" are CR LF and "n1      | "; the abstract's
    // blanks fill bytes 505 to 520.
    const std::string straddling = std::string(492, 'a') + std::string(16, ' ') + std::string(100, 'b');
    // "temp.txt" of exactly 512 bytes.
    const std::string block = std::string(500, 'c');
    const std::string cycle = "0123456789 abcdefghij  ";
    std::string megabyte;
    while (megabyte.size() < (1u << 20)) megabyte += cycle;
    megabyte += "end";

    for (const auto& abstracts : std::vector<std::vector<std::string>>{
             {straddling}, {block}, {megabyte}, {straddling, "", block, megabyte, "x"}}) {
        Abstracts a(abstracts);
        a.run();
        EXPECT_TRUE(a.t.alerts.empty()) << a.t.alert_text();
        const std::string temp = read_file("temp.txt");
        std::string expected;
        for (std::size_t i = 0; i < abstracts.size(); ++i)
            if (!abstracts[i].empty())
                expected += "\r\n" + ("n" + std::to_string(i + 1) + "       ").substr(0, 8) + "| " + abstracts[i];
        ASSERT_EQ(temp, expected);
        const std::string copy = read_file("abstract.txt");
        EXPECT_EQ(copy.size(), temp.size() - 2);
        EXPECT_TRUE(copy == temp.substr(2)) << "abstract.txt differs from temp.txt after its first two bytes";
    }
    {
        Abstracts a({straddling});
        a.run();
        EXPECT_EQ(read_file("temp.txt").substr(504, 16), std::string(16, ' '));
        EXPECT_EQ(read_file("abstract.txt").substr(502, 16), std::string(16, ' '));
    }
    {
        Abstracts a({block});
        a.run();
        EXPECT_EQ(read_file("temp.txt").size(), 512u);
        EXPECT_EQ(read_file("abstract.txt").size(), 510u);
    }
}

// A FIFO under either name is erased with the file of an earlier run.
TEST(AbstractFile, FifoUnderTheNameIsReplaced) {
    Abstracts a({"An abstract."});
    ASSERT_EQ(::mkfifo("temp.txt", 0600), 0);
    ASSERT_EQ(::mkfifo("abstract.txt", 0600), 0);
    a.run();
    EXPECT_TRUE(a.t.alerts.empty()) << a.t.alert_text();
    EXPECT_EQ(read_file("abstract.txt"), "n1      | An abstract.");
}

// A file that cannot be made or written: one alert naming it. After Ignore
// the import goes on; without a whole "temp.txt" no "abstract.txt" is made
// (nor one of an earlier run left). Abort ends the run.
TEST(AbstractFile, FilesThatCannotBeMadeOrWritten) {
    const std::string abstract(20000, 'z');
    struct Case {
        const char* name;
        const char* directory;      // made under this name, or
        std::size_t size_limit;     // a file-size limit for the phase
        const char* alert_file;
        bool abstract_txt_made;
    };
    const Case cases[] = {
        {"abstract_txt_directory", "abstract.txt", 0, "abstract.txt", false},
        {"temp_txt_directory", "temp.txt", 0, "temp.txt", false},
        // Both files would outgrow it; "temp.txt" is written first.
        {"size_limit", nullptr, 8192, "temp.txt", false},
    };
    for (const Case& c : cases) {
        for (const rt::Choice answer : {rt::Choice::Ignore, rt::Choice::Abort}) {
            SCOPED_TRACE(std::string(c.name) + (answer == rt::Choice::Abort ? " abort" : " ignore"));
            Abstracts a({abstract, "short"}, answer);
            if (c.directory) {
                ASSERT_EQ(::mkdir(c.directory, 0700), 0);
            } else {
                write_file("abstract.txt", "from an earlier run");
            }
            const std::string dbt_before = read_file("core.dbt");
            auto run = [&] {
                if (c.size_limit) {
                    testing_support::FileSizeLimit limit(c.size_limit);
                    a.run();
                } else {
                    a.run();
                }
            };
            if (answer == rt::Choice::Abort) {
                EXPECT_THROW(run(), rt::AbortRun);
                a.t.rt.clear_all();
            } else {
                run();
                EXPECT_EQ(exists("abstract.txt") && !is_directory("abstract.txt"), c.abstract_txt_made);
            }
            ASSERT_EQ(a.t.alerts.size(), 1u) << a.t.alert_text();
            EXPECT_EQ(a.t.alerts[0].file, c.alert_file);
            EXPECT_EQ(read_file("core.dbt"), dbt_before);
        }
    }
}

}  // namespace
