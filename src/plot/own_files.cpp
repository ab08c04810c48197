// Writing outputs over nothing but mbplot's own files.
#include "plot/own_files.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <system_error>

#include "textio/atomic_file.h"
#include "textio/checksum.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace plot {

namespace {

namespace fs = std::filesystem;

const char* const kHeader =
    "# Files mbplot wrote here (name, bytes, FNV-1a checksum); it replaces one only as written.";

std::string entry(const std::string& name, const std::string& contents) {
  return name + " " + std::to_string(contents.size()) + " " + textio::fnv1a_bytes(contents);
}

// The list's entries by name; an empty map where there is none, or where
// the file is not mbplot's list (it is then a file in the way like any other).
std::map<std::string, std::string> read_list(const fs::path& file, bool& foreign) {
  std::map<std::string, std::string> out;
  foreign = false;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return out;
  std::istringstream in(textio::read_text_file(file.string()));
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    foreign = true;
    return out;
  }
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) out[line.substr(0, space)] = line;
  }
  return out;
}

// The entry of the file now on disk under name, or "" where there is no
// such file (or something else, a directory, has the name).
std::string on_disk(const fs::path& path, const std::string& name) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return "";
  return entry(name, textio::read_text_file(path.string()));
}

}  // namespace

void write_own_files(const fs::path& dir, const std::vector<NamedOutput>& outputs, bool force) {
  textio::create_output_directory(dir);
  bool foreign_list = false;
  const std::map<std::string, std::string> listed = read_list(dir / kOwnList, foreign_list);
  std::string in_the_way;
  auto refuse = [&](const std::string& name) {
    in_the_way += (in_the_way.empty() ? "" : ", ") + (dir / name).string();
  };
  if (foreign_list) refuse(kOwnList);
  std::error_code ec;
  for (const NamedOutput& o : outputs) {
    const fs::path path = dir / o.name;
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    const auto it = listed.find(o.name);
    const bool ours = it != listed.end() && on_disk(path, o.name) == it->second;
    if (!ours) refuse(o.name);
  }
  if (!in_the_way.empty() && !force)
    throw textio::Error(in_the_way,
                        "not written by mbplot, or changed since (a run of mbplot killed while it wrote its files "
                        "leaves them so); --force replaces it, or choose --out");

  // The new list: this run's files. An earlier run's that this one does not
  // write again (the altitude model's figures after a free fit, say) go
  // before the new ones are in place, where they are still as written; one
  // changed since is the user's now, and is neither removed nor listed.
  std::map<std::string, std::string> list;
  for (const NamedOutput& o : outputs) list[o.name] = entry(o.name, o.contents);
  for (const auto& [name, line] : listed)
    if (!list.count(name) && name.find('/') == std::string::npos && name != kOwnList &&
        on_disk(dir / name, name) == line && !fs::remove(dir / name, ec) && ec)
      throw textio::Error((dir / name).string(), "cannot remove it, a file of mbplot's earlier run (" + ec.message() + ")");
  std::string text = std::string(kHeader) + "\n";
  for (const auto& kv : list) text += kv.second + "\n";

  std::vector<textio::OutputFile> files;
  for (const NamedOutput& o : outputs) files.push_back(textio::output_file(dir, o.name, o.contents));
  files.push_back(textio::output_file(dir, kOwnList, text));
  textio::write_files_atomically(files);
}

}  // namespace plot
