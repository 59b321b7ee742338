// Times the look-ups of conv-track's geography (src/track/draw/geography.h) as
// the picture and the report make them, and draws what one returns.
//
//   geo_bench FILE
//       opening; the places and the nearest place along a 10 km walk in
//       Vienna; land, coasts and borders in a box of 1000 km around Vienna;
//       the whole world at the coarse level; with the points each returns
//       and the memory the mapping took.
//   geo_bench FILE SOUTH NORTH WEST EAST OUT.svg
//       an SVG of the box (degrees; longitudes may be unwrapped): land,
//       coasts, borders and the 40 largest places, at the level and with
//       the tolerance that a 1000-pixel view would take.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "track/draw/geography.h"
#include "track/geo.h"

namespace {

using Clock = std::chrono::steady_clock;

void Check(const conv::Status& s) {
  if (!s.ok()) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    std::exit(1);
  }
}

// Runs f n times and returns the microseconds each took.
template <typename F>
double Time(int n, F f) {
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

// The resident KiB of the mappings of file (from /proc/self/smaps, whose
// lines are a mapping's header, then its fields, each a capitalised name).
long MappedKiB(const char* file) {
  char real[PATH_MAX];
  if (realpath(file, real) == nullptr) return -1;
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  char line[4096];
  long v = 0;
  bool ours = false;
  const std::string suffix = std::string(" ") + real + "\n";
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    const std::string_view text(line);
    if (!std::isupper(static_cast<unsigned char>(line[0]))) {
      ours = text.size() >= suffix.size() &&
             text.substr(text.size() - suffix.size()) == suffix;
    } else if (ours && text.starts_with("Rss:")) {
      v += std::atol(line + 4);
    }
  }
  if (f != nullptr) std::fclose(f);
  return v;
}

size_t Points(const conv::GeoLayers& l) {
  return l.land.points.size() + l.coast.points.size() + l.borders.points.size();
}

int32_t Tolerance(const conv::GeoBox& box) {
  // Half a pixel of a view 1000 pixels across.
  const double span = std::max(static_cast<double>(box.north - box.south),
                               static_cast<double>(box.east - box.west));
  return static_cast<int32_t>(span / 2000);
}

int Bench(const char* file) {
  {
    // The pages of the file that each use reads, once.
    conv::Geography geo;
    Check(geo.Open(file));
    const long open = MappedKiB(file);
    std::vector<conv::Place> places;
    std::optional<conv::Place> near;
    conv::GeoLayers layers;
    const conv::GeoBox walk{481785, 482385, 162700, 164650};
    Check(geo.Places(walk, 50, &places));
    Check(geo.Nearest(482085, 163000, 25000, &near));
    Check(geo.Shapes(walk, conv::GeoLevelFor(walk), 1, &layers));
    const long walked = MappedKiB(file);
    const conv::GeoBox world{-900000, 900000, -1800000, 1800000};
    Check(geo.Shapes(world, conv::GeoLevel::kCoarse, 1800, &layers));
    Check(geo.Places(world, 100, &places));
    const long world_rss = MappedKiB(file);
    std::printf("file pages read (KiB): by opening %ld, then a walk's look-ups %ld, "
                "then the world's %ld\n", open, walked - open, world_rss - walked);
  }
  conv::Geography geo;
  const double open_us = Time(200, [&] { Check(geo.Open(file)); });
  std::printf("file %s: %zu bytes\n", file, geo.size());
  std::printf("open: %.1f us\n", open_us);

  // A 10 km walk through Vienna, west to east, and its view with a margin.
  const int32_t lat = 482085;
  const int64_t lon0 = 163000, lon1 = 164350;
  const conv::GeoBox walk{lat - 300, lat + 300, lon0 - 300, lon1 + 300};
  std::vector<conv::Place> places;
  std::optional<conv::Place> near;
  const double places_us = Time(2000, [&] { Check(geo.Places(walk, 50, &places)); });
  std::printf("places near a 10 km walk: %.1f us, %zu places\n", places_us, places.size());
  const double nearest_us = Time(2000, [&] {
    Check(geo.Nearest(lat, lon0, 25000, &near));
    Check(geo.Nearest(lat, lon1, 25000, &near));
  });
  std::printf("nearest place to its start and end: %.1f us for both (%s)\n", nearest_us,
              near ? std::string(near->name).c_str() : "none");

  conv::GeoLayers layers;
  const double walk_us = Time(2000, [&] {
    Check(geo.Shapes(walk, conv::GeoLevelFor(walk), Tolerance(walk), &layers));
  });
  std::printf("shapes of the walk's view: %.1f us, %zu points\n", walk_us, Points(layers));

  // 1000 km around Vienna: 9 degrees of latitude, 13.5 of longitude.
  const conv::GeoBox region{482085 - 45000, 482085 + 45000, 163720 - 67500,
                            163720 + 67500};
  const conv::GeoLevel level = conv::GeoLevelFor(region);
  const double region_us =
      Time(50, [&] { Check(geo.Shapes(region, level, Tolerance(region), &layers)); });
  std::printf("land in 1000 km around Vienna (1:%dm, tolerance %d): %.0f us, %zu points "
              "(%zu land, %zu coast, %zu borders)\n",
              conv::GeoLevelScale(level), Tolerance(region), region_us, Points(layers),
              layers.land.points.size(), layers.coast.points.size(),
              layers.borders.points.size());
  const double region0_us = Time(20, [&] { Check(geo.Shapes(region, level, 0, &layers)); });
  std::printf("  the same unthinned: %.0f us, %zu points\n", region0_us, Points(layers));
  const double places_region_us =
      Time(200, [&] { Check(geo.Places(region, 100, &places)); });
  std::printf("  its 100 largest places: %.1f us\n", places_region_us);

  const conv::GeoBox world{-900000, 900000, -1800000, 1800000};
  const double world_us = Time(50, [&] {
    Check(geo.Shapes(world, conv::GeoLevel::kCoarse, Tolerance(world), &layers));
  });
  std::printf("the world at 1:110m (tolerance %d): %.0f us, %zu points\n", Tolerance(world),
              world_us, Points(layers));
  const double world_places_us = Time(200, [&] { Check(geo.Places(world, 100, &places)); });
  std::printf("  its 100 largest places: %.1f us (%s first)\n", world_places_us,
              places.empty() ? "none" : std::string(places[0].name).c_str());
  std::printf("file pages read by all the above: %ld KiB\n", MappedKiB(file));
  const double verify_us = Time(3, [&] { Check(geo.Verify()); });
  std::printf("Verify (every cell): %.0f us; file pages read then %ld KiB\n", verify_us,
              MappedKiB(file));
  return 0;
}

