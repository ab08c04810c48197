// The glaciological series against the geodetic one.
#include "stat/geodetic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace stats {

namespace {

using model::Combination;
using model::Term;

struct Date {
  int y = 0, m = 0, d = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
long days_of(const Date& date) {
  const int y = date.y - (date.m <= 2);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (date.m + (date.m > 2 ? -3 : 9)) + 2) / 5 + date.d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYYMMDD or YYYY-MM-DD, a calendar date; none otherwise.
std::optional<Date> parse_date(const std::string& text) {
  std::string digits;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-')
    digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  else
    digits = text;
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  Date d{std::atoi(digits.substr(0, 4).c_str()), std::atoi(digits.substr(4, 2).c_str()),
         std::atoi(digits.substr(6, 2).c_str())};
  static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.m < 1 || d.m > 12 || d.d < 1) return std::nullopt;
  if (d.d > month_days[d.m - 1] + (d.m == 2 && leap(d.y))) return std::nullopt;
  return d;
}

std::string date_text(const Date& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.y, d.m, d.d);
  return text;
}

// The end of each balance year from first - 1 to last (labels): mbprep's
// record of the stake table's dates where it has the year (the end of its
// readings, or the begin of the next year's), else the month and day of the
// nearest year it has, else 30 September.
struct YearEnds {
  std::vector<int> years;
  std::vector<Date> ends;
  bool assumed = false;
};

YearEnds year_ends(int first, int last, const model::GlacierRecord* record) {
  std::vector<std::pair<int, Date>> known;
  if (record)
    for (const model::YearDates& d : record->dates) {
      if (const std::optional<Date> e = parse_date(d.end)) known.emplace_back(d.year, *e);
      if (const std::optional<Date> b = parse_date(d.begin))
        if (!record->dates_of(d.year - 1)) known.emplace_back(d.year - 1, *b);
    }
  YearEnds out;
  out.assumed = known.empty();
  for (int y = first - 1; y <= last; ++y) {
    Date end{y, 9, 30};
    int nearest = -1;
    for (const auto& [year, date] : known) {
      if (year == y) {
        end = date;
        nearest = 0;
        break;
      }
      if (nearest < 0 || std::abs(year - y) < nearest) {
        nearest = std::abs(year - y);
        end = Date{y, date.m, std::min(date.d, date.m == 2 && !leap(y) ? 28 : date.d)};
      }
    }
    out.years.push_back(y);
    out.ends.push_back(end);
  }
  return out;
}

SurveyEnd survey_end(const Date& survey, const YearEnds& ends, int date_days) {
  const long day = days_of(survey);
  size_t best = 0;
  for (size_t k = 1; k < ends.ends.size(); ++k)
    if (std::labs(day - days_of(ends.ends[k])) < std::labs(day - days_of(ends.ends[best]))) best = k;
  SurveyEnd e;
  e.year = ends.years[best];
  e.year_end = date_text(ends.ends[best]);
  e.offset_days = static_cast<int>(day - days_of(ends.ends[best]));
  e.assumed = ends.assumed;
  e.flagged = std::abs(e.offset_days) > date_days;
  return e;
}

}  // namespace

std::vector<GeodeticPeriod> read_geodetic_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kGeodeticColumns), std::end(kGeodeticColumns)});
  std::vector<GeodeticPeriod> out;
  for (const textio::CsvRow& row : t.rows) {
    GeodeticPeriod p;
    p.line = row.line;
    std::optional<Date> dates[2];
    for (int k = 0; k < 2; ++k) {
      const std::string& f = row.fields[t.at[static_cast<size_t>(k)]];
      dates[k] = parse_date(f);
      if (!dates[k])
        throw textio::Error(file, row.line, std::string(kGeodeticColumns[k]) + ": expected a date, YYYYMMDD, found " +
                                                textio::quoted(f));
    }
    p.from_date = date_text(*dates[0]);
    p.to_date = date_text(*dates[1]);
    if (days_of(*dates[1]) <= days_of(*dates[0]))
      throw textio::Error(file, row.line, "the survey period " + p.from_date + " to " + p.to_date + " does not end after it begins");
    p.balance = textio::csv_number(row.fields[t.at[2]], kGeodeticColumns[2], file, row.line);
    p.uncertainty = textio::csv_number(row.fields[t.at[3]], kGeodeticColumns[3], file, row.line);
    if (!(p.uncertainty > 0))
      throw textio::Error(file, row.line, "uncertainty: a geodetic balance is compared by its uncertainty, which must be above 0, "
                                          "not " + model::number_text(p.uncertainty));
    out.push_back(p);
  }
  if (out.empty()) throw textio::Error(file, "holds no survey period");
  return out;
}

const char* calibrate_name(Calibrate c) {
  return c == Calibrate::always ? "always" : c == Calibrate::never ? "never" : "significant";
}

