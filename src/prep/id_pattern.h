// A regular expression whose first group names the family of a stake id
// (mbprep --id-pattern). Matched by RE2, in time linear in the id and with
// bounded memory, so that no id, however long, can hang or overflow the
// matcher. The syntax is RE2's (Perl-like, without back-references or
// look-around); a pattern is searched for anywhere in the id, leftmost
// first, as a search of ECMAScript's or Perl's would.
//
// Copies share one compiled expression, which is never changed after it is
// made, so that copies may be used on several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace re2 {
class RE2;
}

namespace prep {

class IdPattern {
 public:
  // Throws std::invalid_argument, with RE2's reason, on a pattern that does
  // not compile or has no group.
  explicit IdPattern(const std::string& pattern);

  // The first group's text where the pattern matches and the group takes
  // part; otherwise nothing.
  std::optional<std::string> family(const std::string& id) const;

 private:
  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace prep
