// REML's search over the variance ratios of the altitude model.
#include "model/reml_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "textio/shortest.h"

namespace model::altitude {

namespace {

// log10 of the gradients' ratio's search range: around the median over the
// years of their own block (sum of w (z - z_ref)^2 over the year's readings).
std::pair<double, double> gradient_search_range(const Assembly& as) {
  std::vector<double> d;
  for (int t = 0; t < as.nann; ++t)
    if (as.A(as.first_gradient() + t, as.first_gradient() + t) > 0)
      d.push_back(as.A(as.first_gradient() + t, as.first_gradient() + t));
  const double scale = median(d);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kLambdaHighest)};
}

// Of the smooth profile's: around the knots' own block over their penalty,
// the median of each's diagonal; to kSmoothHighest (a straight profile).
std::pair<double, double> smooth_search_range(const Assembly& as) {
  std::vector<double> a, p;
  for (int k = 0; k < as.K; ++k) {
    if (as.A(as.nann + k, as.nann + k) > 0) a.push_back(as.A(as.nann + k, as.nann + k));
    if (as.penalty(k, k) > 0) p.push_back(as.penalty(k, k));
  }
  const double scale = median(a) / median(p);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kSmoothHighest)};
}

// The zero of slope(x) between a and b, where the slope changes sign
// (Brent's method: inverse quadratic interpolation and the secant, bisection
// where they would leave the bracket or shrink it too slowly), to within
// tolerance in x.
template <class Slope>
double zero_between(Slope slope, double a, double b, double fa, double fb, double tolerance) {
  double c = a, fc = fa, d = b - a, e = d;
  for (int iteration = 0; iteration < kMostSearchSteps; ++iteration) {
    if ((fb > 0) == (fc > 0)) {
      c = a;
      fc = fa;
      d = e = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = c;
      c = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const double tol = 2 * std::numeric_limits<double>::epsilon() * std::fabs(b) + tolerance / 2;
    const double half = (c - b) / 2;
    if (std::fabs(half) <= tol || fb == 0) return b;
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      const double s = fb / fa;
      double p, q;
      if (a == c) {
        p = 2 * half * s;
        q = 1 - s;
      } else {
        const double qa = fa / fc, r = fb / fc;
        p = s * (2 * half * qa * (qa - r) - (b - a) * (r - 1));
        q = (qa - 1) * (r - 1) * (s - 1);
      }
      if (p > 0) q = -q;
      p = std::fabs(p);
      if (2 * p < std::min(3 * half * q - std::fabs(tol * q), std::fabs(e * q))) {
        e = d;
        d = p / q;
      } else {
        d = e = half;
      }
    } else {
      d = e = half;
    }
    a = b;
    fa = fb;
    b += std::fabs(d) > tol ? d : std::copysign(tol, half);
    fb = slope(b);
  }
  return b;
}

// The offsets' lambda by REML with the gradients' ratio held (where the
// model has gradients): a grid over log lambda, then the zero of the
// criterion's slope next to the grid's least value. In log10 lambda.
struct OneSearch {
  double x = 0;
  Boundary boundary = Boundary::none;
};
template <class Criterion, class Slope>
OneSearch search_one(Criterion criterion, Slope slope, double low, double high) {
  const int steps = static_cast<int>(std::lround((high - low) * kGridStepsPerDecade));
  std::vector<double> grid, value(static_cast<size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) grid.push_back(low + (high - low) * i / steps);
  on_threads(grid.size(), [&](size_t i) { value[i] = criterion(grid[i]); });
  const int best = static_cast<int>(std::min_element(value.begin(), value.end()) - value.begin());
  if (best == 0 || best == steps) return {grid[at(best)], best == 0 ? Boundary::lowest : Boundary::highest};
  // The grid's least value lies between its neighbours: the slope is
  // negative at the one below and positive at the one above, and REML's
  // lambda is where it crosses 0 (in the half with the crossing next to
  // the grid's point, where both halves have one).
  const double a = grid[at(best - 1)], m = grid[at(best)], b = grid[at(best + 1)];
  double bracket[3];
  const double points[3] = {a, m, b};
  on_threads(3, [&](size_t i) { bracket[i] = slope(points[i]); });
  const double fa = bracket[0], fm = bracket[1], fb = bracket[2];
  const double tolerance = kRemlRelative / std::log(10.0);  // in log10 lambda
  double x = m;
  if (fm > 0 && fa < 0)
    x = zero_between(slope, a, m, fa, fm, tolerance);
  else if (fm < 0 && fb > 0)
    x = zero_between(slope, m, b, fm, fb, tolerance);
  return {x, Boundary::none};
}

}  // namespace

std::pair<double, double> search_range(const Assembly& as) {
  std::vector<double> d;
  for (int j : as.measured) d.push_back(as.D(j));
  const double scale = median(d);
  return {std::log10(scale * kLambdaLowest), std::log10(scale * kLambdaHighest)};
}

