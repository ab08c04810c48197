// mbplot: figures of a run.
//   mbplot [DIR] [--out OUTDIR] [--width W] [--height H] [--dpi N] [--force]
//       the exact fit from mbstat's tables (DIR/stat, or DIR itself when it
//       holds them): years, altitude and residuals as SVG and PNG, and
//       report.html, into OUTDIR (default DIR/plot)
//   mbplot RESUL [--out OUTDIR] ...
//       the report's own values: years.svg, altitude.svg, residuals.svg and
//       the report's tables as CSV, into OUTDIR (default: RESUL's directory)
// Inputs are only read; outputs replace nothing but mbplot's own files.
#include <charconv>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "model/inputs.h"
#include "formats/outline_table.h"
#include "formats/prep_record.h"
#include "formats/readings_table.h"
#include "formats/sites_table.h"
#include "plot/balance_figures.h"
#include "plot/charts.h"
#include "plot/command_line.h"
#include "plot/fit_charts.h"
#include "plot/frame.h"
#include "plot/html_report.h"
#include "plot/network_figures.h"
#include "plot/own_files.h"
#include "plot/png.h"
#include "plot/report_reader.h"
#include "plot/sites_reader.h"
#include "formats/stat_tables.h"
#include "plot/tables.h"
#include "textio/atomic_file.h"
#include "textio/cores.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/parallel_for.h"
#include "textio/text_file.h"

