// Commands over a whole table: locate and the copies to new tables.
#include "runtime/table_internal.hpp"

#include <cstring>

#include "runtime/files.hpp"

namespace rt {

using namespace table_io;

bool Table::locate(const Condition& cond) {
    if (!need_open("locate")) { found_ = false; return false; }
    for (go_top(); !eof_; skip())
        if (cond(*this)) return found_ = true;
    return found_ = false;
}

void Table::copy_to(const std::string& path, const Condition& cond) {
    if (!need_open("copy")) return;
    // The same fields at the same widths, memo fields too: each record is
    // copied whole, and only its memo fields are written anew.
    if (!write_new(alerter_, path, fields_)) return;
    Table out(alerter_, run_);
    if (!out.open(path)) return;
    std::vector<Fld> memos;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == 'M') memos.push_back(Fld{int(i)});
    if (!memos.empty()) {
        copy_with_memos(out, memos, cond);
    } else {
        const std::uint32_t copied =
            impl_->ix.active && impl_->reads_ahead() ? copy_read_ahead(out, cond) : copy_in_runs(out, cond);
        if (copied > 0) {
            out.count_ = copied;
            out.impl_->header_dirty = true;
        }
    }
    out.close();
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
std::uint32_t Table::copy_read_ahead(Table& out, const Condition& cond) {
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
            ++kept;
        }
        a.count = 0;   // the slots hold the copied records now
        out.put_records(slots, kept, copied);
    }
    return copied;
}

// In any other order the records gather in a window's worth of room first.
std::uint32_t Table::copy_in_runs(Table& out, const Condition& cond) {
    auto& im = *impl_;
    std::vector<char> run(std::size_t(im.win_capacity) * im.rec_len);
    std::uint32_t copied = 0;
    std::size_t kept = 0;
    for (go_top(); !eof_; skip()) {
        if (cond && !cond(*this)) continue;
        std::memcpy(run.data() + kept * im.rec_len, crec(), im.rec_len);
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
    (void)write_new(alerter_, path, fields_);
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
