// Helpers for tests of the journal overlay: small `cr` and base-map tables
// written with the engine, and a reader of every row of a table.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/strings.hpp"
#include "runtime/table.hpp"
#include "scratch.hpp"
#include "vantorel/steps.hpp"

namespace overlay_test {

using namespace testing_support;

// Fixtures are written past the alert: a value that does not fit is cut or
// left blank without reaching the runtime under test.
inline rt::Alerter& fixture_alerter() {
    static RecordingAlerter a(rt::Choice::Ignore);
    return a;
}

// `cr` as the import leaves it, one row per cited journal name; nr is
// "n1", "n2" ... in row order so tests can tell records apart.
inline void make_cr(const std::vector<std::string>& journals) {
    rt::Alerter& a = fixture_alerter();
    EXPECT_TRUE(rt::Table::create(a, "cr.dbf", cr_layout()));
    rt::Table t(a);
    EXPECT_TRUE(t.open("cr.dbf"));
    const rt::Fld nr = t.field("nr"), cr = t.field("cr"), jcr = t.field("journalcr");
    long k = 0;
    for (const auto& j : journals) {
        t.append_blank();
        t.replace(nr, "n" + rt::whole_text(++k));
        t.replace(cr, "Author A, 2000, " + j);
        t.replace(jcr, j);
    }
    t.close();
}

// The layout of the shared base map.
inline std::vector<rt::FieldDef> basemap_layout() {
    return {num("id", 5),      chr("citedj", 20), chr("title", 100), num("x", 9, 4),
            num("y", 9, 4),    num("weight", 6, 2), num("npubl", 7), num("cluster", 4),
            num("blondel", 4), num("red", 3),      num("blue", 3),   num("green", 3)};
}

// One base-map row: field name -> value text (numbers as text).
using Row = std::map<std::string, std::string>;

// A base-map journal with the usual values (cluster 3, blondel 7, colours 10/20/30).
inline Row journal(int id, const std::string& citedj, double x = 0, double y = 0) {
    return {{"id", std::to_string(id)}, {"citedj", citedj}, {"title", "TITLE OF " + citedj},
            {"x", rt::number_text_trim(x, 9, 4)}, {"y", rt::number_text_trim(y, 9, 4)},
            {"weight", "9"}, {"npubl", "99"}, {"cluster", "3"}, {"blondel", "7"},
            {"red", "10"}, {"blue", "20"}, {"green", "30"}};
}

// A table with these fields and rows; `deleted` lists 0-based rows to mark.
inline void make_table(const std::string& path, const std::vector<rt::FieldDef>& fields,
                       const std::vector<Row>& rows, const std::vector<int>& deleted = {}) {
    rt::Alerter& a = fixture_alerter();
    EXPECT_TRUE(rt::Table::create(a, path, fields));
    rt::Table t(a);
    EXPECT_TRUE(t.open(path));
    int k = 0;
    for (const auto& row : rows) {
        t.append_blank();
        for (const auto& [name, value] : row) {
            rt::Fld f = t.find_field(name);
            if (!f.valid()) continue;
            if (t.fields()[f.index].type == 'N')
                t.replace(f, rt::to_number(value));
            else
                t.replace(f, value);
        }
        for (int d : deleted)
            if (d == k) t.del();
        ++k;
    }
    t.close();
}

// The base map citing.dbf.
inline void make_citing(const std::vector<rt::FieldDef>& fields, const std::vector<Row>& rows,
                        const std::vector<int>& deleted = {}) {
    make_table("citing.dbf", fields, rows, deleted);
}

// The overlay up to the weighting, as the main procedure runs it: the check
// of the base map, the cleaning of `cr`, the weighting.
inline void clean_and_weight(rt::Runtime& rt) {
    const bool base_map_usable = vantorel::check_base_map(rt);
    vantorel::clean_journals(rt);
    vantorel::weight_overlay(rt, base_map_usable);
}

// All rows of a table: field name -> value (character fields without
// trailing blanks, numbers as stored without blanks), plus "*" = "1" for a
// record marked deleted.
inline std::vector<Row> read_rows(rt::Alerter& a, const std::string& path) {
    rt::Table t(a);
    std::vector<Row> rows;
    if (!t.open(path)) return rows;
    for (t.go_top(); !t.eof(); t.skip(1)) {
        Row r;
        for (std::size_t i = 0; i < t.fields().size(); ++i) {
            const rt::FieldDef& d = t.fields()[i];
            const std::string v = t.str(rt::Fld{int(i)});
            r[rt::lower(d.name)] = d.type == 'N' ? rt::trim_both(v) : rt::trim_right(v);
        }
        if (t.deleted()) r["*"] = "1";
        rows.push_back(std::move(r));
    }
    return rows;
}

// The rows of `path` whose field `name` equals `value`.
inline std::vector<Row> rows_where(rt::Alerter& a, const std::string& path, const std::string& name,
                                   const std::string& value) {
    std::vector<Row> out;
    for (auto& r : read_rows(a, path))
        if (r[name] == value) out.push_back(r);
    return out;
}

}  // namespace overlay_test
