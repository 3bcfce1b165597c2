// Index builds under a memory budget: an index too large for it is sorted in
// runs on disk, merged and walked from its file. Whatever the budget, the
// index file, the walks in its order, seeks, go_to and every output of a
// whole run stay the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "export_generator.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"
#include "vantorel/vantorel.hpp"

using rt::Fld;
using rt::Table;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::IndexBudget;
using testing_support::Scratch;
using testing_support::TestRuntime;
namespace fs = std::filesystem;

namespace {

// What an index shows: its file, the walk both ways (record numbers and
// keys), seeks, and skips from records reached with go_to.
struct Seen {
    std::string file;
    std::vector<std::uint32_t> forward, backward;
    std::vector<std::string> keys;
    std::vector<std::string> seeks;   // "value -> found recno key"
    std::vector<std::string> go_tos;  // "n -> recno after one skip, and one back"
    bool operator==(const Seen&) const = default;
};

Seen look(Table& t, Fld name, const std::vector<std::string>& values) {
    Seen s;
    t.index_on("names", [name](const Table& r) { return rt::upper(r.str(name)); }, 16);
    s.file = read_file("names.idx");
    for (; !t.eof(); t.skip()) {
        s.forward.push_back(t.recno());
        s.keys.emplace_back(t.key());
    }
    for (t.skip(-1); ; t.skip(-1)) {
        s.backward.push_back(t.recno());
        if (s.backward.size() >= t.reccount()) break;
    }
    for (const auto& v : values) {
        const bool found = t.seek(v);
        s.seeks.push_back(v + " -> " + std::to_string(found) + " " + std::to_string(t.recno()) + " " +
                          std::string(t.key()));
    }
    for (std::uint32_t n : {1u, 2u, 77u, 500u, 4999u, t.reccount()}) {
        t.go_to(n);
        std::string line = std::to_string(n) + " -> ";
        t.skip();
        line += std::to_string(t.recno()) + " ";
        t.skip(-1);
        line += std::to_string(t.recno());
        s.go_tos.push_back(line);
    }
    return s;
}

// A table of one field `name` whose record i (from 0) holds value(i).
void make_names(RecordingAlerter& al, const std::string& path, int width, int n,
                const std::function<std::string(int)>& value) {
    ASSERT_TRUE(Table::create(al, path, {{"name", 'C', width, 0, 0}}));
    Table t(al);
    ASSERT_TRUE(t.open(path));
    const Fld name = t.field("name");
    for (int i = 0; i < n; ++i) {
        t.append_blank();
        t.replace(name, value(i));
    }
}

}  // namespace

// 12,000 records with many equal keys (ties stay in record order), in
// blocks of several 64 KB reads; budgets from the default down to a few
// keys a run.
TEST(IndexBudget, SameIndexWalksAndSeeksAtAnyBudget) {
    Scratch s;
    RecordingAlerter al;
    testing_support::Lcg random{12345};
    make_names(al, "t.dbf", 30, 12000, [&random](int) {
        // About 700 names, in two letter cases, some longer than the key.
        const unsigned k = random.next(700);
        std::string v = (k % 3 ? "journal " : "JOURNAL ") + std::to_string(k);
        if (k % 7 == 0) v += " of something long";
        if (k % 50 == 0) v.clear();
        return v;
    });
    const std::vector<std::string> values = {"", "J", "JOURNAL 1", "JOURNAL 10 ", "JOURNAL 699",
                                             "JOURNAL 7 OF SOMETHING LONG", "JOURNAL 99", "K", "A", "JOURNAL 700"};
    std::vector<Seen> seen;
    for (std::size_t budget : {std::size_t(0), std::size_t(64) << 10, std::size_t(1000), std::size_t(20)}) {
        SCOPED_TRACE(budget);
        IndexBudget b(budget ? budget : rt::index_memory_budget());
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        seen.push_back(look(t, t.field("name"), values));
        // Nothing is left beside the table but the index file.
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(".")) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"names.idx", "t.dbf"}));
    }
    EXPECT_TRUE(al.problems.empty()) << al.problems[0].what << " (" << al.problems[0].file << ")";
    ASSERT_EQ(seen[0].forward.size(), 12000u);
    EXPECT_EQ(seen[0].file.substr(0, 14), "IDX1 16 12000\n");
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].file == seen[0].file, true) << "budget case " << i;
        EXPECT_EQ(seen[i].forward, seen[0].forward) << "budget case " << i;
        EXPECT_EQ(seen[i].backward, seen[0].backward) << "budget case " << i;
        EXPECT_EQ(seen[i].keys, seen[0].keys) << "budget case " << i;
        EXPECT_EQ(seen[i].seeks, seen[0].seeks) << "budget case " << i;
        EXPECT_EQ(seen[i].go_tos, seen[0].go_tos) << "budget case " << i;
    }
    // The walk is in key order with ties in record order.
    for (std::size_t i = 1; i < seen[0].keys.size(); ++i) {
        ASSERT_LE(seen[0].keys[i - 1], seen[0].keys[i]);
        if (seen[0].keys[i - 1] == seen[0].keys[i]) {
            ASSERT_LT(seen[0].forward[i - 1], seen[0].forward[i]);
        }
    }
}

