// Writing and reading mbprep's record of its files.
#include "model/prep_record.h"

#include <sstream>

#include "model/inputs.h"
#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace model {

namespace {

// Turns a glacier's details and a list of file sums into prefixed lines of text, and reads them
// back out of a longer summary. The readers go through the summary line by line and act on lines
// that begin with a prefix they know, so other text may stand around them. Writers and readers
// share the prefixes and separators, so a change to either must be made on both sides. The last
// function sets the recorded sums against the files as they now are on disk.
constexpr const char* kPrefix = "files: ";
constexpr const char* kGlacierPrefix = "glacier: ";
constexpr const char* kDatesPrefix = "dates: ";

// The reader splits at semicolons and line ends, so those in a value become commas: "a; b" reads
// back as "a, b". An equals sign may stay, as the reader splits at the first one, which follows
// the key.
std::string plain(std::string v) {
  for (char& c : v)
    if (c == ';' || c == '\n' || c == '\r') c = ',';
  return v;
}

}  // namespace

// Empty values are left out, but the prefix is written even when all are empty, so the reader
// still returns a record rather than nullopt.
std::string glacier_line(const GlacierRecord& g) {
  std::string line = kGlacierPrefix;
  bool first = true;
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"NAME", g.name},
                                   {"WGMS_ID", g.wgms_id},
                                   {"POLITICAL_UNIT", g.political_unit},
                                   {"BALANCE_CODE", g.balance_code},
                                   {"INVESTIGATOR", g.investigator},
                                   {"SPONS_AGENCY", g.agency},
                                   {"REFERENCE", g.reference},
                                   {"REMARKS", g.remarks},
                                   {"TIME_SYSTEM", g.time_system}}) {
    if (value.empty()) continue;
    if (!first) line += "; ";
    first = false;
    line += key;
    line += '=';
    line += plain(value);
  }
  line += '\n';
  if (!g.dates.empty()) {
    line += kDatesPrefix;
    for (size_t k = 0; k < g.dates.size(); ++k)
      line += (k ? "; " : "") + std::to_string(g.dates[k].year) + " " + g.dates[k].begin + " " + g.dates[k].end;
    line += '\n';
  }
  return line;
}

// A later glacier line replaces an earlier one whole, while dates gather from every dates line.
// The two kinds may come in either order, since the dates are attached at the end, and only if a
// glacier line was found.
std::optional<GlacierRecord> read_glacier_line(const std::string& summary) {
  std::istringstream in(summary);
  std::optional<GlacierRecord> g;
  std::vector<YearDates> dates;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kDatesPrefix, 0) == 0) {
      // Each "YEAR BEGIN END"; one that is not is passed over.
      std::istringstream each(line.substr(std::string(kDatesPrefix).size()));
      for (std::string item; std::getline(each, item, ';');) {
        std::istringstream f(item);
        YearDates d;
        // Only the length of the two dates is checked: "1990 1989 19900930" is dropped because its
        // second word has 4 characters.
        if (f >> d.year >> d.begin >> d.end && d.begin.size() == 8 && d.end.size() == 8) dates.push_back(d);
      }
      continue;
    }
    if (line.rfind(kGlacierPrefix, 0) != 0) continue;
    g = GlacierRecord{};
    std::istringstream fields(line.substr(std::string(kGlacierPrefix).size()));
    for (std::string field; std::getline(fields, field, ';');) {
      // Skips the blank after each semicolon: in " WGMS_ID=7" start is 1 and eq is 8, giving the
      // 7-character key and the value "7".
      const size_t start = field.find_first_not_of(' '), eq = field.find('=');
      if (start == std::string::npos || eq == std::string::npos || eq < start) continue;
      const std::string key = field.substr(start, eq - start), value = field.substr(eq + 1);
      if (key == "NAME") g->name = value;
      if (key == "WGMS_ID") g->wgms_id = value;
      if (key == "POLITICAL_UNIT") g->political_unit = value;
      if (key == "BALANCE_CODE") g->balance_code = value;
      if (key == "INVESTIGATOR") g->investigator = value;
      if (key == "SPONS_AGENCY") g->agency = value;
      if (key == "REFERENCE") g->reference = value;
      if (key == "REMARKS") g->remarks = value;
      if (key == "TIME_SYSTEM") g->time_system = value;
    }
  }
  if (g) g->dates = std::move(dates);
  return g;
}

// Entries look like "a.txt 120 9f, b.txt 64 3c". A name must hold no comma or blank, because the
// reader splits at both.
std::string files_line(const std::vector<RecordedFile>& files) {
  std::string line = kPrefix;
  for (size_t k = 0; k < files.size(); ++k)
    line += (k ? ", " : "") + files[k].name + " " + std::to_string(files[k].bytes) + " " + files[k].checksum;
  return line + "\n";
}

// The last matching line counts; with none, the result is empty.
std::vector<RecordedFile> read_files_line(const std::string& summary) {
  std::istringstream in(summary);
  std::string line, last;
  while (std::getline(in, line))
    if (line.rfind(kPrefix, 0) == 0) last = line.substr(std::string(kPrefix).size());
  std::vector<RecordedFile> files;
  std::istringstream entries(last);
  for (std::string entry; std::getline(entries, entry, ',');) {
    std::istringstream e(entry);
    RecordedFile f;
    if (e >> f.name >> f.bytes >> f.checksum) files.push_back(f);
  }
  return files;
}

std::optional<std::string> mixed_inputs_warning(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / kPrepSummary, ec)) return std::nullopt;
  std::vector<RecordedFile> record;
  try {
    record = read_files_line(textio::read_text_file((dir / kPrepSummary).string()));
  } catch (const textio::Error&) {
    return std::nullopt;  // unreadable: no record to go by
  }
  // These point into record, which must not change while they are in use.
  const RecordedFile* of[2] = {nullptr, nullptr};
  const char* names[2] = {kParamFile, kObsFile};
  for (const RecordedFile& f : record)
    for (int k = 0; k < 2; ++k)
      if (f.name == names[k]) of[k] = &f;
  if (!of[0] || !of[1]) return std::nullopt;
  bool same[2];
  for (int k = 0; k < 2; ++k) {
    const textio::FileSum now = textio::file_checksum((dir / names[k]).string());
    // A missing file counts as changed.
    same[k] = now.exists && now.bytes == of[k]->bytes && now.checksum == of[k]->checksum;
  }
  // Only one match out of two suggests a mixed pair; both matching or both differing gives no
  // warning.
  if (same[0] == same[1]) return std::nullopt;
  const int changed = same[0] ? 1 : 0;
  return std::string(names[changed]) + " is not the file mbprep wrote with " + names[1 - changed] + " (" +
         kPrepSummary + " records " + std::to_string(of[changed]->bytes) + " bytes, checksum " +
         of[changed]->checksum + "): mbprep was stopped while it wrote them, or " + names[changed] +
         " was edited since; if mbprep was stopped, run it again";
}

}  // namespace model
