// Writing the overview of an mbrun folder.
#include "run/index.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "model/exact_fit.h"
#include "formats/prep_record.h"
#include "textio/number_text.h"
#include "plot/frame.h"
#include "run/batch.h"
#include "plot/svg.h"
#include "formats/stat_tables.h"
#include "textio/atomic_file.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace run {

namespace fs = std::filesystem;

namespace {

// What one run folder gives the overview. entry_of fills it from the folder's files, and the
// builders of the tables, figures and page below work from it alone; only own_rows goes back to
// the folder, for the database tables. tables is set only where the status is exactly "ok" and the
// stat tables could be read, so the builders test tables, not status, before they use a number.
struct Entry {
  std::string folder;  // relative to the index, '/'-separated
  std::string key, name, code, status;
  std::string id;  // the table's id of the glacier; empty where it gives none
  std::string page;  // the folder of its report and stat/ (of the seasons, its annual folder's), '/'-separated
  std::optional<formats::StatTables> tables;
  int warnings = 0;
};

// Builds the entry of one run folder, and leaves gaps rather than failing where a record field is
// empty or the stat tables cannot be read: the run then still has its row, with the reason as its
// status.
Entry entry_of(const fs::path& dir, const fs::path& folder) {
  Entry e;
  e.folder = fs::relative(folder, dir).generic_string();
  const std::string record = textio::read_text_file_or_empty((folder / kRecord).string());
  e.key = record_field(record, "glacier");
  // An id where the record says the key is one (an earlier mbrun's record
  // does not say: its key is taken as given).
  const std::string identity = record_field(record, "identity");
  // rfind with position 0 tests the beginning only: an identity that starts with "name " leaves id
  // empty, while key keeps the name and still tells the glacier apart.
  e.id = identity.rfind("name ", 0) == 0 ? "" : e.key;
  e.name = record_field(record, "name");
  e.code = record_field(record, "code");
  const fs::path page = page_folder(folder, e.code);
  e.page = fs::relative(page, dir).generic_string();
  // The newlines at the end are cut, since the text is compared with "ok" exactly and printed in a
  // table cell.
  std::string status = textio::read_text_file_or_empty((folder / kStatus).string());
  while (!status.empty() && status.back() == '\n') status.pop_back();
  // entries_of takes only folders that have the status file, so "not finished" is for one that is
  // empty or holds nothing but newlines.
  e.status = status.empty() ? "not finished" : status;
  // The test is on the text of the file, not on e.status. When reading throws, tables stays unset
  // and the error takes the place of "ok", so the run is shown as failed although its steps ended
  // well.
  if (status == "ok") {
    try {
      e.tables = formats::read_stat_dir(page / formats::kStatFolder);
    } catch (const textio::Error& err) {
      e.status = "its tables cannot be read: " + std::string(err.what());
    }
  }
  // The warnings of both steps are added up: 2 notes in the stat summary and 3 lines of the prep
  // summary that begin with "warning: " make 5. The comparison in the loop adds 1 for such a line
  // and 0 for another.
  if (e.tables) e.warnings = static_cast<int>(e.tables->summary.notes.size());
  std::istringstream prep(textio::read_text_file_or_empty((folder / formats::kPrepSummary).string()));
  for (std::string line; std::getline(prep, line);) e.warnings += line.rfind("warning: ", 0) == 0;
  // Last, once id is set, so that a folder path standing in for a missing key never shows up as an
  // id. The key is then not empty, as the colours and the figures' data-glacier need.
  if (e.key.empty()) e.key = e.folder;
  return e;
}

// Every folder of dir, to two levels, that mbrun ran a glacier in.
std::vector<Entry> entries_of(const fs::path& dir) {
  std::vector<Entry> out;
  std::error_code ec;
  // The presence of the status file is what makes a folder a run; the record is not asked for.
  auto visit = [&](const fs::path& f) {
    if (fs::is_regular_file(f / kStatus, ec)) out.push_back(entry_of(dir, f));
  };
  // With an error code the iterator of a folder that cannot be opened is simply empty; for dir
  // itself that ends in write_index's error that it holds no run.
  for (const fs::directory_entry& a : fs::directory_iterator(dir, ec)) {
    if (!a.is_directory(ec)) continue;
    // A folder is visited itself and then searched: where both "a" and "a/winter" have a status
    // file, both are listed.
    visit(a.path());
    for (const fs::directory_entry& b : fs::directory_iterator(a.path(), ec))
      if (b.is_directory(ec)) visit(b.path());
  }
  // A directory is read in no particular order; sorting gives the same files for the same runs. It
  // compares text, so "g10" comes before "g2". The rows of the country's tables follow this order
  // too.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.folder < b.folder; });
  return out;
}

// The name shown: the stat summary's, else the record's, else the key. The page and both regional
// tables take it from here, so that a run is called the same in each.
std::string name_of(const Entry& e) {
  if (e.tables && !e.tables->summary.glacier.empty()) return e.tables->summary.glacier;
  return e.name.empty() ? e.key : e.name;
}

// A value that is absent becomes an empty cell, which a reader can tell from a true 0.
std::string number_or_empty(const formats::Value& v, int decimals) { return v ? textio::fixed_text(*v, decimals) : ""; }

// One row a run, failed ones too. Each row has 13 cells to match the header: 5 that say which run
// it is, 7 from its summary, and the warnings.
std::string regional_csv(const std::vector<Entry>& entries) {
  std::string out =
      "glacier,id,code,folder,status,first_year,last_year,points,measurements,s,legacy_difference,"
      "legacy_difference_year,warnings\n";
  for (const Entry& e : entries) {
    // Names, ids, folders and statuses are quoted as they may hold commas; a status can be a whole
    // error message.
    std::vector<std::string> f = {textio::csv_quoted(name_of(e)), textio::csv_quoted(e.id), e.code,
                                  textio::csv_quoted(e.folder), textio::csv_quoted(e.status)};
    if (e.tables) {
      const formats::StatSummary& s = e.tables->summary;
      for (std::string v : {std::to_string(s.first_year), std::to_string(s.last_year), std::to_string(s.points),
                            std::to_string(s.measurements), number_or_empty(s.s, 4),
                            number_or_empty(s.largest_difference, 4),
                            s.largest_difference_year ? std::to_string(*s.largest_difference_year) : std::string()})
        f.push_back(std::move(v));
    } else {
      // Seven empty cells in place of the summary's, so that the warnings stay in the last column.
      // A value added to the list above changes this number and the header as well.
      f.resize(f.size() + 7);
    }
    f.push_back(std::to_string(e.warnings));
    for (size_t k = 0; k < f.size(); ++k) {
      if (k) out += ',';
      out += f[k];
    }
    out += '\n';
  }
  return out;
}

// A run without tables has no rows here, unlike in regional_csv. The header comes from
// kRegionalYearsColumns, whose first four names are the key's three and the year.
std::string regional_years_csv(const std::vector<Entry>& entries) {
  std::string out;
  for (const char* c : kRegionalYearsColumns) {
    if (!out.empty()) out += ',';
    out += c;
  }
  out += '\n';
  auto value = [](const formats::Value& v) { return v ? textio::number_text(*v) : std::string(); };
  for (const Entry& e : entries) {
    if (!e.tables) continue;
    const std::string key = textio::csv_quoted(name_of(e)) + "," + textio::csv_quoted(e.id) + "," + e.code + ",";
    for (const formats::StatYear& y : e.tables->years) {
      // The glacier-wide values are a list of their own, matched by year. Where it lacks the year,
      // g stays null and the balance, the AAR and their standard errors are left empty, while the
      // deviation and ELA are still written.
      const formats::StatGlacierYear* g = nullptr;
      for (const formats::StatGlacierYear& x : e.tables->glacier)
        if (x.year == y.year) g = &x;
      std::string line = key + std::to_string(y.year);
      // These ten follow the order of kRegionalYearsColumns from "deviation" on; nothing checks
      // it, so a column must be moved in both places.
      for (const std::string& f :
           {value(y.deviation), value(y.se), g ? value(g->balance) : std::string(), g ? value(g->se) : std::string(),
            value(y.ela), value(y.ela_se), y.ela_beyond, value(y.ela_limit), g ? value(g->aar) : std::string(),
            g ? value(g->aar_se) : std::string()})
        (line += ',') += f;
      out += line + '\n';
    }
  }
  return out;
}

const char* const kColours[] = {plot::kBlue, plot::kVermillion, plot::kGreen, plot::kOrange,
                                "#cc79a7",   "#56b4e9",        "#f0e442",   plot::kDark};

// The glaciers' colours, by key: one each throughout the page's figures
// where the colours go round once, else none (thin grey lines).
std::map<std::string, const char*> colours_of(const std::vector<Entry>& entries) {
  // Keyed by glacier, not by run: emplace keeps the first entry of a key, so eight glaciers run
  // for two codes are 16 entries but 8 colours.
  std::map<std::string, const char*> out;
  for (const Entry& e : entries)
    if (e.tables) out.emplace(e.key, nullptr);
  if (out.size() > std::size(kColours)) return {};
  size_t k = 0;
  // The colours are dealt in the map's order, that of the sorted keys. A glacier added to the
  // folder can thus shift the colours of those after it.
  for (auto& [key, colour] : out) colour = kColours[k++];
  return out;
}

// Every glacier's year deviations of one balance code on one time axis, a
// line each. `id`: the figure's own (unique on the page).
std::string deviations_svg(const std::vector<Entry>& entries, const std::string& code,
                           const std::map<std::string, const char*>& colours, const std::string& id) {
  // The value range starts at 0 and only widens, so the zero line is within it even where all
  // deviations have one sign. The years start at opposite infinities, so that the first year found
  // sets both ends.
  double lo = 0, hi = 0, first = INFINITY, last = -INFINITY;
  std::vector<const Entry*> drawn;
  for (const Entry& e : entries) {
    if (!e.tables || e.code != code) continue;
    bool any = false;
    for (const formats::StatYear& y : e.tables->years)
      if (y.deviation) {
        plot::widen(*y.deviation, lo, hi);
        plot::widen(y.year, first, last);
        any = true;
      }
    if (any) drawn.push_back(&e);
  }
  // No deviation was found and the years are still infinite; a single year keeps the axis finite,
  // from 1999.4 to 2000.6 with the margin below.
  if (!(first <= last)) first = last = 2000;
  // A colour and a legend entry each where the colours go round once; more
  // glaciers are thin grey lines, each named on hovering, the table above
  // naming them all.
  const bool named = !colours.empty() && drawn.size() <= std::size(kColours);
  // at() finds each drawn glacier: drawn entries have tables, and colours_of gives a key to every
  // entry with tables or returns an empty map, which makes named false.
  auto colour = [&](const Entry& e) { return named ? colours.at(e.key) : plot::kGrey; };
  std::vector<plot::LegendEntry> legend;
  std::vector<std::string> notes;
  if (named) {
    for (const Entry* e : drawn)
      legend.push_back({name_of(*e), plot::line_symbol(std::string("stroke=\"") + colour(*e) + "\" stroke-width=\"2\"")});
  } else {
    notes.push_back(std::to_string(drawn.size()) + " glacier runs, a grey line each (its name on pointing at it).");
  }
  plot::Frame f({760, 420}, id,
                "Year deviations of every glacier, " +
                    (code == kSeasonsCode ? std::string("annual balance, the seasons fitted together") : code + " balance"),
                "exact fit of each, centred on its own mean year", legend, notes);
  const plot::Ticks ty = plot::nice_ticks(lo, hi, f.y_tick_count());
  f.set_y({ty, std::string("Deviation (") + plot::kPerYear + ")", plot::tick_decimals(ty.step)});
  // The margin of 0.6 year on either side keeps the first and last points off the frame's edges.
  f.set_x({f.x_ticks(first, last, true), "Year", 0}, first - 0.6, last + 0.6);
  plot::Svg svg = f.svg();
  f.draw(svg);
  // The scales are taken once both axes are set, as they turn years and deviations into places in
  // the drawing.
  const plot::Scale sx = f.x(), sy = f.y();
  svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#000\" class=\"zero\"");
  for (const Entry* e : drawn) {
    std::string points;
    // The last year seen, 0 before the first; it is reset for each run, so that no line joins two
    // of them.
    int previous = 0;
    // Ends the current stretch of the line: draws it if it has at least two points, and empties
    // points either way. The grey case closes the width's quote within its own text to add a
    // stroke-opacity attribute.
    auto flush = [&] {
      // Each point ends in a space, so one point has the same first and last space and is not
      // drawn, and neither is an empty text, where both searches find nothing. A single year
      // between two gaps therefore leaves no mark.
      if (points.find(' ') != points.rfind(' '))
        svg.raw("<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour(*e) + "\" stroke-width=\"" +
                (named ? "1.6" : "0.8\" stroke-opacity=\"0.6") + "\" class=\"glacier\" " +
                plot::attr("data-glacier", plot::escape(e->key)) + " " + plot::attr("data-code", code) + "><title>" +
                plot::escape(name_of(*e)) + "</title></polyline>");
      points.clear();
    };
    for (const formats::StatYear& y : e->tables->years) {
      // The line is broken at a gap, not drawn across it: with 2001, 2002, 2004 and 2005, the year
      // 2004 is not 2003, so 2001 to 2002 is drawn and a new stretch starts. A year listed without
      // a deviation breaks it too.
      if (!y.deviation || (previous && y.year != previous + 1)) flush();
      if (y.deviation) points += plot::num(sx(y.year)) + "," + plot::num(sy(*y.deviation)) + " ";
      previous = y.year;
    }
    // The last stretch has no gap after it to end it.
    flush();
  }
  return f.finish(svg);
}

// Puts the page together as one text: the table of all runs, then a figure for each code that has
// a run with tables. Text from the runs goes through escape, since names and error messages can
// hold characters that HTML reads as markup.
std::string index_html(const std::vector<Entry>& entries) {
  using plot::escape;
  // The policy lets the page load nothing and allows only inline styles, so the style sheet and
  // the figures must be written into the page; a script or an image file added to it would be
  // blocked.
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                  "'unsafe-inline'\"/>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
                  "<meta name=\"generator\" content=\"mbrun " MBFIT_VERSION "\"/>\n"
                  "<title>Point mass balance of " +
                  std::to_string(entries.size()) + (entries.size() == 1 ? " glacier run" : " glacier runs") +
                  "</title>\n<style>\nbody { font-family: \"DejaVu Sans\", Arial, sans-serif; color: #222; margin: "
                  "1.5em auto; max-width: 70em; padding: 0 1em; }\ntable { border-collapse: collapse; font-size: "
                  "0.9em; }\nth, td { padding: 0.2em 0.6em; border-bottom: 1px solid #e4e4e4; text-align: left; }\n"
                  "td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }\n"
                  "td.y { white-space: nowrap; }\n.failed { color: #b00; }\n"
                  "figure svg { width: 100%; max-width: 52em; height: auto; }\n@media print { a { color: inherit; "
                  "} }\n</style>\n</head>\n<body>\n";
  h += "<h1>Point mass balance, " + std::to_string(entries.size()) +
       (entries.size() == 1 ? " glacier run" : " glacier runs") + "</h1>\n";
  h += "<table id=\"glaciers\">\n<thead><tr><th>Glacier</th><th>Id</th><th>Code</th><th>Years</th><th>Points</th>"
       "<th>Measurements</th><th>s (m w.e.)</th><th>Report off by (m w.e.)</th><th>Warnings</th>"
       "<th>Run</th></tr></thead>\n<tbody>\n";
  for (const Entry& e : entries) {
    // Only a run with tables is linked to its report. The link is relative to the index, so the
    // folder can be moved as a whole.
    const bool ok = e.tables.has_value();
    const std::string name = ok ? "<a href=\"" + escape(e.page) + "/plot/report.html\">" + escape(name_of(e)) + "</a>"
                                : escape(name_of(e));
    h += "<tr><td>" + name + "</td><td>" + escape(e.id) + "</td><td>" + escape(e.code) + "</td>";
    if (ok) {
      const formats::StatSummary& s = e.tables->summary;
      h += "<td class=\"y\">" + std::to_string(s.first_year) + "\u2013" + std::to_string(s.last_year) + "</td><td class=\"n\">" +
           std::to_string(s.points) + "</td><td class=\"n\">" + std::to_string(s.measurements) + "</td><td class=\"n\">" +
           escape(number_or_empty(s.s, 3)) + "</td><td class=\"n\">" +
           escape(number_or_empty(s.largest_difference, 3)) +
           (s.largest_difference_year ? " (" + std::to_string(*s.largest_difference_year) + ")" : "") + "</td>";
    } else {
      // Five empty cells for the years, points, measurements, s and the report's difference, so
      // that the warnings and the status stay under their headings.
      h += "<td></td><td></td><td></td><td></td><td></td>";
    }
    h += "<td class=\"n\">" + std::to_string(e.warnings) + "</td><td" + (e.status == "ok" ? "" : " class=\"failed\"") +
         ">" + escape(e.status) + "</td></tr>\n";
  }
  h += "</tbody></table>\n";
  // A figure a balance code, each glacier in one colour throughout.
  const std::map<std::string, const char*> colours = colours_of(entries);
  // (The seasons fitted together: their annual balance.)
  for (const std::string& code : {std::string("annual"), std::string("winter"), std::string("summer"),
                                 std::string("index"), std::string(kSeasonsCode)}) {
    // A code that no run with tables has gets no empty figure. A code not in this list would have
    // its row in the table but no figure.
    if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.tables && e.code == code; })) continue;
    // The annual figure is plain "regional", the others carry their code, as in "regional-winter",
    // so that the ids differ within the page.
    const std::string id = "regional" + (code == "annual" ? "" : "-" + code);
    std::string svg = deviations_svg(entries, code, colours, id);
    // An XML declaration belongs at the start of an XML file, not within HTML, so its line is cut.
    // Without a line break, find gives npos, which plus 1 is 0, and nothing is erased.
    if (svg.rfind("<?xml", 0) == 0) svg.erase(0, svg.find('\n') + 1);
    const std::string what = code == kSeasonsCode ? "annual balance of the seasons fitted together (mbstat --seasons)"
                                                  : code + " balance";
    h += "<figure id=\"figure-" + id + "\">\n" + svg + "<figcaption>Each glacier's year deviations of its exact fit (mbstat), " +
         what + ", from its own mean year: years alike in sign across glaciers are regional.</figcaption>\n</figure>\n";
  }
  h += "<p>The same table: regional.csv; every glacier's years, its deviation, glacier-wide balance, ELA and AAR: "
       "regional-years.csv. Each glacier's folder holds its inputs, its report \"resul\", mbstat's "
       "tables and mbplot's figures; mbrun.log what each step said.</p>\n</body>\n</html>\n";
  return h;
}

