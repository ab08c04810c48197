// Rows formed on worker threads come out whole and in order; a failure in
// any chunk stops the table and reaches the caller.
#include "textio/parallel_rows.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Writes tables through write_rows and compares them with the same rows formed in one call. form
// appends rows first to last - 1, with lengths that vary by row, and write_rows calls it chunk by
// chunk. The file is looked at only after the FileSet is committed or dropped.
void form(size_t first, size_t last, std::string& text) {
  for (size_t r = first; r < last; ++r) text += std::to_string(r) + "," + std::string(r % 7, 'x') + "\n";
}

TEST(ParallelRows, RowsInOrderAtEverySize) {
  // No rows, one row, one short of a chunk, exactly one chunk, and ten chunks with a partial one
  // of 3 rows.
  for (size_t rows : {size_t{0}, size_t{1}, textio::kChunkRows - 1, textio::kChunkRows, 10 * textio::kChunkRows + 3}) {
    TempDir dir;
    textio::FileSet set({{dir / "t.csv", "t.csv"}});
    set.write(0, "head\n");
    textio::write_rows(set, 0, rows, form);
    set.commit();
    std::string expected = "head\n";
    form(0, rows, expected);
    EXPECT_EQ(dir.read("t.csv"), expected) << rows << " rows";
  }
}

// Any sink and any chunk size: the chunks reach it whole, in order, and
// each is formed by one call (so a chunk's text is never cut).
TEST(ParallelRows, AnySinkAndChunkSize) {
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{64}})
    for (size_t rows : {size_t{0}, size_t{1}, size_t{64}, size_t{64 * 37 + 5}}) {
      std::string got;
      size_t pieces = 0;
      textio::write_rows(
          [&](std::string_view text) {
            got += text;
            ++pieces;
          },
          rows, chunk, form);
      std::string expected;
      form(0, rows, expected);
      EXPECT_EQ(got, expected) << rows << " rows, chunks of " << chunk;
      const size_t per = chunk == 0 ? 1 : chunk;
      EXPECT_EQ(pieces, (rows + per - 1) / per) << rows << " rows, chunks of " << chunk;
    }
}

TEST(ParallelRows, AFailingChunkStopsTheTable) {
  TempDir dir;
  {
    textio::FileSet set({{dir / "t.csv", "t.csv"}});
    const size_t rows = 40 * textio::kChunkRows;
    EXPECT_THROW(textio::write_rows(set, 0, rows,
                                    [](size_t first, size_t last, std::string& text) {
                                      // Relies on chunks starting at multiples of kChunkRows;
                                      // otherwise nothing would throw.
                                      if (first == 17 * textio::kChunkRows) throw std::runtime_error("chunk 17");
                                      form(first, last, text);
                                    }),
                 std::runtime_error);
  }  // dropped uncommitted
  EXPECT_FALSE(dir.exists("t.csv"));
  // An empty directory shows that no temporary file stayed behind either.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
