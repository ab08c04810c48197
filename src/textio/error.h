// The one error type for bad input and failed file operations. It is raised
// where the fault is found and carries what a diagnostic needs: the file (or
// "standard input"), the 1-based line when there is one, and the problem in
// plain words. The process entry turns it into "prog: file:line: message".
#pragma once

#include <stdexcept>
#include <string>

namespace textio {

class Error : public std::runtime_error {
 public:
  Error(std::string file, long line, const std::string& message)
      : std::runtime_error(message), file_(std::move(file)), line_(line) {}
  Error(std::string file, const std::string& message) : Error(std::move(file), 0, message) {}

  const std::string& file() const { return file_; }
  long line() const { return line_; }  // 0 when the fault is not on one line

 private:
  std::string file_;
  long line_;
};

// "prog: file:line: message" (or "prog: file: message" without a line).
std::string diagnostic(const std::string& program, const Error& e);

// Text quoted for a diagnostic: quotes, backslashes and control bytes escaped, cut after a few dozen
// characters so that a megabyte token does not flood the terminal.
std::string quoted(std::string_view text);

// strerror(errno) as a string, for "cannot open it (...)" messages.
std::string errno_text(int err);

}  // namespace textio
