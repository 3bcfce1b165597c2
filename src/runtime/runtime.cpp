#include "runtime/runtime.hpp"

#include <stdexcept>

#include "runtime/files.hpp"
#include "runtime/strings.hpp"

namespace rt {

Runtime::Runtime(Console& console, RunSettings settings) : con(console), state_(settings) {
    RunState::enter(state_);
    for (auto& a : areas_) a = std::make_unique<Table>(con, state_);
}

Runtime::~Runtime() {
    // A destructor may not unwind; main closes the tables before this, with
    // the alert for what fails.
    try {
        close_all();
    } catch (...) {
    }
    RunState::leave(state_);
}

namespace {

int checked_area(int n) {
    if (n < 1 || n > Runtime::area_count) throw std::logic_error("no work area " + std::to_string(n));
    return n;
}

}  // namespace

Table& Runtime::area(int n) { return *areas_[std::size_t(checked_area(n) - 1)]; }

void Runtime::select(int n) { selected_ = checked_area(n); }

std::string Runtime::dbf_name(std::string_view name) {
    std::string n(name);
    if (extension_dot(n) == std::string::npos) n += ".dbf";
    return n;
}

Table& Runtime::use(std::string_view name) {
    Table& t = current();
    (void)t.open(dbf_name(name));   // is_open() tells the caller; a missing file is no fault here
    return t;
}

Table& Runtime::create_structure_table(std::string_view name) {
    std::string path = dbf_name(name);
    Table& t = current();
    t.close();
    if (Table::create(con, path, structure_fields())) (void)t.open(path);
    else t.not_made(path);
    return t;
}

Table& Runtime::create_from_structure(std::string_view name) {
    Table& s = current();
    std::vector<FieldDef> fields;
    Fld fname = s.field("field_name"), ftype = s.field("field_type"), flen = s.field("field_len"),
        fdec = s.field("field_dec");
    // A structure table that could not be opened has had its alert; a table
    // made of no rows, or one found missing later, would only bring more.
    if (!s.is_open()) {
        s.not_made(dbf_name(name));
        return s;
    }
    for (s.go_top(); !s.eof(); s.skip()) {
        FieldDef f;
        f.name = trim_both(s.view(fname));
        std::string type = trim_both(s.view(ftype));
        f.type = type.empty() ? 'C' : type[0];
        f.width = int(s.num(flen));
        f.dec = int(s.num(fdec));
        fields.push_back(std::move(f));
    }
    std::string path = dbf_name(name);
    s.close();
    if (Table::create(con, path, std::move(fields))) (void)s.open(path);
    else s.not_made(path);
    return s;
}

void Runtime::close_all() {
    for (auto& a : areas_) a->close();
    selected_ = 1;
}

void Runtime::clear_all() {
    close_all();
    con.reset_outputs();
}

}  // namespace rt
