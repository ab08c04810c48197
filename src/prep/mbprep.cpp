// mbprep: builds "input1.txt" and "massbaln" from a point mass-balance table.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model/inputs.h"
#include "model/prep_record.h"
#include "model/readings_table.h"
#include "model/uncertainty_table.h"
#include "model/sites_table.h"
#include "prep/command_line.h"
#include "prep/network.h"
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

// What mbprep did, as it says on standard error, with the table and the
// options it was given, kept beside the inputs it made (mbplot's report
// shows it).
std::string summary_text(int argc, char** argv, const std::string& table_file, const prep::Prepared& p) {
  std::string text = std::string(prep::kProgram) + " " MBFIT_VERSION "\ntable: " + table_file + "\ncommand:";
  for (int k = 0; k < argc; ++k) text += std::string(" ") + (k == 0 ? prep::kProgram : argv[k]);
  text += "\n";
  for (const std::string& line : p.summary) text += line + "\n";
  return text;
}

// The six files, all or none. None may be the table itself, and none
// replaces a file of that name without --force.
void write_outputs(const std::string& out_dir, const std::string& table_file, bool force, const prep::Prepared& p,
                   const std::string& summary) {
  const fs::path dir(out_dir);
  textio::create_output_directory(dir);
  // The summary last, with the record of the others: after a crash among
  // the renames, the record still describes the set before.
  std::vector<model::RecordedFile> record;
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{model::kParamFile, &p.input1},
                                   {model::kObsFile, &p.massbaln},
                                   {model::kSitesFile, &p.sites_csv},
                                   {model::kReadingsFile, &p.readings_csv},
                                   {model::kUncertaintyFile, &p.uncertainty_csv}})
    record.push_back({name, text->size(), textio::checksum(*text)});
  const std::vector<textio::OutputFile> files = {
      textio::output_file(dir, model::kParamFile, p.input1),
      textio::output_file(dir, model::kObsFile, p.massbaln),
      textio::output_file(dir, model::kSitesFile, p.sites_csv),
      textio::output_file(dir, model::kReadingsFile, p.readings_csv),
      textio::output_file(dir, model::kUncertaintyFile, p.uncertainty_csv),
      textio::output_file(dir, model::kPrepSummary, summary + model::files_line(record)),
  };
  std::string existing;
  std::error_code ec;
  for (const textio::OutputFile& f : files) {
    if (fs::equivalent(f.path, table_file, ec))
      throw textio::Error(f.display_name, "is the table being read; choose another --out directory");
    if (fs::exists(fs::symlink_status(f.path, ec))) existing += (existing.empty() ? "" : ", ") + f.display_name;
  }
  if (!existing.empty() && !force) throw textio::Error(existing, "exist already; --force replaces them");
  textio::write_files_atomically(files);
}

int main_(int argc, char** argv) {
  prep::CommandLine c;
  if (std::optional<int> status = prep::parse_command_line(argc, argv, c, std::cout)) return *status;
  const prep::Options& o = c.options;
  const std::string& table_file = c.table_file;
  const std::vector<double>& radii = c.radii;

  const prep::Table table = prep::read_table_text(textio::read_text_file(table_file), table_file);

  if (!radii.empty()) {
    for (const std::string& line : prep::sensitivity_lines(prep::sensitivity(table, o, radii, table_file)))
      textio::say(std::cerr, prep::kProgram, line);
    return 0;
  }
  const prep::Prepared p = prep::prepare(table, o, table_file);
  write_outputs(c.out_dir, table_file, c.force, p, summary_text(argc, argv, table_file, p));
  for (const std::string& line : p.summary) textio::say(std::cerr, prep::kProgram, line);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  return textio::guarded(prep::kProgram, prep::kUsage, std::cerr, [&] { return main_(argc, argv); });
}
