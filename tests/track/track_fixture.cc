// track_fixture: writes the dump of one of the realistic tracks of the tests
// (realistic.h) to standard output, for looking at their exports.
//
//   track_fixture NAME > track.dump   (the names: realistic.h's AllFixtures())
//
// Prints the truth on standard error: the path's length with and without
// fixes, the time moving, the top speed, the stops and the glitches made.

#include <cstdio>
#include <cstring>
#include <string>

#include "dump_text.h"
#include "realistic.h"

int main(int argc, char** argv) {
  using namespace conv::test;
  std::string names;
  for (const NamedFixture& f : AllFixtures()) {
    names += names.empty() ? f.name : std::string("|") + f.name;
    if (argc != 2 || std::strcmp(argv[1], f.name) != 0) continue;
    const Fixture t = f.make();
    const std::string dump = conv::DumpText(conv::EncodeRecords(t.records));
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    std::fprintf(stderr,
                 "%s: %zu records, %.0f m with fixes, %.0f m without, %lld s moving, "
                 "top %.1f km/h, %zu stops",
                 t.name.c_str(), t.records.size(), t.true_metres, t.dark_metres,
                 static_cast<long long>(t.moving_ms / 1000), t.top_speed * 3.6,
                 t.stops.size());
    for (const Span& s : t.stops) {
      std::fprintf(stderr, " %lld-%lld", static_cast<long long>(s.from_ms),
                   static_cast<long long>(s.to_ms));
    }
    std::fprintf(stderr, "%s%s\n", t.glitches.empty() ? "" : ", glitches ",
                 t.glitches.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: track_fixture %s\n", names.c_str());
  return 2;
}
