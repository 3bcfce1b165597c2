// dBASE III tables: the .dbf file, its memo file (.dbt) and index files
// (.idx, a layout of our own). One Table object is one work area; it may be
// closed, in which case it reads as an empty table and every operation that
// needs a table raises the alert.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/alert.hpp"

namespace rt {

struct FieldDef {
    std::string name;   // upper case as stored in the header
    char type = 'C';    // 'C', 'N' or 'F' (numeric), 'M'; any other reads as character
    int width = 0;
    int dec = 0;
    int offset = 0;     // byte offset in the record (1 = first byte after the mark)
};

// A field handle, looked up once by name; -1 when the name was not found.
struct Fld {
    int index = -1;
    bool valid() const { return index >= 0; }
};

// The key of the current record for an index (computed from its fields).
class Table;
struct RunState;   // run_state.hpp
struct KeyOrder;   // an index's keys in their order (table_internal.hpp)
using KeyFn = std::function<std::string(const Table&)>;
using Condition = std::function<bool(const Table&)>;

class Table {
public:
    // A table of the run current now (RunState::current), or of `run`.
    explicit Table(Alerter& alerter);
    Table(Alerter& alerter, RunState& run);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // ---- files ----------------------------------------------------------
    // Writes a new empty table with these fields (names in any case; memo
    // fields get width 10) and its memo file when it has a memo field. An
    // existing table of that name and its memo file are replaced. Raises the
    // alert when the file cannot be written; returns false then.
    [[nodiscard]] static bool create(Alerter& alerter, const std::string& path, std::vector<FieldDef> fields);
    // Stands for the table at `path`, which was not made: what it is made
    // from failed, or its creation did, and that alert came. Closed and
    // named so, it reads as an empty table, and neither it nor a later step
    // that finds the file missing or cut raises anything more about it.
    void not_made(const std::string& path);

    // Opens a table file, closing what was open. A missing file fails without
    // a message (returns false); a file that is not a valid table raises the
    // alert. Either way the table then reads as an empty one. Every header
    // value is checked against the file; a record count that disagrees with
    // the file's size raises the alert, and after Ignore the records that are
    // both counted and present are read.
    [[nodiscard]] bool open(const std::string& path);
    void close();   // writes back what is buffered and the record count
    bool is_open() const;
    const std::string& path() const { return path_; }

    // ---- fields ---------------------------------------------------------
    const std::vector<FieldDef>& fields() const { return fields_; }
    // Looks up a field by name (any case); raises the alert when the table
    // has no such field or no table is open.
    Fld field(std::string_view name);
    // Looks up without an alert.
    Fld find_field(std::string_view name) const;

    // ---- position -------------------------------------------------------
    std::uint32_t recno() const { return recno_; }
    std::uint32_t reccount() const { return count_; }
    bool eof() const { return eof_; }
    bool found() const { return found_; }
    void go_top();
    void go_to(std::uint32_t n);
    void skip(long n = 1);   // in the controlling order

    // ---- values (blanks / 0 at end of file) -----------------------------
    std::string str(Fld f) const;            // the stored bytes, full width
    std::string_view view(Fld f) const;      // same, valid until the record changes
    double num(Fld f) const;
    std::string memo(Fld f) const;
    bool deleted() const;

    // Stores a value with the store rules: a character value is cut or padded
    // to the width (the too-long alert when it is longer even without trailing
    // blanks); a number is written with the field's width and decimals, rounded
    // half away from zero (the alert, then a blank field, when it does not fit).
    void replace(Fld f, std::string_view value);
    void replace(Fld f, double value);
    // Whether numeric field `f` holds `value` by that store rule (false for
    // no field and for a field of another type).
    bool holds(Fld f, double value) const;
    // Stores blanks into a character or numeric field (a number then reads
    // as 0); without an alert.
    void blank(Fld f);
    void replace_memo(Fld f, std::string_view text);   // kept for pass 2 (abstracts)

    void append_blank();
    void del();
    void recall();
    void delete_all();
    void pack();

    // ---- orders ---------------------------------------------------------
    // Builds the index NAME.idx from `key` over all records (keys padded or cut
    // to `key_width`), byte order with ties in record order; it becomes the
    // controlling order and the table goes to its first record in that order.
    // `key` is kept while the index controls: go_to finds a record's place
    // in the order with it.
    void index_on(const std::string& name, KeyFn key, int key_width);
    // The same with a field's stored bytes as the key, at the field's width;
    // the keys are taken from the records without a copy each.
    void index_on(const std::string& name, Fld field);
    // Drops the controlling index (physical order again); the file stays.
    // Kept for sc09.
    void close_indexes();
    // Finds the first key beginning with `value` (compared over at most the key
    // width); at end of file and found() false when none does.
    bool seek(std::string_view value);
    // The controlling index's key of the current record, as built (blanks at
    // end of file, empty without an index). Reading it needs no record read;
    // the view is valid until the table moves.
    std::string_view key() const;

