// The diagnostic log: every warning and every fatal error is one line on
// standard error, "YYYY/MM/DD HH:MM:SS message", the date and time of writing
// in the local zone. A message is one line without its line feed, which the
// log adds.
//
// Lines are collected and go to standard error in writes of whole lines of
// at most 4096 bytes together (PIPE_BUF), so that a dump with millions of
// bad lines does not cost a system call each, and so that lines stay whole
// when several programs share one pipe; a longer line goes in one write of
// its own, which other writers to the same pipe may cut into. Nothing here
// allocates memory, so the log still works when memory has run out.
//
// Thread rule: any thread may call these functions; a call waits while
// another thread is inside the log. Fatal() holds the log to the end of the
// process, so that its line comes whole and once, after every line logged
// before it, whichever thread calls it (the terminate handler of startup.h
// calls it on whichever thread dies) and whatever the others do meanwhile.

#ifndef CONV_LOG_H_
#define CONV_LOG_H_

#include <string_view>

#include <cctz/time_zone.h>

#include "status.h"
#include "warnings.h"

namespace conv {

// Sets the zone of the log's timestamps (UTC until called).
void SetLogZone(const cctz::time_zone& zone);

// Appends one log line with message (no line feed in it) to the log.
void Log(std::string_view message);

// Writes any collected log lines to standard error.
void FlushLog();

// Logs message, writes the log out and ends the process with exit status 1;
// the log is not let go, so no other line can follow.
[[noreturn]] void Fatal(std::string_view message);

// Returns if s is OK; otherwise Fatal(s.message()).
void check(const Status& s);

// A WarningSink that writes each warning as a log line.
class LogWarnings : public WarningSink {
 public:
  void Warn(std::string_view message) override { Log(message); }
};

}  // namespace conv

#endif  // CONV_LOG_H_