namespace {

namespace fs = std::filesystem;

using plot::kProgram;

// A figure's size, its texts kept in caption as it is drawn.
plot::FigureSize captioned(const plot::FigureSize& at, std::string& caption) {
  plot::FigureSize s = at;
  s.caption = &caption;
  return s;
}

// The report's own values, drawn from "resul".
int plot_report(const std::string& report, const plot::CommandLine& o) {
  const plot::Report r = plot::read_report(textio::read_text_file(report), report);
  const fs::path dir = o.out.empty() ? fs::path(report).parent_path() : fs::path(o.out);
  std::vector<std::string> texts(3);
  auto with_caption = [&](size_t k, const plot::FigureSize& at) { return captioned(at, texts[k]); };
  const std::vector<std::string> svgs = plot::drawn_to_fit(
      o.size, {[&](const plot::FigureSize& at) { return plot::years_svg(r, with_caption(0, at)); },
               [&](const plot::FigureSize& at) { return plot::altitude_svg(r, with_caption(1, at)); },
               [&](const plot::FigureSize& at) { return plot::residuals_svg(r, with_caption(2, at)); }});
  std::vector<plot::NamedOutput> outputs = {{"years.svg", svgs[0]},
                                            {"altitude.svg", svgs[1]},
                                            {"residuals.svg", svgs[2]},
                                            {plot::kReportYears, plot::years_csv(r)},
                                            {plot::kReportPoints, plot::points_csv(r)},
                                            {plot::kReportResiduals, plot::residuals_csv(r)}};
  if (o.captions)
    outputs.push_back({"captions.txt", "years: " + texts[0] + "\n\naltitude: " + texts[1] + "\n\nresiduals: " +
                                           texts[2] + "\n"});
  plot::write_own_files(dir, outputs, o.force);
  return 0;
}

// The stake ids of each point from mbprep's sites.csv in the run's
// directory, where it is there and lists these points; else none, with a
// note where it is there.
std::vector<std::string> stake_ids(const fs::path& run_dir, size_t points) {
  const fs::path file = run_dir / formats::kSitesFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  try {
    return plot::read_stake_ids(file, points);
  } catch (const textio::Error& e) {
    std::cerr << textio::diagnostic(std::string(kProgram) + ": note", e) << "; stake ids left out of " << plot::kReportPage
              << "\n";
    return {};
  }
}

// The lines of mbprep's readings.csv in the run's directory, where it is
// there and readable; else none, with a note where it is there.
std::vector<formats::ReadingRow> readings(const fs::path& run_dir) {
  const fs::path file = run_dir / formats::kReadingsFile;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  try {
    return formats::read_readings_csv(textio::read_text_file(file.string()), file.string());
  } catch (const textio::Error& e) {
    std::cerr << textio::diagnostic(std::string(kProgram) + ": note", e) << "; table lines left out of "
              << plot::kReportPage << "\n";
    return {};
  }
}

// Renderings at once, at most. Each holds its figure's image (8 MB at the
// default size and 300 dpi) and librsvg's tree of it while it runs; beyond
// three they cost more memory than their threads save time (measured on
// seven figures of a glacier and on four to six at full capacity, where the
// altitude figure's rendering is the longest path whatever the rest do).
constexpr size_t kMaxRenderThreads = 3;

// Each figure as SVG, PNG and PDF, as the options ask, in that order figure
// by figure. The renderings are independent (a librsvg handle, a cairo
// surface and pango's font map of their own thread each): they run on
// threads, a figure and format each, at most kMaxRenderThreads at once. A
// rendering that fails is named by its file.
std::vector<plot::NamedOutput> rendered_figures(const std::vector<plot::HtmlFigure>& figures,
                                                const plot::CommandLine& o, const fs::path& out) {
  struct Job {
    const plot::HtmlFigure* figure;
    bool pdf;  // else PNG
    std::optional<std::string> bytes;
    std::string error;
    const char* ext() const { return pdf ? ".pdf" : ".png"; }
  };
  std::vector<Job> jobs;
  for (const plot::HtmlFigure& f : figures) {
    if (o.png) jobs.push_back({&f, false, std::nullopt, ""});
    if (o.pdf) jobs.push_back({&f, true, std::nullopt, ""});
  }
  // A renderer's own failure is named with its file below; any other (out
  // of memory) comes back from the threads as it is.
  textio::parallel_for(jobs.size(), std::min<size_t>(textio::usable_cores(), kMaxRenderThreads), [&](size_t k) {
    Job& j = jobs[k];
    try {
      j.bytes = j.pdf ? plot::svg_to_pdf(j.figure->svg) : plot::svg_to_png(j.figure->svg, o.dpi, o.transparent);
    } catch (const std::runtime_error& e) {
      j.error = e.what();
    }
  });
  std::vector<plot::NamedOutput> outputs;
  size_t k = 0;
  for (const plot::HtmlFigure& f : figures) {
    if (o.svg) outputs.push_back({f.id + ".svg", f.svg});
    for (; k < jobs.size() && jobs[k].figure == &f; ++k) {
      const Job& j = jobs[k];
      if (!j.error.empty()) throw textio::Error((out / (f.id + j.ext())).string(), j.error);
      if (j.bytes) outputs.push_back({f.id + j.ext(), *j.bytes});
    }
  }
  return outputs;
}

// The exact fit, drawn from mbstat's tables in stat_dir.
// run_dir: the folder of the inputs fitted, or empty where it is not known.
int plot_stat(const fs::path& stat_dir, const fs::path& run_dir, const fs::path& out, const plot::CommandLine& o) {
  const formats::StatTables t = formats::read_stat_dir(stat_dir);
  if (!run_dir.empty()) formats::check_fitted_inputs(t.summary, run_dir, stat_dir);
  const std::vector<formats::ReadingRow> read = run_dir.empty() ? std::vector<formats::ReadingRow>() : readings(run_dir);
  // The glacier's outline in the positions' metres, where mbprep wrote one.
  std::vector<formats::Ring> outline;
  if (std::error_code ec; !run_dir.empty() && fs::is_regular_file(run_dir / formats::kOutlineFile, ec))
    outline = formats::read_outline_csv(textio::read_text_file((run_dir / formats::kOutlineFile).string()),
                                      (run_dir / formats::kOutlineFile).string());
  // The figures in the page's order, each drawn at the size that fits all
  // of them; their texts kept by position, for captions.txt where they are
  // left out of the figures.
  std::vector<std::string> texts;
  std::vector<plot::DrawFigure> draws;
  plot::HtmlReport html;
  auto add = [&](const char* id, std::string caption, std::function<std::string(const plot::FigureSize&)> draw) {
    const size_t k = draws.size();
    draws.push_back([&texts, k, draw = std::move(draw)](const plot::FigureSize& at) { return draw(captioned(at, texts[k])); });
    html.figures.push_back({id, std::move(caption), ""});
  };
  const bool studentised = plot::drawn_residuals(t).studentised;
  const std::string markers = o.size.legacy ? "; open markers: the report's values." : ".";
  add("years",
      "Year deviations of the " + plot::fit_name(t.summary) + " as bars with \u00b11 standard error (upper panel); below, their "
      "cumulative anomaly (the running sum of the deviations from the reference years' mean) in a shaded "
      "\u00b11 SE band" + markers,
      [&](const plot::FigureSize& at) { return plot::fit_years_svg(t, at); });
  add("altitude",
      "Point terms of the " + plot::fit_name(t.summary) + " against altitude with \u00b11 SE, " +
          std::string(t.summary.points_model == "altitude" && !t.profile.empty()
                          ? "the altitude model's balance profile in a mean year with \u00b11 SE"
                          : "the weighted least-squares line over the points' altitudes") +
          std::string(o.size.legacy ? "; open markers: the report's terms." : "."),
      [&](const plot::FigureSize& at) { return plot::fit_altitude_svg(t, at); });
  add("residuals",
      studentised ? "Studentised residuals (residual / (s \u221a((1 \u2212 leverage) / weight))), with the standard "
                    "normal density scaled to them: where the model holds they follow it. Measurements the fit "
                    "meets exactly (leverage 1) have none."
                  : "Standardised residuals (residual \u00d7 \u221aweight / s) of the points measured more than "
                    "once, with the standard normal density scaled to them. These tables carry no leverage (an "
                    "earlier mbstat): the residuals are not corrected for it and spread somewhat less than the "
                    "normal curve.",
      [&](const plot::FigureSize& at) { return plot::fit_residuals_svg(t, at); });
  add("qq",
      std::string("The same residuals sorted against the quantiles of the standard normal: on the line where "
                  "the model holds; points off its ends are the largest residuals, listed under \u201cLargest "
                  "residuals\u201d") +
          ".",
      [&](const plot::FigureSize& at) { return plot::fit_qq_svg(t, at); });
  add("sites",
      "The measurement sites at their positions (metres of the inputs' coordinate system, north up), each "
      "coloured by its point term: blue above 0, vermillion below, paler nearer 0; open grey where the data do "
      "not determine it.",
      [&](const plot::FigureSize& at) { return plot::sites_svg(t, read, outline, at); });
  add("stakes",
      "The measurements ending in each year: where the network thinned or grew, and the years the fit rests on "
      "few stakes.",
      [&](const plot::FigureSize& at) { return plot::stakes_svg(t, read, at); });
  // The glacier's balance, where the tables are the altitude model's.
  // The ELA (and AAR) belong to the annual balance alone.
  const bool ela = plot::has_profile(t) && plot::is_annual(t);
  const std::string period = t.summary.reference.empty() ? "the years of the largest linked group"
                                                         : t.summary.reference;
  if (plot::has_profile(t))
    add("profile",
        "The balance profile of the altitude model in a mean year (the mean over " + period +
            ") with \u00b11 standard error, over the point terms (each stake's balance in a mean year), dashed "
            "where it lies beyond the stakes' altitudes" +
            std::string(t.bands.empty() ? "" : "; at the right, the glacier's area by band") +
            (ela ? "; the mean ELA dashed." : "."),
        [&](const plot::FigureSize& at) { return plot::profile_svg(t, at); });
  if (ela)
    add("ela",
        std::string("The equilibrium-line altitude of each year, where the year's balance "
                    "profile crosses 0, with \u00b11 SE (delta method)") +
            (t.glacier.empty() ? "." : "; below, the accumulation-area ratio, the share of the "
                                       "area above the ELA, with \u00b11 SE."),
        [&](const plot::FigureSize& at) { return plot::ela_svg(t, at); });
  if (plot::has_glacier(t))
    add("glacier",
        std::string("The glacier-wide balance of each year over the hypsometry, with \u00b11 SE "
                    "from the full covariance of the fit") +
            (plot::is_annual(t) ? ", and below it the cumulative balance from the first year (a "
                                  "real cumulative balance, not an anomaly)."
                                : "."),
        [&](const plot::FigureSize& at) { return plot::glacier_svg(t, at); });
  if (plot::has_seasons(t))
    add("seasons",
        "The winter, summer and annual glacier-wide balance of each year, fitted together (mbstat --seasons), with "
        "\u00b11 SE from the joint covariance; the annual balance is the sum of the other two.",
        [&](const plot::FigureSize& at) { return plot::seasons_svg(t, at); });
  if (plot::has_geodetic(t))
    add("geodetic",
        "The cumulative glacier-wide balance with \u00b11 SE against each survey period's geodetic balance (a "
        "segment from the cumulative balance at the period's start, \u00b11 SE at its end)" +
            std::string(std::any_of(t.calibration.begin(), t.calibration.end(),
                                    [](const formats::StatCalibration& c) { return c.calibrated.value_or(false); })
                            ? ", and the series calibrated to it, dashed."
                            : "."),
        [&](const plot::FigureSize& at) { return plot::geodetic_svg(t, at); });
  texts.resize(draws.size());
  const std::vector<std::string> svgs = plot::drawn_to_fit(o.size, draws);
  for (size_t k = 0; k < svgs.size(); ++k) html.figures[k].svg = svgs[k];
  html.tables = &t;
  // Paths from the page's folder, never the machine's: the page moves with its folder.
  auto normal = [](const fs::path& p) {  // "run/." and "run/" are "run"
    fs::path n = fs::absolute(p).lexically_normal();
    return n.filename().empty() ? n.parent_path() : n;
  };
  auto from_page = [&](const fs::path& p) {
    const fs::path rel = normal(p).lexically_relative(normal(out));
    return rel.empty() ? std::string(".") : rel.generic_string();
  };
  html.stat_dir = from_page(stat_dir);
  html.run_dir = run_dir.empty() ? std::string() : from_page(run_dir);
  html.mbplot = std::string(kProgram) + " " MBFIT_VERSION;
  std::error_code ec;
  if (!run_dir.empty()) {
    html.stake_ids = stake_ids(run_dir, t.points.size());
    html.readings = read;
    const fs::path prep = run_dir / formats::kPrepSummary;
    if (fs::is_regular_file(prep, ec)) html.prep_summary = textio::read_text_file(prep.string());
  }

  // The figures rendered while the page is formed (both only read them).
  auto rendering = std::async(std::launch::async, [&] { return rendered_figures(html.figures, o, out); });
  std::string page = plot::report_html(html);
  std::vector<plot::NamedOutput> outputs = rendering.get();
  if (o.captions) {
    std::string captions;
    for (size_t k = 0; k < html.figures.size(); ++k)
      captions += html.figures[k].id + ": " + texts[k] + " " + html.figures[k].caption + "\n\n";
    outputs.push_back({"captions.txt", captions});
  }
  outputs.push_back({plot::kReportPage, std::move(page)});

  plot::write_own_files(out, outputs, o.force);

  std::string names;
  for (const plot::NamedOutput& f : outputs) names += (names.empty() ? "" : ", ") + f.name;
  textio::say(std::cerr, kProgram, plot::glacier_name(t.summary) + ": wrote " + (out / "").string() + "{" + names + "}");
  if (!plot::png_available() && (o.png || o.pdf))
    textio::say(std::cerr, kProgram,
                "note: built without librsvg (Debian: librsvg2-dev), so no PNGs or PDFs; the SVGs are written");
  textio::say(std::cerr, kProgram, "report: " + fs::absolute(out / plot::kReportPage).lexically_normal().string());
  return 0;
}

// The run folder of tables in dir: the folder holding the inputs they were
// fitted to, which is dir itself where mbstat wrote there (--out .), or the
// folder above a "stat" folder of mbstat's; empty where neither holds them.
fs::path run_of_tables(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_regular_file(dir / formats::kObsFile, ec)) return dir;
  const fs::path above = dir / "..";
  fs::path named = fs::absolute(dir).lexically_normal();  // "run/stat/." is "run/stat/": its name is "stat"
  if (named.filename().empty()) named = named.parent_path();
  if (named.filename() == formats::kStatFolder && fs::is_regular_file(above / formats::kObsFile, ec)) return above;
  return {};
}

