// Copies to a new table: in physical order, and in index order, where the
// records are gathered a read-ahead at a time and written from there. Each
// case is checked against a model of the table kept while it was written:
// the records that meet the condition, in the order's sequence, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Fld;
using rt::Table;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::IndexBudget;
using testing_support::Scratch;

namespace {

constexpr std::size_t kHeader = 161;   // the four fields of cr
constexpr std::size_t kRecord = 229;

enum class Order { physical, index };
enum class Which { all, live, journal_j1 };

struct Case {
    const char* what;
    int records;
    Order order;
    Which which;
    std::size_t budget;       // index memory budget: small ones sort on disk
    bool edits_after_index;   // records changed after the build, the last ones not yet written
};

// A record's bytes as the model keeps them.
std::string record(char mark, const std::string& nr, const std::string& journal) {
    std::string r(kRecord, ' ');
    r[0] = mark;
    r.replace(1, nr.size(), nr);
    r.replace(1 + 8 + 90, journal.size(), journal);
    return r;
}

void set_field(std::string& r, std::size_t offset, std::size_t width, const std::string& value) {
    r.replace(offset, width, value + std::string(width - value.size(), ' '));
}

bool meets(Which which, const std::string& r) {
    switch (which) {
        case Which::all: return true;
        case Which::live: return r[0] != '*';
        case Which::journal_j1: return r.compare(1 + 8 + 90, 2, "J1") == 0;
    }
    return false;
}

}  // namespace

TEST(Copy, InPhysicalAndIndexOrderAsTheModelSays) {
    const Case cases[] = {
        {"physical order, every record with its mark", 3000, Order::physical, Which::all, 0, false},
        {"physical order, live records", 3000, Order::physical, Which::live, 0, false},
        // Over 16 MB: more than one read-ahead.
        {"index order, live records, several reads ahead", 80000, Order::index, Which::live, 0, false},
        {"index order from the index file", 20000, Order::index, Which::live, 64 * 1024, false},
        {"index order, records changed after the build", 20000, Order::index, Which::live, 0, true},
        {"index order, a condition on a field", 20000, Order::index, Which::journal_j1, 0, true},
        {"index order, every record with its mark", 5000, Order::index, Which::all, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        RecordingAlerter al;
        IndexBudget budget(c.budget ? c.budget : rt::index_memory_budget());
        ASSERT_TRUE(Table::create(al, "cr.dbf", testing_support::cr_layout()));
        Table t(al);
        ASSERT_TRUE(t.open("cr.dbf"));
        const Fld nr = t.field("nr"), journal = t.field("journalcr");
        std::vector<std::string> model;
        std::vector<std::string> keys;   // the key of each record at the index's build
        for (int i = 1; i <= c.records; ++i) {
            const std::string n = "n" + std::to_string(i);
            const std::string j = "J" + std::to_string((i * 7919) % 997);
            t.append_blank();
            t.replace(nr, n);
            t.replace(journal, j);
            const bool del = i % 7 == 3 || i % 11 == 0;
            if (del) t.del();
            model.push_back(record(del ? '*' : ' ', n, j));
        }
        if (c.order == Order::index) {
            t.index_on("jcr", journal);
            for (const auto& r : model) keys.push_back(r.substr(1 + 8 + 90, 40));
        }
        if (c.edits_after_index) {
            // Spread over the file, the last ones still in the window: a
            // record deleted, one recalled, a name changed, a key changed
            // (the order stays that of the build).
            for (std::uint32_t n = 5; n <= std::uint32_t(c.records); n += 997) {
                t.go_to(n);
                const int k = int(n) % 4;
                if (k == 0) { t.del(); model[n - 1][0] = '*'; }
                if (k == 1) { t.recall(); model[n - 1][0] = ' '; }
                if (k == 2) {
                    t.replace(nr, "e" + std::to_string(n));
                    set_field(model[n - 1], 1, 8, "e" + std::to_string(n));
                }
                if (k == 3) {
                    t.replace(journal, "J1 CHANGED");
                    set_field(model[n - 1], 1 + 8 + 90, 40, "J1 CHANGED");
                }
            }
        }

        std::vector<std::uint32_t> order(model.size());
        std::iota(order.begin(), order.end(), 1u);
        if (c.order == Order::index)
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return keys[a - 1] < keys[b - 1]; });
        std::string want;
        std::uint32_t count = 0;
        for (std::uint32_t n : order)
            if (meets(c.which, model[n - 1])) want += model[n - 1], ++count;

        const Which which = c.which;
        if (which == Which::all) {
            t.copy_to("out.dbf");
        } else {
            t.copy_to("out.dbf", [which, journal](const Table& r) {
                return which == Which::live ? !r.deleted() : r.view(journal).substr(0, 2) == "J1";
            });
        }
        EXPECT_TRUE(t.eof());

        // After the copy the table reads as before, in its order.
        std::size_t at = 0;
        for (t.go_top(); !t.eof(); t.skip(), ++at) {
            ASSERT_EQ(t.recno(), order[at]) << "position " << at;
            ASSERT_EQ((t.deleted() ? "*" : " ") + std::string(t.view(nr)), model[order[at] - 1].substr(0, 9))
                << "record " << t.recno();
        }
        EXPECT_EQ(at, model.size());

        const std::string out = read_file("out.dbf");
        ASSERT_EQ(out.size(), kHeader + want.size());
        EXPECT_TRUE(out.compare(kHeader, std::string::npos, want) == 0);
        Table copy(al);
        ASSERT_TRUE(copy.open("out.dbf"));
        EXPECT_EQ(copy.reccount(), count);
        // The copy's own index on the key field: the same as one built from
        // its records.
        if (c.order == Order::index) {
            copy.index_on("jcr", copy.field("journalcr"));
            const std::string taken = read_file("jcr.idx");
            copy.index_on("jcr", [f = copy.field("journalcr")](const Table& r) { return r.str(f); }, 40);
            EXPECT_TRUE(read_file("jcr.idx") == taken);
        }
        EXPECT_TRUE(al.problems.empty()) << al.problems[0].what;
    }
}

