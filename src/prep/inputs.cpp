// mbprep's inputs gathered once.
#include "prep/inputs.h"

#include "prep/meta.h"
#include "textio/error.h"
#include "textio/text_file.h"

namespace prep {

PrepInputs gather_inputs(CommandLine& c, const std::optional<std::string>& table_text,
                         const std::function<void(const std::string&)>& progress) {
  read_meta_file(c);
  PrepInputs in;
  in.maps = dem_of(c, progress);
  if (c.table_file.empty()) return in;
  // The text given (the Python package's) read in place, not copied.
  if (table_text) {
    in.table = read_table_text(*table_text, c.table_name);
    return in;
  }
  auto text = [&] {
    if (c.table_file != "-") return textio::read_text_file(c.table_file);
    try {
      return textio::read_text_file("/dev/stdin");
    } catch (const textio::Error& e) {
      throw textio::Error(c.table_name, e.line(), e.what());
    }
  };
  in.table = read_table_text(text(), c.table_name);
  return in;
}

}  // namespace prep
