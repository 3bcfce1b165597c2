/*
 * Builds synthetic bibliographic export text in a tagged-line layout: each record is a run of
 * two-letter tag lines (PT, AU, TI, CR and so on), continuation lines start with three blanks, and
 * every record ends with "ER" and a blank line. A Generator draws every random choice from one
 * seeded splitmix64 state, so the same options always give the same text. It also holds a
 * cumulative weight table over the journal pool, which makes cited journals skewed towards the
 * front of the pool. record() appends one record and calls reference() for each cited reference.
 * write_export streams records to a FILE through a buffer, make_export builds the whole text in
 * memory, and records_for_bytes sizes an export by measuring a sample.
 */
#include "export_generator.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace exportgen {

namespace {

using List = std::vector<std::string>;

// Surnames include spaces, hyphens and apostrophes. The apostrophe and the space are turned into
// '-' when the e-mail line is built.
const List surnames = {
    "Smith",    "Wang",      "Garcia",   "Mueller",  "Kim",       "Nguyen",   "Rossi",     "Tanaka",
    "Johnson",  "Li",        "Martin",   "Schmidt",  "Silva",     "Kowalski", "Dubois",    "Jansen",
    "Petrov",   "Andersson", "Lopez",    "Chen",     "Brown",     "Zhang",    "Yamamoto",  "Novak",
    "Hansen",   "Fischer",   "Moreau",   "Santos",   "Leydesdorff", "Bornmann", "Rafols",  "Porter",
    "Van Eck",  "Waltman",   "Glanzel",  "Moed",     "Egghe",     "Rousseau", "Garfield",  "Price",
    "O'Brien",  "De la Cruz", "Al-Farsi", "Ivanova",  "Kovacs",    "Horvath",  "Lindqvist", "Okafor",
    "Mensah",   "Haddad",    "Cohen",    "Levy",     "Murphy",    "Walsh",    "Fernandez", "Costa",
    "Pereira",  "Sato",      "Suzuki",   "Park",     "Choi",      "Singh",    "Kumar",     "Patel"};

// Given names with a space or hyphen give two initials, e.g. "Jean-Pierre" becomes "JP" and "Jose
// Luis" becomes "JL" in the short author name.
const List given_names = {
    "Anna",   "Peter",  "Maria",   "Jun",     "Wei",    "Elena",  "Thomas",   "Sofia",  "Lars",
    "Ingrid", "Carlos", "Yuki",    "Hyun-Woo", "Amir",  "Fatima", "Olga",     "Pierre", "Giulia",
    "Ismael", "Nadia",  "Joost",   "Ludo",    "Loet",   "Caroline", "Alan",   "Ronald", "Xiaolin",
    "Jose Luis", "Ana Maria", "Jean-Pierre", "Mei",   "Rahul",  "Priya",    "Kwame",  "Ewa"};

// Words drawn by Generator::words to fill titles, keywords and abstracts.
const List words_pool = {
    "the",      "of",        "and",       "in",        "to",         "a",         "for",
    "with",     "on",        "by",        "is",        "are",        "we",        "that",
    "analysis", "network",   "citation",  "journal",   "science",    "research",  "model",
    "data",     "method",    "results",   "based",     "study",      "effect",    "system",
    "diversity", "indicator", "mapping",  "overlay",   "field",      "impact",    "knowledge",
    "interdisciplinary", "structure", "evolution", "measure", "approach", "framework", "using",
    "between",  "these",     "which",     "new",       "two",        "three",     "significant",
    "performance", "development", "application", "evaluation", "distribution", "energy",
    "surface",  "temperature", "polymer", "flow",      "protein",    "cell",      "patients",
    "clinical", "ecosystem", "services",  "landscape", "urban",      "policy",    "innovation",
    "firms",    "regional",  "economic",  "growth",    "learning",   "deep",      "algorithm",
    "optimization", "simulation", "experimental", "numerical", "thermal", "mechanical",
    "spectroscopy", "synthesis", "properties", "composite", "membrane", "silicon", "video",
    "coding",   "traffic",   "safety",    "crash",     "risk",       "phenomenology", "ocean",
    "engineering", "structural", "dynamic", "statistical", "regression", "Bayesian", "survey"};

// Subjects are joined after a prefix to make the journal names beyond the leading ones.
const List subjects = {
    "APPL PHYS",  "CHEM PHYS",  "POLYM SCI", "INFORM SCI", "OPER RES",   "ECON",      "MANAGE",
    "ENVIRON SCI", "ECOL",      "BIOL CHEM", "MATER SCI",  "FLUID MECH", "CELL BIOL", "NEUROSCI",
    "PSYCHOL",    "MED",        "COMPUT SCI", "MATH",      "STAT",       "GEOPHYS",   "OCEAN ENG",
    "TRANSP",     "SAF RES",    "HEALTH ECON", "URBAN STUD", "PHILOS",    "SOCIOL",    "EDUC",
    "MICROBIOL",  "IMMUNOL",    "ENERGY",    "CATAL",      "ELECTROCHEM", "OPT",      "ACOUST",
    "ROBOT",      "SIGNAL PROCESS", "IMAGE PROCESS", "MACH LEARN", "DOC"};

// Each prefix ends in a space, so prefix plus subject reads as one name, e.g. "INT J " + "ECON"
// gives "INT J ECON".
const List prefixes = {"J ",      "INT J ",    "ANN ",      "REV ",   "ADV ",     "EUR J ",
                       "AM J ",   "ACTA ",     "CURR OPIN ", "IEEE T ", "P ",      "LETT ",
                       "BRIT J ", "ANNU REV ", "APPL ",     "SCAND J ", "COMMUN ", "NEW J "};

// The most cited journals come first; the pool is filled up with prefix and
// subject combinations in a fixed order.
const List leading_journals = {
    "SCIENTOMETRICS",       "NATURE",        "SCIENCE",         "RES POLICY",  "J INFORMETR",
    "PHYS REV LETT",        "P NATL ACAD SCI USA", "J AM SOC INF SCI TEC", "PLOS ONE", "LANCET",
    "CELL",                 "J DOC",         "ADMIN SCI QUART", "AM ECON REV", "MANAGE SCI",
    "NUCLEIC ACIDS RES",    "J CHEM PHYS",   "MACROMOLECULES",  "ACCIDENT ANAL PREV", "ECOL ECON"};

// Size of the journal pool: the 20 leading names plus combinations until 360 names are held. The
// 18 x 40 = 720 combinations are more than enough.
constexpr std::size_t pool_size = 360;

// Cities, countries and institutions line up: entry k of each is one place.
const List countries = {"Netherlands", "Peoples R China", "Germany", "England", "France", "Japan",
                        "Spain",       "Italy",           "Brazil",  "Belgium", "South Korea", "India",
                        "Canada",      "Sweden",          "Poland",  "Australia"};
// Entry k here is the city of institutions[k] and countries[k]; the non-US address uses one index
// for all three.
const List cities = {"Amsterdam", "Beijing", "Munich", "London",  "Paris", "Tokyo", "Madrid", "Rome",
                     "Sao Paulo", "Leuven",  "Seoul",  "Chennai", "Toronto", "Lund", "Krakow", "Sydney"};
// Aligned with us_institutions by index, like the lists above; used by the 25% US-address branch.
const List us_places = {"Cambridge, MA", "Stanford, CA", "Atlanta, GA", "Bloomington, IN", "Ithaca, NY"};
const List us_institutions = {"Harvard Univ", "Stanford Univ", "Georgia Inst Technol", "Indiana Univ", "Cornell Univ"};
const List institutions = {"Univ Amsterdam", "Tsinghua Univ", "Max Planck Gesell", "UCL",
                           "CNRS",           "Univ Tokyo",    "CSIC",              "Sapienza Univ Rome",
                           "Univ Sao Paulo", "Katholieke Univ Leuven", "Seoul Natl Univ", "Indian Inst Technol",
                           "Univ Toronto",   "Lund Univ",     "Jagiellonian Univ", "Univ Sydney"};
const List departments = {"Dept Commun Sci", "Sch Informat", "Inst Phys", "Dept Chem Engn", "Ctr Sci & Technol Studies",
                          "Dept Econ", "Coll Civil Engn", "Fac Med", "Dept Comp Sci", "Sch Publ Policy"};

// English repeats so that pick() chooses it on 4 of 7 draws.
const List languages = {"English", "English", "English", "English", "German", "French", "Spanish"};
// Article repeats so that it comes up on 3 of 6 draws.
const List doc_types = {"Article", "Article", "Article", "Review", "Proceedings Paper", "Editorial Material"};
const List publishers = {"ELSEVIER SCIENCE BV", "SPRINGER", "WILEY", "TAYLOR & FRANCIS LTD",
                         "AMER CHEMICAL SOC",   "IEEE-INST ELECTRICAL ELECTRONICS ENGINEERS INC"};
const List categories = {"Information Science & Library Science", "Computer Science, Interdisciplinary Applications",
                         "Engineering, Civil", "Polymer Science", "Environmental Sciences", "Economics",
                         "Management", "Physics, Applied", "Philosophy", "Transportation"};
const List months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Keeps the first letter of each space-separated word and lowercases the other capitals, e.g. "J
// CHEM PHYS" becomes "J Chem Phys". Non-letters are left alone but still end the word start.
std::string title_case(const std::string& s) {
    std::string t = s;
    bool start = true;
    for (char& c : t) {
        if (c >= 'A' && c <= 'Z' && !start) c = static_cast<char>(c - 'A' + 'a');
        start = (c == ' ');
    }
    return t;
}

// ASCII-only uppercase; bytes outside a-z pass through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Appends tag, value and a newline. The tags carry their own trailing space, so "ER" with an empty
// value gives a bare "ER" line.
void line(std::string& out, const char* tag, const std::string& value) {
    out += tag;
    out += value;
    out += '\n';
}

// Prefix followed by the decimal number, e.g. ("V", 12) gives "V12".
std::string prefixed(const char* prefix, std::uint64_t v) {
    std::string s(prefix);
    s += std::to_string(v);
    return s;
}

// Left-pads with zeros to `width` and never truncates: (42, 5) gives "00042", and (123456, 4)
// stays "123456".
std::string digits(std::uint64_t v, int width) {
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

}  // namespace

// Built once, on the first call. Index 0 is the most heavily weighted journal in Generator's
// weight table.
const std::vector<std::string>& journal_pool() {
    static const List pool = [] {
        List p = leading_journals;
        std::set<std::string> seen(p.begin(), p.end());
        // A fixed walk over prefix x subject, stepping by a number prime to
        // the product, so neighbouring names differ in both parts.
        const std::size_t combos = prefixes.size() * subjects.size();
        // Stride 241 is coprime with 720, so the walk reaches each combination at most once. It
        // starts at i=0, "J APPL PHYS", then i=241 gives prefix 241%18=7 and subject 241/18=13,
        // "CURR OPIN NEUROSCI". A combination equal to a leading name, such as "J DOC", is dropped
        // by `seen`.
        for (std::size_t k = 0, i = 0; p.size() < pool_size && k < combos; ++k, i = (i + 241) % combos) {
            std::string name = prefixes[i % prefixes.size()] + subjects[i / prefixes.size()];
            if (seen.insert(name).second) p.push_back(name);
        }
        return p;
    }();
    return pool;
}

// Entry i of journal_cdf_ is the running sum of 1/(k+2) up to i, divided by the total. For
// example, the first journal gets weight 1/2 and the second 1/3 before normalising, and the last
// entry ends at 1.
Generator::Generator(const Options& options) : o_(options), state_(options.seed) {
    // Zipf-like weights 1 / (rank + 2): a few journals cited very often, a long tail.
    const std::size_t n = journal_pool().size();
    journal_cdf_.resize(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += 1.0 / static_cast<double>(i + 2);
        journal_cdf_[i] = total;
    }
    for (double& c : journal_cdf_) c /= total;
}

// Each call advances the state by a fixed increment and mixes the result, so the sequence depends
// only on the seed.
std::uint64_t Generator::next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A value in [0, n). For n == 0 it returns 0 without advancing the state.
std::uint64_t Generator::below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }

