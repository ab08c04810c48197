// The numbers options take.
#include "textio/usage.h"

#include <charconv>
#include <cmath>


namespace textio {

namespace {

// A bound as a user wrote it: "24", "0.5".
std::string bound_text(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string ends at r.ptr.
  return std::string(buf, r.ptr);
}

}  // namespace

// from_chars skips no leading space and takes no plus sign, so " 5" and "+5" give nullopt, while
// "5 m" gives 5 and the unit " m".
std::optional<std::pair<double, std::string>> number_and_unit(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "inf" and "nan" parse without an error, so finiteness is tested apart; "1e999" fails by ec.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return std::pair{v, std::string(end, text.data() + text.size())};
}

double number_option(const std::string& option, const std::string& text, double lo, double hi) {
  const auto n = number_and_unit(text);
  if (n && n->second.empty() && n->first >= lo && n->first <= hi) return n->first;
  if (lo == -kNoBound && hi == kNoBound) throw UsageError(option + " needs a number, not \"" + text + "\"");
  throw UsageError(option + " takes a number from " + bound_text(lo) + " to " +
                   bound_text(hi) + ", not \"" + text + "\"");
}

std::pair<int, int> years_option(const std::string& option, const std::string& text) {
  // The search starts at the second character, so a leading minus stays with the first year:
  // "-5-10" splits into -5 and 10.
  const size_t dash = text.find('-', 1);
  auto bad = [&] { return UsageError(option + " takes two years, Y1-Y2, not \"" + text + "\""); };
  if (dash == std::string::npos) throw bad();
  int first = 0, last = 0;
  try {
    first = whole_number_option(option, text.substr(0, dash));
    last = whole_number_option(option, text.substr(dash + 1));
  } catch (const UsageError&) {
    // The inner message would quote only one half of the text; this one quotes all of it.
    throw bad();
  }
  if (last < first) throw UsageError(option + " " + text + ": the period ends before it starts");
  return {first, last};
}

int whole_number_option(const std::string& option, const std::string& text) {
  const auto n = number_and_unit(text);
  // The size limit also keeps the cast to int in range. "1e3" passes as 1000, "1.5" does not.
  if (!n || !n->second.empty() || !(std::fabs(n->first) <= 1e6) || n->first != std::floor(n->first))
    throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  return static_cast<int>(n->first);
}

}  // namespace textio