// The rows of a run's database table (header first); none where it has
// none. Throws textio::Error where its header is not mbstat's.
std::vector<textio::CsvRow> own_rows(const fs::path& dir, const Entry& e, const char* table,
                                     const std::vector<const char*>& columns) {
  std::error_code ec;
  const fs::path own = dir / e.folder / formats::kStatFolder / formats::kWgmsFolder / table;
  if (!e.tables || !fs::is_regular_file(own, ec)) return {};
  std::vector<textio::CsvRow> rows = textio::read_csv(textio::read_text_file(own.string()), own.string());
  // The header must match name for name and in order, as the rows are put under one common header
  // by position. The error reaches write_index, which then leaves out the whole table, not just
  // this run's rows.
  if (rows.empty() || rows[0].fields != std::vector<std::string>(columns.begin(), columns.end()))
    throw textio::Error(own.string(), "its header is not this mbrun's mbstat's; run the glacier again");
  return rows;
}

// Writes parsed fields back as a line; csv_field puts back the quoting that reading them took off.
std::string csv_row(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t k = 0; k < fields.size(); ++k) {
    if (k) line += ',';
    line += textio::csv_field(fields[k]);
  }
  return line + '\n';
}

// The annual runs' tables of the database as one, in the index's order.
// (The winter and summer runs are fitted apart and do not add up to the
// annual one: the three in one row are mbstat --seasons'.)
std::string country_table(const fs::path& dir, const std::vector<Entry>& entries, const char* table,
                          const std::vector<const char*>& columns) {
  std::string text;
  for (const Entry& e : entries) {
    // (A seasons layout's tables, all three balances, are in its own stat/.)
    if (e.code != "annual" && e.code != kSeasonsCode) continue;
    const std::vector<textio::CsvRow> rows = own_rows(dir, e, table, columns);
    // From 1, past each run's own header; the common one is put in front at the end.
    for (size_t k = 1; k < rows.size(); ++k) text += csv_row(rows[k].fields);
  }
  // Without rows the text is empty, not a header alone: write_index takes that as no table.
  return text.empty() ? "" : csv_row(std::vector<std::string>(columns.begin(), columns.end())) + text;
}

}  // namespace

