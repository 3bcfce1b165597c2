// The pre-pass byte for byte: chunk rules on small fixtures built byte by
// byte, the file phase against the same rules, and its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "import_fixture.hpp"
#include "isi/phases.hpp"
#include "isi/prepass.hpp"

namespace {

using import_test::ImportRuntime;
using testing_support::read_file;
using testing_support::write_file;

std::string rep(char c, std::size_t n) { return std::string(n, c); }
// n text bytes that hold no CR, LF, 0xFE or 0xFF: "TI " and then letters.
std::string text(std::size_t n, char fill = 'a') {
    std::string s = "TI " + std::string(n > 3 ? n - 3 : 0, fill);
    return s.substr(0, n);
}
const std::string CRLF = "\r\n";
const std::string CUT = "|||\r\n   ";   // the marker, a line break, three blanks
const std::string BOM = "\xEF\xBB\xBF";

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Lines of 1 to 98 bytes with CR LF, 1234 bytes in all: no chunk lacks a LF.
std::string short_crlf_lines() {
    std::string s;
    for (std::size_t len = 1; s.size() < 1200; len = len % 90 + 7) s += text(len, 'b') + CRLF;
    s += "ER" + CRLF;
    while (s.size() % 100 == 0) s.insert(0, "X");
    return s;
}

const std::string L150 = text(150, 'c');
const std::string L250 = text(250, 'd');
const std::string T99 = text(99, 'e');
const std::string T98 = text(98, 'f');
const std::string T96 = text(96, 'g');
const std::string T92 = text(92, 'h');

std::vector<Case> cases() {
    return {
        {"crlf_copy", short_crlf_lines(), short_crlf_lines()},
        {"lf_to_crlf", "PT J\nAU X\n\nER\n", "PT J\r\nAU X\r\n\r\nER\r\n"},
        {"line150_at_0", L150 + CRLF + "ER" + CRLF,
         L150.substr(0, 100) + CUT + L150.substr(100) + CRLF + "ER" + CRLF},
        {"line150_at_10", "FN Tests" + CRLF + L150 + CRLF + "ER" + CRLF,
         "FN Tests" + CRLF + L150 + CRLF + "ER" + CRLF},
        {"line250_at_0_cut_twice", L250 + CRLF + "ER" + CRLF,
         L250.substr(0, 100) + CUT + L250.substr(100, 100) + CUT + L250.substr(200) + CRLF + "ER" + CRLF},
        {"line250_at_40_cut_once", text(38, 'z') + CRLF + L250 + CRLF + "ER" + CRLF,
         text(38, 'z') + CRLF + L250.substr(0, 160) + CUT + L250.substr(160) + CRLF + "ER" + CRLF},
        {"chunk_99_bytes_ending_in_cr", T99 + CRLF + "ER" + CRLF, T99 + CUT + CRLF + "ER" + CRLF},
        {"ff_lost_cr_kept_with_lf_in_chunk", "PT J" + CRLF + "\xFF" + T92 + "\r\nER" + CRLF,
         "PT J" + CRLF + T92 + "\r\r\nER" + CRLF},
        {"ff_lost_cr_kept_without_lf", "\xFF" + T98 + "\r\nER" + CRLF, T98 + "\r" + CUT + CRLF + "ER" + CRLF},
        {"fe_ff_removed", "PT \xFE\xFFJ\r\nER\r\n", "PT J\r\nER\r\n"},
        // Whole chunks with LF breaks only: a LF as a chunk's last and first
        // byte, a chunk without one, and a plain chunk after a CR that a
        // chunk's end dropped.
        {"lf_only_whole_chunks", text(99, 'm') + "\n\n" + text(98, 'n') + "\n" + L150 + "\nER\n",
         text(99, 'm') + CRLF + CRLF + text(98, 'n') + CRLF + L150.substr(0, 100) + CUT + L150.substr(100) + CRLF +
             "ER" + CRLF},
        {"plain_chunk_after_dropped_cr", T99 + "\r\n" + text(98, 'u') + "\nER\n",
         T99 + CUT + CRLF + text(98, 'u') + CRLF + "ER" + CRLF},
        // A 0xFE or a lone CR among the last bytes of a chunk with LF breaks.
        {"fe_near_end_of_lf_chunk", text(96, 'v') + "\xFE" + "ab\nER\n", text(96, 'v') + "ab" + CRLF + "ER" + CRLF},
        {"lone_cr_near_end_of_lf_chunk", text(95, 'w') + "\rabc\nER\n", text(95, 'w') + "\rabc" + CRLF + "ER" + CRLF},
        {"cr_cr_lf_kept_as_one_break", "A\r\r\nB\r\n", "A\r\r\nB\r\n"},
        {"empty_file", "", rep(' ', 100) + "|||\r\n"},
        {"file_of_100_bytes", T98 + CRLF, T98 + CRLF + rep(' ', 100) + "|||\r\n"},
        {"file_of_200_bytes", T98 + CRLF + text(98, 'k') + CRLF,
         T98 + CRLF + text(98, 'k') + CRLF + rep(' ', 100) + "|||\r\n"},
        {"last_chunk_EF_without_lf", T98 + CRLF + "EF", T98 + CRLF + "EF" + rep(' ', 98) + "|||\r\n"},
        {"bom_removed", BOM + "PT J\r\nER\r\n", "PT J\r\nER\r\n"},
        // The chunk that lost the mark keeps a CR at its end, and the chunk
        // boundaries stay where they were in the file.
        {"bom_chunk_keeps_end_cr", BOM + T96 + "\r\nER\r\n", T96 + "\r" + CUT + CRLF + "ER" + CRLF},
        {"bom_keeps_chunk_boundaries", BOM + L150 + CRLF, L150.substr(0, 97) + CUT + L150.substr(97) + CRLF},
        {"bom_only_at_file_start", "AB " + BOM + CRLF, "AB " + BOM + CRLF},
        {"bom_in_second_chunk_kept", T98 + CRLF + BOM + "X" + CRLF, T98 + CRLF + BOM + "X" + CRLF},
        {"cr_only_short", "PT J\rAU X\rER\r", "PT J\rAU X\rER\r" + rep(' ', 87) + "|||\r\n"},
        {"cr_only_empty_line_lost", "PT J\r\rER\r", "PT J\rER\r" + rep(' ', 91) + "|||\r\n"},
        // Every chunk is cut; a CR at the end of a full chunk is dropped.
        {"cr_only_long", text(49, 'p') + "\r" + text(49, 'q') + "\r" + text(49, 'r') + "\r" + text(49, 's') + "\rER\r",
         text(49, 'p') + "\r" + text(49, 'q') + CUT + text(49, 'r') + "\r" + text(49, 's') + CUT + "ER\r" +
             rep(' ', 97) + "|||\r\n"},
        {"trailing_blanks_of_last_line_go", "PT J\r\nER   ", "PT J\r\nER"},
    };
}

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PrepassChunks : public ::testing::TestWithParam<Case> {};

TEST_P(PrepassChunks, NormalisesByteForByte) {
    const Case& c = GetParam();
    EXPECT_EQ(isi::normalise(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PrepassChunks, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrepassChunks, ExtraLinesForLengthsOfWholeChunks) {
    // Whatever the content, a length that is a multiple of 100 ends with a
    // line of 100 blanks and the marker.
    for (std::size_t n : {100u, 300u, 1000u}) {
        std::string in;
        while (in.size() < n) in += text(48, 'w') + CRLF;
        in.resize(n);
        const std::string out = isi::normalise(in);
        const std::string tail = rep(' ', 100) + "|||\r\n";
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << n;
    }
}

// A deterministic mix of everything the chunk rules react to.
std::string noisy_input(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    const std::string alphabet = std::string("abc \r\n\r\n\xFF\xFE") + "\x1a|";
    std::string s = BOM;
    while (s.size() < size) {
        const auto len = gen() % 330;
        for (std::size_t i = 0; i < len; ++i) s += (gen() % 8 == 0) ? alphabet[gen() % alphabet.size()] : 'x';
        s += (gen() % 3 == 0) ? "\n" : "\r\n";
    }
    s.resize(size);
    return s;
}

TEST(PrepassFile, WritesWhatTheChunkRulesGiveAcrossReadBuffers) {
    // Larger than the read and write buffers, and not a multiple of them, so
    // chunks straddle every buffer boundary.
    for (std::size_t size : {0u, 99u, 100u, 65536u, 300007u, 400000u}) {
        ImportRuntime run;
        const std::string in = noisy_input(size, static_cast<unsigned>(size));
        write_file("data.txt", in);
        write_file("data2.txt", "old contents that must go");
        isi::prepass(run.rt);
        EXPECT_EQ(read_file("data2.txt"), isi::normalise(in)) << size;
        EXPECT_TRUE(run.alerts.empty()) << size;
        EXPECT_EQ(read_file("data.txt"), in);
    }
}

TEST(PrepassFile, UnreadableExportAlertsAndIgnoreGivesTheEmptyChunk) {
    // A directory passes no file test, but the phase must still not read it
    // as an export; the alert names the file.
    ImportRuntime run;
    std::filesystem::create_directory("data.txt");
    isi::prepass(run.rt);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].file, "data.txt");
    EXPECT_EQ(read_file("data2.txt"), rep(' ', 100) + "|||\r\n");
}

TEST(PrepassFile, OutputThatCannotBeCreatedAlertsOnce) {
    ImportRuntime run;
    write_file("data.txt", "PT J\r\nER\r\n");
    std::filesystem::create_directory("data2.txt");
    std::filesystem::create_directory("data2.txt/keep");   // so it cannot be erased either
    isi::prepass(run.rt);
    ASSERT_EQ(run.alerts.size(), 1u);
    EXPECT_EQ(run.alerts[0].file, "data2.txt");
}

TEST(PrepassFile, AbortAtTheOpenAlertWritesNothing) {
    ImportRuntime run(rt::Choice::Abort);
    write_file("data2.txt", "earlier");
    std::filesystem::create_directory("data.txt");
    EXPECT_THROW(isi::prepass(run.rt), rt::AbortRun);
    EXPECT_EQ(read_file("data2.txt"), "earlier");
}

TEST(PrepassFile, ShortWriteAlertsOnceAndKeepsWhatReachedTheFile) {
    ImportRuntime run;
    const std::string in = noisy_input(500000, 7);
    write_file("data.txt", in);
    {
        testing_support::FileSizeLimit limit(200000);
        ASSERT_TRUE(limit.ok());
        isi::prepass(run.rt);
    }
    ASSERT_EQ(run.alerts.size(), 1u) << "one alert, however many writes fail";
    EXPECT_EQ(run.alerts[0].file, "data2.txt");
    const std::string out = read_file("data2.txt");
    EXPECT_EQ(out.size(), 200000u);
    EXPECT_EQ(out, isi::normalise(in).substr(0, out.size()));
}

TEST(PrepassFile, AbortAtAShortWriteUnwinds) {
    ImportRuntime run(rt::Choice::Abort);
    write_file("data.txt", noisy_input(300000, 3));
    {
        testing_support::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(isi::prepass(run.rt), rt::AbortRun);
    }
    EXPECT_EQ(run.alerts.size(), 1u);
}

}  // namespace
