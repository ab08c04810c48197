// The legacy passes, their convergence, and the exact fit.
#include "stat/analysis.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

#include "model/inputs.h"
#include "textio/number_text.h"
#include "model/pass_limit.h"
#include "model/report.h"
#include "model/run.h"
#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace stats {

namespace {

// Turns a run's state and tables into an Analysis. analyse builds the design first, then runs the
// legacy passes on the state while a second thread solves the exact fit from that design, and a
// further thread measures how far the passes stopped from their limit. With altitude points, the
// altitude model's fit takes the place of the exact one and leads on to the glacier-wide and
// geodetic balances. The setters fill InputTables ahead of analyse; studentised and residual_notes
// read the finished Analysis.
constexpr double kResolution = 0.001;  // the convergence test's thousandths

// Where the passes settle against where they stopped: the largest change of
// a centred year term.
void compare_with_limit(const model::State& solved, const model::Design& design, const model::SolverTables& tables,
                        Legacy& legacy) {
  const model::PassLimit limit = model::pass_limit(solved, design, tables);
  legacy.contraction = limit.contraction;
  legacy.settled = limit.settles;
  // NaN stays where the passes have no limit, so that a drift of 0 can only mean they had nowhere
  // left to go.
  legacy.drift = std::numeric_limits<double>::quiet_NaN();
  if (limit.settles) {
    double d = 0;
    for (int i = 1; i <= solved.nann; ++i) d = std::max(d, std::fabs(limit.yrdev[static_cast<size_t>(i - 1)] - solved.yrdev(i)));
    legacy.drift = d;
  }
  // A drift of 0.0004 counts as converged, one of exactly 0.001 does not. The negated comparison
  // also counts a NaN drift as stopped too early.
  legacy.stopped_before_convergence = !legacy.settled || !(legacy.drift < kResolution);
}

}  // namespace

// Only builds the error; the caller has to throw it.
textio::Error no_uncertainties(const std::string& file) {
  return textio::Error(file, "not there: --weights uncertainty needs the uncertainties mbprep writes "
                             "where the stake table gives POINT_BALANCE_UNCERTAINTY");
}

UncertaintyWeights uncertainty_weights(const model::State& s, const std::vector<model::Measurement>& data,
                                       const std::vector<formats::UncertaintyRow>& rows) {
  // The span is part of the key, so the sigma of a two-year reading is not lent to a one-year
  // reading ending in the same year. Of two rows with the same key the later one wins.
  std::map<std::tuple<int, int, int>, double> sigma;  // by point, end year, span
  for (const formats::UncertaintyRow& r : rows) sigma[{r.point, r.year, r.span}] = r.sigma;
  UncertaintyWeights u;
  std::vector<double> per_year;
  std::vector<std::optional<double>> variance(data.size());
  for (size_t k = 0; k < data.size(); ++k) {
    const model::Measurement& m = data[k];
    // m.last is an index into the modelled years, while the rows carry year labels; annee turns
    // the one into the other before the lookup.
    const auto it = sigma.find({m.point, s.annee(m.last), m.span()});
    if (it == sigma.end()) continue;
    variance[k] = it->second * it->second;
    // Variances are brought to one year so that spans can be compared: a sigma of 0.2 over 2 years
    // is a variance of 0.04, or 0.02 a year.
    per_year.push_back(*variance[k] / m.span());
  }
  // The median below needs at least one value; with none, its index n / 2 - 1 would wrap round.
  if (per_year.empty())
    throw textio::Error(formats::kUncertaintyFile, "gives no uncertainty for any measurement of this run (the stake "
                                                 "table has no POINT_BALANCE_UNCERTAINTY?); choose other --weights");
  std::sort(per_year.begin(), per_year.end());
  const size_t n = per_year.size();
  // An even count takes the mean of the middle two: 0.01, 0.02, 0.04 and 0.08 give 0.03.
  u.median_variance = n % 2 ? per_year[n / 2] : (per_year[n / 2 - 1] + per_year[n / 2]) / 2;
  for (size_t k = 0; k < data.size(); ++k) {
    // A filled measurement scales the median back up by its own span: 0.03 a year over 2 years is
    // 0.06, a weight of about 16.7. The weights are pushed in the order of data, which the fits
    // rely on to match them to measurements.
    const double v = variance[k].value_or(u.median_variance * data[k].span());
    ++(variance[k] ? u.given : u.filled);
    u.weight.push_back(1 / v);
  }
  return u;
}

