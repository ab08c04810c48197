// A small SVG writer and the axes of a chart: elements are appended as text
// (nothing beyond the standard library), coordinates in pixels of a fixed
// view box, so that the picture scales cleanly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plot {

// Text sizes in pixels, 96 to the inch: 11.25 pt for all text, the title
// 12.75 pt.
constexpr double kTextPx = 15;
constexpr double kTitlePx = 17;

// Text with &, <, > and quotes escaped for XML.
std::string escape(std::string_view text);
// A number rounded to `decimals`, trailing zeros kept, without the sign of
// a value that rounds to zero ("0.000", not "-0.000"). Throws
// std::logic_error where v is not finite.
std::string fixed(double v, int decimals);
// A number for an attribute or a label: fixed() without needless digits.
std::string num(double v, int decimals = 2);
// name="value", the value as given (escape it first where it is text).
std::string attr(const char* name, const std::string& value);
// The text with a true minus sign (U+2212) for a leading hyphen, for text a
// reader reads.
std::string with_minus(const std::string& text);

// Round tick values covering [lo, hi]: steps of 1, 2 or 5 times a power of
// ten, about `count` of them; the range is widened to the outer ticks. Ends
// closer than kTickPrecision of their size count as one value (a range is
// made around it), and no axis gets more than kMaxTicks + 1 ticks, whatever
// it is given.
inline constexpr double kTickPrecision = 1e-9;
inline constexpr size_t kMaxTicks = 1000;
struct Ticks {
  double lo, hi, step;
  std::vector<double> values;
};
Ticks nice_ticks(double lo, double hi, int count);
// Decimals enough to tell the ticks apart.
int tick_decimals(double step);

// A linear map from data values to pixels.
struct Scale {
  double lo, hi, px_lo, px_hi;
  double operator()(double v) const { return px_lo + (v - lo) / (hi - lo) * (px_hi - px_lo); }
};

class Svg {
 public:
  // Drawn in a layout of width x height units, shown at shown_width x
  // shown_height px.
  Svg(double width, double height, double shown_width, double shown_height, const std::string& title);
  void raw(const std::string& element) { body_ += element + "\n"; }
  void line(double x1, double y1, double x2, double y2, const std::string& attrs);
  void rect(double x, double y, double w, double h, const std::string& attrs);
  void circle(double cx, double cy, double r, const std::string& attrs);
  void text(double x, double y, const std::string& text, const std::string& attrs);
  void open(const std::string& tag_and_attrs);  // e.g. "g class=\"plot\""
  void close(const std::string& tag);
  std::string finish() const;

 private:
  double width_, height_, shown_width_, shown_height_;
  std::string body_;
};

}  // namespace plot
