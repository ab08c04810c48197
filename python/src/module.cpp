// mbfit._mbfit: the suite's C++ code for the Python package mbfit. The
// package's own modules (mbfit/*.py) give the calls their Python shape; this
// module only hands texts and numpy arrays across, so that every number is
// formed by the code the tools run:
//   inputs(input1, massbaln)            the two input files read and checked, as arrays
//   inputs_texts(...)                   the two files' texts from arrays
//   legacy(input1, massbaln)            mbfit's run: "resul" as text and its values
//   Fit                                 mbstat's analysis, its tables as texts, write()
//   prepare(...)                        mbprep's set of texts from a stake table
//   dem_hypsometry(dem, outline, band)  hypsometry.csv from a DEM (where built with GDAL)
//   csv_columns(text, file, kinds)      a CSV table as named numpy columns
//   hypsometry_bands(text, file)        hypsometry.csv read as mbstat reads it
//   write_files(dir, texts)             a set of files, all or none (names under dir only)
//   prepare_seasons(...)                mbprep --seasons: a layout's texts by path
//   fit_seasons(dir, args)              mbstat --seasons on a layout folder: its texts by path
//   write_stat_texts(dir, texts)        mbstat's tables from their texts, as mbstat writes them
// A textio::Error becomes mbfit.InputError (file, line, message); a bad
// option (textio::UsageError) a ValueError. The calls that compute release
// the GIL; none keeps a reference to its arguments.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/checks.h"
#include "textio/number_text.h"
#include "formats/hypsometry_table.h"
#include "model/inputs.h"
#include "model/observations.h"
#include "model/params.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "model/report.h"
#include "model/run.h"
#include "formats/uncertainty_table.h"
#include "prep/command_line.h"
#include "prep/hypsometry.h"
#include "prep/inputs.h"
#include "prep/network.h"
#include "prep/outputs.h"
#include "prep/readings.h"
#include "stat/analysis.h"
#include "stat/command_line.h"
#include "stat/inputs.h"
#include "stat/seasons.h"
#include "stat/tables.h"
#include "textio/atomic_file.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"
#include "textio/list_reader.h"
#include "textio/usage.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::pair<std::string, std::string>>;

// Texts by name, each as bytes: a file's text is handed over as its bytes,
// whatever their encoding.
py::list texts_as_bytes(const Texts& texts) {
  py::list out;
  for (const auto& [name, text] : texts) out.append(py::make_tuple(name, py::bytes(text)));
  return out;
}

// A text for Python: UTF-8, a byte that is not replaced.
py::str utf8(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<py::ssize_t>(text.size()), "replace"));
}

// --- arrays ---

// The values of a vector or a span, as T.
template <class T, class Values>
py::array_t<T> array_of(const Values& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  T* out = a.mutable_data();
  for (size_t k = 0; k < v.size(); ++k) out[k] = static_cast<T>(v[k]);
  return a;
}

// A (points x years) grid's first `years` columns as a 2-D array.
template <class T, class Grid>
py::array_t<T> grid_of(const Grid& g, int points, int years) {
  py::array_t<T> a({static_cast<py::ssize_t>(points), static_cast<py::ssize_t>(years)});
  auto m = a.template mutable_unchecked<2>();
  for (int j = 1; j <= points; ++j)
    for (int i = 1; i <= years; ++i) m(j - 1, i - 1) = static_cast<T>(g(j, i));
  return a;
}

// Coordinates as the file gives them: the shortest decimal of each float
// the model holds, as a double (what mbstat's points.csv gives back).
py::array_t<double> coordinates(const model::Array<float>& c) {
  py::array_t<double> a(c.size());
  double* out = a.mutable_data();
  for (int j = 1; j <= c.size(); ++j) out[j - 1] = stats::as_written(c(j));
  return a;
}

// --- the two input files ---