// REML over the variance ratios, in log10 of each: of one alone,
// search_one. With more (the year gradients', the smooth profile's): each
// in turn by search_one, starting from the others shrunk away (at the top
// of their ranges), then Newton's method on the slopes of those not at an
// end of their range (their Hessian by central differences of the slopes);
// where the steps settle, a ratio held at an end is freed where its slope
// no longer points beyond the end.
RatioSearch search_ratios(const std::vector<std::pair<double, double>>& range, const RatioValue& value_of,
                          const RatioSlopes& slopes_of) {
  const size_t n = range.size();
  // Ratio i alone, the others held at x (its grid evaluated on threads:
  // each point its own copy).
  auto alone = [&](size_t i, const std::vector<double>& x) {
    auto at_x = [&](double v) {
      std::vector<double> y = x;
      y[i] = v;
      return y;
    };
    return search_one([&](double v) { return value_of(at_x(v)); }, [&](double v) { return slopes_of(at_x(v))[i]; },
                      range[i].first, range[i].second);
  };
  std::vector<double> x;
  for (const auto& r : range) x.push_back(r.second);
  std::vector<Boundary> ends(n, Boundary::none);
  for (size_t i = 0; i < n; ++i) {
    const OneSearch one = alone(i, x);
    x[i] = one.x;
    ends[i] = one.boundary;
  }
  const double tolerance = kRemlRelative / std::log(10.0);
  std::vector<double> slopes_x, slopes_at_x;  // the last Newton step's slopes, and where
  for (int step = 0; n > 1 && step < kMostSearchSteps; ++step) {
    std::vector<size_t> free;
    for (size_t i = 0; i < n; ++i)
      if (ends[i] == Boundary::none) free.push_back(i);
    bool settled = free.size() <= 1;
    if (free.size() == 1) {
      const OneSearch one = alone(free[0], x);
      x[free[0]] = one.x;
      ends[free[0]] = one.boundary;
    } else if (free.size() > 1) {
      // Newton's step on the free ratios' slopes: the slopes at x and a
      // step either side in each free ratio, on threads.
      const long f = static_cast<long>(free.size());
      // (Half a step of 1e-2 decades: the Hessian need only be good enough
      // to step by, and a shorter one would difference the slopes' rounding.)
      constexpr double kDelta = 1e-2;  // decades
      std::vector<std::vector<double>> at_points(at(2 * static_cast<int>(f) + 1), x), slopes(at_points.size());
      for (long a = 0; a < f; ++a) {
        at_points[at(static_cast<int>(2 * a + 1))][free[at(static_cast<int>(a))]] += kDelta;
        at_points[at(static_cast<int>(2 * a + 2))][free[at(static_cast<int>(a))]] -= kDelta;
      }
      // The criterion at x too, which the step's line search starts from.
      double before = 0;
      on_threads(at_points.size() + 1, [&](size_t k) {
        if (k < at_points.size())
          slopes[k] = slopes_of(at_points[k]);
        else
          before = value_of(x);
      });
      slopes_x = x;
      slopes_at_x = slopes[0];
      MatrixXd hess(f, f);
      VectorXd grad(f);
      for (long a = 0; a < f; ++a) {
        grad(a) = slopes[0][free[at(static_cast<int>(a))]];
        const std::vector<double>&gu = slopes[at(static_cast<int>(2 * a + 1))], &gd = slopes[at(static_cast<int>(2 * a + 2))];
        for (long b = 0; b < f; ++b)
          hess(b, a) = (gu[free[at(static_cast<int>(b))]] - gd[free[at(static_cast<int>(b))]]) / (2 * kDelta);
      }
      hess = ((hess + hess.transpose()) / 2).eval();
      VectorXd delta;
      const Eigen::LLT<MatrixXd> llt(hess);
      if (llt.info() == Eigen::Success)
        delta = -llt.solve(grad);
      else  // not convex here: downhill
        delta = -grad / std::max(1.0, grad.norm());
      if (delta.norm() > 1) delta /= delta.norm();  // at most a decade a step
      // The step, halved until the criterion falls by a share of what the
      // slopes promise (Armijo's rule). Next to the minimum the criterion's
      // values are flat to their rounding while its slopes are not: there
      // the whole Newton step is taken where it brings the slopes closer to
      // 0. Neither: settled.
      const double promised = grad.dot(delta);
      auto moved_by = [&](double t) {
        std::vector<double> y = x;
        for (long a = 0; a < f; ++a) {
          const size_t i = free[at(static_cast<int>(a))];
          y[i] = std::clamp(x[i] + t * delta(a), range[i].first, range[i].second);
        }
        return y;
      };
      // The steps tried, each half the last. (A step shorter than the
      // tolerance is no step: the values' rounding would accept it and stop
      // the search short of the zero.) The first that gains is taken. The
      // whole step is tried alone, as it is taken most often; the shorter
      // ones a batch at a time on threads, each its own solution, so that
      // the one taken is the one a trial of each in turn would take.
      std::vector<double> steps;
      for (double t = 1; steps.size() < kMostHalvings && t * delta.cwiseAbs().maxCoeff() >= tolerance; t /= 2)
        steps.push_back(t);
      std::vector<double> next = x;
      bool gained = false;
      for (size_t first = 0, count = 1; first < steps.size() && !gained; first += count, count = thread_count()) {
        count = std::min(count, steps.size() - first);
        std::vector<std::vector<double>> tried(count);
        std::vector<char> gains(count);
        on_threads(count, [&](size_t k) {
          const double t = steps[first + k];
          tried[k] = moved_by(t);
          gains[k] = value_of(tried[k]) <= before + 1e-4 * t * promised;
        });
        for (size_t k = 0; k < count && !gained; ++k)
          if (gains[k]) {
            gained = true;
            next = tried[k];
          }
      }
      if (!gained && llt.info() == Eigen::Success) {
        next = moved_by(1);
        const std::vector<double> g_next = slopes_of(next);
        double now = 0, then = 0;
        for (long a = 0; a < f; ++a) {
          const size_t i = free[at(static_cast<int>(a))];
          now += grad(a) * grad(a);
          then += g_next[i] * g_next[i];
        }
        gained = then < now;
      }
      if (!gained) next = x;
      double moved = 0;
      for (size_t i : free) {
        moved = std::max(moved, std::fabs(next[i] - x[i]));
        if (next[i] <= range[i].first) ends[i] = Boundary::lowest;
        if (next[i] >= range[i].second) ends[i] = Boundary::highest;
      }
      x = next;
      settled = !gained || moved < tolerance;
    }
    if (!settled) continue;
    // Settled: does each ratio held at an end still belong there, its slope
    // pointing beyond the end? Where not, it is freed, half a decade in.
    bool freed = false;
    const std::vector<double> g = x == slopes_x ? slopes_at_x : slopes_of(x);
    for (size_t i = 0; i < n; ++i) {
      if (ends[i] == Boundary::none) continue;
      const bool holds = ends[i] == Boundary::highest ? g[i] <= 0 : g[i] >= 0;
      if (holds) continue;
      freed = true;
      x[i] = std::clamp(x[i] + (ends[i] == Boundary::highest ? -0.5 : 0.5), range[i].first, range[i].second);
      ends[i] = Boundary::none;
    }
    if (!freed) break;
  }
  return {x, ends};
}

