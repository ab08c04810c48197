// Grouping the readings of a glacier into measurement sites, the points of
// the model run. Stakes melt out and are re-drilled under new ids near the
// old ones, so a site may hold several stake ids; how they are joined is the
// user's choice:
//   position     a reading joins the nearest site whose running median
//                position is within the radius, whatever its id
//   id           each stake id is a site of its own
//   position+id  as position, but only among stakes of one family: the id
//                with its trailing digits removed ("N5974" -> "N"), or the
//                first group of a regular expression the user gives
// Readings are taken by year, then id, so the result does not depend on the
// order of the table's rows. A site search uses a grid of cells the size of
// the radius, so it costs the same whatever the number of sites.
#pragma once

#include <utility>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "prep/id_pattern.h"
#include "prep/readings.h"

namespace prep {

enum class Grouping { position, id, position_and_id };
inline constexpr std::pair<const char*, Grouping> kGroupingNames[] = {
    {"position", Grouping::position}, {"id", Grouping::id}, {"position+id", Grouping::position_and_id}};

// A reading on its way into a site: its position projected, in metres.
struct Placed {
  const Reading* r;
  double lat = 0, lon = 0;
  double x = 0, y = 0;
};

// The readings of a measure in the order they joined. Nearly every measure
// has one, held in place: a list is made only for a second.
class PlacedList {
 public:
  using const_iterator = const Placed* const*;

  void push_back(const Placed* p) {
    if (!more_ && !one_) {
      one_ = p;
      return;
    }
    if (!more_) more_ = std::make_unique<std::vector<const Placed*>>(1, one_);
    more_->push_back(p);
  }
  // Removes the readings pred holds for, keeping the others' order.
  template <class Pred>
  void erase_if(Pred pred) {
    if (!more_) {
      if (one_ && pred(one_)) one_ = nullptr;
      return;
    }
    std::erase_if(*more_, pred);
    if (more_->size() <= 1) {
      one_ = more_->empty() ? nullptr : more_->front();
      more_.reset();
    }
  }
  const_iterator begin() const { return more_ ? more_->data() : &one_; }
  const_iterator end() const { return more_ ? more_->data() + more_->size() : &one_ + (one_ ? 1 : 0); }
  size_t size() const { return more_ ? more_->size() : one_ ? 1 : 0; }
  bool empty() const { return size() == 0; }
  const Placed* front() const { return *begin(); }

 private:
  const Placed* one_ = nullptr;                       // the one reading, where it is alone
  std::unique_ptr<std::vector<const Placed*>> more_;  // all of them, where there are two or more
};

// The readings of one site that end in one year (and, where the seasons are
// prepared together, are of one balance code): averaged.
struct Measure {
  Code code = Code::annual;
  double sum = 0;           // of the values, m w.e.
  double variance_sum = 0;  // of the readings' uncertainties squared, where they have one
  int duration = 0;
  int count = 0;
  int with_uncertainty = 0;
  PlacedList readings;
};

struct Site {
  std::string family;
  std::vector<double> xs, ys;  // sorted, for the running median
  // By end year, in increasing order (the readings come by year); with
  // several balance codes, a year's measures of each code side by side.
  std::vector<std::pair<int, Measure>> by_year;

  // Derived from by_year by summarise(): the stake ids in the order they
  // joined, the sums of the readings' positions, the median of their
  // elevations (one elevation typed wrong moves it little), their number,
  // and their largest distance from the centre (the mean position) and
  // height difference from the median.
  std::vector<std::string> ids;
  double sx = 0, sy = 0, z_median = 0;
  int readings = 0;
  double max_distance = 0, max_height_difference = 0;

  // Where the seasons are prepared together, each season's site stands at
  // the place of the site over all its readings (x, y, z): one stake, one
  // place, in every season's inputs.
  std::optional<std::array<double, 3>> place;
  size_t origin = 0;  // and which of all the sites it is (0-based)

  double x() const { return place ? (*place)[0] : sx / readings; }
  double y() const { return place ? (*place)[1] : sy / readings; }
  double z() const { return place ? (*place)[2] : z_median; }
};

struct Grouped {
  std::vector<Site> sites;
  size_t averaged = 0;  // readings averaged with another of their site and year
  // Readings left out: another reading of their site ending that year lasts
  // other_duration years, not as many as they do.
  struct Collision {
    const Placed* reading;
    int other_duration;
  };
  std::vector<Collision> collisions;
};

// The family of a stake id.
std::string id_family(const std::string& id, const std::optional<IdPattern>& pattern);

// Sets a site's ids, centre, count and spread from its readings; after a
// measure is taken out, again.
void summarise(Site& s);

// Takes placed by year, then id, and groups it. Readings of one site and
// year but of different balance codes are separate measures.
Grouped group_sites(const std::vector<Placed>& placed, Grouping grouping, double radius,
                    const std::optional<IdPattern>& pattern);

}  // namespace prep
