// Checksums: the same whatever pieces the bytes come in, changed by any
// change, and mbplot's list's plain FNV-1a at its published values.
#include "textio/checksum.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(Checksum, PiecesChangesAndPublishedValues) {
  std::mt19937 rng(3);
  std::string text(1000, ' ');
  for (char& c : text) c = static_cast<char>(rng());
  const std::string whole = textio::checksum(text);
  for (int trial = 0; trial < 200; ++trial) {  // cut at random places, pieces of 0 to 20 bytes
    textio::Checksum c;
    for (size_t k = 0; k < text.size();) {
      const size_t n = std::min(text.size() - k, static_cast<size_t>(rng() % 21));
      c.add(std::string_view(text).substr(k, n));
      k += n;
    }
    ASSERT_EQ(c.hex(), whole);
  }
  for (size_t k : {size_t{0}, size_t{7}, size_t{8}, size_t{500}, size_t{999}}) {  // in a word and in the tail
    std::string changed = text;
    changed[k] = static_cast<char>(changed[k] ^ 1);
    EXPECT_NE(textio::checksum(changed), whole) << k;
  }
  EXPECT_NE(textio::checksum(text.substr(0, 999)), whole);
  EXPECT_EQ(textio::fnv1a_bytes(""), "cbf29ce484222325");
  EXPECT_EQ(textio::fnv1a_bytes("a"), "af63dc4c8601ec8c");
}

}  // namespace
