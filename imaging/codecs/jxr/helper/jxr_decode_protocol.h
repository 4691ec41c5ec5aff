// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR) decoding helper: the frames vexmora-jxr-decode writes
// to its standard output. Both ends run on the same machine, so the
// integers are in native byte order.

// The wire format between the decoder and its helper process.
#pragma once

#include <cstdint>

#include "imaging/codec_kit/helper/helper_spawn.h"

namespace vexmora::jxr::protocol {

inline constexpr char kHelperName[] = "vexmora-jxr-decode";
inline constexpr int kInputDescriptor = kHelperInputDescriptor;  // the container, read with pread
inline constexpr uint32_t kMagic = 0x44485856;                   // "VXHD"
inline constexpr uint32_t kVersion = 5;                          // requests to a helper serving many files
inline constexpr uint32_t kRequestMagic = 0x51525856;            // "VXRQ"
inline constexpr unsigned kFilesServed = 256;                    // by one helper, at most
inline constexpr uint32_t kBandRows = 16;                        // one macroblock row

// To a helper started with --serve, on its standard input: one request a
// file, the container's descriptor passed with it (SCM_RIGHTS). The helper
// answers each as below, on its standard output.
struct Request {
  uint32_t magic = kRequestMagic;
  uint32_t orientation = 0;  // one that keeps rows in order
  uint32_t scale = 1;
};

// First on the wire: the shown image the bands will cover.
struct Header {
  uint32_t magic = kMagic;
  uint32_t version = kVersion;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
};

enum Tag : uint32_t { kBand = 0x444e4142, kWorking = 0x4b524f57, kDone = 0x454e4f44, kFailed = 0x4c494146 };

// Then, top-down, bands of rowCount * rowBytes bytes each; then kDone, or
// kFailed with libjxr's code when decoding stops. kWorking, with nothing
// after it, says the helper is still busy decoding what it holds before the
// first band (a whole turned image): firstRow holds how
// many stored rows it has decoded so far, which must grow for the watchdog
// to wait on. The header and the bands of a piece count its rows from its
// top.
struct Frame {
  uint32_t tag = kBand;
  uint32_t firstRow = 0;
  uint32_t rowCount = 0;
  int32_t code = 0;
};

}  // namespace vexmora::jxr::protocol
