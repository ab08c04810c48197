// Reading and checking the observation file.
#include "model/observations.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "textio/number_text.h"
#include "model/rules.h"
#include "model/trunc.h"
#include "textio/cores.h"
#include "textio/number.h"
#include "textio/parallel_for.h"

namespace model {

// Writes observation files and reads them into State by two routes that must agree. The
// free-format route reads three records a point through a ListReader, checks the block, then
// appends it, and throws on the first fault. The plain route splits the whole text into lines,
// fills a copy of the state in parallel tasks and runs the same block checks, but turns a fault
// into a false return. Both need ncol and annee sized beforehand, since the year list is read into
// that array. The encoding helpers let the block check prove that a duration survives being stored
// inside a value.
int32_t decoded_span(double encoded) { return trunc_i32(std::fabs(encoded / 100)); }

// The sign goes on both parts so that they add up in size: v = -3 over n = 2 gives -200 - 1.5 =
// -201.5, which decodes to 2. A v of 0 takes the plus sign, so a zero measurement still carries
// its length. n must not be 0.
double encoded_end_value(double v, int32_t n) {
  const double s = v >= 0 ? 1 : -1;
  return (n * 100) * s + v / n;
}

std::string observations_text(const std::vector<int>& years, const std::vector<ObservedPoint>& points,
                              Digits digits) {
  std::string m;
  // Joins n items with single blanks and puts the newline after the last one; with n = 0 it writes
  // nothing, not even the newline.
  auto line = [&m](size_t n, auto&& item) {
    for (size_t i = 0; i < n; ++i) m += item(i) + (i + 1 < n ? " " : "\n");
  };
  const bool exact = digits == Digits::exact;
  auto position = [exact](double v) { return exact ? textio::number_text(v) : textio::trimmed_text(v, 1, 1); };
  // std::round settles halves away from zero before the text is made: 0.0125 becomes 12.5, then
  // 13, then 0.013. Positions go to trimmed_text without this step.
  auto value = [exact](double v) { return exact ? textio::number_text(v) : textio::trimmed_text(std::round(v * 1000) / 1000, 3, 1); };
  line(years.size(), [&](size_t i) { return std::to_string(years[i]); });
  for (const ObservedPoint& p : points) {
    m += position(p.x) + " " + position(p.y) + " " + position(p.z) + "\n";
    line(years.size(), [&](size_t i) { return value(p.values[i]); });
    line(years.size(), [&](size_t i) { return std::to_string(p.durations[i]); });
  }
  return m;
}

namespace {

std::string year_context(const State& s, int j, int i) {
  return "point " + std::to_string(j) + ", year " + std::to_string(s.annee(i)) + " (column " + std::to_string(i) + ")";
}

// "point 3, durations, year 1993 (column 5)"
std::string column_context(const State& s, int j, const char* record, int i) {
  return "point " + std::to_string(j) + ", " + record + ", year " + std::to_string(s.annee(i)) + " (column " +
         std::to_string(i) + ")";
}

// The line of value i of a record, or the record's first line where the
// read left the value as it was.
long line_of(std::span<const long> item_lines, int i, long first) {
  // Items count from 1 and the span from 0. A stored 0 cannot be a line number, as lines count
  // from 1, so it can mark an item left unfilled.
  const long l = item_lines[static_cast<size_t>(i - 1)];
  return l ? l : first;
}

void check_coordinates(const std::string& file, int j, const float (&xyz)[3], std::span<const long> item_lines,
                       long first) {
  static const char* const kNames[] = {"x", "y", "z"};
  // Stops at the first coordinate that is not finite. The values are already floats here, so
  // infinity may stem from a number too large for single precision, and the message has to name
  // both causes.
  for (int c = 0; c < 3; ++c) {
    if (std::isfinite(xyz[c])) continue;
    const std::string what = std::isnan(xyz[c]) ? "is not a number (NaN)"
                                                : "is infinite, or beyond single precision (about 3.4e38), in which "
                                                  "coordinates are kept";
    throw textio::Error(file, line_of(item_lines, c + 1, first),
                        "point " + std::to_string(j) + ", coordinates: " + kNames[c] + " " + what +
                            "; coordinates must be finite numbers");
  }
}

// The limits of one complete block, in the modelled columns.
void check_block(const std::string& file, const State& s, int j, std::span<const double> values,
                 std::span<const int32_t> durations, const State::Lines& lines, std::span<const long> value_lines,
                 std::span<const long> duration_lines) {
  // Columns after nann are not checked. The order of the tests matters: the duration must be known
  // to lie in 1..i before the value is divided by it.
  for (int i = 1; i <= s.nann; ++i) {
    const int32_t n = durations[static_cast<size_t>(i - 1)];
    const double v = values[static_cast<size_t>(i - 1)];
    if (n < 0)
      throw textio::Error(file, line_of(duration_lines, i, lines.durations),
                          year_context(s, j, i) + ": the duration is " + std::to_string(n) +
                              "; a duration is 0 (no measurement ends this year) or the number of years measured")
          .with_position(i);
    // A span of n years ending in column i starts in column i - n + 1, so n may equal i but not
    // exceed it: in column 3, a duration of 3 starts at column 1 and 4 would start at column 0.
    if (n > i)
      throw textio::Error(file, line_of(duration_lines, i, lines.durations),
                          year_context(s, j, i) + ": the duration " + std::to_string(n) +
                              " reaches back before the first year of the list; a measurement ending here covers "
                              "at most " +
                              std::to_string(i) + (i == 1 ? " year" : " years"))
          .with_position(i);
    // Where no measurement ends, the value is ignored, even a NaN, and the division below never
    // meets a zero.
    if (n == 0) continue;
    if (!std::isfinite(v))
      throw textio::Error(file, line_of(value_lines, i, lines.values),
                          year_context(s, j, i) + ": the measured value " + textio::number_text(v) + " is not a finite number")
          .with_position(i);
    // The spreading stores the span length in the hundreds of the end year's
    // value; it must read back as n (certain when |v / n| is well below 100).
    const double per_year = std::fabs(n == 1 ? v : v / n);
    // Well below the limit the yearly part cannot carry into the next hundred, so the encoding
    // need not be tried. Close to the limit, rounding could lift the sum to the next hundred, so
    // the round trip is computed. Past it the length is lost: 250 over 2 years is 125 a year,
    // stored as 325, which would decode to 3.
    if (per_year < kMaxAnnualValue - 1) continue;
    if (!(per_year < kMaxAnnualValue) || decoded_span(encoded_end_value(v, n)) != n)
      throw textio::Error(file, line_of(value_lines, i, lines.values),
                          year_context(s, j, i) + ": the measured value " + textio::number_text(v) + " over " +
                              std::to_string(n) + (n == 1 ? " year" : " years") +
                              " is 100 or more a year; values are in metres of water equivalent (a value this "
                              "large is usually in millimetres)")
          .with_position(i);
  }
}

}  // namespace

std::string cr_line_ends_text() {
  return "the file has carriage-return line ends only (CR, as old Mac files have), so it reads as one line; "
         "convert its line ends to LF, for instance with tr '\\r' '\\n'";
}

void read_observations(textio::ListReader& reader, State& s) {
  using textio::ReadStatus;
  const std::string& file = reader.name();
  textio::ReadResult r = reader.read(s.annee.all());
  if (r.status == ReadStatus::end)
    throw textio::Error(file, r.item == 0
                                  ? "the file ends before the year list (" + std::to_string(s.ncol) + " year labels)"
                                  : "the file ends inside the year list, after " + std::to_string(r.item) + " of its " +
                                        std::to_string(s.ncol) + " year labels");
  if (r.status == ReadStatus::error) throw textio::read_error(reader, r, "year list, label " + std::to_string(r.item));
  s.year_line = r.first_line;

  // Counts the leading labels of 1 or more and stops at the first smaller one, whatever follows:
  // 1990 1991 0 1993 gives 2. Testing the bound first keeps the label lookup inside the list.
  s.nann = 0;
  while (s.nann < s.ncol && s.annee(s.nann + 1) >= 1) ++s.nann;
  if (s.nann == 0)
    throw textio::Error(file, s.year_line,
                        "the first year label is " + std::to_string(s.annee(1)) +
                            "; the year list must start with a year of 1 or more (nothing to model)");

  // Rows are ncol wide, not nann, because the records carry an item for each year label, modelled
  // or not.
  s.bilan1.set_years(s.ncol);
  s.p.set_years(s.ncol);
  s.bilan1.reserve(kMaxPoints);  // address space only: pages are touched as points are read
  s.p.reserve(kMaxPoints);
  // One set of buffers serves all points, so each round has to clear the values and durations, or
  // an item the record skips would inherit the previous point's number.
  std::vector<double> values(static_cast<size_t>(s.ncol));
  std::vector<int32_t> durations(static_cast<size_t>(s.ncol));
  std::vector<long> value_lines(static_cast<size_t>(s.ncol)), duration_lines(static_cast<size_t>(s.ncol));
  long xyz_lines[3] = {};
  // Only the end of the input or a throw leaves this loop. An end met in any of the three reads
  // breaks out before the first push_back, so a cut-off block leaves no trace in the state.
  for (int j = 1;; ++j) {
    // Every item of a new point starts at zero: a null value leaves it so.
    float xyz[3] = {0, 0, 0};
    std::fill(values.begin(), values.end(), 0.0);
    std::fill(durations.begin(), durations.end(), 0);
    State::Lines lines;

    r = reader.read(std::span<float>(xyz), std::span<long>(xyz_lines));
    if (r.status == ReadStatus::end) break;
    if (r.status == ReadStatus::error)
      throw textio::read_error(reader, r,
                               "point " + std::to_string(j) + ", coordinates, value " + std::to_string(r.item));
    lines.coordinates = r.first_line;

    r = reader.read(std::span<double>(values), std::span<long>(value_lines));
    if (r.status == ReadStatus::end) break;
    if (r.status == ReadStatus::error)
      throw textio::read_error(reader, r, column_context(s, j, "values", r.item)).with_position(r.item);
    lines.values = r.first_line;

    r = reader.read(std::span<int32_t>(durations), std::span<long>(duration_lines));
    if (r.status == ReadStatus::end) break;
    if (r.status == ReadStatus::error)
      throw textio::read_error(reader, r, column_context(s, j, "durations", r.item)).with_position(r.item);
    lines.durations = r.first_line;

    // Tested once the whole block is read, so a cut-off block just past the limit is dropped
    // rather than reported as one point too many.
    if (j > kMaxPoints)
      throw textio::Error(file, lines.coordinates,
                          "point " + std::to_string(j) + ": more than " + std::to_string(kMaxPoints) +
                              " points; the run holds at most " + std::to_string(kMaxPoints));
    // Both checks come before the first push_back: if one throws, the coordinates, rows and line
    // records still hold the same number of points.
    check_coordinates(file, j, xyz, xyz_lines, lines.coordinates);
    check_block(file, s, j, values, durations, lines, value_lines, duration_lines);
    s.x.push_back(xyz[0]);
    s.y.push_back(xyz[1]);
    s.z.push_back(xyz[2]);
    s.bilan1.add_row(values);
    s.p.add_row(durations);
    s.lines.push_back(lines);
    s.npt = j;
  }
  // A file without one complete block is not in itself an error here; CR line ends make it one.
  // The test relies on npt being 0 on entry, since npt is set only when a block is accepted.
  if (s.npt == 0 && reader.cr_line_ends()) throw textio::Error(file, 1, cr_line_ends_text());
}

namespace {

// Texts of this size or more have their blocks read on threads.
constexpr size_t kThreadedText = 1 << 20;  // bytes
// Points are handed out in runs of this size: 600 points make three tasks, of 256, 256 and 88.
constexpr int kPointsPerTask = 256;

// The first `want` values of a line, each up to a blank or tab; false where
// the line holds fewer, or one of them holds a character the free-format
// reader gives a meaning of its own (, / * ' ") or a carriage return.
bool plain_values(std::string_view line, size_t want, std::vector<std::string_view>& out) {
  // The views put in out point into line, so the text behind it must outlive them.
  out.clear();
  const size_t n = line.size();
  size_t k = 0;
  // Stops once enough values are found, so the rest of the line is not looked at: "1.5 2 3 /x"
  // passes for three values in spite of the slash.
  while (out.size() < want) {
    while (k < n && (line[k] == ' ' || line[k] == '\t')) ++k;
    if (k == n) return false;
    const size_t b = k;
    while (k < n && line[k] != ' ' && line[k] != '\t') {
      const char c = line[k];
      if (c == ',' || c == '/' || c == '*' || c == '\'' || c == '"' || c == '\r') return false;
      ++k;
    }
    out.push_back(line.substr(b, k - b));
  }
  return true;
}

// A carriage return does not count as blank, so a last line holding just that stays among the used
// lines.
bool blank_line(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

// Refusing a text costs only a second reading, while accepting one the free-format reader takes
// differently would change results. A test added or loosened here must keep to that side.
bool read_observations_plain(std::string_view text, State& s) {
  // The lines, by where each starts.
  std::vector<std::string_view> lines;
  // Makes one view a line, without its newline. If the text lacks a final newline, the last line
  // ends at text.size(), and at then passes the size and ends the loop.
  for (size_t at = 0; at < text.size();) {
    const void* nl = std::memchr(text.data() + at, '\n', text.size() - at);
    const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  size_t used = lines.size();
  while (used > 0 && blank_line(lines[used - 1])) --used;  // the end's blank lines, which the reader passes over
  // One year line and three lines a point, with at least one point: 7 used lines make 2 points, 6
  // are refused. A blank line in between is counted too, and fails later in plain_values.
  if (used < 4 || (used - 1) % 3 != 0) return false;
  const size_t points = (used - 1) / 3;
  if (points > static_cast<size_t>(kMaxPoints)) return false;

  // All results go into this copy, which also brings along ncol and the parameters; s changes only
  // in the move at the end.
  State t = s;
  const size_t ncol = static_cast<size_t>(t.ncol);
  std::vector<std::string_view> values;
  if (!plain_values(lines[0], ncol, values)) return false;
  for (size_t i = 0; i < ncol; ++i)
    if (textio::parse_int32(values[i], t.annee(static_cast<int>(i) + 1)) != textio::NumStatus::ok) return false;
  t.year_line = 1;
  t.nann = 0;
  while (t.nann < t.ncol && t.annee(t.nann + 1) >= 1) ++t.nann;
  if (t.nann == 0) return false;

  const int npt = static_cast<int>(points);
  // Everything is sized before the tasks start, so each task writes only to the entries of its own
  // points and no container grows while others use it.
  t.bilan1.resize(npt, t.ncol);
  t.p.resize(npt, t.ncol);
  t.x.resize(npt);
  t.y.resize(npt);
  t.z.resize(npt);
  t.lines.resize(npt);
  std::atomic<bool> plain{true};
  // Rounds up, so a short last run gets a task of its own: 257 points make 2 tasks.
  const size_t tasks = (points + kPointsPerTask - 1) / kPointsPerTask;
  // The outcome does not depend on the thread count, since a point's lines and rows follow from
  // its number alone.
  const size_t threads = text.size() < kThreadedText ? 1 : std::min<size_t>(textio::usable_cores(), 8);
  textio::parallel_for(tasks, threads, [&](size_t task) {
    // These buffers belong to the task and are reused for its points; sharing them between tasks
    // would mix their tokens.
    std::vector<std::string_view> tokens;
    std::string own_scratch;
    std::vector<long> value_lines(ncol), duration_lines(ncol);
    // Tasks count from 0 and points from 1: task 1 takes points 257 to 512, or up to npt if that
    // comes first.
    const int first = static_cast<int>(task) * kPointsPerTask + 1;
    const int last = std::min(npt, first + kPointsPerTask - 1);
    for (int j = first; j <= last && plain.load(std::memory_order_relaxed); ++j) {
      const size_t at = 1 + 3 * static_cast<size_t>(j - 1);
      const long line = static_cast<long>(at) + 1;  // 1-based, of the coordinates
      float xyz[3];
      // Each step runs only while ok holds, so tokens is indexed only after plain_values has
      // filled it with the number of values wanted.
      bool ok = plain_values(lines[at], 3, tokens);
      for (size_t c = 0; ok && c < 3; ++c) ok = textio::parse_float(tokens[c], xyz[c], own_scratch) == textio::NumStatus::ok;
      // Values and durations are parsed straight into the rows of t. A failing point leaves them
      // half written, which does not matter because t is then given up.
      double* v = t.bilan1.row_data(j);
      int32_t* n = t.p.row_data(j);
      ok = ok && plain_values(lines[at + 1], ncol, tokens);
      for (size_t i = 0; ok && i < ncol; ++i) ok = textio::parse_double(tokens[i], v[i], own_scratch) == textio::NumStatus::ok;
      ok = ok && plain_values(lines[at + 2], ncol, tokens);
      for (size_t i = 0; ok && i < ncol; ++i) ok = textio::parse_int32(tokens[i], n[i]) == textio::NumStatus::ok;
      State::Lines& l = t.lines(j);
      l = {line, line + 1, line + 2};
      if (ok) {
        // The checks as the free-format reader makes them; a fault is named
        // by that reader, which reads the file again.
        const long xyz_lines[3] = {line, line, line};
        std::fill(value_lines.begin(), value_lines.end(), line + 1);
        std::fill(duration_lines.begin(), duration_lines.end(), line + 2);
        // A throw serves only as a no here: its text is dropped, which is why the file name is
        // left empty.
        try {
          check_coordinates({}, j, xyz, xyz_lines, line);
          check_block({}, t, j, {v, ncol}, {n, ncol}, l, value_lines, duration_lines);
        } catch (const textio::Error&) {
          ok = false;
        }
      }
      if (!ok) {
        // The flag only tells other tasks to stop early and no data is passed through it, so
        // relaxed order is enough.
        plain.store(false, std::memory_order_relaxed);
        return;
      }
      t.x(j) = xyz[0];
      t.y(j) = xyz[1];
      t.z(j) = xyz[2];
    }
  });
  // One refused point in any task gives up the whole copy, as the free-format reader must then
  // start from an unchanged state.
  if (!plain.load()) return false;
  t.npt = npt;
  s = std::move(t);
  return true;
}

}  // namespace model
