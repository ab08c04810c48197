// The glaciers of a stake table run one after another through the chain,
// several at once: mbprep into the glacier's folder, then mbfit, mbstat and
// mbplot there. Each step is the tool of that name beside mbrun, run as a
// process of its own (no shell: its arguments are passed as they are), its
// standard output and error kept in the folder's "mbrun.log". The table is
// read once, by mbrun: mbprep is handed its text on standard input, so that
// a pipe works and a table edited during a run changes no glacier's inputs.
//
// A glacier's folder belongs to its identity (its id, else its name:
// "mbrun-glacier.txt"), so that two glaciers never share one, whatever the
// case of their names or how a table is split over runs: a folder named
// from the glacier is taken where it is free or already its own, else the
// next of "-2", "-3", ... The folders are claimed under a lock of the output
// folder, and each run holds a lock of its folder ("mbrun.lock"), so that
// runs at once wait for each other rather than mix their files.
//
// A glacier's folder records the run that made it ("mbrun-record.txt": the
// checksum of the glacier's rows of the table, the steps' options, and the
// size and checksum of every file an option names) and how it ended
// ("mbrun-status.txt": "ok", the step that failed and its last message, or
// "not finished" where mbrun was stopped). A folder whose record is this
// run's and that ended ok is skipped; one of another run is replaced only
// with force.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "prep/readings.h"
#include "run/command_line.h"
#include "run/maps.h"

namespace run {

// The files of a glacier's folder that are mbrun's own.
inline constexpr const char* kLog = "mbrun.log";
inline constexpr const char* kRecord = "mbrun-record.txt";
inline constexpr const char* kStatus = "mbrun-status.txt";
inline constexpr const char* kIdentity = "mbrun-glacier.txt";
inline constexpr const char* kLock = "mbrun.lock";  // also of the output folder

struct Glacier {
  std::string key;       // the table's id of it, else its name: what mbprep's --glacier takes
  std::string name;      // where the table has one
  bool by_name = false;  // the table gives it no id
  std::string folder;    // within the output folder
  // Where no row of it can be read: the first of them, "line N: what".
  std::string unreadable;

  // "id 290" or "name Storbreen": what its folder belongs to.
  std::string identity() const;
};

// The identity of a glacier of key `key`: "name KEY" where the table gives
// it no id, else "id KEY".
std::string identity_of(const std::string& key, bool by_name);

// The value of the line "NAME: value" of a run's record (kRecord's text);
// "" where it has none.
std::string record_field(const std::string& record, const std::string& name);

// The glaciers of the table in order of key (those with no readable row
// among them, with the first bad one), or those chosen, each by the rule
// of prep::glaciers_named. Throws textio::Error naming the table where a
// chosen one is not in it.
std::vector<Glacier> glaciers_of(const prep::Table& table, const std::vector<std::string>& chosen,
                                 const std::string& file);

// A folder name from a glacier's name or id: letters, digits, '-' and '_'
// kept, everything else (path separators, dots, spaces, other bytes) a '_',
// no leading '_' or '-', never empty.
std::string folder_name(const std::string& text);

// The folder of a balance code's run of a glacier whose folder is
// glacier_folder: that folder itself for the annual balance (and the
// seasons together), else the
// folder of the code's name ("winter", "summer", "index") inside it.
std::filesystem::path code_folder(const std::filesystem::path& glacier_folder, const std::string& code);

// The code of a job of the seasons fitted together (mbrun --seasons): in
// the glacier's folder, a seasons layout.
inline constexpr const char* kSeasonsCode = "seasons";

// The folder of a job's report (resul, plot/) and its stat/ tables: the
// job's folder, or of the seasons its annual folder (else the first season
// the layout has).
std::filesystem::path page_folder(const std::filesystem::path& glacier_folder, const std::string& code);

// Gives each glacier its folder within out (created, with the glacier's
// identity in it): the folder of its name where that is free or its own,
// else the first of "-2", "-3", ... that is. A folder that mbrun did not
// make is taken as free (the run then refuses it without force), one of an
// earlier version of mbrun as its record's glacier's. Holds out's lock
// while it looks. Throws textio::Error where a folder cannot be made.
void claim_folders(const std::filesystem::path& out, std::vector<Glacier>& glaciers);

// A lock of a folder (the file kLock in it, flock'ed) held while it lives.
// The constructor waits for another process's lock to go, calling
// on_wait once first where it has to; throws textio::Error where the lock
// file cannot be made. On a file system that takes no locks it holds none,
// and says so once on standard error.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir, const std::function<void()>& on_wait = {});
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// The checksum of each glacier's rows of the table (their fields as read),
// by identity: what decides whether a glacier's inputs changed.
std::map<std::string, std::string> row_checksums(const std::string& text, const prep::Table& table,
                                                 const std::string& file);

struct Outcome {
  enum class Status { done, skipped, failed, stopped } status = Status::done;
  std::string step;     // that failed, or during which mbrun was stopped (empty: stopped before the job began)
  std::string message;  // its last diagnostic, why it was skipped or when it was stopped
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
  // With --hypsometries or --maps: the glacier's own map (maps->none()
  // where it has none).
  std::optional<GlacierMaps> maps;
};

// What every job of a run shares: the table's text (handed to mbprep) and
// the record of the files the steps' options name.
struct Shared {
  const Tools& tools;
  const CommandLine& c;
  const std::string& table_text;
  std::string inputs;  // "input PATH: size N, checksum C" a line each
  std::function<void(const std::string&)> say;  // a note for the console, from any thread
};

// "input PATH: ..." lines of the files the steps' options name (a DEM, an
// outline, a hypsometry), by size and checksum (by size and time of change
// beyond kWholeChecksum bytes). Throws textio::Error naming one that cannot
// be read.
inline constexpr long long kWholeChecksum = 256ll << 20;
std::string input_record(const CommandLine& c);

// A glacier's own hypsometry in dir (mbrun --hypsometries): dir/<id>.csv,
// else dir/<name>.csv, the id or name as the table spells it (each
// character that is no letter, digit, '-' or '_' a '_': never a path), or
// as its folder is named; none where none is there.
std::optional<std::filesystem::path> hypsometry_of(const std::filesystem::path& dir, const Glacier& g);

// The same as a glacier's map, absent saying which files were sought.
GlacierMaps maps_in_folder(const std::filesystem::path& dir, const Glacier& g);

// Each glacier's map from the table of --maps (maps_of_glaciers over every
// glacier of the stake table), in the order of chosen; the rows naming no
// glacier of the table in unused. Throws textio::Error as maps_of_glaciers.
std::vector<GlacierMaps> maps_from_table(const MapsTable& maps, const std::vector<Glacier>& all,
                                         const std::vector<Glacier>& chosen, std::vector<std::string>& unused);

// Runs the chain of one job. Never throws for a failing step: the outcome
// says which and why; a job begun after stop_steps() ends stopped.
Outcome run_job(const Job& job, const Shared& shared);

// A command run in dir with its standard output and error appended to log,
// and input (where given) on its standard input: its exit status (128 + the
// signal where one ended it; 127 where it could not be started).
int run_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                const std::filesystem::path& log, const std::string* input = nullptr);

// Sends sig to every step running and lets no other start: for mbrun's
// SIGTERM, SIGINT and SIGHUP. stop_signal() is the signal, or 0.
void stop_steps(int sig);
int stop_signal();

}  // namespace run
