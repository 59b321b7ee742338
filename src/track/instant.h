// Instants as RFC 3339 texts, for conv-track's window of time: reading the
// bounds given on the command line, and writing instants back.

#ifndef CONV_TRACK_INSTANT_H_
#define CONV_TRACK_INSTANT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace conv {

// Reads an RFC 3339 date-time, "2024-07-11T00:00:00+02:00" or
// "2024-07-10T22:00:00.250Z": a full date, 'T' (or 't' or a space), the
// time with seconds and any number of decimals, and 'Z' (or 'z') or an
// offset +HH:MM or -HH:MM. A second of 60 (a leap second) is the first
// second of the next minute, as in the records' time. Sets *ms to the
// instant in milliseconds since 1970-01-01 00:00:00 UTC, rounded up to a
// whole millisecond, so that a record's instant t lies at or after the text
// exactly when t >= *ms. False for any other text.
bool ParseInstant(std::string_view text, int64_t* ms);

// "2024-07-10T22:00:00.000Z": the UTC time of ms, for years 0 to 9999 (and
// written with more digits or a sign beyond).
std::string InstantText(int64_t ms);

}  // namespace conv

#endif  // CONV_TRACK_INSTANT_H_
