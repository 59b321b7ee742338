// Whole-program tests of what conv and conv-track share, run on each
// program: conv, and conv-track in each of its formats but the HTML report,
// which names the dump it was made of, so that dumps of different names
// never give the same bytes (conv_track_html_test has its own). The command
// line's errors and output names; files that cannot be opened, read or written;
// /dev/null, closed standard descriptors, output modes; and the end state
// of every run that fails: exit status 1 and one fatal message after the
// warnings of the dump, with an output that is empty after an error of the
// dump or of memory, and holds what was written before a failed write.
// The two engines and the temporary files are tried on the HTML report too,
// its dump always named alike.
//
// Each run starts in the test's directory, so relative paths name files
// there. Tests that need a permission to be refused run the program as
// uid/gid 65534 when the test itself runs as root, and are skipped when that
// is not possible.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dump_text.h"
#include "program.h"
#include "record.h"
#include "sanitizers.h"
#include "track/export/formats.h"

namespace conv {
namespace {

namespace fs = std::filesystem;

using Messages = std::vector<std::string>;

// One of the programs under test: conv, or conv-track in one format.
struct Program {
  const char* name;  // in the tests' names
  std::string binary;
  std::vector<std::string> flags;  // put before the arguments of every run
  std::string extension;           // the default output is the dump's name plus it
  std::string options;             // the usage text after "Usage: PROGRAM"
  // conv-track's format, from its table; null for conv.
  const TrackFormat* format;
  // Checks that output, a whole output of the dump d, shows every point
  // of d's track as far as the format says so plainly.
  void (*check_points)(const std::string& output, const WarningDump& d);
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// conv-track: warns of positions out of range.
bool Track(const Program& p) { return p.format != nullptr; }

// What p keeps aside in TMPDIR once it is long.
TextAside Aside(const Program& p) {
  return p.format != nullptr ? p.format->aside : TextAside::kNone;
}

const std::string kConvOptions =
    " [OPTION] FILE\n"
    "  -o string\n"
    "    \tSpecify output file path. Default is FILE.out\n";
const std::string kTrackOptions =
    " [OPTION] FILE\n"
    "  -drop-glitches\n"
    "    \tLeave glitches out of GPX, GeoJSON, CSV and KML too\n"
    "  -f string\n"
    "    \tOutput format: gpx, geojson, csv, svg, kml or html (default \"gpx\")\n"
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
    "    \tTake the records before this time, as 2024-07-12T00:00:00Z\n";

// The track of a dump: the points of each segment (the records within
// range; a new segment where time goes back, or on by more than 5
// minutes), and the gaps between them where time went on.
struct Segments {
  std::vector<size_t> sizes;
  size_t gaps = 0;
};

Segments SegmentsOf(const WarningDump& d) {
  Segments s;
  int64_t last = 0;
  for (const data& r : d.records) {
    if (std::abs(r.Latitude) > 900000 || std::abs(r.Longitude) > 1800000) continue;
    const int64_t ms = int64_t{r.Time} * 1000 + r.Msec;
    if (s.sizes.empty() || ms < last || ms - last > 300000) {
      s.gaps += !s.sizes.empty() && ms > last;
      s.sizes.push_back(0);
    }
    ++s.sizes.back();
    last = ms;
  }
  return s;
}

size_t Points(const WarningDump& d) {
  const std::vector<size_t> sizes = SegmentsOf(d).sizes;
  return std::accumulate(sizes.begin(), sizes.end(), size_t{0});
}

size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

void CheckListing(const std::string& output, const WarningDump& d) {
  EXPECT_TRUE(output == Listing(d.records)) << "not the listing";
}
void CheckGpx(const std::string& output, const WarningDump& d) {
  EXPECT_EQ(Count(output, "<trkpt "), Points(d));
}
// A time of each position; a segment of one point has its one point twice.
void CheckGeoJson(const std::string& output, const WarningDump& d) {
  const std::vector<size_t> sizes = SegmentsOf(d).sizes;
  EXPECT_EQ(Count(output, "Z\""),
            Points(d) + static_cast<size_t>(std::count(sizes.begin(), sizes.end(), 1)));
}
void CheckCsv(const std::string& output, const WarningDump& d) {
  EXPECT_EQ(Count(output, "\r\n"), Points(d) + 1);  // and the header
}
// The caption's count, its thousands separated: "3,000 points".
void CheckSvg(const std::string& output, const WarningDump& d) {
  std::string n = std::to_string(Points(d));
  for (size_t at = n.size(); at > 3; at -= 3) n.insert(at - 3, ",");
  EXPECT_EQ(Count(output, ">" + n + " point"), 1u);
}
void CheckKml(const std::string& output, const WarningDump& d) {
  EXPECT_EQ(Count(output, "<when>"), Points(d));
}
// The report's summary, of at most 3 MB whatever the track.
void CheckHtml(const std::string& output, const WarningDump& d) {
  const Segments s = SegmentsOf(d);
  EXPECT_EQ(Count(output, "\"points\":" + std::to_string(Points(d)) + ",\"segments\":" +
                              std::to_string(s.sizes.size()) +
                              ",\"gaps\":" + std::to_string(s.gaps) + ","),
            1u);
  EXPECT_EQ(Count(output, "\"outOfRange\":" + std::to_string(d.position_warnings.size()) +
                              ",\"linesNotMatched\":" +
                              std::to_string(d.line_warnings.size()) +
                              ",\"lengthNotMatched\":0}"),
            1u);
  EXPECT_LT(output.size(), 3u << 20);
}

const Program kPrograms[] = {
    {"conv", CONV_BINARY, {}, ".out", kConvOptions, nullptr, CheckListing},
    {"conv_track", CONV_TRACK_BINARY, {}, ".gpx", kTrackOptions, FindTrackFormat("gpx"),
     CheckGpx},
    {"conv_track_geojson", CONV_TRACK_BINARY, {"-f", "geojson"}, ".geojson",
     kTrackOptions, FindTrackFormat("geojson"), CheckGeoJson},
    {"conv_track_csv", CONV_TRACK_BINARY, {"-f", "csv"}, ".csv", kTrackOptions,
     FindTrackFormat("csv"), CheckCsv},
    {"conv_track_svg", CONV_TRACK_BINARY, {"-f", "svg"}, ".svg", kTrackOptions,
     FindTrackFormat("svg"), CheckSvg},
    {"conv_track_kml", CONV_TRACK_BINARY, {"-f", "kml"}, ".kml", kTrackOptions,
     FindTrackFormat("kml"), CheckKml},
};

// The report names its dump: the tests that take it compare the outputs of
// dumps of the same name only.
const Program kReport = {"conv_track_html", CONV_TRACK_BINARY, {"-f", "html"}, ".html",
                         kTrackOptions, FindTrackFormat("html"), CheckHtml};

std::vector<Program> EveryFormat() {
  std::vector<Program> all(std::begin(kPrograms), std::end(kPrograms));
  all.push_back(kReport);
  return all;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}

// A dump without warnings.
WarningDump CleanDump(size_t lines) {
  return MakeWarningDump(
      lines, [](size_t) { return false; }, [](size_t, size_t) { return false; });
}

// A dump of lines lines with a junk line before every junk_every-th one
// and, in every far_every-th one, its fourth record out of range.
WarningDump SprinkledDump(size_t lines, size_t junk_every, size_t far_every) {
  return MakeWarningDump(
      lines, [=](size_t i) { return i % junk_every == junk_every / 2; },
      [=](size_t i, size_t k) { return i % far_every == 0 && k == 3; });
}

// Runs in at most mib MiB of address space.
RunOptions AddressSpace(size_t mib) {
  return {.before_exec = LimitResource(RLIMIT_AS, mib << 20)};
}

// Checks a run that failed with the fatal message alone.
void ExpectFatal(const RunResult& r, const std::string& message) {
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.log, Messages{message}) << r.err;
  EXPECT_EQ(r.out, "");
}

class CommonTest : public ProgramTest, public ::testing::WithParamInterface<Program> {
 protected:
  const Program& P() const { return GetParam(); }

