// Cited-journal cleaning: cuts the names of `cr` at three blanks, deletes
// volume numbers, names below "A" (digits excepted) and names cited once,
// and copies what is left to `cr1` in name order.
#include <string>
#include <string_view>

#include "isi/record_tables.hpp"
#include "runtime/files.hpp"
#include "runtime/strings.hpp"
#include "vantorel/steps.hpp"

namespace vantorel {

namespace {

// The jcr order: the cited journal exactly as stored, case included.
// Without the field the keys are blank at the field's usual width.
void index_by_journal(rt::Table& t, rt::Fld journalcr) {
    if (journalcr.valid()) t.index_on("jcr", journalcr);
    else t.index_on("jcr", [](const rt::Table&) { return std::string(); }, 40);
}

unsigned char first_code(std::string_view name) {
    return name.empty() ? 0 : static_cast<unsigned char>(name[0]);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// "V" and a digit 1-9 (a second character whose number is above 0): a
// volume number taken for a journal.
bool is_volume(std::string_view name) {
    return name.size() >= 2 && name[0] == 'V' && name[1] >= '1' && name[1] <= '9';
}

// The cleaning proper, on `cr` open in the current area; its survivors go
// to cr1.dbf.
void clean(rt::Table& cr) {
    const rt::Fld journalcr = cr.field("journalcr");

    // Every record recalled, and the cut pass, in one walk in record order.
    cr.go_top();
    while (!cr.eof()) {
        cr.recall();
        // Read where the record lies; the cut value is a copy, made before it
        // is stored.
        const std::string_view name = cr.view(journalcr);
        const std::string_view cut = isi::cut_journal(name);
        if (cut.size() < name.size()) cr.replace(journalcr, std::string(cut));
        if (is_volume(cr.view(journalcr))) cr.del();
        cr.skip();
    }

    cr.go_top();
    index_by_journal(cr, journalcr);
    // From here the name at hand is the record's field, walked in jcr
    // order. The name is a view, valid until the record changes.
    auto name = [&cr, journalcr]() { return cr.view(journalcr); };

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
        const std::string vjcr(name());   // kept while the table moves on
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
}

}  // namespace

void clean_journals(rt::Runtime& rt) {
    rt::Table& cr = open_in(rt, cr_area, "cr");
    if (cr.is_open()) {
        clean(cr);
    } else {
        // Only an import given up at its retry prompt leaves no cr.dbf (a
        // damaged one, or one the import could not make, has had its alert).
        // The overlay goes on with no cited journal, and a cr1.dbf of an
        // earlier run goes.
        if (!rt::file_exists("cr.dbf"))
            rt::raise_file_fault(rt.con, {"The import was given up and no earlier run left a cr.dbf: "
                                          "there are no cited journals to count",
                                          "cr.dbf"});
        // One that cannot be made has had its alert; it is read as empty below.
        static_cast<void>(rt::Table::create(rt.con, "cr1.dbf", isi::record_table_layout("cr")));
    }

    rt::Table& cr1 = open_in(rt, cr_area, "cr1");
    // A cr1.dbf that could not be written has had its alert; it reads as empty.
    if (cr1.is_open()) index_by_journal(cr1, cr1.find_field("journalcr"));
}

}  // namespace vantorel
