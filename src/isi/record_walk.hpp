// The walk over the line table record by record, written once for the
// phases that read a record's fields after pass 1 (pass 2, the address
// phase, the cited references): each "PT " row starts a record and steps
// `core` on by one row, so that the k-th record gets the key of the k-th
// `core` row; `core` is stepped alongside, never sought.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "isi/line_table.hpp"
#include "isi/work_areas.hpp"
#include "runtime/runtime.hpp"
#include "runtime/strings.hpp"
#include "runtime/table.hpp"

namespace isi {

// Which row the first record begins after: the first whose tag holds "PT"
// anywhere (the two passes, so that a tag of "PT" with another byte still
// starts the records), or the first tagged exactly "PT " (the address and
// cited-reference phases).
enum class FirstRecord { tag_holds_pt, tag_is_pt };

// Puts `data` on the row after the one that `first` picks: the first row of
// the first record. The rows above it (the export's header lines) are not
// read. At end of file when no row is picked.
inline void go_to_first_record(LineTable& data, FirstRecord first) {
    data.table().locate([&data, first](const rt::Table&) {
        return first == FirstRecord::tag_holds_pt ? rt::contains(data.tag(), "PT") : data.tag_is("PT ");
    });
    data.next();
}

// The line table and `core` as the phases that walk records open them, each
// in its area at its first row; `core`'s area is left selected.
struct RecordTables {
    LineTable data;
    rt::Table& core;
    rt::Fld core_nr;
};

inline RecordTables open_record_tables(rt::Runtime& rt) {
    rt.select(data_area);
    rt::Table& data = rt.use("data");
    rt.select(core_area);
    rt::Table& core = rt.use("core");
    return {LineTable(data), core, core.field("nr")};
}

class RecordWalk {
public:
    // `data` goes to the first row of the first record, which takes the key
    // of `core`'s current row (its first, as a phase opens it). `field_tags`
    // are the tags of the rows the phase reads; the walk passes the others
    // without reading them.
    RecordWalk(LineTable& data, rt::Table& core, rt::Fld core_nr, FirstRecord first,
               const std::vector<std::string_view>& field_tags)
        : data_(data), core_(core), core_nr_(core_nr), key_(core.str(core_nr)) {
        go_to_first_record(data_, first);
        std::vector<std::string_view> tags{"PT "};
        tags.insert(tags.end(), field_tags.begin(), field_tags.end());
        read_ = data_.tag_set(tags);
    }

    RecordWalk(RecordTables& tables, FirstRecord first, const std::vector<std::string_view>& field_tags)
        : RecordWalk(tables.data, tables.core, tables.core_nr, first, field_tags) {}

    // The key `nr` of the record the walk is in: the stored 8 characters,
    // blanks when `core` has no row for the record (or lost its key).
    const std::string& key() const { return key_; }

    // To the end of the line table: at a "PT " row the next record begins;
    // at any other row `read_field(tag)` is called with the row's tag. It
    // reads the field that begins there, leaves `data` on a later row and
    // returns true, or returns false for a row it does not read, and the
    // walk goes on to the next row of a field tag or "PT ".
    template <class ReadField>
    void run(ReadField read_field) {
        while (!data_.eof()) {
            const std::string_view tag = data_.tag();   // read before the row changes
            if (tag == "PT ") {
                core_.skip(1);
                key_ = core_.str(core_nr_);
                data_.next();
            } else if (!read_field(tag)) {
                data_.next_of(read_);
            }
        }
    }

private:
    LineTable& data_;
    rt::Table& core_;
    rt::Fld core_nr_;
    std::string key_;
    LineTable::TagSet read_;
};

}  // namespace isi
