// mbprep --meta FILE: what the database's tables need that a stake table
// does not hold, a line "key: value" each (blank lines and lines starting
// with '#' passed over):
//   name          the glacier's name in the database (default: the table's)
//   investigator  INVESTIGATOR
//   agency        SPONS_AGENCY
//   reference     REFERENCE
//   remarks       REMARKS, in place of those made from the run
//   time_system   TIME_SYSTEM of the balance years (as the database spells it)
// Carried into mbprep's summary (its glacier record) and from there into
// every database table mbstat writes.
#pragma once

#include <string>

namespace prep {

struct Meta {
  std::string name, investigator, agency, reference, remarks, time_system;
};

// Throws textio::Error naming the file and line of a line without ':', an
// unknown key, a key given twice or a value that is empty.
Meta read_meta(const std::string& text, const std::string& file);

struct CommandLine;
// Reads the file --meta names into c.options.meta, where one is named.
// Throws textio::Error as read_meta does, or where the file cannot be read.
void read_meta_file(CommandLine& c);

}  // namespace prep
