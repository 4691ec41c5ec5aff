// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/pixels/color_context.h"

#include <algorithm>

#include "imaging/com/com_object.h"

namespace vexmora {
namespace {

// EXIF colour-space values: sRGB and Adobe RGB.
constexpr UINT kExifSrgb = 1;
constexpr UINT kExifAdobeRgb = 2;

// Holds either an ICC profile or an EXIF colour-space value, set once. type_ records which; a
// second initialisation of either kind is refused, and each getter fails when the other kind is
// held.
class ColorContext final : public ComObject<IWICColorContext> {
 public:
  HRESULT InitializeFromMemory(const BYTE* buffer, UINT size) override {
    if (!buffer || size == 0) return E_INVALIDARG;
    if (type_ != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
    try {
      profile_.assign(buffer, buffer + size);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    // Changed only after the copy succeeded, so running out of memory leaves the context
    // uninitialised and open to another attempt.
    type_ = WICColorContextProfile;
    return S_OK;
  }

  HRESULT InitializeFromExifColorSpace(UINT value) override {
    if (value != kExifSrgb && value != kExifAdobeRgb) return E_INVALIDARG;
    if (type_ != WICColorContextUninitialized) return WINCODEC_ERR_WRONGSTATE;
    exifColorSpace_ = value;
    type_ = WICColorContextExifColorSpace;
    return S_OK;
  }

  HRESULT GetType(WICColorContextType* type) override {
    if (!type) return E_INVALIDARG;
    *type = type_;
    return S_OK;
  }

  HRESULT GetProfileBytes(UINT size, BYTE* buffer, UINT* actual) override {
    if (!actual || (size && !buffer)) return E_INVALIDARG;
    if (type_ != WICColorContextProfile) return WINCODEC_ERR_NOTINITIALIZED;
    *actual = static_cast<UINT>(profile_.size());
    // The length is already in actual at this point, so both this size query and a call with too
    // short a buffer learn how many bytes are needed.
    if (size == 0 && !buffer) return S_OK;
    if (size < profile_.size()) return WINCODEC_ERR_INSUFFICIENTBUFFER;
    std::copy(profile_.begin(), profile_.end(), buffer);
    return S_OK;
  }

  HRESULT GetExifColorSpace(UINT* value) override {
    if (!value) return E_INVALIDARG;
    if (type_ != WICColorContextExifColorSpace) return WINCODEC_ERR_NOTINITIALIZED;
    *value = exifColorSpace_;
    return S_OK;
  }

 private:
  WICColorContextType type_ = WICColorContextUninitialized;
  IccProfile profile_;
  UINT exifColorSpace_ = 0;
};

}  // namespace

HRESULT CreateColorContext(IWICColorContext** context) {
  if (!context) return E_POINTER;
  return HandOut(MakeCom<ColorContext>(), context);
}

HRESULT FillColorContexts(const std::vector<IccProfile>& profiles, UINT count, IWICColorContext** contexts,
                          UINT* actual) {
  if (!actual) return E_INVALIDARG;
  if (count == 0 && !contexts) {
    *actual = static_cast<UINT>(profiles.size());
    return S_OK;
  }
  if (!contexts) return E_INVALIDARG;
  *actual = 0;
  // With 5 contexts and 2 profiles, the first 2 are filled, the other 3 stay untouched and actual
  // ends at 2.
  const UINT n = std::min<UINT>(count, static_cast<UINT>(profiles.size()));
  for (UINT i = 0; i < n; ++i) {
    if (!contexts[i]) return E_INVALIDARG;
    const IccProfile& profile = profiles[i];
    // A context that was initialised earlier can refuse here. The loop stops at the first failure,
    // and actual then holds the number filled before it.
    if (HRESULT hr = contexts[i]->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size()));
        FAILED(hr)) {
      return hr;
    }
    *actual = i + 1;
  }
  return S_OK;
}

// Contexts that are null, hold no profile or fail a call are skipped rather than reported, so the
// result may be shorter than count; a null array gives an empty list.
std::vector<IccProfile> ProfilesOf(UINT count, IWICColorContext** contexts) {
  std::vector<IccProfile> profiles;
  for (UINT i = 0; contexts && i < count; ++i) {
    WICColorContextType type = WICColorContextUninitialized;
    UINT size = 0;
    // The type is tested before the size is asked for, so the size query reaches only contexts
    // that claim a profile.
    if (!contexts[i] || FAILED(contexts[i]->GetType(&type)) || type != WICColorContextProfile ||
        FAILED(contexts[i]->GetProfileBytes(0, nullptr, &size)) || size == 0) {
      continue;
    }
    IccProfile profile(size);
    // The second call writes size again; a context that now reports another length is dropped
    // rather than stored cut short or padded.
    if (SUCCEEDED(contexts[i]->GetProfileBytes(size, profile.data(), &size)) && size == profile.size()) {
      profiles.push_back(std::move(profile));
    }
  }
  return profiles;
}

}  // namespace vexmora