// Gathers the entries, builds every file's text in memory, and writes them together as the last
// step, so that an error while building leaves the index pages as they were.
size_t write_index(const fs::path& dir, const std::function<void(const std::string&)>& warn) {
  const std::vector<Entry> entries = entries_of(dir);
  if (entries.empty()) throw textio::Error(dir.string(), "holds no glacier run of mbrun's");
  std::vector<textio::OutputFile> files = {textio::output_file(dir, kIndexPage, index_html(entries)),
                                           textio::output_file(dir, kRegionalTable, regional_csv(entries)),
                                           textio::output_file(dir, kRegionalYearsTable, regional_years_csv(entries))};
  // The country's database tables. One that fails its check is left out,
  // with a warning: the index is written all the same.
  const fs::path wgms = dir / formats::kWgmsFolder;
  std::error_code ec;
  const std::vector<const char*> balance(std::begin(formats::kWgmsBalanceColumns), std::end(formats::kWgmsBalanceColumns)),
      overview(std::begin(formats::kWgmsOverviewColumns), std::end(formats::kWgmsOverviewColumns));
  // Each table has its own try, so that one left out does not take the other with it.
  for (const auto& [table, columns] : {std::pair{formats::kWgmsBalanceTable, &balance}, {formats::kWgmsOverviewTable, &overview}}) {
    std::string text;
    try {
      text = country_table(dir, entries, table, *columns);
      if (!text.empty()) formats::check_wgms_table(text, (wgms / table).string());
    } catch (const textio::Error& e) {
      // warn is an empty function by default, and calling one throws, hence the test.
      if (warn) warn(e.file() + (e.line() ? ":" + std::to_string(e.line()) : std::string()) + ": " + e.what() +
                     "; the country's table is left out");
      // The check can throw after text was filled; clearing it sends the table down the path of
      // one without rows.
      text.clear();
    }
    if (text.empty()) {
      // Left in place, it would list runs that no longer agree with the new index. That there is
      // none to remove is no error, and ec is not looked at.
      fs::remove(wgms / table, ec);  // an earlier run's
      continue;
    }
    // Only once there is a table to put in it, so that a folder of runs without database tables
    // gets no empty one.
    textio::create_output_directory(wgms);
    files.push_back(textio::output_file(wgms, table, text));
  }
  textio::write_files_atomically(files);
  return entries.size();
}

}  // namespace run