namespace {

// The reference years as flags; empty for the default.
std::vector<bool> reference_years(const model::State& s, const std::optional<std::pair<int, int>>& period) {
  if (!period) return {};
  const auto [first, last] = *period;
  // Only the two end years are looked for among the modelled ones; a gap between them passes and
  // simply gets no flag.
  for (int y : {first, last}) {
    bool modelled = false;
    for (int i = 1; i <= s.nann; ++i) modelled = modelled || s.annee(i) == y;
    if (!modelled)
      throw textio::Error(formats::kObsFile, s.year_line,
                          "--reference " + std::to_string(first) + "-" + std::to_string(last) + ": " +
                              std::to_string(y) + " is not one of the modelled years (" + std::to_string(s.annee(1)) +
                              " to " + std::to_string(s.annee(s.nann)) + ")");
  }
  std::vector<bool> flags(static_cast<size_t>(s.nann));
  // Model years count from 1 and flags from 0. With years 2001 to 2005 and a reference of
  // 2002-2003, the second and third flags are set.
  for (int i = 1; i <= s.nann; ++i) flags[static_cast<size_t>(i - 1)] = s.annee(i) >= first && s.annee(i) <= last;
  return flags;
}

}  // namespace

void require_run_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing a filesystem error; it ends in the
  // same message as a missing directory.
  if (!std::filesystem::is_directory(dir, ec))
    throw textio::Error(dir.string(), "no such directory (give the run's directory, which holds \"" +
                                          std::string(formats::kObsFile) + "\" and \"" + formats::kParamFile + "\")");
  const std::filesystem::path obs = dir / formats::kObsFile;
  if (::access(obs.c_str(), R_OK) != 0)
    throw textio::Error(obs.string(), "cannot open it (" + textio::errno_text(errno) + "); nothing to fit in " +
                                          dir.string());
}

// The record is optional to the analysis, so a missing summary and one whose glacier line cannot
// be read both give none instead of ending the run.
std::optional<formats::GlacierRecord> glacier_record_of(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / formats::kPrepSummary, ec)) return std::nullopt;
  try {
    return formats::read_glacier_line(textio::read_text_file((dir / formats::kPrepSummary).string()));
  } catch (const textio::Error&) {
    return std::nullopt;
  }
}

textio::Error undecidable(const std::string& file) {
  return textio::Error(file, "the altitudes of the stakes (or of the hypsometry's bands) are such that the exact test of "
                             "which terms the data determine cannot decide: one of its divisors is a multiple of 2^61 - 1; "
                             "round the altitudes (to the millimetre, say) and run it again");
}

void set_hypsometry(InputTables& inputs, const std::string& text, const std::string& file) {
  // Read into a local first, so that a table that fails to parse leaves inputs as they were.
  std::vector<formats::HypsometryPeriod> periods = formats::read_hypsometry_periods(text, file);
  // Copied out before the periods are moved below. back() relies on the reader returning at least
  // one period, the latest last.
  inputs.hypsometry = periods.back().bands;
  inputs.hypsometry_file = file;
  // Cleared so that a plain table set after one with periods does not keep the old periods.
  inputs.hypsometry_periods.clear();
  // A table of periods, even of one, holds for its years alone.
  if (periods.size() > 1 || periods.front().from_year != formats::HypsometryPeriod{}.from_year)
    inputs.hypsometry_periods = std::move(periods);
}

void set_geodetic(InputTables& inputs, const std::string& text, const std::string& file) {
  inputs.geodetic = formats::read_geodetic_csv(text, file);
  inputs.geodetic_file = file;
}

