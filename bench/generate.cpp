// Generation of benchmark inputs.
#include "generate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <vector>

#include "model/checks.h"
#include "model/inputs.h"
#include "model/observations.h"
#include "model/params.h"
#include "model/solver.h"
#include "model/spread.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"

namespace bench {

namespace {

// A small generator of our own, so that the same seed gives the same file
// with any standard library.
class Rng {
 public:
  // Multiplying by an odd constant is one-to-one modulo 2^64, so different seeds start from
  // different states; seed 0 starts from 1.
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t next() {  // splitmix64
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53: an exact double in [0, 1), never 1. That open end keeps
  // below(n) within 0..n-1 for a positive n.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int below(int n) { return static_cast<int>(uniform() * n); }
  // Twelve uniforms have mean 6 and variance 1, so the result has mean 0, variance 1 and stays
  // within -6..6. Each call takes twelve draws from the sequence.
  double normal() {  // sum of uniforms: plenty for test data
    double s = 0;
    for (int k = 0; k < 12; ++k) s += uniform();
    return s - 6;
  }

 private:
  uint64_t s_;
};

void put(std::string& out, double v, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

}  // namespace

// One generator feeds the terms, the measurements, the gap filling and the coordinates in turn, so
// an added, dropped or moved draw changes everything after it, and with it the number of passes a
// tuned seed gives.
Inputs generate(const Network& n) {
  Rng rng(n.seed);
  const size_t P = static_cast<size_t>(n.points), Y = static_cast<size_t>(n.years);
  std::vector<int32_t> dur(P * Y, 0);
  std::vector<double> val(P * Y, 0.0);
  std::vector<double> year_term(Y), point_term(P);
  for (double& t : year_term) t = 0.8 * rng.normal();
  for (double& t : point_term) t = rng.uniform(-4, 2);

  // Records a span of d years ending in column i, counted from 0: with i = 4 and d = 2 it sums the
  // terms of columns 3 and 4 and takes the point term twice. It needs d <= i + 1, or the index
  // would wrap below 0.
  auto measure = [&](size_t j, size_t i, int d) {
    dur[j * Y + i] = d;
    double v = d * point_term[j] + 0.3 * rng.normal();
    for (int k = 0; k < d; ++k) v += year_term[i - static_cast<size_t>(k)];
    val[j * Y + i] = std::round(v * 100) / 100;
  };

  // The chain: two-year spans ending in the even years (from 0, the pairs
  // (1, 2), (3, 4), ...) or in the odd ones (year 1 alone, then (2, 3), ...,
  // and the last year alone), up to column `last`.
  auto chain = [&](size_t j, size_t last) {
    const bool odd = j % 2 == 1;
    if (odd) measure(j, 0, 1);
    for (size_t i = odd ? 2 : 1; i <= last; i += 2) measure(j, i, 2);
    // The last column stands alone only where the pairs stop short of it: with 100 years an odd
    // point's pairs end at column 98 and leave 99. When `last` is Y - 2 neither line applies, and
    // the final column stays free for the long span.
    if (odd && last == Y - 1 && (Y - 1) % 2 == 1) measure(j, Y - 1, 1);
    if (!odd && last == Y - 1 && (Y - 1) % 2 == 0) measure(j, Y - 1, 1);
  };
  const int all = static_cast<int>(Y);
  for (size_t j = 0; j < P; ++j) {
    switch (n.shape) {
      case Shape::random:
        for (size_t i = 0; i < Y; ++i) {
          if (rng.uniform() >= n.density) continue;
          int d = 1;
          if (rng.uniform() < n.span_share) d = 2 + rng.below(std::max(1, n.max_span - 1));
          // A span can't begin before the first column: a draw of 4 years at i = 1 is cut to 2.
          measure(j, i, std::min(d, static_cast<int>(i) + 1));
        }
        break;
      case Shape::chain:
        chain(j, Y - 1);
        break;
      case Shape::long_spans:
        if (j % 2 == 0)
          measure(j, Y - 1, all);
        else
          chain(j, Y - 1);
        break;
      case Shape::chain_and_long:
        chain(j, Y - 2);
        measure(j, Y - 1, all);
        break;
      case Shape::one_long:
        measure(j, Y - 1, all);
        break;
    }
  }
  // Every point measured and every year covered, as the run requires.
  std::vector<bool> covered(Y, false);
  for (size_t j = 0; j < P; ++j) {
    bool any = false;
    for (size_t i = 0; i < Y; ++i)
      if (int d = dur[j * Y + i]) {
        any = true;
        for (int k = 0; k < d; ++k) covered[i - static_cast<size_t>(k)] = true;
      }
    if (!any) {
      // The point has no measurement at all, so this one overwrites nothing.
      const size_t i = static_cast<size_t>(rng.below(n.years));
      measure(j, i, 1);
      covered[i] = true;
    }
  }
  // An uncovered year has duration 0 at every point, so the new measurement can't replace one.
  for (size_t i = 0; i < Y; ++i)
    if (!covered[i]) measure(static_cast<size_t>(rng.below(n.points)), i, 1);

  Inputs in;
  const size_t junk = static_cast<size_t>(n.junk_columns);
  // The column count includes the junk: 95 years and 5 junk columns give 100.
  in.input1 = "1.0 0.0 0.0 1.0\n0.0 0.0\n0.0 0.0 0.0\nBENCH\n1901\n" + std::to_string(n.years + n.junk_columns) + "\n";
  std::string& m = in.massbaln;
  m.reserve(P * (Y + junk) * 8 + 1024);
  for (size_t i = 0; i < Y; ++i) m += std::to_string(1901 + i) + " ";
  for (size_t i = 0; i < junk; ++i)
    m += i == 0 ? "0 " : std::to_string(1901 + Y + i) + " ";  // a 0 label ends the years
  m.back() = '\n';
  for (size_t j = 0; j < P; ++j) {
    put(m, rng.uniform(400000, 420000), 1);
    m += ' ';
    put(m, rng.uniform(6830000, 6850000), 1);
    m += ' ';
    put(m, rng.uniform(300, 2000), 1);
    m += '\n';
    // Cells without a measurement are written too, as 0.00 here and as duration 0 below, so that
    // each row has one entry per label.
    for (size_t i = 0; i < Y; ++i) {
      put(m, val[j * Y + i], 2);
      m += ' ';
    }
    for (size_t i = 0; i < junk; ++i) m += "9999.99 ";  // never read as a value of the model
    m.back() = '\n';
    for (size_t i = 0; i < Y; ++i) {
      m += std::to_string(dur[j * Y + i]);
      m += ' ';
    }
    for (size_t i = 0; i < junk; ++i) m += "-7 ";
    m.back() = '\n';
  }
  return in;
}

// Each call builds a fresh state, which the caller may let the solver change.
model::State spread_state(const Inputs& in) {
  model::State s = model::read_inputs_text(in.input1, in.massbaln);
  model::size_working_arrays(s);
  model::spread(s);
  return s;
}

// This costs a full solve, so keep it out of timed loops.
int passes(const Inputs& in) {
  model::State s = spread_state(in);
  return model::solve(s);
}

std::string stake_table(int sites, int years, uint64_t seed) {
  Rng rng(seed);
  std::string out =
      "POLITICAL_UNIT,NAME,WGMS_ID,YEAR,POINT_ID,FROM_DATE,TO_DATE,POINT_LAT,POINT_LON,POINT_ELEVATION,"
      "POINT_BALANCE,POINT_BALANCE_UNCERTAINTY,DENSITY,DENSITY_UNCERTAINTY,BALANCE_CODE,REMARKS\n";
  // The smallest square grid that holds all sites: 4000 give a side of 64, with the last row
  // partly filled.
  const int side = static_cast<int>(std::ceil(std::sqrt(sites)));
  std::vector<double> year_term(static_cast<size_t>(years));
  for (double& t : year_term) t = 0.8 * rng.normal();
  // 250 m in latitude and longitude at 61.7 N, in degrees: sites apart at
  // mbprep's default radius.
  constexpr double kLat = 250 / 111320.0, kLon = 250 / (111320.0 * 0.4741);
  for (int y = 0; y < years; ++y) {
    const int year = 1921 + y;
    for (int k = 0; k < sites; ++k) {
      const int row = k / side, col = k % side;
      const double z = 900 + 5 * row + 1.2 * col;
      // The jitter is at most 0.3 / 20 of the 250 m spacing, about 3.75 m either way.
      const double lat = 61.68 + row * kLat + rng.uniform(-0.3, 0.3) * kLat / 20;
      const double lon = 7.05 + col * kLon + rng.uniform(-0.3, 0.3) * kLon / 20;
      // Balance rises by 0.006 per metre of elevation around 1100, then is scaled by 1000: z = 900
      // gives -1200 before the year term and the noise. It uses the site's fixed z, not the
      // jittered elevation written below.
      const double balance = std::round(1000 * (0.006 * (z - 1100) + year_term[static_cast<size_t>(y)] +
                                                0.3 * rng.normal()));
      out += "NO,SYNTHETICBREEN,9999,";
      // Integer division changes the id every ten years: site 7 is S7_0 for y = 0 to 9, then S7_1.
      out += std::to_string(year) + ",S" + std::to_string(k) + "_" + std::to_string(y / 10) + ",";
      out += std::to_string(year - 1) + "1001," + std::to_string(year) + "0930,";
      put(out, lat, 6);
      out += ',';
      put(out, lon, 6);
      out += ',';
      put(out, z + rng.uniform(-1, 1), 0);
      out += ',';
      put(out, balance, 0);
      out += ",,,,BA,\n";
    }
  }
  return out;
}

}  // namespace bench
