// The base map is the user's own file. It is checked once before the overlay
// starts, so that a missing, foreign or damaged table, one without a field
// the overlay reads, or one with a field too narrow for what the overlay
// stores there, brings one alert in the user's words naming citing.dbf, not
// one per operation, step or record naming files the user never made.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

// Numbers may also come as F fields of later dBASE writers.
bool readable_as(char stored, char wanted) {
    return wanted == 'N' ? stored == 'N' || stored == 'F' : stored == wanted;
}

// Keeps the first problem the table engine finds while opening the base map,
// without showing it: the check reports it once, in its own words.
struct FirstProblem : rt::Alerter {
    std::string what;
    rt::Choice alert(const rt::Problem& p) override {
        if (what.empty()) what = p.what;
        return rt::Choice::Ignore;
    }
};

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : separator) + p;
    return s;
}

// What the base map lacks of the fields the overlay reads; empty when nothing.
std::string missing_fields(const rt::Table& t) {
    std::vector<std::string> missing, faults;
    for (const rt::FieldDef& f : base_map_layout()) {
        const rt::Fld at = t.find_field(f.name);
        if (!at.valid())
            missing.push_back(f.name);
        else if (!readable_as(t.fields()[std::size_t(at.index)].type, f.type))
            faults.push_back("has a field " + f.name + " that is not " + (f.type == 'N' ? "numeric" : "character"));
    }
    if (!missing.empty())
        faults.insert(faults.begin(), (missing.size() == 1 ? "has no field " : "has no fields ") + joined(missing, ", "));
    return joined(faults, "; ");
}

// A numeric field whose decimals leave no room for a digit before the
// point is a damaged descriptor: no number stored there could fit, and the
// overlay would meet it once per record. Empty when there is none.
std::string damaged_field(const rt::Table& t) {
    for (const rt::FieldDef& f : t.fields())
        if (readable_as(f.type, 'N') && f.dec > 0 && f.dec >= f.width - 1)
            return "field " + f.name + " has " + std::to_string(f.dec) + " decimals in a width of " +
                   std::to_string(f.width);
    return {};
}

// The numbers fixed in advance that the overlay would store into fields
// unable to hold them. A base map without records is given none.
std::vector<StoredNumber> too_narrow_fields(const rt::Table& t) {
    std::vector<StoredNumber> narrow;
    if (t.reccount() == 0) return narrow;
    for (const StoredNumber& n : not_cited_look)
        if (!t.holds(t.find_field(n.field), n.value)) narrow.push_back(n);
    return narrow;
}

// What is wrong with the base map, in the user's words; empty when nothing
// is. `narrow` gets the fields too narrow for what the overlay stores.
std::string base_map_fault(std::vector<StoredNumber>& narrow) {
    struct stat st;
    if (::stat(base_map_file, &st) != 0)
        return errno == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "is not a file";
    FirstProblem problem;
    rt::Table t(problem);
    const bool opened = t.open(base_map_file);
    if (problem.what.empty() && opened) problem.what = damaged_field(t);
    if (!problem.what.empty()) return "is not a dBASE table or is damaged: " + problem.what;
    if (!opened) return "cannot be opened";
    const std::string missing = missing_fields(t);
    if (missing.empty()) narrow = too_narrow_fields(t);
    return missing;
}

// A number as the user would write it: no exponent, no trailing zeros.
std::string plain_number(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : rt::number_text_trim(v, 20, 4);
}

}  // namespace

const std::vector<rt::FieldDef>& base_map_layout() {
    static const std::vector<rt::FieldDef> fields = {
        {"ID", 'N', 5, 0, 0},     {"CITEDJ", 'C', 20, 0, 0}, {"TITLE", 'C', 100, 0, 0},
        {"X", 'N', 9, 4, 0},      {"Y", 'N', 9, 4, 0},       {"WEIGHT", 'N', 6, 2, 0},
        {"NPUBL", 'N', 7, 0, 0},  {"CLUSTER", 'N', 4, 0, 0}, {"BLONDEL", 'N', 4, 0, 0},
        {"RED", 'N', 3, 0, 0},    {"BLUE", 'N', 3, 0, 0},    {"GREEN", 'N', 3, 0, 0}};
    return fields;
}

rt::Problem too_narrow(const std::vector<StoredNumber>& numbers) {
    std::string what = std::string("The base map ") + base_map_file;
    if (numbers.size() == 1) {
        what += " has a field " + rt::upper(numbers[0].field) + " too narrow for the number " +
                plain_number(numbers[0].value) + " that the overlay stores there";
    } else {
        std::vector<std::string> each;
        for (const StoredNumber& n : numbers) each.push_back(rt::upper(n.field) + " (" + plain_number(n.value) + ")");
        what += " has fields too narrow for the numbers that the overlay stores there: " + joined(each, ", ");
    }
    return {what, base_map_file};
}

bool check_base_map(rt::Runtime& rt) {
    std::vector<StoredNumber> narrow;
    const std::string fault = base_map_fault(narrow);
    if (fault.empty()) {
        if (!narrow.empty()) rt::raise(rt.con, too_narrow(narrow));
        return true;
    }
    rt::raise(rt.con, {std::string("The base map ") + base_map_file + " " + fault, base_map_file});
    return false;
}

}  // namespace vantorel
