// The pieces of the SVG picture's text: coordinates, XML text, the scale
// bar's lengths.

#include "track/export/svg_elements.h"

#include <cstdint>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace conv {
namespace {

// One decimal, with halves rounded away from zero: 0.05 gives 0.1 and -0.05 gives -0.1. What
// rounds to zero loses its sign, so -0.04 gives 0.0.
TEST(SvgElements, Coordinates) {
  const std::pair<double, const char*> cases[] = {
      {0, "0.0"},       {0.04, "0.0"},     {0.05, "0.1"},  {-0.05, "-0.1"},
      {12.34, "12.3"},  {-12.36, "-12.4"}, {999.95, "1000.0"},
      {-0.04, "0.0"},   {1e9, "1000000000.0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(SvgNumber(v), text) << v;
  char out[32];
  // The text's length comes from what PutTenths returns, not from a closing zero byte. INT64_MAX
  // takes 20 of the 32 bytes.
  EXPECT_EQ(std::string(out, PutTenths(out, INT64_MAX)), "922337203685477580.7");
  EXPECT_EQ(std::string(out, PutTenths(out, -7)), "-0.7");
}

TEST(SvgElements, XmlText) {
  EXPECT_EQ(XmlText("Wien"), "Wien");
  // Quotes stay as they are, which suits text between tags.
  EXPECT_EQ(XmlText("a<b>&c \"d\" 'e' K\xc3\xb6ln"),
            "a&lt;b&gt;&amp;c \"d\" 'e' K\xc3\xb6ln");
}

// The result is the largest 1, 2 or 5 times a power of ten that is not above the length, so 7300
// gives 5000; below one metre it is still 1.
TEST(SvgElements, RoundScaleLengths) {
  const std::pair<double, int64_t> cases[] = {
      {0.3, 1},   {1, 1},       {1.99, 1},    {2, 2},     {4.99, 2},
      {5, 5},     {9.99, 5},    {10, 10},     {150, 100}, {199.9, 100},
      {200, 200}, {7300, 5000}, {1.5e7, 1e7}, {2e7, 2e7},
  };
  for (const auto& [metres, round] : cases) {
    EXPECT_EQ(RoundScaleLength(metres), round) << metres;
  }
  const std::pair<int64_t, const char*> scales[] = {
      {1, "1 m"}, {500, "500 m"}, {1000, "1 km"}, {20000, "20 km"}};
  for (const auto& [metres, text] : scales) EXPECT_EQ(ScaleText(metres), text);
}

}  // namespace
}  // namespace conv
