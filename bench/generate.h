// Deterministic stake-network inputs for benchmarks: the text of an
// "input1.txt" and a "massbaln" that the run accepts (every point measured,
// every year covered, values in m w.e. with 2 decimals).
#pragma once

#include <cstdint>
#include <string>

#include "model/state.h"

namespace bench {

// The shapes of full-capacity networks that stress the passes differently:
//   random        measurements at random (density, span share, longest span)
//   chain         every point reads two-year spans, half of the points the
//                 pairs ending in even years, half those ending in odd ones
//                 (with the first and last years alone): one linked group
//                 whose terms oscillate for all 200 passes
//   long_spans    half the points read one span over every year, half the chain
//   chain_and_long  every point on the chain (but its last column) and one
//                 span over every year
//   one_long      a span over every year at every point, nothing else
enum class Shape { random, chain, long_spans, chain_and_long, one_long };

struct Network {
  Shape shape = Shape::random;
  int points = 4000;
  int years = 100;
  int junk_columns = 0;     // columns after a 0 label: read, not modelled
  double density = 0.7;     // chance that a measurement ends in a year
  double span_share = 0.1;  // share of the measurements longer than a year
  int max_span = 5;         // longest duration
  uint64_t seed = 1;

  // A dense network: the passes stop after a few.
  static Network early_stop() { return {}; }
  // The same, with 5 junk columns after a 0 label (95 modelled years).
  static Network early_stop_with_junk() {
    Network n;
    n.years = 95;
    n.junk_columns = 5;
    return n;
  }
  static Network of(Shape shape) {
    Network n;
    n.shape = shape;
    return n;
  }
  // A sparse, weakly linked network (a tenth of the point-years measured, a
  // few two-year spans): the year terms creep toward their values by more
  // than a thousandth in every pass, and all 200 passes run. Found by a
  // search over density, span share, longest span and seed at 4000 x 100;
  // other seeds of the same recipe may stop early, since the test looks at
  // the first point and the first year only.
  static Network all_passes() {
    Network n;
    n.density = 0.1;
    n.span_share = 0.05;
    n.max_span = 2;
    n.seed = 1;
    return n;
  }
};

struct Inputs {
  std::string input1, massbaln;
};

Inputs generate(const Network& n);

// The model state read, checked and spread from the inputs, ready for the
// passes.
model::State spread_state(const Inputs& in);

// The number of solver passes a run on these inputs takes.
int passes(const Inputs& in);

// A stake table in the point table's columns of the international
// database (what mbprep reads): one glacier, `sites` stakes 250 m apart on
// a grid near 61.7 N 7.1 E, each read once a balance year for
// `years` years (annual balances, hydrological years from 1 October), each
// stake renewed every ten years under a new id, positions jittered by a
// few metres from year to year.
std::string stake_table(int sites, int years, uint64_t seed = 1);

}  // namespace bench
