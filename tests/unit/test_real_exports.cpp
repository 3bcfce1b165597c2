// The import's main road on the real Web of Science exports of the shared
// data folder: pre-pass, tables, load, pass 1, pass 2 and the cited
// references.
// Counts are checked against an independent reading of the export; a few rows
// per file against values read off the export by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "import_fixture.hpp"
#include "isi/phases.hpp"

using namespace import_test;
namespace fs = std::filesystem;

namespace {

// Every export path below is built from this folder; the tests never write into it, they only link
// to its files.
const fs::path wos_dir = fs::path(SHARED_DATA_DIR) / "wos";

// Collects the export names that parameterise both tests: only regular files ending in ".txt",
// sorted, so the order of the cases and their test names does not depend on the order in which the
// directory is listed.
std::vector<std::string> export_files() {
    std::vector<std::string> names;
    // The error_code overload does not throw: a missing folder sets ec and leaves the iterator at
    // its end, so the loop runs zero times and the empty-list case below takes over.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(wos_dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // An empty name stands for "no exports", and each test turns it into a skip. Without it the
    // suite would have no parameters at all.
    if (names.empty()) names.push_back("");   // one case that reports the skip
    return names;
}

// The export's lines as a reader of the format sees them: a leading byte-order
// mark dropped, split at LF, a CR before the LF dropped.
std::vector<std::string> export_lines(const fs::path& path) {
    // The whole export is read into memory and split here, independent of the pre-pass and the
    // line table, so the expected values do not come from the code under test.
    std::string bytes = read_file(path);
    // Only a mark at byte 0 is removed; the same three bytes anywhere later stay in the line.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition is <=, not <, so the text after the last LF, even when it is empty, becomes a
    // final line. Example: "A\nB\n" gives "A", "B" and "", and an empty file gives one empty line.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Only one CR right before the LF is dropped; a CR anywhere else in the line is kept.
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
        // When no LF was left, end equals size and start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return lines;
}

// Padding first means a short line still has a three-character tag: "ER" reads as "ER " and an
// empty line as three blanks.
std::string tag_of(const std::string& line) { return (line + "   ").substr(0, 3); }

// Records: lines tagged "PT ". Cited references: the "CR " line and the
// continuation lines after it, less the lines that complete a DOI wrapped
// from the line before.
struct Counts {
    // Both counts start at zero, so an export with no "PT " line and no "CR " line gives {0, 0}.
    std::size_t records = 0, references = 0;
};

// in_field turns true on a "CR " line and stays true over the lines tagged with three blanks that
// follow. Each of those lines counts as one reference, and any other tag ends the field.
Counts count_export(const std::vector<std::string>& lines) {
    Counts c;
    bool in_field = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string tag = tag_of(lines[i]);
        // Records are counted on every "PT " line, whatever field state the loop is in.
        if (tag == "PT ") ++c.records;
        in_field = tag == "CR " || (in_field && tag == "   ");
        if (!in_field) continue;
        ++c.references;
        // When a reference's text ends in ", DOI", the next line finishes that DOI. The extra ++i
        // skips that line, so it is neither counted nor tag-checked. Example: "CR X, 2001, J, DOI"
        // and "   10.1/ab" count as one reference.
        if (rt::trim_right(rt::substr(lines[i], 4)).ends_with(", DOI")) ++i;
    }
    return c;
}

// Values read off the exports: rows of `core` (by record number) and of `cr`
// (by row number, counting the cited-reference lines of the whole export;
// compared as stored, each value cut to its field's width).
using Fields = std::vector<std::pair<std::string, std::string>>;
// row is the 1-based record number in core.dbf; fields holds field-name and expected-value pairs,
// compared in the order given.
struct CoreRow {
    std::uint32_t row;
    Fields fields;
};
// row is 1-based and counts the cited-reference rows of the whole export, not of one record.
struct CrRow {
    std::uint32_t row;
    Row values;   // nr, cr, journalcr, doi
};
struct ByHand {
    std::vector<CoreRow> core;
    std::vector<CrRow> cr;
};

// A stored value: its first n characters, without the blanks that end them.
std::string cut(const std::string& s, std::size_t n) { return rt::trim_right(s.substr(0, n)); }

// The i-th value is cut to the i-th width of cr_layout(). The values must therefore come in that
// layout's field order, and there must be no more of them than the layout has fields.
Row cr_as_stored(const Row& values) {
    const auto layout = cr_layout();
    Row stored;
    for (std::size_t i = 0; i < values.size(); ++i) stored.push_back(cut(values[i], layout[i].width));
    return stored;
}

// The full address is kept so that the expected rp value is derived with cut, not typed in already
// cut.
const std::string softcomputing_rp =
    "Liu, JZ (reprint author), Nanjing Normal Univ, Minist Educ, Key Lab Virtual Geog Environm, Nanjing 210023, "
    "Jiangsu, Peoples R China.; Tsangaratos, P (reprint author), Natl Tech Univ Athens, Sch Min & Met Engn, Dept "
    "Geol Sci, Lab Engn Geol & Hydrogeol, Zografou Campus Heroon Polytech 9, Zografos 15780, Greece.";