// Uses the top 53 bits of next(), so the result lies in [0, 1).
double Generator::unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Percent 0 is never true and 100 is always true.
bool Generator::chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

// The list must not be empty, since below(0) yields index 0.
const std::string& Generator::pick(const List& list) { return list[below(list.size())]; }

// Adds whole words until the length reaches min_bytes, so the result can overrun it by up to one
// word. A min_bytes of 0 gives an empty string.
std::string Generator::words(std::size_t min_bytes) {
    std::string s;
    while (s.size() < min_bytes) {
        if (!s.empty()) s += ' ';
        s += pick(words_pool);
    }
    return s;
}

// One capital letter, with a second one 60% of the time.
std::string Generator::initials() {
    std::string s(1, static_cast<char>('A' + below(26)));
    if (chance(60)) s += static_cast<char>('A' + below(26));
    return s;
}

// The first weight-table entry above u picks the journal. The min keeps the index in range if u is
// not below the last entry after rounding.
std::size_t Generator::journal_index() {
    const double u = unit();
    const auto it = std::upper_bound(journal_cdf_.begin(), journal_cdf_.end(), u);
    return std::min<std::size_t>(static_cast<std::size_t>(it - journal_cdf_.begin()), journal_cdf_.size() - 1);
}

std::string Generator::header() const {
    std::string s;
    // The three bytes are the UTF-8 byte-order mark.
    if (o_.bom) s += "\xEF\xBB\xBF";
    if (o_.header) s += "FN Clarivate Analytics Web of Science\nVR 1.0\n";
    return s;
}

