#include "zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <cctz/zone_info_source.h>

#include "sys.h"

namespace conv {

namespace {

// Real zone files have a few KiB.
constexpr size_t kMaxZoneFile = 256 << 10;

constexpr const char* kZoneDirs[] = {
    "/usr/share/zoneinfo/",
    "/usr/share/lib/zoneinfo/",
    "/usr/lib/locale/TZ/",
};

bool ClimbsOut(std::string_view name) {
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view element = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos
                                               : slash - start);
    if (element == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

uint64_t BigEndian32(const unsigned char* p) {
  return uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
}

// True when the counts in the zone file's headers describe tables that fit in
// the file. cctz sizes its tables from the counts before it reads them, so a
// few bytes claiming a billion transitions would cost gigabytes.
bool HeadersFit(std::string_view file) {
  // "TZif", version, 15 reserved bytes, then six counts: UT/local
  // indicators, standard/wall indicators, leap seconds, transitions, local
  // time types and abbreviation characters.
  constexpr uint64_t kHeader = 44;
  uint64_t at = 0;
  for (int time_size : {4, 8}) {
    if (file.size() < at + kHeader) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(file.data() + at);
    if (std::memcmp(h, "TZif", 4) != 0) return false;
    const uint64_t isut = BigEndian32(h + 20), isstd = BigEndian32(h + 24),
                   leap = BigEndian32(h + 28), times = BigEndian32(h + 32),
                   types = BigEndian32(h + 36), chars = BigEndian32(h + 40);
    at += kHeader + times * (time_size + 1) + types * 6 + chars +
          leap * (time_size + 4) + isstd + isut;
    if (at > file.size()) return false;
    if (h[4] == 0) break;  // version 1: no second part
  }
  return true;
}

// The whole content of the regular file at path, when it is one of at most
// kMaxZoneFile bytes: read once, from the descriptor that was checked.
std::optional<std::string> ReadRegularFile(const char* path) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    content.emplace();
    char buf[4096];
    for (;;) {
      const long n = ReadSome(fd, buf, sizeof buf);
      if (n < 0 || content->size() + static_cast<size_t>(n) > kMaxZoneFile) {
        content.reset();
        break;
      }
      if (n == 0) break;
      content->append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return content;
}

// Zone names that LoadZoneFile() gives the bytes it has checked.
constexpr std::string_view kBytesPrefix = "conv-zone-bytes:";

// The bytes of one zone file, read by cctz as it reads a file.
class BytesSource : public cctz::ZoneInfoSource {
 public:
  explicit BytesSource(std::string content) : content_(std::move(content)) {}

  std::size_t Read(void* ptr, std::size_t size) override {
    size = std::min(size, content_.size() - at_);
    std::memcpy(ptr, content_.data() + at_, size);
    at_ += size;
    return size;
  }

  // As cctz's own file source does, stops at the end.
  int Skip(std::size_t offset) override {
    at_ += std::min(offset, content_.size() - at_);
    return 0;
  }

 private:
  std::string content_;
  size_t at_ = 0;
};

// The bytes of a zone file, offered to cctz under a name of their own while
// this object lives: cctz keeps every zone it loads by name, and must never
// hand back another zone for them. Only the thread that made it sees the
// offer; cctz asks for a zone's source on the thread that loads it.
class Offer {
 public:
  explicit Offer(std::string content)
      : name_(std::string(kBytesPrefix) + std::to_string(serial_++)),
        content_(std::move(content)) {
    current_ = this;
  }
  ~Offer() { current_ = nullptr; }
  Offer(const Offer&) = delete;
  Offer& operator=(const Offer&) = delete;

  const std::string& name() const { return name_; }

  // A source of the bytes offered under name; nullptr when there are none.
  static std::unique_ptr<cctz::ZoneInfoSource> Take(const std::string& name) {
    if (current_ == nullptr || name != current_->name_) return nullptr;
    return std::make_unique<BytesSource>(std::move(current_->content_));
  }

 private:
  static inline std::atomic<uint64_t> serial_{0};
  static inline thread_local Offer* current_ = nullptr;
  const std::string name_;
  std::string content_;
};

// cctz's source of every zone it loads: the offered bytes for their names,
// cctz's own search of the zone directories for any other.
std::unique_ptr<cctz::ZoneInfoSource> ZoneSource(
    const std::string& name,
    const std::function<std::unique_ptr<cctz::ZoneInfoSource>(const std::string&)>&
        fallback) {
  return name.starts_with(kBytesPrefix) ? Offer::Take(name) : fallback(name);
}

}  // namespace

bool LoadZoneFile(const char* path, cctz::time_zone* zone) {
  *zone = cctz::utc_time_zone();
  std::optional<std::string> content = ReadRegularFile(path);
  if (!content || !HeadersFit(*content)) return false;
  Offer offer(std::move(*content));
  // cctz reports what it dislikes in a zone file on std::clog; a zone that
  // cannot be used is UTC without a word, so silence it while it reads.
  std::streambuf* const clog = std::clog.rdbuf(nullptr);
  const bool loaded = cctz::load_time_zone(offer.name(), zone);
  std::clog.rdbuf(clog);
  std::clog.clear();
  return loaded;
}

cctz::time_zone LoadLocalZone(const char* tz, std::string* label) {
  cctz::time_zone zone = cctz::utc_time_zone();
  const char* name = "UTC";
  if (tz == nullptr) {
    if (LoadZoneFile("/etc/localtime", &zone)) name = "/etc/localtime";
  } else if (*tz != '\0' && std::string_view(tz) != "UTC" && !ClimbsOut(tz)) {
    for (const char* dir : kZoneDirs) {
      const std::string path = std::string(dir).append(tz);
      if (LoadZoneFile(path.c_str(), &zone)) {
        name = tz;
        break;
      }
    }
  }
  if (label != nullptr) *label = name;
  return zone;
}

}  // namespace conv

// Installed for the whole program, in place of cctz's default, which opens
// zone files by name.
namespace cctz_extension {
ZoneInfoSourceFactory zone_info_source_factory = conv::ZoneSource;
}  // namespace cctz_extension
