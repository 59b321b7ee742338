/*
 * Simulates journeys and the noisy position records a logger would make of them, together with the
 * truth to check results against: distances, stops and time moving. Most fixtures script a
 * TrackMaker, whose Move, Stand, Wander and Dark all end in Run; that advances the true position
 * through Step and samples it through TakeFix, whose noise goes into the record and never back
 * into the path. Position, clock, heading, errors and random state carry over between calls, so
 * adding or reordering one changes everything after it. The last two fixtures write their records
 * directly.
 */
#include "realistic.h"

#include <algorithm>
#include <cmath>

namespace conv::test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadius = 6371008.8;
constexpr int64_t kSubstepMs = 100;

int32_t Units(double radians) {
  return static_cast<int32_t>(std::lround(radians * 180 / kPi * 10000));
}

}  // namespace

// next_fix_ms_ and err_ms_ copy t_ms_, so the class has to declare t_ms_ before them: members are
// initialised in order of declaration. The first fix is due at once.
TrackMaker::TrackMaker(uint64_t seed, double lat, double lon, uint32_t start_time,
                       double error_m)
    : rng_(seed * 0x9E3779B97F4A7C15ull + 1),
      lat_(lat * kPi / 180),
      lon_(lon * kPi / 180),
      t_ms_(int64_t{start_time} * 1000),
      next_fix_ms_(t_ms_),
      error_m_(error_m),
      err_ms_(t_ms_) {
  // One of four quarter turns plus 0.3 rad, about 17 degrees, clockwise from north.
  heading_ = std::floor(Uniform() * 4) * kPi / 2 + 0.3;
}

double TrackMaker::Uniform() {
  // splitmix64
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits over 2^53: from 0 up to, but not including, 1.
  return static_cast<double>(z >> 11) / 9007199254740992.0;
}

double TrackMaker::Gauss() {
  // Box-Muller from two draws. The floor keeps log away from 0, and drawing u in a statement of
  // its own fixes the order of the draws, which a single expression would leave open.
  const double u = std::max(Uniform(), 1e-300);
  return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * Uniform());
}

void TrackMaker::Step(int64_t dt_ms, double speed, Course course, bool dark) {
  const double dt = static_cast<double>(dt_ms) / 1000;
  const double d = speed * dt;
  switch (course) {
    case Course::kStreets:
      if (turning_ != 0) {
        // At most 0.5 rad/s, so a right-angled corner takes about 3.1 s. The last turn is exactly
        // what remains, which brings turning_ to 0 and lets the metres to the next corner count
        // down again.
        const double turn = std::copysign(std::min(std::abs(turning_), 0.5 * dt), turning_);
        heading_ += turn;
        turning_ -= turn;
      } else if ((to_turn_ -= d) <= 0) {
        turning_ = Uniform() < 0.5 ? kPi / 2 : -kPi / 2;
        to_turn_ = 60 + 140 * Uniform();
      }
      break;
    case Course::kTrail:
    case Course::kRoad:
    case Course::kStraight: {
      const double radius = course == Course::kTrail ? 30 : course == Course::kRoad ? 300 : 5000;
      // The turn rate of a circle of that radius: on a road at 24 m/s, 24 / 300 = 0.08 rad/s. At
      // speed 0 the bound is 0, so standing clears turn_ and keeps the heading.
      const double most = speed > 0 ? speed / radius : 0;
      turn_ += Gauss() * most * 0.05 * std::sqrt(dt);
      turn_ = std::clamp(turn_ * (1 - 0.01 * dt), -most, most);
      heading_ += turn_ * dt;
      break;
    }
  }
  lat_ += d * std::cos(heading_) / kRadius;
  lon_ += d * std::sin(heading_) / (kRadius * std::cos(lat_));
  if (lon_ > kPi) lon_ -= 2 * kPi;
  if (lon_ < -kPi) lon_ += 2 * kPi;
  (dark ? f_.dark_metres : f_.true_metres) += d;
  t_ms_ += dt_ms;
}

