// The check of the user's base map before the overlay: one alert naming
// citing.dbf and what is wrong; after Ignore the overlay runs to its end on
// an empty base map without a further alert; Abort stops before the cleaning.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "overlay_fixture.hpp"
#include "vantorel/steps.hpp"

using namespace overlay_test;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// The whole of citing.txt when the overlay runs on an empty base map: this column line alone, with
// no line break after it.
const std::string header = "id,label,description,x,y,normalized weight,cluster";

// Drops every field of the published layout whose upper-cased name is in `names`, so the names
// must be given in upper case; the others keep their order, e.g. {"WEIGHT", "NPUBL"} removes two
// fields.
std::vector<rt::FieldDef> layout_without(std::vector<std::string> names) {
    std::vector<rt::FieldDef> out;
    for (const auto& f : basemap_layout()) {
        bool drop = false;
        for (const auto& n : names) drop = drop || rt::upper(f.name) == n;
        if (!drop) out.push_back(f);
    }
    return out;
}

// Each field of the published layout whose name matches a changed field, ignoring case, is
// replaced in place; a changed field that matches nothing is not added, so the count and order of
// fields stay as published.
template <class... Fields>
std::vector<rt::FieldDef> layout_with(const Fields&... changed) {
    std::vector<rt::FieldDef> out = basemap_layout();
    for (auto& f : out)
        for (const rt::FieldDef& c : {rt::FieldDef(changed)...})
            if (rt::upper(f.name) == rt::upper(c.name)) f = c;
    return out;
}

// Two journal rows, so the check meets a base map that stores something; the empty case below
// passes with fields that would fail here.
void write_base_map(const std::vector<rt::FieldDef>& layout) {
    make_citing(layout, {journal(1, "A"), journal(2, "B")});
}

// The example base map with bytes of its header changed.
void patched_base_map(std::size_t at, const std::string& bytes) {
    // The file is written whole first and then overwritten at `at` with the same number of bytes,
    // so its length stays the same. In the dBASE header the record count starts at byte 4, the
    // header length at 8 and the record length at 10.
    write_base_map(basemap_layout());
    std::string file = read_file("citing.dbf");
    file.replace(at, bytes.size(), bytes);
    write_file("citing.dbf", file);
}

struct BadBaseMap {
    const char* name;
    std::function<void()> make;
    // When `prefix` is set, the engine's own account of the damage follows this text, and it is
    // not compared.
    std::string alert;   // the whole text, or its start when `prefix`
    bool prefix = false;
};

// Shared start of every alert about a file that does not read as a table.
const std::string damaged = "The base map citing.dbf is not a dBASE table or is damaged: ";

// Each case builds its file in a fresh runtime; "missing" builds nothing, so no citing.dbf exists.
const std::vector<BadBaseMap> bad_base_maps = {
    {"missing", [] {}, "The base map citing.dbf is missing"},
    {"a directory", [] { ASSERT_EQ(mkdir("citing.dbf", 0755), 0); }, "The base map citing.dbf is not a file"},
    {"comma-separated text", [] { write_file("citing.dbf", "id,citedj,title\n1,NATURE,Nature\n"); }, damaged, true},
    {"header cut short",
     [] {
         write_base_map(basemap_layout());
         // 20 bytes, fewer than the 32 of a dBASE header.
         write_file("citing.dbf", read_file("citing.dbf").substr(0, 20));
     },
     damaged, true},
    {"header longer than the file", [] { patched_base_map(8, "\xFF\xFF"); }, damaged, true},
    {"fields wider than the record", [] { patched_base_map(10, std::string("\x0A\x00", 2)); }, damaged, true},
    {"more records counted than the file holds", [] { patched_base_map(4, "\x09"); }, damaged, true},
    // NPUBL is the 7th field: its descriptor's decimals byte at 32 + 6 * 32 + 17.
    {"255 decimals on NPUBL", [] { patched_base_map(241, "\xFF"); },
     damaged + "field NPUBL has 255 decimals in a width of 7"},
    {"decimals leaving no room for a digit", [] { write_base_map(layout_with(num("WEIGHT", 3, 2))); },
     damaged + "field WEIGHT has 2 decimals in a width of 3"},
    {"no WEIGHT", [] { write_base_map(layout_without({"WEIGHT"})); }, "The base map citing.dbf has no field WEIGHT"},
    {"no WEIGHT, no NPUBL", [] { write_base_map(layout_without({"WEIGHT", "NPUBL"})); },
     "The base map citing.dbf has no fields WEIGHT, NPUBL"},
    {"numeric CITEDJ", [] { write_base_map(layout_with(num("CITEDJ", 10))); },
     "The base map citing.dbf has a field CITEDJ that is not character"},
    {"character X, no GREEN",
     [] {
         // X becomes character in place, and the last field is dropped; the expected alert shows
         // that this field is GREEN and that both faults go into one alert, joined by "; ".
         auto layout = layout_with(chr("X", 9));
         layout.pop_back();
         write_base_map(layout);
     },
     "The base map citing.dbf has no field GREEN; has a field X that is not numeric"},
};

}  // namespace

