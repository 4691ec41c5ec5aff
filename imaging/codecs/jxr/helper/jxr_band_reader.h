// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): pixels decoded top-down by the vexmora-jxr-decode
// helper, one band of jxr_decode_protocol.h at a time.

// Rectangles of a decoded image, read from the helper's bands: rows below
// the band held come as the helper goes on; a rectangle above it starts the
// helper again from the top.
#pragma once

#include <memory>
#include <vector>

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/com/interfaces.h"

namespace vexmora::jxr {

struct JxrImageShape {
  UINT width = 0;  // as shown (and scaled down)
  UINT height = 0;
  GUID format{};
  uint8_t orientation = 0;
  uint8_t scale = 1;  // 1, or a thumbnail's 1/16
};

class JxrBandReader {
 public:
  JxrBandReader(ComPtr<IStream> stream, const JxrImageShape& shape);
  ~JxrBandReader();
  JxrBandReader(const JxrBandReader&) = delete;
  JxrBandReader& operator=(const JxrBandReader&) = delete;

  // rect is checked already; rows stride bytes apart.
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer);

 private:
  HRESULT BringIntoBand(UINT y);

  ComPtr<IStream> stream_;
  JxrImageShape shape_;
  UINT bitsPerPixel_ = 0;
  UINT rowBytes_ = 0;
  int inputFd_ = -1;
  std::unique_ptr<JxrDecodeProcess> process_;
  std::vector<uint8_t> band_;
  UINT bandFirst_ = 0;
  UINT bandRows_ = 0;
};

}  // namespace vexmora::jxr
