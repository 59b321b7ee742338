// Writing output in whole blocks: the sizes of the writes, and what happens
// after a failed one.

#include "block_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sys.h"
#include "test_util.h"

namespace conv {
namespace {

using namespace conv::test;

TEST(BlockWriter, WholeBlocksWhateverThePieces) {
  // Running totals are 1, 4095, 4096, 8192, 13192 and so on up to 25497, so pieces end just short
  // of a block, exactly on one and inside one; the 0 checks that an empty piece changes nothing.
  const size_t sizes[] = {1, 4094, 1, 4096, 5000, 10, 8192, 3, 4093, 0, 7};
  TextWriter out;
  BlockWriter bw(out.Fn(), "out.txt");
  std::string want;
  char next = 'a';
  for (size_t n : sizes) {
    TextBuffer text;
    std::string piece;
    // The letters run on from one piece to the next, starting at b, so a lost or swapped piece
    // shows in the text.
    for (size_t i = 0; i < n; ++i) piece.push_back(next = next == 'z' ? 'a' : next + 1);
    text.Append(piece);
    want += piece;
    bw.Put(&text);
    // Only whole blocks have gone out.
    EXPECT_EQ(out.text, want.substr(0, want.size() / kBlock * kBlock));
  }
  EXPECT_TRUE(bw.Flush().ok());
  EXPECT_EQ(out.text, want);
  EXPECT_TRUE(BlockWrites(out.writes, want.size()));
  EXPECT_EQ(bw.written(), want.size());
  // A second flush writes nothing.
  EXPECT_TRUE(bw.Flush().ok());
  EXPECT_TRUE(BlockWrites(out.writes, want.size()));
}

TEST(BlockWriter, RandomPiecesGiveTheSameText) {
  std::mt19937 rng(5);
  TextWriter out;
  BlockWriter bw(out.Fn(), "out.txt");
  TextBuffer text;  // reused, as the conversions do
  std::string want;
  for (int i = 0; i < 300; ++i) {
    text.Clear();
    // Every tenth piece, the first included, can have up to 19999 bytes, the others up to 99; a
    // piece may be empty.
    const size_t n = rng() % (i % 10 ? 100 : 20000);
    char* p = text.Reserve(n);
    for (size_t k = 0; k < n; ++k) p[k] = static_cast<char>('a' + rng() % 26);
    text.CommitTo(p + n);
    // p points into text's own storage, so want takes its copy before the buffer is handed on.
    want.append(p, n);
    bw.Put(&text);
  }
  ASSERT_TRUE(bw.Flush().ok());
  EXPECT_EQ(out.text, want);
  EXPECT_TRUE(BlockWrites(out.writes, want.size()));
}

TEST(BlockWriter, KeepsTheFirstErrorAndWritesNothingMore) {
  TextWriter out;
  out.fail_from = 0;
  BlockWriter bw(out.Fn(), "listing.txt");
  TextBuffer big;
  big.Append(std::string(5000, 'x'));
  bw.Put(&big);
  EXPECT_EQ(bw.status().message(), "write listing.txt: no space left on device");
  // The failed attempt counts as a write, though it adds nothing to out.text.
  EXPECT_EQ(out.writes.size(), 1u);
  // The output would accept writes again from here, so the unchanged count below shows that the
  // BlockWriter itself has stopped.
  out.fail_from = SIZE_MAX;
  TextBuffer more;
  more.Append(std::string(9000, 'y'));
  bw.Put(&more);
  EXPECT_EQ(bw.Flush().message(), "write listing.txt: no space left on device");
  EXPECT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.text, "");
}

TEST(BlockWriter, DevFullReportsNoSpace) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  // The 10 bytes are first written by Flush(), while 10000 already fail in Put(); Flush() must
  // report both.
  for (size_t n : {size_t{10}, size_t{10000}}) {
    BlockWriter bw(WriteTo(fd), "/dev/full");
    TextBuffer text;
    text.Append(std::string(n, 'z'));
    bw.Put(&text);
    EXPECT_EQ(bw.Flush().message(), "write /dev/full: no space left on device") << n;
  }
  close(fd);
}

}  // namespace
}  // namespace conv