void TrackMaker::TakeFix() {
  const double dt = static_cast<double>(t_ms_ - err_ms_) / 1000;
  err_ms_ = t_ms_;
  // An error that fades over 60 s while its spread tends to error_m_ in each direction: after 1 s,
  // phi is 0.983 and keep 0.18 of error_m_. After hours of dark phi is near 0, and the error is
  // drawn afresh.
  const double phi = std::exp(-dt / 60);
  const double keep = std::sqrt(1 - phi * phi) * error_m_;
  err_n_ = err_n_ * phi + keep * Gauss();
  err_e_ = err_e_ * phi + keep * Gauss();
  // The wander: each direction's share of its mean square, pulled back to
  // the spot; it fades once the receiver moves on.
  const double w = std::exp(-dt / wander_tau_);
  // Without a wander this is 0, yet both Gauss calls below still run, so the size of a wander
  // never changes the random numbers that later steps get.
  const double wander_keep = std::sqrt((1 - w * w) / 2) * wander_m_;
  wander_n_ = wander_n_ * w + wander_keep * Gauss();
  wander_e_ = wander_e_ * w + wander_keep * Gauss();
  const double n = err_n_ + wander_n_ + 0.7 * Gauss();
  const double e = err_e_ + wander_e_ + 0.7 * Gauss();
  const double lat = lat_ + n / kRadius;
  double lon = lon_ + e / (kRadius * std::cos(lat_));
  int32_t lon_units = Units(lon);
  // lon_ is wrapped already, but the noise can carry a fix back across 180 degrees.
  if (lon_units > 1800000) lon_units -= 3600000;
  if (lon_units < -1800000) lon_units += 3600000;
  const int64_t ms = t_ms_;
  f_.records.push_back(data{static_cast<uint32_t>(ms / 1000),
                            static_cast<uint16_t>(ms % 1000), Units(lat), lon_units,
                            0x5a5a});
}

// The end is exclusive: at one fix a second, 10 s give fixes at 0 to 9 s, and the one due at 10 s
// falls to the next call.
void TrackMaker::Run(double seconds, double speed, Course course, double interval,
                     bool dark) {
  const int64_t start = t_ms_;
  const int64_t end = t_ms_ + std::llround(seconds * 1000);
  if (!dark && speed > 0) {
    f_.moving_ms += end - start;
    f_.top_speed = std::max(f_.top_speed, speed);
  }
  const int64_t every = std::llround(interval * 1000);
  while (t_ms_ < end) {
    // A fix waits for the first substep at or after its due time: one due at 58000 ms with
    // substeps at 57943 and 58043 is stamped 58043. The next is counted from the due time, so the
    // delay does not add up.
    if (!dark && t_ms_ >= next_fix_ms_) {
      TakeFix();
      next_fix_ms_ += every;
    }
    Step(std::min(kSubstepMs, end - t_ms_), speed, course, dark);
  }
  // After the dark, the next fix comes at the next whole second.
  if (dark) next_fix_ms_ = (t_ms_ + 999) / 1000 * 1000;
}

void TrackMaker::Move(double seconds, double speed, Course course, double interval) {
  Run(seconds, speed, course, interval, false);
}

void TrackMaker::Head(double degrees) { heading_ = degrees * kPi / 180; }

void TrackMaker::Stand(double seconds, double interval) {
  const int64_t from = t_ms_;
  Move(seconds, 0, Course::kRoad, interval);
  // Shorter waits, such as traffic lights, are not listed as stops.
  if (seconds >= 180) f_.stops.push_back(Span{from, t_ms_});
}

void TrackMaker::Wander(double seconds, double wander_m, double tau) {
  wander_m_ = wander_m;
  wander_tau_ = tau;
  Stand(seconds);
  wander_m_ = 0;  // fading from here on
}

void TrackMaker::Dark(double seconds, double speed, Course course) {
  Run(seconds, speed, course, 1, true);
}

// Times are compared with the last point kept, not the last record, and a gap of exactly gap_ms
// does not start a segment. Each point keeps its index in records, skipped ones counted.
std::vector<TrackPoint> PointsOf(const std::vector<data>& records, int64_t gap_ms) {
  std::vector<TrackPoint> points;
  for (size_t i = 0; i < records.size(); ++i) {
    const data& d = records[i];
    if (!IsPosition(d)) continue;
    const int64_t ms = InstantMs(d);
    const bool starts =
        points.empty() || ms < points.back().ms || ms - points.back().ms > gap_ms;
    points.push_back(
        TrackPoint{ms, i, starts, -1, d.Latitude, d.Longitude, -1});
  }
  return points;
}