// Keyed by export file name. An export without an entry here still gets the count and marker
// checks but no row-by-row comparison.
const std::map<std::string, ByHand> by_hand{
    {"clarivate-2018-softcomputing-500-ey.txt",
     {{{2,
        {{"nr", "n2"}, {"la", "English"}, {"dt", "Article"}, {"tc", "0"}, {"py", "2018"}, {"pd", "JUN 1"},
         {"vl", "625"}, {"bp", "575"}, {"ep", "588"}, {"pg", "14"}, {"sn", "0048-9697"}, {"j9", "SCI TOTAL ENVIRON"},
         {"pu", "ELSEVIER SCIENCE BV"}, {"ut", "WOS:000426356600058"}, {"nref", "111"},
         {"de", "Flood susceptibility; Fuzzy WofE; Data mining methods; China"},
         // 306 characters: the field keeps 254.
         {"rp", cut(softcomputing_rp, 254)}}}},
      {{118,
        {"n3",
         "Bourbakis Nikolaos, 2013, International Journal of Monitoring and Surveillance Technologies Research, V1, "
         "P1",
         "International Journal of Monitoring and Surveillance Technologies Research", "DOI 10.4018/ijmstr.2013040101"}},
       {14150, {"n265", "2011, WORLD REP DIS, P1", "WORLD REP DIS", ""}}}}},
    {"clarivate-2018-trafficsafety-856-crlf.txt",
     {{{3,
        {{"nr", "n3"}, {"py", "2018"}, {"vl", "22"}, {"is", "7"}, {"bp", "2569"}, {"pg", "9"}, {"nref", "21"},
         {"pu", "KOREAN SOCIETY OF CIVIL ENGINEERS-KSCE"}, {"ut", "WOS:000436440900044"},
         {"de", "freeway crash risks; Real-time; Exploratory Factor Analysis (EFA);"},
         {"rp",
          "Li, ZB (reprint author), Southeast Univ, Jiangsu Key Lab Urban ITS, Nanjing 210096, Jiangsu, Peoples R "
          "China.; Li, ZB (reprint author), Southeast Univ, Jiangsu Prov Collaborat Innovat Ctr Modern Urban, "
          "Nanjing 210096, Jiangsu, Peoples R China."}}}},
      // The source ends in "010)", which reads as a number: four characters go.
      {{68,
        {"n2",
         "Jingrui He, 2010, Proceedings 2010 10th IEEE International Conference on Data Mining Workshops "
         "(ICDMW 2010), P1363",
         "Proceedings 2010 10th IEEE International Conference on Data Mining Workshops (ICDMW 2",
         "DOI 10.1109/ICDMW.2010.54"}},
       {7249, {"n210", "2003, MANUAL UNIFORM TRAFF", "MANUAL UNIFORM TRAFF", ""}}}}},
    {"clarivate-2020-oceaneng-1.txt",
     {{{1,
        {{"nr", "n1"}, {"tc", "7"}, {"py", "2017"}, {"pd", "AUG 1"}, {"j9", "OCEAN ENG"}, {"nref", "27"},
         {"rp",
          "Mou, JM (reprint author), WUT, Sch Nav, Wuhan, Peoples R China.; Mou, JM (reprint author), WUT, Hubei "
          "Key Lab Inland Shipping Technol, Wuhan, Peoples R China."}}}},
      {{1,
        {"n1", "Benjamin MR, 2006, IEEE INT CONF ROBOT, P3581", "IEEE INT CONF ROBOT",
         "DOI 10.1109/ROBOT.2006.1642249"}},
       {2, {"n1", "Cockcroft A.N., 2011, GUIDE COLLISION AVOI", "GUIDE COLLISION AVOI", ""}}}}},
    {"clarivate-2020-phenomenology-369.txt",
     {{{113,
        {{"nr", "n113"}, {"la", "German"}, {"tc", "1"}, {"py", "1982"}, {"pd", ""}, {"is", "4"},
         {"ut", "WOS:A1982NR49600002"}, {"nref", "18"}, {"de", ""},
         {"rp",
          "FORSTER, W (reprint author), ACAD SCI GDR,ZENT INST PHILOSOPHIE,OTTO NUSCHKE STR 10-11,DDR-1080 "
          "BERLIN,GER DEM REP."}}}},
      {{1992, {"n113", "BECKER W, 1971, PHANOMENOLOGIE GEIST, P63", "PHANOMENOLOGIE GEIST", ""}},
       {2007, {"n113", "Marx Karl, 1953, GRUNDRISSE KRITIK PO, p[1858, 387]", "GRUNDRISSE KRITIK PO", ""}},
       {145, {"n9", "1988, AMERIKASTUDIEN, V32", "AMERIKASTUDIEN", ""}}}}},
    {"clarivate-2021-blacksilicon-500-nobom.txt",
     {{{3,
        {{"nr", "n3"}, {"tc", "18"}, {"py", "2017"}, {"j9", "SOL ENERG MAT SOL C"}, {"nref", "29"},
         {"rp",
          "Turan, R (corresponding author), Middle East Tech Univ, Ctr Solar Energy Res & Applicat GUNAM, "
          "TR-06800 Ankara, Turkey."}}}},
      {{270,
        {"n8",
         "LOONG AHS, 1994, 1994 IEEE REGION 10'S NINTH ANNUAL INTERNATIONAL CONFERENCE, THEME - FRONTIERS OF "
         "COMPUTER TECHNOLOGY, VOLS 1 AND 2, P50",
         "1994 IEEE REGION 10'S NINTH ANNUAL INTERNATIONAL CONFERENCE", "DOI 10.1109/TENCON.1994.369337"}},
       // A year first and a trailing four-digit number in the source.
       {14958, {"n482", "2007, FRANKFURTER ALL 0625, P21", "FRANKFURTER ALL", ""}}}}},
    // Without header lines the byte-order mark stands before the first "PT ":
    // the first record still gets its row.
    {"clarivate-2021-ecosystemservices-342-noheader.txt",
     {{{1,
        {{"nr", "n1"}, {"tc", "231"}, {"nref", "357"}, {"is", "7"}, {"pg", "18"}, {"ut", "WOS:000413791300006"},
         {"pu", cut("US DEPT HEALTH HUMAN SCIENCES PUBLIC HEALTH SCIENCE", 50)}, {"j9", "ENVIRON HEALTH PERSP"},
         {"rp",
          "Frumkin, H (corresponding author), Univ Washington, Sch Publ Hlth, Dept Environm & Occupat Hlth Sci, "
          "Box 354695, Seattle, WA 98195 USA."}}}},
      {{370,
        {"n2",
         "Cater C, 2008, MARINE WILDLIFE AND TOURISM MANAGEMENT: INSIGHTS FROM THE NATURAL AND SOCIAL SCIENCES, "
         "P145",
         "MARINE WILDLIFE AND TOURISM MANAGEMENT: INSIGHTS FROM THE NATURAL AND SOCIAL SCIENCES", ""}},
       {620,
        {"n4", "2016, MM16 P 2016 ACM, P1008", "MM16 P 2016 ACM", "DOI DOI 10.1145/2964284.2964288"}}}}},
    {"clarivate-2026-videocoding-500.txt",
     {{{3,
        {{"nr", "n3"}, {"dt", "Proceedings Paper"}, {"py", "2024"}, {"vl", "14431"}, {"sn", "0302-9743"},
         {"pu", "SPRINGER-VERLAG SINGAPORE PTE LTD"}, {"ut", "WOS:001155048200028"},
         {"rp",
          "Liu, SH (corresponding author), Peoples Daily Online, State Key Lab Commun Content Cognit, Beijing "
          "100733, Peoples R China.; Liu, SH (corresponding author), Harbin Inst Technol, Harbin 150001, Peoples R "
          "China."}}}},
      {{25,
        {"n2",
         "Avrithis YS, 1998, IEEE WORKSHOP ON CONTENT-BASED ACCESS OF IMAGE AND VIDEO LIBRARIES - PROCEEDINGS, P91",
         "IEEE WORKSHOP ON CONTENT-BASED ACCESS OF IMAGE AND VIDEO LIBRARIES - PROCEEDINGS",
         "DOI 10.1109/IVL.1998.694508"}},
       {2834, {"n62", "2010, YOUTUBES APIS DEV TO", "YOUTUBES APIS DEV TO", ""}}}}},
    {"tr-wok-2013-polymers-500.txt",
     {{{3,
        {{"nr", "n3"}, {"dt", "Review"}, {"pd", "DEC 7"}, {"py", "2012"}, {"vl", "1267"}, {"bp", "2"}, {"ep", "9"},
         {"nref", "53"},
         {"rp",
          "Breadmore, MC (reprint author), Univ Tasmania, Sch Chem, Australian Ctr Res Separat Sci ACROSS, "
          "Private Bag 75, Hobart, Tas 7001, Australia."}}}},
      {{151,
        {"n3", "Epperson JD, 2001, ELECTROPHORESIS, V22, P771", "ELECTROPHORESIS",
         "DOI 10.1002/1522-2683(200102)22:4<771::AID-ELPS771>3.3.CO;2-R"}},
       {12818, {"n256", "2010, LANGMUIR, V26, P2244", "LANGMUIR", ""}}}}},
    {"tr-wos-2014-informetrics-50.txt",
     {{{7,
        {{"nr", "n7"}, {"tc", "194"}, {"nref", "61"}, {"j9", "J AM SOC INF SCI TEC"}, {"pg", "19"},
         {"rp",
          "Chen, CM (reprint author), Drexel Univ, Coll Informat Sci & Technol, 3141 Chestnut St, Philadelphia, PA "
          "19104 USA."}}}},
      {{157,
        {"n4", "Burman K, 2000, J COMP NEUROL, V423, P179", "J COMP NEUROL",
         "DOI 10.1002/1096-9861(20000724)423:2<179::AID-CNE1>3.0.CO;2-#"}}}}},
    {"tr-wos-2015-philosophy-2.txt",
     {{{1,
        {{"nr", "n1"}, {"la", "English"}, {"dt", "Article"}, {"sn", "0039-7857"}, {"pu", "KLUWER ACADEMIC PUBL"},
         {"tc", "1"}, {"bp", "245"}, {"ep", "259"}, {"pg", "15"}, {"j9", "SYNTHESE"}, {"py", "2000"}, {"pd", "MAR"},
         {"vl", "122"}, {"is", "3"}, {"ut", "WOS:000086967200001"}, {"nref", "13"}, {"de", ""},
         {"rp", "Kim, S (reprint author), Univ Wisconsin, Dept Philosophy, Madison, WI 53706 USA."},
         {"ti", "Supervenience and causation: A probabilistic approach"}, {"so", "SYNTHESE"}, {"pmid", ""}}}},
      {{1, {"n1", "Eells E, 1991, PROBABILISTIC CAUSAL", "PROBABILISTIC CAUSAL", ""}},
       {2, {"n1", "ENC B, 1983, J PHILOS, V80, P279", "J PHILOS", "DOI 10.2307/2026499"}},
       {9, {"n1", "Kim J., 1989, P ADDRESSES AM PHILO, V63, P31", "P ADDRESSES AM PHILO", "DOI DOI 10.2307/3130081"}},
       {14, {"n2", "DOWE P, 1995, PHILOS SCI, V62, P321", "PHILOS SCI", "DOI 10.1086/289859"}}}}},
    {"tr-wos-2017-management-241-noef.txt",
     {{{2,
        {{"nr", "n2"}, {"py", "2016"}, {"vl", "69"}, {"is", "5"}, {"bp", "1626"}, {"ep", "1633"}, {"nref", "75"},
         {"de", "Co-creation; Bibliometric analysis; Fields of application; Contexts of"},
         {"rp",
          "Alves, H (reprint author), Univ Beira Interior, Estr Sineiro, P-6200209 Covilha, Portugal.; Alves, H "
          "(reprint author), NECE, Dept Econ & Business, Estr Sineiro, P-6200209 Covilha, Portugal."}}}},
      {{176,
        {"n4", "Theodorakopoulos Nicholas, 2014, Journal of Small Business & Enterprise Development, V21",
         "Journal of Small Business & Enterprise Development", "DOI 10.1108/JSBED-09-2014-0152"}},
       // A year-first source with three blanks inside keeps what stands before them.
       {8464, {"n125", "2008, EE TIMES ASIA    JUN", "EE TIMES ASIA", ""}}}}},
};

