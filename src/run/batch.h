// The glaciers of a stake table run one after another through the chain,
// several at once: mbprep into the glacier's folder, then mbfit, mbstat and
// mbplot there. Each step is the tool of that name beside mbrun, run as a
// process of its own (no shell: its arguments are passed as they are), its
// standard output and error kept in the folder's "mbrun.log".
//
// A glacier's folder records the run that made it ("mbrun-record.txt": the
// checksum of the glacier's rows of the table and the steps' options) and
// how it ended ("mbrun-status.txt": "ok", or the step that failed and its
// last message). A folder whose record is this run's is skipped; one of
// another run is replaced only with force.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "prep/readings.h"
#include "run/command_line.h"

namespace run {

// The files of a glacier's folder that are mbrun's own.
inline constexpr const char* kLog = "mbrun.log";
inline constexpr const char* kRecord = "mbrun-record.txt";
inline constexpr const char* kStatus = "mbrun-status.txt";

struct Glacier {
  std::string key;     // the table's id of it, else its name
  std::string name;    // where the table has one
  std::string folder;  // within the output folder: safe and unique
};

// The glaciers of the table in order of key, or those chosen (by id or name,
// in any case). Throws textio::Error naming the table where a chosen one is
// not in it.
std::vector<Glacier> glaciers_of(const prep::Table& table, const std::vector<std::string>& chosen,
                                 const std::string& file);

// A folder name from a glacier's name or id: letters, digits, '-' and '_'
// kept, everything else (path separators, dots, spaces, other bytes) a '_',
// no leading '_' or '-', never empty; names that fold to one get "-2",
// "-3" after the first.
std::string folder_name(const std::string& text);
void assign_folders(std::vector<Glacier>& glaciers);

// The checksum of each glacier's rows of the table (their fields as read),
// by key: what decides whether a glacier's inputs changed.
std::map<std::string, std::string> row_checksums(const std::string& text, const prep::Table& table,
                                                 const std::string& file);

struct Outcome {
  enum class Status { done, skipped, failed } status = Status::done;
  std::string step;     // that failed
  std::string message;  // its last line of standard error, or why it was skipped
  double seconds = 0;
};

// The tools the chain runs: their paths, found beside mbrun's own
// executable. Throws textio::Error naming a tool that is not there.
struct Tools {
  std::filesystem::path mbprep, mbfit, mbstat, mbplot;
};
Tools find_tools();

// One glacier and balance code: its folder, and what it is run with.
struct Job {
  Glacier glacier;
  std::string code;
  std::filesystem::path dir;  // its folder
  std::string rows_checksum;
};

// Runs the chain of one job. Never throws for a failing step: the outcome
// says which and why.
Outcome run_job(const Job& job, const Tools& tools, const CommandLine& c);

// A command run in dir with its standard output and error appended to log:
// its exit status (128 + the signal where one ended it; 127 where it could
// not be started).
int run_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                const std::filesystem::path& log);

}  // namespace run
