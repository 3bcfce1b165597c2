// Commands over a whole table: locate, sum, copies to new tables and the
// append from a fixed-width text file.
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
    std::vector<Fld> memos;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == 'M') memos.push_back(Fld{int(i)});
    // A copy in the order of an index on a field keeps its keys, while
    // they are the index's, for an index on that field of the copy; keys
    // held once stay so.
    OrderedCopy& ordered = last_ordered_copy();
    ordered.forget();
    auto& ix = impl_->ix;
    bool keep = ix.active && !ix.on_disk() && ix.field.valid() && memos.empty();
    const bool once = keep && !ix.mem.at.empty();
    std::size_t key_at = 0, w = 0;
    if (keep) {
        key_at = std::size_t(fields_[std::size_t(ix.field.index)].offset);
        w = ix.width;
        if (once) ordered.at.reserve(count_);
        else ordered.keys.reserve(std::size_t(count_) * w);
    }
    for (go_top(); !eof_; skip()) {
        if (cond && !cond(*this)) continue;
        out.append_blank();
        const char* r = crec();
        std::memcpy(out.rec(), r, impl_->rec_len);
        out.impl_->mark_dirty(out.recno_);
        if (keep) {
            const char* k = ix.entry_key(ix.pos);
            if (std::memcmp(k, r + key_at, w) != 0) {
                keep = false;   // a key changed since the build
                ordered.forget();
            } else if (once) {
                ordered.at.push_back(ix.mem.at[ix.pos]);
            } else {
                ordered.keys.insert(ordered.keys.end(), k, k + w);
            }
        }
        for (Fld m : memos) {
            const FieldDef& d = fields_[std::size_t(m.index)];
            std::string text = memo(m);
            std::memset(out.rec() + d.offset, ' ', std::size_t(d.width));
            if (!text.empty()) out.replace_memo(m, text);
        }
    }
    const std::uint32_t copied = out.count_;
    const std::uint64_t length = std::uint64_t(out.impl_->header_len) + std::uint64_t(copied) * impl_->rec_len;
    keep = keep && !out.impl_->write_failed;
    out.close();
    struct stat st{};
    if (keep && ::stat(path.c_str(), &st) == 0 && std::uint64_t(st.st_size) == length) {
        if (once) ordered.keys = ix.mem.keys;
        ordered.valid = true;
        ordered.path = path;
        ordered.dev = st.st_dev;
        ordered.ino = st.st_ino;
        ordered.size = st.st_size;
        ordered.mtime = st.st_mtim;
        ordered.offset = key_at;
        ordered.width = w;
        ordered.count = copied;
    } else {
        ordered.forget();
    }
}

void Table::copy_structure(const std::string& path) {
    if (!need_open("copy structure")) return;
    write_new(alerter_, path, fields_);
}

void Table::copy_structure_extended(const std::string& path) {
    if (!need_open("copy structure")) return;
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
