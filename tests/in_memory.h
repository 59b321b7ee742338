// Whole dumps and whole conversions run in memory through the read and write
// seams, for the tests and the fuzz targets (no GoogleTest here).

#ifndef CONV_TESTS_IN_MEMORY_H_
#define CONV_TESTS_IN_MEMORY_H_

#include <cstddef>

#include "byte_stream.h"
#include "conversion.h"
#include "dump_reader.h"
#include "io.h"
#include "line_parser.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// Reads the whole dump: its bytes into b, its warnings to sink, as a
// conversion parses it. Returns the read error that ended it, if any.
Status ReadWholeDump(DumpReader* dump, ByteStream* b, WarningSink* sink,
                     ScanPath scan = ScanPath::kFast);

// An engine: ConvertPlain (pipeline.h) or ConvertOnTwoCores (engine.h).
using Engine = Outcome (*)(const Conversion&);

// How ConvertInMemory() sets the conversion up, beyond its seams.
struct InMemoryOptions {
  ScanPath scan = ScanPath::kFast;
  bool hold = false;
  size_t held_in_memory = kHeldInMemory;
  // The size of the dump's reads, and so of its parts.
  size_t read_block = DumpReader::kReadBlock;
};

// What a conversion in memory gave: its outcome, and the output's own
// status (the first failed write).
struct InMemoryResult {
  Outcome outcome;
  Status output;
};

// Converts with engine the dump read through read, named "in.dump" in its
// errors, into the output written through write, named "out", in the format
// that formats makes; warnings go to warnings.
InMemoryResult ConvertInMemory(Engine engine, ReadFn read, WriteFn write,
                               const Formats& formats, WarningSink* warnings,
                               const InMemoryOptions& o = {});

}  // namespace conv

#endif  // CONV_TESTS_IN_MEMORY_H_
