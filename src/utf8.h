// Strict UTF-8, as the warnings quote dump lines and as the HTML report
// writes the dump's name: a code point in the shortest form, never a
// surrogate, at most U+10FFFF.

#ifndef CONV_UTF8_H_
#define CONV_UTF8_H_

#include <cstddef>

namespace conv {

// Decodes the sequence that starts at p[0] (of n > 0 bytes): sets *c to its
// code point and returns its length, 1 to 4; or returns 0 when p does not
// start a valid sequence (a bad lead byte, a missing or bad continuation
// byte, an overlong form, a surrogate, or past U+10FFFF), *c then unset.
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t* c);

// The length of the valid sequence that starts at p[0] (of n > 0 bytes), or
// 0 when there is none.
inline size_t Utf8Length(const unsigned char* p, size_t n) {
  char32_t c;
  return DecodeUtf8(p, n, &c);
}

}  // namespace conv

#endif  // CONV_UTF8_H_
