// Commands over a whole table: locate and the copies to new tables.
#include "runtime/table_internal.hpp"

#include <cstring>
#include <optional>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

bool Table::locate(const Condition& cond) {
    if (!need_open("locate")) { found_ = false; return false; }
    for (go_top(); !eof_; skip())
        if (cond(*this)) return found_ = true;
    return found_ = false;
}

// The keys of a copy made in the order of an index on a field held in
// memory: gathered record by record while each record copied still has the
// key the index holds for it, then handed to the run (RunState's ordered
// copy) for the index on that field of the copy. Keys held once stay so.
struct Table::CopyKeys {
    CopyKeys(Table& from, bool may_keep) : ix(from.impl_->ix), ordered(from.run_.ordered_copy) {
        from.run_.forget_ordered_copy();
        keep = may_keep && from.run_.settings.ordered_copy && ix.active && !ix.on_disk() && ix.field.valid();
        once = keep && !ix.mem.at.empty();
        if (!keep) return;
        offset = std::size_t(from.fields_[std::size_t(ix.field.index)].offset);
        width = ix.width;
        if (once) ordered.at.reserve(from.count_);
        else ordered.keys.reserve(std::size_t(from.count_) * width);
    }
    // Called at each record copied, with the copy of it.
    void take(const char* record) {
        if (!keep) return;
        const char* k = ix.entry_key(ix.pos);
        if (std::memcmp(k, record + offset, width) != 0) {
            keep = false;   // a key changed since the build
            ordered = RunState::OrderedCopy{};
        } else if (once) {
            ordered.at.push_back(ix.mem.at[ix.pos]);
        } else {
            ordered.keys.insert(ordered.keys.end(), k, k + width);
        }
    }
    // The copy is closed: its keys go to the run when it was written whole.
    void finish(const std::string& path, const std::optional<TableStamp>& stamp, std::uint64_t length) {
        if (!stamp || std::uint64_t(stamp->size) != length) {
            ordered = RunState::OrderedCopy{};
            return;
        }
        if (once) ordered.keys = ix.mem.keys;
        ordered.valid = true;
        ordered.path = path;
        ordered.stamp = *stamp;
        ordered.offset = offset;
        ordered.width = width;
    }

    Impl::Index& ix;
    RunState::OrderedCopy& ordered;
    bool keep = false, once = false;
    std::size_t offset = 0, width = 0;
};

void Table::copy_to(const std::string& path, const Condition& cond) {
    if (!need_open("copy")) return;
    // The same fields at the same widths, memo fields too: each record is
    // copied whole, and only its memo fields are written anew.
    if (!write_new(alerter_, run_, path, fields_)) return;
    Table out(alerter_, run_);
    if (!out.open(path)) return;
    std::vector<Fld> memos;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == 'M') memos.push_back(Fld{int(i)});
    CopyKeys keys(*this, memos.empty());
    if (!memos.empty()) {
        copy_with_memos(out, memos, cond);
    } else {
        const std::uint32_t copied =
            impl_->ix.active && impl_->reads_ahead() ? copy_read_ahead(out, cond, keys) : copy_in_runs(out, cond, keys);
        if (copied > 0) {
            out.count_ = copied;
            out.impl_->header_dirty = true;
        }
    }
    const std::uint64_t length = std::uint64_t(out.impl_->header_len) + std::uint64_t(out.count_) * impl_->rec_len;
    // The copy as written, whole: none when a write to it failed.
    const std::optional<TableStamp> stamp = keys.keep ? out.stamp() : std::nullopt;
    out.close();
    keys.finish(path, stamp, length);
}

// Record by record: each text gets its place in the new memo file.
void Table::copy_with_memos(Table& out, const std::vector<Fld>& memos, const Condition& cond) {
    const std::size_t rec_len = impl_->rec_len;
    for (go_top(); !eof_; skip()) {
        if (cond && !cond(*this)) continue;
        out.append_blank();
        std::memcpy(out.rec(), crec(), rec_len);
        out.impl_->mark_dirty(out.recno_);
        for (Fld m : memos) {
            const FieldDef& d = fields_[std::size_t(m.index)];
            std::string text = memo(m);
            std::memset(out.rec() + d.offset, ' ', std::size_t(d.width));
            if (!text.empty()) out.replace_memo(m, text);
        }
    }
}

// In index order a read-ahead at a time: the records kept move to the front
// of its slots, which are then written as they stand. Returns the records
// copied.
std::uint32_t Table::copy_read_ahead(Table& out, const Condition& cond, CopyKeys& keys) {
    auto& im = *impl_;
    auto& a = im.ix.ahead;
    std::uint32_t copied = 0;
    for (go_top(); !eof_;) {
        im.read_ahead(im.ix.pos);
        char* slots = a.bytes.data();
        const std::size_t n = a.count;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n && !eof_; ++i, skip()) {
            if (cond && !cond(*this)) continue;
            const char* r = crec();   // its slot, unless the window holds it
            char* to = slots + kept * im.rec_len;
            if (r != to) std::memcpy(to, r, im.rec_len);
            keys.take(to);
            ++kept;
        }
        a.count = 0;   // the slots hold the copied records now
        out.put_records(slots, kept, copied);
    }
    return copied;
}

// In any other order the records gather in a window's worth of room first.
std::uint32_t Table::copy_in_runs(Table& out, const Condition& cond, CopyKeys& keys) {
    auto& im = *impl_;
    std::vector<char> run(std::size_t(im.win_capacity) * im.rec_len);
    std::uint32_t copied = 0;
    std::size_t kept = 0;
    for (go_top(); !eof_; skip()) {
        if (cond && !cond(*this)) continue;
        char* to = run.data() + kept * im.rec_len;
        std::memcpy(to, crec(), im.rec_len);
        keys.take(to);
        if (++kept == im.win_capacity) {
            out.put_records(run.data(), kept, copied);
            kept = 0;
        }
    }
    out.put_records(run.data(), kept, copied);
    return copied;
}

// Whole records after the `copied` ones already in the file, a window's
// worth per write; the record count is the caller's to set.
void Table::put_records(const char* records, std::size_t n, std::uint32_t& copied) {
    auto& im = *impl_;
    while (n > 0) {
        const std::size_t k = std::min<std::size_t>(n, im.win_capacity);
        store(records, k * im.rec_len, off_t(im.header_len) + off_t(copied) * off_t(im.rec_len), "Write error");
        copied += std::uint32_t(k);
        records += k * im.rec_len;
        n -= k;
    }
}

bool Table::need_open_to_copy(const std::string& path) {
    if (need_open("copy structure")) return true;
    // The copy is not made: the alert about this table says why.
    alerter_.mark_unusable(base_name(path));
    return false;
}

void Table::copy_structure(const std::string& path) {
    if (!need_open_to_copy(path)) return;
    // A copy that could not be written has had its alert; its open finds none.
    (void)write_new(alerter_, run_, path, fields_);
}

void Table::copy_structure_extended(const std::string& path) {
    if (!need_open_to_copy(path)) return;
    if (!create(alerter_, path, structure_fields())) return;
    Table out(alerter_, run_);
    if (!out.open(path)) return;
    Fld name = out.find_field("FIELD_NAME"), type = out.find_field("FIELD_TYPE"),
        len = out.find_field("FIELD_LEN"), dec = out.find_field("FIELD_DEC");
    for (const FieldDef& f : fields_) {
        out.append_blank();
        out.replace(name, f.name);
        out.replace(type, std::string(1, f.type));
        out.replace(len, double(f.width));
        out.replace(dec, double(f.dec));
    }
    out.close();
}

}  // namespace rt
