// The fast path of the pair scan: nearly every data span of a real dump has
// the canonical layout ": XX XX ... XX |", 128 pairs each behind one space.
// Such a span is checked and decoded 32 pairs at a time with SIMD (AVX2 on
// x86-64, chosen at run time); any other span, and every span on a machine
// without the SIMD path, is left to the byte-by-byte scan, which gives the
// same bytes for the canonical layout too.

#ifndef CONV_CANONICAL_SPAN_H_
#define CONV_CANONICAL_SPAN_H_

#include <cstddef>
#include <cstdint>

namespace conv {

// Length of a canonical span: the colon, 128 times " XX", " |".
constexpr size_t kCanonicalSpanSize = 1 + 128 * 3 + 2;

// If span[0, n) is a canonical span, writes its 128 bytes to out and returns
// true; otherwise returns false and leaves out's contents unspecified.
bool DecodeCanonicalSpan(const char* span, size_t n, uint8_t* out);

// Whether this build, on this machine, has the SIMD path.
bool HaveCanonicalSpanSimd();

}  // namespace conv

#endif  // CONV_CANONICAL_SPAN_H_
