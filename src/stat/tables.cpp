// The CSV tables and the JSON summary.
#include "stat/tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "model/number_text.h"
#include "model/params.h"
#include "textio/atomic_file.h"
#include "textio/parallel_rows.h"
#include "textio/shortest.h"

namespace stats {

namespace {

using model::number_text;

size_t at(int i) { return static_cast<size_t>(i); }

// One CSV row, formed in place: fields in the shortest form that reads back
// as the same number, not-a-number and infinities as number_text spells them.
class Row {
 public:
  Row& integer(long v) {
    sep();
    end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }
  template <class Real>
  Row& real(Real v) {
    sep();
    if (!std::isfinite(v))
      text(number_text(static_cast<double>(v)));
    else if constexpr (std::is_same_v<Real, double>)
      end_ = textio::shortest_text(end_, buf_ + sizeof buf_, v);
    else
      end_ = std::to_chars(end_, buf_ + sizeof buf_, v).ptr;
    return *this;
  }

  // A real, or an empty field.
  Row& maybe(bool known, double v) { return known ? real(v) : empty(); }
  Row& empty() {
    sep();
    return *this;
  }
  std::string_view line() {
    *end_++ = '\n';
    return {buf_, static_cast<size_t>(end_ - buf_)};
  }

 private:
  void sep() {
    if (end_ != buf_) *end_++ = ',';
  }
  void text(const std::string& s) {
    for (char c : s) *end_++ = c;
  }
  char buf_[512];  // at most 9 fields of at most 24 characters
  char* end_ = buf_;
};

// A JSON number, or null where it is not finite (JSON has no NaN).
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

const char* weights_name(model::Weights w) { return w == model::Weights::equal ? "equal" : "1/n"; }

bool has_se(const model::Term& t) { return t.determined && !std::isnan(t.se); }

void write_years(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  out.write(k, "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative\n");
  for (int i = 1; i <= s.nann; ++i) {
    const model::Term &y = a.fit.year[at(i - 1)], &c = a.fit.cumul[at(i - 1)];
    Row r;
    r.integer(s.annee(i)).maybe(y.determined, y.value).maybe(has_se(y), y.se);
    r.maybe(c.determined, c.value).maybe(has_se(c), c.se).integer(a.fit.year_measurements[at(i - 1)]);
    out.write(k, r.real(s.yrdev(i)).real(s.yrcum(i)).line());
  }
}

void write_points(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  out.write(k, "point,x,y,z,factor,term,se,measurements,legacy_term\n");
  for (int j = 1; j <= s.npt; ++j) {
    const model::Term& t = a.fit.point[at(j - 1)];
    Row r;
    r.integer(j).real(s.x(j)).real(s.y(j)).real(s.z(j)).real(model::znorm(s, s.z(j)));
    r.maybe(t.determined, t.value).maybe(has_se(t), t.se).integer(a.fit.point_measurements[at(j - 1)]);
    out.write(k, r.real(s.ptavg(j)).line());
  }
}

// Rows first..last - 1 formed by form(first, last, text) in chunks, the
// chunks of a round on threads of their own (the shortest form of a double
// is most of the cost of a large table), written in their order.
template <class Form>
void write_in_chunks(size_t rows, textio::FileSet& out, size_t k, Form form) {
  constexpr size_t kChunk = 8192;
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::string> parts(workers);
  for (size_t round = 0; round < rows; round += kChunk * workers) {
    std::vector<std::jthread> threads;
    for (size_t w = 1; w < workers && round + w * kChunk < rows; ++w)
      threads.emplace_back([&, w] {
        const size_t b = round + w * kChunk;
        form(b, std::min(rows, b + kChunk), parts[w]);
      });
    form(round, std::min(rows, round + kChunk), parts[0]);
    threads.clear();  // joins
    for (size_t w = 0; w < workers && round + w * kChunk < rows; ++w) {
      out.write(k, parts[w]);
      parts[w].clear();
    }
  }
}

void write_residuals(const Analysis& a, textio::FileSet& out, size_t k) {
  const model::State& s = a.state;
  out.write(k, "point,year,span,measured,fitted,residual,standardised\n");
  const double sd = a.fit.s;
  const bool scaled = std::isfinite(sd) && sd > 0;
  textio::write_rows(out, k, a.data.size(), [&](size_t first, size_t last, std::string& text) {
    for (size_t n = first; n < last; ++n) {
      const model::Measurement& m = a.data[n];
      const double fitted = a.fit.fitted[n], res = m.value - fitted;
      const bool known = std::isfinite(fitted);
      Row r;
      r.integer(m.point).integer(s.annee(m.last)).integer(m.span()).real(m.value);
      r.maybe(known, fitted).maybe(known, res);
      r.maybe(known && scaled, res * std::sqrt(model::weight_of(a.fit.weights, m.span())) / sd);
      text += r.line();
    }
  });
}

}  // namespace

std::string summary_json(const Analysis& a, const std::string& inputs, const std::vector<FileRecord>& fitted,
                         const std::vector<FileRecord>& tables, const std::string& version) {
  auto records = [](const std::vector<FileRecord>& files) {
    nlohmann::ordered_json r = nlohmann::ordered_json::object();
    for (const FileRecord& f : files) r[f.name] = {{"bytes", f.bytes}, {"checksum", f.checksum}};
    return r;
  };
  const model::State& s = a.state;
  const model::ExactFit& f = a.fit;
  nlohmann::ordered_json j;
  j["program"] = "mbstat " + version;
  j["glacier"] = s.name;
  j["inputs"] = {{"directory", inputs}, {"parameters", "input1.txt"}, {"observations", "massbaln"}};
  j["fitted"] = records(fitted);
  j["tables"] = records(tables);
  j["points"] = s.npt;
  j["years"] = s.nann;
  j["first_year"] = s.annee(1);
  j["last_year"] = s.annee(s.nann);
  j["measurements"] = f.measurements;
  j["weights"] = weights_name(f.weights);
  j["s"] = number(f.s);
  j["degrees_of_freedom"] = f.measurements - f.rank;
  j["determined_terms"] = f.rank;
  j["linked_groups"] = f.groups;
  j["notes"] = f.notes;
  nlohmann::ordered_json legacy;
  legacy["passes"] = a.legacy.passes;
  legacy["stdv"] = number(a.legacy.stdv);
  legacy["stopped_before_convergence"] = a.legacy.stopped_early;
  legacy["passes_settle"] = a.legacy.settled;
  legacy["contraction_factor"] = number(a.legacy.contraction);
  legacy["drift_if_continued"] = number(a.legacy.drift);
  nlohmann::ordered_json diff;
  diff["against_weights"] = "1/n";
  diff["year"] = a.difference.year ? nlohmann::json(s.annee(a.difference.year)) : nlohmann::json(nullptr);
  diff["difference"] = a.difference.year ? number(a.difference.difference) : nlohmann::json(nullptr);
  legacy["largest_year_difference"] = diff;
  j["legacy"] = legacy;
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

void write_tables(const Analysis& a, const std::filesystem::path& dir, const std::string& inputs,
                  const std::vector<FileRecord>& fitted, const std::string& version) {
  auto member = [&](const char* name) { return textio::FileSet::Member{dir / name, (dir / name).string()}; };
  textio::FileSet out({member(kYearsTable), member(kPointsTable), member(kResidualsTable), member(kSummary)});
  write_years(a, out, 0);
  write_points(a, out, 1);
  write_residuals(a, out, 2);
  std::vector<FileRecord> tables;
  for (size_t k = 0; k < 3; ++k)
    tables.push_back({k == 0 ? kYearsTable : k == 1 ? kPointsTable : kResidualsTable, out.bytes(k), out.checksum(k)});
  out.write(3, summary_json(a, inputs, fitted, tables, version));
  out.commit();
}

}  // namespace stats
