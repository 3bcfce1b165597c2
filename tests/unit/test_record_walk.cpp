// The walk of the line table record by record that pass 2, the address
// phase and the cited references share, and the cut of a stored text to the
// width of the field it goes to.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "import_fixture.hpp"
#include "isi/line_table.hpp"
#include "isi/record_tables.hpp"
#include "isi/record_walk.hpp"

using namespace import_test;

namespace {

// A line table of `lines` and a `core` of one row per key; `core` opened in
// area 2 at its first row, `data` in area 1, as the phases open them.
struct WalkFixture {
    ImportRuntime run;
    WalkFixture(const std::vector<std::string>& lines, const std::vector<std::string>& keys) {
        tables_with_data(run.console, lines);
        rt::Table core(run.console);
        EXPECT_TRUE(core.open("core.dbf"));
        const rt::Fld nr = core.field("nr");
        for (const std::string& key : keys) {
            core.append_blank();
            core.replace(nr, key);
        }
        core.close();
    }

    // "row tag key" for each row handed to the phase: the rows of `reads`
    // are read (one row each), the other field tags are declined.
    std::vector<std::string> visits(isi::FirstRecord first, const std::vector<std::string_view>& field_tags,
                                    const std::vector<std::string_view>& reads) {
        run.rt.select(1);
        isi::LineTable data(run.rt.use("data"));
        run.rt.select(2);
        rt::Table& core = run.rt.use("core");
        std::vector<std::string> seen;
        isi::RecordWalk walk(data, core, core.field("nr"), first, field_tags);
        walk.run([&](std::string_view tag) {
            seen.push_back(std::to_string(data.table().recno()) + " " + std::string(tag) + rt::trim_right(walk.key()));
            for (std::string_view r : reads) {
                if (r != tag) continue;
                data.next();
                return true;
            }
            return false;
        });
        EXPECT_TRUE(data.eof());
        return seen;
    }
};

struct WalkCase {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> keys;   // of `core`, in row order
    isi::FirstRecord first;
    std::vector<std::string_view> field_tags;
    std::vector<std::string_view> reads;
    std::vector<std::string> seen;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class RecordWalkCases : public ::testing::TestWithParam<WalkCase> {};

TEST_P(RecordWalkCases, HandsEachFieldRowToThePhaseWithItsRecordsKey) {
    const WalkCase& c = GetParam();
    WalkFixture f(c.lines, c.keys);
    EXPECT_EQ(f.visits(c.first, c.field_tags, c.reads), c.seen);
    EXPECT_TRUE(f.run.alerts.empty()) << f.run.alert_text();
}

using isi::FirstRecord;

INSTANTIATE_TEST_SUITE_P(
    Walks, RecordWalkCases,
    ::testing::Values(
        // Header rows belong to no record; each "PT " row steps `core` on.
        // The phase is asked at each row the walk stops at; after a declined
        // row the walk passes rows of other tags without asking.
        WalkCase{"HeaderAndTwoRecords",
                 {"FN x", "CR header", "VR 1.0", "PT J", "AU a", "CR one", "   more", "ER", "PT J", "CR two", "ER"},
                 {"n1", "n2"},
                 FirstRecord::tag_is_pt,
                 {"CR "},
                 {"CR "},
                 {"5 AU n1", "6 CR n1", "7    n1", "10 CR n2", "11 ER n2"}},
        // The phase reads one row of a field; the walk passes the rest of
        // it up to the next row of a field tag or "PT ".
        WalkCase{"ContinuationRowsArePassedAfterARead",
                 {"PT J", "CR one", "   more", "   more", "TI t", "CR two", "PT J", "CR three"},
                 {"n1", "n2"},
                 FirstRecord::tag_is_pt,
                 {"CR ", "TI "},
                 {"CR ", "TI "},
                 {"2 CR n1", "3    n1", "5 TI n1", "6 CR n1", "8 CR n2"}},
        // A declined row: the walk goes on to the next row of a field tag.
        WalkCase{"DeclinedRowsAreSteppedOver",
                 {"PT J", "C1 a", "   b", "AU x", "RP r", "PT J", "C1 c"},
                 {"n1", "n2"},
                 FirstRecord::tag_is_pt,
                 {"C1 ", "RP "},
                 {"RP "},
                 {"2 C1 n1", "5 RP n1", "7 C1 n2"}},
        // The passes start after the first tag that holds "PT" anywhere; the
        // later phases only after an exact "PT ".
        WalkCase{"PassesStartAtAnyTagHoldingPt",
                 {"xPT", "CR one", "PT J", "CR two"},
                 {"n1", "n2"},
                 FirstRecord::tag_holds_pt,
                 {"CR "},
                 {"CR "},
                 {"2 CR n1", "4 CR n2"}},
        WalkCase{"LaterPhasesStartAtAnExactPt",
                 {"xPT", "CR one", "PT J", "CR two"},
                 {"n1", "n2"},
                 FirstRecord::tag_is_pt,
                 {"CR "},
                 {"CR "},
                 {"4 CR n1"}},
        // A record whose `core` row lost its key, and records beyond the last
        // `core` row, get a key of blanks; the records after them keep theirs.
        WalkCase{"KeylessRecordsAndRecordsWithoutACoreRow",
                 {"PT J", "CR one", "PT J", "CR two", "PT J", "CR three", "PT J", "CR four"},
                 {"n1", "", "n3"},
                 FirstRecord::tag_is_pt,
                 {"CR "},
                 {"CR "},
                 {"2 CR n1", "4 CR ", "6 CR n3", "8 CR "}},
        // Without a record start nothing is handed over.
        WalkCase{"NoRecordStart", {"FN x", "CR one", "AU a"}, {"n1"}, FirstRecord::tag_is_pt, {"CR "}, {"CR "}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// Pass 1 starts where the walk of the passes starts: on the row after the
// first tag holding "PT", at end of file when there is none.
TEST(RecordWalk, FirstRecordOfThePasses) {
    struct Case {
        std::vector<std::string> lines;
        FirstRecord first;
        std::uint32_t row;   // 0: end of file
    };
    for (const Case& c : {Case{{"FN x", "PT J", "AU a"}, FirstRecord::tag_holds_pt, 3},
                          Case{{"FN x", "xPT", "AU a", "PT J", "AU b"}, FirstRecord::tag_holds_pt, 3},
                          Case{{"FN x", "xPT", "AU a", "PT J", "AU b"}, FirstRecord::tag_is_pt, 5},
                          Case{{"FN x", "AU a"}, FirstRecord::tag_holds_pt, 0},
                          Case{{"AU a", "PT J"}, FirstRecord::tag_is_pt, 0}}) {
        WalkFixture f(c.lines, {});
        isi::LineTable data(f.run.rt.use("data"));
        isi::go_to_first_record(data, c.first);
        EXPECT_EQ(data.eof() ? 0u : data.table().recno(), c.row) << c.lines[1];
    }
}

// Every field of every record table as `generate` makes it is as wide as
// the width a phase cuts its texts to; a text longer than that is stored cut
// without the too-long alert, one that fits as it is.
TEST(CutField, CutsToTheWidthOfTheFieldAsGenerated) {
    ImportRuntime run;
    isi::generate(run.rt);
    for (const isi::RecordLayout& layout : isi::record_layouts) {
        for (std::string_view name : layout.tables) {
            rt::Table t(run.console);
            ASSERT_TRUE(t.open(std::string(name) + ".dbf")) << name;
            for (const isi::LayoutField& lf : layout.fields) {
                const isi::CutField f = isi::cut_field(t, name, lf.name);
                ASSERT_TRUE(f.fld.valid()) << name << "." << lf.name;
                EXPECT_EQ(std::size_t(t.fields()[std::size_t(f.fld.index)].width), f.width) << name << "." << lf.name;
            }
        }
    }

    rt::Table core(run.console);
    ASSERT_TRUE(core.open("core.dbf"));
    const isi::CutField so = isi::cut_field(core, "core", "so");
    const std::string longer = std::string(200, 'x') + "y";
    core.append_blank();
    so.store(core, longer);
    EXPECT_EQ(core.str(so.fld), longer.substr(0, 154));
    so.store(core, "Journal");
    EXPECT_EQ(rt::trim_right(core.str(so.fld)), "Journal");
    EXPECT_TRUE(run.alerts.empty()) << run.alert_text();

    EXPECT_THROW(isi::record_field("core", "xx"), std::logic_error);
    EXPECT_THROW(isi::record_field("wc10", "sc"), std::logic_error);
    static_assert(isi::record_field_width("cr", "journalcr") == 40);
}

}  // namespace
