// Fuzzes the fast paths against the reference paths with the same bytes.
//
// The input is a dump. The reference reads it sequentially and scans every
// span byte by byte; the fast path reads it as two halves at once where it
// can and decodes canonical spans with SIMD. Both must give the same byte
// stream, the same warnings in the same order, and the same listing: the
// fast listing writer over the parts against the plain formatting of each
// record of the reference stream.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.h"
#include "dump_reader.h"
#include "listing.h"
#include "record.h"
#include "zone.h"
#include "fuzz_check.h"

namespace {

struct Collect : conv::WarningSink {
  std::vector<std::string> lines;
  void Warn(std::string_view m) override { lines.emplace_back(m); }
};

int MemFile(const char* name) {
  const int fd = memfd_create(name, 0);
  REQUIRE(fd >= 0);
  return fd;
}

std::string ReadAll(int fd) {
  std::string s(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  REQUIRE(pread(fd, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size()));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int dump = MemFile("dump");
  static const int listing = MemFile("listing");
  static const cctz::time_zone zone = conv::LoadLocalZone("Europe/Berlin");

  REQUIRE(ftruncate(dump, 0) == 0);
  REQUIRE(pwrite(dump, data, size, 0) == static_cast<ssize_t>(size));

  // Reference: sequential reads, byte-by-byte scan.
  conv::ByteStream reference;
  Collect reference_warnings;
  REQUIRE(lseek(dump, 0, SEEK_SET) == 0);
  REQUIRE(conv::parse(dump, "dump", &reference, &reference_warnings,
                      conv::ScanPath::kReference).ok());

  // Fast: two halves whenever the dump has a line feed past its middle.
  std::vector<conv::ByteStream> parts;
  Collect warnings;
  REQUIRE(lseek(dump, 0, SEEK_SET) == 0);
  REQUIRE(conv::ParseFile(dump, "dump", &parts, &warnings,
                          conv::ScanPath::kFast, /*parallel_threshold=*/1).ok());

  std::string stream;
  for (const conv::ByteStream& p : parts) {
    stream.append(reinterpret_cast<const char*>(p.data()), p.size());
  }
  REQUIRE(stream == std::string_view(
                        reinterpret_cast<const char*>(reference.data()),
                        reference.size()));
  REQUIRE(warnings.lines == reference_warnings.lines);

  // The listing of the parts against the reference lines.
  REQUIRE(ftruncate(listing, 0) == 0);
  REQUIRE(lseek(listing, 0, SEEK_SET) == 0);
  const conv::Status s = conv::print(parts, listing, "listing", zone);
  std::string want;
  conv::data d;
  for (size_t at = 0; at + conv::kRecordSize <= reference.size();
       at += conv::kRecordSize) {
    conv::Decode(reference.data() + at, &d);
    want += conv::ReferenceLine(d, zone);
  }
  REQUIRE(ReadAll(listing) == want);
  REQUIRE(s.ok() == (reference.size() % conv::kRecordSize == 0));
  REQUIRE(s.ok() || s.message() == "unexpected EOF");
  return 0;
}
