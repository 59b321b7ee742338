// The tiles that the report's page holds, as the data block writes them,
// and what the program says of what it left out.

#include "track/export/page_tiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

// The lengths cover each remainder by three: one byte over pads with two '=', two bytes over with
// one. The last case gives its length, 4, because the string would otherwise end at its leading
// zero byte. Its bytes 00 FF FE split into the six-bit values 0, 15, 63 and 62, giving AP/+ and so
// both symbols beyond letters and digits.
TEST(PageTiles, Base64) {
  // RFC 4648's examples, and bytes of every value.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Base64(bytes), text);
}

// The member as JsonWriter writes it.
std::string Held(std::string_view file, std::string_view credit, uint64_t bound,
                 const TileChoice& c) {
  // Built with a capacity, the buffer keeps all its text and grows past 1 KiB if needed.
  ExportBuffer buf(1 << 10);
  JsonWriter j(&buf);
  WriteHeldTiles(file, credit, bound, c, &j);
  return std::string(buf.held());
}

TEST(PageTiles, DataBlockMember) {
  TileChoice c;
  c.tiles.push_back({14, 8935, 5681, TileType::kPng, "\x89PNG"});
  c.tiles.push_back({17, 71480, 45450, TileType::kWebp, "RIFF"});
  EXPECT_EQ(Held("a \"b\".mbtiles", "\u00a9 <Makers>", 8 << 20, c),
            "{\"file\":\"a \\\"b\\\".mbtiles\",\"credit\":\"\u00a9 \\u003cMakers\\u003e\","
            "\"bound\":8388608,\"list\":[[14,8935,5681,\"png\",\"iVBORw==\"],"
            "[17,71480,45450,\"webp\",\"UklGRg==\"]],\"leftOut\":null}");
  // An empty list is still written, as [], while leftOut turns from null into an object that gives
  // the zoom range and the reason.
  c.tiles.clear();
  c.left_from = 15;
  c.left_to = 19;
  c.left_for_lookups = true;
  EXPECT_EQ(Held("x", "", 100, c),
            "{\"file\":\"x\",\"credit\":\"\",\"bound\":100,\"list\":[],\"leftOut\":"
            "{\"from\":15,\"to\":19,\"why\":\"lookups\"}}");
}

TEST(PageTiles, Notes) {
  TileChoice c;
  EXPECT_EQ(TileNotes(8 << 20, c), std::vector<std::string>{"no tile covers the track"});
  c.tiles.push_back({14, 1, 1, TileType::kPng, "p"});
  EXPECT_TRUE(TileNotes(8 << 20, c).empty());
  // Equal ends name a single zoom, and a count of 1 takes the singular "tile".
  c.left_from = c.left_to = 17;
  c.not_images = 1;
  c.too_large = 1200;
  EXPECT_EQ(TileNotes(8 << 20, c),
            (std::vector<std::string>{"zoom 17 left out: the page holds at most 8 MiB of tiles",
                                      "1 tile left out: not PNG, JPEG or WebP",
                                      "1,200 tiles left out: larger than 1 MiB"}));
  c.left_to = 22;
  c.left_for_lookups = true;
  c.not_images = 3;
  c.too_large = 0;
  EXPECT_EQ(TileNotes(1000, c),
            (std::vector<std::string>{"zooms 17 to 22 left out: more than 65,536 tiles to look up",
                                      "3 tiles left out: not PNG, JPEG or WebP"}));
  // Only the reason changes, so the bound is named again: 1000 is written in bytes, where 8 << 20
  // above became 8 MiB.
  c.left_for_lookups = false;
  EXPECT_EQ(TileNotes(1000, c)[0], "zooms 17 to 22 left out: the page holds at most 1,000 bytes "
                                   "of tiles");
}

}  // namespace
}  // namespace conv
