// The held byte stream: records in memory up to a size, the rest in a
// temporary file, read back in runs; a temporary file that cannot be made.

#include "held_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "tmp_dir.h"

namespace conv {
namespace {

using namespace conv::test;

TEST(HeldRecords, ReadBackInRunsAcrossMemoryAndFile) {
  const Bytes bytes = EncodeRecords(Track(1000, 3));
  // 6 records in memory (100 bytes hold 6 whole ones), the rest in a file.
  HeldRecords held(100);
  for (size_t at = 0; at < 1000;) {
    const size_t n = std::min<size_t>(1 + at % 37, 1000 - at);
    held.Append(bytes.data() + at * kRecordSize, n);
    at += n;
  }
  ASSERT_TRUE(held.status().ok()) << held.status().message();
  EXPECT_EQ(held.count(), 1000u);
  for (size_t max : {1, 4, 64, 1000}) {
    SCOPED_TRACE(max);
    Bytes back;
    std::vector<uint8_t> buf(max * kRecordSize);
    Records r;
    for (uint64_t next = 0; next < held.count(); next += r.count) {
      ASSERT_TRUE(held.Read(next, max, buf.data(), &r));
      EXPECT_EQ(r.first, next);
      ASSERT_GT(r.count, 0u);
      ASSERT_LE(r.count, max);
      // A run never straddles memory and file.
      EXPECT_TRUE(r.first + r.count <= 6 || r.first >= 6);
      back.insert(back.end(), r.data, r.data + r.count * kRecordSize);
    }
    EXPECT_TRUE(back == bytes);
  }
}

TEST(HeldRecords, ATemporaryFileThatCannotBeMadeStopsHolding) {
  const ScopedTmpDir tmp("/nonexistent-conv-held");
  const Bytes bytes = EncodeRecords(Track(100, 4));
  HeldRecords held(32 * kRecordSize);
  held.Append(bytes.data(), 30);
  EXPECT_TRUE(held.status().ok());
  held.Append(bytes.data() + 30 * kRecordSize, 30);
  held.Append(bytes.data() + 60 * kRecordSize, 40);
  EXPECT_EQ(held.status().message(),
            "create temporary file in /nonexistent-conv-held: no such file or directory");
  EXPECT_EQ(held.count(), 30u);
}

}  // namespace
}  // namespace conv
