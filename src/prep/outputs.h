// The texts of the set mbprep writes, formed in memory: the inputs of a
// table (prepare()'s), hypsometry.csv where a DEM was given, and
// "mbprep-summary.txt" last, which records the others by size and
// checksum. mbprep writes them all or none; the Python module hands them to
// the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prep/hypsometry.h"
#include "prep/network.h"

namespace prep {

// The summary's opening lines and what was done: the version, the table,
// the command (its words as given, the program's own first) and prepare()'s
// lines, then the glacier's record. The files' record is added by
// output_texts.
std::string summary_text(const std::vector<std::string>& command, const std::string& table_file,
                         const Prepared& p);

// The set, by file name, in the order written: input1.txt, massbaln,
// sites.csv, readings.csv, uncertainties.csv, hypsometry.csv,
// outline.csv and geodetic.csv (where given), then mbprep-summary.txt, summary plus the record of the files before it.
// The texts are moved out of p (a national table's readings.csv is tens of
// megabytes); its summary lines and record are left.
std::vector<std::pair<std::string, std::string>> output_texts(Prepared& p, const std::string* hypsometry,
                                                              const std::string& summary,
                                                              const std::string* outline = nullptr,
                                                              const std::string* geodetic = nullptr);

// What a DEM and an outline give: hypsometry.csv's text, the summary's
// lines on it (what was made, then its warnings, "warning: ...", also among
// the table's notes) and the outline in longitude and latitude.
struct DemText {
  std::string csv;  // empty where only --dem-change was given
  std::vector<std::string> lines;
  std::vector<std::vector<std::pair<double, double>>> outline_lon_lat;  // hypsometry.h
  std::string geodetic;  // geodetic.csv's text of --dem-change, or empty
};

// hypsometry.csv's text from a DEM and an outline (hypsometry.h), with the
// summary's lines on it. Throws textio::Error as hypsometry_from_dem does.
DemText dem_hypsometry_text(const std::string& dem, const std::string& outline, double band,
                            const DemReading& how = {});

// outline.csv's text (model/outline_table.h): the outline's rings in the
// prepared run's coordinate system. Throws textio::Error naming the CRS
// where PROJ cannot reach it.
std::string outline_text(const DemText& dem, const Prepared& p);

struct CommandLine;

// geodetic.csv's text (model/geodetic_table.h) of the DEM pairs of
// --dem-change, a row each, and a line on each for the summary. Throws as
// read_dem_pair and dem_change do.
struct GeodeticText {
  std::string csv;
  std::vector<std::string> lines;
};
struct DemChangeInput {
  std::string older, newer, outline, from_date, to_date;
};
GeodeticText geodetic_text(const std::vector<DemChangeInput>& pairs, const DemChangeOptions& options,
                           const DemReading& how = {});

// The hypsometry of the DEM mbprep's command line c names (--dem,
// --outline, --band, --any-gdal-path), its progress lines told to
// progress, and the geodetic balance of its --dem-change pairs; none where
// it names neither. Throws as dem_hypsometry_text and geodetic_text.
std::optional<DemText> dem_of(const CommandLine& c, const std::function<void(const std::string&)>& progress = {});

// The set's texts (output_texts) of a table prepared by the command line c
// (command: its words, the program's own first; table_name: the table as
// messages name it), with the DEM's where one was read: c's note on the
// CRS first among p's summary lines and the DEM's lines last, the outline
// in p's coordinates. Throws as outline_text.
std::vector<std::pair<std::string, std::string>> prepared_texts(Prepared& p, const CommandLine& c,
                                                                const std::optional<DemText>& dem,
                                                                const std::vector<std::string>& command,
                                                                const std::string& table_name);

// The texts of a seasons layout (prepare_seasons): each folder's set as
// prepared_texts gives it, by its path under the layout ("annual/input1.txt",
// ..., "annual/mbprep-summary.txt", "winter/..."), then "seasons.csv" last.
std::vector<std::pair<std::string, std::string>> seasons_texts(PreparedSeasons& p, const CommandLine& c,
                                                               const std::optional<DemText>& dem,
                                                               const std::vector<std::string>& command);

}  // namespace prep
