// Fuzzes the reader of conv-track's geography (src/track/draw/geography.h) on
// files whose checksums are right, as a file made to harm would have them:
// the input's checksums (geodata/FORMAT.md) are made right before it is
// read, so that the fuzzer's changes reach the reader's own checks and the
// decoding of cells rather than stopping at a checksum.
//
// The reader must refuse the file or answer every look-up without reading
// out of bounds (AddressSanitizer watches), with what lies in the box asked
// about, and every error must name the file. Seeds: the converter's output
// for testdata/geography (fuzz/corpus/fuzz_geography/).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "track/draw/geography.h"

namespace {

uint32_t Crc32c(const char* p, size_t n) {
  uint32_t c = 0xffffffff;
  for (size_t i = 0; i < n; ++i) {
    c ^= static_cast<unsigned char>(p[i]);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82f63b78 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

uint64_t Get(const std::string& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

void Put(std::string* b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// Makes every checksum that the layout lets one find right, and the file
// size the header's; leaves the rest as it is.
void Reseal(std::string* b) {
  const size_t n = b->size();
  if (n < 32) return;
  Put(b, 16, n, 8);
  const uint64_t header = Get(*b, 12, 4);
  const uint64_t sections = Get(*b, 24, 4);
  if (sections > 64 || header != 32 + 32 * sections || header > n) return;
  for (size_t i = 0; i < sections; ++i) {
    const size_t entry = 32 + 32 * i;
    const uint64_t offset = Get(*b, entry + 8, 8), size = Get(*b, entry + 16, 8);
    const uint64_t head = Get(*b, entry + 24, 8);
    if (offset > n || size > n - offset || head > size) continue;
    if (b->compare(entry, 3, "GEO") == 0 || b->compare(entry, 4, "PLCS") == 0) {
      const uint64_t cells =
          head >= 16 ? Get(*b, offset + 4, 4) * Get(*b, offset + 8, 4) : 0;
      if (head >= 16 && (head - 16) / 4 >= cells + 1) {
        const uint64_t area = size - head;
        for (uint64_t k = 0; k < cells; ++k) {
          const uint64_t begin = Get(*b, offset + 16 + 4 * k, 4);
          const uint64_t end = Get(*b, offset + 20 + 4 * k, 4);
          if (begin < end && end <= area && end - begin > 4) {
            const size_t at = offset + head + begin;
            Put(b, at, Crc32c(b->data() + at + 4, end - begin - 4), 4);
          }
        }
      }
    }
    Put(b, entry + 4, Crc32c(b->data() + offset, head), 4);
  }
  Put(b, 28, 0, 4);
  Put(b, 28, Crc32c(b->data(), header), 4);
}

void CheckError(const conv::Status& s) {
  if (!s.ok()) REQUIRE(s.message().rfind("geography fuzz: ", 0) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  Reseal(&bytes);
  conv::Geography geo;
  const conv::Status open = geo.Attach(bytes, "fuzz");
  CheckError(open);
  if (!open.ok()) return 0;
  const conv::GeoBox boxes[] = {{-900000, 900000, -1800000, 1800000},
                                {-200000, 500000, 1700000, 2000000},
                                {400000, 460000, 100000, 250000}};
  conv::GeoLayers layers;
  std::vector<conv::Place> places;
  for (const conv::GeoBox& box : boxes) {
    for (int level = 0; level < conv::kGeoLevels; ++level) {
      const conv::Status s =
          geo.Shapes(box, static_cast<conv::GeoLevel>(level), level * 300, &layers);
      CheckError(s);
      for (const conv::GeoShapes* shapes : {&layers.land, &layers.coast, &layers.borders}) {
        for (const conv::GeoPoint& p : shapes->points) {
          REQUIRE(p.lat >= box.south && p.lat <= box.north && p.lon >= box.west &&
                  p.lon <= box.east);
        }
        for (size_t i = 0; i < shapes->size(); ++i) REQUIRE((*shapes)[i].size() >= 2);
      }
    }
    const conv::Status s = geo.Places(box, 50, &places);
    CheckError(s);
    REQUIRE(places.size() <= 50);
    for (size_t i = 0; i < places.size(); ++i) {
      const conv::Place& p = places[i];
      REQUIRE(p.lat >= box.south && p.lat <= box.north && p.lon >= box.west &&
              p.lon <= box.east);
      REQUIRE(!p.name.empty());
      if (i > 0) REQUIRE(places[i - 1].population >= p.population);
    }
  }
  std::optional<conv::Place> near;
  CheckError(geo.Nearest(440000, 120000, 1e6, &near));
  CheckError(geo.Nearest(-900000, 0, 1e7, &near));
  CheckError(geo.Verify());
  return 0;
}
