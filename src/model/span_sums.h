// The sums over measurements' spans that the normal equations of both fits
// (exact_fit.cpp, altitude_system.cpp) are made of, each in O(1) a
// measurement and formed at the end in O(nann^2).
//
// A measurement over the years f .. l - 1 (0-based, l exclusive) with
// weight w adds w to every (t, u) of its span in a years-by-years block,
// and a value v to every t of its span in a years vector. Kept as
// differences at the span's corners (2-D) and ends (1-D), the block is the
// running sum of the corners, (t, u) from (t - 1, u), (t, u - 1) and
// (t - 1, u - 1), and the vector the running sum of the ends, in that order
// of additions (so that the same data give the same bits whichever fit
// forms them).
#pragma once

#include <Eigen/Dense>

namespace model {

class SpanBlock {
 public:
  explicit SpanBlock(int nann) : nann_(nann), corners_(Eigen::MatrixXd::Zero(nann + 1, nann + 1)) {}
  void add(int f, int l, double w) {
    corners_(f, f) += w;
    corners_(f, l) -= w;
    corners_(l, f) -= w;
    corners_(l, l) += w;
  }
  // The block into out at (row, col), nann by nann.
  void form(Eigen::MatrixXd& out, int row = 0, int col = 0) const {
    for (int t = 0; t < nann_; ++t)
      for (int u = 0; u < nann_; ++u)
        out(row + t, col + u) = corners_(t, u) + (t ? out(row + t - 1, col + u) : 0) +
                                (u ? out(row + t, col + u - 1) : 0) - (t && u ? out(row + t - 1, col + u - 1) : 0);
  }

 private:
  int nann_;
  Eigen::MatrixXd corners_;
};

class SpanVector {
 public:
  explicit SpanVector(int nann) : nann_(nann), ends_(Eigen::VectorXd::Zero(nann + 1)) {}
  void add(int f, int l, double v) {
    ends_(f) += v;
    ends_(l) -= v;
  }
  // The vector into out from `first`, nann long.
  void form(Eigen::VectorXd& out, int first = 0) const {
    for (int t = 0; t < nann_; ++t) out(first + t) = ends_(t) + (t ? out(first + t - 1) : 0);
  }

 private:
  int nann_;
  Eigen::VectorXd ends_;
};

}  // namespace model
