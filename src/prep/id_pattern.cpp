// RE2, quiet (its errors are reported by the caller, not logged).
#include "prep/id_pattern.h"

#include <re2/re2.h>

namespace prep {

// A bad pattern leaves the object unmade, as both checks throw before re_ is set.
IdPattern::IdPattern(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_shared<RE2>(pattern, options);
  if (!re->ok()) throw std::invalid_argument(re->error());
  if (re->NumberOfCapturingGroups() < 1) throw std::invalid_argument("it has no group, (...), to name the family");
  re_ = std::move(re);
}

std::optional<std::string> IdPattern::family(const std::string& id) const {
  re2::StringPiece group;
  // With (a)|b on "b" the group takes no part and its data is null; an empty match has data and
  // gives "".
  if (!RE2::PartialMatch(id, *re_, &group) || group.data() == nullptr) return std::nullopt;
  return std::string(group.data(), group.size());
}

}  // namespace prep