// Indexes open at once share the budget: a second index that would pass
// what the first leaves is built on disk, and walks the same. (A phase keeps
// the full and the short author names indexed together; each alone came near
// the budget on a 400 MB export.)
TEST(IndexBudget, IndexesHeldAtOnceShareTheBudget) {
    Scratch s;
    RecordingAlerter al;
    for (const char* file : {"a.dbf", "b.dbf"})   // all different
        make_names(al, file, 12, 5000, [](int i) { return "name " + std::to_string((i * 7919) % 5000); });
    auto walk = [](Table& t) {
        std::vector<std::uint32_t> order;
        for (t.go_top(); !t.eof(); t.skip()) order.push_back(t.recno());
        return order;
    };
    const std::size_t one_index = 5000 * (12 + 4);
    IndexBudget b(one_index + one_index / 2);
    ASSERT_EQ(rt::index_memory_held(), 0u);
    Table a(al), c(al);
    ASSERT_TRUE(a.open("a.dbf"));
    ASSERT_TRUE(c.open("b.dbf"));
    a.index_on("a", a.field("name"));
    const std::size_t first = rt::index_memory_held();
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, rt::index_memory_budget());
    c.index_on("b", c.field("name"));
    EXPECT_EQ(rt::index_memory_held(), first) << "the second index is held in memory too";
    EXPECT_EQ(walk(c), walk(a));
    EXPECT_EQ(read_file("a.idx").substr(read_file("a.idx").find('\n')),
              read_file("b.idx").substr(read_file("b.idx").find('\n')));
    // Given back when its table closes: the next build fits again.
    a.close();
    EXPECT_EQ(rt::index_memory_held(), 0u);
    c.index_on("b", c.field("name"));
    EXPECT_EQ(rt::index_memory_held(), first);
    c.close();
    EXPECT_EQ(rt::index_memory_held(), 0u);
    EXPECT_TRUE(al.problems.empty());
}

// A record whose key changed after the build keeps its place in the order,
// and go_to still finds it there.
TEST(IndexBudget, GoToARecordWhoseKeyChanged) {
    for (std::size_t budget : {std::size_t(1) << 20, std::size_t(30)}) {
        SCOPED_TRACE(budget);
        Scratch s;
        RecordingAlerter al;
        IndexBudget b(budget);
        ASSERT_TRUE(Table::create(al, "t.dbf", {{"name", 'C', 8, 0, 0}}));
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        Fld name = t.field("name");
        for (const char* v : {"d", "b", "a", "c", "b"}) {
            t.append_blank();
            t.replace(name, v);
        }
        t.index_on("n", [name](const Table& r) { return r.str(name); }, 8);
        t.go_to(2);
        t.replace(name, "zz");
        t.go_to(3);
        t.go_to(2);   // still between "a" and the other "b"
        t.skip(-1);
        EXPECT_EQ(t.recno(), 3u);
        t.skip(2);
        EXPECT_EQ(t.recno(), 5u);
        EXPECT_TRUE(al.problems.empty());
    }
}