int Draw(const char* file, char** argv) {
  conv::Geography geo;
  Check(geo.Open(file));
  auto units = [](const char* s) { return std::llround(std::atof(s) * 10000); };
  const conv::GeoBox box{static_cast<int32_t>(units(argv[0])),
                         static_cast<int32_t>(units(argv[1])), units(argv[2]),
                         units(argv[3])};
  const conv::GeoLevel level = conv::GeoLevelFor(box);
  conv::GeoLayers layers;
  Check(geo.Shapes(box, level, Tolerance(box), &layers));
  std::vector<conv::Place> places;
  Check(geo.Places(box, 40, &places));
  const int32_t mid = (box.north + box.south) / 2;
  const double kx = conv::CosLatitude(mid);
  const double scale = 1000.0 / std::max(static_cast<double>(box.north - box.south),
                                         static_cast<double>(box.east - box.west) * kx);
  auto x = [&](int64_t lon) { return static_cast<double>(lon - box.west) * kx * scale; };
  auto y = [&](int32_t lat) { return static_cast<double>(box.north - lat) * scale; };
  std::ofstream out(argv[4]);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << x(box.east) << "\" height=\""
      << y(box.south) << "\"><rect width=\"100%\" height=\"100%\" fill=\"#cfe3f3\"/>\n";
  auto path = [&](const conv::GeoShapes& s, bool closed, const char* style) {
    out << "<path " << style << " d=\"";
    for (size_t i = 0; i < s.size(); ++i) {
      const auto shape = s[i];
      for (size_t k = 0; k < shape.size(); ++k) {
        out << (k == 0 ? 'M' : 'L') << x(shape[k].lon) << ' ' << y(shape[k].lat);
      }
      if (closed) out << 'Z';
    }
    out << "\"/>\n";
  };
  path(layers.land, true, "fill=\"#efe9d8\" fill-rule=\"evenodd\" stroke=\"none\"");
  path(layers.coast, false, "fill=\"none\" stroke=\"#5b7d99\" stroke-width=\"0.7\"");
  path(layers.borders, false,
       "fill=\"none\" stroke=\"#a05a7a\" stroke-width=\"0.8\" stroke-dasharray=\"3 2\"");
  for (const conv::Place& p : places) {
    out << "<circle cx=\"" << x(p.lon) << "\" cy=\"" << y(p.lat) << "\" r=\"2\"/><text x=\""
        << x(p.lon) + 3 << "\" y=\"" << y(p.lat) - 3 << "\" font-size=\"10\">" << p.name << ", "
        << p.country[0] << p.country[1] << "</text>\n";
  }
  out << "</svg>\n";
  std::printf("1:%dm, %zu land rings, %zu coast lines, %zu borders, %zu points, %zu places\n",
              conv::GeoLevelScale(level), layers.land.size(), layers.coast.size(),
              layers.borders.size(), Points(layers), places.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) return Bench(argv[1]);
  if (argc == 7) return Draw(argv[1], argv + 2);
  std::fprintf(stderr, "usage: geo_bench FILE [SOUTH NORTH WEST EAST OUT.svg]\n");
  return 2;
}
