// Fuzz target of the table reader: any bytes as a base map citing.dbf with
// its memo file citing.dbt (the input holds both, the memo file's bytes
// behind the line "--dbt--"; without that line there is no memo file). The
// table goes through what the overlay does with it and more: open, a walk
// reading every field and memo text, the working copy (copy_to to a new
// table), an index on the upper-cased first field with walks both ways,
// seeks and skips, memo texts written around the block size and read back,
// and the structure copies. Every alert is answered with Ignore.
//
// Besides crashes, hangs and sanitizer reports, it checks after each input:
// - the copy has the source's fields and records, byte for byte, and each
//   memo text as the source reads it (up to a first end mark, which a text
//   of the copy cannot hold);
// - the index walks every record once in key order, forward and backward,
//   and a seek of any record's key finds a key that begins with it;
// - a memo text written reads back exactly, before and after the table is
//   closed, and the memo file grows by no more than the texts need;
// - a damaged file raises few alerts (one per fault, never one per record).
//
// Built like fuzz_import.cpp: a libFuzzer target with clang, and with
// -DFUZZ_STANDALONE the replay program that runs the kept inputs of
// tests/fuzz-regressions-table/ as a test.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/alert.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "fuzz_support.hpp"

namespace {

using fuzz_support::fail;

constexpr std::string_view kMemoSeparator = "\n--dbt--\n";
// Alerts one damaged table and its copy may bring: the table's open, its
// memo file (missing, or damaged), the copy's memo file, a memo field too
// narrow for a block number; far fewer than records a flood would bring.
constexpr int kMostAlerts = 6;

struct CountingAlerter : rt::Alerter {
    int count = 0;
    rt::Choice alert(const rt::Problem&) override {
        ++count;
        return rt::Choice::Ignore;
    }
};

std::uint64_t file_size(const char* path) {
    struct stat st{};
    return ::stat(path, &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::vector<rt::Fld> fields_of_type(const rt::Table& t, bool memo) {
    std::vector<rt::Fld> out;
    for (std::size_t i = 0; i < t.fields().size(); ++i)
        if ((t.fields()[i].type == 'M') == memo) out.push_back(rt::Fld{int(i)});
    return out;
}

// What a text of the copy can hold: a text read up to its length may hold
// an end mark, where a text of the copy ends.
std::string as_copied(const std::string& text) { return text.substr(0, text.find('\x1A')); }

struct Snapshot {
    std::vector<std::string> plain;   // the non-memo fields of each record, joined
    std::vector<std::vector<std::string>> texts;
    std::vector<bool> deleted;
};

Snapshot read_all_records(rt::Table& t) {
    Snapshot s;
    const auto plain = fields_of_type(t, false), memos = fields_of_type(t, true);
    for (t.go_top(); !t.eof(); t.skip()) {
        std::string bytes;
        for (rt::Fld f : plain) {
            bytes += t.view(f);
            (void)t.num(f);
        }
        s.plain.push_back(std::move(bytes));
        std::vector<std::string> texts;
        for (rt::Fld m : memos) texts.push_back(as_copied(t.memo(m)));
        s.texts.push_back(std::move(texts));
        s.deleted.push_back(t.deleted());
    }
    return s;
}

void check_index(rt::Table& t) {
    if (t.fields().empty()) return;
    const rt::Fld first{0};
    const int width = t.fields()[0].width;
    t.index_on("citedj", [first](const rt::Table& r) { return rt::upper(r.str(first)); }, width);

    std::vector<std::string> keys;
    std::vector<bool> seen(std::size_t(t.reccount()) + 1, false);
    for (; !t.eof(); t.skip()) {
        if (t.recno() < 1 || t.recno() > t.reccount() || seen[t.recno()]) fail("index walk repeats or leaves the table");
        seen[t.recno()] = true;
        keys.emplace_back(t.key());
        if (keys.size() > 1 && keys[keys.size() - 2] > keys.back()) fail("index walk out of key order");
    }
    if (keys.size() != t.reccount()) fail("index walk misses records");

    // Backward from end of file to the first key, where a further skip back
    // stays.
    std::size_t back = 0;
    t.skip(-1);
    while (!t.eof()) {
        if (++back > keys.size()) fail("backward walk longer than the table");
        if (t.key() != keys[keys.size() - back]) fail("backward walk differs from the forward one");
        const std::uint32_t at = t.recno();
        t.skip(-1);
        if (t.recno() == at) break;
    }
    if (back != keys.size()) fail("backward walk misses records");

    // Seeks of present keys (cut, as the overlay seeks 20 characters) find a
    // key that begins with them; a key past every key finds nothing.
    for (std::size_t i = 0; i < keys.size(); i += 1 + keys.size() / 8) {
        const std::string value = keys[i].substr(0, 1 + i % 20);
        if (!t.seek(value) || t.key().substr(0, value.size()) != value) fail("seek misses a present key");
        t.skip(2);
        t.skip(-3);
    }
    if (t.seek(std::string(std::size_t(width), '\xFF') + "\xFF") && keys.back() != std::string(std::size_t(width), '\xFF'))
        fail("seek past every key found one");
    t.go_to(t.reccount());
    t.skip(-1);
    t.close_indexes();
}

// Memo texts of lengths around the block size written into the copy, then
// read back exactly, over and over the same records.
void check_memo_writes(rt::Table& t, std::string_view input, CountingAlerter& al) {
    const auto memos = fields_of_type(t, true);
    if (memos.empty() || t.reccount() == 0) return;
    static const std::size_t lengths[] = {0, 1, 509, 510, 511, 512, 1022, 1023, 1024, 2000};
    std::map<std::pair<std::uint32_t, int>, std::string> latest;   // by record and field
    const std::uint64_t before = file_size("overlay.dbt");
    std::uint64_t budget = 0;
    std::uint32_t n = 1;
    for (std::size_t k = 0; k < std::size(lengths) + 2; ++k, n = n % t.reccount() + 1) {
        std::string text(lengths[(k * 7 + input.size()) % std::size(lengths)], 'x');
        for (std::size_t i = 0; i < text.size() && !input.empty(); ++i) {
            text[i] = input[(i + k) % input.size()];
            if (text[i] == '\x1A') text[i] = 'z';
        }
        t.go_to(n);
        const int alerts = al.count;
        t.replace_memo(memos[k % memos.size()], text);
        if (al.count != alerts) return;   // a field too narrow for the block number
        budget += 512 * ((text.size() + 513) / 512);
        if (t.memo(memos[k % memos.size()]) != text) fail("a written memo text reads back otherwise");
        latest[{n, memos[k % memos.size()].index}] = std::move(text);
    }
    // A new text starts at the first whole block behind the file's end.
    const std::uint64_t start = std::max<std::uint64_t>(512, (before + 511) / 512 * 512);
    if (file_size("overlay.dbt") > start + budget) fail("the memo file grew more than its texts need");

    // From the files alone, through a second table.
    t.flush();
    CountingAlerter quiet;
    rt::Table again(quiet);
    if (!again.open("overlay.dbf")) fail("the copy does not open again");
    for (const auto& [at, text] : latest) {
        again.go_to(at.first);
        if (again.memo(rt::Fld{at.second}) != text) fail("a written memo text reads back otherwise from the file");
    }
}

void run(CountingAlerter& al) {
    rt::Table src(al);
    if (!src.open("citing.dbf")) {
        // Not a table: it reads as an empty one, and says so once.
        src.go_top();
        src.skip(-1);
        src.copy_to("overlay.dbf");
        if (src.reccount() != 0 || !src.eof()) fail("a table that did not open is not empty");
        return;
    }
    const Snapshot original = read_all_records(src);
    if (original.plain.size() != src.reccount()) fail("walk count differs from the record count");
    src.copy_to("overlay.dbf");
    src.copy_structure("plain.dbf");
    src.copy_structure_extended("struct.dbf");

    rt::Table copy(al);
    if (!copy.open("overlay.dbf")) fail("the working copy does not open");
    if (copy.fields().size() != src.fields().size()) fail("the copy has other fields");
    for (std::size_t i = 0; i < src.fields().size(); ++i) {
        const auto &a = src.fields()[i], &b = copy.fields()[i];
        if (a.name != b.name || a.type != b.type || a.width != b.width || a.dec != b.dec || a.offset != b.offset)
            fail("a field of the copy differs");
    }
    const Snapshot copied = read_all_records(copy);
    if (copied.plain != original.plain || copied.deleted != original.deleted) fail("the copy's records differ");
    if (copied.texts != original.texts) fail("the copy's memo texts differ");
    src.close();

    check_index(copy);
    check_memo_writes(copy, fuzz_support::read_file("citing.dbf"), al);
    if (al.count > kMostAlerts) fail("an alert for each record");

    // What the overlay stores: a number in every numeric field of the first
    // record (the too-long alert may come once for each).
    copy.go_top();
    for (rt::Fld f : fields_of_type(copy, false))
        if (copy.fields()[std::size_t(f.index)].type == 'N') copy.replace(f, 0.01);
    copy.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto& s = fuzz_support::scratch();
    s.enter();
    const std::string_view input(reinterpret_cast<const char*>(bytes), size);
    const std::size_t cut = input.find(kMemoSeparator);
    fuzz_support::write_file("citing.dbf", input.substr(0, cut));
    if (cut != std::string_view::npos) fuzz_support::write_file("citing.dbt", input.substr(cut + kMemoSeparator.size()));
    CountingAlerter al;
    run(al);
    s.leave();
    return 0;
}
