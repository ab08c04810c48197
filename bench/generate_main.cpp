// mbfit-generate: writes a benchmark "input1.txt" and "massbaln" into the
// current directory, and says how many solver passes the run takes.
//   mbfit-generate [early|junk|all|chain|long|chain+long|one-long] [points] [years] [seed]
//   mbfit-generate table [sites] [years] [seed]   a stake table, wgms-points.csv
// "early" is a dense network whose passes stop early ("junk" the same with
// junk columns after a 0 label), "all" the sparse recipe that runs all 200
// passes at 4000 points and 100 years; the others are the shapes of
// generate.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "generate.h"

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "early";
  if (kind == "table") {
    const int sites = argc > 2 ? std::atoi(argv[2]) : 4000, years = argc > 3 ? std::atoi(argv[3]) : 100;
    if (sites < 1 || sites > 4000 || years < 1 || years > 100) {
      std::fprintf(stderr, "usage: mbfit-generate table [sites 1-4000] [years 1-100] [seed]\n");
      return 2;
    }
    std::ofstream("wgms-points.csv", std::ios::binary)
        << bench::stake_table(sites, years, argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
    std::printf("wgms-points.csv: %d sites, %d years\n", sites, years);
    return 0;
  }
  bench::Network n = bench::Network::early_stop();
  if (kind == "all")
    n = bench::Network::all_passes();
  else if (kind == "junk")
    n = bench::Network::early_stop_with_junk();
  else if (kind == "chain")
    n = bench::Network::of(bench::Shape::chain);
  else if (kind == "long")
    n = bench::Network::of(bench::Shape::long_spans);
  else if (kind == "chain+long")
    n = bench::Network::of(bench::Shape::chain_and_long);
  else if (kind == "one-long")
    n = bench::Network::of(bench::Shape::one_long);
  else if (kind != "early")
    n.points = 0;
  if (argc > 2) n.points = std::atoi(argv[2]);
  if (argc > 3) n.years = std::atoi(argv[3]);
  if (argc > 4) n.seed = std::strtoull(argv[4], nullptr, 10);
  if (n.points < 1 || n.points > 4000 || n.years < 2 || n.years + n.junk_columns > 100) {
    std::fprintf(stderr,
                 "usage: mbfit-generate [early|junk|all|chain|long|chain+long|one-long] [points 1-4000] "
                 "[years 2-100] [seed]\n");
    return 2;
  }
  const bench::Inputs in = bench::generate(n);
  std::ofstream("input1.txt", std::ios::binary) << in.input1;
  std::ofstream("massbaln", std::ios::binary) << in.massbaln;
  std::printf("%d points, %d years: %d passes\n", n.points, n.years, bench::passes(in));
  return 0;
}
