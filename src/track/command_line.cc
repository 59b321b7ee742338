/*
 * Parses conv-track's options into a TrackCommandLine whose window and glitch switch are its own
 * fields, and builds the usage text. ParseFlags fills plain texts, which are then checked in the
 * order format, from, to, window. Each failed check returns with a message and ok still false; ok
 * becomes true only when a FILE is there as well.
 */
#include "track/command_line.h"

#include "options.h"
#include "track/instant.h"

namespace conv {

namespace {

constexpr char kInstantHint[] = "use a time like 2024-07-11T00:00:00+02:00";

}  // namespace

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  // format begins as the default's name, so the look-up below serves both a given and a missing
  // -f.
  std::string format(c.format->name), output, from, to;
  bool drop = false;
  const int file = ParseFlags(argc, argv,
                              {{"f", &format},
                               {"o", &output},
                               {"from", &from},
                               {"to", &to},
                               {"drop-glitches", nullptr, &drop}},
                              &c.message);
  if (file < 0) return c;
  const TrackFormat* f = FindTrackFormat(format);
  if (f == nullptr) {
    c.message = "invalid value \"" + format + "\" for flag -f: use " +
                TrackFormatNames();
    return c;
  }
  c.format = f;
  // Without -from the text is empty and from_ms stays INT64_MIN; likewise to_ms stays INT64_MAX
  // without -to.
  if (!from.empty() && !ParseInstant(from, &c.from_ms)) {
    c.message = "invalid value \"" + from + "\" for flag -from: " + kInstantHint;
    return c;
  }
  if (!to.empty() && !ParseInstant(to, &c.to_ms)) {
    c.message = "invalid value \"" + to + "\" for flag -to: " + kInstantHint;
    return c;
  }
  // Equal bounds are refused as well: the end is not part of the window, so nothing could fall in
  // it.
  if (c.from_ms >= c.to_ms) {
    c.message = "invalid value \"" + to + "\" for flag -to: not later than -from";
    return c;
  }
  c.drop_glitches = drop;
  // No message is set for a missing FILE; the usage text says enough.
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  c.outputFileName = output;
  if (output.empty()) {
    c.outputFileName = c.inputFileName;
    c.outputFileName.append(c.format->extension);
  }
  return c;
}

// The default shown is the table's first entry, the same one that TrackCommandLine starts with.
std::string TrackUsageText(std::string_view program) {
  std::string text = "Usage: ";
  text.append(program);
  text.append(
      " [OPTION] FILE\n"
      "  -drop-glitches\n"
      "    \tLeave glitches out of GPX, GeoJSON, CSV and KML too\n"
      "  -f string\n    \tOutput format: ");
  text.append(TrackFormatNames());
  text.append(" (default \"");
  text.append(TrackFormats()[0].name);
  text.append(
      "\")\n"
      "  -from string\n"
      "    \tTake the records from this time on, as 2024-07-11T00:00:00+02:00\n"
      "  -o string\n"
      "    \tSpecify output file path. Default is FILE with the format's extension\n"
      "  -to string\n"
      "    \tTake the records before this time, as 2024-07-12T00:00:00Z\n");
  return text;
}

}  // namespace conv
