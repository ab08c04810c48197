// A number read from a table, or none where its field is empty, in the 8
// bytes of a double: none is held as a NaN. For fields whose readers take
// finite numbers only (a NaN given is none), where a table of hundreds of
// thousands of rows would hold a std::optional<double>'s 16 bytes a field.
#pragma once

#include <limits>
#include <optional>

namespace textio {

// Reads as std::optional<double> does: has_value(), *, value_or, and equal
// where both are none or both the same number; converts to and from it.
class MaybeNumber {
 public:
  constexpr MaybeNumber() = default;
  constexpr MaybeNumber(std::nullopt_t) {}
  constexpr MaybeNumber(double v) : v_(v) {}
  constexpr MaybeNumber(const std::optional<double>& v) : v_(v ? *v : kNone) {}

  constexpr bool has_value() const { return v_ == v_; }
  constexpr explicit operator bool() const { return has_value(); }
  // The number; only where there is one.
  constexpr double operator*() const { return v_; }
  constexpr double value_or(double none) const { return has_value() ? v_ : none; }
  constexpr operator std::optional<double>() const {
    return has_value() ? std::optional<double>(v_) : std::nullopt;
  }
  friend constexpr bool operator==(MaybeNumber a, MaybeNumber b) {
    return a.has_value() ? b.has_value() && a.v_ == b.v_ : !b.has_value();
  }

 private:
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double v_ = kNone;
};

}  // namespace textio