int run(const plot::CommandLine& o) {
  const fs::path given = o.input.value_or(".");
  std::error_code ec;
  if (o.input && !fs::is_directory(given, ec)) return plot_report(given.string(), o);  // names what is wrong
  const fs::path out = o.out.empty() ? given / plot::kPlotFolder : fs::path(o.out);
  const fs::path stat = given / formats::kStatFolder, resul = given / formats::kResultFile;
  if (fs::is_regular_file(given / formats::kSummary, ec)) return plot_stat(given, run_of_tables(given), out, o);
  if (fs::exists(stat, ec)) {
    // Tables there, but not whole or not readable: say which, never fall
    // back on the report's values in silence.
    if (!fs::is_regular_file(stat / formats::kSummary, ec))
      throw textio::Error(stat.string(),
                          "holds no summary.json of mbstat's; run mbstat there again (the folder stat is mbstat's)");
    return plot_stat(stat, given, out, o);
  }
  if (fs::is_regular_file(resul, ec)) {
    textio::say(std::cerr, kProgram,
                "note: no tables of mbstat in " + stat.string() + "; drawing the report's own values from " +
                    resul.string() + ", which may be short of convergence (run mbstat for the exact fit)");
    plot::CommandLine report = o;
    report.out = out.string();
    return plot_report(resul.string(), report);
  }
  throw textio::Error(given.string(),
                      "holds neither mbstat's tables (stat/summary.json) nor a report \"resul\"; run mbfit and mbstat "
                      "there first");
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  return textio::guarded(kProgram, plot::kUsage, std::cerr, [&] {
    plot::CommandLine o;
    if (std::optional<int> status = plot::parse_command_line(argc, argv, o, std::cout)) return *status;
    if (plot::png_available())
      if (const std::string problem = plot::png_size_problem(o.size.width, o.size.height, o.dpi); !problem.empty())
        throw textio::UsageError(problem);
    return run(o);
  });
}
