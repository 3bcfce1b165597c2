// Helpers for tests of the import's last phases (keyword and category lists,
// abstract file, `sc09`): the record tables as `generate` makes them, `core`
// and `au` rows filled directly, as passes 1 and 2 would leave them.
#pragma once
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "runtime/table.hpp"

namespace final_phases_test {

using namespace import_test;

// One `core` row: field name and value; "ab" is written to the memo. The key
// `nr` is "n" and the row's number unless the row gives one.
using CoreValues = std::vector<std::pair<std::string, std::string>>;

struct AuRow {
    std::string nr, au;
    int aunr;
};

// An import runtime whose scratch directory holds the empty record tables
// with the layouts that `generate` gives them.
struct FinalPhases : ImportRuntime {
    explicit FinalPhases(rt::Choice answer = rt::Choice::Ignore) : ImportRuntime(answer) {
        isi::generate(rt);
    }

    void core_rows(const std::vector<CoreValues>& rows) {
        rt::Table core(rt.con);
        EXPECT_TRUE(core.open("core.dbf"));
        for (const CoreValues& values : rows) {
            core.append_blank();
            core.replace(core.field("nr"), "n" + std::to_string(core.recno()));
            for (const auto& [field, value] : values) {
                if (field == "ab")
                    core.replace_memo(core.field("ab"), value);
                else
                    core.replace(core.field(field), value);
            }
        }
        core.close();
    }

    void au_rows(const std::vector<AuRow>& rows) {
        rt::Table au(rt.con);
        EXPECT_TRUE(au.open("au.dbf"));
        for (const AuRow& r : rows) {
            au.append_blank();
            au.replace(au.field("nr"), r.nr);
            au.replace(au.field("au"), r.au);
            au.replace(au.field("aunr"), double(r.aunr));
        }
        au.close();
    }

    // The rows of a table; see read_rows.
    std::vector<Row> rows(const std::string& table, const std::vector<std::string>& fields) {
        return read_rows(rt.con, table, fields);
    }
};

inline bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace final_phases_test