  // The program's flags, then args.
  std::vector<std::string> Args(const std::vector<std::string>& args) const {
    std::vector<std::string> all = P().flags;
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // Runs the program with Args(args).
  RunResult RunProgram(const std::vector<std::string>& args, RunOptions o = {}) const {
    return Run(P().binary, Args(args), std::move(o));
  }

  // The dump d written to dir_/name.
  void Write(const std::string& name, const WarningDump& d) const {
    WriteFile(dir_ / name, d.text);
  }

  // The output of the dump dir_/name, which holds d, converted without
  // fault into dir_/ref: checks that the run succeeds with d's warnings
  // and that the output shows d's points.
  std::string Reference(const std::string& name, const WarningDump& d) const {
    const RunResult r = RunProgram({"-o", "ref", name});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 300);
    EXPECT_TRUE(HasWarnings(r.log, d, Track(P())));
    std::string text = ReadFile(dir_ / "ref");
    P().check_points(text, d);
    return text;
  }

  // Checks a run that failed with the fatal message after the warnings of d.
  void ExpectFatalAfterWarnings(const RunResult& r, const WarningDump& d,
                                const std::string& message) const {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.log.empty());
    EXPECT_EQ(r.log.back(), message);
    EXPECT_TRUE(HasWarnings(Messages(r.log.begin(), r.log.end() - 1), d, Track(P())));
    EXPECT_EQ(r.out, "");
  }
};

std::string ParamName(const ::testing::TestParamInfo<Program>& info) {
  return info.param.name;
}

// ---- Command line -------------------------------------------------------------

TEST_P(CommonTest, CommandLineErrorsPrintUsageAndCreateNothing) {
  const std::string dump = CleanDump(1).text;
  WriteFile(dir_ / "in.dump", dump);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the line before the usage text, if any
  };
  const Case cases[] = {
      {{}, ""},
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help", "in.dump"}, ""},
      {{"-o", "out.txt"}, ""},
      {{"--"}, ""},
      {{"-x", "in.dump"}, "flag provided but not defined: -x\n"},
      {{"--x=1", "in.dump"}, "flag provided but not defined: -x\n"},
      {{"---o", "x", "in.dump"}, "bad flag syntax: ---o\n"},
      {{"-=x", "in.dump"}, "bad flag syntax: -=x\n"},
      {{"-o"}, "flag needs an argument: -o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(P().name + Shown(c.args));
    const RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + "Usage: " + P().binary + P().options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Files(), std::set<std::string>{"in.dump"});
  }
  EXPECT_EQ(ReadFile(dir_ / "in.dump"), dump);
}

TEST_P(CommonTest, UsageShowsTheNameAsInvoked) {
  // Through a link of another name: the usage shows the link.
  const std::string link = (dir_ / "my-program").string();
  fs::create_symlink(P().binary, link);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}}) {
    SCOPED_TRACE(Shown(args));
    const RunResult r = Run(link, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Usage: " + link + P().options);
  }
}

