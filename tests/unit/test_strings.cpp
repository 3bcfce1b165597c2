// String and number functions: tables of cases with the runtime's rules.
#include "runtime/strings.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Strings, SubstrStartsAndCounts) {
    struct Case { const char* s; long start; long count; const char* want; };
    const Case cases[] = {
        {"abcdef", 2, 3, "bcd"},
        {"abcdef", 1, rt::to_end, "abcdef"},
        {"abcdef", 6, rt::to_end, "f"},
        {"abcdef", 7, rt::to_end, ""},           // start beyond the end
        {"abcdef", 2, 100, "bcdef"},            // count past the end
        {"abcdef", -1, rt::to_end, "f"},        // negative: from the end
        {"abcdef", -3, 2, "de"},
        {"abcdef", -6, rt::to_end, "abcdef"},
        {"abcdef", -7, 3, "abc"},               // before the first: the first
        {"ab", -4, 4, "ab"},                    // last four of a shorter text
        {"abcdef", 0, 2, "ab"},
        {"abcdef", 2, 0, ""},
        {"abcdef", 2, -1, ""},                  // a computed count of -1 is empty too
        {"abcdef", 2, -5, ""},
        {"", 1, rt::to_end, ""},
        {"", -1, 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::substr(c.s, c.start, c.count), c.want)
            << "substr(\"" << c.s << "\", " << c.start << ", " << c.count << ")";
    EXPECT_EQ(rt::substr("abcdef", 3), "cdef");  // default count: to the end
    EXPECT_EQ(rt::substr(std::string("a\0b", 3), 2, 1), std::string(1, '\0'));
}

TEST(Strings, PositionsAndContainment) {
    struct Case { const char* needle; const char* hay; long first; long last; };
    const Case cases[] = {
        {"b", "abcb", 2, 4},
        {"aa", "aaa", 1, 2},        // overlapping occurrences
        {"ab", "ab", 1, 1},
        {"x", "abc", 0, 0},
        {"abcd", "abc", 0, 0},      // needle longer than the text
        {"", "abc", 0, 0},          // the empty text occurs nowhere
        {"", "", 0, 0},
        {"B", "abc", 0, 0},         // letter case counts
        {"   ", "A B   C", 4, 4},
        {"ab", "abxyz", 1, 1},      // only at the first byte
        {", ", "a, b, c", 2, 5},
        {"xa", "xxa xxb", 2, 2},    // first byte matches where the rest does not
        {"b", "abcb     ", 2, 4},   // fill blanks after the text
        {"c ", "c c     ", 1, 3},   // a needle ending in a blank reaches into them
        {"  ", "a       ", 2, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::pos(c.needle, c.hay), c.first) << c.needle << " in " << c.hay;
        EXPECT_EQ(rt::last_pos(c.needle, c.hay), c.last) << c.needle << " in " << c.hay;
        EXPECT_EQ(rt::contains(c.hay, c.needle), c.first != 0) << c.needle << " in " << c.hay;
    }
}

TEST(Strings, TrimOnlyBlanks) {
    struct Case { const char* s; const char* right; const char* left; const char* both; };
    const Case cases[] = {
        {"  a b  ", "  a b", "a b  ", "a b"},
        {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},      // tabs stay
        {" \t a \n ", " \t a \n", "\t a \n ", "\t a \n"},
        {"    ", "", "", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::trim_right(c.s), c.right) << '"' << c.s << '"';
        EXPECT_EQ(rt::trim_left(c.s), c.left) << '"' << c.s << '"';
        EXPECT_EQ(rt::trim_both(c.s), c.both) << '"' << c.s << '"';
    }
}

// Trailing blanks are skipped several bytes at a time: every length of text
// and of blank run across those steps, with a tab or other byte just before
// the run, against a byte-by-byte reference.
TEST(Strings, TrimRightAcrossLongBlankRuns) {
    for (const char last : {'x', '\t', '\0', '|'}) {
        for (std::size_t text = 0; text <= 40; ++text) {
            for (std::size_t run = 0; run <= 72; ++run) {
                std::string kept(text, 'a');
                if (text > 0) kept.back() = last;
                const std::string s = kept + std::string(run, ' ');
                std::string reference = s;
                while (!reference.empty() && reference.back() == ' ') reference.pop_back();
                EXPECT_EQ(rt::trim_right_view(s), reference) << text << "+" << run;
                EXPECT_EQ(rt::trim_right(s), reference) << text << "+" << run;
                EXPECT_EQ(rt::trim_both(" " + s), reference) << text << "+" << run;
            }
        }
    }
}