// The altitude model's ratios: the offsets', then the gradients' and the
// smooth profile's where the model has them.
Search reml_search(const Assembly& as, const std::vector<int>& kept) {
  const int p = fixed_rank(as, kept);
  std::vector<int> parts{0};  // 0 the offsets, 1 the gradients, 2 the smooth profile
  if (as.gradients) parts.push_back(1);
  if (as.smooth) parts.push_back(2);
  const size_t n = parts.size();
  std::vector<std::pair<double, double>> range;
  for (int q : parts)
    range.push_back(q == 0 ? search_range(as) : q == 1 ? gradient_search_range(as) : smooth_search_range(as));
  auto ratios_of = [&](const std::vector<double>& x) {
    Ratios r;
    for (size_t i = 0; i < n; ++i) {
      const double v = std::pow(10.0, x[i]);
      (parts[i] == 0 ? r.offsets : parts[i] == 1 ? r.gradients : r.smooth) = v;
    }
    return r;
  };
  auto slopes_of = [&](const std::vector<double>& x) {  // per log10
    const Slopes sl = reml_slopes(as, kept, solve_at(as, kept, ratios_of(x)), p);
    std::vector<double> v;
    for (int q : parts) v.push_back((q == 0 ? sl.offsets : q == 1 ? sl.gradients : sl.smooth) * std::log(10.0));
    return v;
  };
  auto value_of = [&](const std::vector<double>& x) {
    return reml_criterion(as, solve_at(as, kept, ratios_of(x)), p);
  };
  const auto [x, ends] = search_ratios(range, value_of, slopes_of);
  Search s;
  for (size_t i = 0; i < n; ++i) {
    const double v = textio::to_significant_digits(std::pow(10.0, x[i]), kLambdaDigits);
    if (parts[i] == 0) s.ratios.offsets = v, s.boundary = ends[i];
    if (parts[i] == 1) s.ratios.gradients = v, s.gradient_boundary = ends[i];
    if (parts[i] == 2) s.ratios.smooth = v, s.smooth_boundary = ends[i];
  }
  return s;
}

}  // namespace model::altitude
