/*
 * Turns conv-track's arguments into a TrackCommandLine and builds the usage text. ParseFlags
 * splits the options into texts; these are then checked in turn, and the first that fails returns
 * at once with its message. ok is set after the last check, once a FILE is found, so a result that
 * is not ok may be partly filled. TilesOrigin checks the tiles' address and cuts its origin out of
 * it.
 */
#include "track/cli/command_line.h"

#include <cctype>

#include "options.h"
#include "track/instant.h"

namespace conv {

namespace {

constexpr char kInstantHint[] = "use a time like 2024-07-11T00:00:00+02:00";

}  // namespace

bool TilesOrigin(std::string_view url, std::string* origin) {
  size_t at;
  if (url.starts_with("https://")) {
    at = 8;
  } else if (url.starts_with("http://")) {
    at = 7;
  } else {
    return false;
  }
  // The host: names and numbers, and a port.
  const size_t host = at;
  // The cast matters: std::isalnum is undefined for a negative char other than EOF.
  while (at < url.size() && (std::isalnum(static_cast<unsigned char>(url[at])) ||
                             url[at] == '.' || url[at] == '-')) {
    ++at;
  }
  if (at == host) return false;
  if (at < url.size() && url[at] == ':') {
    const size_t port = ++at;
    while (at < url.size() && std::isdigit(static_cast<unsigned char>(url[at]))) ++at;
    // A colon must be followed by one to five digits.
    if (at == port || at - port > 5) return false;
  }
  if (at == url.size() || url[at] != '/') return false;
  *origin = std::string(url.substr(0, at));
  // The rest: printable characters that need no quoting in an address,
  // braces only around z, x and y, each of which must come.
  bool z = false, x = false, y = false;
  for (size_t i = at; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '{') {
      // substr stops at the end of the text, so an address cut off as {z matches no token and is
      // refused.
      const std::string_view token = url.substr(i, 3);
      if (token == "{z}") z = true;
      else if (token == "{x}") x = true;
      else if (token == "{y}") y = true;
      else return false;
      // With the loop's own step this passes over the three characters of the token.
      i += 2;
      continue;
    }
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second. A closing brace gets here only outside a token.
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '\\' || c == '`' || c == '}' || c == '^' || c == '|') {
      return false;
    }
  }
  return z && x && y;
}

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  TrackOptions& o = c.options;
  // Starting from the default's name sends a missing -f through the same look-up as a given one.
  std::string format(c.format->name), output, from, to;
  bool drop = false;
  const int file = ParseFlags(argc, argv,
                              {{"f", &format},
                               {"o", &output},
                               {"from", &from},
                               {"to", &to},
                               {"drop-glitches", nullptr, &drop},
                               {"tiles", &o.tiles_url},
                               {"tiles-credit", &o.tiles_credit}},
                              &c.message);
  if (file < 0) return c;
  const TrackFormat* f = FindTrackFormat(format);
  if (f == nullptr) {
    c.message = "invalid value \"" + format + "\" for flag -f: use " +
                TrackFormatNames();
    return c;
  }
  c.format = f;
  // An empty text counts as the option not given, and the bound keeps its default.
  if (!from.empty() && !ParseInstant(from, &o.from_ms)) {
    c.message = "invalid value \"" + from + "\" for flag -from: " + kInstantHint;
    return c;
  }
  if (!to.empty() && !ParseInstant(to, &o.to_ms)) {
    c.message = "invalid value \"" + to + "\" for flag -to: " + kInstantHint;
    return c;
  }
  // The window takes in its start but not its end, so equal bounds would hold no record and are
  // refused too.
  if (o.from_ms >= o.to_ms) {
    c.message = "invalid value \"" + to + "\" for flag -to: not later than -from";
    return c;
  }
  o.drop_glitches = drop;
  if (!o.tiles_url.empty() && !TilesOrigin(o.tiles_url, &o.tiles_origin)) {
    c.message = "invalid value \"" + o.tiles_url +
                "\" for flag -tiles: use an http or https address with {z}, {x} and {y}";
    return c;
  }
  // message is still empty here, so the caller prints the usage text alone.
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  o.dump_name = c.inputFileName;
  c.outputFileName = output;
  // The extension is added to the whole name of the input, whatever extension that has already.
  if (output.empty()) {
    c.outputFileName = c.inputFileName;
    c.outputFileName.append(c.format->extension);
  }
  return c;
}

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
      "  -tiles string\n"
      "    \tDraw the report's map on tiles from this address, as "
      "https://tile.example.org/{z}/{x}/{y}.png\n"
      "  -tiles-credit string\n"
      "    \tThe credit that the tiles' provider asks for\n"
      "  -to string\n"
      "    \tTake the records before this time, as 2024-07-12T00:00:00Z\n");
  return text;
}

}  // namespace conv
