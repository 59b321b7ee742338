// The map tiles that the report's page holds from a file of tiles
// (tile_choice.h): the data block's member "tiles" (report/report-data.md),
// and what the program says of them on standard error.

#ifndef CONV_TRACK_EXPORT_PAGE_TILES_H_
#define CONV_TRACK_EXPORT_PAGE_TILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "track/draw/tile_choice.h"
#include "track/export/json.h"

namespace conv {

// bytes in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

// Writes {"file":FILE,"credit":CREDIT,"bound":BOUND,"list":[[z,x,y,"png",
// "..."],...],"leftOut":null or {"from":Z,"to":Z,"why":"bound" or
// "lookups"}}.
void WriteHeldTiles(std::string_view file, std::string_view credit, uint64_t bound,
                    const TileChoice& c, JsonWriter* j);

// What was left out, a line each, for "tiles PATH: LINE": "zooms 16 to 17
// left out: the page holds at most 8 MiB of tiles", "zooms 19 to 22 left
// out: more than 65,536 tiles to look up", "3 tiles left out: not PNG,
// JPEG or WebP", "1 tile left out: larger than 1 MiB", "no tile covers the
// track".
std::vector<std::string> TileNotes(uint64_t bound, const TileChoice& c);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_PAGE_TILES_H_
