// ExportBuffer, handing its text on or keeping it all, and SpillText, whose
// text kept aside comes back the same into a buffer or a block writer,
// from memory or from its temporary file.

#include "track/export/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_writer.h"
#include "tmp_dir.h"

namespace conv {
namespace {

// Text of n bytes that shows where each byte stands.
std::string Pattern(size_t n) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Writes the pieces of text through the cursor, step by step, as the
// exports do, and with Append.
void Fill(ExportBuffer* b, const std::string& text) {
  size_t i = 0;
  while (i < text.size() / 2) {
    char* p = b->cursor();
    const size_t n = std::min<size_t>(1000, text.size() / 2 - i);
    for (size_t k = 0; k < n; ++k) *p++ = text[i + k];
    b->Commit(p);
    i += n;
  }
  b->Append(std::string_view(text).substr(i));
}

TEST(ExportBuffer, HandsOnAllItsTextInLargePieces) {
  for (size_t n : {size_t{0}, size_t{10}, kTrackPiece, 3 * kTrackPiece + 12345}) {
    SCOPED_TRACE(n);
    const std::string text = Pattern(n);
    std::string got;
    std::vector<size_t> sizes;
    ExportBuffer b([&](std::string_view piece) {
      got.append(piece);
      sizes.push_back(piece.size());
      return Status::OK();
    });
    Fill(&b, text);
    ASSERT_TRUE(b.Flush().ok());
    EXPECT_TRUE(got == text);
    for (size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_GE(sizes[k], kTrackPiece);
  }
}

TEST(ExportBuffer, KeepsAllItsTextGrowing) {
  for (size_t capacity : {size_t{0}, size_t{100}, kTrackPiece}) {
    for (size_t n : {size_t{0}, size_t{99}, kTextRoom + 1, 5 * kTrackPiece + 7}) {
      SCOPED_TRACE(std::to_string(capacity) + " " + std::to_string(n));
      const std::string text = Pattern(n);
      ExportBuffer b(capacity);
      Fill(&b, text);
      ASSERT_TRUE(b.Flush().ok());
      EXPECT_TRUE(b.held() == text);
      EXPECT_EQ(b.data(), b.held().data());
    }
  }
}

// The text kept comes back whole, into an ExportBuffer and into a
// BlockWriter alike, and stays kept for a second copy; cleared, it takes
// new text in its place.
TEST(SpillText, CopiesBackWhatItKeeps) {
  for (size_t n : {size_t{0}, size_t{1000}, kTrackPiece + 1, 4 * kTrackPiece + 333}) {
    SCOPED_TRACE(n);
    SpillText spill;
    for (const std::string& text : {Pattern(n), Pattern(n / 3 + 1)}) {
      spill.Clear();
      Fill(&spill.text(), text);
      for (int copy = 0; copy < 2; ++copy) {
        std::string into_buffer;
        ExportBuffer out([&](std::string_view piece) {
          into_buffer.append(piece);
          return Status::OK();
        });
        ASSERT_TRUE(spill.CopyTo(&out).ok());
        ASSERT_TRUE(out.Flush().ok());
        EXPECT_TRUE(into_buffer == text);
        std::string into_writer;
        BlockWriter writer(
            [&](const char* p, size_t k) {
              into_writer.append(p, k);
              return true;
            },
            "out");
        ASSERT_TRUE(spill.CopyTo(&writer).ok());
        ASSERT_TRUE(writer.Flush().ok());
        EXPECT_TRUE(into_writer == text);
      }
    }
  }
}

// Text that fits in memory needs no temporary file; more than that fails
// where none can be made, and the failure stays.
TEST(SpillText, NeedsATemporaryFileOnlyForLongText) {
  const test::ScopedTmpDir tmp("/nonexistent-conv-text-test");
  SpillText spill;
  Fill(&spill.text(), Pattern(1000));
  EXPECT_TRUE(spill.status().ok());
  BlockWriter writer([](const char*, size_t) { return true; }, "out");
  EXPECT_TRUE(spill.CopyTo(&writer).ok());
  Fill(&spill.text(), Pattern(kTrackPiece));
  const std::string message =
      "create temporary file in /nonexistent-conv-text-test: no such file or directory";
  EXPECT_EQ(spill.status().message(), message);
  EXPECT_EQ(spill.CopyTo(&writer).message(), message);
}

}  // namespace
}  // namespace conv