// An index file changed under a walk that reads records ahead, and under a
// copy in its order: entries that name no record (zeros), or a file cut
// short. The walk and the copy stop with one alert: at the first entry of no
// record, or, where a read of the file came back short, at the walk's next
// step; what they read before is the order's beginning.
TEST(Copy, IndexFileChangedUnderTheWalk) {
    for (const bool cut_short : {false, true}) {
        for (const bool copy : {false, true}) {
            SCOPED_TRACE(std::string(cut_short ? "file cut short" : "entries zeroed") + (copy ? ", copy" : ", walk"));
            Scratch s;
            RecordingAlerter al;
            IndexBudget budget(64 * 1024);   // 6000 keys of 40 bytes: sorted on disk, walked from the file
            ASSERT_TRUE(Table::create(al, "cr.dbf", testing_support::cr_layout()));
            Table t(al);
            ASSERT_TRUE(t.open("cr.dbf"));
            const Fld nr = t.field("nr"), journal = t.field("journalcr");
            for (int i = 1; i <= 6000; ++i) {
                t.append_blank();
                t.replace(nr, "n" + std::to_string(i));
                t.replace(journal, "J" + std::to_string((i * 7919) % 997));
            }
            t.close();   // all of it in the file, read through the map
            ASSERT_TRUE(t.open("cr.dbf"));
            t.index_on("jcr", journal);
            const std::string head = "IDX1 40 6000\n";
            std::string idx = read_file("jcr.idx");
            ASSERT_EQ(idx.compare(0, head.size(), head), 0);
            std::vector<std::string> want;   // the nr of the first 3000 records in index order
            for (int k = 0; k < 3000; ++k, t.skip()) want.push_back(std::string(t.view(nr)));
            if (cut_short) {
                idx.resize(head.size() + 3000 * 44);
            } else {
                for (std::size_t i = 3000; i < 6000; ++i) idx.replace(head.size() + i * 44 + 40, 4, std::string(4, '\0'));
            }
            testing_support::write_file("jcr.idx", idx);
            std::vector<std::string> seen;
            if (copy) {
                t.copy_to("out.dbf");
                Table out(al);
                ASSERT_TRUE(out.open("out.dbf"));
                for (; !out.eof(); out.skip()) seen.push_back(std::string(out.view(out.field("nr"))));
            } else {
                for (t.go_top(); !t.eof(); t.skip()) {
                    (void)t.deleted();
                    seen.push_back(std::string(t.view(nr)));
                }
            }
            if (cut_short) {
                ASSERT_LE(seen.size(), want.size());
                EXPECT_TRUE(std::equal(seen.begin(), seen.end(), want.begin()));
            } else {
                EXPECT_EQ(seen, want);
            }
            ASSERT_EQ(al.problems.size(), 1u);
            EXPECT_EQ(al.problems[0].what, "Read error on the index file, or it was changed");
        }
    }
}
