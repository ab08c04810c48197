// Reading the parameter file; the altitude normalisation factor.
#include "model/params.h"

#include <charconv>
#include <string>

#include "textio/number_text.h"
#include "model/observations.h"
#include "model/rules.h"

namespace model {

namespace {

// Reads the six parameter records into State, writes the same layout as text, and turns an
// altitude into its normalisation factor. Each record goes through one helper that throws when the
// file ends or a value is bad, so the reader just lists its targets in file order. Reader and
// writer have to change together, since record order, quoting and the name limit are common to
// both. The table below starts with an empty entry so that record 1 is index 1.
const char* const kRecordNames[] = {
    "",
    "the altitude polynomial c0 c1 c2 and its divisor",
    "two values passed over",
    "three values passed over",
    "a name passed over",
    "the first year label",
    "the number of year columns",
};

textio::ReadResult read_record(textio::ListReader& reader, int record, std::span<const textio::Item> items) {
  textio::ReadResult r = reader.read(items);
  const std::string name = std::string("record ") + std::to_string(record) + " (" + kRecordNames[record] + ")";
  // Tested before the general message: a file with CR line ends only reads as one line and runs
  // out of records early, so the missing record would be the wrong thing to report.
  if (r.status == textio::ReadStatus::end && reader.cr_line_ends())
    throw textio::Error(reader.name(), 1, cr_line_ends_text());
  if (r.status == textio::ReadStatus::end) {
    std::string where = r.item == 0 ? "before " + name
                                    : "inside " + name + ", after " + std::to_string(r.item) + " of its " +
                                          std::to_string(items.size()) + " values";
    throw textio::Error(reader.name(), "the file ends " + where + "; it needs 6 records");
  }
  if (r.status == textio::ReadStatus::error) {
    std::string context = "record " + std::to_string(record);
    if (items.size() > 1) context += ", value " + std::to_string(r.item);
    throw textio::read_error(reader, r, context);
  }
  return r;
}

// A coefficient to six decimals where that reads back as the same double
// ("1.0", "0.0012"), else in full ("3e-07"): a small c2 is never rounded
// away.
std::string coefficient_text(double v) {
  // Tries the short form and keeps it only if it parses back to v. 3e-07 cut to six decimals reads
  // back as 0, so it is written in full.
  std::string text = textio::trimmed_text(v, 6, 1);
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  return back == v ? text : textio::number_text(v);
}

}  // namespace

std::string params_text(const std::array<double, 4>& norm, const std::string& name, int first_year, int ncol) {
  std::string quoted = "'";
  for (char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  std::string text;
  for (size_t k = 0; k < norm.size(); ++k) {
    if (k) text += ' ';
    text += coefficient_text(norm[k]);
  }
  return text + "\n0.0 0.0\n0.0 0.0 0.0\n" + quoted + "\n" + std::to_string(first_year) + "\n" +
         std::to_string(ncol) + "\n";
}

bool name_fits_record(const std::string& name) {
  // Starts at 2 for the enclosing quotes and counts an inner quote twice, as params_text doubles
  // it: a'b counts 6.
  size_t quoted = 2;
  for (char c : name) quoted += c == '\'' ? 2 : 1;
  return quoted <= textio::kMaxValue && name.find_first_of("\r\n") == std::string::npos;
}

void read_params(textio::ListReader& reader, State& s) {
  using textio::Item;
  double skip2[2] = {}, skip3[3] = {};
  std::string name(textio::kMaxValue, ' ');
  int32_t first_year = 0;

  const Item r1[] = {Item::real(s.c0), Item::real(s.c1), Item::real(s.c2), Item::real(s.cnorm)};
  read_record(reader, 1, r1);
  const Item r2[] = {Item::real(skip2[0]), Item::real(skip2[1])};
  read_record(reader, 2, r2);
  const Item r3[] = {Item::real(skip3[0]), Item::real(skip3[1]), Item::real(skip3[2])};
  read_record(reader, 3, r3);
  // Read whole (no value is longer), kept as the run keeps it: 14 characters.
  const Item r4[] = {Item::text(name, name.size())};
  read_record(reader, 4, r4);
  // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
  // empty.
  s.full_name = name.substr(0, name.find_last_not_of(' ') + 1);
  const std::string kept = name.substr(0, 14);
  // Trimmed again because the cut at 14 characters can fall just after a blank inside the name.
  s.name = kept.substr(0, kept.find_last_not_of(' ') + 1);
  const Item r5[] = {Item::integer(first_year)};
  read_record(reader, 5, r5);
  const Item r6[] = {Item::integer(s.ncol)};
  const long line6 = read_record(reader, 6, r6).first_line;

  // Has to come before the resize, as ncol sizes annee here and the row buffers when the
  // observations are read.
  if (s.ncol < 1 || s.ncol > kMaxYears)
    throw textio::Error(reader.name(), line6,
                        "record 6: the number of year columns is " + std::to_string(s.ncol) + "; it must be 1 to " +
                            std::to_string(kMaxYears));
  s.annee.resize(s.ncol);
  // The slot exists only after the resize. The observation file's year record replaces this label
  // if it fills its first item.
  s.annee(1) = first_year;
}

double znorm(const State& s, float z) {
  if (has_fixed_factor(z)) return static_cast<double>(kFixedFactor) / s.cnorm;
  const double zz = z;
  // Widening z first makes z * z a double product. Keep the grouping, as another order of the sums
  // can change the last bits of the factor.
  return (((zz * s.c1) + s.c0) + ((zz * zz) * s.c2)) / s.cnorm;
}

}  // namespace model
