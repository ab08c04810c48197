// Writing and reading "seasons.csv".
#include "formats/season_sites_table.h"

#include <cmath>
#include <set>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

namespace {

// Writes and reads a table of sites, each with its ids, its position and its point number in up to
// three seasons. A point of 0 means none and is written as an empty field. The reader checks the
// rows against each other as well as singly: sites must be numbered in row order, and a season's
// point may belong to one site only.
std::string tenth(double v) { return textio::trimmed_text(v, 1, 1); }

}  // namespace

std::string season_sites_csv_text(const std::vector<SeasonSiteRow>& rows) {
  std::string out = textio::csv_header({std::begin(kSeasonSitesColumns), std::end(kSeasonSitesColumns)});
  for (size_t j = 0; j < rows.size(); ++j) {
    const SeasonSiteRow& s = rows[j];
    out += std::to_string(j + 1) + "," + textio::csv_quoted(textio::field_of_words(s.ids)) + "," + tenth(s.x) + "," +
           tenth(s.y) + "," + tenth(s.z);
    for (int p : s.point) {
      out += ',';
      if (p > 0) out += std::to_string(p);
    }
    out += "\n";
  }
  return out;
}

std::vector<SeasonSiteRow> read_season_sites_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kSeasonSitesColumns), std::end(kSeasonSitesColumns)});
  std::vector<SeasonSiteRow> out;
  std::array<std::set<int>, 3> named;
  for (const textio::CsvRow& row : t.rows) {
    auto f = [&](size_t c) -> const std::string& { return row.fields[t.at[c]]; };
    const long line = row.line;
    // Compared as text: after two rows only "3" passes, not "03".
    if (f(0) != std::to_string(out.size() + 1))
      throw textio::Error(file, line, "expected site " + std::to_string(out.size() + 1));
    SeasonSiteRow s;
    s.ids = textio::words_of(f(1));
    s.x = textio::csv_number(f(2), kSeasonSitesColumns[2], file, line);
    s.y = textio::csv_number(f(3), kSeasonSitesColumns[3], file, line);
    s.z = textio::csv_number(f(4), kSeasonSitesColumns[4], file, line);
    // c picks the season in all three places: the column 5 + c, the entry of s.point and the set
    // of points already taken.
    for (size_t c = 0; c < 3; ++c) {
      const std::string& v = f(5 + c);
      if (v.empty()) continue;
      const std::string column = kSeasonSitesColumns[5 + c];
      const double p = textio::csv_number(v, column, file, line);
      // The range is tested before the cast, so the value fits an int, and in its negated form it
      // refuses not-a-number too. 2.5 fails because its floor is 2.
      if (!(p >= 1 && p <= 1e9) || p != std::floor(p))
        throw textio::Error(file, line, column + ": expected a point number, found " + textio::quoted(v));
      s.point[c] = static_cast<int>(p);
      // Each season has its own set, so point 4 may occur in two columns but not twice in one.
      if (!named[c].insert(s.point[c]).second)
        throw textio::Error(file, line, column + ": point " + v + " is another site's already");
    }
    // One filled field of the three is enough.
    if (s.point == std::array<int, 3>{})
      throw textio::Error(file, line, "site " + std::to_string(out.size() + 1) + " is a point of no season's folder");
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace formats
