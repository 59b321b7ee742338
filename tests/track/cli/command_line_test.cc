// conv-track's command line: the values of -from, -to, -tiles and
// -tiles-credit that it takes and those it refuses, with their messages.

#include "track/cli/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace conv {
namespace {

// Puts the program name before the arguments and an input file after them, so a case lists only
// its options. The closing null pointer is not counted: for two arguments argv holds five entries
// and argc is 4. The pointers borrow the strings of args, which must stay alive during the call.
TrackCommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"conv-track"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back("in.dump");
  argv.push_back(nullptr);
  return ParseTrackCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

// The arguments of a command line that must fail, and the whole message it must give.
struct Refused {
  std::vector<std::string> args;
  std::string message;
};

// Messages are compared in full, so a change of wording, quoting or digit grouping in the parser
// must be made here too.
TEST(TrackCommandLine, RefusedValues) {
  // The common end of the messages for -tiles values that are refused without a reason about the
  // host or the port.
  const std::string hint =
      " for flag -tiles: use an http or https address with {z}, {x} and {y}, or an MBTiles "
      "file";
  // One character short of the limit on -tiles-credit, and exactly at that on -tiles. Adding "é",
  // two bytes but one character, to a2000 gives 2002 bytes and a message of 2,001, which shows
  // that characters are counted and not bytes.
  const std::string a2000(2000, 'a'), e999(999, 'e');
  // Several cases sit just past a limit: a host label of 64 letters where DNS allows 63, port
  // 65536, and an address of 25 + 1976 = 2001 characters. When adding bytes by hex escape, mind
  // that C++ takes every hex digit that follows into the escape: "\x9btml" works because t is not
  // one.
  const std::vector<Refused> cases = {
      // Hosts that can never serve a tile, and ports that are none.
      {{"-tiles", "http://../{z}/{x}/{y}.png"},
       "invalid value \"http://../{z}/{x}/{y}.png\" for flag -tiles: no tile can come from "
       "the host \"..\""},
      {{"-tiles", "http://-/{z}/{x}/{y}"},
       "invalid value \"http://-/{z}/{x}/{y}\" for flag -tiles: no tile can come from the host "
       "\"-\""},
      {{"-tiles", "http://127.0.0.1./{z}/{x}/{y}"},
       "invalid value \"http://127.0.0.1./{z}/{x}/{y}\" for flag -tiles: no tile can come from "
       "the host \"127.0.0.1.\""},
      {{"-tiles", "https://a..b/{z}/{x}/{y}"},
       "invalid value \"https://a..b/{z}/{x}/{y}\" for flag -tiles: no tile can come from the "
       "host \"a..b\""},
      {{"-tiles", "https://-a.org/{z}/{x}/{y}"},
       "invalid value \"https://-a.org/{z}/{x}/{y}\" for flag -tiles: no tile can come from "
       "the host \"-a.org\""},
      {{"-tiles", "https://a-.org/{z}/{x}/{y}"},
       "invalid value \"https://a-.org/{z}/{x}/{y}\" for flag -tiles: no tile can come from "
       "the host \"a-.org\""},
      {{"-tiles", "https://.a.org/{z}/{x}/{y}"},
       "invalid value \"https://.a.org/{z}/{x}/{y}\" for flag -tiles: no tile can come from "
       "the host \".a.org\""},
      {{"-tiles", "https://256.0.0.1/{z}/{x}/{y}"},
       "invalid value \"https://256.0.0.1/{z}/{x}/{y}\" for flag -tiles: no tile can come "
       "from the host \"256.0.0.1\""},
      {{"-tiles", "http://1x.2/{z}/{x}/{y}"},
       "invalid value \"http://1x.2/{z}/{x}/{y}\" for flag -tiles: no tile can come from the "
       "host \"1x.2\""},
      {{"-tiles", "https://10.1.1/{z}/{x}/{y}"},
       "invalid value \"https://10.1.1/{z}/{x}/{y}\" for flag -tiles: no tile can come from "
       "the host \"10.1.1\""},
      {{"-tiles", "https://" + std::string(64, 'a') + ".org/{z}/{x}/{y}"},
       "invalid value \"https://" + std::string(64, 'a') +
           ".org/{z}/{x}/{y}\" for flag -tiles: no tile can come from the host \"" +
           std::string(64, 'a') + ".org\""},
      {{"-tiles", "http://127.0.0.1:0/{z}/{x}/{y}"},
       "invalid value \"http://127.0.0.1:0/{z}/{x}/{y}\" for flag -tiles: the port 0 is not "
       "one of 1 to 65535"},
      {{"-tiles", "http://127.0.0.1:99999/{z}/{x}/{y}"},
       "invalid value \"http://127.0.0.1:99999/{z}/{x}/{y}\" for flag -tiles: the port 99999 "
       "is not one of 1 to 65535"},
      {{"-tiles", "http://a.org:65536/{z}/{x}/{y}"},
       "invalid value \"http://a.org:65536/{z}/{x}/{y}\" for flag -tiles: the port 65536 is "
       "not one of 1 to 65535"},
      {{"-tiles", "http://a.org:00000/{z}/{x}/{y}"},
       "invalid value \"http://a.org:00000/{z}/{x}/{y}\" for flag -tiles: the port 00000 is "
       "not one of 1 to 65535"},
      // Other addresses.
      {{"-tiles", "ftp://a.org/{z}/{x}/{y}"}, "invalid value \"ftp://a.org/{z}/{x}/{y}\"" + hint},
      {{"-tiles", "http://a.org:/{z}/{x}/{y}"},
       "invalid value \"http://a.org:/{z}/{x}/{y}\"" + hint},
      // Too long: not shown.
      {{"-tiles", "https://a.org/{z}/{x}/{y}" + std::string(2000 - 24, 'p')},
       "invalid value for flag -tiles: 2,001 characters, at most 2,000"},
      {{"-tiles", a2000 + "é"}, "invalid value for flag -tiles: 2,001 characters, at most 2,000"},
      {{"-tiles-credit", e999 + "éé"},
       "invalid value for flag -tiles-credit: 1,001 characters, at most 1,000"},
      // A byte that is not part of valid UTF-8 counts as one character.
      {{"-tiles-credit", e999 + "\xff\xfe"},
       "invalid value for flag -tiles-credit: 1,001 characters, at most 1,000"},
      // Control characters are quoted as the warnings quote dump lines.
      {{"-from", "2024-07-11\n\x1b[2J"},
       "invalid value \"2024-07-11\\n\\x1b[2J\" for flag -from: use a time like "
       "2024-07-11T00:00:00+02:00"},
      {{"-to", "x\"\\\x7f"},
       "invalid value \"x\\\"\\\\\\u007f\" for flag -to: use a time like "
       "2024-07-11T00:00:00+02:00"},
      {{"-f", "h\x9btml"}, "invalid value \"h\\x9btml\" for flag -f: use gpx, geojson, csv, "
                           "svg, kml or html"},
      {{"-tiles", "http://a.org/{z}/{x}/{y}\r"},
       "invalid value \"http://a.org/{z}/{x}/{y}\\r\"" + hint},
      {{"-drop-glitches=\x1b[1m"},
       "invalid boolean value \"\\x1b[1m\" for -drop-glitches: parse error"},
      {{"-tiles\x1b[1m", "x"}, "flag provided but not defined: -tiles\\x1b[1m"},
      {{"---\x07"}, "bad flag syntax: ---\\a"},
  };
  // Only EXPECT is used in the loop, so one wrong message does not hide the cases after it.
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.message);
    const TrackCommandLine cl = Parse(c.args);
    EXPECT_FALSE(cl.ok);
    EXPECT_EQ(cl.message, c.message);
  }
}

