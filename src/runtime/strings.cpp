// String and number functions. Everything works on bytes; numbers are read and
// written with std::from_chars / std::to_chars, which ignore the locale (the
// curses console may set one, and a decimal comma must never leak in here).
#include "runtime/strings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace rt {

std::string substr(std::string_view s, long start, long count) {
    const long len = static_cast<long>(s.size());
    if (count != to_end && count <= 0) return {};
    if (start < 0) start = len + 1 + start;  // -1 is the last byte
    if (start < 1) start = 1;
    if (start > len) return {};
    const long avail = len - start + 1;
    const long n = (count == to_end) ? avail : std::min(count, avail);
    return std::string(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

long pos(std::string_view needle, std::string_view hay) {
    if (needle.empty()) return 0;
    const auto at = hay.find(needle);
    return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

long last_pos(std::string_view needle, std::string_view hay) {
    if (needle.empty()) return 0;
    // The texts searched are mostly table fields full of fill blanks: a
    // needle that ends above the blank ends before them.
    if (needle.back() != ' ') hay = trim_right_view(hay);
    if (needle.size() > hay.size()) return 0;
    // Not rfind: it calls memcmp at every position. A position is compared
    // only where its first byte matches.
    for (std::size_t at = hay.size() - needle.size() + 1; at-- > 0;) {
        if (hay[at] == needle[0] && hay.substr(at, needle.size()) == needle) return static_cast<long>(at) + 1;
    }
    return 0;
}

bool contains(std::string_view hay, std::string_view needle) {
    return pos(needle, hay) != 0;
}

std::string_view trim_right_view(std::string_view s) {
    // Table fields end in long runs of fill blanks: test 32 bytes at a time,
    // then eight.
    constexpr std::uint64_t eight_blanks = 0x2020202020202020ULL;
    std::size_t end = s.size();
    while (end >= 32) {
        std::uint64_t w[4];
        std::memcpy(w, s.data() + end - 32, 32);
        if (((w[0] ^ eight_blanks) | (w[1] ^ eight_blanks) | (w[2] ^ eight_blanks) | (w[3] ^ eight_blanks)) != 0) break;
        end -= 32;
    }
    while (end >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + end - 8, 8);
        if (word != eight_blanks) break;
        end -= 8;
    }
    while (end > 0 && s[end - 1] == ' ') --end;
    return s.substr(0, end);
}

std::string trim_right(std::string_view s) { return std::string(trim_right_view(s)); }

std::string trim_left(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size() && s[begin] == ' ') ++begin;
    return std::string(s.substr(begin));
}

std::string trim_both(std::string_view s) {
    s = trim_right_view(s);
    std::size_t begin = 0;
    while (begin < s.size() && s[begin] == ' ') ++begin;
    return std::string(s.substr(begin));
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (;;) {
        const auto hit = s.find(from, at);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(s.substr(at));
    return out;
}

std::string blanks(long n) {
    return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : std::string();
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading number of a text: where its unsigned part lies and its sign.
// `begin == end` when there is none.
struct LeadingNumber {
    std::size_t begin = 0, end = 0;
    bool negative = false;
};

LeadingNumber scan_number(std::string_view s) {
    LeadingNumber n;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        n.negative = s[i] == '-';
        ++i;
    }
    const std::size_t begin = i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        std::size_t j = i + 1, frac = 0;
        while (j < s.size() && is_digit(s[j])) ++j, ++frac;
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0) return LeadingNumber{};
    // The exponent counts only when at least one digit follows: "1e" is 1.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && is_digit(s[j])) {
            while (j < s.size() && is_digit(s[j])) ++j;
            i = j;
        }
    }
    n.begin = begin;
    n.end = i;
    return n;
}

// Overflow and underflow are rare; strtod_l in the C locale gives the
// standard answers there (infinity, zero or a subnormal).
double parse_out_of_range(std::string_view digits) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string copy(digits);
    return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Largest number of decimals honoured; a double has no nonzero digit beyond
// about 1074 decimals, and nothing in the program asks for more than a few.
constexpr int kMaxDecimals = 340;
// 309 integer digits, sign, point and the decimals.
constexpr std::size_t kFixedBuffer = 320 + kMaxDecimals;

void round_digits_away(char* first, char*& last) {
    // Adds one unit in the last place of a digit string (sign and point kept).
    char* p = last;
    while (p != first) {
        --p;
        if (*p == '.') continue;
        if (*p == '-') { ++p; break; }
        if (*p != '9') { ++*p; return; }
        *p = '0';
    }
    // Every digit carried over: a new leading 1 after the sign.
    std::memmove(p + 1, p, static_cast<std::size_t>(last - p));
    *p = '1';
    ++last;
}

// Writes `value` with `dec` decimals, rounded half away from zero on its
// exact decimal value, without a minus sign when every digit is zero.
// Returns the length, 0 when the value is not finite.
std::size_t format_fixed(double value, int dec, char* buf) {
    if (!std::isfinite(value)) return 0;
    dec = std::clamp(dec, 0, kMaxDecimals);
    char* const end_of_buf = buf + kFixedBuffer;
    // A tie at `dec` decimals means |value| * 10^dec ends in exactly .5, which
    // for a binary fraction is |value| * 2^(dec+1) being an odd integer.
    const double scaled = std::ldexp(std::fabs(value), dec + 1);
    const bool tie = std::isfinite(scaled) && scaled == std::floor(scaled) &&
                     std::fmod(scaled, 2.0) == 1.0;
    char* last;
    if (tie) {
        // The expansion ends at dec+1 digits with a 5: print it exactly, drop
        // the 5 and round the magnitude up by hand (to_chars rounds ties to even).
        auto r = std::to_chars(buf, end_of_buf, value, std::chars_format::fixed, dec + 1);
        if (r.ec != std::errc()) return 0;
        last = r.ptr - 1;
        if (dec == 0) --last;  // the point goes too
        round_digits_away(buf, last);
    } else {
        auto r = std::to_chars(buf, end_of_buf, value, std::chars_format::fixed, dec);
        if (r.ec != std::errc()) return 0;
        last = r.ptr;
    }
    if (buf[0] == '-' && std::all_of(buf + 1, last, [](char c) { return c == '0' || c == '.'; })) {
        std::memmove(buf, buf + 1, static_cast<std::size_t>(last - buf - 1));
        --last;
    }
    return static_cast<std::size_t>(last - buf);
}

}  // namespace

double to_number(std::string_view s) {
    const LeadingNumber n = scan_number(s);
    if (n.begin == n.end) return 0.0;
    const std::string_view digits = s.substr(n.begin, n.end - n.begin);
    double value = 0.0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) value = parse_out_of_range(digits);
    else if (r.ec != std::errc()) return 0.0;
    if (value == 0.0) return 0.0;  // "-0" reads as plain zero
    return n.negative ? -value : value;
}

std::string fitting_number_text(double value, int width, int dec) {
    if (width <= 0) return {};
    char buf[kFixedBuffer];
    const std::size_t len = format_fixed(value, dec, buf);
    if (len == 0 || len > static_cast<std::size_t>(width)) return {};
    std::string out(static_cast<std::size_t>(width), ' ');
    std::memcpy(out.data() + (width - len), buf, len);
    return out;
}

std::string number_text(double value, int width, int dec) {
    std::string out = fitting_number_text(value, width, dec);
    if (out.empty() && width > 0) out.assign(static_cast<std::size_t>(width), '*');
    return out;
}

std::string number_text_trim(double value, int width, int dec) {
    return trim_left(number_text(value, width, dec));
}

std::string whole_text(long long value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

}  // namespace rt
