// The CSV tables and the JSON summary.
#include "stat/tables.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "model/number_text.h"
#include "model/params.h"

namespace stats {

namespace {

using model::number_text;

size_t at(int i) { return static_cast<size_t>(i); }

std::string term(const model::Term& t) { return t.determined ? number_text(t.value) : ""; }
std::string se(const model::Term& t) { return t.determined && !std::isnan(t.se) ? number_text(t.se) : ""; }

// A JSON number, or null where it is not finite (JSON has no NaN).
nlohmann::json number(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

const char* weights_name(model::Weights w) { return w == model::Weights::equal ? "equal" : "1/n"; }

}  // namespace

std::string years_csv(const Analysis& a) {
  const model::State& s = a.state;
  std::string out = "year,deviation,se,cumulative,cumulative_se,measurements,legacy_deviation,legacy_cumulative\n";
  for (int i = 1; i <= s.nann; ++i) {
    const model::Term &y = a.fit.year[at(i - 1)], &c = a.fit.cumul[at(i - 1)];
    out += std::to_string(s.annee(i)) + ',' + term(y) + ',' + se(y) + ',' + term(c) + ',' + se(c) + ',' +
           std::to_string(a.fit.year_measurements[at(i - 1)]) + ',' + number_text(s.yrdev(i)) + ',' +
           number_text(s.yrcum(i)) + '\n';
  }
  return out;
}

std::string points_csv(const Analysis& a) {
  const model::State& s = a.state;
  std::string out = "point,x,y,z,factor,term,se,measurements,legacy_term\n";
  for (int j = 1; j <= s.npt; ++j) {
    const model::Term& t = a.fit.point[at(j - 1)];
    out += std::to_string(j) + ',' + number_text(s.x(j)) + ',' + number_text(s.y(j)) + ',' + number_text(s.z(j)) + ',' +
           number_text(model::znorm(s, s.z(j))) + ',' + term(t) + ',' + se(t) + ',' +
           std::to_string(a.fit.point_measurements[at(j - 1)]) + ',' + number_text(s.ptavg(j)) + '\n';
  }
  return out;
}

std::string residuals_csv(const Analysis& a) {
  const model::State& s = a.state;
  std::string out = "point,year,span,measured,fitted,residual,standardised\n";
  const double sd = a.fit.s;
  for (size_t k = 0; k < a.data.size(); ++k) {
    const model::Measurement& m = a.data[k];
    const double fitted = a.fit.fitted[k], r = m.value - fitted;
    const double w = model::weight_of(a.fit.weights, m.span());
    const bool known = std::isfinite(fitted);
    out += std::to_string(m.point) + ',' + std::to_string(s.annee(m.last)) + ',' + std::to_string(m.span()) + ',' +
           number_text(m.value) + ',' + (known ? number_text(fitted) : "") + ',' + (known ? number_text(r) : "") + ',' +
           (known && std::isfinite(sd) && sd > 0 ? number_text(r * std::sqrt(w) / sd) : "") + '\n';
  }
  return out;
}

std::string summary_json(const Analysis& a, const std::string& inputs, const std::string& version) {
  const model::State& s = a.state;
  const model::ExactFit& f = a.fit;
  nlohmann::ordered_json j;
  j["program"] = "mbstat " + version;
  j["glacier"] = s.name;
  j["inputs"] = {{"directory", inputs}, {"parameters", "input1.txt"}, {"observations", "massbaln"}};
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

}  // namespace stats