Fixture CityWalk() {
  TrackMaker m(11, 48.2085, 16.3725, 1720689120);  // 2024-07-11 09:12 UTC
  double moved = 0;
  // moved counts seconds, not metres: legs of 60, 150 and 240 s in turn pass 3000 at the 21st,
  // with 3150 s or 4.4 km walked.
  for (int leg = 0; moved < 3000; ++leg) {
    const double s = 60 + 180 * (leg % 3) / 2.0;
    m.Move(s, 1.4, Course::kStreets);
    moved += s;
    m.Stand(leg % 2 == 0 ? 25 : 45);  // lights, a shop window
  }
  Fixture f = std::move(m.fixture());
  f.name = "walk";
  return f;
}

Fixture Hike() {
  TrackMaker m(23, 47.2, 11.4, 1722492000);  // 2024-08-01 06:00 UTC
  for (int day = 0; day < 3; ++day) {
    m.Move(2 * 3600, 0.95, Course::kTrail);
    m.Stand(45 * 60);  // lunch
    m.Move(3 * 3600, 0.85, Course::kTrail);
    m.Stand(20 * 60);
    m.Move(3600, 0.9, Course::kTrail);
    // Dark does not go through Stand, so a night is a gap in the records and not one of the stops.
    m.Dark(15 * 3600, 0);  // the night, the logger off
  }
  Fixture f = std::move(m.fixture());
  f.name = "hike";
  return f;
}

Fixture TunnelDrive() {
  TrackMaker m(37, 46.55, 8.59, 1717225200);  // 2024-06-01 07:00 UTC
  m.Move(12 * 60, 24, Course::kRoad);
  m.Dark(16900 / 26.0, 26, Course::kStraight);  // 16.9 km without a fix
  m.Move(16 * 60, 27, Course::kRoad);
  Fixture f = std::move(m.fixture());
  f.name = "tunnel";
  return f;
}

Fixture GlitchyRide() {
  TrackMaker m(41, 52.52, 13.40, 1719817200);  // 2024-07-01 07:00 UTC
  for (int leg = 0; leg < 10; ++leg) {
    m.Move(270, 5, Course::kStreets);
    m.Stand(leg % 3 == 0 ? 40 : 20);
  }
  Fixture f = std::move(m.fixture());
  f.name = "ride";
  // The records are damaged after the ride is complete, so the distances and times in f still
  // describe the undamaged ride. glitches ends as "P500 P1200 P1201 P1202 P1900 T2500".
  std::vector<data>& r = f.records;
  auto mark = [&](size_t i, char kind = 'P') {
    if (!f.glitches.empty()) f.glitches += ' ';
    f.glitches += kind + std::to_string(i);
  };
  r[500].Latitude = 0;  // no fix yet: 0, 0
  r[500].Longitude = 0;
  mark(500);
  for (size_t i = 1200; i < 1203; ++i) {  // three fixes 2.5 km off
    r[i].Latitude += 160;
    r[i].Longitude += 260;
    mark(i);
  }
  r[1900].Latitude += 5400;  // one 60 km off
  mark(1900);
  r[2500].Time += 86400;  // a clock a day ahead
  mark(2500, 'T');
  return f;
}

Fixture Train() {
  TrackMaker m(53, 48.1, 10.0, 1720000000);
  m.Move(45 * 60, 69, Course::kStraight);
  Fixture f = std::move(m.fixture());
  f.name = "train";
  return f;
}

Fixture Plane() {
  TrackMaker m(67, 50.0, 8.6, 1720100000, 8);
  m.Move(30 * 60, 250, Course::kStraight);
  Fixture f = std::move(m.fixture());
  f.name = "plane";
  return f;
}

Fixture Ferry() {
  // 0.4 degree short of 180. Due east that is about 42.6 km, and two hours at 8 m/s make 57.6 km.
  TrackMaker m(79, -16.8, 179.6, 1720200000);
  m.Head(90);
  m.Move(2 * 3600, 8, Course::kStraight);
  Fixture f = std::move(m.fixture());
  f.name = "ferry";
  return f;
}

// The true route is the same for all values of wander_m and tau, since neither affects how many
// random numbers are drawn. Only the four minutes of wander are long enough to count as a stop.
Fixture CanyonRide(double wander_m, double tau) {
  TrackMaker m(89, 53.5503, 9.9930, 1722841200);  // Hamburg, 2024-08-05 07:00 UTC
  constexpr double kSpeeds[] = {4.5, 5.5, 6.5, 5.0};
  auto ride = [&](int legs) {
    for (int leg = 0; leg < legs; ++leg) {
      m.Move(150 + 30 * (leg % 4), kSpeeds[leg % 4], Course::kStreets);
      m.Stand(leg % 2 == 0 ? 30 : 15);  // lights
    }
  };
  ride(8);
  m.Wander(4 * 60, wander_m, tau);  // the café
  ride(7);
  Fixture f = std::move(m.fixture());
  f.name = "canyon" + std::to_string(static_cast<int>(wander_m));
  if (tau != 10) f.name += "t" + std::to_string(static_cast<int>(tau));
  return f;
}

