// Second step of `sc09`: "batch.txt", one line per record with its source,
// year, volume, first page, first author and key, each followed by "|".
#include <string>

#include "isi/record_tables.hpp"
#include "isi/sc09.hpp"
#include "isi/work_areas.hpp"
#include "runtime/strings.hpp"

namespace isi {

void batch_file(rt::Runtime& rt) {
    rt.select(first_author_area);
    rt::Table& au = rt.use("au");
    const rt::Fld au_nr = au.field("nr"), author = au.field("au");
    // Ties keep record order: a record's first row is its first author.
    au.index_on("nr", [au_nr](const rt::Table& t) { return t.str(au_nr); }, record_field_width("au", "nr"));

    rt.con.alternate_file("batch.txt");
    rt.con.alternate(true);

    rt.select(record_area);
    rt::Table& core = rt.use("core");
    const rt::Fld nr = core.field("nr"), so = core.field("so"), j9 = core.field("j9"), py = core.field("py"),
                  vl = core.field("vl"), bp = core.field("bp");
    for (; !core.eof(); core.skip()) {
        // The whole key, trailing blanks too: "n1" never finds "n10".
        const std::string vnr(core.view(nr));
        au.seek(vnr);
        const std::string vau = au.view(au_nr) == vnr ? rt::replace_all(au.view(author), ",", "") : "";
        std::string vso = rt::trim_right(core.view(so));
        if (rt::contains(vso, "&")) vso = rt::trim_right(core.view(j9));

        rt.con.line(rt::lower(vso) + "|" + rt::trim_right(core.view(py)) + "|" + rt::trim_right(core.view(vl)) +
                    "|" + rt::trim_right(core.view(bp)) + "|" + rt::trim_right(rt::lower(vau)) + "|" +
                    rt::trim_right(vnr) + "|");
    }

    rt.con.alternate(false);
    rt.con.alternate_file("");
    rt.clear_all();
}

}  // namespace isi
