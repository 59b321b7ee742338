// conv-track's command line: conv-track [OPTION] FILE, with the options
// -f FORMAT (one of the table of formats, formats.h; the first by default),
// -o PATH (FILE with the format's extension appended by default), -from TIME
// and -to TIME (the window of time taken, RFC 3339 texts as instant.h reads
// them, -from before -to) and -drop-glitches, by the rules of conv's
// command line (options.h).

#ifndef CONV_TRACK_COMMAND_LINE_H_
#define CONV_TRACK_COMMAND_LINE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "track/formats.h"

namespace conv {

struct TrackCommandLine {
  // False when the command line is unusable: the caller prints message (if
  // any) as a line, then the usage text, and exits with status 2.
  bool ok = false;
  std::string message;

  const TrackFormat* format = &TrackFormats()[0];
  std::string inputFileName;   // the dump, as typed
  std::string outputFileName;  // -o, or inputFileName + the extension
  // The window, in milliseconds since 1970 (unbounded by default).
  int64_t from_ms = INT64_MIN;
  int64_t to_ms = INT64_MAX;
  bool drop_glitches = false;
};

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv);

// The usage text, with program as the name invoked.
std::string TrackUsageText(std::string_view program);

}  // namespace conv

#endif  // CONV_TRACK_COMMAND_LINE_H_
