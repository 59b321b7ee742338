// The conversion from end to end: open the dump, open the listing, read the
// whole dump into the byte stream, then write the listing.

#ifndef CONV_DRIVER_H_
#define CONV_DRIVER_H_

#include <string>

#include <cctz/time_zone.h>

#include "status.h"

namespace conv {

// Converts the dump inputFileName into the listing outputFileName, with
// times in zone. Warnings go to the diagnostic log. Returns the first fatal
// error; the listing is left empty when the dump cannot be read.
//
// A listing path that names the dump itself (the same file through any path
// or link) is refused before anything is truncated.
Status Convert(const std::string& inputFileName,
               const std::string& outputFileName, const cctz::time_zone& zone);

}  // namespace conv

#endif  // CONV_DRIVER_H_
