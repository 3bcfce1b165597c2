// The base map is the user's own file. It is checked once before the overlay
// starts, so that a missing, foreign or damaged table, or one without a field
// the overlay reads, brings one alert in the user's words naming citing.dbf,
// not one per operation or per step naming files the user never made.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// What is wrong with the base map, in the user's words; empty when nothing is.
std::string base_map_fault() {
    struct stat st;
    if (::stat(base_map_file, &st) != 0)
        return errno == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "is not a file";
    FirstProblem problem;
    rt::Table t(problem);
    const bool opened = t.open(base_map_file);
    if (!problem.what.empty()) return "is not a dBASE table or is damaged: " + problem.what;
    if (!opened) return "cannot be opened";
    return missing_fields(t);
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

bool check_base_map(rt::Runtime& rt) {
    const std::string fault = base_map_fault();
    if (fault.empty()) return true;
    rt::raise(rt.con, {std::string("The base map ") + base_map_file + " " + fault, base_map_file});
    return false;
}

}  // namespace vantorel