std::string Generator::footer() const { return o_.end_line ? "EF\n" : ""; }

// One cited reference: "CR " or three blanks, then the reference; a wrapped
// DOI takes a second line.
void Generator::reference(std::string& out, const std::string& lead) {
    // About 4% of cited journal names come out title-cased instead of in capitals.
    std::string journal = journal_pool()[journal_index()];
    if (chance(4)) journal = title_case(journal);
    const std::string year = std::to_string(1950 + below(75));
    // Older records write the cited author in capitals.
    const std::string& surname = pick(surnames);
    const std::string author = (chance(10) ? upper(surname) : surname) + " " + initials();
    const std::string volume = prefixed("V", 1 + below(120));
    const std::string page = prefixed("P", 1 + below(2000));
    const std::string doi = prefixed("10.", 1000 + below(9000)) + "/" + digits(next() % 100000000, 8);
    // The bands below split `kind` as 3% year-first, 5% book, 2% wrapped DOI, 5% long serial-item
    // DOI, 45% plain DOI, and 40% without a DOI.
    const int kind = static_cast<int>(below(100));

    out += lead;
    if (kind < 3) {   // year first, no author
        out += year + ", " + journal + ", " + volume + ", " + page + "\n";
    } else if (kind < 8) {   // a book: no volume, no page
        out += author + ", " + year + ", " + journal + "\n";
    } else if (kind < 10) {   // the DOI wrapped onto the next line
        // The continuation line starts with three blanks, as every continuation line in the export
        // does.
        out += author + ", " + year + ", " + journal + ", " + volume + ", " + page + ", DOI\n   " + doi + "\n";
    } else if (kind < 15) {   // over 100 bytes: a long serial-item DOI
        // page.substr(1) drops the "P" so the page number sits inside the angle brackets.
        out += author + ", " + year + ", " + journal + ", " + volume + ", " + page + ", DOI 10.1002/(SICI)1097-" +
               digits(below(10000), 4) + "(" + year + digits(1 + below(12), 2) + ")" + std::to_string(below(60)) +
               ":" + std::to_string(1 + below(12)) + "<" + page.substr(1) + "::AID-ASI" +
               std::to_string(1 + below(9)) + ">3.0.CO;2-" + std::to_string(below(10)) + "\n";
    } else if (kind < 60) {
        out += author + ", " + year + ", " + journal + ", " + volume + ", " + page + ", DOI " + doi + "\n";
    } else {
        out += author + ", " + year + ", " + journal + ", " + volume + ", " + page + "\n";
    }
}