Analysis analyse(model::State s, const Options& options, const InputTables& inputs) {
  const model::Weights weights = options.weights;
  Analysis a;
  a.options = options;
  a.inputs = inputs;
  // The design of the measurements as read (the spreading recodes them in
  // place, but keeps the values and durations it read: the same design).
  const model::Design design = model::design_of(s, reference_years(s, options.reference));
  if (weights == model::Weights::given) {
    a.uncertainty = uncertainty_weights(s, design.data, inputs.sigmas);
  }
  // Points into a, and the exact fit's thread reads through it, so a.uncertainty must not change
  // from here on. It is null for the other weightings.
  const std::vector<double>* given = a.uncertainty ? &a.uncertainty->weight : nullptr;
  // The exact fit needs the design and the points' coordinates, which the
  // report's passes do not change: it is solved beside them.
  std::future<model::ExactFit> free =
      std::async(std::launch::async, [&] { return model::exact_fit(s, design, weights, true, given); });
  // Filled by spread_and_solve and then read by the limit's thread, so it has to outlive that
  // thread.
  model::SolverTables tables;
  a.legacy.passes = model::spread_and_solve(s, &tables);
  a.legacy.stdv = model::form_residuals(s);
  // Two independent readers of the same state: the limit beside the fit.
  std::future<void> limit = std::async(std::launch::async, [&] { compare_with_limit(s, design, tables, a.legacy); });
  // Waits for the exact fit and rethrows what it threw. The altitude branch needs its point terms,
  // so this has to come first.
  a.free = free.get();
  if (options.points == Points::altitude) {
    // A divisor of the exact test that the prime divides stops the fit.
    try {
      model::AltitudeOptions o;
      o.segments = options.segments;
      o.year_shape = options.year_shape;
      o.profile = options.segments ? model::ProfileShape::segments : options.profile;
      a.altitude = model::altitude_fit(s, design, weights, o, given);
      a.fit = std::move(a.altitude->fit);  // the tables' fit; the rest of the model stays in a.altitude
      if (inputs.hypsometry) {
        std::vector<int> labels;
        // The table's periods are in year labels, so the model's indices 1 to nann are turned into
        // labels for the check, which comes before any balance is computed over those periods.
        for (int t = 1; t <= s.nann; ++t) labels.push_back(s.annee(t));
        check_periods(inputs.hypsometry_periods, labels, inputs.hypsometry_file);
      }
      a.balance = glacier_balance(s, *a.altitude, a.free.point, a.free.point_measurements, options.band,
                                  inputs.hypsometry ? &*inputs.hypsometry : nullptr,
                                  formats::is_annual(inputs.record ? inputs.record->balance_code : ""),
                                  &inputs.hypsometry_periods);
      // Geodetic periods without a glacier-wide annual balance are an error, not passed over, so
      // that a comparison that was asked for does not silently go missing.
      if (!inputs.geodetic.empty()) {
        if (a.balance->bands.empty() || !formats::is_annual(inputs.record ? inputs.record->balance_code : ""))
          throw textio::Error(inputs.geodetic_file,
                              "the geodetic balance is compared with the glacier-wide annual balance, which needs a "
                              "hypsometry (--hypsometry, or hypsometry.csv in the run's folder) and the annual code");
        a.geodetic = compare_geodetic(s, *a.altitude, *a.balance, inputs.geodetic, options.geodetic_options,
                                      inputs.record ? &*inputs.record : nullptr, inputs.geodetic_file);
      }
      // The share is a fraction: 0.123 is written as 12.3 %. The note goes to a.fit, which by now
      // holds the altitude model's fit.
      if (a.balance->outside_share > kOutsideShareNote)
        a.fit.notes.push_back(textio::fixed_text(100 * a.balance->outside_share, 1) +
                              " % of the glacier's area lies in bands beyond the stakes' altitudes (more than " +
                              textio::fixed_text(100 * kOutsideShareNote, 0) +
                              " %): the glacier-wide balance rests there on the profile extended as a straight line");
    } catch (const model::modular::Undecidable&) {
      throw undecidable(formats::kObsFile);
    }
  } else {
    // A copy, since a.free is read again below and is kept in the result.
    a.fit = a.free;
  }
  // Until this returns, the other thread may still be writing a.legacy and reading s; s can be
  // moved into the result only after it.
  limit.get();
  // The report's passes reach the weights 1/n at best, and are centred on
  // the reference linked group: compare like with like.
  const bool comparable = weights == model::Weights::per_year && !options.reference;
  // Where the chosen fit has other weights or another centring, a separate fit with per-year
  // weights and the default reference is made just for this comparison.
  a.difference = model::largest_year_difference(
      s, comparable ? a.free : model::exact_fit(s, model::design_of(s), model::Weights::per_year, false));
  a.data = std::move(design.data);
  a.state = std::move(s);
  return a;
}

