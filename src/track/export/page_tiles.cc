/*
 * Turns a finished TileChoice into JSON for the page, with the tiles' images as Base64, and into
 * notes in words on what was left out. Both take the choice as it stands and read a negative
 * left_from as no zoom left out. Both also quote the bound they are given, so it has to be the one
 * the tiles were chosen with.
 */
#include "track/export/page_tiles.h"

#include "track/export/svg_caption.h"

namespace conv {

namespace {

// "zoom 17", "zooms 16 to 17".
std::string Zooms(int from, int to) {
  if (from == to) return "zoom " + std::to_string(from);
  return "zooms " + std::to_string(from) + " to " + std::to_string(to);
}

// "8 MiB", or bytes as a count.
std::string Bytes(uint64_t n) {
  // Only whole multiples are given in MiB, so that the figure is exact: 1572864 is written as a
  // count of bytes.
  if (n % (1 << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return CountText(n) + " bytes";
}

// "1 tile", "3 tiles".
std::string Tiles(uint64_t n) { return CountText(n) + (n == 1 ? " tile" : " tiles"); }

}  // namespace

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each three bytes begun: 4 bytes take 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    // v has 24 bits, so the top digit needs no mask.
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(kDigits[(v >> 6) & 63]);
    out.push_back(kDigits[v & 63]);
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    // The missing bytes count as zero bits. One byte 0xFF gives digits 63 and 48, then padding:
    // "/w==".
    const uint32_t v = (uint32_t{p[i]} << 16) | (rest == 2 ? uint32_t{p[i + 1]} << 8 : 0);
    out.push_back(kDigits[v >> 18]);
    out.push_back(kDigits[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kDigits[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void WriteHeldTiles(std::string_view file, std::string_view credit, uint64_t bound,
                    const TileChoice& c, JsonWriter* j) {
  j->Object();
  j->Key("file").String(file);
  j->Key("credit").String(credit);
  j->Key("bound").UInt(bound);
  j->Key("list").Array();
  std::string data;
  for (const ChosenTile& t : c.tiles) {
    // Base64 needs no escapes.
    data = "\"" + Base64(t.bytes) + "\"";
    // A tile is an array without keys, so a reader depends on this order.
    j->Array().Int(t.z).UInt(t.x).UInt(t.y).String(TileTypeName(t.type)).Raw(data).EndArray();
  }
  j->EndArray();
  j->Key("leftOut");
  // The key is written in either case, with null when no zoom was left out.
  if (c.left_from < 0) {
    j->Null();
  } else {
    j->Object();
    j->Key("from").Int(c.left_from);
    j->Key("to").Int(c.left_to);
    j->Key("why").String(c.left_for_lookups ? "lookups" : "bound");
    j->EndObject();
  }
  j->EndObject();
}

std::vector<std::string> TileNotes(uint64_t bound, const TileChoice& c) {
  std::vector<std::string> notes;
  if (c.left_from >= 0) {
    notes.push_back(Zooms(c.left_from, c.left_to) + " left out: " +
                    (c.left_for_lookups
                         ? "more than " + CountText(kMaxTileLookups) + " tiles to look up"
                         : "the page holds at most " + Bytes(bound) + " of tiles"));
  }
  if (c.not_images > 0) {
    notes.push_back(Tiles(c.not_images) + " left out: not PNG, JPEG or WebP");
  }
  if (c.too_large > 0) {
    notes.push_back(Tiles(c.too_large) + " left out: larger than " + Bytes(kMaxTileBytes));
  }
  // With zooms left out, the first note already accounts for an empty list.
  if (c.tiles.empty() && c.left_from < 0) notes.push_back("no tile covers the track");
  return notes;
}

}  // namespace conv
