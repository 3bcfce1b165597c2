// String and number functions with the runtime's rules. Text is bytes:
// nothing here looks at a locale.
#pragma once
#include <climits>
#include <string>
#include <string_view>

namespace rt {

// Count meaning "to the end of the text". Not -1: a computed count that comes
// out at -1 must give "" like any other count <= 0.
inline constexpr long to_end = LONG_MIN;
// Substring from 1-based `start`, `count` bytes (to_end: to the end).
// A start beyond the end gives ""; a negative start counts from the end
// and a start before the first byte is taken as the first; count <= 0 gives "".
std::string substr(std::string_view s, long start, long count = to_end);

// 1-based position of the first / last occurrence of `needle` in `hay`, 0 when
// absent. The empty needle occurs nowhere.
long pos(std::string_view needle, std::string_view hay);
long last_pos(std::string_view needle, std::string_view hay);
// True when `needle` occurs in `hay` (the empty needle never does).
bool contains(std::string_view hay, std::string_view needle);

// Trimming removes blanks (code 32) only.
std::string trim_right(std::string_view s);
// The same without a copy: a view of `s` without its trailing blanks.
std::string_view trim_right_view(std::string_view s);
std::string trim_left(std::string_view s);
std::string trim_both(std::string_view s);

// True when the first byte of `s` is above the blank (code 32); false for
// the empty text and for one that begins with a blank or a control byte.
inline bool begins_above_blank(std::string_view s) { return !s.empty() && static_cast<unsigned char>(s[0]) > ' '; }

// Case changes touch A-Z / a-z only.
inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string upper(std::string_view s);
std::string lower(std::string_view s);   // kept for the batch file

// Replaces every occurrence of `from` (non-empty) by `to`, scanning from the left.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string blanks(long n);

// Text to number: skips leading blanks and tabs, reads an optional sign,
// digits, an optional point with digits and an optional exponent; the value of
// that leading number, 0 when the text begins with none ("V41" -> 0, "12AB" -> 12).
double to_number(std::string_view s);
// Number to text right-aligned in `width` with `dec` decimals, rounded half
// away from zero; `width` asterisks when it does not fit.
std::string number_text(double value, int width, int dec);
// The same, but empty when the value does not fit (its text is wider than
// `width`, or it is not finite): the one rule of whether a number fits a
// numeric field, which the table's store follows.
std::string fitting_number_text(double value, int width, int dec);
// As number_text, leading blanks removed (how numbers are written into text).
std::string number_text_trim(double value, int width, int dec);
// Whole-number text, no blanks ("n" + whole_text(12) == "n12").
std::string whole_text(long long value);

}  // namespace rt