TEST_P(CommonTest, OutputNames) {
  const std::string ext = P().extension;
  struct Case {
    std::vector<std::string> args;
    std::string dump;    // created before the run
    std::string output;  // the file that must receive the output
  };
  const Case cases[] = {
      {{"in.dump"}, "in.dump", "in.dump" + ext},
      {{"-o", "out.txt", "in.dump"}, "in.dump", "out.txt"},
      {{"--o=out.txt", "in.dump"}, "in.dump", "out.txt"},
      {{"-o=", "in.dump"}, "in.dump", "in.dump" + ext},
      {{"-o", "a", "-o", "b", "in.dump"}, "in.dump", "b"},
      {{"in.dump", "-o", "out.txt"}, "in.dump", "in.dump" + ext},
      {{"in.dump", "other.dump"}, "in.dump", "in.dump" + ext},
      {{"--", "-weird"}, "-weird", "-weird" + ext},
      {{"-"}, "-", "-" + ext},
      {{"-o", "-x", "in.dump"}, "in.dump", "-x"},
      {{"sub/a.txt"}, "sub/a.txt", "sub/a.txt" + ext},
  };
  const WarningDump dump = CleanDump(1);
  Write("in.dump", dump);
  const std::string want = Reference("in.dump", dump);
  for (const Case& c : cases) {
    SCOPED_TRACE(P().name + Shown(c.args));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "sub");
    Write(c.dump, dump);
    const RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir_ / c.output), want);
    std::set<std::string> names = {"sub"};
    names.insert(fs::path(c.dump).begin()->string());
    names.insert(fs::path(c.output).begin()->string());
    EXPECT_EQ(Files(), names);
  }
}

// ---- Files that cannot be used: nothing changes --------------------------------

// Where a fault case's files are and how its arguments name them.
struct Place {
  fs::path dir;     // the run's directory, which holds a.dump
  fs::path prefix;  // empty (names relative to dir) or dir (absolute names)
  std::string ext;  // the extension of the program's default output name

  // The argument naming dir/name.
  std::string Arg(const std::string& name) const { return (prefix / name).string(); }
};

// A fault case's arguments (after the program's flags) and its one message.
struct Fault {
  std::vector<std::string> args;
  std::string message;
};

