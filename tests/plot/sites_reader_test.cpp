// The stake ids of each point, from mbprep's sites.csv: of these points only.
#include "plot/sites_reader.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

// The ids come back in site order, one string a site: the quoted "A1 A2" stays a single entry. The
// second table has one row where two points are asked for, and the message is compared whole, so
// rewording it breaks this test.
TEST(SitesReader, StakeIdsOfThesePointsOnly) {
  TempDir dir;
  const std::string head = "site,point_ids,x,y,z,readings,max_distance,max_height_difference\n";
  dir.write("sites.csv", head + "1,\"A1 A2\",0,0,0,2,1,1\n2,B,0,0,0,1,0,0\n");
  EXPECT_EQ(plot::read_stake_ids(dir / "sites.csv", 2), (std::vector<std::string>{"A1 A2", "B"}));
  dir.write("sites.csv", head + "1,A,0,0,0,1,0,0\n");
  try {
    plot::read_stake_ids(dir / "sites.csv", 2);
    ADD_FAILURE() << "one site for two points";
  } catch (const textio::Error& e) {
    EXPECT_EQ(std::string(e.what()), "does not list these 2 points");
  }
}

}  // namespace
