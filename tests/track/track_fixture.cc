// track_fixture: writes the dump of one of the realistic tracks of the tests
// (realistic.h) to standard output, for looking at their exports.
//
//   track_fixture walk|hike|tunnel|ride|train|plane|ferry > track.dump
//
// Prints the path's true length, and the glitches made, on standard error.

#include <cstdio>
#include <cstring>
#include <string>

#include "dump_text.h"
#include "realistic.h"

int main(int argc, char** argv) {
  using namespace conv::test;
  const struct {
    const char* name;
    Fixture (*make)();
  } kFixtures[] = {{"walk", CityWalk}, {"hike", Hike},   {"tunnel", TunnelDrive},
                   {"ride", GlitchyRide}, {"train", Train}, {"plane", Plane},
                   {"ferry", Ferry}};
  for (const auto& f : kFixtures) {
    if (argc != 2 || std::strcmp(argv[1], f.name) != 0) continue;
    const Fixture t = f.make();
    const std::string dump = conv::DumpText(conv::EncodeRecords(t.records));
    std::fwrite(dump.data(), 1, dump.size(), stdout);
    std::fprintf(stderr, "%s: %zu records, %.0f m with fixes, %.0f m without%s%s\n",
                 t.name.c_str(), t.records.size(), t.true_metres, t.dark_metres,
                 t.glitches.empty() ? "" : ", glitches ", t.glitches.c_str());
    return 0;
  }
  std::fprintf(stderr, "usage: track_fixture walk|hike|tunnel|ride|train|plane|ferry\n");
  return 2;
}