struct FaultCase {
  const char* name;
  Fault (*setup)(const Place& p);
  bool unprivileged = false;  // needs a permission refused (root has them all)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The message when the output names the dump.
std::string IsTheDump(const std::string& output) {
  return "open " + output + ": listing file is the dump file";
}

const FaultCase kFaultCases[] = {
    // The dump cannot be opened.
    {"MissingDump",
     [](const Place& p) {
       return Fault{{p.Arg("missing.dump")},
                    "open " + p.Arg("missing.dump") + ": no such file or directory"};
     }},
    {"EmptyDumpPath",
     [](const Place&) { return Fault{{""}, "open : no such file or directory"}; }},
    {"DanglingSymlink",
     [](const Place& p) {
       fs::create_symlink(p.Arg("gone.dump"), p.dir / "link.dump");
       return Fault{{p.Arg("link.dump")},
                    "open " + p.Arg("link.dump") + ": no such file or directory"};
     }},
    {"DumpBelowAFile",
     [](const Place& p) {
       return Fault{{p.Arg("a.dump/x")}, "open " + p.Arg("a.dump/x") + ": not a directory"};
     }},
    {"UnreadableDump",
     [](const Place& p) {
       chmod((p.dir / "a.dump").c_str(), 0200);
       return Fault{{p.Arg("a.dump")}, "open " + p.Arg("a.dump") + ": permission denied"};
     },
     true},
    {"DumpInAnUnsearchableDirectory",
     [](const Place& p) {
       fs::create_directory(p.dir / "locked");
       WriteFile(p.dir / "locked" / "b.dump", CleanDump(2).text);
       chmod((p.dir / "locked").c_str(), 0600);
       return Fault{{p.Arg("locked/b.dump")},
                    "open " + p.Arg("locked/b.dump") + ": permission denied"};
     },
     true},
    // A directory opens but cannot be read: that is known before the output
    // is created or truncated.
    {"DumpIsADirectory",
     [](const Place& p) {
       fs::create_directory(p.dir / "d");
       return Fault{{p.Arg("d")}, "read " + p.Arg("d") + ": is a directory"};
     }},
    {"DumpIsADirectoryAndTheOutputExists",
     [](const Place& p) {
       fs::create_directory(p.dir / "d");
       WriteFile(p.dir / "important.txt", "keep me\n");
       return Fault{{"-o", p.Arg("important.txt"), p.Arg("d")},
                    "read " + p.Arg("d") + ": is a directory"};
     }},
    // The output cannot be opened.
    {"OutputDirectoryMissing",
     [](const Place& p) {
       return Fault{{"-o", p.Arg("no/such/out"), p.Arg("a.dump")},
                    "open " + p.Arg("no/such/out") + ": no such file or directory"};
     }},
    {"OutputIsADirectory",
     [](const Place& p) {
       fs::create_directory(p.dir / "sub");
       return Fault{{"-o", p.Arg("sub"), p.Arg("a.dump")},
                    "open " + p.Arg("sub") + ": is a directory"};
     }},
    {"OutputBelowAFile",
     [](const Place& p) {
       return Fault{{"-o", p.Arg("a.dump/out"), p.Arg("a.dump")},
                    "open " + p.Arg("a.dump/out") + ": not a directory"};
     }},
    {"OutputInAReadOnlyDirectory",
     [](const Place& p) {
       fs::create_directory(p.dir / "ro");
       chmod((p.dir / "ro").c_str(), 0555);
       return Fault{{"-o", p.Arg("ro/out"), p.Arg("a.dump")},
                    "open " + p.Arg("ro/out") + ": permission denied"};
     },
     true},
    {"ReadOnlyOutput",
     [](const Place& p) {
       WriteFile(p.dir / "old.out", "an older output\n", 0444);
       return Fault{{"-o", p.Arg("old.out"), p.Arg("a.dump")},
                    "open " + p.Arg("old.out") + ": permission denied"};
     },
     true},
    {"ReadOnlyDefaultOutput",
     [](const Place& p) {
       WriteFile(p.dir / ("a.dump" + p.ext), "an older output\n", 0444);
       return Fault{{p.Arg("a.dump")},
                    "open " + p.Arg("a.dump" + p.ext) + ": permission denied"};
     },
     true},
    // The output is the dump, through any name: refused before anything is
    // truncated.
    {"OutputIsTheDump",
     [](const Place& p) {
       return Fault{{"-o", p.Arg("a.dump"), p.Arg("a.dump")}, IsTheDump(p.Arg("a.dump"))};
     }},
    {"OutputIsTheDumpThroughDot",
     [](const Place& p) {
       return Fault{{"-o", p.Arg("./a.dump"), p.Arg("a.dump")},
                    IsTheDump(p.Arg("./a.dump"))};
     }},
    {"OutputIsTheDumpThroughDotDot",
     [](const Place& p) {
       fs::create_directory(p.dir / "sub");
       return Fault{{"-o", p.Arg("sub/.././a.dump"), p.Arg("a.dump")},
                    IsTheDump(p.Arg("sub/.././a.dump"))};
     }},
    {"OutputIsASymlinkToTheDump",
     [](const Place& p) {
       fs::create_symlink("a.dump", p.dir / "link.out");
       return Fault{{"-o", p.Arg("link.out"), p.Arg("a.dump")}, IsTheDump(p.Arg("link.out"))};
     }},
    {"OutputIsASymlinkChainToTheDump",
     [](const Place& p) {
       fs::create_symlink(p.dir / "a.dump", p.dir / "l1");
       fs::create_symlink("l1", p.dir / "l2.out");
       return Fault{{"-o", p.Arg("l2.out"), p.Arg("a.dump")}, IsTheDump(p.Arg("l2.out"))};
     }},
    {"OutputIsAHardLinkToTheDump",
     [](const Place& p) {
       fs::create_hard_link(p.dir / "a.dump", p.dir / "hard.out");
       return Fault{{"-o", p.Arg("hard.out"), p.Arg("a.dump")}, IsTheDump(p.Arg("hard.out"))};
     }},
    {"DumpIsAHardLinkToTheOutput",
     [](const Place& p) {
       fs::create_hard_link(p.dir / "a.dump", p.dir / "hard.dump");
       return Fault{{"-o", p.Arg("a.dump"), p.Arg("hard.dump")}, IsTheDump(p.Arg("a.dump"))};
     }},
    {"DefaultOutputIsASymlinkToTheDump",
     [](const Place& p) {
       fs::create_symlink("a.dump", p.dir / ("a.dump" + p.ext));
       return Fault{{p.Arg("a.dump")}, IsTheDump(p.Arg("a.dump" + p.ext))};
     }},
    {"DefaultOutputIsAHardLinkToTheDump",
     [](const Place& p) {
       fs::create_hard_link(p.dir / "a.dump", p.dir / ("a.dump" + p.ext));
       return Fault{{p.Arg("a.dump")}, IsTheDump(p.Arg("a.dump" + p.ext))};
     }},
    // The output could not be opened anyway; the message says why it must
    // not be.
    {"ReadOnlyDumpAsItsOwnOutput",
     [](const Place& p) {
       chmod((p.dir / "a.dump").c_str(), 0444);
       return Fault{{"-o", p.Arg("a.dump"), p.Arg("a.dump")}, IsTheDump(p.Arg("a.dump"))};
     },
     true},
    {"ReadOnlyDumpThroughASymlink",
     [](const Place& p) {
       chmod((p.dir / "a.dump").c_str(), 0444);
       fs::create_symlink("a.dump", p.dir / "link.out");
       return Fault{{"-o", p.Arg("link.out"), p.Arg("a.dump")}, IsTheDump(p.Arg("link.out"))};
     },
     true},
};

class FaultTest : public ProgramTest,
                  public ::testing::WithParamInterface<std::tuple<Program, FaultCase>> {};

// Each case runs twice, its files named by relative and by absolute paths,
// each time in a directory of its own. Nothing may change: the dump stays
// as it was, and no output is created or emptied.
TEST_P(FaultTest, FailsAndChangesNothing) {
  const auto& [program, c] = GetParam();
  if (auto why = c.unprivileged ? CannotRunUnprivileged(program.binary) : std::nullopt) {
    GTEST_SKIP() << "needs the program to run as uid 65534: " << *why;
  }
  for (const bool absolute : {false, true}) {
    const fs::path d = dir_ / (absolute ? "absolute" : "relative");
    SCOPED_TRACE(d);
    fs::create_directory(d);
    // Bytes that would give an output if they were read, and a last line
    // without a line feed.
    WriteFile(d / "a.dump", CleanDump(3).text + "00000180: 00 11 |");
    const Fault f = c.setup({d, absolute ? d : fs::path(), program.extension});
    const Snapshot before = TakeSnapshot();

    std::vector<std::string> args = program.flags;
    args.insert(args.end(), f.args.begin(), f.args.end());
    const RunResult r =
        Run(program.binary, args, {.cwd = d.string(), .unprivileged = c.unprivileged});

    ExpectFatal(r, f.message);
    EXPECT_EQ(TakeSnapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kFaultCases)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// ---- Read errors: the output is left empty ------------------------------------

// The dump's reads fail part way, after lines whose output was written: the
// warnings of the lines before the failure, the read error, and an empty
// output. One dump small enough for the single-thread pipeline, one large
// enough for two cores.
TEST_P(CommonTest, ReadErrorLeavesTheOutputEmpty) {
  for (const size_t lines : {6000, 24000}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    WarningDump d = MakeWarningDump(
        lines, [](size_t i) { return i % 100 == 50; }, [](size_t, size_t) { return false; });
    // The bad byte begins a junk line two thirds in; the lines before it
    // are whole.
    const size_t bad_line = lines * 2 / 3 / 100 * 100 + 50;
    const std::string junk = "junk " + std::to_string(bad_line) + "\n";
    const size_t bad_at = d.text.find("\n" + junk) + 1;
    ASSERT_NE(bad_at, 0u);
    d.line_warnings.resize(bad_line / 100);
    ASSERT_EQ(d.line_warnings.back(),
              "Line not matched \"junk " + std::to_string(bad_line - 100) + "\"");
    Write("a.dump", d);

    RunOptions o;
    o.env = PreloadEnv(CONV_FAILING_READS);
    o.env.push_back("CONV_FAIL_READS_PATH=a.dump");
    o.env.push_back("CONV_FAIL_READS_AT=" + std::to_string(bad_at));
    const RunResult r = RunProgram({"-o", "a.out", "a.dump"}, o);

    ExpectFatalAfterWarnings(r, d, "read a.dump: input/output error");
    EXPECT_TRUE(fs::exists(dir_ / "a.out"));
    EXPECT_EQ(fs::file_size(dir_ / "a.out"), 0u);
  }
}

// ---- Write errors: reading goes on, the write error comes last ------------------

// 1 dump line: the final flush fails; 40 lines: a full block fails while
// records are still being formatted; then dumps with warnings throughout,
// small and large (two cores), all of which must come before the error.
TEST_P(CommonTest, FullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
  const WarningDump dumps[] = {CleanDump(1), CleanDump(40), SprinkledDump(5000, 10, 3),
                               SprinkledDump(20000, 10, 1)};
  for (const WarningDump& d : dumps) {
    SCOPED_TRACE(std::to_string(d.records.size() / 8) + " lines");
    Write("a.dump", d);
    const Snapshot before = TakeSnapshot();

    const RunResult r = RunProgram({"-o", "/dev/full", "a.dump"});

    ExpectFatalAfterWarnings(r, d, "write /dev/full: no space left on device");
    EXPECT_EQ(TakeSnapshot(), before);
  }
}

// Past the file size limit: a failed write like any other, not a death by
// SIGXFSZ. The output holds what fitted; GeoJSON's temporary file meets the
// limit first, and then the output is left empty. (Standard error is a file
// too, under the same limit: the dumps warn less than it holds.)
TEST_P(CommonTest, FileSizeLimit) {
  constexpr rlim_t kLimit = 102400;
  fs::create_directory(dir_ / "tmp");
  const std::string tmp = (dir_ / "tmp").string();
  for (const size_t lines : {3000, 20000}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    const WarningDump d = SprinkledDump(lines, lines / 20, lines / 400);
    Write("a.dump", d);
    const std::string whole = Reference("a.dump", d);
    ASSERT_GT(whole.size(), kLimit);

    RunOptions o = {.env = {"TMPDIR=" + tmp},
                    .before_exec = LimitResource(RLIMIT_FSIZE, kLimit)};
    const RunResult r = RunProgram({"-o", "f.out", "a.dump"}, o);

    // Text of the whole track kept aside meets the limit first.
    if (Aside(P()) == TextAside::kTrack) {
      ExpectFatalAfterWarnings(r, d, "write temporary file in " + tmp + ": file too large");
      EXPECT_EQ(ReadFile(dir_ / "f.out"), "");
    } else {
      ExpectFatalAfterWarnings(r, d, "write f.out: file too large");
      EXPECT_TRUE(ReadFile(dir_ / "f.out") == whole.substr(0, kLimit));
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  }
}

// A write into a pipe whose reader has gone: a message and status 1, not a
// death by SIGPIPE. Some outputs (the picture) are small enough for a pipe
// to hold whole, so the reader goes before the program can write: the dump
// comes through a FIFO that is filled only then, and nothing goes into a
// pipe before the whole dump has been read.
class ClosedReaderTest : public CommonTest {
 protected:
  void SetUp() override {
    CommonTest::SetUp();
    ASSERT_EQ(mkfifo((dir_ / "in.fifo").c_str(), 0644), 0);
  }

  // Opens in.fifo for writing once the program has opened it.
  int OpenTheDump() const { return OpenFifoToWrite(dir_ / "in.fifo"); }

  // Writes a dump of 3000 lines into fd, then calls before_end and closes
  // fd.
  static void FeedTheDump(int fd, const std::function<void()>& before_end = {}) {
    if (fd < 0) return;
    const std::string text = CleanDump(3000).text;
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (before_end) before_end();
    close(fd);
  }
};

TEST_P(ClosedReaderTest, ClosedPipe) {
  RunOptions o;
  o.read_stdout = [this](int fd) {
    // The reading end goes: /dev/null takes its place.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    dup2(null, fd);
    close(null);
    FeedTheDump(OpenTheDump());
  };
  ExpectFatal(RunProgram({"-o", "/dev/stdout", "in.fifo"}, o),
              "write /dev/stdout: broken pipe");
}

// The output is a FIFO whose reader is there when the program opens it,
// and gone before the program writes.
TEST_P(ClosedReaderTest, FifoOutputWhoseReaderStops) {
  ASSERT_EQ(mkfifo((dir_ / "l.fifo").c_str(), 0644), 0);
  // A reader that does not wait for a writer.
  int reader = open((dir_ / "l.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto stop_reading = [&reader] {
    if (reader >= 0) close(reader);
    reader = -1;
  };
  RunOptions o;
  o.read_stdout = [&](int) {
    // The program opens the dump, then its output, then reads the dump: once
    // all but what the FIFO holds of the dump is written, its output is
    // open.
    FeedTheDump(OpenTheDump(), stop_reading);
  };
  const RunResult r = RunProgram({"-o", "l.fifo", "in.fifo"}, o);
  stop_reading();
  ExpectFatal(r, "write l.fifo: broken pipe");
}

// ---- Runs that end well, or with the whole records ------------------------------

TEST_P(CommonTest, DevNull) {
  // Only a regular dump holds data that an output could overwrite.
  RunResult r = RunProgram({"-o", "/dev/null", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Into /dev/null, small and large dumps give their warnings all the same.
  for (const size_t lines : {500, 20000}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    const WarningDump d = SprinkledDump(lines, 10, 2);
    Write("a.dump", d);
    r = RunProgram({"-o", "/dev/null", "a.dump"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(HasWarnings(r.log, d, Track(P())));
  }
}

// Started with standard descriptors closed, the program must not let the
// output take the place of standard error and receive the warnings.
TEST_P(CommonTest, ClosedStandardDescriptors) {
  WarningDump d = CleanDump(2);
  d.text = "header line\n" + d.text;
  d.line_warnings = {"Line not matched \"header line\""};
  Write("a.dump", d);
  const std::string want = Reference("a.dump", d);
  for (const std::vector<int>& closed : {std::vector<int>{2}, {1, 2}, {0, 1, 2}}) {
    SCOPED_TRACE(testing::PrintToString(closed));
    const RunResult r = RunProgram({"-o", "c.out", "a.dump"}, {.close_fds = closed});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "c.out"), want);
  }
}

// An existing output is emptied and written anew, and keeps its permission
// bits; a new one has mode 0666 less the umask.
TEST_P(CommonTest, OutputModes) {
  struct Case {
    std::optional<mode_t> existing;  // mode of an existing output, if any
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {0600, 022, 0600},         {0640, 077, 0640},         {0604, 0, 0604},
      {0604, 077, 0604},         {std::nullopt, 022, 0644}, {std::nullopt, 027, 0640},
      {std::nullopt, 077, 0600}, {std::nullopt, 0, 0666},
  };
  const WarningDump d = CleanDump(2);
  Write("a.dump", d);
  const std::string want = Reference("a.dump", d);
  const fs::path output = dir_ / ("a.dump" + P().extension);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.existing.value_or(0)) + " " + std::to_string(c.umask));
    fs::remove(output);
    // Longer than the new output by several blocks: it must be truncated,
    // not overwritten.
    if (c.existing) WriteFile(output, std::string(100000, 'x'), *c.existing);

    const RunResult r = RunProgram({(dir_ / "a.dump").string()}, {.umask = c.umask});

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(output), want);
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << (st.st_mode & 07777);
  }
}

// A byte stream that ends inside a record: the output of the whole records
// before it is complete, and the run ends with status 1.
TEST_P(CommonTest, UnexpectedEofKeepsTheWholeRecords) {
  // A full line, then a line of 5 pairs: 133 bytes, 8 whole records.
  const WarningDump whole = CleanDump(1);
  Write("whole.dump", whole);
  const std::string want = Reference("whole.dump", whole);
  std::vector<uint8_t> bytes = EncodeRecords(whole.records);
  for (uint8_t v : {0x01, 0x02, 0x03, 0x04, 0x05}) bytes.push_back(v);
  WriteFile(dir_ / "cut.dump", DumpText(bytes));

  const RunResult r = RunProgram({"-o", "cut.out", "cut.dump"});

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.log, (Messages{"Length not matched 5 \"00000080: 01 02 03 04 05 |.....\"",
                             "unexpected EOF"}));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir_ / "cut.out"), want);
}

