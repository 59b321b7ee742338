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
// bytes) at a time, they are loaded as three 256-bit registers whose low
// halves hold bytes 0-47 and whose high halves bytes 48-95, so both halves
// see the same pattern: within 48 bytes, byte 3i is a space and bytes 3i+1
// and 3i+2 the high and low digit of pair i.

// Character classes, looked up by high and by low nibble and ANDed.
constexpr uint8_t kDigit = 1, kLetter = 2, kSpace = 4;

#define CONV_LANES(...) __VA_ARGS__, __VA_ARGS__  // same 16 bytes in both halves

alignas(32) constexpr uint8_t kClassByHigh[32] = {CONV_LANES(
    0, 0, kSpace, kDigit, kLetter, 0, kLetter, 0, 0, 0, 0, 0, 0, 0, 0, 0)};
alignas(32) constexpr uint8_t kClassByLow[32] = {CONV_LANES(
    kDigit | kSpace, kDigit | kLetter, kDigit | kLetter, kDigit | kLetter,
    kDigit | kLetter, kDigit | kLetter, kDigit | kLetter, kDigit, kDigit,
    kDigit, 0, 0, 0, 0, 0, 0)};

// The classes wanted at each byte of the three registers.
constexpr uint8_t S = kSpace, H = kDigit | kLetter;
alignas(32) constexpr uint8_t kWanted[3][32] = {
    {CONV_LANES(S, H, H, S, H, H, S, H, H, S, H, H, S, H, H, S)},
    {CONV_LANES(H, H, S, H, H, S, H, H, S, H, H, S, H, H, S, H)},
    {CONV_LANES(H, S, H, H, S, H, H, S, H, H, S, H, H, S, H, H)},
};

// Shuffles that gather the high (then low) digits of 16 pairs from each
// register into bytes 0-15 of each half; 0x80 clears a byte.
constexpr uint8_t Z = 0x80;
alignas(32) constexpr uint8_t kHighFrom[3][32] = {
    {CONV_LANES(1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)},
    {CONV_LANES(Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15, Z, Z, Z, Z, Z)},
    {CONV_LANES(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 2, 5, 8, 11, 14)},
};
alignas(32) constexpr uint8_t kLowFrom[3][32] = {
    {CONV_LANES(2, 5, 8, 11, 14, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z)},
    {CONV_LANES(Z, Z, Z, Z, Z, 1, 4, 7, 10, 13, Z, Z, Z, Z, Z, Z)},
    {CONV_LANES(Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, 0, 3, 6, 9, 12, 15)},
};

#define CONV_AVX2 __attribute__((target("avx2")))

CONV_AVX2 inline __m256i Load(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}

// Bytes 48k .. 48k+15 in the low half and 48k+48 .. 48k+63 in the high half.
CONV_AVX2 inline __m256i LoadHalves(const char* p) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// The digit value of each byte of x (meaningful only for hex digits); sets
// in *bad every byte whose class is not the wanted one.
CONV_AVX2 inline __m256i Digits(__m256i x, const uint8_t* wanted, __m256i* bad) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i low = _mm256_and_si256(x, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  const __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(Load(kClassByHigh), high),
                                       _mm256_shuffle_epi8(Load(kClassByLow), low));
  const __m256i ok = _mm256_and_si256(cls, Load(wanted));
  *bad = _mm256_or_si256(*bad, _mm256_cmpeq_epi8(ok, _mm256_setzero_si256()));
  // '0'-'9' are 0x30-0x39, 'A'-'F' 0x41-0x46, 'a'-'f' 0x61-0x66.
  const __m256i letter = _mm256_cmpgt_epi8(x, _mm256_set1_epi8(0x40));
  return _mm256_add_epi8(low, _mm256_and_si256(letter, _mm256_set1_epi8(9)));
}

// Decodes the 128 pairs at p (the span after its colon) to out; false if
// they do not have the canonical layout. Inlined into both callers, so the
// line path makes no call.
CONV_AVX2 inline __attribute__((always_inline)) bool DecodePairs(const char* p,
                                                                 uint8_t* out) {
  __m256i bad = _mm256_setzero_si256();
  for (int group = 0; group < 4; ++group, p += 96, out += 32) {
    const __m256i v0 = Digits(LoadHalves(p), kWanted[0], &bad);
    const __m256i v1 = Digits(LoadHalves(p + 16), kWanted[1], &bad);
    const __m256i v2 = Digits(LoadHalves(p + 32), kWanted[2], &bad);
    const __m256i high = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(v0, Load(kHighFrom[0])),
                        _mm256_shuffle_epi8(v1, Load(kHighFrom[1]))),
        _mm256_shuffle_epi8(v2, Load(kHighFrom[2])));
    const __m256i low = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(v0, Load(kLowFrom[0])),
                        _mm256_shuffle_epi8(v1, Load(kLowFrom[1]))),
        _mm256_shuffle_epi8(v2, Load(kLowFrom[2])));
    // Digits are below 16, so shifting 16-bit lanes keeps each byte apart.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_or_si256(_mm256_slli_epi16(high, 4), low));
  }
  return _mm256_testz_si256(bad, bad) != 0;
}

alignas(32) constexpr char kColons[32] = {CONV_LANES(
    ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':', ':')};
alignas(32) constexpr char kFeeds[32] = {CONV_LANES(
    '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n')};
alignas(32) constexpr char kBars[32] = {CONV_LANES(
    '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|', '|')};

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
    return static_cast<size_t>(p - text) + static_cast<unsigned>(__builtin_ctz(feed_bits)) + 1;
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
