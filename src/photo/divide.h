// Exact division by a repeating small divisor (internal to the photo module).
#pragma once

#include <cstdint>

namespace plim::photo {

__extension__ typedef unsigned __int128 u128;

// Exact division of box sums by the box's pixel count: set(n) with n >= 1, then
// divider(sum) == sum / n for every sum up to n * 65535 (a box's 16-bit channel sum). Boxes
// come in a few sizes, so the reciprocal is computed only when n changes. For n from 2 to
// 65537 such sums are below 2^32 and are divided by a multiply-high with the rounded-up
// 64-bit reciprocal, which is exact for every 32-bit dividend; other n divide plainly.
class Divider {
 public:
  void set(uint64_t n) {
    if (n == n_) return;
    n_ = n;
    fast_ = n > 1 && n <= 65537;
    m_ = fast_ ? UINT64_MAX / n + 1 : 0;
  }
  uint64_t operator()(uint64_t sum) const {
    if (!fast_) return sum / n_;
    return static_cast<uint64_t>((static_cast<u128>(m_) * sum) >> 64);
  }

 private:
  uint64_t n_ = 0, m_ = 0;
  bool fast_ = false;
};

}  // namespace plim::photo
