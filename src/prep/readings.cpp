// Column sets, dates, units.
#include "prep/readings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "formats/hypsometry_table.h"
#include "textio/number_text.h"
#include "formats/uncertainty_table.h"
#include "textio/cores.h"
#include "textio/error.h"
#include "textio/parallel_for.h"

namespace prep {

namespace {

// Strips spaces and tabs only. A text of nothing else has no first character to keep and gives an
// empty string.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Reads a decimal number whatever the locale. Empty and unreadable text both give nullopt, so a
// caller that must tell a missing field from a bad one has to look at the text as well.
std::optional<double> number(const std::string& s) {
  const std::string t = trim(s);
  if (t.empty()) return std::nullopt;
  double v = 0;
  // from_chars does not accept a leading plus sign, so it is stepped over.
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  auto r = std::from_chars(first, t.data() + t.size(), v);
  // The whole text must be used up, so "12m" is refused. from_chars also reads "inf" and "nan",
  // which the last test turns away.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A number, or one written with a decimal comma (a spreadsheet's "70,127045"
// in a semicolon table): one comma, no point; comma set where it was one.
std::optional<double> number_or_decimal_comma(const std::string& s, bool& comma) {
  comma = false;
  if (std::optional<double> v = number(s)) return v;
  if (std::count(s.begin(), s.end(), ',') != 1 || s.find('.') != std::string::npos) return std::nullopt;
  std::string pointed = s;
  pointed[pointed.find(',')] = '.';
  const std::optional<double> v = number(pointed);
  comma = v.has_value();
  return v;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long days_from_civil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted first to get the 400-year era below
  // them.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. For 1970-01-01, y is 1969, the era 4 and yoe 369; doy is
  // (153 * 10 + 2) / 5 = 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

}  // namespace

// The inverse of days_from_civil, by the same eras and March-based years; a change to one needs
// the matching change to the other.
CivilDate civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days passed so far are taken out before dividing by 365. For day 0, doe is 135080 and
  // (135080 - 92 + 3 - 0) / 365 = 369, the yoe that days_from_civil uses for 1970-01-01.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<long>(yoe) + era * 400 + (m <= 2), m, d};
}

std::string date_text(double days) {
  // Floor, not truncation, so that half a day before 1970 is 1969-12-31 and not 1970-01-01.
  const CivilDate c = civil_from_days(static_cast<long>(std::floor(days)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04ld-%02u-%02u", c.year, c.month, c.day);
  return buf;
}

std::string lowercase(std::string s) {
  // tolower is undefined for negative values, which plain char can give for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<Code> parse_code(const std::string& s) {
  const std::string c = lowercase(trim(s));
  if (c == "ba" || c == "annual") return Code::annual;
  if (c == "bw" || c == "winter") return Code::winter;
  if (c == "bs" || c == "summer") return Code::summer;
  if (c == "in" || c == "index") return Code::index;
  return std::nullopt;
}

const char* code_name(Code c) {
  return c == Code::annual ? "annual" : c == Code::winter ? "winter" : c == Code::summer ? "summer" : "index";
}

std::optional<double> parse_date(const std::string& raw, bool* unknown_part) {
  if (unknown_part) *unknown_part = false;
  std::string s = trim(raw);
  int y = 0, m = 0, d = 0;
  auto all_digits = [](const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (s.size() == 8 && all_digits(s)) {
    y = std::stoi(s.substr(0, 4));
    m = std::stoi(s.substr(4, 2));
    d = std::stoi(s.substr(6, 2));
  } else if (s.size() == 10 && s[4] == '-' && s[7] == '-' && all_digits(s.substr(0, 4)) && all_digits(s.substr(5, 2)) &&
             all_digits(s.substr(8, 2))) {
    y = std::stoi(s.substr(0, 4));
    m = std::stoi(s.substr(5, 2));
    d = std::stoi(s.substr(8, 2));
  } else {
    return std::nullopt;
  }
  if (y < 1) return std::nullopt;
  if (unknown_part) *unknown_part = m == 99 || (m >= 1 && m <= 12 && d == 99);
  if (m == 99) return static_cast<double>(days_from_civil(y, 7, 2));  // the middle of the year
  if (m < 1 || m > 12) return std::nullopt;
  if (d == 99) d = 15;  // the middle of the month
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d < 1 || d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
  return static_cast<double>(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
}

std::vector<size_t> glaciers_named(const std::vector<const RowGlacier*>& glaciers, const std::string& want) {
  std::vector<size_t> out;
  for (size_t k = 0; k < glaciers.size(); ++k)
    if (!glaciers[k]->by_name && glaciers[k]->key == want) out.push_back(k);
  if (out.empty())
    for (size_t k = 0; k < glaciers.size(); ++k)
      if (glaciers[k]->by_name && glaciers[k]->key == want) out.push_back(k);
  if (out.empty()) {
    const std::string w = lowercase(want);
    for (size_t k = 0; k < glaciers.size(); ++k)
      if (lowercase(glaciers[k]->key) == w || lowercase(glaciers[k]->name) == w) out.push_back(k);
  }
  return out;
}

namespace {

// The names of the columns a table's rows are read by, in one column set.
struct Names {
  const char *glacier, *name, *year, *point, *from, *to, *lat, *lon, *elev, *balance, *code, *uncertainty;
  std::array<const char*, 12> all() const {
    return {glacier, name, year, point, from, to, lat, lon, elev, balance, code, uncertainty};
  }
};
constexpr const char* kPoliticalUnit = "POLITICAL_UNIT";

// What the header says: the column set, and the column of each name the
// rows are read by (by the name's address: the names are the literals of
// Names and kPoliticalUnit). Read only once made, so that rows may be read
// on several threads by one header.
struct Header {
  bool upper_case = false;
  Names n{};
  std::unordered_map<const char*, size_t> at;
  std::string get(const textio::CsvRow& r, const char* c) const {
    const auto it = at.find(c);
    const size_t k = it == at.end() ? SIZE_MAX : it->second;
    return k >= r.fields.size() ? "" : trim(r.fields[k]);
  }
};

// Throws textio::Error when the header is neither column set.
Header read_header(const textio::CsvRow& r, const std::string& file) {
  Header h;
  std::map<std::string, size_t> col, twice;  // a name's column, and its second
  for (size_t k = 0; k < r.fields.size(); ++k)
    if (!col.emplace(trim(r.fields[k]), k).second) twice.emplace(trim(r.fields[k]), k);
  const Names upper{"WGMS_ID",         "NAME",          "YEAR",         "POINT_ID",
                    "FROM_DATE",       "TO_DATE",       "POINT_LAT",    "POINT_LON",
                    "POINT_ELEVATION", "POINT_BALANCE", "BALANCE_CODE", "POINT_BALANCE_UNCERTAINTY"};
  const Names lower{"glacier_id", "glacier_name", "year",      "original_id", "begin_date",   "end_date",
                    "latitude",   "longitude",    "elevation", "balance",     "balance_code", "balance_unc"};
  // The column set of most of the header's names, so that a header
  // lacking one column is told of it in its own spelling.
  auto present = [&](const Names& names) {
    int k = 0;
    for (const char* c : names.all()) k += col.count(c) > 0;
    return k;
  };
  h.upper_case = col.count("POINT_BALANCE") > 0 || present(upper) > present(lower);
  const Names& n = h.n = h.upper_case ? upper : lower;
  std::string missing;
  for (const char* c : {n.year, n.point, n.from, n.to, n.lat, n.lon, n.elev, n.balance, n.code})
    if (!col.count(c)) missing += std::string(missing.empty() ? "" : ", ") + c;
  if (!col.count(n.glacier) && !col.count(n.name)) missing += std::string(missing.empty() ? "" : ", ") + n.glacier;
  if (!missing.empty())
    throw textio::Error(file, 1,
                        "the header lacks " + missing +
                            " (expected the upper-case column set of POINT_BALANCE or the lower-case one of balance)");
  // A column read twice would be read from the first only, silently.
  for (const char* c : n.all())
    if (const auto again = twice.find(c); again != twice.end())
      throw textio::Error(file, 1,
                          "the header names " + std::string(c) + " twice (columns " + std::to_string(col.at(c) + 1) +
                              " and " + std::to_string(again->second + 1) + "): which one holds the readings is not known");
  std::array<const char*, 13> names{};
  std::copy_n(n.all().begin(), 12, names.begin());
  names[12] = kPoliticalUnit;
  for (const char* c : names) {
    const auto named = col.find(c);
    h.at.emplace(c, named == col.end() ? SIZE_MAX : named->second);
  }
  return h;
}

// Each glacier and stake id held once, the last one looked up first (the
// rows of a glacier, and often those of a stake, follow each other).
class Held {
 public:
  Held() : texts_(std::make_shared<Table::Texts>()) {}
  const RowGlacier* glacier(RowGlacier&& g) {
    if (!last_glacier_ || g != *last_glacier_) last_glacier_ = &*texts_->glaciers.insert(std::move(g)).first;
    return last_glacier_;
  }
  const RowGlacier* glacier(const RowGlacier& g) {
    if (!last_glacier_ || g != *last_glacier_) last_glacier_ = &*texts_->glaciers.insert(g).first;
    return last_glacier_;
  }
  std::string_view id(std::string_view id) {
    if (id == last_id_) return last_id_;
    const auto at = texts_->ids.find(id);
    last_id_ = at != texts_->ids.end() ? std::string_view(*at) : std::string_view(*texts_->ids.emplace(id).first);
    return last_id_;
  }
  std::shared_ptr<const Table::Texts> texts() && { return std::move(texts_); }

 private:
  std::shared_ptr<Table::Texts> texts_;
  const RowGlacier* last_glacier_ = nullptr;
  std::string_view last_id_;
};

// What rows give: their readings, the rows that cannot be read, and how
// many numbers were read with a decimal comma.
struct Rows {
  std::vector<Reading> readings;
  std::vector<BadRow> bad;
  size_t decimal_commas = 0;
};

// One row after the header, into out; its glacier and stake id held by held.
void read_row(const Header& h, const textio::CsvRow& r, Held& held, Rows& out) {
  const Names& n = h.n;
  auto get = [&](const char* c) { return h.get(r, c); };
  RowGlacier of{get(n.glacier), get(n.name), h.upper_case ? get(kPoliticalUnit) : ""};
  if (of.key.empty()) {
    of.key = of.name;
    of.by_name = true;
  }
  const auto year = number(get(n.year));
  const auto code = parse_code(get(n.code));
  bool comma = false;
  const auto balance = number_or_decimal_comma(get(n.balance), comma);
  out.decimal_commas += comma;
  std::string what, column;  // what is wrong, and in which column
  auto fail = [&](const char* c, const std::string& rest) {
    what = "column " + std::string(c) + rest;
    column = c;
  };
  if (!year || *year != std::floor(*year) || *year < 1 || *year > 9999)
    fail(n.year, ": the year " + textio::quoted(get(n.year)) + " is not a year");
  else if (!code)
    fail(n.code, ": the balance code " + textio::quoted(get(n.code)) + " is none of annual, winter, summer, index");
  else if (!balance && !get(n.balance).empty())
    fail(n.balance, ": the balance " + textio::quoted(get(n.balance)) + " is not a number");
  else if (get(n.point).empty())
    fail(n.point, ": no point id");
  // A field that is there must read; an empty one is missing.
  auto optional_number = [&](const char* c, const char* what_it_is, std::optional<double>& v) {
    const std::string text = get(c);
    bool with_comma = false;
    v = number_or_decimal_comma(text, with_comma);
    out.decimal_commas += with_comma;
    if (what.empty() && !text.empty() && !v)
      fail(c, std::string(": the ") + what_it_is + " " + textio::quoted(text) + " is not a number");
  };
  std::optional<double> lat, lon, elevation, uncertainty;
  optional_number(n.lat, "latitude", lat);
  optional_number(n.lon, "longitude", lon);
  optional_number(n.elev, "elevation", elevation);
  optional_number(n.uncertainty, "uncertainty", uncertainty);
  if (what.empty() && uncertainty && !(*uncertainty > 0))
    fail(n.uncertainty, ": the uncertainty " + textio::quoted(get(n.uncertainty)) + " is not more than 0");
  // In m w.e. within what a reading may have (mm w.e. in the upper-case set).
  const double unit = h.upper_case ? 1000 : 1;
  if (what.empty() && uncertainty &&
      !(*uncertainty / unit >= formats::kLeastSigma && *uncertainty / unit <= formats::kLargestSigma))
    fail(n.uncertainty, ": the uncertainty " + textio::quoted(get(n.uncertainty)) + " is not within " +
                            (h.upper_case ? textio::fixed_text(formats::kLeastSigma * unit, 0) + " to " +
                                                textio::fixed_text(formats::kLargestSigma * unit, 0) + " mm w.e."
                                          : textio::number_text(formats::kLeastSigma) + " to " +
                                                textio::number_text(formats::kLargestSigma) + " m w.e."));
  if (what.empty() && elevation && !(*elevation >= formats::kLowestSurface && *elevation <= formats::kHighestSurface))
    fail(n.elev, ": the elevation " + textio::quoted(get(n.elev)) + " is not within " +
                     textio::number_text(formats::kLowestSurface) + " to " +
                     textio::number_text(formats::kHighestSurface) + " m, any glacier's surface");
  if (what.empty() && lat && std::fabs(*lat) > 90)
    fail(n.lat, ": the latitude " + textio::quoted(get(n.lat)) + " is not within -90 to 90 degrees");
  if (what.empty() && lon && std::fabs(*lon) > 180)
    fail(n.lon, ": the longitude " + textio::quoted(get(n.lon)) + " is not within -180 to 180 degrees");
  std::optional<double> begin, end;
  uint8_t unknown_parts = 0;
  for (auto [c, v, part] : {std::tuple{n.from, &begin, kBeginPartUnknown}, std::tuple{n.to, &end, kEndPartUnknown}}) {
    const std::string text = get(c);
    bool unknown = false;
    *v = parse_date(text, &unknown);
    if (unknown) unknown_parts |= part;
    if (what.empty() && !text.empty() && !*v) fail(c, ": " + textio::quoted(text) + " is not a date");
  }
  if (what.empty() && begin && end && *begin > *end)
    fail(n.from, ": the begin date " + textio::quoted(get(n.from)) + " comes after the end date " +
                     textio::quoted(get(n.to)));
  int duration = 1;
  if (begin && end) duration = std::max(1, static_cast<int>(std::lround((*end - *begin) / 365.25)));
  if (what.empty() && year && *year - duration + 1 < 1) {
    // Where the end date lies years from the reading's year, it is the
    // end date that makes the span reach back.
    const long end_year = end ? civil_from_days(static_cast<long>(std::floor(*end))).year : 0;
    if (end && std::labs(end_year - static_cast<long>(*year)) > 1)
      fail(n.to, ": the end date " + textio::quoted(get(n.to)) + " lies in " + std::to_string(end_year) +
                     ", years from the reading's year " + std::to_string(static_cast<long>(*year)) +
                     " (with it, the reading reaches back to the year " +
                     std::to_string(static_cast<long>(*year) - duration + 1) + ")");
    else
      fail(n.from, ": the reading reaches back to the year " + std::to_string(static_cast<long>(*year) - duration + 1) +
                       "; years start at 1");
  }
  // A year more than one from the end date's is mistyped (205 for 2005, 2050
  // for 1990): the reading's year column would be another.
  if (what.empty() && year && end) {
    const long end_year = civil_from_days(static_cast<long>(std::floor(*end))).year;
    if (std::labs(end_year - static_cast<long>(*year)) > 1)
      fail(n.year, ": the year " + textio::quoted(get(n.year)) + " is more than a year from the end date " +
                       textio::quoted(get(n.to)) + ", of " + std::to_string(end_year));
  }
  if (!what.empty()) {
    out.bad.push_back({r.line, what, of.key, code, of.by_name, of.name, column});
    return;
  }
  Reading g;
  g.of = held.glacier(std::move(of));
  g.line = r.line;
  g.year = static_cast<int>(*year);
  g.code = *code;
  if (balance) g.balance_m = h.upper_case ? *balance / 1000 : *balance;
  if (uncertainty) g.uncertainty_m = h.upper_case ? *uncertainty / 1000 : *uncertainty;
  g.point_id = held.id(get(n.point));
  g.begin_days = begin;
  g.end_days = end;
  g.duration = duration;
  g.dated = begin && end;
  g.unknown_parts = unknown_parts;
  g.lat = lat;
  g.lon = lon;
  g.elevation = elevation;
  out.readings.push_back(g);
}

// The table from its rows, which for_rows hands over one at a time: the
// header first. rows_at_most bounds the readings, for their room taken once
// (grown by doubling, a table of 400 000 readings was held up to three times
// its size while the last copy was made).
template <class ForRows>
Table build_table(ForRows for_rows, const std::string& file, size_t rows_at_most) {
  Table t;
  Held held;
  Rows rows;
  rows.readings.reserve(rows_at_most);
  std::optional<Header> header;
  for_rows([&](const textio::CsvRow& r) {
    if (!header)
      header = read_header(r, file);
    else
      read_row(*header, r, held, rows);
  });
  if (!header) throw textio::Error(file, "the table is empty: no header row");
  t.upper_case = header->upper_case;
  t.readings = std::move(rows.readings);
  t.bad = std::move(rows.bad);
  t.decimal_commas = rows.decimal_commas;
  t.texts = std::move(held).texts();
  return t;
}

// Tables of this size or more are read in pieces on threads, where they
// hold no quote (a quoted field may hold a line end, so that a line end
// need not end a row).
constexpr size_t kPiecesFrom = 1 << 20;  // bytes
constexpr unsigned kMostPieces = 8;

// The same in pieces of whole lines, each on a thread with its own held
// texts; then, in the pieces' order, each reading's glacier and stake id
// held by the table's, so that the table is the one read row by row.
// nullopt where the text is not to be cut (see above), or has no header.
std::optional<Table> table_in_pieces(const std::string& text, const std::string& file, size_t rows_at_most) {
  const unsigned cores = textio::usable_cores();
  if (text.size() < kPiecesFrom || cores < 2 || text.find('"') != std::string::npos) return std::nullopt;
  const char sep = textio::csv_separator(text);
  // The header: the first line with a row.
  size_t from = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  long line = 1;
  std::optional<Header> header;
  while (!header && from < text.size()) {
    const size_t end = text.find('\n', from), to = end == std::string::npos ? text.size() : end + 1;
    textio::for_each_csv_row_in(text, {from, to, line}, sep, file,
                                [&](const textio::CsvRow& r) { header = read_header(r, file); });
    from = to;
    ++line;
  }
  if (!header) return std::nullopt;
  // The rest cut at line ends into pieces of about equal size; a piece's
  // lines bound its readings.
  const std::vector<textio::CsvPiece> pieces = textio::csv_pieces(text, from, line, std::min(cores, kMostPieces));
  std::vector<Rows> rows(pieces.size());
  std::vector<Held> piece_held(pieces.size());
  textio::parallel_for(pieces.size(), pieces.size(), [&](size_t k) {
    rows[k].readings.reserve(pieces[k].lines);
    textio::for_each_csv_row_in(text, pieces[k].range, sep, file,
                                [&](const textio::CsvRow& r) { read_row(*header, r, piece_held[k], rows[k]); });
  });
  Table t;
  t.upper_case = header->upper_case;
  t.readings.reserve(rows_at_most);
  Held held;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const RowGlacier *last = nullptr, *last_held = nullptr;
    for (Reading& g : rows[k].readings) {
      if (g.of != last) last_held = held.glacier(*(last = g.of));
      g.of = last_held;
      g.point_id = held.id(g.point_id);
      t.readings.push_back(g);
    }
    rows[k].readings = std::vector<Reading>();  // the piece's room given back as the table's grows
    piece_held[k] = Held();
    t.bad.insert(t.bad.end(), std::make_move_iterator(rows[k].bad.begin()), std::make_move_iterator(rows[k].bad.end()));
    t.decimal_commas += rows[k].decimal_commas;
  }
  t.texts = std::move(held).texts();
  return t;
}

}  // namespace

// Both readers share build_table, each giving it a way to hand over rows and an upper bound on
// their number, used only to reserve room.
Table read_table(const std::vector<textio::CsvRow>& rows, const std::string& file) {
  return build_table(
      [&](const auto& each) {
        for (const textio::CsvRow& r : rows) each(r);
      },
      file, rows.size());
}

Table read_table_text(const std::string& text, const std::string& file) {
  // Each row takes a line at least: the lines bound the readings.
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (std::optional<Table> t = table_in_pieces(text, file, lines)) return std::move(*t);
  return build_table([&](const auto& each) { textio::for_each_csv_row(text, file, each); }, file, lines);
}

}  // namespace prep
