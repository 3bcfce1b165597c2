// Cited-journal cleaning: cuts the names of `cr` at three blanks, deletes
// volume numbers, names below "A" (digits excepted) and names cited once,
// and copies what is left to `cr1` in name order.
#include <string>

#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

// The jcr order: the cited journal exactly as stored, case included.
void index_by_journal(rt::Table& t, rt::Fld journalcr) {
    const int width = journalcr.valid() ? t.fields()[journalcr.index].width : 40;
    t.index_on(
        "jcr",
        [journalcr](const rt::Table& r) { return journalcr.valid() ? r.str(journalcr) : std::string(); },
        width);
}

unsigned char first_code(const std::string& name) {
    return name.empty() ? 0 : static_cast<unsigned char>(name[0]);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// "V" and a digit 1-9: a volume number taken for a journal.
bool is_volume(const std::string& name) {
    return rt::substr(name, 1, 1) == "V" && rt::to_number(rt::substr(name, 2, 1)) > 0;
}

}  // namespace

void clean_journals(rt::Runtime& rt) {
    rt.select(1);
    rt::Table& cr = rt.use("cr");
    cr.recall_all();
    const rt::Fld journalcr = cr.field("journalcr");

    // Cut pass, record order.
    cr.go_top();
    while (!cr.eof()) {
        const std::string name = cr.str(journalcr);
        const long p = rt::pos("   ", name);
        if (p > 0) cr.replace(journalcr, rt::substr(name, 1, p));
        if (is_volume(cr.str(journalcr))) cr.del();
        cr.skip();
    }

    cr.go_top();
    index_by_journal(cr, journalcr);
    // From here the name at hand is read from the jcr index, which holds the
    // whole field as stored: the walks in name order then read only the
    // records they delete.
    auto name = [&cr]() { return std::string(cr.key()); };

    // Names below "A", digits excepted; in jcr order they form one block.
    while (!cr.eof()) {
        const unsigned char vcheck = first_code(name());
        if (vcheck >= 'A') {
            cr.skip();
            continue;
        }
        while (!cr.eof() && first_code(name()) < 'A') {
            if (!is_digit(first_code(name()))) cr.del();
            cr.skip();
        }
    }

    // Names cited once: a run of one record is deleted, the last one included.
    cr.go_top();
    while (!cr.eof()) {
        const std::string vjcr = name();
        cr.skip();
        if (name() == vjcr) {
            while (!cr.eof() && name() == vjcr) cr.skip();
        } else {
            cr.skip(-1);
            cr.del();
            cr.skip();
        }
    }

    cr.copy_to("cr1.dbf", [](const rt::Table& r) { return !r.deleted(); });

    rt::Table& cr1 = rt.use("cr1");
    index_by_journal(cr1, cr1.field("journalcr"));
}

}  // namespace vantorel
