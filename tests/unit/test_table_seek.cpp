// Seeks against a model of the order, in an index held in memory and in
// one on disk (found by its block fences first): a seek finds the first key
// that is not below the value over at most the key's width, ties in record
// order, whatever the values sought before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Fld;
using rt::Table;
using testing_support::RecordingAlerter;
using testing_support::IndexBudget;
using testing_support::Lcg;
using testing_support::Scratch;

namespace {

// Bytes that sort around one another: controls, the blank, digits, both
// cases and bytes above 127, which compare as unsigned.
const std::string alphabet = std::string("\x01 09Aaz") + "\xE9\xFF";

struct Case {
    const char* what;
    int width;
    std::size_t budget;   // 0: the default
};

}  // namespace

TEST(Seek, AsTheModelSaysOnEveryPath) {
    const Case cases[] = {
        {"key of 5 bytes", 5, 0},
        {"key of 12 bytes", 12, 0},
        {"key of 30 bytes", 30, 0},
        {"key of 30 bytes, on disk", 30, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        RecordingAlerter al;
        IndexBudget budget(c.budget ? c.budget : rt::index_memory_budget());
        ASSERT_TRUE(Table::create(al, "t.dbf", {{"name", 'C', c.width, 0, 0}}));
        Table t(al);
        ASSERT_TRUE(t.open("t.dbf"));
        const Fld name = t.field("name");
        Lcg r{99};
        auto random_text = [&](std::size_t n) {
            std::string v;
            for (std::size_t i = 0; i < n; ++i) v += alphabet[r.next(std::uint32_t(alphabet.size()))];
            return v;
        };
        // Names that share beginnings: a few stems, each with endings.
        std::vector<std::string> stems;
        for (int i = 0; i < 12; ++i) stems.push_back(random_text(1 + r.next(std::uint32_t(c.width))));
        std::vector<std::string> keys;
        for (int i = 0; i < 3000; ++i) {
            std::string v = stems[r.next(12)] + random_text(r.next(4));
            v.resize(std::min<std::size_t>(v.size(), std::size_t(c.width)));
            t.append_blank();
            t.replace(name, v);
            v.resize(std::size_t(c.width), ' ');
            keys.push_back(v);
        }
        t.index_on("k", name);
        ASSERT_EQ(rt::index_memory_held() == 0, c.budget != 0) << "the index is where the case says";
        std::vector<std::uint32_t> order(keys.size());
        std::iota(order.begin(), order.end(), 1u);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a - 1] < keys[b - 1]; });
        auto compare = [](const std::string& key, const std::string& value, std::size_t m) {
            return std::memcmp(key.data(), value.data(), m);
        };

        std::string last;
        for (int i = 0; i < 4000; ++i) {
            std::string value;
            switch (r.next(5)) {
                case 0: value = random_text(r.next(std::uint32_t(c.width) + 4)); break;
                case 1: case 2: {   // a key's beginning, or the whole key and more
                    const std::string& k = keys[r.next(std::uint32_t(keys.size()))];
                    value = k.substr(0, r.next(std::uint32_t(c.width) + 1)) + (r.next(4) == 0 ? random_text(3) : "");
                    break;
                }
                default:   // the last value and more, as a name then its record
                    value = last + random_text(r.next(6));
            }
            last = value;
            const std::size_t m = std::min(value.size(), std::size_t(c.width));
            std::size_t want = 0;
            while (want < order.size() && compare(keys[order[want] - 1], value, m) < 0) ++want;
            const bool found = want < order.size() && compare(keys[order[want] - 1], value, m) == 0;
            const std::uint32_t recno = found ? order[want] : std::uint32_t(keys.size()) + 1;
            ASSERT_EQ(t.seek(value), found) << "seek " << i;
            ASSERT_EQ(t.recno(), recno) << "seek " << i;
            ASSERT_EQ(t.eof(), !found) << "seek " << i;
            if (found && r.next(3) == 0) t.skip(long(r.next(5)));   // the table moves on between seeks
        }
        EXPECT_TRUE(al.problems.empty());
    }
}
