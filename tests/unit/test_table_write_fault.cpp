// A file whose write fails (here: past a file-size limit, as on a full disk)
// raises one alert; after Ignore its later writes are dropped, and what
// reached it stays readable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Table;
using testing_support::RecordingAlerter;
using testing_support::Scratch;

namespace {

constexpr rlim_t kLimit = 64 * 1024;

// Runs `body` in a child process whose files may not grow past kLimit bytes;
// returns the alerts it raised, one "what (file)" line each.
std::string alerts_under_file_limit(const std::function<void(RecordingAlerter&)>& body) {
    return testing_support::under_file_limit(kLimit, [&](RecordingAlerter& al) {
        body(al);
        return std::string();
    });
}

}  // namespace

TEST(WriteFault, TableFileAlertsOnceAndKeepsTheRecordsWritten) {
    Scratch s;
    const std::string alerts = alerts_under_file_limit([](RecordingAlerter& al) {
        if (!Table::create(al, "cr.dbf", testing_support::cr_layout())) return;
        Table t(al);
        if (!t.open("cr.dbf")) return;
        rt::Fld nr = t.field("nr");
        for (int i = 1; i <= 3000; ++i) {   // several windows, each written back
            t.append_blank();
            t.replace(nr, "n" + std::to_string(i));
        }
        t.close();
    });
    EXPECT_EQ(alerts, "Write error: File too large (cr.dbf)\n");

    // The header counts the whole records that reached the file.
    RecordingAlerter al;
    Table t(al);
    ASSERT_TRUE(t.open("cr.dbf"));
    const std::uint32_t whole = std::uint32_t((kLimit - 161) / 229);
    EXPECT_EQ(t.reccount(), whole);
    EXPECT_EQ(testing_support::read_file("cr.dbf").size(), 161 + std::size_t(whole) * 229);
    t.go_to(whole);
    EXPECT_EQ(rt::trim_right(t.view(t.field("nr"))), "n" + std::to_string(whole));
    EXPECT_TRUE(al.problems.empty());
}

TEST(WriteFault, MemoFileAlertsOnceAndKeepsTheTextsWritten) {
    Scratch s;
    auto text = [](int i) { return std::string(1000, char('a' + i % 26)); };
    const std::string alerts = alerts_under_file_limit([&](RecordingAlerter& al) {
        if (!Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}})) return;
        Table t(al);
        if (!t.open("core.dbf")) return;
        for (int i = 1; i <= 200; ++i) {   // two blocks a text: 200 KiB in all
            t.append_blank();
            t.replace(t.field("nr"), "n" + std::to_string(i));
            t.replace_memo(t.field("ab"), text(i));
        }
        t.close();
    });
    EXPECT_EQ(alerts, "Write error on the memo file: File too large (core.dbt)\n");

    // Texts that fit below the limit read back; the later rows have none.
    RecordingAlerter al;
    Table t(al);
    ASSERT_TRUE(t.open("core.dbf"));
    ASSERT_EQ(t.reccount(), 200u);
    const int fitting = int((kLimit - 512 - 1002) / 1024) + 1;
    int i = 0;
    for (t.go_top(); !t.eof(); t.skip()) {
        ++i;
        EXPECT_EQ(t.memo(t.field("ab")), i <= fitting ? text(i) : "") << "row " << i;
    }
    EXPECT_TRUE(al.problems.empty()) << al.problems[0].what;
}