// ---- Every format, the report too: the engines, the temporary files ---------

using EveryFormatTest = CommonTest;

// A large regular dump is read on two cores; the same dump through a pipe,
// by a single thread. Both give the same output and the same warnings in the
// same order, run after run, with the dump always named /dev/stdin (the
// report names it): warnings of both kinds close together, a junk line
// before every second line and on every line a record out of range; two
// segments, each long enough for GeoJSON and KML to keep their text aside
// in TMPDIR, which is empty again afterwards.
TEST_P(EveryFormatTest, TwoCoresGiveWhatOneThreadGives) {
  const WarningDump d =
      MakeWarningDump(40000, [](size_t i) { return i % 2 == 0 && i > 0; },
                      [](size_t, size_t k) { return k == 5; });
  ASSERT_GE(d.text.size(), 20u << 20);
  Write("big.dump", d);
  fs::create_directory(dir_ / "tmp");
  const std::vector<std::string> env = {"TMPDIR=" + (dir_ / "tmp").string()};

  const RunResult one =
      RunPiped(P().binary, "big.dump", Args({"-o", "piped.out", "/dev/stdin"}), {.env = env});
  ASSERT_EQ(one.status, 0) << one.err.substr(0, 300);
  ASSERT_TRUE(HasWarnings(one.log, d, Track(P())));
  const std::string want = ReadFile(dir_ / "piped.out");
  P().check_points(want, d);

  RunOptions file = {.env = env, .input = d.text};  // a regular file
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    fs::remove(dir_ / "big.out");
    const RunResult two = Run(P().binary, Args({"-o", "big.out", "/dev/stdin"}), file);
    EXPECT_EQ(two.signal, 0);
    EXPECT_EQ(two.status, 0);
    EXPECT_TRUE(SameMessages(two.log, one.log));
    EXPECT_TRUE(ReadFile(dir_ / "big.out") == want) << "the outputs differ";
  }
  const RunResult null = Run(P().binary, Args({"-o", "/dev/null", "/dev/stdin"}), file);
  EXPECT_EQ(null.status, 0);
  EXPECT_TRUE(SameMessages(null.log, one.log));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

