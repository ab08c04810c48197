// The glaciological series against the geodetic one.
#include "stat/geodetic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace stats {

namespace {

using model::Combination;
using model::Term;

using formats::CivilDate;

// A date of text already read as one (YYYYMMDD), or none.
std::optional<CivilDate> parse_date(const std::string& text) {
  long days = 0;
  if (!formats::date_days(text, days)) return std::nullopt;
  return formats::civil_of(days);
}

// The end of each balance year from first - 1 to last (labels): mbprep's
// record of the stake table's dates where it has the year (the end of its
// readings, or the begin of the next year's), else the month and day of the
// nearest year it has, else 30 September.
struct YearEnds {
  std::vector<int> years;
  std::vector<CivilDate> ends;
  bool assumed = false;
};

YearEnds year_ends(int first, int last, const formats::GlacierRecord* record) {
  // Pairs of a balance year's label and its end, collected from two sources: the record's own end
  // of a year and, where the record has no entry for the year before, the begin of the following
  // one.
  std::vector<std::pair<int, CivilDate>> known;
  if (record)
    for (const formats::YearDates& d : record->dates) {
      if (const std::optional<CivilDate> e = parse_date(d.end)) known.emplace_back(d.year, *e);
      if (const std::optional<CivilDate> b = parse_date(d.begin))
        if (!record->dates_of(d.year - 1)) known.emplace_back(d.year - 1, *b);
    }
  YearEnds out;
  out.assumed = known.empty();
  // Starts a year early because a period's first survey closes the year before its first balance
  // year: a series from 2001 needs the end of 2000.
  for (int y = first - 1; y <= last; ++y) {
    CivilDate end{y, 9, 30};
    // Distance in years to the closest known year so far, -1 while there is none. An exact match
    // ends the search; on a tie the entry listed first stays, since the comparison is strict.
    int nearest = -1;
    for (const auto& [year, date] : known) {
      if (year == y) {
        end = date;
        nearest = 0;
        break;
      }
      if (nearest < 0 || std::abs(year - y) < nearest) {
        nearest = std::abs(year - y);
        // Only the month and day are borrowed, the year being y. 29 February becomes 28 in a
        // common year, which would otherwise get a date that does not exist.
        end = CivilDate{y, date.month, date.month == 2 && date.day == 29 && !formats::leap_year(y) ? 28 : date.day};
      }
    }
    out.years.push_back(y);
    out.ends.push_back(end);
  }
  return out;
}

SurveyEnd survey_end(const CivilDate& survey, const YearEnds& ends, int date_days) {
  const long day = formats::days_of(survey);
  // Starting from the first end needs `ends` not to be empty. With the strict comparison, a survey
  // exactly midway between two ends goes to the earlier one.
  size_t best = 0;
  for (size_t k = 1; k < ends.ends.size(); ++k)
    if (std::labs(day - formats::days_of(ends.ends[k])) < std::labs(day - formats::days_of(ends.ends[best]))) best = k;
  SurveyEnd e;
  e.year = ends.years[best];
  e.year_end = formats::date_text(formats::days_of(ends.ends[best]));
  // Positive when the survey is after the year's end: 10 October against 30 September gives 10,
  // which is not flagged at the default of 30 days.
  e.offset_days = static_cast<int>(day - formats::days_of(ends.ends[best]));
  e.assumed = ends.assumed;
  e.flagged = std::abs(e.offset_days) > date_days;
  return e;
}

}  // namespace

const char* calibrate_name(Calibrate c) {
  for (const auto& [name, v] : kCalibrateNames)
    if (v == c) return name;
  return "";
}

model::Term calibrated_term(const model::Term& t, double se_less_mean, const GeodeticComparison::Period& p) {
  // The copy keeps the term's `determined` flag. For an uncertainty of 0.5 over 5 years the shared
  // part is 0.1, and with se_less_mean 0.24 the new standard error is hypot(0.24, 0.1) = 0.26.
  model::Term m = t;
  m.value += p.per_year;
  m.se = std::hypot(se_less_mean, p.geodetic.uncertainty / p.years);
  return m;
}