    // ---- whole-table commands ------------------------------------------
    // From the first record in the current order to the first meeting `cond`.
    bool locate(const Condition& cond);
    // Copies records in the current order to a new table with the same fields
    // at the same widths (memo texts included, each memo field at its own
    // width); all records with their deletion marks, or, with a condition,
    // those meeting it. Ends at end of file.
    void copy_to(const std::string& path, const Condition& cond = nullptr);
    // A new empty table with this table's fields. Kept, with the extended
    // copy below, for the keyword lists.
    void copy_structure(const std::string& path);
    // A structure table (FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3,
    // FIELD_DEC N4) with one row per field of this table.
    void copy_structure_extended(const std::string& path);

    // Writes back buffered records and the header.
    void flush();

    Alerter& alerter() { return alerter_; }
    RunState& run() const { return run_; }

private:
    struct Impl;
    // Writes a new empty table with exactly these fields, names and widths.
    [[nodiscard]] static bool write_new(Alerter& alerter, const std::string& path, std::vector<FieldDef> fields);
    bool fail(const std::string& what);
    bool fail_on(const std::string& file, const std::string& what) const;
    // A write or read of the file failed: one alert per file and run (a
    // table reopened later, or the read that finds it short, adds none);
    // `err` as raise_file_fault takes it.
    bool fault_on(const std::string& file, const std::string& what, int err = 0) const;
    // A write that failed with the system's error `err`: `what` and its reason.
    bool write_fault(const std::string& file, const std::string& what, int err) const;
    // Writes to the table file. The first failure raises the alert; after
    // Ignore, later writes to the file are dropped without another. False
    // when the bytes did not reach the file; the table remembers it (no
    // more writes), so callers that go on need not look.
    bool store(const void* data, std::size_t n, off_t at, const char* what);
    [[nodiscard]] bool need_open(const char* op);
    // Writes a field's full-width bytes into the current record.
    void put_field(const FieldDef& d, std::string_view text);
    // A field of the current record was written.
    void field_changed(const FieldDef& d);
    // Where the controlling index's key holds field `f` of the record at
    // hand (an index on that field, unchanged since its build); else null.
    const char* key_as_field(Fld f) const;
    // need_open for a copy of the structure to `path`, which is not made
    // when this table is not open.
    bool need_open_to_copy(const std::string& path);
    // The memo file: opened once, at the first text read or written.
    [[nodiscard]] bool memo_open() const;
    std::string memo_text(std::uint32_t block, std::uint64_t* occupied) const;
    std::string memo_text_by_length(std::uint64_t start, std::uint32_t length, std::uint64_t limit,
                                    std::uint64_t& blocks) const;
    std::string memo_text_to_mark(std::uint64_t start, std::uint64_t limit, std::uint64_t& blocks, bool error) const;
    [[nodiscard]] bool memo_size(std::uint64_t& size) const;
    [[nodiscard]] bool memo_place(Fld f, std::size_t size, std::uint64_t& block, bool& in_place, std::uint64_t& end);
    [[nodiscard]] bool memo_store(const void* data, std::size_t n, off_t at);
    void memo_damaged(const std::string& what) const;
    void gather_memo_starts() const;
    // copy_to's ways of copying (table_commands.cpp).
    void copy_with_memos(Table& out, const std::vector<Fld>& memos, const Condition& cond);
    std::uint32_t copy_read_ahead(Table& out, const Condition& cond);
    std::uint32_t copy_in_runs(Table& out, const Condition& cond);
    void put_records(const char* records, std::size_t n, std::uint32_t& copied);
    // The controlling index (table_index.cpp).
    void index_go(std::size_t pos);
    std::size_t index_place(std::uint32_t n);
    void index_on(const std::string& name, KeyFn key, int key_width, Fld field);
    KeyOrder sorted_keys(std::uint32_t first, std::size_t n);
    void index_in_memory(std::size_t width, bool write_file);
    [[nodiscard]] bool index_on_disk(std::size_t width, bool& file_alerted);
    void set_mark(char mark);
    void load(std::uint32_t n);
    void set_eof();
    char* rec();
    const char* crec() const;
    // The current record is in the window's range still to be written back.
    bool to_be_written() const;
    const char* crec_elsewhere() const;
    void write_back();
    void release();

    Alerter& alerter_;
    RunState& run_;
    std::string path_;
    std::vector<FieldDef> fields_;
    std::uint32_t recno_ = 1, count_ = 0;
    bool eof_ = true, found_ = false;
    bool unusable_alerted_ = false;   // the alert for a table that did not open came
    std::unique_ptr<Impl> impl_;
};

// The index budget of the current run (RunSettings::index_budget; each
// record takes its key width plus 4), and what its indexes held in memory
// take now. Tests set a tiny budget.
void set_index_memory_budget(std::size_t bytes);
std::size_t index_memory_budget();
std::size_t index_memory_held();

// A structure table: the four fields that create-from-structure reads.
std::vector<FieldDef> structure_fields();

}  // namespace rt
