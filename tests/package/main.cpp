// Prints the bearing and distances from (0, 0, 0) to (3, 4, 12), then the
// error the library throws for a file that cannot be read.
#include <cstdio>
#include <sstream>

#include "survey/gisemt.h"
#include "survey/point_file.h"
#include "textio/error.h"

int main() {
  const survey::Gisement g = survey::gisemt(0, 0, 0, 3, 4, 12);
  std::printf("%.5f %.3f %.3f %s\n", g.gis, g.dh, g.d3, survey::format_record({1, 2, 3, 4, 5, 6}).c_str());
  try {
    throw textio::Error("points", 3, "a test");
  } catch (const textio::Error& e) {
    std::printf("%s\n", textio::diagnostic("consumer", e).c_str());
  }
}