double two_sided_normal_quantile(double level) {
  // Newton on P(|Z| > x) = erfc(x / sqrt 2), which falls steadily in x:
  // from x = 1 it converges for every level of interest.
  double x = 1;
  for (int k = 0; k < 100; ++k) {
    const double tail = std::erfc(x / std::sqrt(2.0));
    const double slope = -2 * std::exp(-x * x / 2) / std::sqrt(2 * M_PI);
    // The step for level 0.05 goes from 1 to about 1.55, then climbs to 1.96. The tail is convex
    // for x > 0, so a step lands at or below the root; max keeps that landing from going negative.
    // The loop ends when x stops changing, or after 100 steps if the last digits keep alternating.
    const double next = std::max(0.0, x - (tail - level) / slope);
    if (next == x) break;
    x = next;
  }
  return x;
}

GeodeticComparison compare_geodetic(const model::State& s, const model::AltitudeFit& f, const GlacierBalance& g,
                                    const std::vector<GeodeticPeriod>& periods, const GeodeticOptions& options,
                                    const formats::GlacierRecord* record, const std::string& file) {
  GeodeticComparison out;
  out.options = options;
  out.file = file;
  out.critical = two_sided_normal_quantile(options.level);
  const int first = s.annee(1), last = s.annee(s.nann);
  const YearEnds ends = year_ends(first, last, record);
  // Each year's glacier-wide balance as a combination of the model's terms.
  std::vector<Combination> wide;
  for (int t = 0; t < s.nann; ++t) wide.push_back(f.glacier_wide(g.bands_of_year(static_cast<size_t>(t)), t));
  // Turns a year's label into the 0-based index used by `wide` and the output vectors; State
  // counts its years from 1. -1 marks a label the series lacks.
  auto index_of = [&](int label) {
    for (int t = 1; t <= s.nann; ++t)
      if (s.annee(t) == label) return t - 1;
    return -1;
  };
  out.calibrated.resize(static_cast<size_t>(s.nann));
  out.calibrated_by.assign(static_cast<size_t>(s.nann), -1);
  // The output starts as the uncalibrated series, bands included, so years outside a calibrated
  // period need no further handling.
  for (int t = 0; t < s.nann; ++t) out.calibrated[static_cast<size_t>(t)] = g.years[static_cast<size_t>(t)].glacier;
  out.calibrated_bands = g.band_balance;

  for (const GeodeticPeriod& gp : periods) {
    GeodeticComparison::Period p;
    p.geodetic = gp;
    p.from = survey_end(*parse_date(gp.from_date), ends, options.date_days);
    p.to = survey_end(*parse_date(gp.to_date), ends, options.date_days);
    // The first survey closes its year, so the period begins with the next: surveys nearest the
    // ends of 2005 and 2010 span 2006 to 2010. Two periods sharing a survey date therefore share
    // no year.
    p.first_year = p.from.year + 1;
    p.last_year = p.to.year;
    // A survey date far beyond the series' ends: the nearest end is not its year's.
    if (std::abs(p.from.offset_days) > 183 || std::abs(p.to.offset_days) > 183) {
      // Ends lie about 365 days apart, so a date within the series is at most about 183 from the
      // nearest. This comes before the test for an empty span: two surveys well after the series
      // would both fall on its last end and throw instead of being noted.
      p.note = "the survey period reaches beyond the glaciological series (" + std::to_string(first) + "-" +
               std::to_string(last) + "): not compared";
      out.periods.push_back(p);
      continue;
    }
    if (p.last_year < p.first_year)
      throw textio::Error(file, gp.line, "the survey period " + gp.from_date + " to " + gp.to_date +
                                             " spans no whole balance year (both dates are nearest the end of " +
                                             std::to_string(p.to.year) + ", " + p.to.year_end + ")");
    std::vector<int> years;
    std::string missing;
    for (int y = p.first_year; y <= p.last_year; ++y) {
      years.push_back(index_of(y));
      if (years.back() < 0) missing += (missing.empty() ? "" : ", ") + std::to_string(y);
    }
    if (!missing.empty()) {
      p.note = "no glaciological balance of " + missing + " (no readings of those years): not compared";
      out.periods.push_back(p);
      continue;
    }
    // The years are summed as combinations, not as finished terms, so that f.term sees the errors
    // they share. `years` is not empty here, because a period with no whole year has thrown above.
    Combination sum = zero_like(wide[static_cast<size_t>(years.front())]);
    for (int t : years) add(sum, wide[static_cast<size_t>(t)]);
    p.glaciological = f.term(sum);
    if (!p.glaciological.determined) {
      p.note = "the glaciological balance over " + std::to_string(p.first_year) + "-" + std::to_string(p.last_year) +
               " is not determined by the readings: not compared";
      out.periods.push_back(p);
      continue;
    }
    p.compared = true;
    p.difference.determined = true;
    p.difference.value = gp.balance - p.glaciological.value;
    p.difference.se = std::hypot(gp.uncertainty, p.glaciological.se);
    // A geodetic -5.0 ± 0.6 against a glaciological -3.5 ± 0.8 differs by -1.5 ± 1.0, so reduced
    // is -1.5: not significant at the 0.05 level, where critical is 1.96.
    p.reduced = p.difference.value / p.difference.se;
    p.significant = std::fabs(p.reduced) > out.critical;
    const bool apply = options.calibrate == Calibrate::always ||
                       (options.calibrate == Calibrate::significant && p.significant);
    // A year can be calibrated once, and the period earlier in the list wins. One shared year is
    // enough to leave the whole later period uncalibrated, though its comparison is kept.
    const auto taken = std::find_if(years.begin(), years.end(), [&](int t) { return out.calibrated_by[static_cast<size_t>(t)] >= 0; });
    if (apply && taken != years.end()) {
      p.note = "not calibrated: its years overlap those of the period of line " +
               std::to_string(out.periods[static_cast<size_t>(out.calibrated_by[static_cast<size_t>(*taken)])].geodetic.line) +
               ", which calibrates them";
    } else if (apply) {
      // B_t + (G - sum) / n: B_t less the period's mean year, plus G / n.
      p.calibrated = true;
      p.years = static_cast<int>(years.size());
      // With balances -1.0, -0.5 and -0.3 (sum -1.8) and a geodetic -2.4, each year moves by -0.2
      // to -1.2, -0.7 and -0.5, which sum to -2.4.
      p.per_year = p.difference.value / p.years;
      p.less_mean = zero_like(sum);
      model::add_ratio(p.less_mean, sum, -1, p.years);
      // Takes its combination by value because add changes it, and `wide` must stay intact for
      // later periods. p.less_mean has to be filled before the first call.
      auto se_less_mean = [&](Combination c) {
        add(c, p.less_mean);
        return f.term(c).se;
      };
      for (int t : years) {
        const size_t u = static_cast<size_t>(t);
        out.calibrated[u] = calibrated_term(g.years[u].glacier, se_less_mean(wide[u]), p);
        // The index p will have once it is pushed at the end of this turn; the overlap note of a
        // later period looks it up in out.periods.
        out.calibrated_by[u] = static_cast<int>(out.periods.size());
        const std::vector<formats::Band>& bands = g.bands_of_year(u);
        // Every band of the year moves by the same per_year, so their area-weighted mean moves by
        // it too; the standard error is worked out for each band from its own combination.
        for (size_t b = 0; b < bands.size(); ++b)
          out.calibrated_bands[u][b] = calibrated_term(
              g.band_balance[u][b], se_less_mean(f.band_balance(bands[b].z_low, bands[b].z_high, t)), p);
      }
    }
    out.periods.push_back(p);
  }
  return out;
}

}  // namespace stats
