// conv-track's command line: conv-track [OPTION] FILE, with the options
// -f FORMAT (one of the table of formats, formats.h; the first by default),
// -o PATH (FILE with the format's extension appended by default), -from TIME
// and -to TIME (the window of time taken, RFC 3339 texts as instant.h reads
// them, -from before -to) and -drop-glitches, by the rules of conv's
// command line (options.h).

#ifndef CONV_TRACK_CLI_COMMAND_LINE_H_
#define CONV_TRACK_CLI_COMMAND_LINE_H_

#include <string>
#include <string_view>

#include "track/export/formats.h"

namespace conv {

struct TrackCommandLine {
  // False when the command line is unusable: the caller prints message (if
  // any) as a line, then the usage text, and exits with status 2.
  bool ok = false;
  std::string message;

  const TrackFormat* format = &TrackFormats()[0];
  std::string inputFileName;   // the dump, as typed
  std::string outputFileName;  // -o, or inputFileName + the extension
  // The export's options that the command line says: the dump's name, the
  // window (-from, -to), -drop-glitches, and -tiles (the address checked,
  // its origin) and -tiles-credit as given. The caller adds the rest.
  TrackOptions options;
};

// Whether url is an address of map tiles as -tiles takes it: http:// or
// https://, a host of letters, digits, dots and dashes with an optional
// port, then a path (and query) of printable characters that need no
// quoting in an address, holding {z}, {x} and {y} and no other braces. Sets
// *origin to its scheme, host and port ("https://tile.example.org").
bool TilesOrigin(std::string_view url, std::string* origin);

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv);

// The usage text, with program as the name invoked.
std::string TrackUsageText(std::string_view program);

}  // namespace conv

#endif  // CONV_TRACK_CLI_COMMAND_LINE_H_