// Records and cited-reference lines as the data folder's provenance notes
// list them (no export there wraps a DOI): the counting above must agree.
const std::map<std::string, Counts> listed{
    {"clarivate-2018-softcomputing-500-ey.txt", {500, 24641}},
    {"clarivate-2018-trafficsafety-856-crlf.txt", {856, 20049}},
    {"clarivate-2020-oceaneng-1.txt", {1, 27}},
    {"clarivate-2020-phenomenology-369.txt", {369, 5498}},
    {"clarivate-2021-blacksilicon-500-nobom.txt", {500, 15443}},
    {"clarivate-2021-ecosystemservices-342-noheader.txt", {342, 23871}},
    {"clarivate-2026-videocoding-500.txt", {500, 18144}},
    {"tr-wok-2013-polymers-500.txt", {500, 24223}},
    {"tr-wos-2014-informetrics-50.txt", {50, 2911}},
    {"tr-wos-2015-philosophy-2.txt", {2, 27}},
    {"tr-wos-2017-management-241-noef.txt", {241, 13477}},
};

// The parameter is an export file name in wos_dir, or the empty string when the folder holds none.
class RealExport : public ::testing::TestWithParam<std::string> {};

// The counts are read off the export first. The import then runs on a link to the export, and its
// tables are checked for row counts, for the cut marker and, where known, for hand-read rows.
TEST_P(RealExport, CoreAndCitedReferences) {
    const std::string name = GetParam();
    if (name.empty()) GTEST_SKIP() << "no shared exports at " << wos_dir << ": skipped";
    const fs::path source = wos_dir / name;
    // These counts come from export_lines and count_export, never from the import's own tables.
    const Counts expected = count_export(export_lines(source));
    // Only exports in `listed` are also checked against the provenance notes; for any other file,
    // the independent reading alone sets the expected counts.
    if (const auto l = listed.find(name); l != listed.end()) {
        EXPECT_EQ(expected.records, l->second.records);
        EXPECT_EQ(expected.references, l->second.references);
    }

    ImportRuntime t;
    // The import reads data.txt. A symbolic link hands it the shared export under that name
    // without copying it.
    fs::create_symlink(source, "data.txt");
    import_to_cited_references(t.rt);
    // Addresses longer than `cs` bring the too-long alert (answered with
    // Ignore here); no other alert comes. Their number is checked against
    // the export in tests/py/test_real_export_addresses.py.
    for (const auto& a : t.alerts) {
        // Every alert must be this one on cs.dbf. No alert at all also passes.
        EXPECT_EQ(a.what, "Value too long for field CS");
        EXPECT_EQ(a.file, "cs.dbf");
    }

    rt::Table core(t.rt.con), cr(t.rt.con);
    ASSERT_TRUE(core.open("core.dbf"));
    ASSERT_TRUE(cr.open("cr.dbf"));
    // core gets one row per "PT " record and cr one row per counted reference line, so both must
    // match the independent counts.
    EXPECT_EQ(core.reccount(), expected.records);
    EXPECT_EQ(cr.reccount(), expected.references);

    // The cut marker of the line table reaches no stored value.
    for (rt::Table* table : {&core, &cr}) {
        // Every hit is counted, but only the first three are reported, so one broken export cannot
        // flood the output; the EXPECT after the loop reports the total.
        std::size_t marked = 0;
        for (table->go_top(); !table->eof(); table->skip(1))
            for (std::size_t i = 0; i < table->fields().size(); ++i)
                if (table->fields()[i].type == 'C' && rt::contains(table->view(rt::Fld{int(i)}), "|||")) {
                    if (marked++ < 3) ADD_FAILURE() << table->path() << " row " << table->recno() << ": "
                                                    << table->fields()[i].name << " holds the cut marker";
                }
        EXPECT_EQ(marked, 0u) << table->path();
    }
    // Both tables are closed before read_rows opens the same files by name.
    core.close();
    cr.close();

    const auto hand = by_hand.find(name);
    // Exports without hand-read values stop after the count and marker checks.
    if (hand == by_hand.end()) return;
    // The names and values lists are built in step, so read_rows returns the columns in the same
    // order as the expected values.
    for (const auto& row : hand->second.core) {
        std::vector<std::string> names, values;
        for (const auto& [field, value] : row.fields) {
            names.push_back(field);
            values.push_back(value);
        }
        const auto rows = read_rows(t.rt.con, "core.dbf", names);
        // read_rows gives rows from index 0, so record n is rows[n - 1]; the ASSERT keeps that
        // index in range.
        ASSERT_GE(rows.size(), row.row);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(rows[row.row - 1][i], values[i]) << "core row " << row.row << " field " << names[i];
    }
    // The columns are asked for in CrRow's value order, so a whole row compares at once against
    // cr_as_stored of the hand values.
    const auto cr_rows = read_rows(t.rt.con, "cr.dbf", {"nr", "cr", "journalcr", "doi"});
    for (const auto& row : hand->second.cr) {
        ASSERT_GE(cr_rows.size(), row.row);
        EXPECT_EQ(cr_rows[row.row - 1], cr_as_stored(row.values)) << "cr row " << row.row;
    }
}

