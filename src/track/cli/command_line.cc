#include "track/cli/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "options.h"
#include "track/instant.h"
#include "utf8.h"

namespace conv {

namespace {

constexpr char kInstantHint[] = "use a time like 2024-07-11T00:00:00+02:00";
constexpr char kTilesHint[] =
    "use an http or https address with {z}, {x} and {y}, or an MBTiles file";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Whether text is a decimal number of at most digits digits, without a
// leading zero (but 0 itself), at most most; sets *v.
bool SmallNumber(std::string_view text, size_t digits, uint32_t most, uint32_t* v) {
  if (text.empty() || text.size() > digits || (text.size() > 1 && text[0] == '0')) {
    return false;
  }
  uint32_t n = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  *v = n;
  return n <= most;
}

// Whether host (of letters, digits, dots and dashes) can name a server: see
// CheckTilesAddress().
bool UsableHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::vector<std::string_view> labels;
  for (size_t at = 0;;) {
    const size_t dot = host.find('.', at);
    labels.push_back(host.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  for (std::string_view l : labels) {
    if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  }
  const std::string_view last = labels.back();
  if (std::all_of(last.begin(), last.end(), IsDigit)) {
    // A browser reads it as an IPv4 address.
    uint32_t v;
    return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [&](auto l) {
             return SmallNumber(l, 3, 255, &v);
           });
  }
  return true;
}

// text with thousands separators: "1,000".
std::string CountText(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

bool IsTilesAddress(std::string_view value) {
  if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
  size_t i = 1;
  while (i < value.size() && (IsAlnum(value[i]) || value[i] == '+' || value[i] == '-' ||
                              value[i] == '.')) {
    ++i;
  }
  return value.substr(i).starts_with("://");
}

size_t TextChars(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++n) {
    const size_t len = Utf8Length(p + i, text.size() - i);
    i += len == 0 ? 1 : len;
  }
  return n;
}

std::string CheckTilesAddress(std::string_view url, std::string* origin) {
  size_t at;
  if (url.starts_with("https://")) {
    at = 8;
  } else if (url.starts_with("http://")) {
    at = 7;
  } else {
    return kTilesHint;
  }
  // The host: names and numbers, and a port.
  const size_t host = at;
  while (at < url.size() && (IsAlnum(url[at]) || url[at] == '.' || url[at] == '-')) ++at;
  if (at == host) return kTilesHint;
  const std::string_view host_name = url.substr(host, at - host);
  std::string_view port;
  if (at < url.size() && url[at] == ':') {
    const size_t from = ++at;
    while (at < url.size() && IsDigit(url[at])) ++at;
    port = url.substr(from, at - from);
    if (port.empty()) return kTilesHint;
  }
  if (at == url.size() || url[at] != '/') return kTilesHint;
  // The rest: printable characters that need no quoting in an address,
  // braces only around z, x and y, each of which must come.
  bool z = false, x = false, y = false;
  for (size_t i = at; i < url.size(); ++i) {
    const char c = url[i];
    if (c == '{') {
      const std::string_view token = url.substr(i, 3);
      if (token == "{z}") z = true;
      else if (token == "{x}") x = true;
      else if (token == "{y}") y = true;
      else return kTilesHint;
      i += 2;
      continue;
    }
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '\\' || c == '`' || c == '}' || c == '^' || c == '|') {
      return kTilesHint;
    }
  }
  if (!(z && x && y)) return kTilesHint;
  if (!UsableHost(host_name)) {
    return "no tile can come from the host \"" + std::string(host_name) + "\"";
  }
  if (!port.empty()) {
    uint32_t number = 0;
    for (char c : port) {
      number = std::min<uint32_t>(number * 10 + static_cast<uint32_t>(c - '0'), 65536);
    }
    if (number == 0 || number > 65535) {
      return "the port " + std::string(port) + " is not one of 1 to 65535";
    }
  }
  *origin = std::string(url.substr(0, at));
  return "";
}

TrackCommandLine ParseTrackCommandLine(int argc, const char* const* argv) {
  TrackCommandLine c;
  TrackOptions& o = c.options;
  std::string format(c.format->name), output, from, to, tiles;
  bool drop = false;
  const int file = ParseFlags(argc, argv,
                              {{"f", &format},
                               {"o", &output},
                               {"from", &from},
                               {"to", &to},
                               {"drop-glitches", nullptr, &drop},
                               {"tiles", &tiles},
                               {"tiles-credit", &o.tiles_credit}},
                              &c.message, /*quoted=*/true);
  if (file < 0) return c;
  auto invalid = [&](std::string_view flag, std::string_view value, std::string_view why) {
    c.message = "invalid value " + QuotedValue(value, true) + " for flag -" +
                std::string(flag) + ": " + std::string(why);
    return c;
  };
  const TrackFormat* f = FindTrackFormat(format);
  if (f == nullptr) return invalid("f", format, "use " + TrackFormatNames());
  c.format = f;
  if (!from.empty() && !ParseInstant(from, &o.from_ms)) {
    return invalid("from", from, kInstantHint);
  }
  if (!to.empty() && !ParseInstant(to, &o.to_ms)) return invalid("to", to, kInstantHint);
  if (o.from_ms >= o.to_ms) return invalid("to", to, "not later than -from");
  o.drop_glitches = drop;
  // Too long a value is not shown.
  auto too_long = [&](std::string_view flag, size_t chars, size_t most) {
    c.message = "invalid value for flag -" + std::string(flag) + ": " + CountText(chars) +
                " characters, at most " + CountText(most);
    return c;
  };
  if (const size_t n = TextChars(tiles); n > kMaxTilesChars) {
    return too_long("tiles", n, kMaxTilesChars);
  }
  if (IsTilesAddress(tiles)) {
    if (const std::string why = CheckTilesAddress(tiles, &o.tiles_origin); !why.empty()) {
      return invalid("tiles", tiles, why);
    }
    o.tiles_url = tiles;
  } else {
    o.tiles_file = tiles;
  }
  if (const size_t n = TextChars(o.tiles_credit); n > kMaxTilesCreditChars) {
    return too_long("tiles-credit", n, kMaxTilesCreditChars);
  }
  if (file >= argc) return c;  // no FILE (or no arguments at all)
  c.ok = true;
  c.inputFileName = argv[file];
  o.dump_name = c.inputFileName;
  c.outputFileName = output;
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
      "https://tile.example.org/{z}/{x}/{y}.png, or from this MBTiles file\n"
      "  -tiles-credit string\n"
      "    \tThe credit that the tiles' provider asks for\n"
      "  -to string\n"
      "    \tTake the records before this time, as 2024-07-12T00:00:00Z\n");
  return text;
}

}  // namespace conv
