// mbplot-files.txt: mbplot replaces only the files it wrote.
#include <gtest/gtest.h>

#include <functional>

#include "plot/own_files.h"
#include "support/temp_dir.h"
#include "textio/error.h"

namespace {

using testing_support::TempDir;

TEST(OwnFiles, ReplacesOnlyWhatItWrote) {
  TempDir dir;
  const std::filesystem::path d = dir.path();
  // The version is appended to each file's letter, so files("2") gives a.svg the text "a2" and
  // b.svg "b2", and a read shows which run wrote it.
  auto files = [&](const std::string& v) {
    return std::vector<plot::NamedOutput>{{"a.svg", "a" + v}, {"b.svg", "b" + v}};
  };
  plot::write_own_files(d, files("1"), false);
  EXPECT_EQ(dir.read("a.svg"), "a1");
  plot::write_own_files(d, files("2"), false);  // its own: replaced
  EXPECT_EQ(dir.read("b.svg"), "b2");

  struct Case {
    const char* what;
    std::function<void()> spoil;
  };
  // The lambdas hold dir and d by reference, so each spoils the directory at d, not the fresh one
  // made in the loop.
  const std::vector<Case> cases = {
      {"edited since", [&] { dir.write("b.svg", "edited"); }},
      {"someone else's",
       [&] {
         std::filesystem::remove(d / plot::kOwnList);
         dir.write("c.svg", "mine");
       }},
      {"a directory", [&] { std::filesystem::create_directory(d / "b.svg"); }},
      {"a list not mbplot's", [&] { dir.write(plot::kOwnList, "my notes\n"); }},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    plot::write_own_files(fresh.path(), files("1"), false);
    // Each case starts from an untouched first run, list included, copied over whatever the
    // previous case left in d.
    std::filesystem::remove_all(d);
    std::filesystem::create_directory(d);
    std::filesystem::copy(fresh.path(), d, std::filesystem::copy_options::recursive);
    // The name must be free before spoil() can make a directory of it.
    if (std::string(c.what) == "a directory") std::filesystem::remove(d / "b.svg");
    c.spoil();
    std::vector<plot::NamedOutput> out = files("3");
    out.push_back({"c.svg", "c3"});
    try {
      plot::write_own_files(d, out, false);
      ADD_FAILURE() << c.what << ": written";
    } catch (const textio::Error& e) {
      EXPECT_NE(std::string(e.what()).find("not written by mbplot"), std::string::npos) << c.what;
    }
    // a.svg comes first in out and is itself unspoiled, so finding "a1" rather than "a3" shows
    // that the refusal came before the first write.
    EXPECT_EQ(dir.read("a.svg"), "a1") << c.what;  // nothing written
    if (std::string(c.what) != "a directory") {
      plot::write_own_files(d, out, true);  // --force
      EXPECT_EQ(dir.read("c.svg"), "c3") << c.what;
    }
  }
}

// A run that draws fewer files (a free fit after the altitude model) leaves
// none of the earlier run's beside its own, but for one changed since.
TEST(OwnFiles, AnEarlierRunsFilesGo) {
  TempDir dir;
  plot::write_own_files(dir.path(), {{"years.svg", "1"}, {"ela.svg", "1"}, {"glacier.svg", "1"}}, false);
  dir.write("glacier.svg", "kept");
  // This succeeds without force although glacier.svg was edited, as the new run does not write
  // that name.
  plot::write_own_files(dir.path(), {{"years.svg", "2"}}, false);
  EXPECT_EQ(dir.read("years.svg"), "2");
  EXPECT_FALSE(dir.exists("ela.svg"));
  EXPECT_EQ(dir.read("glacier.svg"), "kept");
  const std::string list = dir.read(plot::kOwnList);
  EXPECT_NE(list.find("years.svg "), std::string::npos);
  EXPECT_EQ(list.find("ela.svg"), std::string::npos);
  // The edited file stays on disk but leaves the list, so it no longer counts as mbplot's own.
  EXPECT_EQ(list.find("glacier.svg"), std::string::npos);
}

}  // namespace
