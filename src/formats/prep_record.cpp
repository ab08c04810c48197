// Writing and reading mbprep's record of its files.
#include "formats/prep_record.h"

#include <sstream>

#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace formats {

namespace {

// Writes and reads the lines of a summary that describe the glacier, its dates and the files.
// Writer and reader share these prefixes, and a reader knows its lines only by the prefix at their
// very start, passing over the others, so the lines may stand anywhere in the text. Where a
// glacier or files line occurs more than once the last one counts, while the dates of several
// lines add up.
constexpr const char* kPrefix = "files: ";
constexpr const char* kGlacierPrefix = "glacier: ";
constexpr const char* kDatesPrefix = "dates: ";

// The reader cuts the text at line ends and at ';', so either within a value would split it: "A;
// B" is written "A, B" and stays so when read. A '=' may stay, as only a field's first one divides
// it.
std::string plain(std::string v) {
  for (char& c : v)
    if (c == ';' || c == '\n' || c == '\r') c = ',';
  return v;
}

}  // namespace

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
    // The separator depends on what has been written, not on the place in the list, since empty
    // values are skipped: without a name the line begins with the next field that has a value.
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

std::optional<GlacierRecord> read_glacier_line(const std::string& summary) {
  std::istringstream in(summary);
  std::optional<GlacierRecord> g;
  // Gathered apart from g, because a glacier line starts a fresh record and may come after the
  // dates. They are joined at the end; without a glacier line they are dropped.
  std::vector<YearDates> dates;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(kDatesPrefix, 0) == 0) {
      // Each "YEAR BEGIN END"; one that is not is passed over.
      std::istringstream each(line.substr(std::string(kDatesPrefix).size()));
      for (std::string item; std::getline(each, item, ';');) {
        std::istringstream f(item);
        YearDates d;
        // Extraction skips the blank left after ';'. The dates are checked for their length of 8
        // only, not for being digits.
        if (f >> d.year >> d.begin >> d.end && d.begin.size() == 8 && d.end.size() == 8) dates.push_back(d);
      }
      continue;
    }
    if (line.rfind(kGlacierPrefix, 0) != 0) continue;
    g = GlacierRecord{};
    std::istringstream fields(line.substr(std::string(kGlacierPrefix).size()));
    for (std::string field; std::getline(fields, field, ';');) {
      // For " WGMS_ID=290" start is 1 and eq is 8, which gives the key "WGMS_ID" and the value
      // "290".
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

std::string files_line(const std::vector<RecordedFile>& files) {
  std::string line = kPrefix;
  for (size_t k = 0; k < files.size(); ++k)
    line += (k ? ", " : "") + files[k].name + " " + std::to_string(files[k].bytes) + " " + files[k].checksum;
  return line + "\n";
}

std::vector<RecordedFile> read_files_line(const std::string& summary) {
  std::istringstream in(summary);
  std::string line, last;
  // Each match overwrites last. Without one it stays empty, the loop below finds no entry and the
  // result is empty.
  while (std::getline(in, line))
    if (line.rfind(kPrefix, 0) == 0) last = line.substr(std::string(kPrefix).size());
  std::vector<RecordedFile> files;
  std::istringstream entries(last);
  for (std::string entry; std::getline(entries, entry, ',');) {
    std::istringstream e(entry);
    RecordedFile f;
    // Name, size and checksum are parted by blanks and entries by commas, so a recorded name must
    // hold neither. An entry short of one of the three is skipped.
    if (e >> f.name >> f.bytes >> f.checksum) files.push_back(f);
  }
  return files;
}

}  // namespace formats
