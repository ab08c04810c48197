// mbsurvey: asks for a point file, then for pairs of point numbers, and
// prints the bearing (grads), horizontal and slope distance from the first
// point to the second. An answer 0 ends it.
#include <cerrno>
#include <iostream>
#include <optional>

#include "survey/gisemt.h"
#include "survey/point_file.h"
#include "textio/atomic_file.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/record_writer.h"
#include "textio/usage.h"

namespace {

int dialogue() {
  survey::PointFile file;
  std::string name;
  int ierr = 1;
  float mode = 0;
  while (ierr != 0) {
    file.ouvert(name, ierr, mode);
    if (ierr == 2) return 0;
  }
  static const textio::Layout kLine("(1x,i5,1x,i5,2x,f10.4,2x,f12.3,2x,f12.3)");
  for (;;) {
    int32_t n1 = 0, n2 = 0;
    file.saisie(n1);
    if (n1 == 0) return 0;
    file.saisie(n2);
    if (n2 == 0) return 0;
    survey::PointRecord a, b;
    int e1 = 0, e2 = 0;
    file.lectur(n1, a, e1, mode);
    file.lectur(n2, b, e2, mode);
    std::string out;
    if (e1 == 0 && e2 == 0) {
      const survey::Gisement g = survey::gisemt(a.x, a.y, a.z, b.x, b.y, b.z);
      const textio::Value values[] = {n1, n2, g.gis, g.dh, g.d3};
      textio::write_record(out, kLine, values);
    } else {
      textio::write_text_line(out, "ce point n existe pas");
    }
    std::cout << out << std::flush;
    if (!std::cout) throw textio::Error("standard output", "cannot write it (" + textio::errno_text(errno) + ")");
  }
}

const char* const kUsage =
    "usage: mbsurvey\n"
    "Asks for a point file (\"nom du fichier\"), then for pairs of point numbers (\"numero \"),\n"
    "and prints the bearing (grads), the horizontal and the slope distance from the first point\n"
    "to the second; a number 0 ends it. It takes no options; see mbsurvey(1).\n";

}  // namespace

// As mbfit: "--help" (or "-h") or "--version" given alone print the usage
// or the version and start no dialogue; any other arguments are ignored.
int main(int argc, char** argv) {
  if (argc == 2)
    if (std::optional<int> status = textio::help_or_version(argv[1], "mbsurvey", MBFIT_VERSION, kUsage, std::cout))
      return *status;
  textio::remove_temporaries_on_signals();
  return textio::guarded("mbsurvey", std::cerr, dialogue);
}