py::dict inputs(const std::string& input1, const std::string& massbaln) {
  model::State s;
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release unlocked;
    s = model::read_inputs_text(input1, massbaln);
    warnings = model::unlinked_group_warnings(s);
  }
  py::dict d;
  d["name"] = utf8(s.full_name);
  d["norm"] = py::make_tuple(s.c0, s.c1, s.c2, s.cnorm);
  d["columns"] = s.ncol;
  d["modelled_years"] = s.nann;
  d["years"] = array_of<int64_t>(s.annee.all());
  d["x"] = coordinates(s.x);
  d["y"] = coordinates(s.y);
  d["z"] = coordinates(s.z);
  d["values"] = grid_of<double>(s.bilan1, s.npt, s.ncol);  // as read: not spread yet
  d["durations"] = grid_of<int64_t>(s.p, s.npt, s.ncol);
  d["warnings"] = warnings;
  return d;
}

// The two files' texts from arrays: values (m w.e.) and durations one row a
// point, one column a year label; every number written so that it reads
// back as given.
py::tuple inputs_texts(py::array_t<double, py::array::c_style | py::array::forcecast> x,
                       py::array_t<double, py::array::c_style | py::array::forcecast> y,
                       py::array_t<double, py::array::c_style | py::array::forcecast> z,
                       py::array_t<double, py::array::c_style | py::array::forcecast> values,
                       py::array_t<int64_t, py::array::c_style | py::array::forcecast> durations,
                       py::array_t<int64_t, py::array::c_style | py::array::forcecast> years, const std::string& name,
                       const std::array<double, 4>& norm) {
  const py::ssize_t n = x.size(), ncol = years.size();
  if (y.size() != n || z.size() != n)
    throw py::value_error("x, y and z need one value a point each");
  if (values.ndim() != 2 || values.shape(0) != n || values.shape(1) != ncol)
    throw py::value_error("values need one row a point and one column a year label");
  if (durations.ndim() != 2 || durations.shape(0) != n || durations.shape(1) != ncol)
    throw py::value_error("durations need one row a point and one column a year label");
  if (ncol < 1 || ncol > model::kMaxYears)
    throw py::value_error("a run has 1 to " + std::to_string(model::kMaxYears) + " year labels, not " +
                          std::to_string(ncol));
  if (!model::name_fits_record(name))
    throw py::value_error("the name must be one line of at most " + std::to_string(textio::kMaxValue - 2) +
                          " characters (quotes doubled), to be read back whole");
  std::vector<int> labels;
  for (py::ssize_t i = 0; i < ncol; ++i) {
    const int64_t v = years.at(i);
    if (v < INT32_MIN || v > INT32_MAX) throw py::value_error("year label " + std::to_string(v) + " is out of range");
    labels.push_back(static_cast<int>(v));
  }
  auto vals = values.unchecked<2>();
  auto durs = durations.unchecked<2>();
  std::vector<model::ObservedPoint> points(static_cast<size_t>(n));
  for (py::ssize_t j = 0; j < n; ++j) {
    model::ObservedPoint& p = points[static_cast<size_t>(j)];
    p.x = x.at(j);
    p.y = y.at(j);
    p.z = z.at(j);
    for (py::ssize_t i = 0; i < ncol; ++i) {
      const int64_t d = durs(j, i);
      // Where no measurement ends (duration 0) the value is not read: NaN
      // there, as a table of missing values has it, is written as 0.
      p.values.push_back(d == 0 && std::isnan(vals(j, i)) ? 0.0 : vals(j, i));
      if (d < INT32_MIN || d > INT32_MAX)
        throw py::value_error("point " + std::to_string(j + 1) + ": the duration " + std::to_string(d) +
                              " is out of range");
      p.durations.push_back(static_cast<int>(d));
    }
  }
  return py::make_tuple(py::bytes(model::params_text(norm, name, labels.front(), static_cast<int>(ncol))),
                        py::bytes(model::observations_text(labels, points, model::Digits::exact)));
}

// --- mbfit's run ---

