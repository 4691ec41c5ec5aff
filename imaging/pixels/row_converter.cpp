// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/row_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/pixels/sample_math.h"

namespace vexmora {
namespace {

using Depth = RowConverter::Depth;

// Copies bytes because a sample within a caller's row need not be aligned for T.
template <class T>
T Load(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(BYTE* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Full scale of a sample, 255 or 65535; it also serves as opaque alpha and as the value of
// padding.
template <class S>
constexpr S kMax = std::numeric_limits<S>::max();

// The intermediate pixel of an integer sample size.
template <class S>
struct PixelOfSample;
template <>
struct PixelOfSample<uint8_t> {
  using type = Bgra8;
};
template <>
struct PixelOfSample<uint16_t> {
  using type = Rgba16;
};
template <class S>
using PixelOf = typename PixelOfSample<S>::type;

// Byte offsets of a format's channels within one pixel; -1 when absent.
struct Layout {
  int r = -1, g = -1, b = -1, a = -1, x = -1, k = -1;
  int c = -1, m = -1, y = -1, black = -1;
  UINT pixelBytes = 0;
};

// An offset is the letter's position times the sample size: R in "BGRA" at 16 bits is 2 * 2 = 4.
// Samples under 8 bits give a size of 0, so their offsets tell only whether a channel is present;
// the functions for those formats find their bits on their own.
Layout LayoutOf(const PixelFormatInfo& info) {
  const int sampleBytes = static_cast<int>(info.bitsPerChannel / 8);
  const auto offsetOf = [&](char channel) {
    const char* at = std::strchr(info.channels, channel);
    return at ? static_cast<int>(at - info.channels) * sampleBytes : -1;
  };
  Layout l;
  l.pixelBytes = info.bitsPerPixel / 8;
  l.r = offsetOf('R'), l.g = offsetOf('G'), l.b = offsetOf('B'), l.a = offsetOf('A'), l.x = offsetOf('X');
  l.k = offsetOf('K');
  // Case matters: K is gray, k is the black ink.
  l.c = offsetOf('C'), l.m = offsetOf('M'), l.y = offsetOf('Y'), l.black = offsetOf('k');
  return l;
}

}  // namespace

// One end of a conversion: a format with the functions that turn its rows into intermediate pixels
// of depth and back. Choose fills it in from info; Create adds the palette or the matcher. Convert
// calls read on the source's side and write on the target's.
struct RowConverter::Side {
  using Read = void (*)(const Side&, const BYTE*, UINT, void*);
  using Write = void (*)(const Side&, void*, UINT, BYTE*, PaletteMatcher::Cache&);

  // Not owned: the description has to outlive the converter.
  const PixelFormatInfo* info = nullptr;
  Layout layout;
  Depth depth = Depth::k8;
  Read read = nullptr;
  Write write = nullptr;
  std::vector<Bgra8> palette;               // indexed source: every index has a colour
  std::unique_ptr<PaletteMatcher> matcher;  // indexed target
};

namespace {

using Side = RowConverter::Side;

// Rec. 709 luma in the target's own domain: sRGB-encoded for integer gray,
// linear for float gray. Integer weights sum to exactly 2^15, so gray stays gray.
uint8_t Luma(const Bgra8& p) {
  // The added 16384 is half of 2^15 and rounds to nearest. Pure red, 255 * 6966 / 32768 = 54.2,
  // gives 54.
  return static_cast<uint8_t>((p.r * 6966u + p.g * 23436u + p.b * 2366u + 16384u) >> 15);
}
uint16_t Luma(const Rgba16& p) {
  // At full scale the sum is 65535 * 32768 + 16384, still below 2^32, so 32 unsigned bits are
  // enough.
  return static_cast<uint16_t>((p.r * 6966u + p.g * 23436u + p.b * 2366u + 16384u) >> 15);
}
// Not clamped: values above 1.0 and below 0 pass on to the target's Store.
float Luma(const RgbaF& p) { return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b; }

// Sub-byte rows: pixels from the most significant bits down.
UINT BitsAt(const BYTE* row, UINT x, UINT bits) {
  // Widened before the multiplication, so x * bits can't wrap. At 4 bits, pixel 0 is shifted down
  // by 4 and pixel 1 by 0.
  const size_t bit = size_t{x} * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

template <class ValueOf>
void PackBits(BYTE* row, UINT width, UINT bits, ValueOf valueOf) {
  // The loop only ORs bits in, so the row has to start at zero; this also zeroes the unused bits
  // at its end. Five 2-bit pixels clear (10 + 7) / 8 = 2 bytes.
  std::memset(row, 0, (static_cast<size_t>(width) * bits + 7) / 8);
  for (UINT x = 0; x < width; ++x) {
    const size_t bit = size_t{x} * bits;
    // valueOf must stay below 2^bits, or it would spill into the neighbouring pixel.
    row[bit / 8] |= static_cast<BYTE>(valueOf(x) << (8 - bits - bit % 8));
  }
}

// --- integer formats ---------------------------------------------------------

void ReadBgra8(const Side&, const BYTE* src, UINT width, void* out) {
  // Bgra8 has the same byte order as the format, so the row needs no work per pixel.
  std::memcpy(out, src, static_cast<size_t>(width) * 4);
}

void WriteBgra8(const Side&, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  std::memcpy(dst, in, static_cast<size_t>(width) * 4);
}

template <class S>
void ReadRgb(const Side& s, const BYTE* src, UINT width, void* out) {
  const Layout& l = s.layout;
  auto* px = static_cast<PixelOf<S>*>(out);
  for (UINT x = 0; x < width; ++x, src += l.pixelBytes) {
    px[x].r = Load<S>(src + l.r);
    px[x].g = Load<S>(src + l.g);
    px[x].b = Load<S>(src + l.b);
    // A format without alpha reads as opaque, whether it has a padding channel or none.
    px[x].a = l.a >= 0 ? Load<S>(src + l.a) : kMax<S>;
  }
}

template <class S>
void WriteRgb(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const Layout& l = s.layout;
  const auto* px = static_cast<const PixelOf<S>*>(in);
  for (UINT x = 0; x < width; ++x, dst += l.pixelBytes) {
    Store<S>(dst + l.r, px[x].r);
    Store<S>(dst + l.g, px[x].g);
    Store<S>(dst + l.b, px[x].b);
    if (l.a >= 0) Store<S>(dst + l.a, px[x].a);
    // Padding is written at full scale, so a reader that takes it for alpha sees opaque pixels.
    if (l.x >= 0) Store<S>(dst + l.x, kMax<S>);
  }
}

template <class S>
void ReadGray(const Side& s, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<PixelOf<S>*>(out);
  for (UINT x = 0; x < width; ++x, src += s.layout.pixelBytes) {
    const S v = Load<S>(src);
    px[x].r = px[x].g = px[x].b = v;
    px[x].a = kMax<S>;
  }
}

template <class S>
void WriteGray(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const PixelOf<S>*>(in);
  // Alpha is dropped, not blended against a background.
  for (UINT x = 0; x < width; ++x, dst += s.layout.pixelBytes) Store<S>(dst, Luma(px[x]));
}

// Alpha alone: the colour is black.
template <class S>
void ReadAlpha(const Side& s, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<PixelOf<S>*>(out);
  for (UINT x = 0; x < width; ++x, src += s.layout.pixelBytes) {
    px[x].r = px[x].g = px[x].b = 0;
    px[x].a = Load<S>(src);
  }
}

template <class S>
void WriteAlpha(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const PixelOf<S>*>(in);
  for (UINT x = 0; x < width; ++x, dst += s.layout.pixelBytes) Store<S>(dst, px[x].a);
}

// Ink without a colour profile: R = (1 - C)(1 - K), and back with K taken
// as far as the brightest channel allows.
template <class S>
void ReadCmyk(const Side& s, const BYTE* src, UINT width, void* out) {
  const Layout& l = s.layout;
  constexpr uint32_t kFull = kMax<S>;
  auto* px = static_cast<PixelOf<S>*>(out);
  for (UINT x = 0; x < width; ++x, src += l.pixelBytes) {
    // The light that black lets through, applied to each ink in turn. With K = 55 and C = 155,
    // white is 200 and R = (100 * 200 + 127) / 255 = 78. At 16 bits the largest sum, 65535 * 65535
    // + 32767, still fits 32 bits.
    const uint32_t white = kFull - Load<S>(src + l.black);
    const auto ink = [&](int offset) {
      return static_cast<S>(((kFull - Load<S>(src + offset)) * white + kFull / 2) / kFull);
    };
    px[x].r = ink(l.c);
    px[x].g = ink(l.m);
    px[x].b = ink(l.y);
    px[x].a = l.a >= 0 ? Load<S>(src + l.a) : kMax<S>;
  }
}

template <class S>
void WriteCmyk(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const Layout& l = s.layout;
  constexpr uint32_t kFull = kMax<S>;
  const auto* px = static_cast<const PixelOf<S>*>(in);
  for (UINT x = 0; x < width; ++x, dst += l.pixelBytes) {
    const uint32_t r = px[x].r, g = px[x].g, b = px[x].b;
    const uint32_t brightest = std::max({r, g, b});
    const auto ink = [&](uint32_t v) {
      // Undoes ReadCmyk: R, G, B = 200, 100, 50 has brightest 200, so K = 55, C = 0, M = (100 *
      // 255 + 100) / 200 = 128 and Y = 191. Black has no brightest channel to divide by and
      // becomes K alone.
      return brightest == 0 ? S{0} : static_cast<S>(((brightest - v) * kFull + brightest / 2) / brightest);
    };
    Store<S>(dst + l.c, ink(r));
    Store<S>(dst + l.m, ink(g));
    Store<S>(dst + l.y, ink(b));
    Store<S>(dst + l.black, static_cast<S>(kFull - brightest));
    if (l.a >= 0) Store<S>(dst + l.a, px[x].a);
  }
}

// Gray of 1, 2 or 4 bits; BlackWhite is the 1-bit case, white from mid-gray up.
void ReadGrayBits(const Side& s, const BYTE* src, UINT width, void* out) {
  const UINT bits = s.info->bitsPerPixel;
  // Divides evenly at each depth, giving 255, 85 or 17, so the top value always reaches 255.
  const UINT scale = 255 / ((1u << bits) - 1);
  auto* px = static_cast<Bgra8*>(out);
  for (UINT x = 0; x < width; ++x) {
    const auto v = static_cast<uint8_t>(BitsAt(src, x, bits) * scale);
    px[x] = {v, v, v, 255};
  }
}

void WriteGrayBits(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const UINT bits = s.info->bitsPerPixel;
  const UINT top = (1u << bits) - 1;
  const auto* px = static_cast<const Bgra8*>(in);
  // Rounds to the nearest level. At 1 bit, 127 gives 254 / 255 = 0 and 128 gives 255 / 255 = 1.
  PackBits(dst, width, bits, [&](UINT x) { return (Luma(px[x]) * top + 127) / 255; });
}

void ReadIndexed(const Side& s, const BYTE* src, UINT width, void* out) {
  const UINT bits = s.info->bitsPerPixel;
  auto* px = static_cast<Bgra8*>(out);
  if (bits == 8) {
    // Needs no bounds check: Create makes the palette 256 entries long whatever the index size, so
    // each byte value has a colour.
    for (UINT x = 0; x < width; ++x) px[x] = s.palette[src[x]];
  } else {
    for (UINT x = 0; x < width; ++x) px[x] = s.palette[BitsAt(src, x, bits)];
  }
}

void WriteIndexed(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache& cache) {
  const UINT bits = s.info->bitsPerPixel;
  const auto* px = static_cast<const Bgra8*>(in);
  if (bits == 8) {
    // The cache is the caller's, passed down from Scratch, and carries over from row to row.
    for (UINT x = 0; x < width; ++x) dst[x] = static_cast<BYTE>(s.matcher->Nearest(px[x], cache));
  } else {
    PackBits(dst, width, bits, [&](UINT x) { return static_cast<UINT>(s.matcher->Nearest(px[x], cache)); });
  }
}

// --- packed words --------------------------------------------------------------

// n-bit field to 8 or 16 bits by repeating its bits, and back with rounding.
constexpr uint8_t Expand5(UINT v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
constexpr uint8_t Expand6(UINT v) { return static_cast<uint8_t>(v << 2 | v >> 4); }
// Repeating the top bits makes full scale exact: 1023 becomes 65472 | 63 = 65535, where a plain
// shift would stop at 65472.
constexpr uint16_t Expand10(UINT v) { return static_cast<uint16_t>(v << 6 | v >> 4); }
// Adding half of full rounds to nearest: 128 of 255 becomes (128 * 31 + 127) / 255 = 16 of 31.
constexpr UINT Reduce(UINT v, UINT top, UINT full) { return (v * top + full / 2) / full; }

template <bool kAlpha>
void Read555(const Side&, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<Bgra8*>(out);
  for (UINT x = 0; x < width; ++x, src += 2) {
    const UINT w = Load<uint16_t>(src);
    // Blue sits in the lowest bits, matching Bgra8's order. The 5551 form expands its one alpha
    // bit to 0 or 255; the 555 form ignores that bit and is opaque.
    px[x] = {Expand5(w & 31), Expand5((w >> 5) & 31), Expand5((w >> 10) & 31),
             static_cast<uint8_t>(!kAlpha || (w >> 15) ? 255 : 0)};
  }
}

// Without alpha the top bit is padding, written set.
template <bool kAlpha>
void Write555(const Side&, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const Bgra8*>(in);
  for (UINT x = 0; x < width; ++x, dst += 2) {
    // One bit of alpha: 128 and up is opaque. The alpha threshold given to Create plays no part
    // here.
    const UINT top = kAlpha ? (px[x].a >= 128) : 1;
    Store<uint16_t>(dst, static_cast<uint16_t>(top << 15 | Reduce(px[x].r, 31, 255) << 10 |
                                               Reduce(px[x].g, 31, 255) << 5 | Reduce(px[x].b, 31, 255)));
  }
}

void Read565(const Side&, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<Bgra8*>(out);
  for (UINT x = 0; x < width; ++x, src += 2) {
    const UINT w = Load<uint16_t>(src);
    px[x] = {Expand5(w & 31), Expand6((w >> 5) & 63), Expand5(w >> 11), 255};
  }
}

void Write565(const Side&, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const Bgra8*>(in);
  for (UINT x = 0; x < width; ++x, dst += 2) {
    Store<uint16_t>(dst, static_cast<uint16_t>(Reduce(px[x].r, 31, 255) << 11 |
                                               Reduce(px[x].g, 63, 255) << 5 | Reduce(px[x].b, 31, 255)));
  }
}

void Read101010(const Side&, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<Rgba16*>(out);
  for (UINT x = 0; x < width; ++x, src += 4) {
    const uint32_t w = Load<uint32_t>(src);
    // Red is in the upper field and comes first in Rgba16, unlike in the 8-bit intermediate. The
    // top two bits are ignored on reading and written set.
    px[x] = {Expand10((w >> 20) & 1023), Expand10((w >> 10) & 1023), Expand10(w & 1023), 65535};
  }
}

void Write101010(const Side&, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const Rgba16*>(in);
  for (UINT x = 0; x < width; ++x, dst += 4) {
    Store<uint32_t>(dst, 3u << 30 | Reduce(px[x].r, 1023, 65535) << 20 | Reduce(px[x].g, 1023, 65535) << 10 |
                             Reduce(px[x].b, 1023, 65535));
  }
}

// Shared exponent: channel = mantissa x 2^(E - 136), E = 0 for black.
void ReadRgbe(const Side&, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<RgbaF*>(out);
  for (UINT x = 0; x < width; ++x, src += 4) {
    // 136 is the exponent's bias of 128 plus 8 for the mantissa's bits. Bytes 128, 64, 0, 129 have
    // f = 2^-7 and read as 1.0, 0.5 and 0.
    const float f = src[3] ? std::ldexp(1.0f, src[3] - 136) : 0.0f;
    px[x] = {src[0] * f, src[1] * f, src[2] * f, 1.0f};
  }
}

void WriteRgbe(const Side&, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const RgbaF*>(in);
  constexpr float kLargest = 255.0f * 0x1p119f;  // 255 x 2^(255 - 136)
  // The comparison is false for NaN, so NaN and negative light become 0; infinity becomes
  // kLargest.
  const auto clamp = [&](float v) { return v > 0.0f ? std::min(v, kLargest) : 0.0f; };
  for (UINT x = 0; x < width; ++x, dst += 4) {
    const float r = clamp(px[x].r), g = clamp(px[x].g), b = clamp(px[x].b);
    const float brightest = std::max({r, g, b});
    // Below this frexp gives an exponent of -120 or less, and the scale 2^(8 - exponent) would be
    // 2^128 or more, past what a float holds. At the limit itself it is 2^127, which still fits.
    if (brightest < 0x1p-120f) {
      Store<uint32_t>(dst, 0);
      continue;
    }
    int exponent;
    std::frexp(brightest, &exponent);
    // The brightest mantissa lands in [128, 256); rounding may carry it to 256.
    float scale = std::ldexp(1.0f, 8 - exponent);
    // For 0.999 the scale is 256 and the mantissa 255.7 rounds to 256, so exponent goes from 0 to
    // 1 and the scale to 128: the mantissa becomes 128 and the exponent byte 129. kLargest scales
    // to exactly 255 and takes no carry, which keeps that byte at 255 or less.
    if (std::lround(brightest * scale) > 255) {
      ++exponent;
      scale *= 0.5f;
    }
    dst[0] = static_cast<BYTE>(std::min(255L, std::lround(r * scale)));
    dst[1] = static_cast<BYTE>(std::min(255L, std::lround(g * scale)));
    dst[2] = static_cast<BYTE>(std::min(255L, std::lround(b * scale)));
    dst[3] = static_cast<BYTE>(exponent + 128);
  }
}

// --- float, half and fixed point (linear light) ----------------------------------

template <SampleType T>
struct Real;
template <>
struct Real<SampleType::Float> {
  // The qualified name reaches the free function, which the static member of the same name hides.
  static float Load(const BYTE* p) { return vexmora::Load<float>(p); }
  static void Store(BYTE* p, float v) { vexmora::Store<float>(p, v); }
};
template <>
struct Real<SampleType::Half> {
  static float Load(const BYTE* p) { return HalfToFloat(vexmora::Load<uint16_t>(p)); }
  static void Store(BYTE* p, float v) { vexmora::Store<uint16_t>(p, FloatToHalf(v)); }
};

// Signed fixed point with fractionBits; out of range clamps, NaN is 0.
template <class I, int kFractionBits>
struct Fixed {
  // The stored value of 1.0: 8192 with 13 fractional bits, 16777216 with 24.
  static constexpr double kOne = static_cast<double>(1LL << kFractionBits);
  static float Load(const BYTE* p) { return static_cast<float>(vexmora::Load<I>(p) / kOne); }
  static void Store(BYTE* p, float v) {
    // Worked in double, because a float can't hold 32-bit values exactly. In the 16-bit form 1.0
    // is stored as 8192, and 5.0 would be 40960 and clamps to 32767.
    double scaled = std::floor(static_cast<double>(v) * kOne + 0.5);
    // Written as a negated comparison so that NaN enters the branch too and is sorted out there.
    // The cast at the end is undefined for NaN or out-of-range values, so both limits have to be
    // applied first.
    if (!(scaled > std::numeric_limits<I>::min()))
      scaled = std::isnan(scaled) ? 0 : std::numeric_limits<I>::min();
    if (scaled > std::numeric_limits<I>::max()) scaled = std::numeric_limits<I>::max();
    vexmora::Store<I>(p, static_cast<I>(scaled));
  }
};
template <>
struct Real<SampleType::Fixed16> : Fixed<int16_t, 13> {};
template <>
struct Real<SampleType::Fixed32> : Fixed<int32_t, 24> {};

template <SampleType T>
void ReadReal(const Side& s, const BYTE* src, UINT width, void* out) {
  const Layout& l = s.layout;
  auto* px = static_cast<RgbaF*>(out);
  for (UINT x = 0; x < width; ++x, src += l.pixelBytes) {
    px[x].r = Real<T>::Load(src + l.r);
    px[x].g = Real<T>::Load(src + l.g);
    px[x].b = Real<T>::Load(src + l.b);
    px[x].a = l.a >= 0 ? Real<T>::Load(src + l.a) : 1.0f;
  }
}

template <SampleType T>
void WriteReal(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const Layout& l = s.layout;
  const auto* px = static_cast<const RgbaF*>(in);
  for (UINT x = 0; x < width; ++x, dst += l.pixelBytes) {
    Real<T>::Store(dst + l.r, px[x].r);
    Real<T>::Store(dst + l.g, px[x].g);
    Real<T>::Store(dst + l.b, px[x].b);
    if (l.a >= 0) Real<T>::Store(dst + l.a, px[x].a);
    // Padding gets 1.0 in the format's own terms, which for fixed point is 8192 or 16777216 and
    // not the type's maximum.
    if (l.x >= 0) Real<T>::Store(dst + l.x, 1.0f);
  }
}

template <SampleType T>
void ReadRealGray(const Side& s, const BYTE* src, UINT width, void* out) {
  auto* px = static_cast<RgbaF*>(out);
  for (UINT x = 0; x < width; ++x, src += s.layout.pixelBytes) {
    const float v = Real<T>::Load(src);
    px[x] = {v, v, v, 1.0f};
  }
}

template <SampleType T>
void WriteRealGray(const Side& s, void* in, UINT width, BYTE* dst, PaletteMatcher::Cache&) {
  const auto* px = static_cast<const RgbaF*>(in);
  // Weights linear light, so the same colour gives a different gray than WriteGray gets from
  // encoded values.
  for (UINT x = 0; x < width; ++x, dst += s.layout.pixelBytes) Real<T>::Store(dst, Luma(px[x]));
}

// --- between intermediates -------------------------------------------------------

float UnitClamp(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Both integer depths hold sRGB-encoded colour, so between them only the scale changes; to and
// from float the sRGB curve is applied as well. Pixels must be straight, not premultiplied, as the
// curve isn't linear. Equal depths match no branch and leave out untouched; Convert doesn't call
// it then. The buffers must not overlap, since the pixel sizes differ.
void Transfer(Depth from, Depth to, const void* in, void* out, UINT width) {
  if (from == Depth::k8 && to == Depth::k16) {
    const auto* s = static_cast<const Bgra8*>(in);
    auto* d = static_cast<Rgba16*>(out);
    for (UINT x = 0; x < width; ++x) {
      // 257 is 65535 / 255, so full scale maps to full scale: 255 gives 65535 and 128 gives 32896.
      d[x] = {static_cast<uint16_t>(s[x].r * 257), static_cast<uint16_t>(s[x].g * 257),
              static_cast<uint16_t>(s[x].b * 257), static_cast<uint16_t>(s[x].a * 257)};
    }
  } else if (from == Depth::k16 && to == Depth::k8) {
    const auto* s = static_cast<const Rgba16*>(in);
    auto* d = static_cast<Bgra8*>(out);
    // Rounds to nearest and undoes the widening above: 32896 gives (32896 * 255 + 32767) / 65535 =
    // 128.
    const auto narrow = [](uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); };
    // The members are listed in Bgra8's order, blue first; the braces fill by position, not by
    // name.
    for (UINT x = 0; x < width; ++x) d[x] = {narrow(s[x].b), narrow(s[x].g), narrow(s[x].r), narrow(s[x].a)};
  } else if (from == Depth::k8 && to == Depth::kFloat) {
    const float* linear = SrgbToLinearTable8();
    const auto* s = static_cast<const Bgra8*>(in);
    auto* d = static_cast<RgbaF*>(out);
    // Colour goes through the table to linear light; alpha has no curve and is just scaled to 0 to
    // 1.
    for (UINT x = 0; x < width; ++x) d[x] = {linear[s[x].r], linear[s[x].g], linear[s[x].b], s[x].a / 255.0f};
  } else if (from == Depth::k16 && to == Depth::kFloat) {
    const float* linear = SrgbToLinearTable16();
    const auto* s = static_cast<const Rgba16*>(in);
    auto* d = static_cast<RgbaF*>(out);
    for (UINT x = 0; x < width; ++x)
      d[x] = {linear[s[x].r], linear[s[x].g], linear[s[x].b], s[x].a / 65535.0f};
  } else if (from == Depth::kFloat && to == Depth::k8) {
    const auto* s = static_cast<const RgbaF*>(in);
    auto* d = static_cast<Bgra8*>(out);
    for (UINT x = 0; x < width; ++x) {
      // Alpha may lie outside 0 to 1, or be NaN, in float sources; UnitClamp brings it into range
      // before the cast, which would be undefined otherwise.
      d[x] = {LinearToSrgb8(s[x].b), LinearToSrgb8(s[x].g), LinearToSrgb8(s[x].r),
              static_cast<uint8_t>(UnitClamp(s[x].a) * 255.0f + 0.5f)};
    }
  } else if (from == Depth::kFloat && to == Depth::k16) {
    const auto* s = static_cast<const RgbaF*>(in);
    auto* d = static_cast<Rgba16*>(out);
    for (UINT x = 0; x < width; ++x) {
      d[x] = {LinearToSrgb16(s[x].r), LinearToSrgb16(s[x].g), LinearToSrgb16(s[x].b),
              static_cast<uint16_t>(UnitClamp(s[x].a) * 65535.0f + 0.5f)};
    }
  }
}

template <class P>
void PremultiplyInteger(P* px, UINT width) {
  using S = decltype(P{}.r);
  constexpr uint32_t kFull = kMax<S>;
  for (UINT x = 0; x < width; ++x) {
    const uint32_t a = px[x].a;
    if (a == kFull) continue;  // most pixels of most images
    // Rounded to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    px[x].r = static_cast<S>((px[x].r * a + kFull / 2) / kFull);
    px[x].g = static_cast<S>((px[x].g * a + kFull / 2) / kFull);
    px[x].b = static_cast<S>((px[x].b * a + kFull / 2) / kFull);
  }
}

template <class P>
void UnpremultiplyInteger(P* px, UINT width) {
  using S = decltype(P{}.r);
  constexpr uint32_t kFull = kMax<S>;
  for (UINT x = 0; x < width; ++x) {
    const uint32_t a = px[x].a;
    if (a == kFull) continue;
    const auto straight = [&](uint32_t c) {
      // The inverse with rounding: 100 at alpha 128 gives (25500 + 64) / 128 = 199, one off the
      // 200 it may have come from. A colour larger than its alpha would pass full scale and is
      // held there: 200 at alpha 100 works out to 510 and becomes 255. Alpha 0 has no colour to
      // recover and gives black.
      return a == 0 ? S{0} : static_cast<S>(std::min(kFull, (c * kFull + a / 2) / a));
    };
    px[x].r = straight(px[x].r);
    px[x].g = straight(px[x].g);
    px[x].b = straight(px[x].b);
  }
}

void Premultiply(Depth depth, void* pixels, UINT width) {
  switch (depth) {
    case Depth::k8:
      return PremultiplyInteger(static_cast<Bgra8*>(pixels), width);
    case Depth::k16:
      return PremultiplyInteger(static_cast<Rgba16*>(pixels), width);
    case Depth::kFloat:
      // No clamp, so light above 1.0 keeps its range.
      for (RgbaF* p = static_cast<RgbaF*>(pixels); p != static_cast<RgbaF*>(pixels) + width; ++p) {
        p->r *= p->a;
        p->g *= p->a;
        p->b *= p->a;
      }
      return;
  }
}

void Unpremultiply(Depth depth, void* pixels, UINT width) {
  switch (depth) {
    case Depth::k8:
      return UnpremultiplyInteger(static_cast<Bgra8*>(pixels), width);
    case Depth::k16:
      return UnpremultiplyInteger(static_cast<Rgba16*>(pixels), width);
    case Depth::kFloat:
      for (RgbaF* p = static_cast<RgbaF*>(pixels); p != static_cast<RgbaF*>(pixels) + width; ++p) {
        // Zero, negative and NaN alpha give black instead of infinities.
        const float scale = p->a > 0.0f ? 1.0f / p->a : 0.0f;
        p->r *= scale;
        p->g *= scale;
        p->b *= scale;
      }
      return;
  }
}

// Gives 4, 8 or 16 bytes; Prepare sizes the row buffers by it.
size_t PixelBytes(Depth depth) {
  switch (depth) {
    case Depth::k8:
      return sizeof(Bgra8);
    case Depth::k16:
      return sizeof(Rgba16);
    case Depth::kFloat:
      return sizeof(RgbaF);
  }
  return sizeof(RgbaF);
}

// --- choosing the functions of a format --------------------------------------

template <class S>
void ChooseInteger(Side& s) {
  s.depth = sizeof(S) == 1 ? Depth::k8 : Depth::k16;
  const Layout& l = s.layout;
  // CMYK and gray also lack a red channel, so both have to be ruled out before a missing R can
  // mean alpha alone.
  if (l.c >= 0) {
    s.read = ReadCmyk<S>, s.write = WriteCmyk<S>;
  } else if (l.k >= 0) {
    s.read = ReadGray<S>, s.write = WriteGray<S>;
  } else if (l.r < 0) {
    s.read = ReadAlpha<S>, s.write = WriteAlpha<S>;
  } else {
    s.read = ReadRgb<S>, s.write = WriteRgb<S>;
  }
}

template <SampleType T>
void ChooseReal(Side& s) {
  // Half and fixed point are widened to float as well, so the real formats share one intermediate.
  s.depth = Depth::kFloat;
  if (s.layout.k >= 0) {
    s.read = ReadRealGray<T>, s.write = WriteRealGray<T>;
  } else {
    s.read = ReadReal<T>, s.write = WriteReal<T>;
  }
}

// Told apart by GUID, since the bit fields don't follow from the channel letters. False for a
// packed format without functions here, which Create reports as unsupported.
bool ChoosePacked(Side& s) {
  const GUID& format = s.info->guid;
  s.depth = Depth::k8;
  if (format == GUID_WICPixelFormat16bppBGR555) {
    s.read = Read555<false>, s.write = Write555<false>;
  } else if (format == GUID_WICPixelFormat16bppBGRA5551) {
    s.read = Read555<true>, s.write = Write555<true>;
  } else if (format == GUID_WICPixelFormat16bppBGR565) {
    s.read = Read565, s.write = Write565;
  } else if (format == GUID_WICPixelFormat32bppBGR101010) {
    s.depth = Depth::k16;
    s.read = Read101010, s.write = Write101010;
  } else if (format == GUID_WICPixelFormat32bppRGBE) {
    s.depth = Depth::kFloat;
    s.read = ReadRgbe, s.write = WriteRgbe;
  } else {
    return false;
  }
  return true;
}

// Needs s.info set. The layout comes first because ChooseInteger and ChooseReal pick by it. On
// false, read and write may still be null.
bool Choose(Side& s) {
  const PixelFormatInfo& info = *s.info;
  s.layout = LayoutOf(info);
  switch (info.sample) {
    case SampleType::Packed:
      return ChoosePacked(s);
    case SampleType::Float:
      ChooseReal<SampleType::Float>(s);
      return true;
    case SampleType::Half:
      ChooseReal<SampleType::Half>(s);
      return true;
    case SampleType::Fixed16:
      ChooseReal<SampleType::Fixed16>(s);
      return true;
    case SampleType::Fixed32:
      ChooseReal<SampleType::Fixed32>(s);
      return true;
    case SampleType::UNorm:
      break;
  }
  // Indices are not light values, so indexed formats are caught before the tests on sample size.
  // This branch and the next two leave depth at its default of 8 bits.
  if (info.IsIndexed()) {
    s.read = ReadIndexed, s.write = WriteIndexed;
  } else if (info.guid == GUID_WICPixelFormat32bppBGRA) {
    // Gives what ReadRgb and WriteRgb would for this layout, but with a single copy per row.
    s.read = ReadBgra8, s.write = WriteBgra8;
  } else if (info.bitsPerChannel < 8 && info.channels[0] == 'K') {
    s.read = ReadGrayBits, s.write = WriteGrayBits;
  } else if (info.bitsPerChannel == 8) {
    ChooseInteger<uint8_t>(s);
  } else if (info.bitsPerChannel == 16) {
    ChooseInteger<uint16_t>(s);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Defaulted here, where Side is complete, so that the owned sides can be destroyed.
RowConverter::RowConverter() = default;
RowConverter::~RowConverter() = default;

// Builds both sides, then settles how alpha is handled. from and to are kept by pointer, the
// palettes are not: the source's is copied into its side. *converter is set only on success; an
// early return frees what was built.
HRESULT RowConverter::Create(const PixelFormatInfo& from, const PixelFormatInfo& to,
                             const std::vector<WICColor>& sourcePalette,
                             const std::vector<WICColor>& targetPalette, double alphaThresholdPercent,
                             std::unique_ptr<RowConverter>* converter) {
  if (!converter) return E_INVALIDARG;
  std::unique_ptr<RowConverter> c(new (std::nothrow) RowConverter);
  if (!c) return E_OUTOFMEMORY;
  try {
    c->from_ = std::make_unique<Side>();
    c->to_ = std::make_unique<Side>();
    c->from_->info = &from;
    c->to_->info = &to;
    if (!Choose(*c->from_) || !Choose(*c->to_)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (from.IsIndexed()) {
      if (sourcePalette.empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
      // Indices past the palette's end read as opaque black.
      c->from_->palette.assign(256, Bgra8{0, 0, 0, 255});
      // Entries past 256 are ignored; a shorter palette leaves the rest of the table at its black
      // default.
      const size_t n = std::min<size_t>(sourcePalette.size(), 256);
      std::transform(sourcePalette.begin(), sourcePalette.begin() + n, c->from_->palette.begin(), ToBgra8);
    }
    if (to.IsIndexed()) {
      // The second argument is the number of values an index can take: 2, 4, 16 or 256.
      c->to_->matcher = std::make_unique<PaletteMatcher>(targetPalette, size_t{1} << to.bitsPerPixel,
                                                         alphaThresholdPercent);
      if (c->to_->matcher->empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Premultiplied to premultiplied at one depth needs no round trip through straight alpha.
  const bool keepPremultiplied = from.premultiplied && to.premultiplied && c->from_->depth == c->to_->depth;
  // 32bppPBGRA to 32bppPRGBA keeps its colours as they are. 32bppPBGRA to 128bppPRGBAFloat sets
  // both flags, because the sRGB curve in Transfer has to see straight colour.
  c->unpremultiply_ = from.premultiplied && !keepPremultiplied;
  c->premultiply_ = to.premultiplied && !keepPremultiplied;
  *converter = std::move(c);
  return S_OK;
}

// Has to run before Convert, with a width at least as large, on the same scratch; Convert itself
// doesn't check the sizes.
HRESULT RowConverter::Prepare(UINT width, Scratch* scratch) const {
  try {
    scratch->read_.resize(static_cast<size_t>(width) * PixelBytes(from_->depth));
    // Stays empty at equal depths, where the pixels are written straight from read_.
    scratch->transferred_.resize(
        from_->depth == to_->depth ? 0 : static_cast<size_t>(width) * PixelBytes(to_->depth));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Order matters: alpha is divided out at the source's depth, before the curve, and multiplied back
// at the target's depth, after it. For 32bppPBGRA to 128bppPRGBAFloat the row is copied to read_,
// made straight, turned into linear floats in transferred_, premultiplied there and stored. The
// pixels are changed in place in scratch, never in source.
void RowConverter::Convert(const BYTE* source, BYTE* target, UINT width, Scratch& scratch) const {
  void* pixels = scratch.read_.data();
  from_->read(*from_, source, width, pixels);
  if (unpremultiply_) Unpremultiply(from_->depth, pixels, width);
  if (from_->depth != to_->depth) {
    Transfer(from_->depth, to_->depth, pixels, scratch.transferred_.data(), width);
    pixels = scratch.transferred_.data();
  }
  if (premultiply_) Premultiply(to_->depth, pixels, width);
  to_->write(*to_, pixels, width, target, scratch.cache_);
}

}  // namespace vexmora
