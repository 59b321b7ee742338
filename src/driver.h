// The conversion of one dump file into one output file (conv's listing, or
// an export of conv-track): the files, the choice of engine, and the one
// error that a failed conversion ends with.

#ifndef CONV_DRIVER_H_
#define CONV_DRIVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "block_writer.h"
#include "conversion.h"
#include "io.h"
#include "status.h"
#include "warnings.h"

namespace conv {

// A regular dump at least this large is converted on two cores.
constexpr uint64_t kTwoCoreThreshold = 8 << 20;

// Converts the dump inputFileName into the output outputFileName, in the
// format that formats makes; warnings go to the diagnostic log. Returns the
// error that ends the conversion, after the warnings of every line read
// before it:
//  - "open PATH: reason" when a file cannot be opened (the listing is not
//    touched when the dump cannot be opened), or "open PATH: listing file is
//    the dump file" when the listing names the dump through any path or link
//    (refused before anything is truncated);
//  - "read PATH: reason", "out of memory", or the format's own error
//    (conversion.h; reported once the whole dump has been read): the
//    output is left empty;
//  - "write PATH: reason", the first failed write of the output, reported
//    once the whole dump has been read;
//  - "unexpected EOF" when the byte stream ends inside a record, after the
//    lines of all whole records;
//  - "close PATH: reason" when closing the listing fails.
// A listing that is a regular file (or /dev/null) is written while the dump
// is read; any other (a pipe, a terminal) only once it has all been read.
//
// Tests may wrap the functions through which the dump is read and the
// listing written (io.h), to fail reads or writes at chosen points.
struct Seams {
  std::function<ReadFn(ReadFn)> read;
  std::function<WriteFn(WriteFn)> write;
};

Status Convert(const std::string& inputFileName,
               const std::string& outputFileName, const Formats& formats,
               const Seams& seams = {});

}  // namespace conv

#endif  // CONV_DRIVER_H_