py::dict legacy(const std::string& input1, const std::string& massbaln) {
  model::State s;
  int passes = 0;
  std::string text;
  std::optional<std::string> warning;
  double stdv = 0;
  {
    py::gil_scoped_release unlocked;
    s = model::read_inputs_text(input1, massbaln);
    passes = model::spread_and_solve(s);
    text = model::report_text(s);
    stdv = model::form_residuals(s);
    warning = model::passes_warning(s, passes);
  }
  const int npt = s.npt, nann = s.nann;
  std::vector<double> factor, term, average;
  for (int j = 1; j <= npt; ++j) {
    factor.push_back(model::znorm(s, s.z(j)));
    term.push_back(s.ptavg(j));
    average.push_back(s.ptavg(j) * factor.back());
  }
  py::array_t<double> measured({static_cast<py::ssize_t>(npt), static_cast<py::ssize_t>(nann)});
  auto m = measured.mutable_unchecked<2>();
  for (int j = 1; j <= npt; ++j)
    for (int i = 1; i <= nann; ++i) m(j - 1, i - 1) = s.bilan2(j, i) * factor[static_cast<size_t>(j - 1)];
  py::dict d;
  d["text"] = py::bytes(text);
  d["passes"] = passes;
  d["stdv"] = stdv;
  d["warning"] = warning ? py::object(py::str(*warning)) : py::object(py::none());
  d["years"] = array_of<int64_t>(s.annee.all().first(static_cast<size_t>(nann)));
  d["deviation"] = array_of<double>(s.yrdev.all().first(static_cast<size_t>(nann)));
  d["running_sum"] = array_of<double>(s.yrcum.all().first(static_cast<size_t>(nann)));
  d["x"] = coordinates(s.x);
  d["y"] = coordinates(s.y);
  d["z"] = coordinates(s.z);
  d["average"] = array_of<double>(average);
  d["term"] = array_of<double>(term);
  d["factor"] = array_of<double>(factor);
  d["measured"] = measured;
  d["durations"] = grid_of<int64_t>(s.p2, npt, nann);
  d["residuals"] = grid_of<double>(s.epsilo, npt, nann);
  return d;
}

// --- mbstat's analysis ---

std::vector<char*> argv_of(const char* program, std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(program)};
  for (std::string& a : args) argv.push_back(a.data());
  return argv;
}

// --- mbstat's tables as columns, from their rows and declarations ---

// The double a column's number reads back as from its text: a float's
// (Form::single) the double nearest its shortest decimal, as a reader of
// the file gets it.
double as_read(double v, formats::Form form) {
  if (form != formats::Form::single || !std::isfinite(v)) return v;
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v)).ptr;
  double read = v;
  std::from_chars(buf, end, read);
  return read;
}

// A declared table's rows as (name, column) pairs, the columns of the
// groups it has in their order: whole numbers and flags int64, numbers
// float64 (none: NaN; an optional flag's none too), texts lists of str --
// what csv_columns gives for the table's text, without the text.
template <class Row>
py::list columns_of(std::span<const formats::Column<Row>> columns, const std::vector<bool>& present,
                    const std::vector<Row>& rows) {
  py::list out;
  const auto n = static_cast<py::ssize_t>(rows.size());
  for (const formats::Column<Row>& c : columns) {
    if (!formats::has_column(c, present)) continue;
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(rows.front().*member)>;
          if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>) {
            py::array_t<int64_t> a(n);
            for (size_t r = 0; r < rows.size(); ++r) a.mutable_data()[r] = static_cast<int64_t>(rows[r].*member);
            out.append(py::make_tuple(c.name, a));
          } else if constexpr (std::is_same_v<T, std::string>) {
            py::list texts;
            for (const Row& row : rows) texts.append(utf8(row.*member));
            out.append(py::make_tuple(c.name, texts));
          } else {
            py::array_t<double> a(n);
            for (size_t r = 0; r < rows.size(); ++r) {
              const T& v = rows[r].*member;
              if constexpr (std::is_same_v<T, double>)
                a.mutable_data()[r] = as_read(v, c.form);
              else if constexpr (std::is_same_v<T, std::optional<bool>>)
                a.mutable_data()[r] = v ? (*v ? 1.0 : 0.0) : NAN;
              else
                a.mutable_data()[r] = v.has_value() ? as_read(*v, c.form) : NAN;
            }
            out.append(py::make_tuple(c.name, a));
          }
        },
        c.member);
  }
  return out;
}

