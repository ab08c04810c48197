// A factor of a symmetric positive definite system, for the fits: Cholesky,
// or pivoted LDL' where rounding makes the Cholesky factor fail (a kept
// system so ill-conditioned that it is positive definite only in exact
// arithmetic). Holds its own copy of the factor.
#pragma once

#include <Eigen/Dense>
#include <cmath>

namespace model {

class Factor {
 public:
  explicit Factor(const Eigen::MatrixXd& A) : llt_(A) {
    if (llt_.info() != Eigen::Success) {
      use_ldlt_ = true;
      ldlt_.compute(A);
    }
  }
  template <class M>
  Eigen::MatrixXd solve(const M& rhs) const {
    return use_ldlt_ ? Eigen::MatrixXd(ldlt_.solve(rhs)) : Eigen::MatrixXd(llt_.solve(rhs));
  }
  // log det A (of the absolute values of the LDL' pivots in the fallback).
  double log_determinant() const {
    double sum = 0;
    if (use_ldlt_) {
      for (long i = 0; i < ldlt_.vectorD().size(); ++i) sum += std::log(std::fabs(ldlt_.vectorD()(i)));
    } else {
      for (long i = 0; i < llt_.matrixLLT().rows(); ++i) sum += 2 * std::log(llt_.matrixLLT()(i, i));
    }
    return sum;
  }

 private:
  Eigen::LLT<Eigen::MatrixXd> llt_;
  Eigen::LDLT<Eigen::MatrixXd> ldlt_;
  bool use_ldlt_ = false;
};

}  // namespace model
