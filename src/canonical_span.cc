#include "canonical_span.h"

#include "line_pieces.h"

// The SIMD path exists for x86-64 only and is chosen at run time, when the
// processor has AVX2; CONV_NO_SIMD leaves it out. Elsewhere every span takes
// the byte-by-byte scan.
#if defined(__x86_64__) && !defined(CONV_NO_SIMD)
#define CONV_X86_SIMD 1
#include <immintrin.h>
#else
#define CONV_X86_SIMD 0
#endif

namespace conv {

#if CONV_X86_SIMD
namespace {

// The 384 bytes after the colon are 128 groups of " XX". Taken 32 pairs (96
// bytes) at a time, they are loaded as three 256-bit registers r0, r1, r2
// whose low halves hold bytes 16k to 16k+15 of the 96 (for rk) and whose
// high halves bytes 48+16k to 48+16k+15, so both halves see the same
// pattern: within 48 bytes, byte 3i is a space and bytes 3i+1 and 3i+2 the
// high and low digit of pair i. Byte j of a half of rk is byte 16k+j of the
// 48; since 16 is 1 modulo 3, at each j one register holds a space, one a
// high digit and one a low digit, chosen by j modulo 3. Blending the three
// by j modulo 3 thus gathers the spaces, the high digits and the low digits
// each in one register, with no shuffle: the high digit of pair i at byte
// (3i+1) mod 16 of a half, its low digit one byte further (mod 16).

#define CONV_LANES(...) __VA_ARGS__, __VA_ARGS__  // same 16 bytes in both halves

// The bytes j with j mod 3 = 1, and with j mod 3 = 2.
constexpr uint8_t X = 0xFF;
alignas(32) constexpr uint8_t kModThree1[32] = {
    CONV_LANES(0, X, 0, 0, X, 0, 0, X, 0, 0, X, 0, 0, X, 0, 0)};
alignas(32) constexpr uint8_t kModThree2[32] = {
    CONV_LANES(0, 0, X, 0, 0, X, 0, 0, X, 0, 0, X, 0, 0, X, 0)};

// Hex digits by nibble: a byte is one when the classes of its high and its
// low nibble share a bit. Its value is its low nibble plus 9 for a letter.
constexpr uint8_t kDigit = 1, kLetter = 2;
alignas(32) constexpr uint8_t kClassByHigh[32] = {
    CONV_LANES(0, 0, 0, kDigit, kLetter, 0, kLetter, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
alignas(32) constexpr uint8_t kClassByLow[32] = {CONV_LANES(
    kDigit, kDigit | kLetter, kDigit | kLetter, kDigit | kLetter, kDigit | kLetter,
    kDigit | kLetter, kDigit | kLetter, kDigit, kDigit, kDigit, 0, 0, 0, 0, 0, 0)};
alignas(32) constexpr uint8_t kAddByHigh[32] = {
    CONV_LANES(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0)};

// Pair i of a half from byte (3i+1) mod 16.
alignas(32) constexpr uint8_t kPairOrder[32] = {
    CONV_LANES(1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14)};

// 32 times one byte, loaded from memory: cheaper than making it in a
// register each time.
struct alignas(32) Splat {
  uint8_t bytes[32];
};
constexpr Splat Fill(uint8_t v) {
  Splat s{};
  for (uint8_t& b : s.bytes) b = v;
  return s;
}
constexpr Splat kNibble = Fill(0x0F), kSpaces = Fill(' '), kColons = Fill(':'),
                kFeeds = Fill('\n'), kBars = Fill('|');

#define CONV_AVX2 __attribute__((target("avx2")))

CONV_AVX2 inline __m256i Load(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}

CONV_AVX2 inline __m256i Load(const Splat& s) { return Load(s.bytes); }

// Bytes 48k .. 48k+15 in the low half and 48k+48 .. 48k+63 in the high half.
CONV_AVX2 inline __m256i LoadHalves(const char* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// The value of each byte of x as a hex digit (meaningless for others);
// lowers in *classes each byte that is no hex digit to 0.
CONV_AVX2 inline __m256i HexValues(__m256i x, __m256i* classes) {
  const __m256i low = _mm256_and_si256(x, Load(kNibble));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), Load(kNibble));
  const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(Load(kClassByHigh), high),
                                       _mm256_shuffle_epi8(Load(kClassByLow), low));
  *classes = _mm256_min_epu8(*classes, cls);
  return _mm256_add_epi8(low, _mm256_shuffle_epi8(Load(kAddByHigh), high));
}

// Decodes the 128 pairs at p (the span after its colon) to out; false if
// they do not have the canonical layout. Inlined into both callers, so the
// line path makes no call.
CONV_AVX2 inline __attribute__((always_inline)) bool DecodePairs(const char* p,
                                                                 uint8_t* out) {
  const __m256i mod1 = Load(kModThree1), mod2 = Load(kModThree2);
  __m256i classes = _mm256_set1_epi8(kDigit);  // the least class seen
  __m256i not_spaces = _mm256_setzero_si256();
  for (int group = 0; group < 4; ++group, p += 96, out += 32) {
    const __m256i r0 = LoadHalves(p), r1 = LoadHalves(p + 16), r2 = LoadHalves(p + 32);
    const __m256i spaces =
        _mm256_blendv_epi8(_mm256_blendv_epi8(r0, r2, mod1), r1, mod2);
    const __m256i high =
        _mm256_blendv_epi8(_mm256_blendv_epi8(r1, r0, mod1), r2, mod2);
    const __m256i low =
        _mm256_blendv_epi8(_mm256_blendv_epi8(r2, r1, mod1), r0, mod2);
    not_spaces = _mm256_or_si256(not_spaces, _mm256_xor_si256(spaces, Load(kSpaces)));
    // Each low digit to the byte of its high digit.
    const __m256i low_next = _mm256_alignr_epi8(low, low, 1);
    // Digits are below 16, so shifting 16-bit lanes keeps each byte apart.
    const __m256i bytes = _mm256_or_si256(_mm256_slli_epi16(HexValues(high, &classes), 4),
                                          HexValues(low_next, &classes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_shuffle_epi8(bytes, Load(kPairOrder)));
  }
  const __m256i bad =
      _mm256_or_si256(not_spaces, _mm256_cmpeq_epi8(classes, _mm256_setzero_si256()));
  return _mm256_testz_si256(bad, bad) != 0;
}

CONV_AVX2 inline __m256i LoadU(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

CONV_AVX2 inline uint32_t Bits(__m256i x) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(x));
}

// Set in each byte of the 32 at p that is a line feed or a bar.
CONV_AVX2 inline __m256i FeedsOrBars(const char* p) {
  const __m256i v = LoadU(p);
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, Load(kFeeds)),
                         _mm256_cmpeq_epi8(v, Load(kBars)));
}

