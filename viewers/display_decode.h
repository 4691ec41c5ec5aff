// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the image viewers' plugins (gdk-pixbuf, Qt) show of an HD Photo
// file: its first frame as shown (orientation applied), decoded by the
// crash-isolated helper under the imaging layer's limits, HDR tone mapped
// as the converter maps it for an 8-bit output, as 8-bit sRGB rows with
// straight alpha where the image has any. Where the viewer wants the image
// smaller, the smallest reduced decode that still reaches that size is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/com/interfaces.h"
#include "thumbnailer/box_reduction.h"

namespace vexmora::viewers {

using thumbnail::Size;

class DisplayDecode {
 public:
  DisplayDecode();
  ~DisplayDecode();
  DisplayDecode(const DisplayDecode&) = delete;
  DisplayDecode& operator=(const DisplayDecode&) = delete;

  // The file's whole bytes; its size as shown is then known.
  HRESULT Open(std::vector<uint8_t> bytes);
  Size ShownSize() const { return shown_; }

  // Readies the rows for a viewer that wants at most target on each side
  // (the shown size, or zero, for the whole image): the decoded size may
  // be larger than target, never smaller, and is the shown size when no
  // reduced decode reaches it. WINCODEC_ERR_IMAGESIZEOUTOFRANGE when the
  // decoded rows, held whole by the viewer, would exceed the memory budget.
  HRESULT Prepare(Size target);
  Size DecodedSize() const { return decoded_; }
  bool HasAlpha() const { return alpha_; }
  // 4 bytes a pixel (R, G, B, A) with alpha, else 3 (R, G, B).
  UINT BytesPerPixel() const { return alpha_ ? 4 : 3; }

  // Rows [top, top + count) of the decoded image into buffer, stride bytes
  // apart.
  HRESULT CopyRows(UINT top, UINT count, UINT stride, BYTE* buffer);

 private:
  bool initialized_ = false;
  ComPtr<IWICImagingFactory> factory_;
  ComPtr<IWICBitmapFrameDecode> frame_;
  ComPtr<IWICBitmapSource> display_;
  Size shown_;
  Size decoded_;
  bool alpha_ = false;
};

// A failure code in words for the viewer's error message.
std::string DescribeFailure(HRESULT hr);

// Failures that say the image is too large to show rather than damaged.
bool IsTooLarge(HRESULT hr);

}  // namespace vexmora::viewers
