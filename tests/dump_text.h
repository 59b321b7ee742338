// Dumps for the tests: records encoded as conv decodes them, written as the
// lines of a hex dump; the records that the tests use; and what conv lists
// and warns for them.

#ifndef CONV_TESTS_DUMP_TEXT_H_
#define CONV_TESTS_DUMP_TEXT_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "record.h"

namespace conv {

// The bytes of records, kRecordSize each, in order.
std::vector<uint8_t> EncodeRecords(const std::vector<data>& records);

// The dump of bytes in lines of 128 pairs, the last one shorter when the
// bytes run out: "AAAAAAAA: XX XX ... XX |ascii\n", the addresses counting
// from address, the ASCII column showing other bytes and '|' as '.'.
std::string DumpText(const std::vector<uint8_t>& bytes, uint32_t address = 0);

// Writes the dump of records to path, a part at a time (a test failure when
// it cannot).
void WriteDump(const std::filesystem::path& path, const std::vector<data>& records);

// A walk of n records about a city centre, one a second at walking to
// cycling pace, milliseconds stepping by 137; after record brk - 1 (if any;
// halfway unless told) a break of twenty minutes, after which the walk
// resumes about a kilometre away.
std::vector<data> CityWalk(size_t n, uint32_t seed = 7);
std::vector<data> CityWalk(size_t n, uint32_t seed, size_t brk);

// Plausible records: one a second or so from some hours before a change of
// offset in Europe, coordinates drifting, and now and then a wide jump of
// every field.
std::vector<data> Track(size_t n, uint32_t seed);

// conv's listing of records in the zone that TZ=tz gives, line by line from
// the reference formatter (line_format.h).
std::string Listing(const std::vector<data>& records, const char* tz = "UTC");

// A dump of full lines with warnings where a test wants them, and the
// warnings that it gives.
struct WarningDump {
  std::string text;
  std::vector<data> records;
  // "Line not matched ..." for each junk line, in order: conv's and
  // conv-track's.
  std::vector<std::string> line_warnings;
  // "Position out of range in record N: LAT, LON" for each record out of
  // range, in order: conv-track's alone.
  std::vector<std::string> position_warnings;
};

// lines full lines of a CityWalk (records 8 * i to 8 * i + 7 on line i);
// before line i, when junk(i), the line "junk i"; record k of line i, when
// far(i, k), at latitude 95 degrees, out of range.
WarningDump MakeWarningDump(size_t lines, const std::function<bool(size_t)>& junk,
                            const std::function<bool(size_t, size_t)>& far);

}  // namespace conv

#endif  // CONV_TESTS_DUMP_TEXT_H_
