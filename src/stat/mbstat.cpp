// mbstat: the exact least-squares fit of a run's inputs, with standard
// errors, beside the report's own passes; or the altitude model, with the
// glacier's balance.
//   mbstat [DIR] [options]  (stat/command_line.cpp)
// Reads "input1.txt" and "massbaln" of DIR as mbfit does (never writes
// "resul", never creates "input1.txt") and writes years.csv, points.csv,
// residuals.csv and summary.json into OUTDIR (default DIR/stat), with the
// altitude model profile.csv, and with a hypsometry glacier.csv, bands.csv
// and wgms/, all or none.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "model/inputs.h"
#include "textio/number_text.h"
#include "formats/season_sites_table.h"
#include "stat/analysis.h"
#include "stat/command_line.h"
#include "stat/inputs.h"
#include "stat/seasons.h"
#include "stat/tables.h"
#include "textio/atomic_file.h"
#include "textio/cores.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/text_file.h"

namespace {

namespace fs = std::filesystem;

using stats::kProgram;

// Builds the list that stands between the braces of the "wrote" lines. Each table name brings its
// own ", " after it, so the summary's name closes the list without a separator, and stands alone
// where there are no tables.
std::string written(const stats::Analysis& a) {
  std::string list;
  for (const std::string& n : stats::table_names(a)) list += n + ", ";
  return list + formats::kSummary;
}

// Declared ahead because their callers, summarise and run_seasons, stand before the definitions.
void summarise_altitude(const stats::Analysis& a, std::ostream& err);
void summarise_seasons(const std::vector<stats::Analysis>& analyses, const std::vector<fs::path>& outs,
                       std::ostream& err);

// "0.123 m w.e.", or "not determined" where the data leave it so (no
// degrees of freedom, no spread of the offsets to estimate). Under weights
// 1/sigma^2, s is a ratio: the residuals' spread in units of the readings'
// uncertainties (1 where they are as stated).
std::string metres_or_undetermined(double v, model::Weights w = model::Weights::per_year) {
  // NaN and infinity both end here, so no "nan" reaches the line. A caller that passes no weights,
  // as for sigma_u, gets metres even where the fit's own s is a ratio.
  if (!std::isfinite(v)) return "not determined";
  return textio::fixed_text(v, 3) + (w == model::Weights::given ? " (a ratio: the residuals in units of their uncertainties)" : " m w.e.");
}

// A variance as it is worth reading: three significant digits.
std::string significant(double v) {
  // %.3g drops to exponent form for large or tiny values: 0.012345 gives "0.0123", 1234.5 gives
  // "1.23e+03". That is at most a dozen or so characters, well within the buffer.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// Each survey period against the glaciological balance over its years.
void summarise_geodetic(const stats::GeodeticComparison& c, std::ostream& err) {
  // One line a period, grown piece by piece: the survey's own balance first, then the comparison
  // where there is one, the period's note, and a remark for each survey date that is flagged.
  for (const stats::GeodeticComparison::Period& p : c.periods) {
    std::string line = "geodetic " + p.geodetic.from_date + "-" + p.geodetic.to_date + " (balance years " +
                       std::to_string(p.first_year) + "-" + std::to_string(p.last_year) + "): " +
                       textio::fixed_text(p.geodetic.balance, 2) + " +- " + textio::fixed_text(p.geodetic.uncertainty, 2) +
                       " m w.e.";
    // The glaciological value, the difference and the reduced discrepancy are printed only for a
    // compared period; of the others the line gives the survey's balance alone. The verdict is the
    // stored flag and is not worked out again from the rounded figures: with a critical value of
    // 1.96, a significant discrepancy of 2.10 reads "2.10: significant at ... (beyond +-1.96)".
    if (p.compared) {
      line += ", glaciological " + textio::fixed_text(p.glaciological.value, 2) + " +- " +
              textio::fixed_text(p.glaciological.se, 2) + "; difference " + textio::fixed_text(p.difference.value, 2) +
              " +- " + textio::fixed_text(p.difference.se, 2) + ", reduced discrepancy " + textio::fixed_text(p.reduced, 2) +
              (p.significant ? ": significant" : ": not significant") + " at " + textio::number_text(c.options.level) +
              (p.significant ? " (beyond +-" : " (within +-") + textio::fixed_text(c.critical, 2) + ")" +
              (p.calibrated ? "; calibrated" : "; not calibrated");
    }
    // Outside the test above, so that a period left uncompared can still show its note.
    if (!p.note.empty()) line += "; " + p.note;
    // The loop takes pointers to the period's own two ends, not copies: comparing the address with
    // &p.from is what picks the matching survey date. The sign of the offset becomes a word, so
    // -12 reads "12 days before" and 12 reads "12 days after".
    for (const stats::SurveyEnd* e : {&p.from, &p.to})
      if (e->flagged)
        line += "; the survey of " + (e == &p.from ? p.geodetic.from_date : p.geodetic.to_date) + " is " +
                std::to_string(std::abs(e->offset_days)) + " days " + (e->offset_days < 0 ? "before" : "after") +
                " the end of balance year " + std::to_string(e->year) + " (" + e->year_end + "): flagged, not adjusted";
    textio::say(err, kProgram, line);
  }
  // Said once, after all the periods, going by the start of the first. The empty test has to come
  // first, as front() of an empty vector is undefined.
  if (!c.periods.empty() && c.periods.front().from.assumed)
    textio::say(err, kProgram, "note: no dates of the balance years known (no mbprep record): each taken to end on 30 September");
}

// Runs after the tables are in place, since its last line says they were written. `out` serves
// only to name the folder; nothing is computed or changed here. The chosen model's fit is a.fit,
// the free fit a.free, and the two must not be swapped in the lines below.
void summarise(const stats::Analysis& a, const fs::path& out, std::ostream& err) {
  const model::State& s = a.state;
  const model::ExactFit& f = a.fit;
  using std::to_string;
  // Years are counted from 1 in annee, so the first is annee(1) and the last annee(nann), not nann
  // - 1.
  textio::say(err, kProgram,
              (s.full_name.empty() ? std::string("(no name)") : s.full_name) + ": " +
                  textio::count_of(static_cast<size_t>(s.npt), "point", "points") + ", " +
                  textio::count_of(static_cast<size_t>(s.nann), "year", "years") + " (" + to_string(s.annee(1)) +
                  " to " + to_string(s.annee(s.nann)) + "), " +
                  textio::count_of(static_cast<size_t>(f.measurements), "measurement", "measurements") + ", weights " +
                  model::weights_name(f.weights));
  if (a.uncertainty)
    textio::say(err, kProgram,
                "weights 1/sigma^2: " + to_string(a.uncertainty->given) + " measurements with an uncertainty, " +
                    to_string(a.uncertainty->filled) + " given the median variance a year (" +
                    significant(a.uncertainty->median_variance) + " (m w.e.)^2) times their span");
  // The free fit is reported whichever model was chosen; the altitude model's s follows on its own
  // line. Degrees of freedom are measurements less rank: 120 measurements with a rank of 45 leave
  // 75.
  const model::ExactFit& free = a.free;
  textio::say(err, kProgram,
              "exact fit: s = " + metres_or_undetermined(free.s, free.weights) + ", " +
                  to_string(free.measurements - free.rank) + " degrees of freedom, " +
                  textio::count_of(static_cast<size_t>(free.groups), "linked group", "linked groups"));
  if (a.altitude) {
    summarise_altitude(a, err);
  }
  if (a.geodetic) summarise_geodetic(*a.geodetic, err);
  // These are the chosen fit's notes, to which analyse_inputs has added those on suspect
  // measurements.
  for (const std::string& note : f.notes) textio::say(err, kProgram, "note: " + note);
  std::string passes = "report's passes: " + to_string(a.legacy.passes) + ", STDV " +
                       textio::fixed_text(a.legacy.stdv, 2) + ", " +
                       (a.legacy.stopped_before_convergence ? "stopped before converging" : "converged");
  // A year index of 0 means there is no difference to report, which is free for that use as
  // indices start at 1. The sign is dropped because the text speaks of "up to".
  if (a.difference.year)
    passes += "; year deviations off the exact fit (1/n) by up to " +
              textio::fixed_text(std::fabs(a.difference.difference), 3) + " m w.e. (" +
              to_string(s.annee(a.difference.year)) + ")";
  textio::say(err, kProgram, passes);
  // Joining an empty path adds the closing separator, so the folder "run/stat" is shown as
  // "run/stat/{...}".
  textio::say(err, kProgram,
              "wrote " + (out / "").string() + "{" + written(a) + "}");
}

// Needs both a.altitude and a.balance set, as both are dereferenced without a test; the caller
// tests the first only.
void summarise_altitude(const stats::Analysis& a, std::ostream& err) {
  const model::AltitudeFit& f = *a.altitude;
  std::string knots;
  for (double k : f.knots) {
    if (!knots.empty()) knots += ", ";
    knots += textio::number_text(stats::as_written(k));
  }
  // s and the degrees of freedom come from a.fit, which holds the altitude model's fit here, while
  // the knots, lambda and sigma_u come from the model itself.
  std::string line = "altitude model: s = " + metres_or_undetermined(a.fit.s, a.fit.weights) + ", " +
                     std::to_string(a.fit.measurements - a.fit.rank) + " degrees of freedom; knots at " + knots +
                     " m; lambda = " + textio::fixed_text(f.lambda, 3) + (f.by_reml ? " by REML" : "") +
                     ", sigma_u = " + metres_or_undetermined(f.sigma_u);
  // A lambda at an end of the searched range is where the search stopped rather than an optimum
  // inside it, so the line says what that end means for the points.
  if (f.boundary == model::Boundary::lowest)
    line += " (REML at the lowest lambda searched: the offsets are hardly shrunk, close to the free fit)";
  if (f.boundary == model::Boundary::highest)
    line += " (REML at the highest lambda searched: sigma_u is about 0, the points lie on the curve)";
  textio::say(err, kProgram, line);
  if (f.smooth)
    textio::say(err, kProgram,
                "smooth profile: " + std::to_string(f.knot_count()) + " knots, the slope changes' sigma " +
                    textio::fixed_text(f.sigma_smooth, 3) + " m w.e. per 100 m" +
                    (f.smooth_boundary == model::Boundary::highest ? " (REML at the highest ratio searched: a straight profile)"
                                                                   : ""));
  // Written where years have gradients of their own, or where the choice was tested and fell on
  // none; with neither there is nothing to tell. sigma_gradient is per metre and is multiplied by
  // 100 for the text, so 0.0005 reads "0.050"; sigma_smooth above is printed as it stands, already
  // per 100 m.
  if (f.year_gradients || f.shape_check.done) {
    std::string shape = f.year_gradients ? "each year's profile with a gradient of its own about " +
                                               textio::fixed_text(f.z_ref, 0) + " m, sigma_g = " +
                                               textio::fixed_text(100 * f.sigma_gradient, 3) + " m w.e. per 100 m"
                                         : "every year's profile the same curve, moved";
    if (f.shape_check.done)
      shape += " (chosen: " + std::to_string(f.shape_check.stakes) + " stakes left out in turn, rms " +
               textio::fixed_text(f.shape_check.rms_none, 3) + " m w.e. without year gradients, " +
               textio::fixed_text(f.shape_check.rms_gradient, 3) + " with)";
    textio::say(err, kProgram, "year shape: " + shape);
  }
  const stats::GlacierBalance& g = *a.balance;
  if (g.profile_years > 0) {
    const model::Ela& e = g.mean_ela;
    // The ELA is sought over the hypsometry's altitudes, else the stakes'.
    const bool glacier = !g.bands.empty();
    // Tried in order: a determined altitude with its error, then an ELA beyond the top or bottom
    // with that limit, and last the reason there is none. An example of the first is "2950 +- 40
    // m", of the second "above 3400 m, the glacier's top".
    const std::string where =
        e.z.determined ? textio::fixed_text(e.z.value, 0) + " +- " + textio::fixed_text(e.z.se, 0) + " m"
        : e.beyond == model::Beyond::above
            ? "above " + textio::fixed_text(e.limit, 0) + (glacier ? " m, the glacier's top" : " m, the highest stake")
        : e.beyond == model::Beyond::below
            ? "below " + textio::fixed_text(e.limit, 0) + (glacier ? " m, the glacier's bottom" : " m, the lowest stake")
            : "not determined (" + e.note + ")";
    std::string beyond;
    // Left out where no year's ELA lies beyond; otherwise both counts are given, even if one of
    // them is 0.
    if (g.ela_above + g.ela_below > 0)
      beyond = "; the year's ELA above " + std::string(glacier ? "the glacier" : "the stakes") + " in " +
               std::to_string(g.ela_above) + ", below in " + std::to_string(g.ela_below);
    textio::say(err, kProgram,
                "mean ELA " + where + ", of the mean profile of " +
                    textio::count_of(static_cast<size_t>(g.profile_years), "year", "years") + beyond);
  }
  if (!g.bands.empty() && g.ela0.z.determined)
    textio::say(err, kProgram,
                "balanced year: ELA0 " + textio::fixed_text(g.ela0.z.value, 0) + " +- " +
                    textio::fixed_text(g.ela0.z.se, 0) + " m, AAR0 " + textio::fixed_text(g.aar0.value, 2) + " +- " +
                    textio::fixed_text(g.aar0.se, 2));
  // The share is kept as a fraction of the area: 0.253 is shown as "25.3 %".
  if (!g.bands.empty())
    textio::say(err, kProgram,
                "hypsometry: " + textio::count_of(g.bands.size(), "band", "bands") + ", " +
                    textio::number_text(g.area) + " km2, " + textio::fixed_text(100 * g.outside_share, 1) +
                    " % of it in bands beyond the stakes' altitudes");
}

// A seasons layout (mbprep --seasons): its folders fitted together, each
// folder's tables into its stat/, all of them or none.
int run_seasons(const stats::CommandLine& o) {
  // The qualified name calls the library's function; without stats:: this would call itself. It
  // returns the tables as texts and writes none of them, which lets everything below go to disk in
  // one step.
  std::optional<stats::SeasonsRun> run =
      stats::run_seasons(o.dir, o.options, o.hypsometry, o.geodetic, kProgram, MBFIT_VERSION, std::cerr);
  if (!run) return 1;  // a folder's inputs gone since: the note says so
  // Names are relative to the layout's folder. Each text is moved out, so run->texts must not be
  // read after this loop; run->analysis stays whole for the summaries.
  std::vector<textio::OutputFile> files;
  std::set<fs::path> dirs;
  for (auto& [name, text] : run->texts) {
    dirs.insert((o.dir / name).parent_path());
    files.push_back(textio::output_file(o.dir, name, std::move(text)));
  }
  // The set holds each directory once and in path order, so a folder comes before its own
  // subfolders. They must exist before the files are written.
  for (const fs::path& d : dirs) textio::create_output_directory(d);
  // An earlier run's glacier tables that this one does not write again (a
  // hypsometry given then, none now), gone before any new table is in
  // place; so are the layout's own database tables.
  auto written = [&](const fs::path& p) {
    // Hides the function of the same name inside this body. Paths are compared as spelled, not as
    // files on disk, so a path to test has to be built from o.dir in the same way as those of the
    // output files.
    return std::any_of(files.begin(), files.end(), [&](const textio::OutputFile& f) { return f.path == p; });
  };
  // With an error code, remove does not throw; a file that is not there is no error either.
  std::error_code ec;
  for (const char* folder : formats::kSeasonFolders) {
    const fs::path stat = o.dir / folder / formats::kStatFolder;
    for (const std::string& n : stats::earlier_glacier_tables(stat))
      if (!written(stat / n)) fs::remove(stat / n, ec);
  }
  const fs::path layout = o.dir / formats::kStatFolder;
  for (const fs::path& p : {layout / formats::kWgmsFolder / formats::kWgmsBalanceTable,
                            layout / formats::kWgmsFolder / formats::kWgmsOverviewTable, layout / formats::kCalibrationTable})
    if (!written(p)) fs::remove(p, ec);
  // All folders' files go in one call: split by folder, a failure midway could leave the seasons'
  // tables from different runs side by side.
  textio::write_files_atomically(files);
  // Built in the order of the record's folders, because summarise_seasons pairs outs[i] with
  // analyses[i] and folders[i].
  std::vector<fs::path> outs;
  for (const std::string& f : run->analysis.folders.front().seasons->folders) outs.push_back(o.dir / f / formats::kStatFolder);
  summarise_seasons(run->analysis.folders, outs, std::cerr);
  // The annual geodetic comparison belongs to the layout as a whole and not to one folder, so it
  // is reported here.
  if (run->analysis.annual && run->analysis.annual->geodetic) {
    summarise_geodetic(*run->analysis.annual->geodetic, std::cerr);
    textio::say(std::cerr, kProgram,
                "calibrated: the summer and annual balances of the calibrated years in " +
                    (o.dir / formats::kStatFolder / formats::kSeasonsTable).string() + " and the database's table");
  }
  // Begins with "and" because it carries on the "wrote" line that summarise_seasons ends with.
  textio::say(std::cerr, kProgram,
              "and " + (o.dir / formats::kStatFolder / formats::kSeasonsTable).string() +
                  ": each year's winter, summer and annual " +
                  (run->analysis.years.glacier_wide ? "glacier-wide balance" : "deviation"));
  return 0;
}

// The seasons fitted together: the model's components, each season's
// glacier-wide balance and where each folder's tables went.
void summarise_seasons(const std::vector<stats::Analysis>& analyses, const std::vector<fs::path>& outs,
                       std::ostream& err) {
  // The record of the joint fit is read from the first analysis, so the list must not be empty and
  // that analysis must have its record. The three lists run in parallel: folders[i], analyses[i]
  // and outs[i] are one season.
  const stats::SeasonsRecord& r = *analyses.front().seasons;
  std::string folders;
  for (const std::string& f : r.folders) folders += (folders.empty() ? "" : ", ") + f;
  textio::say(err, kProgram,
              "seasons fitted together (" + folders + "): " + textio::count_of(static_cast<size_t>(r.sites), "site", "sites") +
                  ", " + textio::count_of(static_cast<size_t>(r.measurements), "measurement", "measurements") + ", s = " +
                  metres_or_undetermined(r.s) + ", " + std::to_string(r.measurements - r.rank) + " degrees of freedom" +
                  (r.parts.size() == 1 ? "; no winter or summer reading: the annual balance alone" : ""));
  // The season's enum value is used as an index into kSeasonFolders, so the two must keep the same
  // order.
  for (const model::SeasonPart& p : r.parts) {
    std::string line = std::string(formats::kSeasonFolders[static_cast<size_t>(p.season)]) + ": lambda = " +
                       textio::fixed_text(p.lambda, 3) + ", sigma_u = " + metres_or_undetermined(p.sigma_u);
    if (p.smooth) line += ", slope changes' sigma " + textio::fixed_text(p.sigma_smooth, 3) + " m w.e. per 100 m";
    if (p.gradients) line += ", year gradients' sigma " + textio::fixed_text(100 * p.sigma_gradient, 3) + " m w.e. per 100 m";
    // Either end of the range gives the same words here, unlike the single fit's line, which tells
    // lowest from highest.
    if (p.boundary != model::Boundary::none) line += " (lambda at an end of its range)";
    textio::say(err, kProgram, line);
  }
  for (size_t i = 0; i < analyses.size(); ++i) {
    const stats::Analysis& a = analyses[i];
    for (const std::string& note : a.fit.notes) textio::say(err, kProgram, r.folders[i] + ": note: " + note);
    // Only the annual folder has a mean ELA line, and only where the ELA is determined; one beyond
    // the glacier is passed over.
    if (r.folders[i] == "annual" && a.balance && a.balance->profile_years > 0) {
      const model::Ela& e = a.balance->mean_ela;
      if (e.z.determined)
        textio::say(err, kProgram,
                    "annual: mean ELA " + textio::fixed_text(e.z.value, 0) + " +- " + textio::fixed_text(e.z.se, 0) +
                        " m, of the mean profile of " +
                        textio::count_of(static_cast<size_t>(a.balance->profile_years), "year", "years"));
    }
  }
  std::string list;
  for (size_t i = 0; i < analyses.size(); ++i)
    list += (list.empty() ? "" : ", ") + (outs[i] / "").string() + "{" + written(analyses[i]) + "}";
  textio::say(err, kProgram, "wrote " + list);
}

// The path of a single folder: gather, analyse, write, then summarise. The summary comes last so
// that a failure in writing leaves no claim that tables were written.
int run(const stats::CommandLine& o) {
  if (o.seasons) return run_seasons(o);
  std::optional<stats::FitInputs> inputs =
      stats::gather_folder(o.dir, o.hypsometry, o.geodetic, o.options, kProgram, std::cerr);
  if (!inputs) return 1;  // gone since: the note says so
  // Copied before the next line moves the inputs away: write_tables still needs these records for
  // the summary, and inputs->fitted may be empty by then.
  const std::vector<formats::FileRecord> fitted = inputs->fitted;
  const stats::Analysis a = stats::analyse_inputs(std::move(*inputs), o.options);
  // Made only once the analysis has succeeded, so inputs that fail to read or fit leave no new
  // empty folder behind.
  textio::create_output_directory(o.out);
  stats::write_tables(a, o.out, o.dir.string(), fitted, MBFIT_VERSION);
  summarise(a, o.out, std::cerr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Set up before anything is written, so that a signal at any later point finds the clean-up in
  // place.
  textio::remove_temporaries_on_signals();
  return textio::guarded(kProgram, stats::kUsage, std::cerr, [&] {
    stats::CommandLine o;
    // A status that is present ends the program, even when it is 0: the test is on the optional,
    // not on the number in it. Without one, o has been filled in and the run goes on.
    if (std::optional<int> status = stats::parse_command_line(argc, argv, o, std::cout)) return *status;
    // The exact fit's threads form large tables and free them; the altitude
    // model's allocate small matrices all the time and keep glibc's heaps.
    if (o.options.points == stats::Points::free) textio::limit_heap_arenas();
    return run(o);
  });
}
