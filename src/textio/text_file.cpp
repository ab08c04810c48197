// Whole files.
#include "textio/text_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "textio/error.h"

namespace textio {

// Reads the file in binary, so line ends stay as stored; the variant below wraps this call and
// turns its Error into an empty string.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // Tested apart because some platforms let a directory be opened as a stream.
  const bool directory = std::filesystem::is_directory(path, ec);
  if (!in || directory) throw Error(path, "cannot open it (" + errno_text(directory ? EISDIR : errno) + ")");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Error(path, "cannot read it");
  return text.str();
}

std::string read_text_file_or_empty(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const Error&) {
    return "";
  }
}

}  // namespace textio
