// Cutting dump text into the pieces that the dump reader treats as lines.

#include "line_pieces.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

using Pieces = std::vector<std::string>;

// All pieces of text in one call with at_end set.
Pieces SplitAll(const std::string& text) {
  Pieces pieces;
  const size_t used =
      SplitPieces(text.data(), text.size(), /*at_end=*/true,
                  [&](const char* p, size_t n) { pieces.emplace_back(p, n); });
  EXPECT_EQ(used, text.size());
  return pieces;
}

// The pieces of text fed in chunks of the given sizes, as a reader does: the
// bytes left unconsumed are carried in front of the next chunk, and the last
// call has at_end set.
Pieces SplitChunked(const std::string& text, const std::vector<size_t>& cuts) {
  Pieces pieces;
  auto on_piece = [&](const char* p, size_t n) { pieces.emplace_back(p, n); };
  std::string buf;
  size_t pos = 0;
  for (size_t cut : cuts) {
    const size_t take = std::min(cut, text.size() - pos);
    buf.append(text, pos, take);
    pos += take;
    const size_t used = SplitPieces(buf.data(), buf.size(), false, on_piece);
    EXPECT_LE(used, buf.size());
    // What is left over could still grow into a longer piece.
    EXPECT_LT(buf.size() - used, kPieceSize);
    buf.erase(0, used);
  }
  buf.append(text, pos, std::string::npos);
  const size_t used = SplitPieces(buf.data(), buf.size(), true, on_piece);
  EXPECT_EQ(used, buf.size());
  return pieces;
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A short description of pieces for failure messages: each piece as its
// length and its first and last bytes.
std::string Describe(const Pieces& pieces) {
  std::string s = std::to_string(pieces.size()) + " pieces:";
  for (const std::string& p : pieces) {
    s += " [" + std::to_string(p.size());
    if (!p.empty()) {
      auto show = [](char c) { return c == '\r' ? std::string("CR") : std::string(1, c); };
      s += " " + show(p.front()) + ".." + show(p.back());
    }
    s += "]";
  }
  return s;
}

#define EXPECT_PIECES(actual, expected)                               \
  do {                                                                \
    const Pieces a_ = (actual), e_ = (expected);                      \
    EXPECT_TRUE(a_ == e_) << "actual   " << Describe(a_) << "\n"      \
                          << "expected " << Describe(e_);             \
  } while (0)

TEST(SplitPieces, Table) {
  const std::string k4095 = Repeat('a', 4095);
  const std::string k4096 = Repeat('b', 4096);
  struct Case {
    std::string name;
    std::string text;
    Pieces pieces;
  };
  const std::vector<Case> cases = {
      {"empty input", "", {}},
      {"one line", "abc\n", {"abc"}},
      {"no final line feed", "abc\ndef", {"abc", "def"}},
      {"empty lines", "\n\n", {"", ""}},
      {"lone line feed", "\n", {""}},
      {"CRLF", "abc\r\ndef\r\n", {"abc", "def"}},
      {"CR CR LF keeps one CR", "abc\r\r\n", {"abc\r"}},
      {"CRLF alone", "\r\n", {""}},
      {"lone CR stays", "a\rb\n", {"a\rb"}},
      {"CR at the very end", "abc\r", {"abc\r"}},
      {"CR then LF-less line", "a\r\rb", {"a\r\rb"}},
      {"line of 4095", k4095 + "\n", {k4095}},
      // The CR of a CRLF is the 4096th byte: it begins the next piece, which
      // is then empty once the line ending is removed.
      {"line of 4095 + CRLF", k4095 + "\r\n", {k4095, ""}},
      {"line of 4096 then empty piece", k4096 + "\nx\n", {k4096, "", "x"}},
      {"line of 4096 + CRLF then empty piece", k4096 + "\r\n", {k4096, ""}},
      {"line of 4096 at the end without LF", k4096, {k4096}},
      {"line of 4097", k4096 + "c\n", {k4096, "c"}},
      {"line of 5000", Repeat('d', 5000) + "\n",
       {Repeat('d', 4096), Repeat('d', 904)}},
      {"line of 8192", Repeat('e', 8192) + "\n",
       {Repeat('e', 4096), Repeat('e', 4096), ""}},
      {"4095 + CR at the piece end", k4095 + "\rxyz\n", {k4095, "\rxyz"}},
      {"4095 + CR + CR + LF", k4095 + "\r\r\n", {k4095, "\r"}},
      {"4095 + CR at the end of input", k4095 + "\r", {k4095, "\r"}},
      {"4094 + CR CR", Repeat('f', 4094) + "\r\rg\n",
       {Repeat('f', 4094) + "\r", "\rg"}},
      {"CR in the middle of a long line", "\r" + Repeat('h', 4095) + "i\n",
       {"\r" + Repeat('h', 4095), "i"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_PIECES(SplitAll(c.text), c.pieces);
  }
}

TEST(SplitPieces, StopsBeforeAnUnfinishedPiece) {
  Pieces pieces;
  auto on_piece = [&](const char* p, size_t n) { pieces.emplace_back(p, n); };
  const std::string text = "one\ntwo\nthr";
  EXPECT_EQ(SplitPieces(text.data(), text.size(), false, on_piece), 8u);
  EXPECT_PIECES(pieces, (Pieces{"one", "two"}));

  // A full piece needs no line feed; a piece that could still end in CR LF
  // is held back.
  pieces.clear();
  const std::string full = Repeat('x', 4096) + "y";
  EXPECT_EQ(SplitPieces(full.data(), full.size(), false, on_piece), 4096u);
  EXPECT_PIECES(pieces, (Pieces{Repeat('x', 4096)}));

  pieces.clear();
  const std::string cr = "ab\r";
  EXPECT_EQ(SplitPieces(cr.data(), cr.size(), false, on_piece), 0u);
  EXPECT_TRUE(pieces.empty());
}

// A dump-like text with every ending and piece boundary the rules know.
std::string MixedText(std::mt19937* rng) {
  std::string text;
  const char alphabet[] = "0123456789ABCDEF: |\r";
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
  for (int line = 0; line < 60; ++line) {
    size_t len;
    switch (kind(*rng)) {
      case 0: len = 4095; break;
      case 1: len = 4096; break;
      case 2: len = 4094; break;
      case 3: len = 8191 + (*rng)() % 3; break;
      case 4: len = 0; break;
      default: len = (*rng)() % 600; break;
    }
    for (size_t i = 0; i < len; ++i) text.push_back(alphabet[pick(*rng)]);
    // Carriage returns right at the piece boundaries.
    if (len >= 4096 && (*rng)() % 2) text[4095] = '\r';
    if (len >= 4095 && (*rng)() % 2) text[text.size() - 1] = '\r';
    switch ((*rng)() % 3) {
      case 0: text.append("\n"); break;
      case 1: text.append("\r\n"); break;
      default: text.append("\r\r\n"); break;
    }
  }
  return text;
}

TEST(SplitPieces, ChunkedInputGivesTheSamePieces) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 20; ++round) {
    std::string text = MixedText(&rng);
    if (round % 2) text.append("tail without line feed\r");
    const Pieces whole = SplitAll(text);
    ASSERT_FALSE(whole.empty());

    // Cuts at every byte near the piece boundaries, and random ones.
    std::vector<std::vector<size_t>> schedules = {
        {1}, {4095}, {4096}, {4097}, {8192}, {text.size()}};
    for (size_t c = 1; c <= 7; ++c) {
      schedules.push_back(std::vector<size_t>(text.size() / c + 1, c));
    }
    std::vector<size_t> random_cuts;
    for (size_t total = 0; total < text.size();) {
      random_cuts.push_back(1 + rng() % 9000);
      total += random_cuts.back();
    }
    schedules.push_back(random_cuts);
    for (const auto& cuts : schedules) {
      SCOPED_TRACE("round " + std::to_string(round) + ", first chunk " +
                   std::to_string(cuts[0]));
      EXPECT_PIECES(SplitChunked(text, cuts), whole);
      if (HasFailure()) return;
    }
  }
}

TEST(SplitPieces, ChunkBoundaryInsideCrLf) {
  const std::string text = "abc\r\ndef\r\r\n" + Repeat('z', 4094) + "\r\n" +
                           Repeat('y', 4095) + "\r\n";
  const Pieces whole = {"abc", "def\r", Repeat('z', 4094), Repeat('y', 4095), ""};
  EXPECT_PIECES(SplitAll(text), whole);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_PIECES(SplitChunked(text, {cut}), whole);
  }
}

}  // namespace
}  // namespace conv
