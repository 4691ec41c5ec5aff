// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// TIFF 6.0, section 8 (Orientation, tag 274); CIPA DC-008 (Exif 2.32),
// 4.6.4 (the same tag in EXIF); WICBitmapTransformOptions (rotate
// clockwise, then flip).

// How a frame's stored pixels are shown, by the numbers TIFF and EXIF give
// it, and the transform that turns stored pixels into the shown picture.
#pragma once

#include "imaging/com/interfaces.h"

namespace vexmora {

// 1: as stored; 2: mirrored; 3: turned 180; 4: flipped; 5: transposed;
// 6: turned 90 clockwise; 7: transversed; 8: turned 90 anticlockwise.
inline constexpr UINT kOrientationNormal = 1;
inline constexpr UINT kOrientationCount = 8;

inline constexpr bool IsOrientation(UINT orientation) { return orientation >= 1 && orientation <= 8; }

// The transform that shows the stored pixels of orientation; Rotate0 for a
// value that is not one.
inline constexpr WICBitmapTransformOptions TransformForOrientation(UINT orientation) {
  constexpr uint8_t kTransforms[kOrientationCount] = {
      WICBitmapTransformRotate0,
      WICBitmapTransformFlipHorizontal,
      WICBitmapTransformRotate180,
      WICBitmapTransformFlipVertical,
      WICBitmapTransformRotate90 | WICBitmapTransformFlipHorizontal,
      WICBitmapTransformRotate90,
      WICBitmapTransformRotate90 | WICBitmapTransformFlipVertical,
      WICBitmapTransformRotate270,
  };
  return static_cast<WICBitmapTransformOptions>(IsOrientation(orientation) ? kTransforms[orientation - 1]
                                                                           : 0);
}

// The orientation a transform shows stored pixels in; 0 for a value that
// is no transform (bits outside rotation and the two flips).
inline constexpr UINT OrientationForTransform(uint8_t transform) {
  if ((transform & ~(3 | WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical)) != 0) return 0;
  // Both flips are half a turn.
  if ((transform & WICBitmapTransformFlipHorizontal) && (transform & WICBitmapTransformFlipVertical))
    transform = static_cast<uint8_t>(((transform & 3) + 2) & 3);
  // A flip after an odd turn is the other flip after the opposite turn.
  for (UINT orientation = 1; orientation <= kOrientationCount; ++orientation) {
    const uint8_t candidate = TransformForOrientation(orientation);
    const uint8_t flips = WICBitmapTransformFlipHorizontal | WICBitmapTransformFlipVertical;
    const uint8_t other = (candidate & flips)
                              ? static_cast<uint8_t>((((candidate & 3) + 2) & 3) | (flips & ~candidate))
                              : candidate;
    if (transform == candidate || transform == other) return orientation;
  }
  return 0;
}

inline constexpr bool SwapsAxes(WICBitmapTransformOptions transform) { return (transform & 1) != 0; }

// A decoded frame that knows how its stored pixels are shown. A frame that
// does not answer it is shown as stored.
struct IOrientedFrame : IUnknown {
  static constexpr IID kIid{0x6b1d9e42, 0x7a35, 0x4c0f, {0x93, 0x18, 0x2e, 0xc7, 0x50, 0xa4, 0x6d, 0x81}};
  // 1..8, as TIFF and EXIF number them.
  virtual HRESULT GetOrientation(UINT* orientation) = 0;
};

// The orientation of any source: its IOrientedFrame answer when that is
// one, else 1.
inline UINT OrientationOf(IUnknown* source) {
  ComPtr<IOrientedFrame> oriented;
  UINT orientation = kOrientationNormal;
  if (!source || FAILED(source->QueryInterface(IOrientedFrame::kIid, oriented.put_void())) || !oriented ||
      FAILED(oriented->GetOrientation(&orientation)) || !IsOrientation(orientation))
    return kOrientationNormal;
  return orientation;
}

// image as shown: replaced by a view of it turned by transform through the
// factory's flip-rotator, unless transform is Rotate0.
inline HRESULT TurnUpright(IWICImagingFactory* factory, WICBitmapTransformOptions transform,
                           ComPtr<IWICBitmapSource>& image) {
  if (transform == WICBitmapTransformRotate0 || !image) return S_OK;
  if (!factory) return E_INVALIDARG;
  ComPtr<IWICBitmapFlipRotator> turned;
  HRESULT hr = factory->CreateBitmapFlipRotator(turned.put());
  if (FAILED(hr)) return hr;
  if (!turned) return E_UNEXPECTED;
  hr = turned->Initialize(image.get(), transform);
  if (FAILED(hr)) return hr;
  image = std::move(turned);
  return S_OK;
}

}  // namespace vexmora