// number_ is raised first, so the first record's UT carries 1. The people vector feeds the AU, AF,
// C1, RP and EM lines, and people[0] is read for RP, so o_.authors must be at least 1.
void Generator::record(std::string& out) {
    ++number_;
    struct Person {
        std::string surname, given, short_name;
    };
    std::vector<Person> people;
    for (int i = 0; i < o_.authors; ++i) {
        Person p{pick(surnames), pick(given_names), {}};
        std::string ini;
        // Takes the first letter and every letter that follows a space or hyphen, e.g. "Hyun-Woo"
        // gives "HW".
        for (std::size_t k = 0; k < p.given.size(); ++k)
            if (k == 0 || p.given[k - 1] == ' ' || p.given[k - 1] == '-') ini += p.given[k];
        p.short_name = p.surname + ", " + ini;
        people.push_back(p);
    }
    const std::string source_journal = journal_pool()[below(journal_pool().size())];
    const std::string year = std::to_string(1995 + below(31));

    line(out, "PT ", "J");
    for (int i = 0; i < o_.authors; ++i) line(out, i == 0 ? "AU " : "   ", people[i].short_name);
    for (int i = 0; i < o_.authors; ++i) line(out, i == 0 ? "AF " : "   ", people[i].surname + ", " + people[i].given);
    std::string title = words(60 + below(60));
    title[0] = static_cast<char>(title[0] >= 'a' && title[0] <= 'z' ? title[0] - 'a' + 'A' : title[0]);
    // Splits the title at the first space at or after byte 55 into a TI line and a continuation
    // line. It does this only when text follows that space.
    const std::size_t cut = title.find(' ', 55);
    if (cut != std::string::npos && cut + 1 < title.size()) {
        line(out, "TI ", title.substr(0, cut));
        line(out, "   ", title.substr(cut + 1));
    } else {
        line(out, "TI ", title);
    }
    line(out, "SO ", "JOURNAL OF " + upper(words(10)));
    line(out, "LA ", pick(languages));
    line(out, "DT ", pick(doc_types));
    line(out, "DE ", words(8) + "; " + words(12) + "; " + words(6) + "; " + words(10));
    line(out, "ID ", upper(words(20)) + "; " + upper(words(25)) + "; " + upper(words(15)) + ";");
    line(out, "   ", upper(words(30)) + "; " + upper(words(12)));

    // The abstract: one line of exactly abstract_bytes bytes (when > 0).
    if (o_.abstract_bytes > 0) {
        // words() may overrun, so resize cuts the text to exactly abstract_bytes, possibly
        // mid-word. A space left at the end becomes '.'. The > 0 guard keeps back() and ab[0]
        // valid.
        std::string ab = words(static_cast<std::size_t>(o_.abstract_bytes));
        ab.resize(static_cast<std::size_t>(o_.abstract_bytes));
        if (ab.back() == ' ') ab.back() = '.';
        ab[0] = static_cast<char>(ab[0] >= 'a' && ab[0] <= 'z' ? ab[0] - 'a' + 'A' : ab[0]);
        line(out, "AB ", ab);
    }

    std::string first_address;
    for (int a = 0; a < o_.addresses; ++a) {
        // A bracketed list of a stretch of the authors, then the address.
        const std::size_t from = below(people.size());
        const std::size_t count = 1 + below(people.size() - from);
        std::string list = "[";
        for (std::size_t i = from; i < from + count; ++i) {
            if (i > from) list += "; ";
            list += people[i].surname + ", " + people[i].given;
        }
        list += "] ";
        std::string address;
        if (chance(25)) {
            const std::size_t place = below(us_places.size());
            address = us_institutions[place] + ", " + pick(departments) + ", " + us_places[place] + " " +
                      digits(below(100000), 5) + " USA";
        } else {
            const std::size_t place = below(institutions.size());
            address = institutions[place] + ", " + pick(departments) + ", " + cities[place] + " " +
                      digits(below(1000000), 6) + ", " + countries[place];
        }
        address += ".";
        // The first address is kept for the RP line after the loop.
        if (a == 0) first_address = address;
        line(out, a == 0 ? "C1 " : "   ", list + address);
    }
    line(out, "RP ", people[0].short_name + " (corresponding author), " + first_address);
    std::string mail;
    // Addresses are built for the first two authors at most, joined by "; ".
    for (int i = 0; i < 2 && i < o_.authors; ++i) {
        if (i > 0) mail += "; ";
        std::string m = people[i].given.substr(0, 1) + "." + people[i].surname;
        for (char& c : m)
            if (c == ' ' || c == '\'') c = '-';
        mail += m + "@example.org";
    }
    line(out, "EM ", mail);

    for (int r = 0; r < o_.references; ++r) reference(out, r == 0 ? "CR " : "   ");
    line(out, "NR ", std::to_string(o_.references));
    // exp(unit()*6) lies in [1, about 403.4), so the citation count runs from 0 to 402, with most
    // values small.
    line(out, "TC ", std::to_string(static_cast<long>(std::exp(unit() * 6.0)) - 1));
    line(out, "PU ", pick(publishers));
    line(out, "SN ", digits(below(10000), 4) + "-" + digits(below(10000), 4));
    line(out, "J9 ", source_journal);
    line(out, "PD ", pick(months));
    line(out, "PY ", year);
    line(out, "VL ", std::to_string(1 + below(120)));
    line(out, "IS ", std::to_string(1 + below(12)));
    const std::uint64_t bp = 1 + below(3000);
    const std::uint64_t pages = 2 + below(30);
    line(out, "BP ", std::to_string(bp));
    // The end page is bp + pages - 1, e.g. bp 10 with 5 pages gives 14.
    line(out, "EP ", std::to_string(bp + pages - 1));
    line(out, "PG ", std::to_string(pages));
    const std::string wc = pick(categories);
    line(out, "WC ", wc);
    // The text before the first comma; with no comma, find returns npos and the whole category is
    // used.
    line(out, "SC ", wc.substr(0, wc.find(',')));
    // The modulo applies to seed*1000000 before number_ is added, e.g. seed 3 gives 3000000 +
    // number_, padded to 15 digits.
    line(out, "UT ", "WOS:" + digits(number_ + o_.seed * 1000000ULL % 1000000000000ULL, 15));
    line(out, "ER", "");
    // The blank line separates this record from the next.
    out += '\n';
}

