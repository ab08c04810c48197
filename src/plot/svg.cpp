// SVG text and tick arithmetic.
#include "plot/svg.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "textio/number_text.h"

namespace plot {

namespace {

// The length of the valid UTF-8 sequence at text[k], or 0 where none starts
// there (a stray continuation byte, a sequence cut short, an overlong or
// surrogate form).
size_t utf8_length(std::string_view text, size_t k) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(k);
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || k + n > text.size()) return 0;
  uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1f : n == 3 ? b & 0x0f : b & 0x07;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(k + i) >> 6) != 2) return 0;
    cp = cp << 6 | (byte(k + i) & 0x3f);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

}  // namespace

std::string escape(std::string_view text) {
  // XML has no way to write the control characters but tab and line ends,
  // not even as references, nor bytes that are not UTF-8 (a name cut in the
  // middle of a character): each is shown as the replacement character.
  static constexpr const char* kReplacement = "\xef\xbf\xbd";
  std::string s;
  for (size_t k = 0; k < text.size();) {
    const char c = text[k];
    const size_t n = utf8_length(text, k);
    if (n == 0) {
      s += kReplacement;
      ++k;
      continue;
    }
    if (n > 1) {
      s.append(text.substr(k, n));
      k += n;
      continue;
    }
    ++k;
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      case '\'':
        s += "&apos;";
        break;
      default:
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
          s += kReplacement;
        else
          s += c;
    }
  }
  return s;
}

std::string attr(const char* name, const std::string& value) { return std::string(name) + "=\"" + value + "\""; }

std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) throw std::logic_error("svg: a number that is not finite");
  return textio::fixed_text(v, decimals);
}

std::string with_minus(const std::string& text) {
  return !text.empty() && text[0] == '-' ? "\u2212" + text.substr(1) : text;
}

std::string num(double v, int decimals) {
  if (!std::isfinite(v)) throw std::logic_error("svg: a number that is not finite");
  return textio::trimmed_text(v, decimals, 0);
}

Ticks nice_ticks(double lo, double hi, int count) {
  // Values equal but for rounding (a billionth of their size apart) are one
  // value: a step below their precision would never move a tick on. So are
  // values too near 0 for a tenth of them to be a double.
  constexpr double kLeast = 1e-290;
  const double size = std::max(std::fabs(lo), std::fabs(hi));
  if (hi > lo && std::isfinite(size) && (hi - lo <= size * kTickPrecision || hi - lo < kLeast))
    lo = hi = lo + (hi - lo) / 2;
  if (!(hi > lo)) {  // one value, or none: a range around it
    const double c = std::isfinite(lo) && std::fabs(lo) >= kLeast ? lo : 0;
    const double half = c == 0 ? 1 : std::fabs(c) * 0.1;
    lo = c - half;
    hi = c + half;
  }
  const double raw = (hi - lo) / std::max(1, count);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  Ticks t;
  t.step = step;
  t.lo = std::floor(lo / step + 1e-9) * step;
  t.hi = std::ceil(hi / step - 1e-9) * step;
  for (double v = t.lo; v <= t.hi + step * 1e-6 && t.values.size() <= kMaxTicks; v += step)
    t.values.push_back(std::fabs(v) < step * 1e-9 ? 0 : v);
  return t;
}

int tick_decimals(double step) {
  int d = 0;
  while (d < 6 && std::fabs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-6) ++d;
  return d;
}

Svg::Svg(double width, double height, double shown_width, double shown_height, const std::string& title)
    : width_(width), height_(height), shown_width_(shown_width), shown_height_(shown_height) {
  body_ = "<title>" + escape(title) + "</title>\n";
}

void Svg::line(double x1, double y1, double x2, double y2, const std::string& attrs) {
  raw("<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " + attrs +
      "/>");
}

void Svg::rect(double x, double y, double w, double h, const std::string& attrs) {
  raw("<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" " + attrs +
      "/>");
}

void Svg::circle(double cx, double cy, double r, const std::string& attrs) {
  raw("<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(r) + "\" " + attrs + "/>");
}

void Svg::text(double x, double y, const std::string& text, const std::string& attrs) {
  raw("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + attrs + ">" + escape(text) + "</text>");
}

void Svg::open(const std::string& tag_and_attrs) { raw("<" + tag_and_attrs + ">"); }
void Svg::close(const std::string& tag) { raw("</" + tag + ">"); }

std::string Svg::finish() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
         num(width_) + " " + num(height_) + "\" width=\"" + num(shown_width_) + "\" height=\"" + num(shown_height_) +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif\" font-size=\"" + num(kTextPx) +
         "\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" +
         body_ + "</svg>\n";
}

}  // namespace plot
