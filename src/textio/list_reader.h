// The free-format ("list") reader shared by every input of the system.
//
// A read asks for an ordered list of items and fills them from the text:
//  - it starts at the beginning of the next line; what the previous read left
//    on its last line is discarded;
//  - values are separated by blanks, tabs, carriage returns, a comma with
//    optional blanks around it, or the end of a line; empty lines are passed
//    over and a read continues over as many lines as it needs;
//  - a null value (nothing between two commas, a comma at the very start of
//    a read, "r*" alone) leaves its item as it was; "r*c" gives r items the
//    value c; a slash ends the read at once, later items keep their contents;
//  - text is either quoted ('...' or "...", a doubled quote standing for one,
//    continuing over lines) or a run of characters up to a blank, comma,
//    slash or line end; it is stored left-justified in its fixed-length field,
//    padded with blanks or cut.
// The forms of numbers are those of number.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/error.h"
#include "textio/line_source.h"

namespace textio {

enum class ReadStatus { done, end, error };

struct ReadResult {
  ReadStatus status = ReadStatus::done;
  long first_line = 0;  // line where the read met its first value (0 if none)
  long line = 0;        // error: line of the bad value; end: last line of the input
  int item = 0;         // error: 1-based position of the bad item; end: items reached
  std::string found;    // error: the text that could not be read
  std::string problem;  // error: what was expected, e.g. "expected an integer"
};

// One item of a read: where its value goes.
struct Item {
  enum class Kind { integer, real, real32, text };
  Kind kind;
  void* target;
  size_t length = 0;  // text items: the field length

  static Item integer(int32_t& v) { return {Kind::integer, &v}; }
  static Item real(double& v) { return {Kind::real, &v}; }
  static Item real32(float& v) { return {Kind::real32, &v}; }
  static Item text(std::string& v, size_t length = 14) { return {Kind::text, &v, length}; }
};

class ListReader {
 public:
  explicit ListReader(LineSource& source) : source_(source) {}

  ReadResult read(std::span<const Item> items);
  // Reads of items all of one kind, straight into an array. lines, when
  // given (as long as values), receives the line each value was read from
  // (0 for an item the read left as it was), for diagnostics that name the
  // line of one value of a record spread over several.
  ReadResult read(std::span<int32_t> values, std::span<long> lines = {});
  ReadResult read(std::span<double> values, std::span<long> lines = {});
  ReadResult read(std::span<float> values, std::span<long> lines = {});

  const std::string& name() const { return source_.name(); }
  bool cr_line_ends() const { return source_.cr_line_ends(); }
  long line() const { return line_no_; }  // number of the line last fetched

 private:
  template <class Target>
  ReadResult read_items(size_t count, Target& target);
  bool next_line();
  bool next_piece();  // the next piece of the current line (line_source.h)

  LineSource& source_;
  std::string_view line_;
  long line_no_ = 0;
  long piece_no_ = 0;  // pieces fetched, so that a view into an earlier one is never used
  bool exhausted_ = false;
  std::string scratch_;  // token buffers reused between values
  std::string quoted_;
};

// The error for a read that ended in error, at the bad value's line:
// "context: problem, found "text"" (without the context when it is empty).
Error read_error(const ListReader& reader, const ReadResult& r, const std::string& context);

}  // namespace textio