// A table of t by its file name as columns; None where t lacks it or it is
// not one of the declared tables.
py::object table_columns(const formats::StatTables& t, const std::string& name) {
  const auto g = t.groups.find(name);
  if (g == t.groups.end()) return py::none();
  const std::vector<bool>& present = g->second;
  if (name == formats::kYearsTable) return columns_of<formats::StatYear>(formats::kYearsColumns, present, t.years);
  if (name == formats::kPointsTable) return columns_of<formats::StatPoint>(formats::kPointsColumns, present, t.points);
  if (name == formats::kResidualsTable)
    return columns_of<formats::StatResidual>(formats::kResidualsColumns, present, t.residuals);
  if (name == formats::kProfileTable)
    return columns_of<formats::StatProfileBand>(formats::kProfileColumns, present, t.profile);
  if (name == formats::kGlacierTable)
    return columns_of<formats::StatGlacierYear>(formats::kGlacierColumns, present, t.glacier);
  if (name == formats::kBandsTable) return columns_of<formats::StatBand>(formats::kBandsColumns, present, t.bands);
  if (name == formats::kCalibrationTable)
    return columns_of<formats::StatCalibration>(formats::kCalibrationColumns, present, t.calibration);
  return py::none();
}

// An analysis and what its tables record of the inputs.
class Fit {
 public:
  // args: mbstat's options (its command line but the directory and --out);
  // hypsometry: the hypsometry's text and its name, where one is used;
  // geodetic: the geodetic table's, likewise;
  // uncertainties: uncertainties.csv's text, where the run has one;
  // prep_summary: mbprep's summary, where the run has one; inputs: the
  // run's folder as given, or empty; readings: readings.csv's text, where
  // the run has one (the table lines of mbstat's notes).
  Fit(const std::string& input1, const std::string& massbaln, std::vector<std::string> args,
      const std::optional<std::pair<std::string, std::string>>& hypsometry,
      const std::optional<std::pair<std::string, std::string>>& geodetic,
      const std::optional<std::string>& uncertainties, const std::optional<std::string>& prep_summary,
      std::string inputs, const std::optional<std::string>& readings)
      : inputs_(std::move(inputs)) {
    stats::CommandLine c;
    std::vector<char*> argv = argv_of(stats::kProgram, args);
    std::ostringstream ignored;
    if (stats::parse_command_line(static_cast<int>(argv.size()), argv.data(), c, ignored))
      throw py::value_error("--help and --version are not options of a fit");
    const stats::InputTexts texts{input1, massbaln, hypsometry, geodetic, uncertainties, prep_summary, readings};
    py::gil_scoped_release unlocked;
    stats::FitInputs in = stats::gather_texts(texts, c.options);
    fitted_ = in.fitted;
    analysis_ = stats::analyse_inputs(std::move(in), c.options);
  }

  // Every table's text by name, summary.json last, formed on each call
  // (the package asks once and keeps them).
  py::list texts() const {
    Texts texts;
    {
      py::gil_scoped_release unlocked;
      texts = stats::table_texts(analysis_, inputs_, fitted_, MBFIT_VERSION);
    }
    return texts_as_bytes(texts);
  }

  void write(const fs::path& dir) {
    py::gil_scoped_release unlocked;
    textio::create_output_directory(dir);
    stats::write_tables(analysis_, dir, inputs_, fitted_, MBFIT_VERSION);
  }

  // A table by its file name as columns, from the analysis's rows (formed
  // on the first call); None for a table that is not declared (the
  // database's, read from their texts) or that this fit lacks.
  py::object table(const std::string& name) {
    if (!results_) {
      py::gil_scoped_release unlocked;
      results_ = stats::results_of(analysis_);
    }
    return table_columns(*results_, name);
  }

