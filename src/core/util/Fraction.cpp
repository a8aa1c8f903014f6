#include "Fraction.h"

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
  if (n && d) {
    const uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
  }
  uint64_t p = n, q = d;
  bool exact = true;
  if (n > limit || d > limit) {
    // Walk the continued fraction of n/d; stop at the last convergent within the limit and
    // consider the best semiconvergent after it.
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;  // convergents h/k: (h1/k1) current, (h0/k0) previous
    uint64_t a_num = n, a_den = d;
    while (a_den) {
      const uint64_t x = a_num / a_den;
      const unsigned __int128 h2 = static_cast<unsigned __int128>(x) * h1 + h0;
      const unsigned __int128 k2 = static_cast<unsigned __int128>(x) * k1 + k0;
      if (h2 > limit || k2 > limit) {
        // Largest step t < x that keeps the semiconvergent (t*h1+h0)/(t*k1+k0) within the limit.
        uint64_t t = x;
        if (h1) t = std::min<uint64_t>(t, (limit - h0) / h1);
        if (k1) t = std::min<uint64_t>(t, (limit - k0) / k1);
        // The semiconvergent beats the convergent only when 2t > x, or 2t == x and it is closer.
        if (2 * t >= x && t > 0) {
          const uint64_t sh = t * h1 + h0, sk = t * k1 + k0;
          // Distance |n/d - sh/sk| against |n/d - h1/k1|, compared by cross multiplication.
          const long double target = static_cast<long double>(n) / d;
          const long double e_semi = std::fabs(target - static_cast<long double>(sh) / sk);
          const long double e_conv = k1 ? std::fabs(target - static_cast<long double>(h1) / k1)
                                        : INFINITY;
          if (e_semi < e_conv) {
            h1 = sh;
            k1 = sk;
          }
        }
        break;
      }
      h0 = h1;
      k0 = k1;
      h1 = static_cast<uint64_t>(h2);
      k1 = static_cast<uint64_t>(k2);
      const uint64_t rest = a_num - x * a_den;
      a_num = a_den;
      a_den = rest;
    }
    p = h1;
    q = k1;
    exact = false;
  }
  out_num = static_cast<int>(negative && p ? -static_cast<int64_t>(p) : static_cast<int64_t>(p));
  out_den = static_cast<int>(q);
  return exact;
}

Fraction D2Q(double d, int max) {
  Fraction r;
  if (std::isnan(d)) return Fraction{0, 0};
  if (std::isinf(d)) return Fraction{d < 0 ? -1 : 1, 0};
  const int exponent = std::max(static_cast<int>(std::log(std::fabs(d) + 1e-20) / std::log(2.0)), 0);
  if (exponent > 61) return Fraction{d < 0 ? -1 : 1, 0};
  const int64_t den = int64_t{1} << (61 - exponent);
  const int64_t num = static_cast<int64_t>(std::floor(d * static_cast<double>(den) + 0.5));
  ReduceQ(r.num, r.den, num, den, max);
  if ((!r.num || !r.den) && d != 0 && max > 0 && max < INT_MAX) ReduceQ(r.num, r.den, num, den, INT_MAX);
  return r;
}

}  // namespace tidefin
