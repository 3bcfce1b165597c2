// Phase 3: every line of "data2.txt" becomes one row of the line table
// `data`: the line's first three characters (its tag) in `fieldn`, the rest
// in `data`.
//
// Dealing the line out over the fields (`data` 210, `fieldn` 3) and then
// moving the tag from `data` to `fieldn` gives the same row as splitting the
// line at its third character directly, so one pass over the file does it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "isi/phases.hpp"
#include "runtime/files.hpp"

namespace isi {

namespace {

constexpr std::size_t tag_width = 3;
constexpr std::size_t data_width = 210;
constexpr std::size_t line_width = data_width + tag_width;   // the rest is dropped

bool line_end_char(char c) { return c == '\r' || c == '\n' || c == '\x1a'; }

// Reads the lines of a file through a large buffer. A line ends at LF; the
// CR, LF and SUB characters at its end are not part of it; a last line
// without a line break counts. Only the first line_width characters of a
// line are kept, so memory stays flat whatever the file holds.
class LineReader {
public:
    explicit LineReader(rt::LowFile& file) : file_(file), buf_(1 << 16) {}

    bool next(std::string& line) {
        line.clear();
        bool tail_is_line_end = true;   // all bytes beyond line_width are CR/LF/SUB
        bool any = false;
        for (;;) {
            if (pos_ == end_) {
                end_ = file_.read(buf_.data(), buf_.size());
                pos_ = 0;
                if (end_ == 0) break;
            }
            any = true;
            // The rest of the line within the buffer, up to its LF.
            const char* from = buf_.data() + pos_;
            const auto* lf = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
            const std::size_t n = lf ? static_cast<std::size_t>(lf - from) : end_ - pos_;
            const std::size_t take = std::min(n, line_width - std::min(line_width, line.size()));
            line.append(from, take);
            for (std::size_t i = take; i < n && tail_is_line_end; ++i)
                if (!line_end_char(from[i])) tail_is_line_end = false;
            pos_ += n;
            if (lf) {
                ++pos_;
                break;
            }
        }
        if (!any) return false;
        if (tail_is_line_end) {
            while (!line.empty() && line_end_char(line.back())) line.pop_back();
        }
        return true;
    }

private:
    rt::LowFile& file_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
};

}  // namespace

void load_lines(rt::Runtime& rt) {
    rt.select(1);
    rt::Table& data = rt.use("data");
    const rt::Fld fieldn = data.field("fieldn");   // the alert, when `data` is missing
    if (!data.is_open()) return;                    // ignored: nothing to fill
    const rt::Fld datav = data.field("data");

    rt::LowFile file;
    if (!file.open_read("data2.txt")) {
        rt::raise(rt.con, {"Cannot open the file", "data2.txt"});
        return;
    }
    LineReader lines(file);
    std::string line;
    while (lines.next(line)) {
        const std::string_view text(line);
        data.append_blank();
        data.replace(fieldn, text.substr(0, tag_width));
        // Characters 4 to 210: those beyond went to `fieldn` when the line
        // was dealt out, and were replaced by the tag.
        data.replace(datav, text.size() > tag_width ? text.substr(tag_width, data_width - tag_width)
                                                    : std::string_view{});
    }
    file.close();
}

}  // namespace isi