// ---- pass 2 ---------------------------------------------------------------

// What pass 2 makes of an export, read off its lines (not the line table):
// per record the joined fields as stored and the abstract memo; the rows of
// `au`, `af` and `em` (key, value, position) in export order. An export line
// is one line here, however long: the pre-pass's cuts must not show.
struct JoinedTag {
    // tag includes its trailing blank, as tag_of returns it; field is the core column it fills.
    std::string tag, field;
    std::size_t width;   // 0: the memo, whole
};
// Widths: so is kept to 154 characters, the other joined fields to 254, and ab (width 0) is the
// memo, compared whole.
const std::vector<JoinedTag> joined_tags{{"TI ", "ti", 254}, {"SO ", "so", 154}, {"SC ", "sc", 254},
                                         {"WC ", "wc", 254}, {"ID ", "id", 254}, {"FU ", "fu", 254},
                                         {"FX ", "fx", 254}, {"AB ", "ab", 0}};
// Maps each list tag to the table whose rows it fills, one row per export line.
const std::vector<std::pair<std::string, std::string>> list_tags{{"AU ", "au"}, {"AF ", "af"}, {"EM ", "em"}};

// records[k] belongs to record k + 1. A tag that does not occur in a record is absent from its
// map.
struct Pass2Reading {
    std::vector<std::map<std::string, std::string>> records;   // field -> value as stored (memo whole)
    std::map<std::string, std::vector<Row>> lists;              // table -> rows
};

