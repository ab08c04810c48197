// Conversion of a real to a 32-bit integer by truncation toward zero. A value
// that is not-a-number, infinite or outside the 32-bit range after truncation
// gives -2147483648 (a plain cast would be undefined for those).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace model {

inline int32_t trunc_i32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace model
