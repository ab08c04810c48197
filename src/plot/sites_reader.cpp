// The stake ids of each point, from mbprep's sites.csv.
#include "plot/sites_reader.h"

#include "formats/sites_table.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace plot {

std::vector<std::string> read_stake_ids(const std::filesystem::path& file, size_t points) {
  const std::string name = file.string();
  const std::vector<formats::SiteRow> sites = formats::read_sites_csv(textio::read_text_file(name), name);
  // Ids go with points by position alone, so a table of 12 rows for 13 points is refused before
  // any are paired.
  if (sites.size() != points) throw textio::Error(name, "does not list these " + std::to_string(points) + " points");
  std::vector<std::string> out;
  // All ids of a row go into one string, so out[k] stays the entry of row k.
  for (const formats::SiteRow& s : sites) out.push_back(textio::field_of_words(s.ids));
  return out;
}

}  // namespace plot