std::optional<Calibrate> parse_calibrate(const std::string& text) {
  for (Calibrate c : {Calibrate::significant, Calibrate::always, Calibrate::never})
    if (text == calibrate_name(c)) return c;
  return std::nullopt;
}

double two_sided_normal_quantile(double level) {
  // Newton on P(|Z| > x) = erfc(x / sqrt 2), which falls steadily in x:
  // from x = 1 it converges for every level of interest.
  double x = 1;
  for (int k = 0; k < 100; ++k) {
    const double tail = std::erfc(x / std::sqrt(2.0));
    const double slope = -2 * std::exp(-x * x / 2) / std::sqrt(2 * M_PI);
    const double next = std::max(0.0, x - (tail - level) / slope);
    if (next == x) break;
    x = next;
  }
  return x;
}

GeodeticComparison compare_geodetic(const model::State& s, const model::AltitudeFit& f, const GlacierBalance& g,
                                    const std::vector<GeodeticPeriod>& periods, const GeodeticOptions& options,
                                    const model::GlacierRecord* record, const std::string& file) {
  GeodeticComparison out;
  out.options = options;
  out.file = file;
  out.critical = two_sided_normal_quantile(options.level);
  const int first = s.annee(1), last = s.annee(s.nann);
  const YearEnds ends = year_ends(first, last, record);
  // Each year's glacier-wide balance as a combination of the model's terms.
  std::vector<Combination> wide;
  for (int t = 0; t < s.nann; ++t) wide.push_back(f.glacier_wide(g.bands_of_year(static_cast<size_t>(t)), t));
  auto index_of = [&](int label) {
    for (int t = 1; t <= s.nann; ++t)
      if (s.annee(t) == label) return t - 1;
    return -1;
  };
  out.calibrated.resize(static_cast<size_t>(s.nann));
  out.calibrated_by.assign(static_cast<size_t>(s.nann), -1);
  for (int t = 0; t < s.nann; ++t) out.calibrated[static_cast<size_t>(t)] = g.years[static_cast<size_t>(t)].glacier;
  out.calibrated_bands = g.band_balance;

  for (const GeodeticPeriod& gp : periods) {
    GeodeticComparison::Period p;
    p.geodetic = gp;
    p.from = survey_end(*parse_date(gp.from_date), ends, options.date_days);
    p.to = survey_end(*parse_date(gp.to_date), ends, options.date_days);
    p.first_year = p.from.year + 1;
    p.last_year = p.to.year;
    // A survey date far beyond the series' ends: the nearest end is not its year's.
    if (std::abs(p.from.offset_days) > 183 || std::abs(p.to.offset_days) > 183) {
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
    p.reduced = p.difference.value / p.difference.se;
    p.significant = std::fabs(p.reduced) > out.critical;
    const bool apply = options.calibrate == Calibrate::always ||
                       (options.calibrate == Calibrate::significant && p.significant);
    const auto taken = std::find_if(years.begin(), years.end(), [&](int t) { return out.calibrated_by[static_cast<size_t>(t)] >= 0; });
    if (apply && taken != years.end()) {
      p.note = "not calibrated: its years overlap those of the period of line " +
               std::to_string(out.periods[static_cast<size_t>(out.calibrated_by[static_cast<size_t>(*taken)])].geodetic.line) +
               ", which calibrates them";
    } else if (apply) {
      p.calibrated = true;
      const long n = static_cast<long>(years.size());
      const double per_year = p.difference.value / static_cast<double>(n);
      for (int t : years) {
        // B_t + (G - sum) / n: B_t less the period's mean year, plus G / n.
        Combination c = wide[static_cast<size_t>(t)];
        model::add_ratio(c, sum, -1, n);
        const Term own = g.years[static_cast<size_t>(t)].glacier;
        Term& cal = out.calibrated[static_cast<size_t>(t)];
        cal.determined = own.determined;
        cal.value = own.value + per_year;
        cal.se = std::hypot(f.term(c).se, gp.uncertainty / static_cast<double>(n));
        out.calibrated_by[static_cast<size_t>(t)] = static_cast<int>(out.periods.size());
        const std::vector<model::Band>& bands = g.bands_of_year(static_cast<size_t>(t));
        for (size_t b = 0; b < bands.size(); ++b) {
          Combination cb = f.band_balance(bands[b].z_low, bands[b].z_high, t);
          model::add_ratio(cb, sum, -1, n);
          Term& band = out.calibrated_bands[static_cast<size_t>(t)][b];
          band.value += per_year;
          band.se = std::hypot(f.term(cb).se, gp.uncertainty / static_cast<double>(n));
        }
      }
    }
    out.periods.push_back(p);
  }
  return out;
}

}  // namespace stats
