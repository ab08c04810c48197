// mbstat --seasons: the run folders of a seasons layout (mbprep --seasons:
// annual/, winter/, summer/ and seasons.csv, model/season_sites_table.h)
// fitted together (model/season_fit.h). Each folder is analysed as mbstat
// analyses it alone -- the report's passes, the exact fit, the year shape
// its own stakes choose -- and then its altitude model is replaced by its
// season's balance in the joint fit, so that each folder's tables carry the
// joint fit in the layout of a one-season run. The annual folder's
// glacier.csv gains the winter and summer glacier-wide balance of each year
// beside the annual one, each with its standard error from the joint
// covariance.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/prep_record.h"
#include "model/season_fit.h"
#include "formats/season_sites_table.h"
#include "model/state.h"
#include "stat/analysis.h"

namespace stats {

// A folder of the layout, its inputs read and checked.
struct SeasonFolder {
  model::Season season = model::Season::annual;
  std::string dir;                             // as messages name it
  model::State state;
  std::optional<formats::GlacierRecord> record;  // its mbprep summary's
};

// Throws textio::Error (naming the map or the folder) where a folder's
// point is not on the map, the folders put one site at two altitudes, no
// year is a reference year of every season, or the readings are too few
// for the joint fit. options: as for one folder (the altitude model; its
// weights 1/n or equal); inputs: the layout's hypsometry and geodetic
// balance (each folder's record is its own).
struct SeasonsAnalysis {
  std::vector<Analysis> folders;  // in the order given
  SeasonYears years;              // the layout's own table (tables.h, kSeasonsTable)
  // The annual balance over every year of the layout (those read in winter
  // and summer alone among them), its glacier's numbers by year: for the
  // layout's database overview. Its state holds the years alone.
  std::optional<Analysis> annual;
  // With a geodetic balance (inputs.geodetic): `annual`'s comparison with
  // it (annual->geodetic), and the layout's table with each calibrated
  // year's summer and annual balance (its bands' too) moved by the year's
  // calibration, winter as it was: winter plus summer is still the annual
  // balance. The summer's standard error is from the joint covariance (the
  // summer less the period's mean annual balance), plus the geodetic
  // uncertainty shared out. A calibrated year's remark says so.
  std::optional<SeasonYears> calibrated;
  std::vector<std::string> calibrated_remarks;  // by year of `years`, empty where not calibrated
};
SeasonsAnalysis analyse_seasons(std::vector<SeasonFolder> folders, const std::vector<formats::SeasonSiteRow>& map,
                                const Options& options, const InputTables& inputs, const std::string& map_file);

// A seasons layout read from dir and fitted, as mbstat --seasons does: the
// analyses, and every file's text by its path under dir, each folder's
// tables ("annual/stat/years.csv", ...) then "stat/seasons.csv" last.
// hypsometry: the file, or empty for dir's own, else its annual folder's;
// geodetic likewise (where there is a hypsometry to compare it by; a
// layout's own without one is left, with a note to err).
// Throws textio::Error naming what cannot be read or fitted; none where a
// folder's inputs are gone since they were found (read_inputs' note, told to
// err, says so).
struct SeasonsRun {
  SeasonsAnalysis analysis;
  std::vector<std::pair<std::string, std::string>> texts;
};
std::optional<SeasonsRun> run_seasons(const std::filesystem::path& dir, const Options& options,
                                      const std::filesystem::path& hypsometry, const std::filesystem::path& geodetic,
                                      const char* program,
                                      const std::string& version, std::ostream& err);

}  // namespace stats
