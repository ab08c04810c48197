// The texts of mbprep's set.
#include "prep/outputs.h"

#include <algorithm>

#include "formats/geodetic_table.h"
#include "formats/hypsometry_table.h"
#include "model/inputs.h"
#include "textio/number_text.h"
#include "formats/outline_table.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "formats/season_sites_table.h"
#include "formats/sites_table.h"
#include "formats/uncertainty_table.h"
#include "prep/command_line.h"
#include "prep/hypsometry.h"
#include "prep/projection.h"
#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/usage.h"

namespace prep {

// The hypsometry of c's --dem (and its periods).
DemText hypsometry_of(const CommandLine& c, const DemReading& how);

// Nothing is put between the glacier's line, which ends this text, and the files' record that
// output_texts appends, so a line break there has to come from one of the two formats functions.
// It reads only p's summary and record, which output_texts does not move away.
std::string summary_text(const std::vector<std::string>& command, const std::string& table_file,
                         const Prepared& p) {
  std::string text = std::string(kProgram) + " " MBFIT_VERSION "\ntable: " + table_file + "\ncommand:";
  // The first word is replaced by kProgram, so the path the program was started by does not reach
  // the summary; the words after it stand as given, without quoting. An empty command leaves
  // "command:" alone.
  for (size_t k = 0; k < command.size(); ++k) (text += ' ') += k == 0 ? std::string(kProgram) : command[k];
  text += '\n';
  for (const std::string& line : p.summary) (text += line) += '\n';
  return text + formats::glacier_line(p.record);
}

// A null pointer leaves its file out, while a pointer to an empty string would still make an
// entry; the caller has to turn "no text" into null, as prepared_texts does.
std::vector<std::pair<std::string, std::string>> output_texts(Prepared& p, const std::string* hypsometry,
                                                              const std::string& summary, const std::string* outline,
                                                              const std::string* geodetic) {
  std::vector<std::pair<std::string, std::string>> texts;
  // From here p's five texts are spent, so a second call with the same p cannot give the set
  // again.
  texts.emplace_back(formats::kParamFile, std::move(p.input1));
  texts.emplace_back(formats::kObsFile, std::move(p.massbaln));
  texts.emplace_back(formats::kSitesFile, std::move(p.sites_csv));
  texts.emplace_back(formats::kReadingsFile, std::move(p.readings_csv));
  texts.emplace_back(formats::kUncertaintyFile, std::move(p.uncertainty_csv));
  if (hypsometry) texts.emplace_back(formats::kHypsometryFile, *hypsometry);
  if (outline) texts.emplace_back(formats::kOutlineFile, *outline);
  if (geodetic) texts.emplace_back(formats::kGeodeticFile, *geodetic);
  std::vector<formats::RecordedFile> record;
  // Size and checksum are taken from the texts as they stand in the set, before the summary joins
  // it: the summary cannot record itself, and a text changed after this step would no longer match
  // its record.
  for (const auto& [name, text] : texts) record.push_back({name, text.size(), textio::checksum(text)});
  texts.emplace_back(formats::kPrepSummary, summary + formats::files_line(record));
  return texts;
}

DemText dem_hypsometry_text(const std::string& dem, const std::string& outline, double band, const DemReading& how) {
  const DemHypsometry h = hypsometry_from_dem(dem, outline, band, how);
  // A copy, so that h.notes stays as it was for the search for warnings below, while the table's
  // notes get the version line in front.
  std::vector<std::string> notes = h.notes;
  notes.insert(notes.begin(), std::string("hypsometry written by mbprep ") + MBFIT_VERSION);
  // The first and last band give the range, so h.bands must not be empty and must run from low to
  // high: 14 bands of 50 m starting at 2400 m end at 3100 m.
  std::string line = "hypsometry from " + dem + ": " + textio::count_of(h.bands.size(), "band", "bands") + " of ";
  line += textio::number_text(band) + " m from " + textio::number_text(h.bands.front().z_low) + " to ";
  line += textio::number_text(h.bands.back().z_high) + " m, " + textio::fixed_text(h.area, 3) + " km2";
  if (h.without_elevation > 0)
    line += " (" + textio::fixed_text(h.without_elevation, 3) + " km2 of the outline without an elevation, left out)";
  // The geodetic text is left empty here; dem_of fills it where DEM pairs were given. The warnings
  // go both into the table's notes and, by the loop below, into the summary's lines.
  DemText out{formats::hypsometry_csv_text(h.bands, notes), {line}, h.outline_lon_lat, ""};
  for (const std::string& n : h.notes)
    if (n.rfind("warning: ", 0) == 0) out.lines.push_back(n);
  return out;
}

std::string outline_text(const DemText& dem, const Prepared& p) {
  const Projection to(p.crs);
  std::vector<formats::Ring> rings;
  // One vertex that cannot be projected stops the whole outline, so a ring is never written with a
  // gap.
  for (const auto& ring : dem.outline_lon_lat) {
    formats::Ring r;
    for (const auto& [lon, lat] : ring) {
      double x = 0, y = 0;
      // The rings hold longitude first but project takes latitude first. Both are doubles, so the
      // compiler would not notice a swap.
      if (!to.project(lat, lon, x, y))
        throw textio::Error(p.crs, "PROJ cannot project the outline's vertex (" + textio::number_text(lat) + ", " +
                                       textio::number_text(lon) + ") to it");
      r.push_back({x, y});
    }
    rings.push_back(std::move(r));
  }
  return formats::outline_csv_text(rings);
}

GeodeticText geodetic_text(const std::vector<DemChangeInput>& pairs, const DemChangeOptions& options,
                           const DemReading& how) {
  GeodeticText out;
  std::vector<formats::GeodeticRow> rows;
  for (const DemChangeInput& in : pairs) {
    // Each pair is read and worked out by itself, with the same options; an error in one throws
    // and no table is made of the others.
    const DemPair pair = read_dem_pair(in.older, in.newer, in.outline, how);
    const DemChange d = dem_change(pair.grids, options, in.older);
    auto n = [](double v) { return textio::number_text(v); };
    // The second list is matched to its columns by position alone, so a value added or moved here
    // needs the same change in formats' geodetic table. Areas come in m2 and are written in km2:
    // 12500000 becomes 12.5.
    formats::GeodeticRow row{{0, in.from_date, in.to_date, d.balance, d.uncertainty},
                           {n(d.dh), n(d.dh_se), n(d.void_se), n(d.volume), n(d.area / 1e6), n(d.area_se / 1e6),
                            n(options.density), n(options.density_uncertainty), n(d.elevation_se), n(d.density_se),
                            n(d.outline_se), n(d.nmad), n(d.range), n(d.nugget_share), std::to_string(d.stable_cells),
                            n(d.shift_x), n(d.shift_y), n(d.shift_z), std::to_string(d.iterations),
                            d.converged ? "1" : "0", n(d.void_share), pair.resampled ? "1" : "0", in.older, in.newer,
                            in.outline}};
    rows.push_back(std::move(row));
    // The summary rounds what the row above holds through number_text. The void share is a
    // fraction, so 0.034 reads as 3.4 %.
    std::string line = "geodetic balance " + in.from_date + "-" + in.to_date + " from " + in.older + " and " + in.newer +
                       ": " + textio::fixed_text(d.balance, 2) + " +- " + textio::fixed_text(d.uncertainty, 2) +
                       " m w.e. (mean elevation change " + textio::fixed_text(d.dh, 2) + " m over " +
                       textio::fixed_text(d.area / 1e6, 3) + " km2; co-registered by " + textio::fixed_text(d.shift_x, 2) +
                       ", " + textio::fixed_text(d.shift_y, 2) + ", " + textio::fixed_text(d.shift_z, 2) + " m in " +
                       textio::count_of(static_cast<size_t>(d.iterations), "iteration", "iterations") +
                       (d.converged ? "" : ", not settled") + "; stable terrain NMAD " + textio::fixed_text(d.nmad, 2) +
                       " m, correlated over " + textio::fixed_text(d.range, 0) + " m; voids " +
                       textio::fixed_text(100 * d.void_share, 1) + " % of the area" +
                       (pair.resampled ? "; the newer DEM resampled to the older's grid" : "") + ")";
    out.lines.push_back(line);
    // A co-registration that did not settle does not stop the run: its row stays in the table,
    // with 0 in the converged column, and the warning follows the pair's own line.
    if (!d.converged)
      out.lines.push_back("warning: " + in.older + " and " + in.newer + ": the co-registration did not settle in " +
                          std::to_string(options.max_iterations) + " iterations; its shift is the last one's");
    for (const std::string& note : pair.notes)
      if (note.rfind("warning: ", 0) == 0) out.lines.push_back(note);
  }
  out.csv = formats::geodetic_csv_text(rows);
  return out;
}

std::optional<DemText> dem_of(const CommandLine& c, const std::function<void(const std::string&)>& progress) {
  if (c.dem.empty() && c.changes.empty()) return std::nullopt;
  DemReading how;
  how.any_gdal_path = c.any_gdal_path;
  how.progress = progress;
  // With DEM pairs alone the csv and the outline stay empty, which prepared_texts takes as files
  // not to be written.
  DemText out = c.dem.empty() ? DemText{} : hypsometry_of(c, how);
  if (!c.changes.empty()) {
    GeodeticText g = geodetic_text(c.changes, c.change_options, how);
    out.geodetic = std::move(g.csv);
    out.lines.insert(out.lines.end(), g.lines.begin(), g.lines.end());
  }
  return out;
}

DemText hypsometry_of(const CommandLine& c, const DemReading& how) {
  if (c.maps.empty()) return dem_hypsometry_text(c.dem, c.outline, c.band, how);
  // A map a period, in the order of their years, into one table of periods.
  std::vector<CommandLine::Map> maps = c.maps;
  // Once sorted, comparing neighbours is enough to find an overlap, provided no period ends before
  // it starts. Years count at both ends: 1990-2000 and 2000-2010 overlap, 1990-2000 and 2001-2010
  // do not, and a gap between periods passes. The check comes before any DEM is read, and the loop
  // below relies on the order to end with the latest map.
  std::sort(maps.begin(), maps.end(), [](const auto& a, const auto& b) { return a.from_year < b.from_year; });
  for (size_t k = 1; k < maps.size(); ++k)
    if (maps[k].from_year <= maps[k - 1].to_year)
      throw textio::UsageError("--period " + std::to_string(maps[k].from_year) + "-" + std::to_string(maps[k].to_year) +
                               " overlaps " + std::to_string(maps[k - 1].from_year) + "-" +
                               std::to_string(maps[k - 1].to_year) + ": each balance year has one map");
  DemText out;
  std::vector<formats::HypsometryPeriod> periods;
  std::vector<std::string> notes = {std::string("hypsometry written by mbprep ") + MBFIT_VERSION + ", a map a period"};
  for (const CommandLine::Map& m : maps) {
    const DemHypsometry h = hypsometry_from_dem(m.dem, m.outline, c.band, how);
    const std::string years = std::to_string(m.from_year) + "-" + std::to_string(m.to_year);
    for (const std::string& n : h.notes) notes.push_back(years + ": " + n);
    periods.push_back({m.from_year, m.to_year, h.bands});
    std::string line = "hypsometry of " + years + " from " + m.dem + ": " + textio::count_of(h.bands.size(), "band", "bands") +
                       " of " + textio::number_text(c.band) + " m from " + textio::number_text(h.bands.front().z_low) +
                       " to " + textio::number_text(h.bands.back().z_high) + " m, " + textio::fixed_text(h.area, 3) + " km2";
    if (h.without_elevation > 0)
      line += " (" + textio::fixed_text(h.without_elevation, 3) + " km2 of the outline without an elevation, left out)";
    out.lines.push_back(line);
    // The test is on the note itself, since with the years in front it would no longer begin with
    // "warning: ".
    for (const std::string& n : h.notes)
      if (n.rfind("warning: ", 0) == 0) out.lines.push_back(years + ": " + n);
    out.outline_lon_lat = h.outline_lon_lat;  // the latest map's, for the sites' map
  }
  out.csv = formats::hypsometry_periods_csv_text(periods, notes);
  return out;
}

std::vector<std::pair<std::string, std::string>> prepared_texts(Prepared& p, const CommandLine& c,
                                                                const std::optional<DemText>& dem,
                                                                const std::vector<std::string>& command,
                                                                const std::string& table_name) {
  // Both insertions change p and have to come before summary_text is called below. A second call
  // with the same p would add the lines again.
  if (!c.crs_note.empty()) p.summary.insert(p.summary.begin(), c.crs_note);
  if (dem) p.summary.insert(p.summary.end(), dem->lines.begin(), dem->lines.end());
  // The outline in the positions' metres, for the map of the sites.
  const std::optional<std::string> outline =
      dem && !dem->outline_lon_lat.empty() ? std::optional(outline_text(*dem, p)) : std::nullopt;
  // The summary is formed before output_texts starts moving p's texts out. The pointers lead into
  // dem and the local outline, which outlive the call, and the texts behind them are copied.
  return output_texts(p, dem && !dem->csv.empty() ? &dem->csv : nullptr, summary_text(command, table_name, p),
                      outline ? &*outline : nullptr, dem && !dem->geodetic.empty() ? &dem->geodetic : nullptr);
}

std::vector<std::pair<std::string, std::string>> seasons_texts(PreparedSeasons& p, const CommandLine& c,
                                                               const std::optional<DemText>& dem,
                                                               const std::vector<std::string>& command) {
  std::vector<std::pair<std::string, std::string>> out;
  // The geodetic balance is the annual balance's alone.
  std::optional<DemText> seasonal = dem;
  // The other seasons get a copy with this text emptied, so geodetic.csv appears only in the
  // annual folder.
  if (seasonal) seasonal->geodetic.clear();
  // The code's number picks the folder, so kSeasonFolders has to follow the order of Code. Each
  // set is complete before the folder is put in front, so its summary records plain names such as
  // "input1.txt". The outline is projected anew for each season, by that season's own crs.
  for (auto& [code, prepared] : p.seasons)
    for (auto& [name, text] : prepared_texts(prepared, c, code == Code::annual ? dem : seasonal, command, c.table_name))
      out.emplace_back(std::string(formats::kSeasonFolders[static_cast<size_t>(code)]) + "/" + name, std::move(text));
  // Added after the seasons' sets are closed, so no summary records its size or checksum.
  out.emplace_back(formats::kSeasonSitesFile, std::move(p.sites_csv));
  return out;
}

}  // namespace prep
