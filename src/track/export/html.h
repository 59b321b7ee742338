// The HTML report of a track: one page that opens in a browser without
// network, drawing the map, the speed chart and the summary from one block
// of JSON data. The page is kReportHead, the data, kReportTail
// (report_page.h, built from report/); report-data.md there
// describes the data block member by member, with the rules of its figures.
//
// The data holds the picture (picture.h: frame, colours, thinned points,
// at most TrackThinner::kDefaultMaxKept) and the figures over all the
// points (figures.h), so the report's size depends on the picture, not on
// the dump: about 3 MB at most. The whole page is made in memory and handed
// to the output at once, so that it takes all the memory it needs before its
// first byte goes out.
//
// The pieces of the data block's text, for the tests:

#ifndef CONV_TRACK_EXPORT_HTML_H_
#define CONV_TRACK_EXPORT_HTML_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace conv {

// The most bytes that PutVlq() writes.
constexpr size_t kVlqRoom = 13;

// Writes v as a VLQ number: zigzag (2v, or -2v - 1 below 0), then 5 bits a
// character of "A-Za-z0-9+/", lowest first, 32 added to all but the last.
// 0 is "A", -1 "B", 1 "C", 16 "gB".
char* PutVlq(char* out, int64_t v);

// s as a JSON string, quotes included: '"' and '\' escaped, control
// characters and '<', '>', '&' as \u00XX (so that the text cannot end its
// script element), each byte that is not part of valid UTF-8 as \ufffd.
std::string JsonString(std::string_view s);

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_HTML_H_
