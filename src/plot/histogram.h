// The histogram of mbplot's residual figures: bins of a fixed rule, so that
// one data set always gets the same bins, and the frame with its bars.
#pragma once

#include <vector>

#include "plot/frame.h"

namespace plot {

// Histogram bins of a fixed rule, so that one data set always gets the same
// bins: the width is Freedman and Diaconis's 2 IQR n^(-1/3) rounded down to
// 1, 2 or 5 times a power of ten (a tenth of the range where the IQR is 0,
// at most 400 bins), the edges are multiples of the width, and the bins
// cover [lo, hi], symmetric about 0 and at least [-min_half, min_half].
struct Bins {
  double width = 1, lo = 0, hi = 0;
  std::vector<int> counts;
};
Bins fixed_bins(std::vector<double> values, double min_half);
// The rule in words, for a note under the histogram.
std::string bins_rule(const Bins& b);

// The axes of a histogram of b (measurements up to at least `top`) and x
// label, the frame drawn into a new SVG, and its bars (class "bin").
Svg histogram_frame(Frame& f, const Bins& b, double top, const std::string& x_label);

}  // namespace plot
