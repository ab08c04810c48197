// Writing and reading "geodetic.csv".
#include "formats/geodetic_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "textio/number_text.h"
#include "textio/csv.h"
#include "textio/error.h"

namespace formats {

// Converts survey dates to day counts and back, and reads and writes the table of balances between
// two dates. Date text goes through date_days, which checks it against the calendar before days_of
// counts it, and comes back through civil_of and date_text, so both accepted spellings leave the
// reader as YYYYMMDD. The reader throws at the first row it refuses, while the writer puts out its
// rows as given, without those checks.
bool leap_year(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Howard Hinnant's days_from_civil and civil_from_days.
long days_of(const CivilDate& date) {
  // January and February count with the year before, so that a leap day is the last day of its
  // counted year. 1970-01-01 becomes year 1969, with era 4, yoe 369 and doy 306, and the sum below
  // comes to 719468 - 719468 = 0.
  const long m = date.month, d = date.day, y = date.year - (m <= 2);
  // Division truncates towards zero, so a negative year is first lowered by 399: year -1 gives era
  // -1 and yoe 399, keeping yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

CivilDate civil_of(long days) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  // The leap days are taken out before dividing by 365. Day 1460 is the leap day ending the fourth
  // year: (1460 - 1) / 365 gives year 3, where 1460 / 365 would give 4.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool date_days(const std::string& text, long& days) {
  std::string digits = text;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
  // The digits are checked first because atol reports no error of its own.
  if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const CivilDate d{std::atol(digits.substr(0, 4).c_str()), std::atol(digits.substr(4, 2).c_str()),
                    std::atol(digits.substr(6, 2).c_str())};
  static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes month_days. The bool adds one day to a leap year's
  // February, so 20000229 passes and 19000229 does not; on a refusal days keeps its old value.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > month_days[d.month - 1] + (d.month == 2 && leap_year(d.year)))
    return false;
  days = days_of(d);
  return true;
}

std::string date_text(long days) {
  const CivilDate d = civil_of(days);
  char text[64];
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", d.year, d.month, d.day);
  return text;
}

std::vector<GeodeticPeriod> read_geodetic_csv(const std::string& text, const std::string& file) {
  const textio::CsvTable t =
      textio::read_csv_table(text, file, {std::begin(kGeodeticColumns), std::end(kGeodeticColumns)});
  std::vector<GeodeticPeriod> out;
  for (const textio::CsvRow& row : t.rows) {
    GeodeticPeriod p;
    p.line = row.line;
    long days[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
      const std::string& f = row.fields[t.at[k]];
      if (!date_days(f, days[k]))
        throw textio::Error(file, row.line,
                            std::string(kGeodeticColumns[k]) + ": expected a date, YYYYMMDD, found " + textio::quoted(f))
            .with_column(kGeodeticColumns[k]);
    }
    p.from_date = date_text(days[0]);
    p.to_date = date_text(days[1]);
    if (days[1] <= days[0])
      throw textio::Error(file, row.line, "the survey period " + p.from_date + " to " + p.to_date + " does not end after it begins");
    p.balance = textio::csv_number(row.fields[t.at[2]], kGeodeticColumns[2], file, row.line);
    p.uncertainty = textio::csv_number(row.fields[t.at[3]], kGeodeticColumns[3], file, row.line);
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(p.uncertainty > 0))
      throw textio::Error(file, row.line, "uncertainty: a geodetic balance is compared by its uncertainty, which must be above 0, "
                                          "not " + textio::number_text(p.uncertainty))
          .with_column("uncertainty");
    out.push_back(p);
  }
  if (out.empty()) throw textio::Error(file, "holds no survey period");
  return out;
}

std::string geodetic_csv_text(const std::vector<GeodeticRow>& rows) {
  std::vector<const char*> columns(std::begin(kGeodeticColumns), std::end(kGeodeticColumns));
  columns.insert(columns.end(), std::begin(kGeodeticDetailColumns), std::end(kGeodeticDetailColumns));
  std::string out = textio::csv_header(columns);
  for (const GeodeticRow& r : rows) {
    out += r.period.from_date + "," + r.period.to_date + "," + textio::number_text(r.period.balance) + "," +
           textio::number_text(r.period.uncertainty);
    // The details are not counted here: the caller gives one for each name in
    // kGeodeticDetailColumns, or the row will not match the header.
    for (const std::string& d : r.details) (out += ",") += textio::csv_field(d);
    out += '\n';
  }
  return out;
}

}  // namespace formats
