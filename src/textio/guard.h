// The one way a program's entry turns a failure into a message and an exit
// status: bad input and failed file operations (Error) give their located
// diagnostic, running out of memory and anything unforeseen a plain line;
// each gives exit status 1.
#pragma once

#include <new>
#include <ostream>
#include <string>

#include "textio/error.h"

namespace textio {

template <class Body>
int guarded(const std::string& program, std::ostream& err, Body body) {
  try {
    body();
    return 0;
  } catch (const Error& e) {
    err << diagnostic(program, e) << '\n';
  } catch (const std::bad_alloc&) {
    err << program << ": out of memory\n";
  } catch (const std::exception& e) {
    err << program << ": internal error: " << e.what() << '\n';
  }
  return 1;
}

}  // namespace textio
