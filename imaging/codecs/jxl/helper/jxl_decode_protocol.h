// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The wire format between the JPEG XL decoder and vexmora-jxl-decode, a
// helper that serves file after file. Both ends run on the same machine,
// so the integers are in native byte order.
#pragma once

#include <cstdint>

#include "imaging/com/com.h"

namespace vexmora::jxl::protocol {

inline constexpr char kHelperName[] = "vexmora-jxl-decode";
inline constexpr uint32_t kRequestMagic = 0x51584a56;  // "VJXQ"
inline constexpr uint32_t kMagic = 0x48584a56;         // "VJXH"
inline constexpr uint32_t kVersion = 1;
inline constexpr unsigned kFilesServed = 256;  // by one helper, at most
inline constexpr uint32_t kMostBoxes = 64;     // kept ahead of the first frame's pixels

enum What : uint32_t { kHeader = 1, kPixels = 2 };

// To the helper, on its standard input (a socket): one request a file,
// with the file's descriptor passed along (SCM_RIGHTS), and for kPixels
// after it a shared memory file as large as the pixels, for libjxl to
// write them into. The limits are the parent's, which the helper's own
// checks then keep.
struct Request {
  uint32_t magic = kRequestMagic;
  uint32_t what = kHeader;
  uint64_t start = 0;  // of the file in its descriptor
  uint32_t threads = 0;
  uint32_t maxDimension = 0;
  uint64_t maxPixels = 0;
  uint64_t maxMemory = 0;
};

// The answer: a Header, then iccBytes of the profile (when there is one),
// then boxCount boxes, each a Box and its contents; then kDone (for
// kPixels, once the pixels are in the shared file). kFailed, with the
// HRESULT, takes the place of any of these when the decode stops.
struct Header {
  uint32_t magic = kMagic;
  uint32_t version = kVersion;
  uint32_t width = 0;
  uint32_t height = 0;
  GUID format{};
  uint32_t orientation = 0;
  uint32_t hasMeaning = 0;
  uint32_t transfer = 0;
  uint32_t primaries = 0;
  uint32_t referral = 0;
  uint32_t hasProfile = 0;
  uint32_t iccBytes = 0;
  uint32_t boxCount = 0;
};

struct Box {
  uint32_t kind = 0;  // a MetadataBlockKind
  uint32_t size = 0;
};

enum Tag : uint32_t { kDone = 0x454e4f44, kFailed = 0x4c494146 };

struct Frame {
  uint32_t tag = kDone;
  int32_t code = 0;
};

}  // namespace vexmora::jxl::protocol