// A line's value as a row holds it: filled with blanks to 210 characters.
std::string row_value(const std::string& line) {
    // The three-character tag is dropped, and a line of three or fewer characters gives an empty
    // value. Example: "AU Kim, S" becomes "Kim, S" followed by 204 blanks. A line longer than 210
    // is kept whole.
    std::string v = line.size() > 3 ? line.substr(3) : "";
    if (v.size() < 210) v.resize(210, ' ');
    return v;
}

// The header lines before the first "PT " are skipped, and the loop starts after that line. Record
// 1 is therefore created at the first tagged line rather than by its "PT ". Every later "PT "
// opens a new record. An export with no "PT " line gives no records.
Pass2Reading read_pass2(const std::vector<std::string>& lines) {
    Pass2Reading r;
    std::size_t i = 0;
    while (i < lines.size() && tag_of(lines[i]) != "PT ") ++i;
    for (++i; i < lines.size();) {
        // Each pass of the loop takes one tagged line together with its continuation lines. Tags
        // that are neither joined nor listed, such as "ER ", are read and then ignored.
        const std::string tag = tag_of(lines[i]);
        if (tag == "PT ") {
            r.records.emplace_back();
            ++i;
            continue;
        }
        if (r.records.empty()) r.records.emplace_back();
        const auto joined = std::find_if(joined_tags.begin(), joined_tags.end(),
                                         [&](const JoinedTag& j) { return j.tag == tag; });
        const auto list = std::find_if(list_tags.begin(), list_tags.end(),
                                       [&](const auto& l) { return l.first == tag; });
        std::vector<std::string> values{row_value(lines[i])};
        // Continuation lines are those tagged with three blanks. Each is padded the same way as
        // the first line.
        for (++i; i < lines.size() && tag_of(lines[i]) == "   "; ++i) values.push_back(row_value(lines[i]));
        // The key is the 1-based number of the current record in the same "n" form as the nr
        // field, e.g. "n3" for the third record.
        const std::string key = "n" + std::to_string(r.records.size());
        if (joined != joined_tags.end()) {
            std::string text = values[0];
            // Each earlier piece is trimmed before a single blank and the next piece are added.
            // Only the last piece's padding remains, and cut removes it for fixed-width fields.
            // Example: "Flood" and "map" join to "Flood map" plus padding.
            for (std::size_t k = 1; k < values.size(); ++k) text = rt::trim_right(text) + " " + values[k];
            // If a tag appears twice in one record, the later value replaces the earlier one.
            r.records.back()[joined->field] = joined->width ? cut(text, joined->width) : text;
        } else if (list != list_tags.end()) {
            for (std::size_t k = 0; k < values.size(); ++k)
                r.lists[list->second].push_back({key, cut(values[k], 80), std::to_string(k + 1)});
        }
    }
    return r;
}

