// Dumps for the whole-program tests: records encoded as conv decodes them,
// written as the lines of a hex dump.

#ifndef CONV_TESTS_DUMP_TEXT_H_
#define CONV_TESTS_DUMP_TEXT_H_

#include <cstdint>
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

// A walk of n records about a city centre, one a second at walking to
// cycling pace, milliseconds stepping by 137; after record brk - 1 (if any;
// halfway unless told) a break of twenty minutes, after which the walk
// resumes about a kilometre away.
std::vector<data> CityWalk(size_t n, uint32_t seed = 7);
std::vector<data> CityWalk(size_t n, uint32_t seed, size_t brk);

}  // namespace conv

#endif  // CONV_TESTS_DUMP_TEXT_H_
