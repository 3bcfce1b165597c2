// Memo texts: the memo file comes out byte for byte as the block rule
// makes it, reads between the writes see the text written last, and a full
// disk gives one alert and leaves tables that read without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/table.hpp"
#include "scratch.hpp"

using rt::Fld;
using rt::Table;
using testing_support::read_file;
using testing_support::RecordingAlerter;
using testing_support::Lcg;
using testing_support::Scratch;

namespace {

// Text number k of a record: a line, or the text so far and one more line,
// as pass 2 joins an abstract; a few texts cross block bounds exactly.
std::string line(Lcg& r, int recno, int k) {
    static const std::size_t lengths[] = {1, 60, 200, 509, 510, 511, 512, 1022, 1023, 3000};
    return std::string(lengths[r.next(10)], char('a' + (recno + k) % 26));
}

// The memo file as the texts written make it: over the old text
// when the text and its two end marks fit the blocks that one fills, else at
// the first block past the file's end, with the header's next-free number.
struct MemoModel {
    std::string file = std::string("\x01\0\0\0", 4);
    std::vector<std::uint64_t> block;
    std::vector<std::size_t> length;
    void store(std::size_t record, const std::string& text) {
        if (block.size() <= record) block.resize(record + 1), length.resize(record + 1);
        auto blocks = [](std::uint64_t bytes) { return (bytes + 511) / 512; };
        if (block[record] == 0 || text.size() + 2 > blocks(length[record] + 2) * 512) {
            block[record] = std::max<std::uint64_t>(1, blocks(file.size()));
            const std::uint64_t next = block[record] + blocks(text.size() + 2);
            for (int i = 0; i < 4; ++i) file[std::size_t(i)] = char((next >> (8 * i)) & 0xFF);
        }
        const std::size_t at = std::size_t(block[record] * 512);
        if (file.size() < at + text.size() + 2) file.resize(at + text.size() + 2, '\0');
        file.replace(at, text.size() + 2, text + "\x1A\x1A");
        length[record] = text.size();
    }
};

// One run of writes and reads on core.dbf: texts grow and shrink, older
// records get new texts now and then, a few are large. Each read is checked
// against what was written last.
void run(RecordingAlerter& al, MemoModel& model) {
    ASSERT_TRUE(Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}}));
    Table t(al);
    ASSERT_TRUE(t.open("core.dbf"));
    const Fld nr = t.field("nr"), ab = t.field("ab");
    Lcg r{5};
    std::vector<std::string> texts;
    auto store = [&](const std::string& text) {
        t.replace_memo(ab, text);
        texts[t.recno() - 1] = text;
        model.store(t.recno() - 1, text);
        ASSERT_EQ(t.memo(ab), text) << "record " << t.recno();
    };
    for (int recno = 1; recno <= 400; ++recno) {
        t.append_blank();
        t.replace(nr, "n" + std::to_string(recno));
        texts.emplace_back();
        std::string text;
        const int lines = 1 + int(r.next(6));
        for (int k = 0; k < lines; ++k) {
            text = (k == 0 ? "" : text + " ") + line(r, recno, k);
            store(text);
        }
        if (r.next(5) == 0) store(text.substr(0, text.size() / 3));   // shorter: in place
        if (recno % 97 == 0) store(std::string(std::size_t(700) << 10, 'z'));   // a large one
        if (r.next(4) == 0) {
            // An older record: read, then given a new text.
            const std::uint32_t back = 1 + r.next(std::uint32_t(recno));
            t.go_to(back);
            ASSERT_EQ(t.memo(ab), texts[back - 1]) << "record " << back;
            store(texts[back - 1].empty() ? "new" : texts[back - 1] + " more");
            t.go_to(std::uint32_t(recno));
        }
    }
    for (t.go_top(); !t.eof(); t.skip()) ASSERT_EQ(t.memo(ab), texts[t.recno() - 1]) << "record " << t.recno();
    t.close();
}

}  // namespace

TEST(TableMemo, FileAsTheBlockRuleMakesIt) {
    Scratch s;
    RecordingAlerter al;
    MemoModel model;
    run(al, model);
    const std::string dbt = read_file("core.dbt");
    EXPECT_TRUE(al.problems.empty()) << al.problems[0].what;
    EXPECT_GT(dbt.size(), std::size_t(3) << 20);
    EXPECT_TRUE(dbt == model.file) << "memo file of " << dbt.size() << " bytes, the model's " << model.file.size();
}

// The disk fills up while texts are written, early in the memo file or
// late. One alert; the records whose texts did not reach the
// file name what they named before, so that both files read back without
// an alert, every text whole.
TEST(TableMemo, FullDiskGivesOneAlertAndTablesStayReadable) {
    struct Case {
        const char* what;
        int records;   // 20 KB of texts each
        rlim_t limit;
    };
    for (const Case& c : {Case{"early", 40, 96 * 1024}, Case{"later", 300, (std::size_t(3) << 20) / 2}}) {
        SCOPED_TRACE(c.what);
        Scratch s;
        std::vector<std::vector<std::string>> versions(std::size_t(c.records));   // every text each record was given
        const std::string alerts = testing_support::under_file_limit(c.limit, [&](RecordingAlerter& al) {
            if (!Table::create(al, "core.dbf", {{"nr", 'C', 8, 0, 0}, {"ab", 'M', 10, 0, 0}})) return std::string();
            Table t(al);
            if (!t.open("core.dbf")) return std::string();
            const Fld nr = t.field("nr"), ab = t.field("ab");
            for (int recno = 1; recno <= c.records; ++recno) {
                t.append_blank();
                t.replace(nr, "n" + std::to_string(recno));
                std::string text;
                for (int k = 0; k < 4; ++k) {   // it grows past its blocks and moves
                    text += std::string(2000, char('a' + (recno + k) % 26));
                    t.replace_memo(ab, text);
                }
            }
            t.close();
            return std::string();
        });
        EXPECT_EQ(alerts, "Write error on the memo file: File too large (core.dbt)\n");
        for (int recno = 1; recno <= c.records; ++recno) {
            std::string text;
            for (int k = 0; k < 4; ++k) versions[std::size_t(recno - 1)].push_back(text += std::string(2000, char('a' + (recno + k) % 26)));
        }

        RecordingAlerter al;
        Table t(al);
        ASSERT_TRUE(t.open("core.dbf"));
        ASSERT_EQ(t.reccount(), std::uint32_t(c.records));
        const Fld ab = t.field("ab");
        int whole = 0, none = 0;
        for (t.go_top(); !t.eof(); t.skip()) {
            const std::string text = t.memo(ab);
            const auto& v = versions[t.recno() - 1];
            if (text.empty()) { ++none; continue; }
            ASSERT_TRUE(std::find(v.begin(), v.end(), text) != v.end()) << "record " << t.recno();
            ++whole;
        }
        EXPECT_GT(whole, 0);
        EXPECT_GT(none, 0);
        EXPECT_TRUE(al.problems.empty()) << al.problems[0].what << " (" << al.problems[0].file << ")";
    }
}