// The temporary files in TMPDIR: GeoJSON's and KML's for a long track
// (TextAside), and that of the byte stream beyond the 4 MiB held in
// memory for an output that is a pipe. Where one is needed and cannot be
// made, or where the named file made in place of an unnamed one (a file
// system without O_TMPFILE, named_temp_files.cc) cannot be removed, the run
// fails with the reason before anything reaches a pipe, and a regular
// output is left empty; otherwise the output is whole and TMPDIR as empty
// as it was. A short track, or a regular output of another format, needs no
// temporary file.
TEST_P(EveryFormatTest, TemporaryFiles) {
  const WarningDump long_track = CleanDump(5000);  // two segments of 20000 points
  const WarningDump short_track = CleanDump(1000);
  const WarningDump large = CleanDump(34000);       // 4.35 MB of byte stream
  Write("long.dump", long_track);
  Write("short.dump", short_track);
  Write("large.dump", large);
  std::map<std::string, std::string> want;
  for (const auto& [name, d] : {std::pair{"long.dump", &long_track},
                                {"short.dump", &short_track}, {"large.dump", &large}}) {
    want[name] = Reference(name, *d);
  }
  const std::string tmp = (dir_ / "tmp").string(), none = (dir_ / "none").string(),
                    ro = (dir_ / "ro").string();
  fs::create_directory(tmp);
  fs::create_directory(ro);
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  // Outputs go where uid 65534 may write them.
  fs::create_directory(dir_ / "out");
  ASSERT_EQ(chmod((dir_ / "out").c_str(), 0777), 0);

  struct Case {
    std::string dump;
    bool pipe;  // the output is a pipe, else out/a.out, which holds a file
    std::string tmpdir;
    bool named = false;        // files in TMPDIR are named, then removed
    bool fail_unlink = false;  // and removing them fails
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"long.dump", false, tmp},
      {"long.dump", false, none},
      {"short.dump", false, none},
      {"long.dump", false, ro, false, false, true},
      {"long.dump", false, tmp, true},
      {"long.dump", false, tmp, true, true},
      {"large.dump", true, none},
      {"large.dump", true, tmp, true},
      {"large.dump", true, tmp, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump + (c.pipe ? " to a pipe" : " to a file") + ", TMPDIR=" + c.tmpdir +
                 (c.named ? ", named" : "") + (c.fail_unlink ? ", not removed" : ""));
    if (auto why = c.unprivileged ? CannotRunUnprivileged(P().binary) : std::nullopt) {
      std::cout << "skipped: needs the program to run as uid 65534: " << *why << "\n";
      continue;
    }
    const std::string out = (dir_ / "out" / "a.out").string();
    WriteFile(out, "an old file", 0666);
    RunOptions o = {.unprivileged = c.unprivileged};
    if (c.named) o.env = PreloadEnv(CONV_NAMED_TEMP_FILES);
    if (c.fail_unlink) o.env.push_back("CONV_FAIL_UNLINK=1");
    o.env.push_back("TMPDIR=" + c.tmpdir);
    std::string piped;
    if (c.pipe) {
      o.read_stdout = [&piped](int fd) {
        char buf[1 << 16];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) piped.append(buf, n);
      };
    }
    const RunResult r = Run(P().binary, Args({"-o", c.pipe ? "/dev/stdout" : out, c.dump}), o);
    const std::string got = c.pipe ? piped : ReadFile(out);

    EXPECT_EQ(r.signal, 0);
    const bool needs_file = c.pipe || (Aside(P()) != TextAside::kNone && c.dump == "long.dump");
    const std::vector<std::string> left = [&] {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(c.tmpdir == none ? tmp : c.tmpdir)) {
        names.push_back(e.path().string());
      }
      return names;
    }();
    if (!needs_file || (c.tmpdir == tmp && !c.fail_unlink)) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(got == want[c.dump]) << "not the output";
      EXPECT_EQ(left, std::vector<std::string>{});
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(got, "");
    if (c.fail_unlink) {
      // The file stays, empty, and the message names it.
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(fs::path(left[0]).filename().string().starts_with("conv-")) << left[0];
      EXPECT_EQ(fs::file_size(left[0]), 0u);
      EXPECT_EQ(r.log, Messages{"remove temporary file " + left[0] +
                                ": operation not permitted"});
      fs::remove(left[0]);
    } else {
      EXPECT_EQ(r.log, Messages{"create temporary file in " + c.tmpdir + ": " +
                                (c.tmpdir == none ? "no such file or directory"
                                                  : "permission denied")});
    }
  }
}

