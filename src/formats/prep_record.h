// The record mbprep keeps of the set it wrote, as the last line of
// "mbprep-summary.txt":
//   files: input1.txt 123 0123456789abcdef, massbaln 4567 fedcba9876543210, ...
// (name, bytes, checksum of textio/checksum.h). mbprep writes that file last
// of its set, so after a crash in the middle of the set (SIGKILL, a power
// cut) the record still describes the earlier set, and a pair of inputs of
// which one is new and one old shows against it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace formats {

inline constexpr const char* kPrepSummary = "mbprep-summary.txt";

struct RecordedFile {
  std::string name;
  size_t bytes = 0;
  std::string checksum;
};

// The record's line for these files, with its line end.
std::string files_line(const std::vector<RecordedFile>& files);

// The files of the record in a summary's text; empty where it has none.
std::vector<RecordedFile> read_files_line(const std::string& summary);

// The glacier the inputs are of, as the stake table names it, in a line of
// the summary:
//   glacier: NAME=NIGARDSBREEN; WGMS_ID=290; POLITICAL_UNIT=NO; BALANCE_CODE=BA
// (fields the table lacks are left out; ';' and line breaks in a value are
// written as ','). mbstat carries it into the database's tables.
// With mbprep --meta also INVESTIGATOR, SPONS_AGENCY, REFERENCE, REMARKS
// and TIME_SYSTEM, for the database's tables.
// And each balance year's dates, in a line of its own,
//   dates: 2001 20001001 20010930; 2002 20011001 20020930
// the middle begin and end date (YYYYMMDD; of two, the earlier) of its
// readings of that code that give both, each known to the day.
struct YearDates {
  int year = 0;
  std::string begin, end;  // YYYYMMDD
  std::string end_winter;  // the seasons' (of a winter folder's end), where known; not in the line
};
struct GlacierRecord {
  std::string name, wgms_id, political_unit, balance_code;
  std::string investigator, agency, reference, remarks, time_system;
  std::vector<YearDates> dates;  // by year, in order
  const YearDates* dates_of(int year) const {
    for (const YearDates& d : dates)
      if (d.year == year) return &d;
    return nullptr;
  }
};
// Whether a balance code of mbprep's summary is the annual balance's: BA,
// or none known (inputs made by hand).
inline bool is_annual(const std::string& balance_code) {
  return balance_code != "BW" && balance_code != "BS" && balance_code != "IN";
}

std::string glacier_line(const GlacierRecord& g);
// The record in a summary's text; nothing where it has none.
std::optional<GlacierRecord> read_glacier_line(const std::string& summary);

}  // namespace formats
