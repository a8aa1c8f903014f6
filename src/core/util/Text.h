#pragma once
// Small shared helpers: time formatting, clamping, colour bytes, rounding, case-insensitive text.
#include <cstdint>
#include <string>
#include <string_view>

namespace tidefin {

// "%d:%d:%d" hours, minutes, seconds without zero padding (3725 -> "1:2:5").
std::string FormatHMS(int64_t seconds);

// low when value < low, otherwise the smaller of value and high.
template <class T>
constexpr T Clamp(T value, T low, T high) {
  if (value < low) return low;
  return value < high ? value : high;
}

// $00BBGGRR -> $RRGGBB: exchanges the lowest and the third byte, drops the highest.
constexpr uint32_t SwapRedBlue(uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

// Rounds to the nearest integer, halves to the even neighbour. A value that is not finite or
// does not fit in 64 bits gives 0.
int64_t RoundHalfEven(double x);

// ASCII case-insensitive comparison, as used for option names, element names and list names.
bool SameText(std::string_view a, std::string_view b);
bool StartsWithText(std::string_view text, std::string_view prefix);
std::string LowerCase(std::string_view s);

std::string Trim(std::string_view s);

// A whole text as an integer in the classic notation: an optional sign, then decimal digits, or
// hexadecimal digits after "$" or "0x". False for anything else (blanks included) or a value
// that does not fit in 64 bits.
bool TextToInt64(std::string_view text, int64_t& out);

}  // namespace tidefin
