// Realistic tracks for the tests: the records that a logger takes on a walk,
// a hike, a drive, a ride, a train or a ferry, and the path it really went.
//
// A TrackMaker moves along a course on the sphere in steps of a tenth of a
// second and takes a fix every second (or as told), as receivers do: the
// true position plus an error that drifts slowly (a Gauss-Markov process of
// a few metres, a minute's memory, in each direction) and a little jitter,
// stored to 1/10000 degree. The same seed gives the same records everywhere.

#ifndef CONV_TESTS_TRACK_REALISTIC_H_
#define CONV_TESTS_TRACK_REALISTIC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record.h"
#include "track/point.h"

namespace conv::test {

enum class Course {
  kStreets,   // straight blocks of 60 to 200 m, then a right-angle turn
  kTrail,     // a heading that wanders
  kRoad,      // long bends of a few hundred metres' radius
  kStraight,  // a rail line or a sea route: very gentle bends
};

// A span of time, in milliseconds since 1970.
struct Span {
  int64_t from_ms, to_ms;
};

struct Fixture {
  std::string name;
  std::vector<data> records;
  double true_metres = 0;  // the path travelled while fixes were taken
  double dark_metres = 0;  // travelled without fixes (tunnels)
  int64_t moving_ms = 0;   // the time spent moving while fixes were taken
  double top_speed = 0;    // the fastest that it went, m/s
  // The times it stood still for 3 minutes or more, fixes going on.
  std::vector<Span> stops;
  // The records made wrong on purpose: "P500 T2500", P for a position and
  // T for a time, and the record's index.
  std::string glitches;
};

class TrackMaker {
 public:
  TrackMaker(uint64_t seed, double lat, double lon, uint32_t start_time,
             double error_m = 3);

  // Turns to a heading, degrees clockwise from north.
  void Head(double degrees);
  // Moves for seconds at speed (m/s) along course, a fix every interval
  // seconds.
  void Move(double seconds, double speed, Course course, double interval = 1);
  // Stands still for seconds, the fixes going on.
  void Stand(double seconds, double interval = 1);
  // Stands still for seconds where the sky is blocked (a street canyon, a
  // roof): the fixes wander about the true spot, their error a random walk
  // pulled back to it (in each direction a Gauss-Markov process with a
  // correlation time of tau seconds) whose distance from the spot has a
  // root mean square of wander_m metres. Once it moves on, the wander fades
  // with the same correlation time.
  void Wander(double seconds, double wander_m, double tau);
  // Goes on for seconds at speed without fixes: a tunnel, or the logger
  // off at night (speed 0).
  void Dark(double seconds, double speed, Course course = Course::kRoad);

  Fixture& fixture() { return f_; }

 private:
  double Gauss();
  double Uniform();
  // Moves on by dt_ms.
  void Step(int64_t dt_ms, double speed, Course course, bool dark);
  void Run(double seconds, double speed, Course course, double interval, bool dark);
  void TakeFix();

  uint64_t rng_;
  Fixture f_;
  double lat_, lon_;  // radians
  double heading_;    // radians from north
  double turn_ = 0;   // radians per second, for kTrail and kRoad
  double to_turn_ = 0;  // metres to the next corner, for kStreets
  double turning_ = 0;  // radians still to turn at a corner
  int64_t t_ms_;      // since 1970
  int64_t next_fix_ms_;
  double error_m_;
  double err_n_ = 0, err_e_ = 0;  // the drifting error, metres
  int64_t err_ms_;                // when it was last moved
  // The wander of Wander(), metres: its size (0 when fading), correlation
  // time in seconds and error.
  double wander_m_ = 0, wander_tau_ = 10;
  double wander_n_ = 0, wander_e_ = 0;
};

// The tracks of the tests: a one-hour city walk in Vienna, a three-day
// hike with nights, a drive through a 16.9 km tunnel, a 50-minute city
// ride with glitches (a fix at 0, 0, three fixes 2.5 km off, one 60 km off,
// a record whose clock jumped a day ahead), a train at 250 km/h, a plane at
// 900 km/h and a ferry across 180 degrees.
// The points of records in range, as the exports take them: their instants
// and record indices, each starting a segment where time goes back or on by
// more than gap_ms; their steps not measured.
std::vector<TrackPoint> PointsOf(const std::vector<data>& records,
                                 int64_t gap_ms = 5 * 60 * 1000);

Fixture CityWalk();
Fixture Hike();
Fixture TunnelDrive();
Fixture GlitchyRide();
Fixture Train();
Fixture Plane();
Fixture Ferry();

// A 50-minute city ride that stops 4 minutes at a café between tall
// buildings, where the fixes wander wander_m metres (tau seconds), and
// waits at lights on the way.
Fixture CanyonRide(double wander_m, double tau = 10);
// A 40-minute run in the streets with a wait of 40 seconds at a traffic
// light every few hundred metres.
Fixture LightsRun();
// A walk to a market hall, three rounds of its aisles at a slow pace with
// a look at a stall in each, and back out.
Fixture MarketWalk();
// Nonsense: fixes alternating between London and Sydney every second, and
// fixes at random places of the globe.
Fixture AlternatingCities();
Fixture RandomPlaces();

// Every fixture above, by name ("walk", "hike", ...), for the tools and the
// tests that take them all.
struct NamedFixture {
  const char* name;
  Fixture (*make)();
};
std::vector<NamedFixture> AllFixtures();

}  // namespace conv::test

#endif  // CONV_TESTS_TRACK_REALISTIC_H_
