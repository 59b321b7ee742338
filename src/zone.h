// The local time zone, chosen from the TZ environment variable:
//   unset              the zone file /etc/localtime;
//   "" or "UTC"        UTC, no file read;
//   anything else      the name under /usr/share/zoneinfo/,
//                      /usr/share/lib/zoneinfo/ and /usr/lib/locale/TZ/ in
//                      that order; the first valid zone file wins.
// A zone that cannot be loaded is UTC, silently. Only regular files of at
// most 256 KiB are read, each once: cctz gets the very bytes that were
// checked. A name with ".." among its '/'-separated elements is never looked
// up.

#ifndef CONV_ZONE_H_
#define CONV_ZONE_H_

#include <string>

#include <cctz/time_zone.h>

namespace conv {

// The zone for the TZ value tz (nullptr when TZ is unset). With label, also
// the zone's name for people to read: tz itself when a zone was loaded from
// it, "/etc/localtime" when tz is null and that file was loaded, and "UTC"
// otherwise.
cctz::time_zone LoadLocalZone(const char* tz, std::string* label = nullptr);

// Loads the zone file at the absolute path; false (and UTC) when the path is
// not a regular file of at most 256 KiB or not a valid zone file.
bool LoadZoneFile(const char* path, cctz::time_zone* zone);

}  // namespace conv

#endif  // CONV_ZONE_H_
