// Files of map tiles (MBTiles): tiles found by zoom, column and row from
// the north, their types from their bytes, the metadata's texts, the
// layouts that writers use (a table, or a view over deduplicated images),
// and files that are missing, foreign, empty, of vector tiles, damaged or
// hostile, each refused with its message.

#include "track/draw/mbtiles.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

namespace fs = std::filesystem;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png tile";
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + "jpeg tile";
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + "webp tile";

class MbTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("mbtiles_test." + std::to_string(getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes the database at path with sql, then binds and inserts each tile
  // (zoom, column, row from the south, bytes) into tiles.
  struct Row {
    int z, x, tms_row;
    std::string bytes;
  };
  void Make(const fs::path& path, const std::string& sql, const std::vector<Row>& rows = {},
            const std::string& insert = "INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_stmt* stmt = nullptr;
    if (!rows.empty()) {
      ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
    }
    for (const Row& r : rows) {
      sqlite3_reset(stmt);
      sqlite3_bind_int(stmt, 1, r.z);
      sqlite3_bind_int(stmt, 2, r.x);
      sqlite3_bind_int(stmt, 3, r.tms_row);
      sqlite3_bind_blob(stmt, 4, r.bytes.data(), static_cast<int>(r.bytes.size()),
                        SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  }

  static constexpr char kSchema[] =
      "CREATE TABLE metadata (name TEXT, value TEXT);"
      "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
      "                    tile_data BLOB);"
      "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);";

  fs::path dir_;
};

TEST(TileTypes, FromTheirBytes) {
  EXPECT_EQ(TileTypeOf(kPng), TileType::kPng);
  EXPECT_EQ(TileTypeOf(kJpeg), TileType::kJpeg);
  EXPECT_EQ(TileTypeOf(kWebp), TileType::kWebp);
  for (const std::string& other :
       {std::string(), std::string("\x89PNG\r\n\x1a", 7), std::string("GIF89a..."),
        std::string("\xff\xd8\x00\x00", 4), std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
        std::string("RIFF\x10\0\0\0WEBPXXXX", 16), std::string("\x1f\x8b\x08\x00", 4),
        std::string("<svg/>")}) {
    EXPECT_EQ(TileTypeOf(other), TileType::kNone) << other;
  }
  EXPECT_EQ(TileTypeName(TileType::kJpeg), "jpeg");
}

TEST(TileTexts, PlainText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"<a href=\"https://x.org/\">&copy; Map makers</a>", "© Map makers"},
      {"  Tiles\n\tby <b>us</b>,&nbsp;2024 ", "Tiles by us, 2024"},
      {"A &amp; B &lt;3 &#169; &#xA9; &#x1F600; &bogus; &#0; &#xD800; &#1114112;",
       "A & B <3 © © 😀 &bogus; &#0; &#xD800; &#1114112;"},
      {"<!-- <b>hidden</b> -->seen<script", "seen"},
      {"\x1b[31mred\x7f", "[31mred"},
      {"caf\xc3\xa9 \xff", "café \xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlainText(c.in, 100), c.out) << c.in;
  EXPECT_EQ(PlainText("éééé", 3), "ééé");
  EXPECT_EQ(PlainText(std::string(5000, 'x'), 1000), std::string(1000, 'x'));
}

// Tiles by zoom, column and row from the north (the file's rows count from
// the south), their bytes as stored, and the metadata's texts.
TEST_F(MbTilesTest, FindsTilesByRowFromTheNorth) {
  const fs::path path = dir_ / "city #1 ?%.mbtiles";  // in a URI, all of it quoted
  Make(path,
       std::string(kSchema) +
           "INSERT INTO metadata VALUES ('name', 'City <i>streets</i>'),"
           "  ('format', 'png'), ('attribution', '<a href=\"x\">&copy; Makers</a>');",
       {{3, 4, 5, kPng}, {3, 0, 0, kJpeg}, {5, 31, 31, kWebp}, {5, 1, 1, "not an image"}});
  std::unique_ptr<MbTiles> m;
  const Status s = MbTiles::Open(path.string(), &m);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(m->zooms(), (1u << 3) | (1u << 5));
  EXPECT_EQ(m->name(), "City streets");
  EXPECT_EQ(m->attribution(), "© Makers");
  StoredTile t;
  // Row 5 from the south of 8 is row 2 from the north.
  ASSERT_TRUE(m->Find(3, 4, 2, 1000, &t).ok());
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.bytes, kPng);
  EXPECT_EQ(t.size, kPng.size());
  ASSERT_TRUE(m->Find(3, 0, 7, 1000, &t).ok());
  EXPECT_EQ(t.bytes, kJpeg);
  ASSERT_TRUE(m->Find(5, 31, 0, 1000, &t).ok());
  EXPECT_EQ(t.bytes, kWebp);
  ASSERT_TRUE(m->Find(5, 1, 30, 1000, &t).ok());
  EXPECT_EQ(t.bytes, "not an image");
  // None there, or none on the grid.
  for (auto [z, x, y] : {std::tuple{3, 4, 5}, {4, 0, 0}, {3, 8, 0}, {3, 0, 8}, {25, 0, 0},
                         {-1, 0, 0}}) {
    ASSERT_TRUE(m->Find(z, x, y, 1000, &t).ok());
    EXPECT_FALSE(t.found) << z << "/" << x << "/" << y;
  }
  // Larger than asked for: its size alone.
  ASSERT_TRUE(m->Find(3, 4, 2, 8, &t).ok());
  EXPECT_TRUE(t.found);
  EXPECT_EQ(t.size, kPng.size());
  EXPECT_TRUE(t.bytes.empty());
}

// The layout that stores each image once, behind a view; and a file
// without metadata.
TEST_F(MbTilesTest, TilesBehindAView) {
  const fs::path path = dir_ / "dedup.mbtiles";
  Make(path,
       "CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
       "                  tile_id TEXT);"
       "CREATE UNIQUE INDEX map_index ON map (zoom_level, tile_column, tile_row);"
       "CREATE TABLE images (tile_data BLOB, tile_id TEXT);"
       "CREATE UNIQUE INDEX images_id ON images (tile_id);"
       "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level,"
       "  map.tile_column AS tile_column, map.tile_row AS tile_row,"
       "  images.tile_data AS tile_data FROM map JOIN images ON images.tile_id = map.tile_id;"
       "INSERT INTO map VALUES (0, 0, 0, 'a'), (1, 1, 0, 'a'), (1, 0, 0, 'b');",
       {{0, 0, 0, kPng}, {0, 0, 0, kJpeg}},
       "INSERT INTO images VALUES (?4, CASE WHEN substr(?4, 1, 1) = x'89' THEN 'a' ELSE 'b' "
       "END || ?1 || ?2 || ?3 || '')");
  // The images' ids as the map names them.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE images SET tile_id = substr(tile_id, 1, 1)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::unique_ptr<MbTiles> m;
  const Status s = MbTiles::Open(path.string(), &m);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(m->zooms(), 3u);
  EXPECT_EQ(m->name(), "");
  StoredTile t;
  ASSERT_TRUE(m->Find(1, 1, 1, 1000, &t).ok());
  EXPECT_EQ(t.bytes, kPng);
  ASSERT_TRUE(m->Find(1, 0, 1, 1000, &t).ok());
  EXPECT_EQ(t.bytes, kJpeg);
}

// Files that hold no usable tiles, each with its message; nothing is
// written beside them.
TEST_F(MbTilesTest, RefusedFiles) {
  std::ofstream(dir_ / "text.mbtiles") << "name,value\n";
  std::ofstream(dir_ / "short.mbtiles") << "SQLite format";
  fs::create_directory(dir_ / "dir.mbtiles");
  Make(dir_ / "other.db", "CREATE TABLE t (a);");
  Make(dir_ / "columns.mbtiles", "CREATE TABLE tiles (zoom_level, tile_column, tile_row);");
  Make(dir_ / "vector.mbtiles",
       std::string(kSchema) + "INSERT INTO metadata VALUES ('format', 'PBF');",
       {{0, 0, 0, "\x1f\x8b vector"}});
  Make(dir_ / "empty.mbtiles", kSchema);
  // A view that never ends, and one that makes values beyond the limit.
  Make(dir_ / "endless.mbtiles",
       "CREATE VIEW tiles AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n)"
       " SELECT i + 100 AS zoom_level, i AS tile_column, i AS tile_row, x'00' AS tile_data "
       " FROM n;");
  Make(dir_ / "huge.mbtiles",
       "CREATE VIEW tiles AS SELECT 0 AS zoom_level, 0 AS tile_column, 0 AS tile_row,"
       " randomblob(100000000) AS tile_data;");
  const std::string at = dir_.string() + "/";
  const struct {
    std::string name, message;
  } cases[] = {
      {"missing.mbtiles", "no such file or directory"},
      {"dir.mbtiles", "is a directory"},
      {"text.mbtiles", "not an MBTiles file: not an SQLite database"},
      {"short.mbtiles", "not an MBTiles file: not an SQLite database"},
      {"other.db", "not an MBTiles file: no such table: tiles"},
      {"columns.mbtiles", "not an MBTiles file: no such column: tile_data"},
      {"vector.mbtiles",
       "vector tiles (format pbf): conv-track draws raster tiles, PNG, JPEG or WebP"},
      {"empty.mbtiles", "holds no tiles"},
      {"endless.mbtiles", "a query took too long (are its tiles without an index?)"},
      {"huge.mbtiles", "string or blob too big"},
  };
  const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  for (const auto& c : cases) {
    std::unique_ptr<MbTiles> m;
    const Status s = MbTiles::Open(at + c.name, &m);
    EXPECT_EQ(s.message(), "tiles " + at + c.name + ": " + c.message);
    EXPECT_EQ(m, nullptr);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
}

// A file damaged after its first pages: the look-up that meets the damage
// says so, and no other reads beyond it.
TEST_F(MbTilesTest, DamagedFile) {
  const fs::path path = dir_ / "damaged.mbtiles";
  std::vector<Row> rows;
  for (int x = 0; x < 64; ++x) rows.push_back({6, x, 0, kPng + std::string(3000, 'p')});
  Make(path, kSchema, rows);
  const auto size = fs::file_size(path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size / 2));
    f << std::string(8192, '\xee');
  }
  std::unique_ptr<MbTiles> m;
  Status s = MbTiles::Open(path.string(), &m);
  for (uint32_t x = 0; s.ok() && x < 64; ++x) {
    StoredTile t;
    s = m->Find(6, x, 63, 1 << 20, &t);
    if (s.ok()) {
      ASSERT_TRUE(t.found);
      EXPECT_EQ(t.bytes, rows[x].bytes);
    }
  }
  EXPECT_EQ(s.message(), "tiles " + path.string() + ": database disk image is malformed");
}

}  // namespace
}  // namespace conv
