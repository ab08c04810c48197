// Reading mbprep's sites.csv.
#include "plot/sites_reader.h"

#include <algorithm>

#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace plot {

std::vector<std::string> read_stake_ids(const std::filesystem::path& file, size_t points) {
  const std::string name = file.string();
  const std::vector<textio::CsvRow> rows = textio::read_csv(textio::read_text_file(name), name);
  if (rows.empty()) throw textio::Error(name, "the file is empty");
  const std::vector<std::string>& head = rows.front().fields;
  const auto column = [&](const char* c) {
    return static_cast<size_t>(std::find(head.begin(), head.end(), c) - head.begin());
  };
  const size_t site = column("site"), ids = column("point_ids");
  if (site == head.size() || ids == head.size())
    throw textio::Error(name, 1, "the header lacks the columns site and point_ids");
  if (rows.size() - 1 != points) throw textio::Error(name, "does not list these " + std::to_string(points) + " points");
  std::vector<std::string> out;
  for (size_t k = 1; k < rows.size(); ++k) {
    const std::vector<std::string>& f = rows[k].fields;
    if (f.size() != head.size() || f[site] != std::to_string(k))
      throw textio::Error(name, rows[k].line, "expected site " + std::to_string(k));
    out.push_back(f[ids]);
  }
  return out;
}

}  // namespace plot
