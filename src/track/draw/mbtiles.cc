/*
 * Reads raster map tiles and a few texts from an SQLite file in the MBTiles layout. Open() checks
 * the file's head, connects, prepares the three statements, reads the metadata and notes which
 * zooms hold tiles; after that Find() serves single tiles through the same prepared statement. The
 * statements and the step counter are shared state of the object and the connection is opened
 * without SQLite's mutexes, so one object must not be used by two threads at once. Failures come
 * back as a Status that names the path.
 */
#include "track/draw/mbtiles.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sys.h"
#include "utf8.h"

namespace conv {

namespace {

// The most memory that SQLite may take, over all its connections.
constexpr int64_t kSqliteHeapBytes = 256 << 20;

constexpr char kSqliteMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// path as an SQLite URI's path: the bytes that an address leaves as they
// are, the others as %XX; an absolute path after an empty authority.
std::string UriPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Escaping matters because SQLite parses the result as a URI: a file named "a?b" becomes
  // "a%3Fb", where a bare '?' would end the path and start the parameters.
  std::string out = path.starts_with('/') ? "file://" : "file:";
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character that the reference at text[0] ('&') stands for, and its
// length; 0 when it is none that PlainText() reads.
size_t Reference(std::string_view text, char32_t* c) {
  static constexpr struct {
    std::string_view name;
    char32_t c;
  } kNamed[] = {{"&amp;", '&'},    {"&lt;", '<'},     {"&gt;", '>'},    {"&quot;", '"'},
                {"&apos;", '\''},  {"&nbsp;", ' '},   {"&copy;", 0xA9}};
  for (const auto& n : kNamed) {
    if (text.starts_with(n.name)) {
      *c = n.c;
      return n.name.size();
    }
  }
  if (!text.starts_with("&#")) return 0;
  const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
  size_t i = hex ? 3 : 2;
  char32_t v = 0;
  const size_t digits = i;
  // At most eight digits are read, so that v cannot overflow 32 bits: eight hex digits reach
  // 0xFFFFFFFF at most. For "&#xA9;" the digits start at 3, v becomes 169 and the length returned
  // is 6.
  for (; i < text.size() && i < digits + 8; ++i) {
    const char d = text[i];
    int n;
    if (d >= '0' && d <= '9') n = d - '0';
    else if (hex && d >= 'a' && d <= 'f') n = d - 'a' + 10;
    else if (hex && d >= 'A' && d <= 'F') n = d - 'A' + 10;
    else break;
    v = v * (hex ? 16 : 10) + static_cast<char32_t>(n);
  }
  // Without a digit, without the closing ';', or with more than eight digits, the text is no
  // reference, and PlainText() then keeps the '&' as an ordinary character.
  if (i == digits || i >= text.size() || text[i] != ';') return 0;
  // Control characters, surrogates and what lies beyond Unicode are none.
  if (v < 0x20 || (v >= 0x7F && v < 0xA0) || (v >= 0xD800 && v < 0xE000) || v > 0x10FFFF) {
    return 0;
  }
  *c = v;
  return i + 1;
}

}  // namespace

TileType TileTypeOf(std::string_view b) {
  static constexpr char kPng[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return TileType::kPng;
  // SOI, then the marker of a segment.
  if (b.size() >= 4 && b[0] == '\xff' && b[1] == '\xd8' && b[2] == '\xff') {
    return TileType::kJpeg;
  }
  // Bytes 4 to 7 hold the RIFF size and are not compared. The three letters match each of the
  // chunk names "VP8 ", "VP8L" and "VP8X".
  if (b.size() >= 16 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP" &&
      b.substr(12, 3) == "VP8") {
    return TileType::kWebp;
  }
  return TileType::kNone;
}

std::string_view TileTypeName(TileType type) {
  switch (type) {
    case TileType::kPng:
      return "png";
    case TileType::kJpeg:
      return "jpeg";
    case TileType::kWebp:
      return "webp";
    case TileType::kNone:
      break;
  }
  return "";
}

std::string PlainText(std::string_view text, size_t most) {
  std::string out;
  size_t chars = 0;
  bool space = false;  // a space is due before the next character
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Writes the pending space only in front of a character and only once there is output, which is
  // what trims both ends and joins runs: " a <b> c " gives "a c".
  auto put = [&](std::string_view s) {
    if (space && !out.empty()) {
      out.push_back(' ');
      ++chars;
    }
    space = false;
    out.append(s);
    ++chars;
  };
  for (size_t i = 0; i < text.size() && chars < most;) {
    const unsigned char c = p[i];
    if (c == '<') {
      const bool comment = text.substr(i).starts_with("<!--");
      // A tag or comment that is never closed swallows the rest of the text. Dropping a tag sets
      // no space, so "a<b>c" gives "ac".
      const size_t end = comment ? text.find("-->", i + 4) : text.find('>', i + 1);
      i = end == std::string_view::npos ? text.size() : end + (comment ? 3 : 1);
      continue;
    }
    if (c <= ' ' || c == 0x7F) {
      space = true;
      ++i;
      continue;
    }
    char32_t ref;
    if (c == '&') {
      if (const size_t n = Reference(text.substr(i), &ref); n > 0) {
        i += n;
        // A reference that yields a space, such as &nbsp;, joins the run of white space around it.
        if (ref == ' ') {
          space = true;
          continue;
        }
        std::string s;
        AppendUtf8(ref, &s);
        put(s);
        continue;
      }
    }
    // At least one byte is taken, so the loop moves on even where Utf8Length() gives 0.
    const size_t n = std::max<size_t>(1, Utf8Length(p + i, text.size() - i));
    put(text.substr(i, n));
    i += n;
  }
  return out;
}

MbTiles::~MbTiles() {
  // The statements go before the connection, since sqlite3_close() refuses to close one that still
  // has statements. Null pointers are no-ops for these calls, so a half-connected object can be
  // destroyed too.
  sqlite3_finalize(tile_);
  sqlite3_finalize(zoom_);
  sqlite3_finalize(meta_);
  sqlite3_close(db_);
}

Status MbTiles::Open(const std::string& path, std::unique_ptr<MbTiles>* out) {
  auto fail = [&](std::string_view reason) {
    return Status::Error("tiles " + path + ": " + std::string(reason));
  };
  // The file itself first, in the system's own words.
  {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(ErrorReason(errno));
    struct stat st;
    char head[sizeof kSqliteMagic] = {};
    const bool stat_ok = fstat(fd, &st) == 0;
    // errno is copied at once, as the calls that follow may overwrite it before it is reported.
    const int stat_errno = errno;
    const bool regular = stat_ok && S_ISREG(st.st_mode);
    const long n = regular ? PreadSome(fd, head, sizeof head, 0) : 0;
    const int read_errno = errno;
    ::close(fd);
    if (!stat_ok) return fail(ErrorReason(stat_errno));
    if (S_ISDIR(st.st_mode)) return fail(ErrorReason(EISDIR));
    if (!regular) return fail("not an MBTiles file: not a regular file");
    if (n < 0) return fail(ErrorReason(read_errno));
    if (n != static_cast<long>(sizeof head) || std::memcmp(head, kSqliteMagic, sizeof head)) {
      return fail("not an MBTiles file: not an SQLite database");
    }
  }
  sqlite3_hard_heap_limit64(kSqliteHeapBytes);
  std::unique_ptr<MbTiles> m(new MbTiles(path));
  Status s = m->Connect(/*immutable=*/false);
  if (!s.ok() && m->db_ != nullptr) {
    // A database in WAL mode needs its shared memory file beside it, which
    // a directory that cannot be written cannot hold: read it as it is.
    const int code = sqlite3_errcode(m->db_) & 0xFF;
    if (code == SQLITE_CANTOPEN || code == SQLITE_READONLY) {
      // The second try starts from a fresh object, so no connection or statement of the first one
      // is left behind.
      m.reset(new MbTiles(path));
      s = m->Connect(/*immutable=*/true);
    }
  }
  if (!s.ok()) return s;
  // Vector tiles are no pictures.
  std::string format;
  if (s = m->Metadata("format", &format); !s.ok()) return s;
  // The cast to unsigned char is needed because std::tolower() is undefined for negative values
  // other than EOF.
  for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (format == "pbf" || format == "mvt") {
    return fail("vector tiles (format " + format +
                "): conv-track draws raster tiles, PNG, JPEG or WebP");
  }
  std::string text;
  // text can serve both keys because Metadata() clears it first; a missing attribution does not
  // inherit the name.
  if (s = m->Metadata("name", &text); !s.ok()) return s;
  m->name_ = PlainText(text, kMaxMetadataChars);
  if (s = m->Metadata("attribution", &text); !s.ok()) return s;
  m->attribution_ = PlainText(text, kMaxMetadataChars);
  // The zooms that hold tiles, whatever the metadata says.
  for (int z = 0; z <= kMaxTileZoom; ++z) {
    // A statement must be reset before its parameters can be bound again. The second reset, after
    // the step, ends the read.
    sqlite3_reset(m->zoom_);
    sqlite3_bind_int(m->zoom_, 1, z);
    bool row = false;
    s = m->Step(m->zoom_, &row);
    sqlite3_reset(m->zoom_);
    if (!s.ok()) return s;
    if (row) m->zooms_ |= uint32_t{1} << z;
  }
  if (m->zooms_ == 0) return fail("holds no tiles");
  *out = std::move(m);
  return Status::OK();
}

Status MbTiles::Connect(bool immutable) {
  const std::string uri = UriPath(path_) + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
  const int rc = sqlite3_open_v2(
      uri.c_str(), &db_,
      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  // A failed open normally still leaves a handle in db_, from which Error() takes the reason and
  // which the destructor closes.
  if (rc != SQLITE_OK) return Error("");
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  // The settings and limits come before the first Prepare(), because preparing a statement already
  // reads the file's schema.
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  // SQLite calls Progress() about once per 1000 instructions of its machine and hands it this
  // pointer, so the object must keep its address while connected.
  sqlite3_progress_handler(db_, 1000, &MbTiles::Progress, this);
  bool missing = false;
  // The length is returned even when the data is larger than ?4 and comes back as NULL, so Find()
  // can report the size of a tile it does not load.
  Status s = Prepare(
      "SELECT length(tile_data), CASE WHEN length(tile_data) <= ?4 THEN tile_data END "
      "FROM tiles WHERE zoom_level = ?1 AND tile_column = ?2 AND tile_row = ?3 LIMIT 1",
      &tile_, &missing);
  if (s.ok() && missing) {
    return Status::Error("tiles " + path_ + ": not an MBTiles file: " + sqlite3_errmsg(db_));
  }
  if (s.ok()) s = Prepare("SELECT 1 FROM tiles WHERE zoom_level = ?1 LIMIT 1", &zoom_, &missing);
  if (s.ok() && missing) {
    return Status::Error("tiles " + path_ + ": not an MBTiles file: " + sqlite3_errmsg(db_));
  }
  // A file without metadata may still hold tiles.
  if (s.ok()) {
    // If the table is missing, meta_ stays null and Metadata() answers with empty texts, so
    // missing is not turned into an error here.
    s = Prepare(
        "SELECT CAST(value AS TEXT) FROM metadata WHERE name = ?1 AND length(value) <= ?2 "
        "LIMIT 1",
        &meta_, &missing);
  }
  return s;
}

Status MbTiles::Prepare(const char* sql, sqlite3_stmt** stmt, bool* missing) {
  // The count starts again for each prepare and each step, so that one query does not use up the
  // allowance of the next.
  steps_ = 0;
  *missing = false;
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
  if (rc == SQLITE_OK) return Status::OK();
  // A plain error is SQL that does not fit the file: a table or a column
  // it lacks.
  if (rc == SQLITE_ERROR) {
    *missing = true;
    return Status::OK();
  }
  return Error("");
}

Status MbTiles::Step(sqlite3_stmt* stmt, bool* row) {
  steps_ = 0;
  const int rc = sqlite3_step(stmt);
  *row = rc == SQLITE_ROW;
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return Status::OK();
  return Error("");
}

Status MbTiles::Metadata(std::string_view key, std::string* value) {
  value->clear();
  if (meta_ == nullptr) return Status::OK();
  sqlite3_reset(meta_);
  // SQLITE_STATIC means that SQLite keeps no copy: the bytes of key must outlive the binding,
  // which is cleared before returning.
  sqlite3_bind_text(meta_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  // The limit leaves room for markup that PlainText() takes out later. A longer value matches no
  // row and so reads as "".
  sqlite3_bind_int(meta_, 2, 4 * kMaxMetadataChars);
  bool row = false;
  Status s = Step(meta_, &row);
  if (s.ok() && row) {
    // The text belongs to the statement and is valid only until the reset, so it is copied first.
    // The byte count is asked for after the conversion to text, as SQLite requires.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(meta_, 0));
    if (text != nullptr) value->assign(text, static_cast<size_t>(sqlite3_column_bytes(meta_, 0)));
  }
  sqlite3_reset(meta_);
  sqlite3_clear_bindings(meta_);
  return s;
}

Status MbTiles::Find(int z, uint32_t x, uint32_t y, uint64_t max_bytes, StoredTile* out) {
  *out = StoredTile();
  // A zoom z has 2^z columns and rows, so at zoom 3 a value of 8 is outside: 8 >> 3 is 1. Such a
  // tile is simply not found, without an error.
  if (z < 0 || z > kMaxTileZoom || x >> z != 0 || y >> z != 0) return Status::OK();
  // The file counts rows from the south.
  const uint32_t row = (uint32_t{1} << z) - 1 - y;
  sqlite3_reset(tile_);
  sqlite3_bind_int(tile_, 1, z);
  sqlite3_bind_int64(tile_, 2, x);
  sqlite3_bind_int64(tile_, 3, row);
  sqlite3_bind_int64(tile_, 4,
                     static_cast<sqlite3_int64>(std::min<uint64_t>(max_bytes, kMaxValueBytes)));
  bool have = false;
  Status s = Step(tile_, &have);
  // A row whose data is NULL counts as no tile.
  if (s.ok() && have && sqlite3_column_type(tile_, 0) != SQLITE_NULL) {
    out->found = true;
    out->size = static_cast<uint64_t>(std::max<sqlite3_int64>(0, sqlite3_column_int64(tile_, 0)));
    if (sqlite3_column_type(tile_, 1) != SQLITE_NULL) {
      const void* blob = sqlite3_column_blob(tile_, 1);
      const int n = sqlite3_column_bytes(tile_, 1);
      if (blob != nullptr && n > 0) out->bytes.assign(static_cast<const char*>(blob), n);
      // For a value stored as text, length() counts characters, which can be fewer than its bytes.
      // The larger number is kept, and the bytes are dropped if it exceeds max_bytes.
      out->size = std::max<uint64_t>(out->size, out->bytes.size());
      if (out->size > max_bytes) out->bytes.clear();
    }
  }
  // Resetting ends the read, so that no lock on the file is held between calls.
  sqlite3_reset(tile_);
  return s;
}

// The reason comes from the connection's latest error, so this must be called before any other
// SQLite call on db_. The mask reduces extended codes to their primary code.
Status MbTiles::Error(std::string_view what) const {
  std::string reason;
  const int code = db_ == nullptr ? SQLITE_NOMEM : sqlite3_errcode(db_);
  if ((code & 0xFF) == SQLITE_INTERRUPT) {
    reason = "a query took too long (are its tiles without an index?)";
  } else if ((code & 0xFF) == SQLITE_NOTADB) {
    reason = "not an MBTiles file: not an SQLite database";
  } else {
    reason = db_ == nullptr ? "out of memory" : sqlite3_errmsg(db_);
  }
  return Status::Error("tiles " + path_ + ": " + std::string(what) + reason);
}

int MbTiles::Progress(void* self) {
  MbTiles* m = static_cast<MbTiles*>(self);
  // A non-zero result makes SQLite stop the query with SQLITE_INTERRUPT, which Error() words as a
  // query that took too long. With 50000000 steps allowed, that is the 50001st call.
  return ++m->steps_ > kMaxQuerySteps / 1000 ? 1 : 0;
}

}  // namespace conv