// The cases fill the fields in this order and may stop early; strings left out are empty and
// window is false. A case that sets window must therefore write out all four strings before it.
struct Taken {
  std::vector<std::string> args;
  std::string url, origin, file, credit;
  bool window = false;  // -from or -to set
};

// In these cases -tiles fills either the address with its origin or the file, and the other stays
// empty. The origin keeps the port as typed: ":080" is neither shortened nor dropped.
TEST(TrackCommandLine, TakenValues) {
  // The part before the padding has 25 characters, so the address has exactly 2000, the longest
  // that is taken.
  const std::string long_url = "https://a.org/{z}/{x}/{y}" + std::string(2000 - 25, 'p');
  // 1000 characters in 1001 bytes: a limit counted in bytes would refuse it.
  const std::string credit = std::string(999, 'e') + "é";
  // Where an option is repeated the last value counts, even an empty one: "x.mbtiles" followed by
  // "" leaves no file.
  const std::vector<Taken> cases = {
      // An address, with the limits' own lengths.
      {{"-tiles", "https://tile.example.org:8443/m/{z}/{x}/{y}.png?k=1"},
       "https://tile.example.org:8443/m/{z}/{x}/{y}.png?k=1",
       "https://tile.example.org:8443"},
      {{"-tiles", long_url, "-tiles-credit", credit}, long_url, "https://a.org", "", credit},
      {{"-tiles", "http://127.0.0.1:65535/{z}/{x}/{y}"}, "http://127.0.0.1:65535/{z}/{x}/{y}",
       "http://127.0.0.1:65535"},
      {{"-tiles", "http://a.org:080/{x}{y}{z}"}, "http://a.org:080/{x}{y}{z}",
       "http://a.org:080"},
      {{"-tiles", "http://localhost/{z}/{x}/{y}"}, "http://localhost/{z}/{x}/{y}",
       "http://localhost"},
      {{"-tiles", "http://10.0.0.255/{z}/{x}/{y}"}, "http://10.0.0.255/{z}/{x}/{y}",
       "http://10.0.0.255"},
      // Anything that is no address names a file.
      {{"-tiles", "city.mbtiles"}, "", "", "city.mbtiles"},
      {{"-tiles", "maps/http:/a.org/{z}"}, "", "", "maps/http:/a.org/{z}"},
      {{"-tiles", "-"}, "", "", "-"},
      // An empty value is as if the option were not given.
      {{"-tiles="}, "", "", ""},
      {{"-tiles", "x.mbtiles", "-tiles", ""}, "", "", ""},
      {{"-from=", "-to="}, "", "", ""},
      {{"-from", "", "-to", "2024-07-11T00:00:00Z"}, "", "", "", "", true},
  };
  for (const Taken& c : cases) {
    // Cases such as "-tiles=" have a single argument, so the second is looked up only if there is
    // one. The first must exist.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const TrackCommandLine cl = Parse(c.args);
    // The options mean nothing after a refusal, so the test ends here and shows the parser's
    // message.
    ASSERT_TRUE(cl.ok) << cl.message;
    EXPECT_EQ(cl.options.tiles_url, c.url);
    EXPECT_EQ(cl.options.tiles_origin, c.origin);
    EXPECT_EQ(cl.options.tiles_file, c.file);
    EXPECT_EQ(cl.options.tiles_credit, c.credit);
    // A bound that was not given stays at the far end of int64_t, so one moved bound is enough for
    // a window. With an empty -from and a real -to, only to_ms differs. The time it was parsed to
    // is not checked here.
    EXPECT_EQ(cl.options.from_ms != INT64_MIN || cl.options.to_ms != INT64_MAX, c.window);
  }
}

// The same count as in the length messages above: a character of several bytes is one, and so is
// each stray byte.
TEST(TrackCommandLine, TextChars) {
  EXPECT_EQ(TextChars(""), 0u);
  EXPECT_EQ(TextChars("abc"), 3u);
  // Two, three and four bytes: nine bytes, three characters.
  EXPECT_EQ(TextChars("é€😀"), 3u);
  // 0xff never occurs in UTF-8, and 0xc3 starts a pair whose second byte is not there, so they
  // count singly.
  EXPECT_EQ(TextChars("\xff\xc3"), 2u);  // bytes of no valid sequence
}

}  // namespace
}  // namespace conv
