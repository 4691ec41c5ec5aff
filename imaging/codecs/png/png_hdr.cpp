// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   PNG (Third Edition), 11.3.2.6 cICP and 11.3.2.8 cLLi: https://www.w3.org/TR/png-3/
//   CTA-861.3-A (MaxCLL and MaxFALL)
//   Little CMS 2 API: https://www.littlecms.com/LittleCMS2.14%20API.pdf

#include "imaging/codecs/png/png_hdr.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/pq_source.h"

namespace vexmora::png {
namespace {

// Builds the colour side data of a PNG: the eight bytes of light levels and two kinds of ICC
// profile made with Little CMS. Both profile builders follow one path: a private context, a tone
// curve, a profile from white point, primaries and curve, a description tag, then serialisation
// into the caller's vector. The lcms2 objects sit in a local holder, so an early return at any
// step releases what exists so far.
constexpr size_t kCurvePoints = 4096;

void PutBigEndian(uint32_t value, BYTE* out) {
  out[0] = BYTE(value >> 24), out[1] = BYTE(value >> 16), out[2] = BYTE(value >> 8), out[3] = BYTE(value);
}

// Clamping comes before scaling, so negative levels become 0 and the product stays within 32 bits:
// 1000 nits gives 10,000,000, stored as 00 98 96 80.
uint32_t TenThousandths(double nits) {
  return static_cast<uint32_t>(std::lround(std::clamp(nits, 0.0, double{kPqPeakNits}) * 10000.0));
}

// Failures are codes; lcms2's messages go nowhere.
void QuietLcms(cmsContext, cmsUInt32Number, const char*) {}

HRESULT SaveProfile(cmsHPROFILE handle, std::vector<BYTE>* profile) {
  cmsUInt32Number size = 0;
  // With a null buffer lcms2 only reports the size needed; the second call below writes the bytes.
  // If that one fails, the vector is left resized, so its content counts only on S_OK.
  if (!cmsSaveProfileToMem(handle, nullptr, &size) || size == 0) return E_FAIL;
  try {
    profile->assign(size, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return cmsSaveProfileToMem(handle, profile->data(), &size) ? S_OK : E_FAIL;
}

// Frees what lcms2 handed out on every path.
struct LcmsObjects {
  cmsContext context = nullptr;
  cmsToneCurve* curve = nullptr;
  cmsHPROFILE profile = nullptr;
  cmsMLU* description = nullptr;
  // The context goes last because the other objects were allocated from it. The profile keeps its
  // own copies of the curve and description, so each is still freed here, once.
  ~LcmsObjects() {
    if (description) cmsMLUfree(description);
    if (profile) cmsCloseProfile(profile);
    if (curve) cmsFreeToneCurve(curve);
    if (context) cmsDeleteContext(context);
  }
};

}  // namespace

std::array<BYTE, 8> CllData(const LightLevels& levels) {
  std::array<BYTE, 8> data{};
  PutBigEndian(TenThousandths(levels.maxCll), data.data());
  PutBigEndian(TenThousandths(levels.maxFall), data.data() + 4);
  return data;
}

HRESULT MakePqProfile(std::vector<BYTE>* profile) {
  LcmsObjects lcms;
  lcms.context = cmsCreateContext(nullptr, nullptr);
  if (!lcms.context) return E_OUTOFMEMORY;
  // Set on this context alone, before any call that could report an error, so other lcms2 users in
  // the process keep their handler.
  cmsSetLogErrorHandlerTHR(lcms.context, QuietLcms);
  std::vector<cmsFloat32Number> curve(kCurvePoints);
  for (size_t i = 0; i < kCurvePoints; ++i) {
    // Dividing by the last index, 4095, makes the table span exactly 0 to 1.
    const float nits = PqToNits(static_cast<float>(i) / (kCurvePoints - 1));
    // 101.5 nits gives 0.5; 203 nits and above give 1, which flattens the table from roughly 58%
    // of the signal range upward.
    curve[i] = std::min(nits / kReferenceWhiteNits, 1.0f);
  }
  lcms.curve = cmsBuildTabulatedToneCurveFloat(lcms.context, kCurvePoints, curve.data());
  if (!lcms.curve) return E_OUTOFMEMORY;
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  cmsToneCurve* curves[3] = {lcms.curve, lcms.curve, lcms.curve};
  lcms.profile = cmsCreateRGBProfileTHR(lcms.context, &white, &primaries, curves);
  if (!lcms.profile) return E_FAIL;
  lcms.description = cmsMLUalloc(lcms.context, 1);
  if (!lcms.description ||
      !cmsMLUsetWide(lcms.description, "en", "US", L"BT.2100 PQ (ST 2084), BT.2020, white at 203 nits") ||
      !cmsWriteTag(lcms.profile, cmsSigProfileDescriptionTag, lcms.description)) {
    return E_FAIL;
  }
  return SaveProfile(lcms.profile, profile);
}

HRESULT MakeStatedProfile(const StatedColors& stated, std::vector<BYTE>* profile) {
  // Written as a negation so that NaN is refused along with zero and negatives, ahead of the
  // division below.
  if (!(stated.gamma > 0)) return E_INVALIDARG;
  LcmsObjects lcms;
  lcms.context = cmsCreateContext(nullptr, nullptr);
  if (!lcms.context) return E_OUTOFMEMORY;
  cmsSetLogErrorHandlerTHR(lcms.context, QuietLcms);
  // A gamma of 0.45455 gives an exponent of about 2.2.
  lcms.curve = cmsBuildGamma(lcms.context, 1.0 / stated.gamma);
  if (!lcms.curve) return E_OUTOFMEMORY;
  const auto& c = stated.xy;
  const cmsCIExyY white = stated.chromaticities ? cmsCIExyY{c[0], c[1], 1.0} : cmsCIExyY{0.3127, 0.3290, 1.0};
  if (stated.gray) {
    lcms.profile = cmsCreateGrayProfileTHR(lcms.context, &white, lcms.curve);
  } else {
    const cmsCIExyYTRIPLE primaries =
        stated.chromaticities ? cmsCIExyYTRIPLE{{c[2], c[3], 1.0}, {c[4], c[5], 1.0}, {c[6], c[7], 1.0}}
                              : cmsCIExyYTRIPLE{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curves[3] = {lcms.curve, lcms.curve, lcms.curve};
    lcms.profile = cmsCreateRGBProfileTHR(lcms.context, &white, &primaries, curves);
  }
  if (!lcms.profile) return E_FAIL;
  lcms.description = cmsMLUalloc(lcms.context, 1);
  // to_wstring prints six decimals, so 0.45455 with chromaticities reads "PNG gAMA 0.454550 cHRM".
  const std::wstring name =
      L"PNG gAMA " + std::to_wstring(stated.gamma) + (stated.chromaticities ? L" cHRM" : L"");
  if (!lcms.description || !cmsMLUsetWide(lcms.description, "en", "US", name.c_str()) ||
      !cmsWriteTag(lcms.profile, cmsSigProfileDescriptionTag, lcms.description)) {
    return E_FAIL;
  }
  return SaveProfile(lcms.profile, profile);
}

}  // namespace vexmora::png
