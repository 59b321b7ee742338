// conv._conv: the C++ half of the Python module conv (python/conv/): reads
// a dump with the engine of conv and conv-track into columns
// (dump_columns.h, track/track_columns.h) and hands them to numpy as they
// are, their pages owned by the arrays from then on. The Python half turns
// what comes back into a Track or a Listing, and an error into its
// exception.
//
// The GIL is let go while a dump is read: nothing in the reading touches
// Python, so other threads run meanwhile, and read other dumps.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump_columns.h"
#include "track/export/formats.h"
#include "track/instant.h"
#include "track/export/track_columns.h"

namespace py = pybind11;

namespace {

// Keeps the warnings as one text and where each ends.
class KeptWarnings : public conv::WarningSink {
 public:
  void Warn(std::string_view message) override {
    text_.append(message);
    ends_.push_back(text_.size());
  }

  // The warnings as str, with the GIL.
  py::list ToList() const {
    py::list out(ends_.size());
    size_t start = 0;
    for (size_t i = 0; i < ends_.size(); ++i) {
      out[i] = Text(std::string_view(text_).substr(start, ends_[i] - start));
      start = ends_[i];
    }
    return out;
  }

  // A message as str: UTF-8, and a path's other bytes as os.fsdecode()
  // gives them.
  static py::str Text(std::string_view s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()),
                                       "surrogateescape");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The pages of a column, owned by the arrays made over them.
struct Pages {
  void* p;
  size_t mapped;
};

template <typename T>
py::array ToArray(conv::Column<T>& c) {
  const size_t n = c.size();
  auto pages = std::make_unique<Pages>();
  pages->p = c.Release(&pages->mapped);
  if (pages->p == nullptr) return py::array_t<T>(0);
  py::capsule owner(pages.get(), [](void* v) {
    const std::unique_ptr<Pages> held(static_cast<Pages*>(v));
    conv::FreeColumn(held->p, held->mapped);
  });
  Pages* const at = pages.release();
  return py::array_t<T>({n}, {sizeof(T)}, static_cast<T*>(at->p), owner);
}

// How the reading ended, for the Python half: None, or (kind, errno,
// message).
py::object Error(const conv::ReadOutcome& o, bool out_of_memory) {
  if (out_of_memory) return py::make_tuple("memory", 0, "out of memory");
  if (o.kind == conv::ReadOutcome::kDone) return py::none();
  static const char* const kKinds[] = {"done", "file", "partial", "format"};
  return py::make_tuple(kKinds[o.kind], o.err, KeptWarnings::Text(o.status.message()));
}

py::object OrNone(const std::optional<int64_t>& v) {
  return v ? py::object(py::int_(*v)) : py::object(py::none());
}
py::object Kmh(const std::optional<int64_t>& kmh10) {
  return kmh10 ? py::object(py::float_(static_cast<double>(*kmh10) / 10)) : py::none();
}

py::dict SummaryDict(const conv::TrackSummary& s) {
  py::dict d;
  d["points"] = s.points;
  d["segments"] = s.segments;
  d["gaps"] = s.gaps;
  d["gap_ms"] = s.gap_ms;
  d["back_steps"] = s.back_steps;
  d["segment_gap_ms"] = s.segment_gap_ms;
  d["first_ms"] = OrNone(s.first_ms);
  d["last_ms"] = OrNone(s.last_ms);
  d["min_ms"] = OrNone(s.min_ms);
  d["max_ms"] = OrNone(s.max_ms);
  d["distance_m"] = s.distance_m;
  d["gap_distance_m"] = s.gap_distance_m;
  d["moving_ms"] = s.moving_ms;
  d["legs"] = s.legs;
  d["wild_legs"] = s.wild_legs;
  d["typical_kmh"] = Kmh(s.typical_kmh10);
  d["p95_kmh"] = Kmh(s.p95_kmh10);
  d["fastest_kmh"] = Kmh(s.fastest_kmh10);
  d["fastest_ms"] = OrNone(s.fastest_ms);
  d["glitches"] = s.glitches;
  d["glitches_position"] = s.glitches_position;
  d["glitches_time"] = s.glitches_time;
  d["stops"] = s.stops;
  d["stop_ms"] = s.stop_ms;
  d["out_of_range"] = s.out_of_range;
  d["lines_not_matched"] = s.lines_not_matched;
  d["length_not_matched"] = s.length_not_matched;
  d["dump_bytes"] = s.dump_bytes;
  return d;
}

conv::EngineChoice Engine(const std::string& name) {
  if (name == "plain") return conv::EngineChoice::kPlain;
  if (name == "two_cores") return conv::EngineChoice::kTwoCores;
  if (name == "auto") return conv::EngineChoice::kAuto;
  throw py::value_error("engine: use auto, plain or two_cores");
}

// (columns, warnings, summary, error).
py::tuple ReadTrack(const py::bytes& path_bytes, int64_t from_ms, int64_t to_ms,
                    bool drop_glitches, const std::string& engine) {
  const std::string path = path_bytes;
  conv::ReadOptions ro;
  ro.engine = Engine(engine);
  conv::TrackOptions o;
  o.from_ms = from_ms;
  o.to_ms = to_ms;
  o.drop_glitches = drop_glitches;
  KeptWarnings warnings;
  conv::ReadOutcome outcome;
  bool out_of_memory = false;
  try {
    py::gil_scoped_release released;
    outcome = conv::ReadDump(
        path,
        [&](const conv::DumpFile& f, conv::BlockWriter* output) {
          return std::make_unique<conv::TrackColumns>(o, output, conv::MostRecords(f.bytes));
        },
        &warnings, ro);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;  // what was kept is gone with it
  }
  auto* const columns = static_cast<conv::TrackColumns*>(outcome.format.get());
  py::dict cols;
  py::dict summary;
  if (columns != nullptr) {
    cols["time_ms"] = ToArray(columns->time_ms());
    cols["lat"] = ToArray(columns->lat());
    cols["lon"] = ToArray(columns->lon());
    cols["segment"] = ToArray(columns->segment());
    cols["state"] = ToArray(columns->state());
    cols["distance_m"] = ToArray(columns->distance_m());
    summary = SummaryDict(columns->summary());
  }
  return py::make_tuple(cols, warnings.ToList(), summary, Error(outcome, out_of_memory));
}

// (columns, warnings, error).
py::tuple ReadListing(const py::bytes& path_bytes, const std::string& engine) {
  const std::string path = path_bytes;
  conv::ReadOptions ro;
  ro.engine = Engine(engine);
  KeptWarnings warnings;
  conv::ReadOutcome outcome;
  bool out_of_memory = false;
  try {
    py::gil_scoped_release released;
    outcome = conv::ReadDump(
        path,
        [](const conv::DumpFile& f, conv::BlockWriter* /*output*/) {
          return std::make_unique<conv::ListingColumns>(conv::MostRecords(f.bytes));
        },
        &warnings, ro);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;  // what was kept is gone with it
  }
  auto* const columns = static_cast<conv::ListingColumns*>(outcome.format.get());
  py::dict cols;
  if (columns != nullptr) {
    cols["time_ms"] = ToArray(columns->time_ms());
    cols["lat"] = ToArray(columns->lat());
    cols["lon"] = ToArray(columns->lon());
  }
  return py::make_tuple(cols, warnings.ToList(), Error(outcome, out_of_memory));
}

py::object ParseInstant(const std::string& text) {
  int64_t ms;
  if (!conv::ParseInstant(text, &ms)) return py::none();
  return py::int_(ms);
}

}  // namespace

PYBIND11_MODULE(_conv, m) {
  m.doc() = "The C++ half of the module conv: use conv, not conv._conv.";
  m.def("read_track", &ReadTrack, py::arg("path"), py::arg("from_ms"), py::arg("to_ms"),
        py::arg("drop_glitches"), py::arg("engine"));
  m.def("read_listing", &ReadListing, py::arg("path"), py::arg("engine"));
  m.def("parse_instant", &ParseInstant, py::arg("text"),
        "Milliseconds since 1970 of an RFC 3339 time as conv-track's -from "
        "reads it, or None.");
  m.attr("MOVING") = static_cast<int>(conv::kMoving);
  m.attr("STOPPED") = static_cast<int>(conv::kStopped);
  m.attr("GLITCH_POSITION") = static_cast<int>(conv::kGlitchPosition);
  m.attr("GLITCH_TIME") = static_cast<int>(conv::kGlitchTime);
}