// Where the line of text that goes on at from, with no bar after from, ends
// (the offset in text after its line feed), if it ends before limit: the
// bytes from there on in blocks of 32. Returns 0 if a bar comes first or
// no line feed is found.
CONV_AVX2 size_t LineEnd(const char* text, const char* from, const char* limit) {
  // The usual text column: 128 characters, then the line feed.
  if (limit - from > 128 && from[128] == '\n') {
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(FeedsOrBars(from), FeedsOrBars(from + 32)),
        _mm256_or_si256(FeedsOrBars(from + 64), FeedsOrBars(from + 96)));
    if (_mm256_testz_si256(any, any)) return static_cast<size_t>(from + 129 - text);
  }
  for (const char* p = from; p + 32 <= limit; p += 32) {
    const __m256i v = LoadU(p);
    const __m256i feeds = _mm256_cmpeq_epi8(v, Load(kFeeds));
    const __m256i bars = _mm256_cmpeq_epi8(v, Load(kBars));
    const __m256i either = _mm256_or_si256(feeds, bars);
    if (_mm256_testz_si256(either, either)) continue;
    const uint32_t feed_bits = Bits(feeds);
    // feed_bits ^ (feed_bits - 1): the bits up to the first line feed.
    if (feed_bits == 0 || (Bits(bars) & (feed_bits ^ (feed_bits - 1))) != 0) return 0;
    const auto feed = static_cast<unsigned>(__builtin_ctz(feed_bits));
    return static_cast<size_t>(p - text) + feed + 1;
  }
  return 0;
}

CONV_AVX2 size_t DecodeLineAvx2(const char* text, size_t n, uint8_t* out) {
  // The span and 32 bytes after it must lie in text.
  if (n < 32 + kCanonicalSpanSize + 32) return 0;
  const __m256i head = LoadU(text);
  const uint32_t colons = Bits(_mm256_cmpeq_epi8(head, Load(kColons)));
  const uint32_t feeds = Bits(_mm256_cmpeq_epi8(head, Load(kFeeds)));
  if (colons == 0 || (feeds & (colons ^ (colons - 1))) != 0) return 0;
  const char* span = text + static_cast<unsigned>(__builtin_ctz(colons));
  const char* after = span + kCanonicalSpanSize;
  // Erased lines (":FF") end here, before the decoding.
  if (span[1] != ' ' || after[-2] != ' ' || after[-1] != '|') return 0;
  if (!DecodePairs(span + 1, out)) return 0;
  return LineEnd(text, after, text + (n < kPieceSize ? n : kPieceSize));
}

CONV_AVX2 bool DecodeSpanAvx2(const char* span, uint8_t* out) {
  return DecodePairs(span + 1, out);
}

#undef CONV_LANES

const bool kHaveAvx2 = [] {
  __builtin_cpu_init();  // needed when called before main
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool HaveCanonicalSpanSimd() { return kHaveAvx2; }

bool DecodeCanonicalSpan(const char* span, size_t n, uint8_t* out) {
  if (n != kCanonicalSpanSize || !kHaveAvx2) return false;
  if (span[0] != ':' || span[n - 2] != ' ' || span[n - 1] != '|') return false;
  return DecodeSpanAvx2(span, out);
}

size_t DecodeCanonicalLine(const char* text, size_t n, uint8_t* out) {
  return kHaveAvx2 ? DecodeLineAvx2(text, n, out) : 0;
}

#else  // no SIMD path

bool HaveCanonicalSpanSimd() { return false; }

bool DecodeCanonicalSpan(const char*, size_t, uint8_t*) { return false; }

size_t DecodeCanonicalLine(const char*, size_t, uint8_t*) { return 0; }

#endif

}  // namespace conv
