// The one way a program's entry turns a failure into a message and an exit
// status: bad input and failed file operations (Error) give their located
// diagnostic, running out of memory and anything unforeseen a plain line;
// each gives exit status 1. Standard output is flushed first, so that a
// dialogue's last lines stand before the message. A normal end whose
// standard output could not all be written (a full disk, a closed pipe) is
// a failure too: "program: standard output: cannot write it (...)", status 1.
#pragma once

#include <iostream>
#include <new>
#include <ostream>
#include <string>

#include "textio/error.h"
#include "textio/usage.h"

namespace textio {

// body returns the exit status of a normal end.
// Whether everything written to standard output got there; err has the
// message where not.
bool standard_output_written(const std::string& program, std::ostream& err);

template <class Body>
int guarded(const std::string& program, std::ostream& err, Body body) {
  try {
    const int status = body();
    return standard_output_written(program, err) ? status : 1;
  } catch (const Error& e) {
    std::cout.flush();
    err << diagnostic(program, e) << '\n';
  } catch (const std::bad_alloc&) {
    say(err, program, "out of memory");
  } catch (const std::exception& e) {
    say(err, program, std::string("internal error: ") + e.what());
  }
  return 1;
}

// The same for a program with options: a UsageError prints
// "prog: message" and the usage, and gives exit status 2.
template <class Body>
int guarded(const std::string& program, const std::string& usage, std::ostream& err, Body body) {
  return guarded(program, err, [&] {
    try {
      return body();
    } catch (const UsageError& e) {
      say(err, program, e.what());
      err << usage;
      return 2;
    }
  });
}

}  // namespace textio
