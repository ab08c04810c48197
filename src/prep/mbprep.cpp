// mbprep: builds "input1.txt" and "massbaln" from a point mass-balance table,
// and "hypsometry.csv" from a DEM and an outline.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/geodetic_table.h"
#include "formats/hypsometry_table.h"
#include "model/inputs.h"
#include "textio/number_text.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "formats/uncertainty_table.h"
#include "formats/season_sites_table.h"
#include "formats/sites_table.h"
#include "prep/command_line.h"
#include "prep/inputs.h"
#include "prep/hypsometry.h"
#include "prep/network.h"
#include "prep/outputs.h"
#include "prep/readings.h"
#include "prep/sensitivity.h"
#include "textio/atomic_file.h"
#include "textio/checksum.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/text_file.h"
#include "textio/usage.h"

namespace {

namespace fs = std::filesystem;

// The files of the earlier set in dir (by its summary's record) that the
// new set does not write again, a hypsometry.csv of an earlier --dem say:
// removed before the new set is written where they are still as mbprep
// wrote them, so that no later tool reads them beside the new set; one
// changed since is the user's, kept and named in the notes.
void remove_earlier_files(const fs::path& dir, const std::vector<textio::OutputFile>& files,
                          std::vector<std::string>& notes) {
  const std::string summary = textio::read_text_file_or_empty((dir / formats::kPrepSummary).string());
  for (const formats::RecordedFile& f : formats::read_files_line(summary)) {
    const bool written = std::any_of(files.begin(), files.end(),
                                     [&](const textio::OutputFile& o) { return o.path.filename() == f.name; });
    if (written || f.name.find('/') != std::string::npos || f.name == formats::kPrepSummary) continue;
    const fs::path path = dir / f.name;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
    const std::string text = textio::read_text_file_or_empty(path.string());
    if (text.size() == f.bytes && textio::checksum(text) == f.checksum) {
      if (!fs::remove(path, ec) && ec)
        throw textio::Error(path.string(), "cannot remove it, a file of the earlier set (" + ec.message() + ")");
    } else {
      notes.push_back(path.string() + " is of the earlier set but changed since; left as it is");
    }
  }
}

// The set, all or none: files of dir, or of folders in it (a seasons
// layout). None may be the table itself, and none replaces a file of that
// name without --force (what exists is named by its entry in dir: a
// layout's folder by its name). With replace_set, in each folder whose new
// files hold its summary, the files of the earlier set it does not write
// again go (remove_earlier_files).
void write_set(const fs::path& dir, const std::string& table_file, bool force,
               const std::vector<textio::OutputFile>& files, bool replace_set = false,
               std::vector<std::string>* notes = nullptr) {
  std::vector<std::string> existing;
  std::map<fs::path, std::vector<textio::OutputFile>> folders;  // each folder's own files
  std::error_code ec;
  for (const textio::OutputFile& f : files) {
    if (table_file != "-" && fs::equivalent(f.path, table_file, ec))
      throw textio::Error(f.display_name, "is the table being read; choose another --out directory");
    folders[f.path.parent_path()].push_back(f);
    if (!fs::exists(fs::symlink_status(f.path, ec))) continue;
    const fs::path rel = f.path.lexically_relative(dir);
    const std::string shown = (dir / *rel.begin()).string() + (rel.has_parent_path() ? "/" : "");
    if (std::find(existing.begin(), existing.end(), shown) == existing.end()) existing.push_back(shown);
  }
  if (!existing.empty() && !force) {
    std::string list;
    for (const std::string& e : existing) list += (list.empty() ? "" : ", ") + e;
    throw textio::Error(list, files.size() == 1 ? "exists already; --force replaces it"
                                                : "exist already; --force replaces them");
  }
  textio::create_output_directory(dir);
  for (const auto& [folder, own] : folders) {
    textio::create_output_directory(folder);
    const bool a_set = std::any_of(own.begin(), own.end(),
                                   [](const textio::OutputFile& f) { return f.path.filename() == formats::kPrepSummary; });
    if (replace_set && notes && a_set) remove_earlier_files(folder, own, *notes);
  }
  textio::write_files_atomically(files);
}

// The files of a table (and hypsometry.csv where one was made), the summary
// last with the record of the others: after a crash among the renames, the
// record still describes the set before.
void write_outputs(const std::string& out_dir, const std::string& table_file, bool force,
                   std::vector<std::pair<std::string, std::string>> texts, std::vector<std::string>& notes) {
  std::vector<textio::OutputFile> files;
  for (auto& [name, text] : texts) files.push_back(textio::output_file(out_dir, name, std::move(text)));
  write_set(out_dir, table_file, force, files, true, &notes);
}

// The seasons' layout: a run folder for each code with readings, each the
// set prepare() would give it with its summary last, then seasons.csv, the
// map mbstat --seasons reads them by; all or none.
int write_seasons(const prep::CommandLine& c, const prep::Table& table, const std::optional<prep::DemText>& dem,
                  const std::vector<std::string>& command) {
  prep::PreparedSeasons p = prep::prepare_seasons(table, c.options, c.table_name);
  const fs::path top(c.out_dir);
  std::vector<textio::OutputFile> files;
  std::vector<std::string> notes;
  for (auto& [name, text] : prep::seasons_texts(p, c, dem, command))
    files.push_back(textio::output_file(c.out_dir, name, std::move(text)));
  write_set(top, c.table_file, c.force, files, true, &notes);
  for (const std::string& line : p.summary) textio::say(std::cerr, prep::kProgram, line);
  for (const auto& [code, prepared] : p.seasons)
    for (size_t k = p.summary.size() + (c.crs_note.empty() ? 0 : 1); k < prepared.summary.size(); ++k)
      textio::say(std::cerr, prep::kProgram, std::string(prep::code_name(code)) + ": " + prepared.summary[k]);
  std::string made;
  for (const auto& [code, prepared] : p.seasons) made += (made.empty() ? "" : ", ") + (top / formats::kSeasonFolders[static_cast<size_t>(code)]).string();
  textio::say(std::cerr, prep::kProgram,
              "seasons: " + made + " and " + (top / formats::kSeasonSitesFile).string() + " (mbstat --seasons " +
                  top.string() + " fits them together)");
  for (const std::string& line : notes) textio::say(std::cerr, prep::kProgram, "warning: " + line);
  return 0;
}

int main_(int argc, char** argv) {
  prep::CommandLine c;
  if (std::optional<int> status = prep::parse_command_line(argc, argv, c, std::cout)) return *status;
  const prep::Options& o = c.options;
  const std::string& table_file = c.table_file;
  const std::vector<double>& radii = c.radii;
  const std::string& table_name = c.table_name;
  prep::PrepInputs in =
      prep::gather_inputs(c, std::nullopt, [](const std::string& line) { textio::say(std::cerr, prep::kProgram, line); });
  const std::optional<prep::DemText>& hypsometry = in.maps;
  if (table_file.empty()) {  // the hypsometry, the geodetic balance, alone
    std::vector<textio::OutputFile> files;
    if (!hypsometry->csv.empty()) files.push_back(textio::output_file(c.out_dir, formats::kHypsometryFile, hypsometry->csv));
    if (!hypsometry->geodetic.empty())
      files.push_back(textio::output_file(c.out_dir, formats::kGeodeticFile, hypsometry->geodetic));
    write_set(c.out_dir, c.dem.empty() ? c.changes.front().older : c.dem, c.force, files);
    for (const std::string& line : hypsometry->lines) textio::say(std::cerr, prep::kProgram, line);
    return 0;
  }
  std::optional<prep::Table>& table = in.table;

  if (!radii.empty()) {
    const prep::Sensitivity s = prep::sensitivity(*table, o, radii, table_name);
    for (const std::string& line : prep::sensitivity_lines(s)) textio::say(std::cerr, prep::kProgram, line);
    // Every year's, as a table on standard output (> sensitivity.csv).
    std::cout << prep::sensitivity_csv(s) << std::flush;
    if (!std::cout) throw textio::Error("standard output", "cannot write it (" + textio::errno_text(errno) + ")");
    return 0;
  }
  if (o.seasons) return write_seasons(c, *table, hypsometry, std::vector<std::string>(argv, argv + argc));
  prep::Prepared p = prep::prepare(*table, o, table_name);
  table.reset();  // the readings are in p now: their room is given back before the files are formed
  std::vector<std::string> notes;
  write_outputs(c.out_dir, table_file, c.force,
                prep::prepared_texts(p, c, hypsometry, std::vector<std::string>(argv, argv + argc), table_name), notes);
  for (const std::string& line : p.summary) textio::say(std::cerr, prep::kProgram, line);
  for (const std::string& line : notes) textio::say(std::cerr, prep::kProgram, "warning: " + line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  return textio::guarded(prep::kProgram, prep::kUsage, std::cerr, [&] { return main_(argc, argv); });
}
