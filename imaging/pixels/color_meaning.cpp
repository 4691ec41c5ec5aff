// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/color_meaning.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

namespace vexmora {
namespace {

// Works out which light a frame's samples stand for, and holds the arithmetic for converting it. A
// source that states its own meaning is believed; otherwise its pixel format, EXIF colour space
// and ICC profiles are gathered and weighed together, with a profile counting as PQ by the text of
// its description tag. The PQ curve, the matrices between primaries and the clean-up of non-finite
// samples are plain functions without shared state.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The description tag's text, ASCII from 'desc', the ASCII-range characters
// of every 'mluc' record; empty when the profile has none or it is malformed.
std::string DescriptionOf(const IccProfile& p) {
  constexpr size_t kHeader = 128;
  if (p.size() < kHeader + 4) return {};
  const uint32_t tagCount = Be32(p.data() + kHeader);
  // Dividing the space left by the 12-byte entry size avoids an overflowing product: a 156-byte
  // profile has room for (156 - 132) / 12 = 2 entries.
  if (tagCount > (p.size() - kHeader - 4) / 12) return {};
  for (uint32_t i = 0; i < tagCount; ++i) {
    const uint8_t* entry = p.data() + kHeader + 4 + size_t{i} * 12;
    if (Be32(entry) != 0x64657363u) continue;  // 'desc'
    const uint32_t offset = Be32(entry + 4), size = Be32(entry + 8);
    // The offset is checked first so that the subtraction can't wrap; 12 bytes are needed for the
    // type, the field at 8 and the size - 12 below.
    if (offset > p.size() || size > p.size() - offset || size < 12) return {};
    const uint8_t* tag = p.data() + offset;
    const uint32_t type = Be32(tag);
    std::string text;
    if (type == 0x64657363u) {  // 'desc': count, then ASCII with its terminator
      const uint32_t length = std::min(Be32(tag + 8), size - 12);
      text.assign(reinterpret_cast<const char*>(tag + 12), length);
    } else if (type == 0x6d6c7563u && size >= 16) {  // 'mluc': UTF-16BE records
      const uint32_t records = Be32(tag + 8), recordSize = Be32(tag + 12);
      // The test for 12 comes first: it keeps the division from a zero divisor and each record's
      // length and offset fields inside the tag.
      if (recordSize < 12 || records > (size - 16) / recordSize) return {};
      for (uint32_t r = 0; r < records; ++r) {
        const uint8_t* record = tag + 16 + size_t{r} * recordSize;
        const uint32_t length = Be32(record + 4), at = Be32(record + 8);
        // Text offsets count from the start of the tag. A record pointing outside it is skipped,
        // and the others still count.
        if (at > size || length > size - at) continue;
        for (uint32_t c = 0; c + 1 < length; c += 2) {
          const unsigned code = unsigned{tag[at + c]} << 8 | tag[at + c + 1];
          // The '?' is no word character, so a non-ASCII letter next to "PQ" acts as a word
          // boundary.
          text.push_back(code < 0x80 ? static_cast<char>(code) : '?');
        }
        // Keeps a "P" ending one record and a "Q" starting the next from reading as "PQ".
        text.push_back('\n');
      }
    }
    return text;
  }
  return {};
}

// The cast matters: isalnum is undefined for a negative char other than EOF.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// "PQ" as a word of its own, not inside another.
bool NamesPqWord(const std::string& text) {
  // "Rec2100 PQ" and "PQ-1000" match, "PQR" does not; after a miss the search goes on one
  // character later.
  for (size_t at = text.find("PQ"); at != std::string::npos; at = text.find("PQ", at + 1)) {
    const bool startsWord = at == 0 || !IsWordChar(text[at - 1]);
    const bool endsWord = at + 2 >= text.size() || !IsWordChar(text[at + 2]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

bool HoldsPqCodes(const PixelFormatInfo& f) {
  const bool tenBit = f.guid == GUID_WICPixelFormat32bppBGR101010;
  const bool sixteenBit = f.sample == SampleType::UNorm && f.bitsPerChannel == 16;
  return (tenBit || sixteenBit) && std::strchr(f.channels, 'C') == nullptr;
}

// m1, m2, c1, c2, c3 of ST 2084.
constexpr double kM1 = 2610.0 / 16384.0;
constexpr double kM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kC1 = 3424.0 / 4096.0;
constexpr double kC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kC3 = 2392.0 / 4096.0 * 32.0;

Rgb Multiply(const float m[3][3], Rgb c) {
  return {m[0][0] * c.r + m[0][1] * c.g + m[0][2] * c.b, m[1][0] * c.r + m[1][1] * c.g + m[1][2] * c.b,
          m[2][0] * c.r + m[2][1] * c.g + m[2][2] * c.b};
}

}  // namespace

// "2084" counts anywhere in the text, even inside a longer number, while "PQ" must stand alone.
bool IccNamesPq(const IccProfile& profile) {
  const std::string text = DescriptionOf(profile);
  return text.find("2084") != std::string::npos || NamesPqWord(text);
}

ColorMeaning ColorMeaningOf(const PixelFormatInfo& format, UINT exifColorSpace,
                            const std::vector<IccProfile>& profiles) {
  // Linear formats are settled before any marking is looked at, so a PQ profile on a float frame
  // changes nothing.
  if (format.IsHdr()) return kScRgbMeaning;
  if (format.guid == GUID_WICPixelFormat32bppRGBE) return kScRgbMeaning;
  if (!HoldsPqCodes(format)) return kSrgbMeaning;
  const bool marked =
      exifColorSpace == kExifColorSpacePq || std::any_of(profiles.begin(), profiles.end(), IccNamesPq);
  return marked ? kPqMeaning : kSrgbMeaning;
}

HRESULT ColorMeaningOfSource(IWICBitmapSource* source, ColorMeaning* meaning) {
  if (!source || !meaning) return E_INVALIDARG;
  ComPtr<IWICBitmapSource> held = ComPtr<IWICBitmapSource>::Share(source);
  ComPtr<IColorMeaningSource> stated;
  held.As(stated);
  // The source's own answer is final, failure included; the format is not tried after it.
  if (stated) return stated->GetColorMeaning(meaning);

  WICPixelFormatGUID format;
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;

  UINT exifColorSpace = 0;
  std::vector<IccProfile> profiles;
  ComPtr<IWICBitmapFrameDecode> frame;
  held.As(frame);
  UINT count = 0;
  // More than 16 contexts are ignored like none at all, and the pixel format alone then decides
  // between scRGB and sRGB.
  if (frame && SUCCEEDED(frame->GetColorContexts(0, nullptr, &count)) && count > 0 && count <= 16) {
    std::vector<ComPtr<IWICColorContext>> contexts(count);
    std::vector<IWICColorContext*> array(count);
    for (UINT i = 0; i < count; ++i) {
      if (FAILED(CreateColorContext(contexts[i].put()))) return E_OUTOFMEMORY;
      array[i] = contexts[i].get();
    }
    UINT actual = 0;
    if (SUCCEEDED(frame->GetColorContexts(count, array.data(), &actual))) {
      // actual is capped at count because the array holds no more pointers than that.
      profiles = ProfilesOf(std::min(actual, count), array.data());
      for (UINT i = 0; i < std::min(actual, count); ++i) {
        UINT value = 0;
        // If several contexts answer, the last value wins.
        if (SUCCEEDED(array[i]->GetExifColorSpace(&value))) exifColorSpace = value;
      }
    }
  }
  *meaning = ColorMeaningOf(*info, exifColorSpace, profiles);
  return S_OK;
}

float PqToNits(float code) {
  const double e = std::clamp(static_cast<double>(code), 0.0, 1.0);
  const double p = std::pow(e, 1.0 / kM2);
  // The max keeps pow from a negative base: code 0 gives 0 nits. At code 1 both numerator and
  // denominator are 0.1640625, so y is 1 and the result 10,000 nits.
  const double y = std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1.0 / kM1);
  return static_cast<float>(y * kPqPeakNits);
}

float NitsToPq(float nits) { return NitsToPqExtended(std::min(nits, kPqPeakNits)); }

float NitsToPqExtended(float nits) {
  // Written as a negation so that NaN also ends here, along with zero and negative light.
  if (!(nits > 0.0f)) return 0.0f;
  // The cap keeps y finite for infinite nits, where the quotient below would be NaN; the result
  // then levels off near 1.99.
  const double y = std::pow(std::min(static_cast<double>(nits) / kPqPeakNits, 1e300), kM1);
  return static_cast<float>(std::pow((kC1 + kC2 * y) / (1.0 + kC3 * y), kM2));
}

Rgb Bt2020ToBt709(Rgb c) {
  // Each row sums to 1 within rounding, so white stays white. Nothing is clamped: BT.2020 red (1,
  // 0, 0) becomes about (1.66, -0.12, -0.02).
  static constexpr float kM[3][3] = {{1.660491f, -0.587641f, -0.072850f},
                                     {-0.124550f, 1.132900f, -0.008349f},
                                     {-0.018151f, -0.100579f, 1.118730f}};
  return Multiply(kM, c);
}

Rgb Bt709ToBt2020(Rgb c) {
  static constexpr float kM[3][3] = {{0.627404f, 0.329283f, 0.043313f},
                                     {0.069097f, 0.919540f, 0.011362f},
                                     {0.016391f, 0.088013f, 0.895595f}};
  return Multiply(kM, c);
}

float LargestFinite(const PixelFormatInfo& format) {
  switch (format.sample) {
    case SampleType::Half:
      return 65504.0f;
    case SampleType::Fixed16:
      // 13 fraction bits, so 1.0 is stored as 8192 and the largest value is just under 4.
      return 32767.0f / 8192.0f;
    case SampleType::Fixed32:
      return 2147483647.0f / 16777216.0f;
    default:
      return FLT_MAX;
  }
}

uint64_t ReplaceNonFinite(float* samples, size_t count, float largest) {
  // A quick look first: an all-ones exponent marks NaN and infinity. Blocks
  // of a fixed count let the compiler look at several samples an instruction.
  constexpr size_t kBlock = 16;
  const auto nonFinite = [&](size_t i) {
    uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    return (bits & 0x7F800000u) == 0x7F800000u;
  };
  size_t clean = 0;
  // clean counts the leading finite samples. With 40 samples and a NaN at 20, the first block
  // passes, the second stops at 16, and the single steps after it reach 20.
  for (; clean + kBlock <= count; clean += kBlock) {
    unsigned found = 0;
    for (size_t k = 0; k < kBlock; ++k) found |= nonFinite(clean + k);
    if (found) break;
  }
  while (clean < count && !nonFinite(clean)) ++clean;
  if (clean == count) return 0;
  uint64_t replaced = 0;
  // Everything before clean is known to be finite, so the rewrite starts at the first bad sample.
  for (size_t i = clean; i < count; ++i) {
    const float v = samples[i];
    if (std::isfinite(v)) continue;
    // copysign keeps the direction: with largest 65504, negative infinity becomes -65504.
    samples[i] = std::isnan(v) ? 0.0f : std::copysign(largest, v);
    ++replaced;
  }
  return replaced;
}

}  // namespace vexmora