TEST(OverlayBaseMap, EachFaultGivesOneAlertAndTheOverlayGoesOnWithoutABaseMap) {
    for (const auto& c : bad_base_maps) {
        SCOPED_TRACE(c.name);
        TestRuntime o;
        make_cr({"A", "A", "B", "B"});
        c.make();
        // Under the default choice the alert is ignored and the check answers false instead of
        // throwing.
        EXPECT_FALSE(vantorel::check_base_map(o.rt));
        ASSERT_EQ(o.alerts.size(), 1u) << o.alert_text();
        EXPECT_EQ(o.alerts[0].file, "citing.dbf");
        if (c.prefix) {
            EXPECT_EQ(o.alerts[0].what.substr(0, c.alert.size()), c.alert);
            EXPECT_GT(o.alerts[0].what.size(), c.alert.size());   // says what the engine found
        } else {
            EXPECT_EQ(o.alerts[0].what, c.alert);
        }

        // Ignored: the rest of the run meets an empty base map, silently.
        vantorel::clean_journals(o.rt);
        // The later steps must not alert again: the count stays at the check's one alert.
        vantorel::weight_overlay(o.rt, false);
        vantorel::write_map_file(o.rt);
        vantorel::report_diversity(o.rt);
        EXPECT_EQ(o.alerts.size(), 1u) << o.alert_text();
        EXPECT_EQ(read_file("citing.txt"), header);
        EXPECT_EQ(read_file("Rao.txt"), "\n Rao-Stirling diversity is: 0.0000\n");
        o.rt.clear_all();
        // overlay.dbf is still made, with no rows but with the names and types of the layout the
        // overlay expects.
        EXPECT_TRUE(read_rows(o.console, "overlay.dbf").empty());
        rt::Table overlay(o.console);
        ASSERT_TRUE(overlay.open("overlay.dbf"));
        ASSERT_EQ(overlay.fields().size(), vantorel::base_map_layout().size());
        for (std::size_t i = 0; i < overlay.fields().size(); ++i) {
            EXPECT_EQ(overlay.fields()[i].name, vantorel::base_map_layout()[i].name);
            EXPECT_EQ(overlay.fields()[i].type, vantorel::base_map_layout()[i].type);
        }
        // Four rows, one per entry given to make_cr.
        EXPECT_EQ(read_rows(o.console, "cr1.dbf").size(), 4u);   // the cleaning ran as usual
    }
}

// No make_cr here: with Abort, AbortRun leaves the check after its one alert, so no later step
// runs.
TEST(OverlayBaseMap, AbortStopsBeforeTheCleaning) {
    for (const auto& c : bad_base_maps) {
        SCOPED_TRACE(c.name);
        TestRuntime o(rt::Choice::Abort);
        c.make();
        EXPECT_THROW(vantorel::check_base_map(o.rt), rt::AbortRun);
        EXPECT_EQ(o.alerts.size(), 1u);
    }
}

TEST(OverlayBaseMap, UsableBaseMapsPassWithoutAnAlert) {
    struct Good {
        const char* name;
        std::vector<rt::FieldDef> layout;
    };
    // The first and twelfth fields swap places and a field of the user's own is added: fields are
    // found by name, and extra ones pass.
    std::vector<rt::FieldDef> reordered = basemap_layout();
    std::swap(reordered[0], reordered[11]);
    reordered.push_back(chr("note", 12));
    // A field of type 'F' where the published layout has a numeric X.
    std::vector<rt::FieldDef> floating = layout_with(rt::FieldDef{"X", 'F', 9, 4, 0});
    const std::vector<Good> good = {
        {"the published layout", basemap_layout()},
        {"another order, a field of the user's own", reordered},
        {"X as a floating field", floating},
        {"other widths", layout_with(chr("CITEDJ", 60))},
        {"a decimal with one digit before it", layout_with(num("WEIGHT", 3, 1))},
        {"the narrowest fields for what the overlay stores",
         layout_with(num("CLUSTER", 4), num("RED", 3), num("NPUBL", 1), num("WEIGHT", 1))},
    };
    for (const auto& g : good) {
        SCOPED_TRACE(g.name);
        TestRuntime o;
        write_base_map(g.layout);
        EXPECT_TRUE(vantorel::check_base_map(o.rt));
        EXPECT_EQ(o.alert_text(), "");
    }
    {
        SCOPED_TRACE("an empty base map, even with fields too narrow: nothing is stored there");
        TestRuntime o;
        // CLUSTER at width 3, one below the narrowest accepted above, passes only because the
        // table has no rows.
        make_citing(layout_with(num("CLUSTER", 3)), {});
        EXPECT_TRUE(vantorel::check_base_map(o.rt));
        EXPECT_EQ(o.alert_text(), "");
    }
}
