#pragma once
// Fractions as the media libraries use them: a numerator and a denominator of 32 bits.
#include <cstdint>

namespace tidefin {

struct Fraction {
  int num = 0;
  int den = 1;
  friend bool operator==(const Fraction&, const Fraction&) = default;
};

// -1, 0 or 1 as a < b, a == b, a > b; INT32_MIN when either is 0/0.
int CompareQ(Fraction a, Fraction b);

double Q2D(Fraction q);

// The fraction nearest to num/den whose terms do not exceed max in magnitude, in lowest terms
// (0/5 gives 0/1, 5/0 gives 1/0). Returns true when the result equals num/den exactly.
bool ReduceQ(int& out_num, int& out_den, int64_t num, int64_t den, int64_t max);

// The fraction nearest to d whose terms do not exceed max. NaN gives 0/0; magnitudes beyond
// what a 32-bit numerator can approach (over INT_MAX + 3), infinities included, give +-1/0.
Fraction D2Q(double d, int max);

}  // namespace tidefin
