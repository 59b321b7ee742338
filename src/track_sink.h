// The export of a track: whole records in, the text of one export out.
//
// Every record whose latitude is within [-90, 90] and longitude within
// [-180, 180] degrees is a point of the track, in record order; any other is
// left out with the warning
//
//   Position out of range in record INDEX: LAT, LON
//
// (INDEX counting from 0 at the first record of the dump, LAT and LON as in
// the listing). Times are UTC instants, Time seconds plus Msec milliseconds.
// The track is split into segments where time goes backwards or moves on by
// more than TrackOptions::gap_ms.

#ifndef CONV_TRACK_SINK_H_
#define CONV_TRACK_SINK_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "block_writer.h"
#include "status.h"
#include "track_geo.h"
#include "track_format.h"
#include "track_point.h"
#include "track_text.h"

namespace conv {

class TrackSink {
 public:
  using Emit = std::function<Status(std::string_view)>;
  using Warn = std::function<void(std::string_view)>;

  // The writer of one export in format o.format. emit receives the text in
  // order, in pieces of at least kTrackPiece bytes but the last, each with
  // kPieceHeadroom bytes before it that emit may overwrite; warn receives
  // the warnings, one call each, in record order.
  static std::unique_ptr<TrackSink> Make(const TrackOptions& o, Emit emit,
                                         Warn warn);

  virtual ~TrackSink();
  TrackSink(const TrackSink&) = delete;
  TrackSink& operator=(const TrackSink&) = delete;

  // Takes count whole records (16 bytes each) at records, in stream order;
  // first_index is the index of records[0] in the byte stream. Returns the
  // first error (of emit, or of the temporary file that GeoJSON keeps); after
  // one, the sink does nothing more and returns it again.
  Status Records(const uint8_t* records, size_t count, uint64_t first_index);

  // The part of Records() that needs nothing of the records before: decodes
  // count records into *aside. Changes nothing of the sink, so it may run on
  // any thread, also while the sink takes other records.
  void Prepare(const uint8_t* records, size_t count, uint64_t first_index,
               TextBuffer* aside) const;

  // Records(), for records that Prepare() has decoded into aside.
  Status RecordsPrepared(const TextBuffer& aside);

  // Writes everything after the last record and hands on the rest. Records
  // may not follow; a second call only returns the outcome again.
  Status Finish();

 protected:
  TrackSink(const TrackOptions& o, Emit emit, Warn warn);

  // The points of a run of records, in order.
  virtual Status Points(const TrackPoint* points, size_t n) = 0;
  // The end of the export.
  virtual Status End() = 0;

  // An export whose text for a point depends on nothing before it but
  // whether the point starts a segment may write the text of a prepared
  // batch while preparing it: the text of points[0, n), with what goes
  // before each point that starts a segment, except the first point (whose
  // starts_segment is not final yet). Returns false for an export that does
  // not; PreparedText() then never comes.
  virtual bool PrepareText(const TrackPoint* /*points*/, size_t /*n*/,
                           char* /*out*/, size_t* /*size*/) const {
    return false;
  }
  // The most text that PrepareText() writes for a point.
  static constexpr size_t kPreparedRoom = 160;
  // Takes, in order, a batch whose text PrepareText() wrote, given its
  // first point with its final starts_segment.
  virtual Status PreparedText(const TrackPoint& /*first*/, std::string_view /*text*/) {
    return Status::OK();
  }

  // For an export that shows the track's length: measures it (in metres,
  // along each segment).
  void MeasureLength() { measure_ = true; }
  double metres() const { return length_.metres(); }

  ExportBuffer out_;

 private:
  // Says that record index d is left out.
  void LeftOut(uint64_t index, const data& d);

  Warn warn_;
  int64_t gap_ms_;
  bool measure_ = false;
  PathLength length_;
  int64_t last_ms_ = 0;
  bool any_point_ = false;
  bool finished_ = false;
  Status failed_;
};

// The writers of each format.
std::unique_ptr<TrackSink> MakeGpxSink(const TrackOptions& o,
                                       TrackSink::Emit emit,
                                       TrackSink::Warn warn);
std::unique_ptr<TrackSink> MakeGeoJsonSink(const TrackOptions& o,
                                           TrackSink::Emit emit,
                                           TrackSink::Warn warn);
std::unique_ptr<TrackSink> MakeCsvSink(const TrackOptions& o,
                                       TrackSink::Emit emit,
                                       TrackSink::Warn warn);
std::unique_ptr<TrackSink> MakeSvgSink(const TrackOptions& o,
                                       TrackSink::Emit emit,
                                       TrackSink::Warn warn);

}  // namespace conv

#endif  // CONV_TRACK_SINK_H_
