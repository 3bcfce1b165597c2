// Fixtures for the address phase, `csau` and the countries phase: the line
// table, `core` keys from pass 1 and author tables filled by hand, then the
// two phases as the driver runs them.
#pragma once
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "isi/phases.hpp"

namespace address_test {

using namespace import_test;

// One row of `af` or `au`: record key, name, position.
struct Author {
    std::string nr;
    std::string name;
    int aunr;
};

inline void fill_authors(rt::Alerter& a, const std::string& table, const std::vector<Author>& rows) {
    EXPECT_TRUE(rt::Table::create(a, table + ".dbf", isi::record_table_layout(table)));
    rt::Table t(a);
    EXPECT_TRUE(t.open(table + ".dbf"));
    const rt::Fld nr = t.field("nr"), au = t.field("au"), aunr = t.field("aunr");
    for (const Author& r : rows) {
        t.append_blank();
        t.replace(nr, r.nr);
        t.replace(au, r.name);
        t.replace(aunr, static_cast<double>(r.aunr));
    }
    t.close();
}

const std::vector<std::string> cs_fields{"nr", "csnr", "cs", "country"};
const std::vector<std::string> csau_fields{"nr", "afnr", "csnr"};

struct AddressRun {
    ImportRuntime t;

    // `data` from `lines`, `core` from pass 1, `af` and `au` as given, `cs`
    // and `csau` holding a row of an earlier run; then the address phase
    // after the driver's set-up, and the countries phase when asked.
    // `core_rows`, where given, cuts `core` to that many rows after pass 1, as
    // a write fault ignored in pass 1 leaves it.
    void run(const std::vector<std::string>& lines, const std::vector<Author>& af = {},
             const std::vector<Author>& au = {}, bool with_countries = false, int core_rows = -1) {
        tables_with_data(t.rt.con, lines);
        for (const char* table : {"cs", "csau"}) {
            EXPECT_TRUE(rt::Table::create(t.rt.con, std::string(table) + ".dbf", isi::record_table_layout(table)));
            rt::Table old(t.rt.con);
            EXPECT_TRUE(old.open(std::string(table) + ".dbf"));
            old.append_blank();
            old.replace(old.field("nr"), "old");
            old.close();
        }
        fill_authors(t.rt.con, "af", af);
        fill_authors(t.rt.con, "au", au);
        isi::pass1(t.rt);
        if (core_rows >= 0) {
            t.rt.clear_all();
            rt::Table core(t.rt.con);
            EXPECT_TRUE(core.open("core.dbf"));
            for (core.go_to(std::uint32_t(core_rows) + 1); !core.eof(); core.skip(1)) core.del();
            core.pack();
        }
        for (const isi::Phase& p : isi::import_phases)
            if (p.run == isi::address_phase || (with_countries && p.run == isi::countries)) isi::run_phase(t.rt, p);
        t.rt.clear_all();
    }
    std::vector<Row> cs() { return read_rows(t.rt.con, "cs.dbf", cs_fields); }
    std::vector<Row> links() { return read_rows(t.rt.con, "csau.dbf", csau_fields); }
};

// A record of the export around the given lines.
inline std::vector<std::string> record(const std::vector<std::string>& body) {
    std::vector<std::string> lines{"PT J", "AU Smith, J", "TI A title"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.insert(lines.end(), {"UT WOS:1", "ER", ""});
    return lines;
}

// An export of these records, with its header and end line.
inline std::vector<std::string> export_of(const std::vector<std::vector<std::string>>& records) {
    std::vector<std::string> lines{"FN Clarivate Analytics Web of Science", "VR 1.0"};
    for (const auto& r : records) {
        auto rec = record(r);
        lines.insert(lines.end(), rec.begin(), rec.end());
    }
    lines.push_back("EF");
    return lines;
}

}  // namespace address_test