 private:
  stats::Analysis analysis_;
  std::optional<formats::StatTables> results_;
  std::string inputs_;
  std::vector<formats::FileRecord> fitted_;
};

// --- mbprep ---

// From a table's text (file: its name in diagnostics), or from the file
// itself where text is None; args: mbprep's options but the table, --out
// and --force. The set's texts by name, and the lines mbprep says.
// mbprep on a table (file, or its text where given) with the options args;
// with seasons, --seasons: the texts of its set (or layout) and the
// summary's lines.
py::dict prepared(const std::string& file, const std::optional<std::string>& text, std::vector<std::string> args,
                  bool seasons) {
  args.insert(args.begin(), file);
  if (seasons) args.push_back("--seasons");
  const char* call = seasons ? "prep_seasons" : "prep";
  prep::CommandLine c;
  std::vector<char*> argv = argv_of(prep::kProgram, args);
  std::ostringstream ignored;
  if (prep::parse_command_line(static_cast<int>(argv.size()), argv.data(), c, ignored))
    throw py::value_error(std::string("--help and --version are not options of ") + call);
  if (!c.radii.empty()) throw py::value_error(std::string("--sensitivity writes no run; it is not an option of ") + call);
  Texts texts;
  std::vector<std::string> summary;
  {
    py::gil_scoped_release unlocked;
    prep::PrepInputs in = prep::gather_inputs(c, text);
    const std::optional<prep::DemText>& hypsometry = in.maps;
    const prep::Table& table = *in.table;
    std::vector<std::string> command = {prep::kProgram};
    command.insert(command.end(), args.begin(), args.end());
    if (seasons) {
      prep::PreparedSeasons p = prep::prepare_seasons(table, c.options, file);
      texts = prep::seasons_texts(p, c, hypsometry, command);
      summary = p.summary;
    } else {
      prep::Prepared p = prep::prepare(table, c.options, file);
      texts = prep::prepared_texts(p, c, hypsometry, command, file);
      summary = p.summary;
    }
  }
  py::dict d;
  d["texts"] = texts_as_bytes(texts);
  py::list lines;
  for (const std::string& l : summary) lines.append(utf8(l));
  d["summary"] = lines;
  return d;
}

py::dict prepare(const std::string& file, const std::optional<std::string>& text, std::vector<std::string> args) {
  return prepared(file, text, std::move(args), false);
}

// mbprep --seasons: the layout's texts by path, and the summary's lines.
py::dict prepare_seasons(const std::string& file, const std::optional<std::string>& text, std::vector<std::string> args) {
  return prepared(file, text, std::move(args), true);
}

py::tuple dem_hypsometry(const std::string& dem, const std::string& outline, double band) {
  if (!(band >= 1 && band <= 5000)) throw py::value_error("band is 1 to 5000 m");
  prep::DemText h;
  {
    py::gil_scoped_release unlocked;
    h = prep::dem_hypsometry_text(dem, outline, band);
  }
  std::string lines;
  for (const std::string& l : h.lines) lines += (lines.empty() ? "" : "\n") + l;
  return py::make_tuple(py::bytes(h.csv), lines);
}

// mbprep --dem-change on one pair: geodetic.csv's text, and its lines. The
// values are read as mbprep reads its options (UsageError: ValueError).
py::tuple dem_change_text(const std::string& older, const std::string& newer, const std::string& outline,
                          const std::string& from_date, const std::string& to_date, double density,
                          double density_uncertainty) {
  std::vector<std::string> args = {"--dem-change", older, newer, "--dem-dates", from_date + "," + to_date,
                                   "--outline", outline, "--density", textio::number_text(density),
                                   "--density-uncertainty", textio::number_text(density_uncertainty)};
  prep::CommandLine c;
  std::vector<char*> argv = argv_of(prep::kProgram, args);
  std::ostringstream ignored;
  prep::parse_command_line(static_cast<int>(argv.size()), argv.data(), c, ignored);
  prep::GeodeticText g;
  {
    py::gil_scoped_release unlocked;
    g = prep::geodetic_text(c.changes, c.change_options);
  }
  std::string lines;
  for (const std::string& l : g.lines) lines += (lines.empty() ? "" : "\n") + l;
  return py::make_tuple(py::bytes(g.csv), lines);
}

