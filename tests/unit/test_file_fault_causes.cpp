// The alert about files that cannot be made or written comes once per
// cause: once per file, and once for all files that a folder that may not be
// written or a disk without room stops.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/alert.hpp"
#include "scratch.hpp"

namespace {

struct Fault {
    const char* file;
    int err;
};

struct Case {
    const char* what;
    std::vector<Fault> faults;
    std::vector<std::string> alerted;   // the files named, in order
};

TEST(FileFaultCauses, OneAlertPerCause) {
    const Case cases[] = {
        {"the same file twice", {{"a.dbf", EIO}, {"a.dbf", ENOSPC}}, {"a.dbf"}},
        {"faults of the files themselves", {{"a.dbf", 0}, {"b.dbf", EIO}, {"c.dbf", ENOENT}}, {"a.dbf", "b.dbf", "c.dbf"}},
        {"a full disk", {{"a.dbf", ENOSPC}, {"b.txt", ENOSPC}, {"c.idx", EDQUOT}}, {"a.dbf"}},
        {"a file-size limit counts as no room", {{"a.dbf", EFBIG}, {"b.dbf", ENOSPC}}, {"a.dbf"}},
        {"a folder that may not be written",
         {{"data2.txt", EROFS}, {"temp.dbf", EACCES}, {"Rao.txt", EPERM}}, {"data2.txt"}},
        {"two causes, each told once",
         {{"a.dbf", EACCES}, {"b.dbf", ENOSPC}, {"c.dbf", EROFS}, {"d.dbf", ENOSPC}, {"e.dbf", 0}},
         {"a.dbf", "b.dbf", "e.dbf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::RecordingAlerter alerts;
        for (const Fault& f : c.faults) rt::raise_file_fault(alerts, {"Cannot write", f.file}, f.err);
        std::vector<std::string> named;
        for (const rt::Problem& p : alerts.problems) named.push_back(p.file);
        EXPECT_EQ(named, c.alerted);
        // Every file stopped counts as unusable, told or not.
        for (const Fault& f : c.faults) EXPECT_TRUE(alerts.unusable(f.file)) << f.file;
    }
}

}  // namespace
