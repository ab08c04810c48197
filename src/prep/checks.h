// The checks mbprep makes of a glacier's readings before they become the
// inputs of a run: each finds readings that are probably typed wrong, and
// says why, naming the table line. What becomes of a suspect reading is the
// caller's choice (network.h: a warning, or under --strict a bad row).
//
//   year        YEAR against the end date: a reading of balance year Y ends
//               from 1 January of Y to 31 March of Y + 1
//   future      an end date after today
//   length      the dates' length against the balance code: an annual
//               reading lasts n years of 365.25 days give or take
//               kAnnualSlackDays, a seasonal one kShortestSeason to
//               kLongestSeason days; index readings are not judged
//   copy        the same stake, year and code more than once: an exact copy
//               (every field the same) or two values
//   position    farther from the median position of the stakes than
//               kNetworkReach times their median distance from it, plus
//               kNetworkMargin (a stake at the median of its readings)
//   elevation   farther from its site's median elevation than
//               kElevationReach (of a site of two readings, the later line,
//               where the two are that far apart)
// and of the projection chosen: its scale at the readings' centre off 1 by
// more than kScaleTolerance, a UTM zone whose central meridian is more than
// kMeridianReach away, northings no place on Earth has in it.
#pragma once

#include <string>
#include <vector>

#include "prep/readings.h"
#include "prep/sites.h"

namespace prep {

inline constexpr double kAnnualSlackDays = 120;
inline constexpr double kShortestSeason = 30, kLongestSeason = 300;  // days
inline constexpr double kNetworkReach = 10, kNetworkMargin = 10000;  // times, metres
inline constexpr double kElevationReach = 150;                       // metres
inline constexpr double kScaleTolerance = 0.01;
inline constexpr double kMeridianReach = 6;  // degrees

struct Suspect {
  const Reading* reading;
  std::string why;
  const Reading* copy_of = nullptr;  // an exact copy of that earlier line
  // A typing error the check is sure of (a position far outside the
  // network): a bad row whatever --strict, so that it enters neither the
  // projection's centre nor a site.
  bool sure = false;
};

// year, future, length, copy and position, on the readings of one glacier
// and code (in table order); today in days since 1970-01-01.
std::vector<Suspect> check_readings(const std::vector<const Reading*>& readings, double today);

// elevation, on the sites grouped.
std::vector<Suspect> check_elevations(const Grouped& g);

// The scale of the projection at the readings' centre (lat, lon) and its
// northings there; for a UTM zone, its central meridian. Warnings in
// words, none where all is well. Throws textio::Error naming the CRS where
// PROJ cannot project the centre at all.
std::vector<std::string> check_projection(const std::string& crs, double lat, double lon, int utm_zone);

// Days since 1970-01-01 of today, by the system's clock.
double today();

}  // namespace prep
