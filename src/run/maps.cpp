// Reading mbrun's table of each glacier's maps.
#include "run/maps.h"

#include <charconv>

#include "textio/csv.h"
#include "textio/error.h"

namespace run {

namespace fs = std::filesystem;

namespace {

// Cuts spaces and tabs at both ends. A cell of blanks only becomes empty, and so counts as not
// given in the checks below.
std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The columns mbrun reads, by their names in the header.
enum Column { kId, kName, kHypsometry, kDem, kOutline, kFrom, kTo, kGeodetic, kColumns };
// Indexed by Column, so the names must stand in the enum's order; a new column goes in both at the
// same place, before kColumns, which is their count.
constexpr const char* kColumnNames[kColumns] = {"WGMS_ID", "NAME",    "HYPSOMETRY", "DEM",
                                                "OUTLINE", "FROM_YEAR", "TO_YEAR",  "GEODETIC"};

}  // namespace

// Checks the header first, then row by row, and throws at the first fault with its line, so that a
// caller never gets part of a table.
MapsTable read_maps_table(const std::string& text, const std::string& file) {
  const std::vector<textio::CsvRow> rows = textio::read_csv(text, file);
  if (rows.empty()) throw textio::Error(file, "is empty: a header and a row a glacier");
  // Where each column stands in a row, empty where the header lacks it.
  std::optional<size_t> at[kColumns];
  // Case and outer blanks do not matter, so " dem " is DEM. A column with another name is passed
  // over, which lets the table carry more than mbrun reads.
  for (size_t k = 0; k < rows[0].fields.size(); ++k)
    for (int c = 0; c < kColumns; ++c)
      if (prep::lowercase(trimmed(rows[0].fields[k])) == prep::lowercase(kColumnNames[c])) {
        if (at[c]) throw textio::Error(file, rows[0].line, std::string("the column ") + kColumnNames[c] + " twice");
        at[c] = k;
      }
  const long header = rows[0].line;
  if (!at[kId] && !at[kName])
    throw textio::Error(file, header, "no column WGMS_ID nor NAME: each row names its glacier by one of them");
  if (at[kDem].has_value() != at[kOutline].has_value())
    throw textio::Error(file, header, at[kDem] ? "a column DEM without OUTLINE: each DEM takes the glacier's outline"
                                                : "a column OUTLINE without DEM: each outline takes its DEM");
  // GEODETIC alone is not enough for the header, though a single row may give nothing else.
  if (!at[kHypsometry] && !at[kDem])
    throw textio::Error(file, header, "no column HYPSOMETRY, nor DEM and OUTLINE: the maps it gives");
  if (at[kFrom].has_value() != at[kTo].has_value())
    throw textio::Error(file, header, "a period takes both FROM_YEAR and TO_YEAR");

  // Relative paths are taken from the table's own folder, not from where mbrun was started: in
  // /data/maps.csv, "../dem/a.tif" is /dem/a.tif. An absolute path replaces the base.
  const fs::path base = fs::absolute(fs::path(file)).parent_path();
  MapsTable out{file, {}};
  for (size_t r = 1; r < rows.size(); ++r) {
    const textio::CsvRow& row = rows[r];
    auto field = [&](Column c) {
      // A missing column, a row too short to reach it and a blank cell all read as empty, so the
      // checks below need not tell them apart.
      return at[c] && *at[c] < row.fields.size() ? trimmed(row.fields[*at[c]]) : std::string();
    };
    auto path = [&](Column c) -> std::optional<fs::path> {
      const std::string f = field(c);
      if (f.empty()) return std::nullopt;
      const fs::path p = (base / f).lexically_normal();
      std::error_code ec;
      if (!fs::exists(p, ec))
        throw textio::Error(file, row.line, std::string(kColumnNames[c]) + ": no file " + p.string()).with_column(kColumnNames[c]);
      return p;
    };
    auto year = [&](Column c) { return textio::csv_whole(field(c), kColumnNames[c], file, row.line, std::nullopt, "a year"); };
    MapsRow m;
    m.line = row.line;
    m.id = field(kId);
    m.name = field(kName);
    if (m.id.empty() && m.name.empty()) throw textio::Error(file, row.line, "no WGMS_ID nor NAME: which glacier is it?");
    m.hypsometry = path(kHypsometry);
    m.geodetic = path(kGeodetic);
    const std::optional<fs::path> dem = path(kDem), outline = path(kOutline);
    // The header has both columns or neither, but a row can still fill just one of them.
    if (dem.has_value() != outline.has_value())
      throw textio::Error(file, row.line, dem ? "a DEM without its OUTLINE" : "an OUTLINE without its DEM");
    if (dem && m.hypsometry)
      throw textio::Error(file, row.line, "a HYPSOMETRY and a DEM: the hypsometry is made from the DEM, give one");
    const bool from = !field(kFrom).empty(), to = !field(kTo).empty();
    if (from != to) throw textio::Error(file, row.line, "a period takes both FROM_YEAR and TO_YEAR");
    if (dem) {
      // The years 0 and 0 stand for no period; maps_of_glaciers tests from_year for it.
      m.dem = DemMap{*dem, *outline, 0, 0};
      if (from) {
        m.dem->from_year = year(kFrom);
        m.dem->to_year = year(kTo);
        // A period within one year passes, 2000 to 2000; 2010 to 2000 does not.
        if (m.dem->to_year < m.dem->from_year)
          throw textio::Error(file, row.line, "the period " + std::to_string(m.dem->from_year) + " to " +
                                                  std::to_string(m.dem->to_year) + " ends before it begins");
      }
    } else if (from) {
      // Refused rather than ignored, as the years would otherwise be dropped without a word. A row
      // with only a GEODETIC table comes here too if it gives a period.
      throw textio::Error(file, row.line,
                          m.hypsometry ? "FROM_YEAR and TO_YEAR are a DEM's period: a hypsometry's periods are its own "
                                         "columns from_year,to_year"
                                       : "a period with no DEM");
    }
    out.rows.push_back(std::move(m));
  }
  return out;
}

// The result runs parallel to glaciers: out[g] belongs to glaciers[g], and several rows may add to
// it. A row whose glacier is not among them is no error but a message in unused, so one table can
// serve several stake tables.
std::vector<GlacierMaps> maps_of_glaciers(const MapsTable& table, const std::vector<const prep::RowGlacier*>& glaciers,
                                          std::vector<std::string>& unused) {
  std::vector<GlacierMaps> out(glaciers.size());
  // The line that gave each glacier its first map, for the messages of fail; 0 until there is one.
  std::vector<long> first_line(glaciers.size(), 0);
  for (const MapsRow& row : table.rows) {
    std::vector<size_t> named;
    // The id goes first, and the name is tried only where the id is empty or finds no glacier. A
    // row with an unknown id can thus still be matched by its name.
    if (!row.id.empty()) named = prep::glaciers_named(glaciers, row.id);
    if (named.empty() && !row.name.empty()) named = prep::glaciers_named(glaciers, row.name);
    const std::string who = row.id.empty() ? "\"" + row.name + "\"" : row.id;
    if (named.empty()) {
      unused.push_back(table.file + ":" + std::to_string(row.line) + ": glacier " + who +
                       " is not in the stake table, passed over");
      continue;
    }
    if (named.size() > 1)
      throw textio::Error(table.file, row.line, "glacier " + who + " names " + std::to_string(named.size()) +
                                                    " glaciers of the stake table, which differ in case only: give its "
                                                    "name as the table spells it");
    const size_t g = named[0];
    GlacierMaps& m = out[g];
    // Before the rows without a map are passed over, since a glacier's geodetic table may stand in
    // a row of its own.
    if (row.geodetic) {
      if (m.geodetic)
        throw textio::Error(table.file, row.line, "a second GEODETIC table of its glacier: one table holds all its periods");
      m.geodetic = row.geodetic;
    }
    if (!row.hypsometry && !row.dem) continue;  // no map for it in this row
    const std::string its = glaciers[g]->by_name ? glaciers[g]->key : "id " + glaciers[g]->key;
    // Tells what m already holds, so it has to be called before this row's map is stored in it.
    auto fail = [&](const std::string& what) {
      throw textio::Error(table.file, row.line,
                          "glacier " + its + ": " + what + " (line " + std::to_string(first_line[g]) + " gives it " +
                              (m.hypsometry ? "a hypsometry" : "a DEM") + ")");
    };
    // A glacier has one hypsometry or a set of DEMs, never both, and a second hypsometry is
    // refused here as well.
    if (row.hypsometry && !m.none()) fail("a hypsometry beside its other map");
    if (row.dem && m.hypsometry) fail("a DEM beside its hypsometry");
    // Testing the first DEM is enough: if it has no period no second one gets in, and each later
    // one is tested as the row's own. So 2000 to 2010 and then 2010 to 2020 are both kept, in the
    // order of the rows.
    if (row.dem && !m.dems.empty() && (row.dem->from_year == 0 || m.dems.front().from_year == 0))
      fail("a second DEM: with several, each takes its period FROM_YEAR, TO_YEAR");
    // Has to come before the map is stored, while none() still tells that this row is the first.
    if (m.none()) first_line[g] = row.line;
    if (row.hypsometry) m.hypsometry = row.hypsometry;
    if (row.dem) m.dems.push_back(*row.dem);
  }
  // After all rows, as a later one can still give a glacier its map.
  for (GlacierMaps& m : out)
    if (m.none()) m.absent = "no map in " + table.file;
  return out;
}

}  // namespace run