// --- tables ---

// A field as a number: empty is NaN, and the spellings of number_text for
// what is not finite. Whether it is one.
bool number_of(const std::string& f, double& v) {
  if (f.empty()) {
    v = NAN;
    return true;
  }
  if (f == "NaN") v = NAN;
  else if (f == "Infinity") v = INFINITY;
  else if (f == "-Infinity") v = -INFINITY;
  else {
    const char* b = f.data() + (f[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(b, f.data() + f.size(), v);
    return r.ec == std::errc() && r.ptr == f.data() + f.size();
  }
  return true;
}

bool integer_of(const std::string& f, int64_t& v) {
  const auto r = std::from_chars(f.data(), f.data() + f.size(), v);
  return !f.empty() && r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// A CSV table as (name, column) pairs in the header's order. kinds gives a
// column's type by name: 'i' whole numbers (int64), 'f' numbers (float64,
// an empty field NaN), 's' texts; others take `other`, where '?' is each
// column's own: whole numbers where every field is one, numbers where every
// field is one or empty, texts otherwise. Throws textio::Error naming the
// line of a field that is not of its column's type.
py::list csv_columns(const std::string& text, const std::string& file, const std::map<std::string, char>& kinds,
                     char other) {
  std::vector<std::string> names;
  std::vector<char> kind;
  std::vector<std::vector<std::string>> fields;
  std::vector<long> lines;  // where each row starts: blank lines and quoted line breaks before it counted
  {
    py::gil_scoped_release unlocked;
    bool header = true;
    textio::for_each_csv_row(text, file, [&](const textio::CsvRow& r) {
      if (header) {
        names = r.fields;
        for (const std::string& n : names) {
          const auto k = kinds.find(n);
          kind.push_back(k == kinds.end() ? other : k->second);
        }
        fields.resize(names.size());
        header = false;
        return;
      }
      if (r.fields.size() != names.size())
        throw textio::Error(file, r.line, std::to_string(r.fields.size()) + " fields where the header names " +
                                              std::to_string(names.size()));
      for (size_t c = 0; c < names.size(); ++c) fields[c].push_back(r.fields[c]);
      lines.push_back(r.line);
    });
  }
  py::list out;
  for (size_t c = 0; c < names.size(); ++c) {
    const std::vector<std::string>& col = fields[c];
    char k = kind[c];
    if (k == '?') {
      int64_t i = 0;
      double v = 0;
      k = 's';
      if (std::all_of(col.begin(), col.end(), [&](const std::string& f) { return number_of(f, v); })) k = 'f';
      if (!col.empty() && std::all_of(col.begin(), col.end(), [&](const std::string& f) { return integer_of(f, i); }))
        k = 'i';
    }
    auto bad = [&](size_t row, const char* what) {
      return textio::Error(file, lines[row], "column " + names[c] + ": " + textio::quoted(col[row]) + " is not " + what)
          .with_column(names[c]);
    };
    if (k == 'i') {
      py::array_t<int64_t> a(static_cast<py::ssize_t>(col.size()));
      for (size_t r = 0; r < col.size(); ++r)
        if (!integer_of(col[r], a.mutable_data()[r])) throw bad(r, "a whole number");
      out.append(py::make_tuple(names[c], a));
    } else if (k == 'f') {
      py::array_t<double> a(static_cast<py::ssize_t>(col.size()));
      for (size_t r = 0; r < col.size(); ++r)
        if (!number_of(col[r], a.mutable_data()[r])) throw bad(r, "a number");
      out.append(py::make_tuple(names[c], a));
    } else {
      py::list texts;
      for (const std::string& f : col)
        texts.append(utf8(f));
      out.append(py::make_tuple(names[c], texts));
    }
  }
  return out;
}

py::dict hypsometry_bands(const std::string& text, const std::string& file) {
  const std::vector<formats::HypsometryPeriod> periods = formats::read_hypsometry_periods(text, file);
  std::vector<double> lo, hi, area;
  std::vector<int64_t> from, to;
  for (const formats::HypsometryPeriod& p : periods)
    for (const formats::Band& b : p.bands) {
      from.push_back(p.from_year);
      to.push_back(p.to_year);
      lo.push_back(b.z_low);
      hi.push_back(b.z_high);
      area.push_back(b.area);
    }
  py::dict d;
  if (periods.size() > 1) {  // a map for each period: its years first, as the file has them
    d["from_year"] = array_of<int64_t>(from);
    d["to_year"] = array_of<int64_t>(to);
  }
  d["z_low"] = array_of<double>(lo);
  d["z_high"] = array_of<double>(hi);
  d["area_km2"] = array_of<double>(area);
  return d;
}

// The glacier as mbprep's summary names it, or None.
py::object glacier_record(const std::string& summary) {
  const std::optional<formats::GlacierRecord> g = formats::read_glacier_line(summary);
  if (!g) return py::none();
  py::dict d;
  d["name"] = utf8(g->name);
  d["wgms_id"] = utf8(g->wgms_id);
  d["political_unit"] = utf8(g->political_unit);
  d["balance_code"] = utf8(g->balance_code);
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"investigator", &g->investigator},
                                   {"agency", &g->agency},
                                   {"reference", &g->reference},
                                   {"remarks", &g->remarks},
                                   {"time_system", &g->time_system}})
    if (!value->empty()) d[key] = utf8(*value);
  return d;
}