// An output that cannot be taken back (a pipe) gets the whole output or
// nothing, whichever temporary file fails: that of the byte stream beyond
// its 4 MiB in memory (a large dump), or GeoJSON's and KML's text kept aside
// (TextAside), under a file size limit or in a small full TMPDIR. A
// failure ends the run with status 1 and the message alone, nothing having
// reached the pipe; TMPDIR is left empty. The large dump is read on two
// cores as a regular file, and by one thread through a pipe.
TEST_P(EveryFormatTest, HeldOutputIsWholeOrNothing) {
  const WarningDump long_track = CleanDump(5000);  // 640 KB of byte stream
  const WarningDump large = CleanDump(34000);      // 4.35 MB of byte stream
  ASSERT_GE(large.text.size(), 8u << 20);          // two cores
  Write("long.dump", long_track);
  Write("large.dump", large);
  const std::string tmp = (dir_ / "tmp").string();
  fs::create_directory(tmp);

  struct Case {
    std::string dump;
    bool piped_dump;  // the dump comes through a pipe, else as a file
    bool space;       // a full TMPDIR of limit bytes, else a file size limit
    uint64_t limit;
    bool stream_fails;  // the byte stream's temporary file meets the limit
  };
  const Case cases[] = {
      {"long.dump", false, false, 100 << 10, false},
      {"long.dump", true, true, 100 << 10, false},
      {"large.dump", false, false, 1 << 20, false},
      {"large.dump", true, true, 1 << 20, false},
      {"large.dump", false, true, 100 << 10, true},
      {"large.dump", true, false, 100 << 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump + (c.piped_dump ? " piped" : " as a file") +
                 (c.space ? ", TMPDIR full at " : ", files limited to ") +
                 std::to_string(c.limit));
    RunOptions o;
    if (c.space) {
      o.env = PreloadEnv(CONV_SMALL_TMP_DIR);
      o.env.push_back("CONV_TMP_SPACE=" + std::to_string(c.limit));
    } else {
      o.before_exec = LimitResource(RLIMIT_FSIZE, c.limit);
    }
    o.env.push_back("TMPDIR=" + tmp);
    std::string piped;
    o.read_stdout = [&piped](int fd) {
      char buf[1 << 16];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) piped.append(buf, n);
    };
    // To output, from the dump as the case passes it (the report names it).
    auto run = [&](const std::string& output, RunOptions options) {
      return c.piped_dump
                 ? RunPiped(P().binary, c.dump, Args({"-o", output, "/dev/stdin"}), options)
                 : RunProgram({"-o", output, c.dump}, options);
    };
    const RunResult r = run("/dev/stdout", o);

    EXPECT_EQ(r.signal, 0);
    if (c.stream_fails || Aside(P()) != TextAside::kNone) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.log, Messages{"write temporary file in " + tmp + ": " +
                                (c.space ? "no space left on device" : "file too large")});
      EXPECT_EQ(piped.size(), 0u);
    } else {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(run("ref", {}).status, 0);
      EXPECT_TRUE(piped == ReadFile(dir_ / "ref")) << "not the output";
      P().check_points(piped, c.dump == "large.dump" ? large : long_track);
    }
    EXPECT_TRUE(fs::is_empty(tmp));
  }
}

