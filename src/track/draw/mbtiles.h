// A file of raster map tiles in the MBTiles layout: an SQLite database with
// a table (or view) tiles(zoom_level, tile_column, tile_row, tile_data),
// whose rows count from the south (TMS), and a table metadata(name, value).
//
// The file is untrusted input, read with SQLite as Debian ships it. Open()
// opens it read-only: as an SQLite URI with mode=ro, so that SQLite takes
// its shared lock and a program writing the file meanwhile cannot tear what
// is read; and only where that cannot work (a file in WAL mode in a
// directory that cannot be written) with immutable=1 as well, which reads
// without locks. Then: no extension loading, no triggers, the schema's
// views limited to harmless functions, every value of a query bound as a
// parameter, at most kMaxValueBytes in a value and kMaxQuerySteps steps of
// SQLite's machine in a query (a view can hold a query that never ends, or
// one that makes a huge value). A damaged file is an error Status from the
// call that meets the damage.
//
// A tile's type comes from its first bytes, whatever the metadata says:
// PNG, JPEG or WebP; anything else is no image.

#ifndef CONV_TRACK_DRAW_MBTILES_H_
#define CONV_TRACK_DRAW_MBTILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace conv {

// The deepest zoom looked for.
constexpr int kMaxTileZoom = 24;

enum class TileType : uint8_t { kNone, kPng, kJpeg, kWebp };

// The type of an image from its first bytes: PNG's signature, JPEG's SOI
// marker and the start of a segment, or a RIFF container of WEBP.
TileType TileTypeOf(std::string_view bytes);

// "png", "jpeg", "webp" ("" for kNone).
std::string_view TileTypeName(TileType type);

// A tile as a store holds it.
struct StoredTile {
  bool found = false;
  uint64_t size = 0;   // its bytes in the file
  std::string bytes;   // when found and no larger than asked for
};

// Where map tiles come from, by zoom, column and row counted from the north
// (as web maps count them).
class TileStore {
 public:
  virtual ~TileStore() = default;
  // The zooms that hold tiles: bit z for zoom z, up to kMaxTileZoom.
  virtual uint32_t zooms() const = 0;
  // Looks up the tile at z, x, y (each within the zoom's grid): sets
  // out->found and out->size, and out->bytes when the tile has at most
  // max_bytes.
  virtual Status Find(int z, uint32_t x, uint32_t y, uint64_t max_bytes,
                      StoredTile* out) = 0;
};

class MbTiles final : public TileStore {
 public:
  // The most bytes of a value read, and the most steps of a query.
  static constexpr int kMaxValueBytes = 16 << 20;
  static constexpr int64_t kMaxQuerySteps = 50'000'000;
  // The most characters of the metadata's texts kept.
  static constexpr size_t kMaxMetadataChars = 1000;

  ~MbTiles() override;
  MbTiles(const MbTiles&) = delete;
  MbTiles& operator=(const MbTiles&) = delete;

  // Opens path and checks that it holds raster tiles: "tiles PATH: REASON"
  // when it cannot be read ("no such file or directory"), is no SQLite
  // database or has no table of tiles ("not an MBTiles file: ..."), holds
  // vector tiles, no tiles, or is damaged.
  static Status Open(const std::string& path, std::unique_ptr<MbTiles>* out);

  const std::string& path() const { return path_; }
  // The metadata's name and attribution as plain text (the attribution's
  // markup taken out, its character references read), at most
  // kMaxMetadataChars characters each; "" when the file has none.
  const std::string& name() const { return name_; }
  const std::string& attribution() const { return attribution_; }

  uint32_t zooms() const override { return zooms_; }
  Status Find(int z, uint32_t x, uint32_t y, uint64_t max_bytes, StoredTile* out) override;

 private:
  explicit MbTiles(std::string path) : path_(std::move(path)) {}

  Status Connect(bool immutable);
  Status Prepare(const char* sql, sqlite3_stmt** stmt, bool* missing);
  // Steps stmt once, within kMaxQuerySteps; sets *row.
  Status Step(sqlite3_stmt* stmt, bool* row);
  // The metadata's value of key, "" without.
  Status Metadata(std::string_view key, std::string* value);
  Status Error(std::string_view what) const;
  static int Progress(void* self);

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* tile_ = nullptr;
  sqlite3_stmt* zoom_ = nullptr;
  sqlite3_stmt* meta_ = nullptr;  // null without a metadata table
  int64_t steps_ = 0;             // of the query running, in thousands
  uint32_t zooms_ = 0;
  std::string name_, attribution_;
};

// text with its markup taken out: tags and comments dropped, the character
// references &amp; &lt; &gt; &quot; &apos; &nbsp; &copy; and numeric ones
// read (others kept as they are), runs of white space and control
// characters made one space, trimmed, and cut to most characters.
std::string PlainText(std::string_view text, size_t most);

}  // namespace conv

#endif  // CONV_TRACK_DRAW_MBTILES_H_
