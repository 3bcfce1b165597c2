// Commands over a whole table: locate, sum, copies to new tables and the
// append from a fixed-width text file.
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

double Table::sum(Fld f) {
    if (!need_open("sum")) return 0;
    double total = 0;
    for (go_top(); !eof_; skip()) total += num(f);
    return total;
}

void Table::copy_to(const std::string& path, const Condition& cond) {
    if (!need_open("copy")) return;
    // The same fields at the same widths, memo fields too: each record is
    // copied whole, and only its memo fields are written anew.
    if (!write_new(alerter_, path, fields_)) return;
    Table out(alerter_);
    if (!out.open(path)) return;
    auto& im = *impl_;
    const std::size_t rec_len = im.rec_len;
    std::vector<Fld> memos;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == 'M') memos.push_back(Fld{int(i)});
    // A copy in the order of an index on a field keeps its keys, while
    // they are the index's, for an index on that field of the copy; keys
    // held once stay so.
    OrderedCopy& ordered = last_ordered_copy();
    ordered.forget();
    auto& ix = im.ix;
    bool keep = ix.active && !ix.on_disk() && ix.field.valid() && memos.empty();
    const bool once = keep && !ix.mem.at.empty();
    std::size_t key_at = 0, w = 0;
    if (keep) {
        key_at = std::size_t(fields_[std::size_t(ix.field.index)].offset);
        w = ix.width;
        if (once) ordered.at.reserve(count_);
        else ordered.keys.reserve(std::size_t(count_) * w);
    }
    // Called at each record copied, with the copy of it.
    auto keep_key = [&](const char* r) {
        if (!keep) return;
        const char* k = ix.entry_key(ix.pos);
        if (std::memcmp(k, r + key_at, w) != 0) {
            keep = false;   // a key changed since the build
            ordered.forget();
        } else if (once) {
            ordered.at.push_back(ix.mem.at[ix.pos]);
        } else {
            ordered.keys.insert(ordered.keys.end(), k, k + w);
        }
    };

    if (!memos.empty()) {
        // Record by record: each text gets its place in the new memo file.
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
    } else {
        // The records copied go to the new file in runs, straight from where
        // they were gathered.
        std::uint32_t copied = 0;
        auto emit = [&](const char* records, std::size_t n) {
            while (n > 0) {
                const std::size_t k = std::min<std::size_t>(n, im.win_capacity);
                out.store(records, k * rec_len, off_t(out.impl_->header_len) + off_t(copied) * off_t(rec_len), "Write error");
                copied += std::uint32_t(k);
                records += k * rec_len;
                n -= k;
            }
        };
        if (ix.active && !im.map_failed) {
            // In index order a read ahead at a time: the records kept move to
            // the front of its slots, which are then written as they stand.
            auto& a = im.ix.ahead;
            for (go_top(); !eof_;) {
                im.read_ahead(ix.pos);
                char* slots = a.bytes.data();
                const std::size_t n = a.count;
                std::size_t kept = 0;
                for (std::size_t i = 0; i < n && !eof_; ++i, skip()) {
                    if (cond && !cond(*this)) continue;
                    const char* r = crec();   // its slot, unless the window holds it
                    char* to = slots + kept * rec_len;
                    if (r != to) std::memcpy(to, r, rec_len);
                    keep_key(to);
                    ++kept;
                }
                a.count = 0;   // the slots hold the copied records now
                emit(slots, kept);
            }
        } else {
            std::vector<char> run(std::size_t(im.win_capacity) * rec_len);
            std::size_t kept = 0;
            for (go_top(); !eof_; skip()) {
                if (cond && !cond(*this)) continue;
                char* to = run.data() + kept * rec_len;
                std::memcpy(to, crec(), rec_len);
                keep_key(to);
                if (++kept == im.win_capacity) {
                    emit(run.data(), kept);
                    kept = 0;
                }
            }
            emit(run.data(), kept);
        }
        if (copied > 0) {
            out.count_ = copied;
            out.impl_->header_dirty = true;
        }
    }
    const std::uint32_t copied = out.count_;
    const std::uint64_t length = std::uint64_t(out.impl_->header_len) + std::uint64_t(copied) * rec_len;
    // The copy as written, whole: none when a write to it failed.
    const std::optional<TableStamp> stamp = keep ? out.stamp() : std::nullopt;
    out.close();
    if (stamp && std::uint64_t(stamp->size) == length) {
        if (once) ordered.keys = ix.mem.keys;
        ordered.valid = true;
        ordered.path = path;
        ordered.stamp = *stamp;
        ordered.offset = key_at;
        ordered.width = w;
    } else {
        ordered.forget();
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
    write_new(alerter_, path, fields_);
}

void Table::copy_structure_extended(const std::string& path) {
    if (!need_open_to_copy(path)) return;
    if (!create(alerter_, path, structure_fields())) return;
    Table out(alerter_);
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