// A full disk (a file-size limit) while an index too large for its budget is
// built: the sort file, or the index file after the merge, cannot be
// written. One alert names the index file; after Ignore the index is sorted
// in memory and walks as it would have, and no scratch file is left.
TEST(IndexBudget, FullDiskWhileSortingOnDisk) {
    Scratch s;
    RecordingAlerter al;
    make_names(al, "t.dbf", 30, 3000, [](int i) { return "name " + std::to_string((i * 7919) % 613); });
    // One line per record of the walk in key order.
    auto walk_text = [](Table& t) {
        std::string out;
        for (; !t.eof(); t.skip()) out += std::to_string(t.recno()) + " " + std::string(t.key()) + "\n";
        return out;
    };
    std::string want;
    {
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        Fld name = t.field("name");
        t.index_on("names", [name](const Table& r) { return r.str(name); }, 30);
        want = walk_text(t);
    }
    ASSERT_TRUE(al.problems.empty());
    const std::size_t entries = 3000 * 34, head = std::string("IDX1 30 3000\n").size();
    struct Case {
        const char* what;
        rlim_t limit;
        const char* alerts;
    };
    const Case cases[] = {
        // The alert for the sort file is the one for the index file: the
        // index file that the sort in memory then writes fails unsaid.
        {"the sort file", 16 * 1024, "Cannot write the index's sort file: File too large (names.idx)\n"},
        {"the index file after the merge", entries + head - 1, "Cannot write index file (names.idx)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("names.idx");
        const std::string got = testing_support::under_file_limit(c.limit, [&](RecordingAlerter& child) {
            IndexBudget b(4096);   // some 120 keys a run
            Table t(child);
            if (!t.open("t.dbf")) return std::string("no table\n");
            Fld name = t.field("name");
            t.index_on("names", [name](const Table& r) { return r.str(name); }, 30);
            return walk_text(t);
        });
        const std::string expected = c.alerts + want;
        EXPECT_TRUE(got == expected) << got.substr(0, 300);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(".")) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"names.idx", "t.dbf"}));
    }
}

// An index on a field's bytes is the index of a key function returning
// them, at the field's width: the same file at any budget, in the order of
// a stable sort of the keys. Names share their first 8, 16 and 24 bytes, so
// that ties in the leading bytes are sorted on the bytes after them.
TEST(IndexBudget, FieldKeyIsTheStableOrderOfItsBytes) {
    Scratch s;
    RecordingAlerter al;
    ASSERT_TRUE(Table::create(al, "t.dbf", {{"code", 'N', 5, 0, 0}, {"name", 'C', 30, 0, 0}}));
    std::vector<std::string> stored;
    {
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        Fld name = t.field("name");
        std::uint32_t x = 777;
        const std::vector<std::string> stems = {"J AM CHEM", "J AM CHEM SOC", "J AM CHEM SOC B", "PHYS REV",
                                                "PHYS REV LETT", "PHYS REV LETT IN ALL CASES XY", "", "a", "\x7f",
                                                "phys rev", "PHYS REV LETT IN ALL CASES XA"};
        for (int i = 0; i < 3000; ++i) {
            x = x * 1103515245u + 12345u;
            std::string v = stems[(x >> 8) % stems.size()];
            if ((x >> 20) % 4 == 0) v += std::to_string((x >> 12) % 5);
            t.append_blank();
            t.replace(name, v);
            v.resize(30, ' ');
            v.resize(30);
            stored.push_back(v);
        }
        t.close();
    }
    std::vector<std::uint32_t> expected(stored.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = std::uint32_t(i + 1);
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return stored[a - 1] < stored[b - 1]; });
    std::string by_function;
    for (std::size_t budget : {std::size_t(1) << 20, std::size_t(500)}) {
        SCOPED_TRACE(budget);
        IndexBudget b(budget);
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        Fld name = t.field("name");
        t.index_on("f", [name](const Table& r) { return r.str(name); }, 30);
        if (by_function.empty()) by_function = read_file("f.idx");
        t.index_on("f", name);
        EXPECT_EQ(read_file("f.idx") == by_function, true);
        std::vector<std::uint32_t> walk;
        for (; !t.eof(); t.skip()) {
            walk.push_back(t.recno());
            ASSERT_EQ(std::string(t.key()), stored[t.recno() - 1]);
        }
        EXPECT_EQ(walk, expected);
    }
    EXPECT_TRUE(al.problems.empty());
}

