// mbfit-generate: writes a benchmark "input1.txt" and "massbaln" into the
// current directory, and says how many solver passes the run takes.
//   mbfit-generate [early|all] [points] [years] [seed]
// "early" is a dense network whose passes stop early, "all" the sparse
// recipe that runs all 200 passes at 4000 points and 100 years.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "generate.h"

int main(int argc, char** argv) {
  bench::Network n =
      argc > 1 && std::strcmp(argv[1], "all") == 0 ? bench::Network::all_passes() : bench::Network::early_stop();
  if (argc > 2) n.points = std::atoi(argv[2]);
  if (argc > 3) n.years = std::atoi(argv[3]);
  if (argc > 4) n.seed = std::strtoull(argv[4], nullptr, 10);
  if (n.points < 1 || n.points > 4000 || n.years < 2 || n.years > 100) {
    std::fprintf(stderr, "usage: mbfit-generate [random|chain] [points 1-4000] [years 2-100] [seed]\n");
    return 2;
  }
  const bench::Inputs in = bench::generate(n);
  std::ofstream("input1.txt", std::ios::binary) << in.input1;
  std::ofstream("massbaln", std::ios::binary) << in.massbaln;
  std::printf("%d points, %d years: %d passes\n", n.points, n.years, bench::passes(in));
  return 0;
}