void write_files(const fs::path& dir, const Texts& texts) {
  // Names under dir only (a layout's "annual/input1.txt" among them): none
  // reaches out of it.
  for (const auto& [name, text] : texts) {
    const fs::path n(name);
    if (n.empty() || n.is_absolute() || std::any_of(n.begin(), n.end(), [](const fs::path& c) { return c == ".."; }))
      throw py::value_error("a file's name lies outside the folder: " + name);
  }
  py::gil_scoped_release unlocked;
  std::vector<textio::OutputFile> files;
  std::set<fs::path> folders = {dir};
  for (const auto& [name, text] : texts) {
    files.push_back(textio::output_file(dir, name, text));
    folders.insert(files.back().path.parent_path());
  }
  for (const fs::path& f : folders) textio::create_output_directory(f);
  textio::write_files_atomically(files);
}

// mbstat --seasons on a layout folder: every file's text by its path under
// it, and the notes of reading the inputs.
py::dict fit_seasons(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), dir);
  args.push_back("--seasons");
  stats::CommandLine o;
  std::vector<char*> argv = argv_of(stats::kProgram, args);
  std::ostringstream ignored;
  if (stats::parse_command_line(static_cast<int>(argv.size()), argv.data(), o, ignored))
    throw py::value_error("--help and --version are not options of fit_seasons");
  std::ostringstream notes;
  std::optional<stats::SeasonsRun> run;
  {
    py::gil_scoped_release unlocked;
    run = stats::run_seasons(o.dir, o.options, o.hypsometry, o.geodetic, stats::kProgram, MBFIT_VERSION, notes);
  }
  if (!run) throw py::value_error("a folder's inputs went while they were read: " + notes.str());
  py::dict d;
  d["texts"] = texts_as_bytes(run->texts);
  d["notes"] = utf8(notes.str());
  return d;
}

void translate(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const textio::Error& e) {
    const py::object cls = py::module_::import("mbfit.errors").attr("InputError");
    const py::object column = !e.column().empty() ? py::object(utf8(e.column()))
                              : e.position() ? py::object(py::int_(e.position()))
                                             : py::object(py::none());
    const py::object error = cls(utf8(e.what()), utf8(e.file()), e.line(), column);
    PyErr_SetObject(cls.ptr(), error.ptr());
  } catch (const textio::UsageError& e) {
    PyErr_SetObject(PyExc_ValueError, utf8(e.what()).ptr());
  }
}