std::optional<double> studentised(const Analysis& a, size_t n) {
  // A measurement with no leverage gets NaN, which fails the h < 1 test below and so gives no
  // value.
  const double sd = a.fit.s, h = n < a.fit.leverage.size() ? a.fit.leverage[n] : NAN;
  const model::Measurement& m = a.data[n];
  if (!(std::isfinite(sd) && sd > 0 && h < 1 && std::isfinite(a.fit.fitted[n]))) return std::nullopt;
  // With s 0.2, h 0.75 and weight 1 the standard error is 0.2 x 0.5 = 0.1, so a residual of 0.3
  // gives 3.
  return (m.value - a.fit.fitted[n]) / (sd * std::sqrt((1 - h) / a.fit.weight[n]));
}

std::vector<std::string> residual_notes(const Analysis& a, const ReadingsLoader& readings) {
  struct Beyond {
    double t;
    size_t n;  // the measurement
  };
  std::vector<Beyond> beyond;
  for (size_t n = 0; n < a.data.size(); ++n)
    if (const std::optional<double> t = studentised(a, n); t && std::fabs(*t) > kStudentisedWarning)
      beyond.push_back({*t, n});
  // Sorted by size whatever the sign, so -7 comes before 6; ties go by measurement order, which
  // keeps the notes the same from run to run.
  std::sort(beyond.begin(), beyond.end(), [](const Beyond& x, const Beyond& y) {
    return std::fabs(x.t) != std::fabs(y.t) ? std::fabs(x.t) > std::fabs(y.t) : x.n < y.n;
  });
  std::optional<std::vector<formats::ReadingRow>> rows;
  if (!beyond.empty() && readings) rows = readings();
  std::vector<std::string> notes;
  for (size_t k = 0; k < beyond.size() && k < kResidualNotes; ++k) {
    const model::Measurement& m = a.data[beyond[k].n];
    const int year = a.state.annee(m.last);
    const std::string lines = rows ? formats::lines_used_at(*rows, m.point, year) : "";
    notes.push_back("point " + std::to_string(m.point) + ", " + std::to_string(year) +
                    (m.span() > 1 ? " (over " + std::to_string(m.span()) + " years)" : std::string()) +
                    ": a studentised residual of " + textio::fixed_text(beyond[k].t, 2) + ", beyond " +
                    textio::fixed_text(kStudentisedWarning, 0) +
                    (lines.empty() ? std::string() : " (table line" + std::string(lines.find(',') == std::string::npos ? " " : "s ") + lines + ")") +
                    ": a sign, a unit or a digit typed wrong?");
  }
  // With 13 beyond the limit, ten get a note each and this one counts the other 3.
  if (beyond.size() > kResidualNotes)
    notes.push_back(std::to_string(beyond.size() - kResidualNotes) + " more measurements have a studentised residual beyond " +
                    textio::fixed_text(kStudentisedWarning, 0) + " (summary.json lists the largest)");
  return notes;
}

std::optional<std::vector<formats::ReadingRow>> readings_of(const std::string& prep_summary, const std::string& massbaln,
                                                          const std::string& readings_csv) {
  // Both start false, so a summary that does not list one of the files counts as a mismatch.
  bool massbaln_ok = false, readings_ok = false;
  for (const formats::RecordedFile& f : formats::read_files_line(prep_summary)) {
    // Sizes are compared first, so a checksum is computed only where they agree.
    auto same = [&](const std::string& text) { return f.bytes == text.size() && f.checksum == textio::checksum(text); };
    if (f.name == formats::kObsFile) massbaln_ok = same(massbaln);
    if (f.name == formats::kReadingsFile) readings_ok = same(readings_csv);
  }
  if (!massbaln_ok || !readings_ok) return std::nullopt;
  try {
    return formats::read_readings_csv(readings_csv, formats::kReadingsFile);
  } catch (const textio::Error&) {
    return std::nullopt;
  }
}

}  // namespace stats
