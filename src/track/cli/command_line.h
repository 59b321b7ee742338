// conv-track's command line: conv-track [OPTION] FILE, with the options
// -f FORMAT (one of the table of formats, formats.h; the first by default),
// -o PATH (FILE with the format's extension appended by default), -from TIME
// and -to TIME (the window of time taken, RFC 3339 texts as instant.h reads
// them, -from before -to), -drop-glitches, and -tiles (an address of map
// tiles, or a file of them) with -tiles-credit, by the rules of conv's
// command line (options.h). An empty value is as if the option were not
// given (but -f's). The messages show values as the warnings quote dump
// lines (quote.h).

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
  // window (-from, -to), -drop-glitches, and -tiles (an address checked,
  // with its origin, or a file's path, not yet opened) and -tiles-credit
  // as given. The caller adds the rest.
  TrackOptions options;
};

// The most characters (code points; each byte that is not part of valid
// UTF-8 counts as one) of -tiles and of -tiles-credit.
constexpr size_t kMaxTilesChars = 2000;
constexpr size_t kMaxTilesCreditChars = 1000;

// Whether -tiles' value is an address: a scheme (a letter, then letters,
// digits, '+', '-' or '.') and "://". Any other value names a file.
bool IsTilesAddress(std::string_view value);

// Checks url as an address of map tiles as -tiles takes it: http:// or
// https://, a host with an optional port, then a path (and query) of
// printable characters that need no quoting in an address, holding {z},
// {x} and {y} and no other braces. The host is a name of labels of
// letters, digits and dashes, none empty, none starting or ending with a
// dash, at most 63 characters each and 253 in all; or, when its last label
// is a number, an IPv4 address of four numbers 0 to 255 without leading
// zeros. A port is 1 to 65535. Returns "" and sets *origin to the scheme,
// host and port ("https://tile.example.org"), or returns what is wrong,
// as a message ends ("use an http or https address with {z}, {x} and
// {y}").
std::string CheckTilesAddress(std::string_view url, std::string* origin);

// The characters of text, as kMaxTilesChars counts them.
size_t TextChars(std::string_view text);

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv);

// The usage text, with program as the name invoked.
std::string TrackUsageText(std::string_view program);

}  // namespace conv

#endif  // CONV_TRACK_CLI_COMMAND_LINE_H_
