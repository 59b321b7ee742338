// A Status is the outcome of an operation: success, or an error with the
// text that reaches the user unchanged ("open a.dump: permission denied").
// Running out of memory is not a Status: it is std::bad_alloc, caught at the
// edge of every thread and reported once as "out of memory".

#ifndef CONV_STATUS_H_
#define CONV_STATUS_H_

#include <string>
#include <utility>

namespace conv {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success

  static Status OK() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message)
      : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

}  // namespace conv

#endif  // CONV_STATUS_H_