// Values read off the exports by hand: fields of a record, and the rows of
// one list of that record (positions 1, 2 ...).
struct Pass2ByHand {
    // record is 1-based; lists pairs a table name with its values in position order 1, 2 ...
    std::uint32_t record;
    Fields fields;
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
};

// Keyed by export file name; exports without an entry get only the reading-based checks of the
// second test.
const std::map<std::string, std::vector<Pass2ByHand>> pass2_by_hand{
    {"clarivate-2018-softcomputing-500-ey.txt",
     {{2,
       {{"ti",
         "Application of fuzzy weight of evidence and data mining techniques in construction of flood "
         "susceptibility map of Poyang County, China"},
        {"so", "SCIENCE OF THE TOTAL ENVIRONMENT"},
        {"wc", "Environmental Sciences"},
        {"sc", "Environmental Sciences & Ecology"},
        {"id",
         "SUPPORT VECTOR MACHINE; ARTIFICIAL-INTELLIGENCE APPROACH; MULTIVARIATE STATISTICAL-MODELS; LANDSLIDE "
         "SUSCEPTIBILITY; SPATIAL PREDICTION; LOGISTIC-REGRESSION; DECISION-MAKING; FREQUENCY RATIO; "
         "RANDOM-FOREST; NEURAL-NETWORKS"},
        // Seven lines, cut to 254 when stored.
        {"fu", cut("National Natural Science Foundation of China [41431177, 41601413]; Natural Science Research "
                   "Program of Jiangsu [BK20150975, 14KJA170001]; National Basic Research Program of China "
                   "[2015CB954102]; Program of Innovative Research Team of Jiangsu Higher Education Institutions",
                   254)}},
       {{"au", {"Hong, HY", "Tsangaratos, P", "Ilia, I", "Liu, JZ", "Zhu, AX", "Chen, W"}},
        {"af", {"Hong, Haoyuan", "Tsangaratos, Paraskevas", "Ilia, Ioanna", "Liu, Junzhi", "Zhu, A-Xing",
                "Chen, Wei"}},
        {"em", {"ptsag@metal.ntua.gr; liujunzhi@njnu.edu"}}}}}},
    {"clarivate-2021-blacksilicon-500-nobom.txt",
     {{484,
       {{"ti", "Silicon Nanotexture Surface Area Mapping Using Ultraviolet Reflectance"},
        {"so", "IEEE JOURNAL OF PHOTOVOLTAICS"}},
       {{"au", {"Scardera, G", "Payne, DNR", "Khan, MU", "Zhang, Y", "Soeriyadi, A", "Zou, S", "Zhang, DQ",
                "Davidsen, RS", "Hansen, O", "Hoex, B", "Abbott, MD"}},
        {"em", {"g.scardera@unsw.edu.au; david.payne@mq.edu.au; m.umair@unsw.edu.au;",
                "yu.zhang@unsw.edu.au; anastasia.soeriyadi@unsw.edu.au;",
                "shuai.zou@csisolar.com; daqi.zhang@csisolar.com; rasda@dtu.dk;",
                "ohan@dtu.dk; b.hoex@unsw.edu.au; m.abbott@unsw.edu.au"}}}}}},
    {"clarivate-2018-trafficsafety-856-crlf.txt",
     {{3,
       {{"ti",
         "Utilizing Structural Equation Modeling and Segmentation Analysis in Real-time Crash Risk Assessment on "
         "Freeways"},
        {"so", "KSCE JOURNAL OF CIVIL ENGINEERING"}},
       {{"af", {"Xu, Chengcheng", "Li, Dawei", "Li, Zhibin", "Wang, Wei", "Liu, Pan"}},
        {"em", {"xuchengcheng@seu.edu.cn; lidawei@seu.edu.cn; lizhibin@seu.edu.cn;",
                "wangwei@seu.edu.cn; pan_liu@hotmail.com"}}}}}},
    {"clarivate-2026-videocoding-500.txt",
     {{3,
       {{"ti", "VVA: Video Values Analysis"},
        {"so", "PATTERN RECOGNITION AND COMPUTER VISION, PRCV 2023, PT VII"},
        {"wc",
         "Computer Science, Artificial Intelligence; Computer Science, Information Systems; Computer Science, "
         "Theory & Methods"},
        {"sc", "Computer Science"},
        {"fx",
         "Supported by State Key Laboratory of Communication Content Cognition, People's Daily Online under Grant "
         "2020YFB1406902 and A12003."}},
       {{"au", {"Mi, YC", "Shu, Y", "Xu, HL", "Liu, SH", "Jiang, F"}}, {"em", {"shliu@hit.edu.cn"}}}}}},
    {"tr-wos-2014-informetrics-50.txt",
     {{7,
       {{"ti",
         "CiteSpace II: Detecting and visualizing emerging trends and transient patterns in scientific literature"},
        {"so", "JOURNAL OF THE AMERICAN SOCIETY FOR INFORMATION SCIENCE AND TECHNOLOGY"},
        {"id",
         "TRIASSIC MASS EXTINCTION; DOMAIN VISUALIZATION; TERRORIST ATTACKS; SCIENCE; PARADIGMS; KNOWLEDGE; "
         "NETWORKS; CITY; SEPTEMBER-11; TECHNOLOGY"}},
       {{"au", {"Chen, CM"}}, {"af", {"Chen, CM"}}, {"em", {"chaomei.chen@cis.drexel.edu"}}}}}},
    {"tr-wos-2015-philosophy-2.txt",
     {{2,
       {{"ti", "Physical process theories and token-probabilistic causation"}, {"so", "ERKENNTNIS"}},
       {{"au", {"Kim, S"}}, {"af", {"Kim, S"}}}}}},
};