// A tool's options that the package takes as keywords: (keyword, option) pairs.
py::list keywords_of(const std::vector<textio::OptionName>& options) {
  py::list out;
  for (const textio::OptionName& o : options)
    if (o.keyword) out.append(py::make_tuple(o.keyword, o.name));
  return out;
}

}  // namespace

PYBIND11_MODULE(_mbfit, m) {
  m.doc() = "The C++ code of the mbfit suite; use the package mbfit, not this module.";
  m.attr("version") = MBFIT_VERSION;
  m.attr("have_gdal") = prep::have_gdal();
  py::register_exception_translator(translate);
  m.def("inputs", &inputs, py::arg("input1"), py::arg("massbaln"));
  m.def("inputs_texts", &inputs_texts, py::arg("x"), py::arg("y"), py::arg("z"), py::arg("values"),
        py::arg("durations"), py::arg("years"), py::arg("name"), py::arg("norm"));
  m.def("legacy", &legacy, py::arg("input1"), py::arg("massbaln"));
  py::class_<Fit>(m, "Fit")
      .def(py::init<const std::string&, const std::string&, std::vector<std::string>,
                    const std::optional<std::pair<std::string, std::string>>&,
                    const std::optional<std::pair<std::string, std::string>>&, const std::optional<std::string>&,
                    const std::optional<std::string>&, std::string, const std::optional<std::string>&>(),
           py::arg("input1"), py::arg("massbaln"), py::arg("args"), py::arg("hypsometry"), py::arg("geodetic"),
           py::arg("uncertainties"), py::arg("prep_summary"), py::arg("inputs"), py::arg("readings"))
      .def("texts", &Fit::texts)
      .def("table", &Fit::table, py::arg("name"))
      .def("write", &Fit::write, py::arg("dir"));
  m.def("prepare", &prepare, py::arg("file"), py::arg("text"), py::arg("args"));
  m.def(
      "stat_column_kinds",
      [] {
        py::dict out;
        for (const formats::DeclaredColumn& c : formats::declared_columns())
          if (c.kind != formats::Kind::number) out[c.name] = std::string(1, static_cast<char>(c.kind));
        for (const char* c : formats::kWgmsWholeNumberColumns) out[c] = "i";
        for (const char* c : formats::kWgmsTextColumns) out[c] = "s";
        return out;
      },
      "The columns of mbstat's tables that hold whole numbers ('i') and texts ('s'), as mbstat declares them.");
  m.def(
      "stat_options", [] { return keywords_of(stats::option_infos()); },
      "mbstat's options that fit() takes as keywords: (keyword, option) pairs, from their one declaration.");
  m.def(
      "prep_options", [] { return keywords_of(prep::option_infos()); },
      "mbprep's options that prep() takes as keywords: (keyword, option) pairs, from their one declaration.");
  m.def("dem_hypsometry", &dem_hypsometry, py::arg("dem"), py::arg("outline"), py::arg("band"));
  m.def("dem_change_text", &dem_change_text, py::arg("older"), py::arg("newer"), py::arg("outline"), py::arg("from_date"),
        py::arg("to_date"), py::arg("density"), py::arg("density_uncertainty"));
  m.def("csv_columns", &csv_columns, py::arg("text"), py::arg("file"), py::arg("kinds"), py::arg("other"));
  m.def("hypsometry_bands", &hypsometry_bands, py::arg("text"), py::arg("file"));
  m.def("glacier_record", &glacier_record, py::arg("summary"));
  m.def(
      "write_stat_texts",
      [](const fs::path& dir, const Texts& texts) {
        py::gil_scoped_release unlocked;
        textio::create_output_directory(dir);
        stats::write_table_texts(dir, texts);
      },
      py::arg("dir"), py::arg("texts"));
  m.def("write_files", &write_files, py::arg("dir"), py::arg("texts"));
  m.def("prepare_seasons", &prepare_seasons, py::arg("file"), py::arg("text"), py::arg("args"));
  m.def("fit_seasons", &fit_seasons, py::arg("dir"), py::arg("args"));
}