Fixture LightsRun() {
  TrackMaker m(97, 45.4642, 9.1900, 1723010400);  // Milan, 2024-08-07 06:00 UTC
  constexpr double kSpeeds[] = {3.0, 3.3, 3.6, 3.2};
  for (int leg = 0; leg < 16; ++leg) {
    m.Move(100 + 20 * (leg % 5), kSpeeds[leg % 4], Course::kStreets);
    // Below Stand's 180 s, so none of the sixteen waits becomes a stop.
    m.Stand(40);  // a red light
  }
  Fixture f = std::move(m.fixture());
  f.name = "lights";
  return f;
}

Fixture MarketWalk() {
  TrackMaker m(101, 41.3819, 2.1719, 1723194000, 5);  // Barcelona, 2024-08-09 09:00 UTC
  m.Move(6 * 60, 1.3, Course::kStreets);
  // The hall: five aisles 80 m long and 16 m apart, walked up and down at
  // 2.5 km/h with a look of 45 seconds at a stall halfway along each, three times round.
  constexpr double kPace = 0.7;
  for (int lap = 0; lap < 3; ++lap) {
    for (int aisle = 0; aisle < 5; ++aisle) {
      const bool up = aisle % 2 == 0;
      // Set anew for each aisle, as the slight curve of kStraight would otherwise add up from one
      // to the next.
      m.Head(up ? 0 : 180);
      m.Move(40 / kPace, kPace, Course::kStraight);
      m.Stand(45);
      m.Move(40 / kPace, kPace, Course::kStraight);
      if (aisle < 4) {
        m.Head(90);
        m.Move(16 / kPace, kPace, Course::kStraight);
      }
    }
    m.Head(270);  // back along the hall's end to the first aisle
    m.Move(64 / kPace, kPace, Course::kStraight);
  }
  m.Head(180);
  m.Move(6 * 60, 1.3, Course::kStreets);
  Fixture f = std::move(m.fixture());
  f.name = "market";
  return f;
}

Fixture AlternatingCities() {
  // Consecutive records, a second apart, lie some 17000 km from each other.
  Fixture f;
  f.name = "cities";
  for (uint32_t i = 0; i < 2000; ++i) {
    const bool london = i % 2 == 0;
    f.records.push_back(data{1720000000 + i, 0, london ? 515074 : -338688,
                             london ? -1278 : 1512093, 0x5a5a});
  }
  return f;
}

Fixture RandomPlaces() {
  Fixture f;
  f.name = "random";
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state](int32_t range) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Both ends are included: a range of 10 gives 0 to 20, then -10 to 10. The cast comes before
    // the subtraction, which in unsigned arithmetic would wrap below zero.
    return static_cast<int32_t>(state % (2 * static_cast<uint64_t>(range) + 1)) - range;
  };
  for (uint32_t i = 0; i < 2000; ++i) {
    // Braces evaluate their items from left to right, so the latitude takes the first draw; a call
    // in parentheses would not promise that.
    f.records.push_back(data{1720000000 + i, 0, next(kMaxLatitude), next(kMaxLongitude),
                             0x5a5a});
  }
  return f;
}

// Holds functions, so a fixture is built only when its entry is called. The names repeat those the
// functions set and have to change with them.
std::vector<NamedFixture> AllFixtures() {
  return {{"walk", CityWalk},
          {"hike", Hike},
          {"tunnel", TunnelDrive},
          {"ride", GlitchyRide},
          {"train", Train},
          {"plane", Plane},
          {"ferry", Ferry},
          {"canyon20", [] { return CanyonRide(20); }},
          {"canyon40", [] { return CanyonRide(40); }},
          {"canyon50t5", [] { return CanyonRide(50, 5); }},
          {"canyon50t15", [] { return CanyonRide(50, 15); }},
          {"lights", LightsRun},
          {"market", MarketWalk},
          {"cities", AlternatingCities},
          {"random", RandomPlaces}};
}

}  // namespace conv::test
