// A run's inputs gathered once.
#include "stat/inputs.h"

#include "formats/geodetic_table.h"
#include "formats/hypsometry_table.h"
#include "formats/inputs.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "formats/uncertainty_table.h"
#include "model/inputs.h"
#include "stat/tables.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace stats {

namespace fs = std::filesystem;

namespace {

// The glacier of mbprep's summary, where there is one.
std::optional<formats::GlacierRecord> glacier_of(const InputTexts& texts) {
  return texts.prep_summary ? formats::read_glacier_line(*texts.prep_summary) : std::nullopt;
}

// The tables of texts, and the glacier's record, into in; each table
// recorded by its file name.
void add_tables(const InputTexts& texts, std::optional<formats::GlacierRecord> glacier, const Options& options,
                FitInputs& in) {
  auto record = [&](const std::string& name, const std::string& text) {
    in.fitted.push_back(formats::text_record(fs::path(name).filename().string(), text));
  };
  if (texts.hypsometry) {
    set_hypsometry(in.tables, texts.hypsometry->first, texts.hypsometry->second);
    record(texts.hypsometry->second, texts.hypsometry->first);
  }
  in.tables.record = std::move(glacier);
  if (texts.geodetic) {
    set_geodetic(in.tables, texts.geodetic->first, texts.geodetic->second);
    record(texts.geodetic->second, texts.geodetic->first);
  }
  if (options.weights == model::Weights::given) {
    if (!texts.uncertainties) throw no_uncertainties(formats::kUncertaintyFile);
    in.tables.sigmas = formats::read_uncertainty_csv(*texts.uncertainties, formats::kUncertaintyFile);
    record(formats::kUncertaintyFile, *texts.uncertainties);
  }
}

// A table an option names (given), else dir's own of that name where there
// is one and it is `usable` (else a note of why_not): its text and its name
// as shown. None where there is none.
std::optional<std::pair<std::string, std::string>> table_file(const fs::path& given, const fs::path& dir,
                                                              const char* name, bool usable, const char* why_not,
                                                              const char* program, std::ostream& err) {
  std::error_code ec;
  fs::path file = given;
  if (file.empty()) {
    if (!fs::is_regular_file(dir / name, ec)) return std::nullopt;
    if (!usable) {
      textio::say(err, program, "note: " + (dir / name).string() + " not used: " + why_not);
      return std::nullopt;
    }
    file = dir / name;
  }
  return std::pair{textio::read_text_file(file.string()), file.string()};
}

}  // namespace

FitInputs gather_texts(const InputTexts& texts, const Options& options) {
  FitInputs in;
  in.fitted = {formats::text_record(formats::kParamFile, texts.input1),
               formats::text_record(formats::kObsFile, texts.massbaln)};
  add_tables(texts, glacier_of(texts), options, in);
  in.state = model::read_inputs_text(texts.input1, texts.massbaln);
  check_for_tables(in.state);
  if (texts.prep_summary && texts.readings) {
    const std::string summary = *texts.prep_summary, massbaln = texts.massbaln, readings = *texts.readings;
    in.readings = [summary, massbaln, readings] { return readings_of(summary, massbaln, readings); };
  }
  return in;
}

std::optional<FitInputs> gather_folder(const fs::path& dir, const fs::path& hypsometry, const fs::path& geodetic,
                                       const Options& options, const char* program, std::ostream& err) {
  require_run_folder(dir);
  FitInputs in;
  in.fitted = {formats::fitted_input(dir, formats::kParamFile), formats::fitted_input(dir, formats::kObsFile)};
  InputTexts texts;
  // The hypsometry weighs the altitude model's curve: the free fit has none.
  texts.hypsometry = table_file(hypsometry, dir, formats::kHypsometryFile, options.points == Points::altitude,
                                "the glacier-wide balance needs the altitude model (--points altitude)", program, err);
  std::error_code ec;
  if (fs::is_regular_file(dir / formats::kPrepSummary, ec)) {
    try {
      texts.prep_summary = textio::read_text_file((dir / formats::kPrepSummary).string());
    } catch (const textio::Error&) {
      // unreadable: no record of the glacier to go by
    }
  }
  std::optional<formats::GlacierRecord> record = glacier_of(texts);
  texts.geodetic = table_file(geodetic, dir, formats::kGeodeticFile,
                              texts.hypsometry && formats::is_annual(record ? record->balance_code : ""),
                              "the comparison needs the glacier-wide annual balance (--points altitude and a hypsometry)",
                              program, err);
  if (options.weights == model::Weights::given) {
    const fs::path file = dir / formats::kUncertaintyFile;
    if (!fs::is_regular_file(file, ec)) throw no_uncertainties(file.string());
    texts.uncertainties = textio::read_text_file(file.string());
  }
  add_tables(texts, std::move(record), options, in);
  std::optional<model::State> read = model::read_inputs(dir, program, model::MissingParams::read_as_empty, err);
  if (!read) return std::nullopt;  // gone since: the note says so
  in.state = std::move(*read);
  check_for_tables(in.state);
  // readings.csv is read only where a measurement is noted, and used where
  // the record of mbprep's summary (read above) says it is of these inputs.
  if (texts.prep_summary)
    in.readings = [dir, summary = *texts.prep_summary]() -> std::optional<std::vector<formats::ReadingRow>> {
      if (!fs::is_regular_file(dir / formats::kReadingsFile)) return std::nullopt;
      return readings_of(summary, textio::read_text_file_or_empty((dir / formats::kObsFile).string()),
                         textio::read_text_file_or_empty((dir / formats::kReadingsFile).string()));
    };
  return in;
}

Analysis analyse_inputs(FitInputs inputs, const Options& options) {
  Analysis a = analyse(std::move(inputs.state), options, inputs.tables);
  for (std::string& note : residual_notes(a, inputs.readings)) a.fit.notes.push_back(std::move(note));
  return a;
}

}  // namespace stats
