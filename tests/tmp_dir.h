// TMPDIR set for a while, in a test of what the program does with it.

#ifndef CONV_TESTS_TMP_DIR_H_
#define CONV_TESTS_TMP_DIR_H_

#include <cstdlib>
#include <optional>
#include <string>

namespace conv::test {

// Sets TMPDIR to dir for as long as it lives, then puts back what was there
// (or nothing).
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpDir() {
    if (saved_) {
      setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ScopedTmpDir(const ScopedTmpDir&) = delete;
  ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace conv::test

#endif  // CONV_TESTS_TMP_DIR_H_
