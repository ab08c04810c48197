// Glaciers drawn from the altitude model itself, for tests whose truth is
// known: a curve in altitude, year terms, each stake's offset and the noise
// of each reading.
#pragma once

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "formats/hypsometry_table.h"
#include "model/measurement.h"
#include "model/observations.h"
#include "model/params.h"
#include "model/state.h"
#include "state_builder.h"

namespace model {

struct SyntheticGlacier {
  State s;
  std::vector<double> b;  // the true year terms
  std::vector<double> gradient;  // the true years' own gradients (m w.e. per m), with sigma_g
  std::function<double(double)> curve;
};

// Where the years' own gradients turn the profile (m).
inline constexpr double kSyntheticPivot = 1050;

// npt stakes at whole altitudes from 300 to 1800 m, read from a random year
// on, once (with probability read_once) or every year after; about one
// reading in seven spans two years. sigma: the noise of a one-year reading;
// sigma_u: the spread of the stakes' offsets; sigma_g: of the years' own
// gradients about kSyntheticPivot (m w.e. per m; 0: none, every year the
// curve moved).
inline SyntheticGlacier synthetic_glacier(int npt, int nann, double sigma, double sigma_u, unsigned seed,
                                          std::function<double(double)> curve, double read_once = 0.5,
                                          double sigma_g = 0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  SyntheticGlacier g;
  g.curve = std::move(curve);
  for (int t = 0; t < nann; ++t) g.b.push_back(normal(rng));
  g.gradient.assign(static_cast<size_t>(nann), 0.0);
  if (sigma_g > 0)
    for (double& v : g.gradient) v = sigma_g * normal(rng);
  std::vector<Measurement> data;
  std::vector<float> z;
  for (int j = 1; j <= npt; ++j) {
    z.push_back(static_cast<float>(std::round(300 + 1500 * uniform(rng))));
    const double u = sigma_u * normal(rng);
    const bool once = uniform(rng) < read_once;
    const int start = static_cast<int>(uniform(rng) * nann);
    for (int t = start; t < nann; ++t) {
      const int n = uniform(rng) < 0.15 && t + 1 < nann ? 2 : 1;
      double v = 0;
      for (int k = 0; k < n; ++k)
        v += g.curve(z.back()) + u + g.b[static_cast<size_t>(t + k)] +
             g.gradient[static_cast<size_t>(t + k)] * (z.back() - kSyntheticPivot);
      data.push_back({j, t + 1, t + n, v + sigma * std::sqrt(n) * normal(rng)});
      t += n - 1;
      if (once) break;
    }
  }
  g.s = network(npt, nann, data);
  for (int j = 1; j <= npt; ++j) g.s.z(j) = z[static_cast<size_t>(j - 1)];
  return g;
}

// A glacier's hypsometry for the tests: bands of 100 m from 200 to 2000 m,
// most of the area about 1250 m.
inline std::vector<formats::Band> synthetic_hypsometry() {
  std::vector<formats::Band> bands;
  for (double z = 200; z < 2000; z += 100) bands.push_back({z, z + 100, 0.2 + 1.5 * std::exp(-std::pow((z - 1250) / 400, 2))});
  return bands;
}

// Balance 0 at 1133 m in a year of b = 0, 0.6 m w.e. a-1 per 100 m.
inline double synthetic_linear_curve(double z) { return -5 + 0.006 * (z - 300); }

// The glacier's two input files, "input1.txt" and "massbaln", as mbprep
// writes them.
struct InputTexts {
  std::string input1, massbaln;
};
inline InputTexts synthetic_inputs(const SyntheticGlacier& g) {
  const State& s = g.s;
  std::vector<int> years;
  for (int i = 1; i <= s.nann; ++i) years.push_back(s.annee(i));
  std::vector<ObservedPoint> points;
  for (int j = 1; j <= s.npt; ++j) {
    ObservedPoint p{s.x(j), s.y(j), s.z(j), {}, {}};
    for (int i = 1; i <= s.nann; ++i) {
      p.values.push_back(s.bilan1(j, i));
      p.durations.push_back(s.p(j, i));
    }
    points.push_back(p);
  }
  return {params_text({1, 0, 0, 1}, "SYNTHETIC", years.front(), s.nann), observations_text(years, points)};
}

}  // namespace model
