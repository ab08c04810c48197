// mbplot replaces only files it wrote itself. Beside its outputs it keeps
// "mbplot-files.txt", a list of the files it wrote there with the size and
// checksum of each as written. A file of an output's name is replaced when
// it is in that list unchanged; any other (the user's own, or one of
// mbplot's edited since) stops the run before anything is written, unless
// force is set. The outputs and the list are written all or none; the
// files of the list that a run does not write again are removed first
// (where they are still as written), so that the folder holds one run's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plot {

struct NamedOutput {
  std::string name;  // a plain file name within the directory
  std::string contents;
};

// Creates dir where it is not there. Throws textio::Error naming the files
// that would be replaced.
void write_own_files(const std::filesystem::path& dir, const std::vector<NamedOutput>& outputs, bool force);

inline constexpr const char* kOwnList = "mbplot-files.txt";
// The folder mbplot writes into, in the run's folder, by default, and its page.
inline constexpr const char* kPlotFolder = "plot";
inline constexpr const char* kReportPage = "report.html";

}  // namespace plot