// Keeps the text in memory and writes it out whenever it reaches 1 MiB, then writes the rest with
// the footer. It returns the byte count fwrite reports.
std::uint64_t write_export(std::FILE* f, std::uint64_t records, const Options& options) {
    Generator g(options);
    std::uint64_t written = 0;
    auto put = [&](const std::string& s) { written += std::fwrite(s.data(), 1, s.size(), f); };
    std::string buffer = g.header();
    for (std::uint64_t i = 0; i < records; ++i) {
        g.record(buffer);
        if (buffer.size() >= (1u << 20)) {
            put(buffer);
            buffer.clear();
        }
    }
    buffer += g.footer();
    put(buffer);
    return written;
}

// Reports success only when the stream shows no error after writing and fclose succeeds. A failed
// open returns false before anything is written.
bool write_export_file(const std::string& path, std::uint64_t records, const Options& options) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    write_export(f, records, options);
    const bool write_ok = std::ferror(f) == 0;
    const bool close_ok = std::fclose(f) == 0;
    return write_ok && close_ok;
}

// The same options give the same text as write_export, since both start a fresh Generator and call
// the same methods in the same order.
std::string make_export(std::uint64_t records, const Options& options) {
    Generator g(options);
    std::string s = g.header();
    for (std::uint64_t i = 0; i < records; ++i) g.record(s);
    s += g.footer();
    return s;
}

// Divides the size of a 200-record sample, header and footer included, into `bytes`, rounding to
// the nearest count and never below 1. For example, a 600,000-byte sample gives 3,000 bytes per
// record, so 100,000,000 bytes asks for 33,333 records.
std::uint64_t records_for_bytes(std::uint64_t bytes, const Options& options) {
    constexpr std::uint64_t sample = 200;
    const std::string s = make_export(sample, options);
    const double per_record = static_cast<double>(s.size()) / sample;
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(bytes) / per_record + 0.5));
}

}  // namespace exportgen
