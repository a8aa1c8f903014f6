/*
 * Shared text and number helpers: assertion failures raised as AssertionError, hour:minute:second
 * text, half-to-even rounding, ASCII case-insensitive comparison, trimming, and whole-text integer
 * parsing in decimal or "$"/"0x" hexadecimal notation.
 */
#include "Text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "Error.h"

namespace tidefin {

void FailAssertion(const char* unit, const std::string& what) {
  throw AssertionError(fmt::format("Assertion failed: {} ({})", what, unit));
}

std::string FormatHMS(int64_t seconds) {
  return fmt::format("{}:{}:{}", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

int64_t RoundHalfEven(double x) {
  if (!std::isfinite(x)) return 0;
  const double r = std::nearbyint(x);  // default rounding mode: to nearest, ties to even
  // The limits are plus and minus 2^63: the lower one itself fits in int64_t, anything at or above
  // the upper one does not, so out-of-range values give 0 instead of an undefined conversion.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return 0;
  return static_cast<int64_t>(r);
}

// Only ASCII letters fold; bytes above 127 must match exactly.
static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

// Everything at or below a space counts as blank, control characters included.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Worked: "-$1F" sets negative, strips "$", parses "1F" in base 16 to 31 and stores -31; "0x" with
// no digits leaves an empty text and fails.
bool TextToInt64(std::string_view s, int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // One sign only: from_chars would take a second one ("--5").
  if (s.empty() || s[0] == '-' || s[0] == '+') return false;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace tidefin
