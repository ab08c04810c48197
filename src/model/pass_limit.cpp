// The pass as a matrix, and its fixed point, group by group.
#include "model/pass_limit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace model {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

size_t at(int i) { return static_cast<size_t>(i); }

struct PassMatrix {
  MatrixXd H;
  VectorXd gamma;
};

PassMatrix pass_matrix(const State& s, const SolverTables& t) {
  const int npt = s.npt, nann = s.nann;
  PassMatrix pm;
  // sum over k of w(k, .) w(k, .)' / nbpt(k), as one rank update.
  RowMatrix Wn = RowMatrix::Zero(npt, nann);
  VectorXd wa = VectorXd::Zero(nann);  // sum over k of w(k, i) sumpt(k) / nbpt(k)
  for (int k = 1; k <= npt; ++k) {
    const double scale = 1 / std::sqrt(s.nbpt(k)), alpha = s.sumpt(k) / s.nbpt(k);
    for (int c = t.first[at(k - 1)]; c < t.first[at(k)]; ++c) {
      const int i = t.covered[at(c)] - 1;
      Wn(k - 1, i) = scale;
      wa(i) += alpha;
    }
  }
  MatrixXd G = MatrixXd::Zero(nann, nann);
  G.selfadjointView<Eigen::Lower>().rankUpdate(Wn.transpose(), 1.0);
  pm.H = G.selfadjointView<Eigen::Lower>();
  for (const SolverTables::Run& run : t.runs)
    for (int i = run.first; i <= run.last; ++i)
      for (int u = run.end - run.length + 1; u <= run.end; ++u)
        if (u != i) pm.H(i - 1, u - 1) -= 1.0 / run.length;
  pm.gamma.resize(nann);
  for (int i = 1; i <= nann; ++i) {
    pm.H.row(i - 1) /= s.wyr(i);
    pm.gamma(i - 1) = (s.sumyr(i) - wa(i - 1)) / s.wyr(i);
  }
  return pm;
}

// Whether a point measures some year twice: its durations add up to more
// than the years it covers.
std::vector<bool> overlapping_points(const State& s, const SolverTables& t) {
  std::vector<bool> out(at(s.npt));
  for (int k = 1; k <= s.npt; ++k) out[at(k - 1)] = s.nbpt(k) > t.first[at(k)] - t.first[at(k - 1)];
  return out;
}

// One group's years without overlap: the symmetric form, its null part kept
// where the passes left it (from the report's start, all zero, that part
// stays zero up to rounding; kept for any other start).
double settle_jacobi(const State& s, const PassMatrix& pm, const std::vector<int>& years, int nullity,
                     VectorXd& b) {
  const long n = static_cast<long>(years.size());
  VectorXd root(n);
  for (long k = 0; k < n; ++k) root(k) = std::sqrt(s.wyr(years[at(static_cast<int>(k))] + 1));
  MatrixXd A = -pm.H(years, years);
  A.diagonal().array() += 1;
  A = root.asDiagonal() * A * root.cwiseInverse().asDiagonal();
  A = (A + A.transpose()) / 2;
  const Eigen::SelfAdjointEigenSolver<MatrixXd> eig(A);
  const VectorXd& mu = eig.eigenvalues();  // ascending: the null ones first
  const MatrixXd& Q = eig.eigenvectors();
  double contraction = 0;
  for (long k = nullity; k < n; ++k) contraction = std::max(contraction, std::fabs(1 - mu(k)));
  VectorXd y(n), c(n);
  for (long k = 0; k < n; ++k) {
    const int i = years[at(static_cast<int>(k))];
    y(k) = root(k) * s.yrold(i + 1);
    c(k) = root(k) * pm.gamma(i);
  }
  const MatrixXd Q0 = Q.leftCols(nullity), Q1 = Q.rightCols(n - nullity);
  const VectorXd inv_mu = mu.tail(n - nullity).cwiseInverse();
  const VectorXd limit = Q0 * (Q0.transpose() * y) + Q1 * (inv_mu.asDiagonal() * (Q1.transpose() * c));
  for (long k = 0; k < n; ++k) b(years[at(static_cast<int>(k))]) = limit(k) / root(k);
  return contraction;
}

// One group's years with overlap: the general form.
double settle_general(const PassMatrix& pm, const std::vector<int>& years, VectorXd& b) {
  const long n = static_cast<long>(years.size());
  const MatrixXd H = pm.H(years, years);
  const double contraction = Eigen::EigenSolver<MatrixXd>(H, false).eigenvalues().cwiseAbs().maxCoeff();
  MatrixXd I_H = -H;
  I_H.diagonal().array() += 1;
  const VectorXd limit = I_H.partialPivLu().solve(VectorXd(pm.gamma(years)));
  for (long k = 0; k < n; ++k) b(years[at(static_cast<int>(k))]) = limit(k);
  return contraction;
}

}  // namespace

PassLimit pass_limit(const State& solved, const Design& design, const SolverTables& tables) {
  const State& s = solved;
  PassLimit out;
  if (s.npt == 0 || s.nann == 0) return out;
  const PassMatrix pm = pass_matrix(s, tables);
  const LinkedGroups& groups = design.groups;
  const Estimability& est = design.estimability;
  const std::vector<bool> overlap = overlapping_points(s, tables);

  VectorXd b = VectorXd::Zero(s.nann);
  for (int g = 0; g < groups.count; ++g) {
    std::vector<int> years;
    for (int i = 0; i < s.nann; ++i)
      if (groups.of_year[at(i)] == g) years.push_back(i);
    bool overlaps = false;
    for (int j = 0; j < s.npt; ++j) overlaps = overlaps || (groups.of_point[at(j)] == g && overlap[at(j)]);
    const double c = overlaps ? settle_general(pm, years, b) : settle_jacobi(s, pm, years, est.nullity_of_group(g), b);
    out.contraction = std::max(out.contraction, c);
  }
  out.settles = out.contraction < 1 && b.allFinite();
  if (!out.settles) return out;
  double sum = 0;
  for (int i = 0; i < s.nann; ++i) sum += b(i);
  const double mean = sum / s.nann;
  out.yrdev.resize(at(s.nann));
  for (int i = 0; i < s.nann; ++i) out.yrdev[at(i)] = b(i) - mean;
  return out;
}

}  // namespace model