// ---- Little memory ----------------------------------------------------------------

// However little memory there is, a run ends with the whole output, or with
// "out of memory" and an empty output; never with a signal. The limits go
// from too little to enough: both ends occur.
TEST_P(CommonTest, LittleMemoryIsAnErrorNotACrash) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
  if (UnderEmulator()) GTEST_SKIP() << "under an emulator the address space is the emulator's";
  // 72 MB, read on two cores; the limits take memory away at different
  // points: before the second thread, before its buffers, while reading.
  const WarningDump d = CleanDump(137500);
  Write("a.dump", d);
  const std::string want = Reference("a.dump", d);
  bool finished = false, ran_out = false;
  for (size_t mib : {8, 12, 16, 20, 33, 51, 64}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    fs::remove(dir_ / "a.out");
    const RunResult r = RunProgram({"-o", "a.out", "a.dump"}, AddressSpace(mib));
    EXPECT_EQ(r.signal, 0);
    if (r.status == 0) {
      finished = true;
      EXPECT_TRUE(ReadFile(dir_ / "a.out") == want);
    } else {
      ran_out = true;
      ExpectFatal(r, "out of memory");
      EXPECT_EQ(ReadFile(dir_ / "a.out"), "");
    }
  }
  EXPECT_TRUE(ran_out) << "memory never ran out";
  EXPECT_TRUE(finished) << "memory never sufficed";
}

// A flood of bad lines in little memory still converts.
TEST_P(CommonTest, FloodOfBadLinesInLittleMemory) {
#if CONV_BIG_SHADOW
  GTEST_SKIP() << "the address sanitizer needs far more address space";
#endif
  const WarningDump d = CleanDump(1);
  std::string text;
  for (int i = 0; i < 600000; ++i) text += "junk " + std::to_string(i) + "\n";
  WriteFile(dir_ / "junk.dump", text + d.text);
  Write("clean.dump", d);
  const std::string want = Reference("clean.dump", d);

  const RunResult r = RunProgram({"-o", "j.out", "junk.dump"}, AddressSpace(100));

  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.log.size(), 600000u);
  EXPECT_EQ(r.log.back(), "Line not matched \"junk 599999\"");
  EXPECT_EQ(ReadFile(dir_ / "j.out"), want);
}

INSTANTIATE_TEST_SUITE_P(Programs, CommonTest, ::testing::ValuesIn(kPrograms), ParamName);
INSTANTIATE_TEST_SUITE_P(Programs, EveryFormatTest, ::testing::ValuesIn(EveryFormat()),
                         ParamName);
INSTANTIATE_TEST_SUITE_P(Programs, ClosedReaderTest, ::testing::ValuesIn(kPrograms),
                         ParamName);

}  // namespace
}  // namespace conv
