#include "Fraction.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace tidefin {

int CompareQ(Fraction a, Fraction b) {
  if ((a.num == 0 && a.den == 0) || (b.num == 0 && b.den == 0)) return INT_MIN;
  // Compare a.num/a.den with b.num/b.den by cross multiplication, minding the signs of the
  // denominators (a zero denominator stands for an infinity of the numerator's sign).
  const auto side = [](Fraction q) -> int {
    return q.den == 0 ? (q.num > 0 ? 1 : -1) : 0;
  };
  const int ia = side(a), ib = side(b);
  if (ia || ib) return ia == ib ? 0 : (ia < ib ? -1 : 1);
  const __int128 l = static_cast<__int128>(a.num) * b.den;
  const __int128 r = static_cast<__int128>(b.num) * a.den;
  const int sign = ((a.den < 0) != (b.den < 0)) ? -1 : 1;
  if (l == r) return 0;
  return (l < r ? -1 : 1) * sign;
}

double Q2D(Fraction q) { return q.num / static_cast<double>(q.den); }

bool ReduceQ(int& out_num, int& out_den, int64_t num, int64_t den, int64_t max) {
  const bool negative = (num < 0) != (den < 0);
  uint64_t n = num < 0 ? 0 - static_cast<uint64_t>(num) : static_cast<uint64_t>(num);
  uint64_t d = den < 0 ? 0 - static_cast<uint64_t>(den) : static_cast<uint64_t>(den);
  const uint64_t limit = max < 0 ? 0 : static_cast<uint64_t>(max);
  // Lowest terms; a zero term makes the other one 1 (0/5 is 0/1, 5/0 is 1/0), 0/0 stays.
  if (const uint64_t g = std::gcd(n, d)) {
    n /= g;
    d /= g;
  }
  uint64_t p = n, q = d;
  bool exact = true;
  if (n > limit || d > limit) {
    // Walk the continued fraction of n/d, keeping the last two convergents p1/q1 and p0/q0
    // (starting from 1/0 and 0/1). At the first convergent that would exceed the limit, take
    // the largest semiconvergent (t*p1+p0)/(t*q1+q0) within the limit when it is strictly closer
    // to n/d than p1/q1. With a the complete quotient rest_n/rest_d at that step, it is closer
    // exactly when a*q1 < 2*t*q1 + q0.
    using u128 = unsigned __int128;
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    uint64_t rest_n = n, rest_d = d;
    while (rest_d) {
      const uint64_t a = rest_n / rest_d;
      const u128 p2 = static_cast<u128>(a) * p1 + p0;
      const u128 q2 = static_cast<u128>(a) * q1 + q0;
      if (p2 > limit || q2 > limit) {
        uint64_t t = a;
        if (p1) t = std::min<uint64_t>(t, (limit - p0) / p1);
        if (q1) t = std::min<uint64_t>(t, (limit - q0) / q1);
        if (static_cast<u128>(rest_n) * q1 < static_cast<u128>(rest_d) * (2 * static_cast<u128>(t) * q1 + q0)) {
          p1 = t * p1 + p0;
          q1 = t * q1 + q0;
        }
        exact = false;
        break;
      }
      p0 = p1;
      q0 = q1;
      p1 = static_cast<uint64_t>(p2);
      q1 = static_cast<uint64_t>(q2);
      const uint64_t next = rest_n - a * rest_d;
      rest_n = rest_d;
      rest_d = next;
    }
    p = p1;
    q = q1;
  }
  out_num = static_cast<int>(negative ? -static_cast<int64_t>(p) : static_cast<int64_t>(p));
  out_den = static_cast<int>(q);
  return exact;
}

Fraction D2Q(double d, int max) {
  if (std::isnan(d)) return Fraction{0, 0};
  // Beyond what a 32-bit numerator can come near: an infinity of the value's sign.
  if (std::fabs(d) > static_cast<double>(INT_MAX) + 3) return Fraction{d < 0 ? -1 : 1, 0};
  // Scale d by a power of two that keeps d * den within 63 bits, round to an integer, reduce.
  int e = 0;
  std::frexp(d, &e);
  const int shift = 62 - std::max(e - 1, 0);
  const double den = std::ldexp(1.0, shift);
  const int64_t scaled = static_cast<int64_t>(std::floor(d * den + 0.5));
  Fraction r;
  ReduceQ(r.num, r.den, scaled, int64_t{1} << shift, max);
  // A limit too small to express d at all: fall back to the widest fraction.
  if ((!r.num || !r.den) && d != 0 && max > 0 && max < INT_MAX)
    ReduceQ(r.num, r.den, scaled, int64_t{1} << shift, INT_MAX);
  return r;
}

}  // namespace tidefin