TEST(Strings, CaseChangesOnlyAsciiLetters) {
    // UTF-8 umlauts and Latin-1 bytes pass untouched whatever the locale.
    EXPECT_EQ(rt::upper("Scientometrics [J] \xc3\xa4\xe4 z{"), "SCIENTOMETRICS [J] \xc3\xa4\xe4 Z{");
    EXPECT_EQ(rt::lower("ABC@[`xyz \xc3\x84\xc4 Z"), "abc@[`xyz \xc3\x84\xc4 z");
    EXPECT_EQ(rt::upper(""), "");
}

// The first byte decides, as an unsigned code: bytes above 127 are above
// the blank, control bytes and the blank are not.
TEST(Strings, BeginsAboveBlank) {
    for (const char* yes : {"!", "a b", "\xC3\xA9", "\x7F", ";"}) EXPECT_TRUE(rt::begins_above_blank(yes)) << yes;
    for (const char* no : {"", " a", "\ta", "\x1F", "\x01x"}) EXPECT_FALSE(rt::begins_above_blank(no)) << no;
}

TEST(Strings, ReplaceAllAndBlanks) {
    struct Case { const char* s; const char* from; const char* to; const char* want; };
    const Case cases[] = {
        {"aaa", "aa", "b", "ba"},           // scans from the left, no overlap
        {"a.b.c", ".", "", "abc"},
        {"ab", "a", "aa", "aab"},           // the replacement is not scanned again
        {"abc", "", "x", "abc"},            // empty pattern: unchanged
        {"abc", "abcd", "x", "abc"},
        {"||| x|||", "|||", "", " x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::replace_all(c.s, c.from, c.to), c.want) << c.s;
    EXPECT_EQ(rt::blanks(3), "   ");
    EXPECT_EQ(rt::blanks(0), "");
    EXPECT_EQ(rt::blanks(-2), "");
}

TEST(Numbers, ToNumberReadsTheLeadingNumber) {
    struct Case { const char* s; double want; };
    const Case cases[] = {
        {"V41", 0},
        {"12AB", 12},
        {"2008", 2008},
        {"1e", 1},            // an exponent needs a digit
        {"2e+", 2},
        {"-", 0},
        {"+", 0},
        {".", 0},
        {"", 0},
        {" \t -12.5x", -12.5},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {"12.50", 12.5},
        {"1.5e3", 1500},
        {"1E-2", 0.01},
        {"-.25e1", -2.5},
        {"007", 7},
        {"1,5", 1},           // the comma is no decimal point
        {"- 5", 0},           // no blank between sign and digits
        {"\n5", 0},           // only blanks and tabs are skipped
        {"0x1A", 0},          // no hexadecimal
        {"inf", 0},
        {"nan", 0},
        {"1e-999", 0},
        {"  105 ", 105},
    };
    for (const Case& c : cases) EXPECT_EQ(rt::to_number(c.s), c.want) << '"' << c.s << '"';
    EXPECT_FALSE(std::signbit(rt::to_number("-0"))) << "-0 reads as plain zero";
    EXPECT_EQ(rt::to_number("1e999"), HUGE_VAL);
    EXPECT_EQ(rt::to_number("-1e999"), -HUGE_VAL);
    EXPECT_EQ(rt::to_number(std::string(400, '9') + ".5"), HUGE_VAL);
    EXPECT_EQ(rt::to_number("0." + std::string(30, '0') + "1"), 1e-31);
}

TEST(Numbers, RoundHalfAwayJudgesTheExactValue) {
    struct Case { double value; int dec; double want; };
    const Case cases[] = {
        {0.125, 2, 0.13},    // exact tie: away from zero
        {-0.125, 2, -0.13},
        {0.375, 2, 0.38},
        {0.625, 2, 0.63},    // half-even would give 0.62
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {12.5, 0, 13},
        {0.5, 0, 1},
        {99.5, 0, 100},
        {1.005, 2, 1.0},     // really 1.00499999999999989...
        {0.285, 2, 0.28},    // really 0.28499999999999998...
        {1.45, 1, 1.4},      // really 1.44999999999999995...
        {3.14159, 3, 3.142},
        {-7.0, 2, -7.0},
        {1e300, 2, 1e300},
    };
    // As numbers are written: the text read back is the rounded value.
    for (const Case& c : cases)
        EXPECT_EQ(rt::to_number(rt::number_text_trim(c.value, 400, c.dec)), c.want) << c.value << " at " << c.dec;
    EXPECT_EQ(rt::number_text_trim(-0.4, 4, 0), "0");
}

TEST(Numbers, NumberTextWidthDecimalsAndOverflow) {
    struct Case { double value; int width; int dec; const char* want; };
    const Case cases[] = {
        {0.25, 8, 4, "  0.2500"},
        {1000.0, 8, 4, "********"},         // "1000.0000" needs 9
        {999.99996, 8, 4, "********"},      // overflows only after rounding
        {999.99994, 8, 4, "999.9999"},
        {12, 3, 0, " 12"},
        {12, 2, 0, "12"},
        {123456, 5, 0, "*****"},
        {-1.005, 8, 2, "   -1.00"},         // really -1.00499999...
        {-12.345, 8, 2, "  -12.35"},        // really -12.34500000000000064
        {-1.5, 4, 0, "  -2"},
        {-0.5, 2, 0, "-1"},
        {-0.5, 1, 0, "*"},
        {2.5, 1, 0, "3"},
        {0.125, 6, 2, "  0.13"},
        {-0.001, 5, 2, " 0.00"},            // no minus on a zero
        {-0.0, 4, 1, " 0.0"},
        {-0.004, 1, 0, "0"},
        {0.0049, 5, 2, " 0.00"},
        {0.5, 3, 2, "***"},
        {99.95, 5, 1, "100.0"},             // really 99.950000000000003: rounds up
        {562949953421312.125, 20, 2, "  562949953421312.13"},  // tie above 2^49
        {9.5, 2, 0, "10"},
        {1e20, 25, 0, "    100000000000000000000"},
        {7, 0, 0, ""},
        {NAN, 4, 0, "****"},
        {INFINITY, 3, 1, "***"},
        {-INFINITY, 3, 1, "***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rt::number_text(c.value, c.width, c.dec), c.want)
            << c.value << " width " << c.width << " dec " << c.dec;
    EXPECT_EQ(rt::number_text_trim(0.25, 8, 4), "0.2500");
    EXPECT_EQ(rt::number_text_trim(1000.0, 8, 4), "********");
    EXPECT_EQ(rt::number_text_trim(-3.0, 10, 0), "-3");
}

TEST(Numbers, WholeText) {
    EXPECT_EQ("n" + rt::whole_text(12), "n12");
    EXPECT_EQ(rt::whole_text(0), "0");
    EXPECT_EQ(rt::whole_text(-7), "-7");
    EXPECT_EQ(rt::whole_text(LLONG_MIN), "-9223372036854775808");
}

// Reference: glibc prints the exact decimal expansion of a double; round
// that digit string half away from zero by hand.
std::string reference_fixed(double v, int dec) {
    char buf[1400];
    std::snprintf(buf, sizeof buf, "%.1100f", v);
    std::string s = buf;
    const bool neg = s[0] == '-';
    if (neg) s.erase(0, 1);
    const auto point = s.find('.');
    std::string digits = s.substr(0, point) + s.substr(point + 1, dec);
    const char next = s[point + 1 + dec];
    if (next >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i < 0) digits.insert(digits.begin(), '1');
        else ++digits[i];
    }
    std::string out = digits.substr(0, digits.size() - dec);
    if (dec > 0) out += "." + digits.substr(digits.size() - dec);
    if (neg && out.find_first_not_of("0.") != std::string::npos) out.insert(0, "-");
    return out;
}

TEST(Numbers, NumberTextAgreesWithExactExpansion) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::mt19937_64 gen(20240601);
    std::uniform_int_distribution<int> dec_dist(0, 6);
    std::uniform_real_distribution<double> real(-2000.0, 2000.0);
    std::uniform_int_distribution<long long> ticks(-4000000, 4000000);
    for (int i = 0; i < 20000; ++i) {
        const int dec = dec_dist(gen);
        // Half the values are multiples of 1/64: many exact ties.
        const double v = (i % 2) ? real(gen) : static_cast<double>(ticks(gen)) / 64.0;
        ASSERT_EQ(rt::number_text_trim(v, 300, dec), reference_fixed(v, dec))
            << "value " << v << " dec " << dec;
    }
}

TEST(Numbers, LocaleDoesNotLeakIn) {
    // The curses console may switch locales; a decimal comma must not appear.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    const char* chosen = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) { chosen = n; break; }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma installed";
    const double read = rt::to_number("1.5");
    const std::string text = rt::number_text(2.25, 6, 2);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(read, 1.5);
    EXPECT_EQ(text, "  2.25");
}

}  // namespace
