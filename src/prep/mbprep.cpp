// mbprep: builds "input1.txt" and "massbaln" from a point mass-balance table.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "model/inputs.h"
#include "model/prep_record.h"
#include "prep/network.h"
#include "prep/readings.h"
#include "prep/sensitivity.h"
#include "textio/atomic_file.h"
#include "textio/checksum.h"
#include "textio/csv.h"
#include "textio/error.h"
#include "textio/guard.h"
#include "textio/text_file.h"
#include "textio/usage.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: mbprep TABLE.csv [options]\n"
    "Builds the input files of mbfit (input1.txt, massbaln) and sites.csv from a point\n"
    "mass-balance table (the WGMS column sets, upper or lower case).\n"
    "  --glacier ID_OR_NAME   the glacier, when the table holds several\n"
    "  --code CODE            annual (BA, the default), winter (BW), summer (BS), index (IN)\n"
    "  --group MODE           how readings form sites: position (the default), id, position+id\n"
    "  --radius METRES        readings within this of a site's median position join it (100)\n"
    "  --id-pattern REGEX     its first group names a stake id's family (position+id; default:\n"
    "                         the id without its trailing digits)\n"
    "  --from YEAR, --to YEAR the period of end years to take\n"
    "  --utm-zone N           UTM zone of the positions (default: from the centre of the readings)\n"
    "  --crs EPSG:CODE        a projected coordinate reference system in metres instead of UTM\n"
    "  --norm C0,C1,C2,CNORM  the altitude polynomial of input1.txt (1,0,0,1)\n"
    "  --name NAME            the name in record 4 of input1.txt (default: the glacier's)\n"
    "  --out DIR              where to write (the current directory)\n"
    "  --force                replace existing output files\n"
    "  --skip-bad             leave out rows that cannot be read, listing them, instead of stopping\n"
    "  --max-span YEARS       warn about readings spanning more years (15)\n"
    "  --strict               overlapping spans of one site are bad rows, not warnings\n"
    "  --sensitivity R1,R2,.. fit the inputs made with each radius and show how much the\n"
    "                         year deviations move; writes nothing\n"
    "  --help, --version\n";

double number_arg(const std::string& opt, const std::string& v) {
  double d = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(d))
    throw textio::UsageError(opt + " needs a number, not \"" + v + "\"");
  return d;
}

int int_arg(const std::string& opt, const std::string& v) {
  double d = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(std::fabs(d) <= 1e6) || d != std::floor(d))
    throw textio::UsageError(opt + " needs a whole number, not \"" + v + "\"");
  return static_cast<int>(d);
}

// What mbprep did, as it says on standard error, with the table and the
// options it was given, kept beside the inputs it made (mbplot's report
// shows it).
std::string summary_text(int argc, char** argv, const std::string& table_file, const prep::Prepared& p) {
  std::string text = "mbprep " MBFIT_VERSION "\ntable: " + table_file + "\ncommand:";
  for (int k = 0; k < argc; ++k) text += std::string(" ") + (k == 0 ? "mbprep" : argv[k]);
  text += "\n";
  for (const std::string& line : p.summary) text += line + "\n";
  return text;
}

// The four files, all or none. None may be the table itself, and none
// replaces a file of that name without --force.
void write_outputs(const std::string& out_dir, const std::string& table_file, bool force, const prep::Prepared& p,
                   const std::string& summary) {
  const fs::path dir(out_dir);
  textio::create_output_directory(dir);
  // The summary last, with the record of the others: after a crash among
  // the renames, the record still describes the set before.
  std::vector<model::RecordedFile> record;
  for (const auto& [name, text] : {std::pair<const char*, const std::string*>{model::kParamFile, &p.input1},
                                   {model::kObsFile, &p.massbaln},
                                   {"sites.csv", &p.sites_csv}})
    record.push_back({name, text->size(), textio::checksum(*text)});
  const std::vector<textio::OutputFile> files = {
      textio::output_file(dir, model::kParamFile, p.input1),
      textio::output_file(dir, model::kObsFile, p.massbaln),
      textio::output_file(dir, "sites.csv", p.sites_csv),
      textio::output_file(dir, model::kPrepSummary, summary + model::files_line(record)),
  };
  std::string existing;
  std::error_code ec;
  for (const textio::OutputFile& f : files) {
    if (fs::equivalent(f.path, table_file, ec))
      throw textio::Error(f.display_name, "is the table being read; choose another --out directory");
    if (fs::exists(fs::symlink_status(f.path, ec))) existing += (existing.empty() ? "" : ", ") + f.display_name;
  }
  if (!existing.empty() && !force) throw textio::Error(existing, "exist already; --force replaces them");
  textio::write_files_atomically(files);
}

