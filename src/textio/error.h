// The one error type for bad input and failed file operations. It is raised
// where the fault is found and carries what a diagnostic needs: the file (or
// "standard input"), the 1-based line when there is one, and the problem in
// plain words. The process entry turns it into "prog: file:line: message".
// Beside it, the few words every tool's messages share.
#pragma once

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace textio {

class Error : public std::runtime_error {
 public:
  Error(std::string file, long line, const std::string& message)
      : std::runtime_error(message), file_(std::move(file)), line_(line) {}
  Error(std::string file, const std::string& message) : Error(std::move(file), 0, message) {}

  const std::string& file() const { return file_; }
  long line() const { return line_; }  // 0 when the fault is not on one line

  // Where on the line, where the fault is in one column: a table's column
  // by its name (column), or a value's place in a record of a list (position,
  // 1 the first; 0 none). The message names it too; these are for callers
  // that take it apart (the Python package). Set on the error thrown:
  //   throw Error(file, line, "balance: expected a number").with_column("balance");
  const std::string& column() const { return column_; }
  int position() const { return position_; }
  Error with_column(std::string name) && {
    column_ = std::move(name);
    return std::move(*this);
  }
  Error with_position(int position) && {
    position_ = position;
    return std::move(*this);
  }

 private:
  std::string file_;
  long line_;
  std::string column_;
  int position_ = 0;
};

// "prog: file:line: message" (or "prog: file: message" without a line).
std::string diagnostic(const std::string& program, const Error& e);

// Text quoted for a diagnostic: quotes, backslashes and control bytes escaped, cut after a few dozen
// characters so that a megabyte token does not flood the terminal.
std::string quoted(std::string_view text);

// strerror(errno) as a string, for "cannot open it (...)" messages.
std::string errno_text(int err);

// "program: text" and a line end on err: the form of every note, warning and
// diagnostic a tool writes.
void say(std::ostream& err, std::string_view program, std::string_view text);

// "3 years", "1 year": a count with its noun, `space` between the two.
std::string count_of(size_t n, const char* one, const char* many, const char* space = " ");

}  // namespace textio
