// The fast path of the pair scan: nearly every data span of a real dump has
// the canonical layout ": XX XX ... XX |", 128 pairs each behind one space.
// Such a span is checked and decoded 32 pairs at a time with SIMD (AVX2 on
// x86-64, chosen at run time); any other span, and every span on a machine
// without the SIMD path, is left to the byte-by-byte scan, which gives the
// same bytes for the canonical layout too.
//
// Nearly every line of a real dump is such a span between an address and a
// text column, so a whole line can be taken in one pass: its colon, span,
// line feed and the absence of another bar, found with the same SIMD
// registers, instead of searching the line three times before decoding it.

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

// If text[0, n) begins with a canonical line, writes the 128 bytes of its
// span to out and returns the number of bytes the line takes, its line feed
// included; otherwise returns 0. A canonical line is one piece (line_pieces.h)
// that ends at a line feed and holds neither a line feed nor a colon before
// its first colon, which lies in its first 32 bytes and begins a canonical
// span, and no bar after that span: its data span is that canonical span.
// Returns 0 also when the bytes after the span come within 32 bytes of the
// end of text or of the piece; the line is then left to the general path.
size_t DecodeCanonicalLine(const char* text, size_t n, uint8_t* out);

// Whether this build, on this machine, has the SIMD path.
bool HaveCanonicalSpanSimd();

}  // namespace conv

#endif  // CONV_CANONICAL_SPAN_H_