// The abstract of the first record of tr-wos-2015-philosophy-2.txt: one
// export line of 714 characters, which the pre-pass cuts into 8 pieces.
const std::string philosophy_abstract_start = "It is often argued that if a mental property supervenes on a physical";
// Together with the 714-character size, the start and end checks show that the eight pieces come
// back as one value with nothing added at the cuts.
const std::string philosophy_abstract_end = "reductionism about the causal efficacy of the mental property doesn't follow.";

// The expectations come from read_pass2 over the raw export lines. The import is asked to run
// through "pass2", and its list tables and core fields are then compared row by row.
TEST_P(RealExport, Pass2FieldsAndLists) {
    const std::string name = GetParam();
    if (name.empty()) GTEST_SKIP() << "no shared exports at " << wos_dir << ": skipped";
    const fs::path source = wos_dir / name;
    const Pass2Reading expected = read_pass2(export_lines(source));

    ImportRuntime t;
    fs::create_symlink(source, "data.txt");
    isi::run_phases(t.rt, "pass2");
    t.rt.clear_all();
    // alert_text() is printed only if the check fails, so the messages explain any unexpected
    // alert.
    EXPECT_TRUE(t.alerts.empty()) << t.alert_text();

    // The lists: counts first, then every row.
    for (const auto& [tag, table] : list_tags) {
        // All three tables are read through the same columns, so a list value sits in au and its
        // position in aunr, in the same order as the rows read_pass2 builds.
        const auto rows = read_rows(t.rt.con, table + ".dbf", {"nr", "au", "aunr"});
        const auto want = expected.lists.find(table);
        const std::vector<Row> none;
        // A table that the export never fills is compared against the empty `none`, so it must
        // have no rows.
        const std::vector<Row>& w = want == expected.lists.end() ? none : want->second;
        EXPECT_EQ(rows.size(), w.size()) << table << ": rows against the export's " << tag << "lines";
        std::size_t differ = 0;
        // Only the common prefix is compared; a difference in length is already reported just
        // above.
        for (std::size_t i = 0; i < std::min(rows.size(), w.size()); ++i)
            if (rows[i] != w[i] && differ++ < 3)
                ADD_FAILURE() << table << " row " << i + 1 << ": " << ::testing::PrintToString(rows[i]) << ", export "
                              << ::testing::PrintToString(w[i]);
        EXPECT_EQ(differ, 0u) << table;
    }

    // The joined fields and the abstract of every record; none holds the
    // cut marker.
    rt::Table core(t.rt.con);
    ASSERT_TRUE(core.open("core.dbf"));
    // This ASSERT keeps the recno() - 1 index into expected.records in range.
    ASSERT_EQ(core.reccount(), expected.records.size());
    std::size_t differ = 0, marked = 0, abstracts = 0;
    for (core.go_top(); !core.eof(); core.skip(1)) {
        // Core rows and export records are matched by position: record number n pairs with
        // expected.records[n - 1].
        const auto& record = expected.records[core.recno() - 1];
        for (const JoinedTag& j : joined_tags) {
            const rt::Fld f = core.field(j.field);
            // Fixed-width fields are trimmed on the right to match the cut expectations; the memo
            // is compared exactly as stored.
            const std::string got = j.width ? rt::trim_right(core.str(f)) : core.memo(f);
            const auto e = record.find(j.field);
            // A tag missing from the record is expected to be stored as an empty value.
            const std::string want = e == record.end() ? "" : e->second;
            if (got != want && differ++ < 3)
                ADD_FAILURE() << "core row " << core.recno() << " " << j.field << ":\n  " << got << "\nexport:\n  "
                              << want;
            if (rt::contains(got, "|||") && marked++ < 3)
                ADD_FAILURE() << "core row " << core.recno() << " " << j.field << " holds the cut marker";
            // Counts the records whose abstract came back non-empty, to compare with the records
            // that have an ab entry in the reading.
            if (!j.width && !got.empty()) ++abstracts;
        }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(marked, 0u);
    std::size_t export_abstracts = 0;
    for (const auto& record : expected.records) export_abstracts += record.count("ab");
    EXPECT_EQ(abstracts, export_abstracts);
    core.close();

    // This export's first record has one abstract line far longer than a pre-pass chunk, so its
    // memo shows whether the pieces were joined back together exactly.
    if (name == "tr-wos-2015-philosophy-2.txt") {
        // The table was closed above, so it is opened again for this single memo read.
        ASSERT_TRUE(core.open("core.dbf"));
        const std::string ab = core.memo(core.field("ab"));
        EXPECT_EQ(ab.size(), 714u);
        EXPECT_TRUE(ab.starts_with(philosophy_abstract_start)) << ab;
        EXPECT_TRUE(ab.ends_with(philosophy_abstract_end)) << ab;
        core.close();
    }

    const auto hand = pass2_by_hand.find(name);
    if (hand == pass2_by_hand.end()) return;
    for (const Pass2ByHand& h : hand->second) {
        // The key uses the same "n" form that read_pass2 and the nr column use.
        const std::string key = "n" + std::to_string(h.record);
        std::vector<std::string> names;
        for (const auto& [field, value] : h.fields) names.push_back(field);
        // As in the first test, the columns come back in the order of h.fields, so index i matches
        // h.fields[i].
        const auto rows = read_rows(t.rt.con, "core.dbf", names);
        ASSERT_GE(rows.size(), h.record);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(rows[h.record - 1][i], h.fields[i].second) << key << " field " << names[i];
        for (const auto& [table, values] : h.lists) {
            std::vector<Row> want, got;
            // The expected rows carry this record's key, the value and its position from 1.
            for (std::size_t k = 0; k < values.size(); ++k) want.push_back({key, values[k], std::to_string(k + 1)});
            // Filtering by nr keeps this record's rows in table order, so they must equal the hand
            // list exactly.
            for (const Row& r : read_rows(t.rt.con, table + ".dbf", {"nr", "au", "aunr"}))
                if (r[0] == key) got.push_back(r);
            EXPECT_EQ(got, want) << key << " " << table;
        }
    }
}

// Turns each file name into a test name: "" becomes "absent" and ".txt" (four characters) is
// dropped. Every character that is not alphanumeric becomes '_', e.g.
// "tr-wos-2015-philosophy-2.txt" gives "tr_wos_2015_philosophy_2".
INSTANTIATE_TEST_SUITE_P(Wos, RealExport, ::testing::ValuesIn(export_files()), [](const auto& info) {
    std::string n = info.param.empty() ? "absent" : info.param.substr(0, info.param.size() - 4);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace
