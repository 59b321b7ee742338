// The diagnostic log: every warning and every fatal error is one line on
// standard error, "YYYY/MM/DD HH:MM:SS message", the date and time of writing
// in the local zone. A line feed is added unless the message ends with one.
//
// Lines are collected in a small buffer and go to standard error in whole
// lines, so that a dump with millions of bad lines does not cost a system
// call each; the buffer is written out before a fatal exit and by Flush().

#ifndef CONV_LOG_H_
#define CONV_LOG_H_

#include <string_view>

#include <cctz/time_zone.h>

#include "status.h"

namespace conv {

// Sets the zone of the log's timestamps (UTC until called).
void SetLogZone(const cctz::time_zone& zone);

// Appends one log line with message to the log.
void Log(std::string_view message);

// Writes any buffered log lines to standard error.
void FlushLog();

// Logs message, writes the log out and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

// Returns if s is OK; otherwise Fatal(s.message()).
void check(const Status& s);

}  // namespace conv

#endif  // CONV_LOG_H_