// Keys of every shape the sort meets give the order of a stable sort of
// their bytes, in the file, the walk and seeks, whether the index is held
// in memory or sorted on disk in runs: few keys on many records (each held
// once), all different (held in record order), a mix that starts with few
// and ends with many, all equal, keys alike over their first 8 bytes and
// then again after the next, keys alike over their first 20 bytes,
// widths under 8 and not a multiple of 8, bytes above 127, keys already in
// order and in reverse order.
TEST(IndexOrder, EveryKeyShapeGivesTheStableOrderOfItsBytes) {
    struct Case {
        const char* what;
        int width;
        std::function<std::string(std::uint32_t i, std::uint32_t x)> value;   // record i, a random number
    };
    const std::string long_stem(20, 'Q');
    const Case cases[] = {
        {"few names, many records", 40, [](std::uint32_t, std::uint32_t x) { return "JOURNAL " + std::to_string(x % 37); }},
        {"all different", 16, [](std::uint32_t i, std::uint32_t x) { return std::to_string(x % 100000) + "-" + std::to_string(i); }},
        {"few, then all different", 12,
         [](std::uint32_t i, std::uint32_t x) { return i < 5000 ? "A" + std::to_string(x % 5) : std::to_string(x); }},
        {"all equal", 10, [](std::uint32_t, std::uint32_t) { return std::string("SAME"); }},
        {"alike over 8 bytes, then over 21 in each group", 40,
         [](std::uint32_t, std::uint32_t x) {
             return "ABCDEFGH" + std::string(1, char('a' + x % 3)) + std::string(21, '.') + std::to_string(x % 3000);
         }},
        {"alike over 20 bytes, width 27", 27,
         [&](std::uint32_t, std::uint32_t x) { return long_stem + std::to_string(x % 200) + (x % 3 ? "" : "z"); }},
        {"width 3", 3, [](std::uint32_t, std::uint32_t x) { return std::string(1, char('a' + x % 26)) + char('A' + (x >> 5) % 4); }},
        {"width 1", 1, [](std::uint32_t, std::uint32_t x) { return std::string(1, char(x % 250 + 1)); }},
        {"bytes above 127", 9,
         [](std::uint32_t, std::uint32_t x) { return std::string(1, char(0x80 + x % 100)) + char(x % 7 ? 'a' : '\xe9') + "x"; }},
        {"in order", 8, [](std::uint32_t i, std::uint32_t) { return "K" + std::to_string(100000 + i / 3); }},
        {"in reverse order", 8, [](std::uint32_t i, std::uint32_t) { return "K" + std::to_string(900000 - i); }},
    };
    const std::uint32_t count = 9000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        RecordingAlerter al;
        ASSERT_TRUE(Table::create(al, "t.dbf", {{"n", 'N', 6, 0, 0}, {"k", 'C', c.width, 0, 0}}));
        std::vector<std::string> stored;
        {
            Table t(al);
            ASSERT_TRUE(t.open("t.dbf"));
            Fld k = t.field("k");
            std::uint32_t x = 4321;
            for (std::uint32_t i = 0; i < count; ++i) {
                x = x * 1103515245u + 12345u;
                std::string v = c.value(i, x >> 8);
                t.append_blank();
                t.replace(k, v);
                v.resize(std::size_t(c.width), ' ');
                stored.push_back(v);
            }
        }
        std::vector<std::uint32_t> order(count);
        for (std::uint32_t i = 0; i < count; ++i) order[i] = i + 1;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return stored[a - 1] < stored[b - 1]; });
        std::string file = "IDX1 " + std::to_string(c.width) + " " + std::to_string(count) + "\n";
        for (std::uint32_t n : order) {
            file += stored[n - 1];
            for (int b = 0; b < 4; ++b) file += char((n >> (8 * b)) & 0xFF);
        }
        for (std::size_t budget : {std::size_t(1) << 20, std::size_t(3000)}) {
            SCOPED_TRACE(budget);
            IndexBudget b(budget);
            Table t(al);
            ASSERT_TRUE(t.open("t.dbf"));
            t.index_on("x", t.field("k"));
            EXPECT_TRUE(read_file("x.idx") == file);
            std::size_t i = 0;
            for (; !t.eof() && i < count; t.skip(), ++i) {
                ASSERT_EQ(t.recno(), order[i]) << i;
                ASSERT_EQ(std::string(t.key()), stored[order[i] - 1]) << i;
            }
            EXPECT_EQ(i, count);
            EXPECT_TRUE(t.eof());
            // A seek finds the first record of its key in the order.
            for (std::size_t at : {std::size_t(0), std::size_t(count / 2), std::size_t(count - 1)}) {
                const std::string& v = stored[order[at] - 1];
                const std::size_t first = std::size_t(
                    std::lower_bound(order.begin(), order.end(), v,
                                     [&](std::uint32_t n, const std::string& key) { return stored[n - 1] < key; }) -
                    order.begin());
                EXPECT_TRUE(t.seek(v));
                EXPECT_EQ(t.recno(), order[first]);
            }
        }
        EXPECT_TRUE(al.problems.empty());
    }
}
