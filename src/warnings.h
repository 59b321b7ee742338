// Where the warnings about dump lines go.

#ifndef CONV_WARNINGS_H_
#define CONV_WARNINGS_H_

#include <string_view>

namespace conv {

// Receives warning messages in the order of the lines they are about.
//
// Thread rule: a sink is not thread-safe; only one thread at a time may call
// it, and calls from different threads must be ordered by a lock or a join.
// The message is only valid during the call.
class WarningSink {
 public:
  virtual ~WarningSink() = default;
  virtual void Warn(std::string_view message) = 0;
};

}  // namespace conv

#endif  // CONV_WARNINGS_H_
