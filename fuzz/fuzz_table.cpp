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
//   reading each record as it is, and a seek of any record's key finds a
//   key that begins with it; go_to finds a record's place in the order;
//   sorted on disk under a tiny memory budget it gives the same file and
//   walk;
// - a structure made of the input's bytes gives that table, or one alert
//   and the old file untouched (a header or record length past 16 bits);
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

// The walk in index order: record numbers, keys and the .idx file's bytes.
struct Walk {
    std::vector<std::uint32_t> order;
    std::vector<std::string> keys;
    std::string file;
};

Walk walk_index(rt::Table& t, const std::vector<std::string>& firsts, std::vector<bool>& marks) {
    const rt::Fld first{0};
    const int width = t.fields()[0].width;
    t.index_on("citedj", [first](const rt::Table& r) { return rt::upper(r.str(first)); }, width);
    Walk w;
    w.file = fuzz_support::read_file("citedj.idx");
    std::vector<bool> seen(std::size_t(t.reccount()) + 1, false);
    for (; !t.eof(); t.skip()) {
        const std::uint32_t n = t.recno();
        if (n < 1 || n > t.reccount() || seen[n]) fail("index walk repeats or leaves the table");
        seen[n] = true;
        w.order.push_back(n);
        w.keys.emplace_back(t.key());
        if (w.keys.size() > 1 && w.keys[w.keys.size() - 2] > w.keys.back()) fail("index walk out of key order");
        // Records read in index order (through the map, or read ahead) are
        // the records; a mark changed on the way reads back at once.
        if (t.str(first) != firsts[n - 1]) fail("a record read in index order differs");
        if (t.deleted() != marks[n]) fail("a deletion mark read in index order differs");
        if (n % 7 == 3) {
            if (marks[n]) t.recall(); else t.del();
            marks[n] = !marks[n];
            if (t.deleted() != marks[n]) fail("a mark changed in index order reads back otherwise");
        }
    }
    if (w.keys.size() != t.reccount()) fail("index walk misses records");
    return w;
}

void check_index(rt::Table& t, std::size_t tiny_budget) {
    if (t.fields().empty()) return;
    const rt::Fld first{0};
    const int width = t.fields()[0].width;
    std::vector<std::string> firsts;
    std::vector<bool> marks(1, false);
    for (t.go_top(); !t.eof(); t.skip()) {
        firsts.push_back(t.str(first));
        marks.push_back(t.deleted());
    }
    const Walk w = walk_index(t, firsts, marks);
    const std::vector<std::string>& keys = w.keys;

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
    // go_to finds a record's place in the order: one skip on reaches the
    // record after it in the walk.
    for (std::size_t i = 0; i + 1 < w.order.size(); i += 1 + w.order.size() / 5) {
        t.go_to(w.order[i]);
        t.skip();
        if (t.recno() != w.order[i + 1]) fail("go_to in index order lands elsewhere");
    }
    t.go_to(t.reccount());
    t.skip(-1);
    t.close_indexes();

    // The same index sorted on disk in runs of a few keys: the same file,
    // the same walk (the marks changed back on the way).
    const std::size_t saved = rt::index_memory_budget();
    rt::set_index_memory_budget(tiny_budget);
    const Walk again = walk_index(t, firsts, marks);
    rt::set_index_memory_budget(saved);
    if (again.file != w.file || again.order != w.order || again.keys != w.keys)
        fail("an index sorted on disk differs from the one sorted in memory");
    t.close_indexes();
    std::size_t n = 0;
    for (t.go_top(); !t.eof(); t.skip())
        if (t.deleted() != marks[++n]) fail("a mark changed in index order reads otherwise in record order");
}

// A structure made of the input's bytes: a table is made exactly as given,
// or refused (a field of width 0, a header or record length past 16 bits)
// without touching the old file of that name.
void check_create(std::string_view input, CountingAlerter& al) {
    if (input.size() < 3) return;
    const std::size_t n = (std::size_t(std::uint8_t(input[0])) | std::size_t(std::uint8_t(input[1])) << 8) % 2100 + 1;
    std::vector<rt::FieldDef> fields;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = std::uint8_t(input[2 + i % (input.size() - 2)]);
        const char type = "CNMC"[b % 4];
        fields.push_back({"F" + std::to_string(i), type, int(b) | int(i % 3 == 0 ? 0x80 : 0), 0, 0});
    }
    fuzz_support::write_file("made.dbf", "old");
    const int alerts = al.count;
    if (rt::Table::create(al, "made.dbf", fields)) {
        if (al.count != alerts) fail("a table was made with an alert");
        rt::Table t(al);
        if (!t.open("made.dbf")) fail("a table made does not open");
        if (t.fields().size() != n) fail("a table made has other fields");
        for (std::size_t i = 0; i < n; ++i)
            if (t.fields()[i].width != (fields[i].type == 'M' ? 10 : fields[i].width)) fail("a field made has another width");
        t.append_blank();
        t.close();
    } else {
        if (al.count != alerts + 1) fail("a refused structure did not raise one alert");
        if (fuzz_support::read_file("made.dbf") != "old") fail("a refused structure changed the old file");
    }
    al.count = alerts;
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
    const int before_copy = al.count;
    src.copy_to("overlay.dbf");
    // A memo field too narrow for the copy's block numbers (one character
    // holds 1 to 9) refuses the texts past them, with the alert.
    const bool texts_refused = al.count != before_copy;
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
    for (std::size_t r = 0; r < copied.texts.size(); ++r)
        for (std::size_t k = 0; k < copied.texts[r].size(); ++k)
            if (copied.texts[r][k] != original.texts[r][k] && !(texts_refused && copied.texts[r][k].empty()))
                fail("the copy's memo texts differ");
    src.close();

    check_index(copy, 1 + fuzz_support::read_file("citing.dbf").size() % 97);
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
    check_create(input, al);
    s.leave();
    return 0;
}