int main_(int argc, char** argv) {
  prep::Options o;
  std::string table_file, out_dir = ".";
  bool force = false;
  std::vector<double> radii;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&](const char* name) { return textio::option_value(name, argc, argv, k); };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "mbprep " MBFIT_VERSION "\n";
      return 0;
    } else if (auto glacier = value("--glacier")) {
      o.glacier = *glacier;
    } else if (auto code = value("--code")) {
      auto c = prep::parse_code(*code);
      if (!c)
        throw textio::UsageError("--code is one of annual, winter, summer, index (or BA, BW, BS, IN), not \"" + *code +
                                 "\"");
      o.code = *c;
    } else if (auto group = value("--group")) {
      if (*group == "position") {
        o.grouping = prep::Grouping::position;
      } else if (*group == "id") {
        o.grouping = prep::Grouping::id;
      } else if (*group == "position+id") {
        o.grouping = prep::Grouping::position_and_id;
      } else {
        throw textio::UsageError("--group is position, id or position+id, not \"" + *group + "\"");
      }
    } else if (auto pattern = value("--id-pattern")) {
      try {
        o.id_pattern.emplace(*pattern);
      } catch (const std::invalid_argument& e) {
        throw textio::UsageError("--id-pattern \"" + *pattern + "\" is not a pattern with a group (" + e.what() +
                                 "); the group, (...), names the family");
      }
    } else if (auto span = value("--max-span")) {
      o.max_span = int_arg("--max-span", *span);
      if (o.max_span < 1) throw textio::UsageError("--max-span is 1 or more");
    } else if (a == "--strict") {
      o.strict = true;
    } else if (auto list = value("--sensitivity")) {
      std::stringstream in(*list);
      for (std::string part; std::getline(in, part, ',');) {
        radii.push_back(number_arg("--sensitivity", part));
        if (!(radii.back() > 0)) throw textio::UsageError("--sensitivity takes radii of more than 0 metres");
      }
      if (radii.size() < 2) throw textio::UsageError("--sensitivity takes two radii or more: R1,R2,...");
    } else if (auto radius = value("--radius")) {
      o.radius = number_arg("--radius", *radius);
      if (!(o.radius > 0)) throw textio::UsageError("--radius must be more than 0");
    } else if (auto from = value("--from")) {
      o.from = int_arg("--from", *from);
    } else if (auto to = value("--to")) {
      o.to = int_arg("--to", *to);
    } else if (auto zone = value("--utm-zone")) {
      o.utm_zone = int_arg("--utm-zone", *zone);
      if (*o.utm_zone < 1 || *o.utm_zone > 60) throw textio::UsageError("--utm-zone is 1 to 60");
    } else if (auto crs = value("--crs")) {
      o.crs = *crs;
    } else if (auto norm = value("--norm")) {
      std::stringstream in(*norm);
      std::string part;
      int n = 0;
      while (std::getline(in, part, ',')) {
        if (n == 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
        o.norm[static_cast<size_t>(n++)] = number_arg("--norm", part);
      }
      if (n != 4) throw textio::UsageError("--norm takes four numbers: c0,c1,c2,cnorm");
    } else if (auto name = value("--name")) {
      o.name = *name;
    } else if (auto out = value("--out")) {
      out_dir = *out;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--skip-bad") {
      o.skip_bad = true;
    } else if (!a.empty() && a[0] == '-') {
      throw textio::UsageError("unknown option " + a);
    } else if (!table_file.empty()) {
      throw textio::UsageError("one table at a time");
    } else {
      table_file = a;
    }
  }
  if (table_file.empty()) throw textio::UsageError("no table given");
  if (o.from && o.to && *o.from > *o.to) throw textio::UsageError("--from comes after --to");

  const prep::Table table = prep::read_table_text(textio::read_text_file(table_file), table_file);
  if (!table.bad.empty() && !o.skip_bad)
    throw textio::Error(table_file, table.bad.front().line,
                        table.bad.front().what + " (--skip-bad leaves such rows out)");
  for (const prep::BadRow& b : table.bad)
    std::cerr << "mbprep: " << table_file << ":" << b.line << ": " << b.what << "; row left out\n";

  if (!radii.empty()) {
    for (const std::string& line : prep::sensitivity_lines(prep::sensitivity(table, o, radii, table_file)))
      std::cerr << "mbprep: " << line << "\n";
    return 0;
  }
  const prep::Prepared p = prep::prepare(table, o, table_file);
  write_outputs(out_dir, table_file, force, p, summary_text(argc, argv, table_file, p));
  for (const std::string& line : p.summary) std::cerr << "mbprep: " << line << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  textio::remove_temporaries_on_signals();
  return textio::guarded("mbprep", kUsage, std::cerr, [&] { return main_(argc, argv); });
}
