// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References:
//   OpenEXR file layout: https://openexr.com/en/latest/OpenEXRFileLayout.html
//   (magic number, version field and its flags, header attribute layout)
//   OpenEXR standard attributes and their types:
//     https://openexr.com/en/latest/StandardAttributes.html

#include "imaging/codecs/exr/exr_attribute_walk.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "imaging/io/stream.h"

namespace vexmora::exr {
namespace {

constexpr uint32_t kMultipartFlag = 0x1000;
// Names and type names are at most 255 bytes with the long-names flag, 31
// without: either way a terminator within 256 bytes.
constexpr size_t kLongestName = 256;
// The header is read a window at a time: headers are small.
constexpr size_t kWindow = 64 * 1024;
// A channel list entry after its name: pixel type, linear flag and three
// reserved bytes, x and y sampling.
constexpr uint64_t kChannelTail = 16;

// The types whose values the library reads at a fixed length.
struct FixedType {
  const char* name;
  uint64_t bytes;
};
constexpr FixedType kFixedTypes[] = {
    {"box2i", 16},      {"box2f", 16},   {"chromaticities", 32},
    {"compression", 1}, {"double", 8},   {"envmap", 1},
    {"float", 4},       {"int", 4},      {"keycode", 28},
    {"lineOrder", 1},   {"m33f", 36},    {"m33d", 72},
    {"m44f", 64},       {"m44d", 128},   {"rational", 8},
    {"tiledesc", 9},    {"timecode", 8}, {"v2i", 8},
    {"v2f", 8},         {"v2d", 16},     {"v3i", 12},
    {"v3f", 12},        {"v3d", 24},     {"deepImageState", 1},
};

// Reads the file forward from an offset, a window at a time.
class HeaderCursor {
 public:
  HeaderCursor(IStream* stream, uint64_t start, uint64_t size)
      : stream_(stream), start_(start), size_(size) {}

  uint64_t offset() const { return offset_; }
  uint64_t left() const { return size_ - offset_; }

  HRESULT Byte(uint8_t* value) {
    if (offset_ >= size_) return WINCODEC_ERR_BADHEADER;
    if (offset_ < windowStart_ || offset_ >= windowStart_ + window_.size()) {
      if (HRESULT hr = Fill(); FAILED(hr)) return hr;
    }
    *value = window_[offset_ - windowStart_];
    ++offset_;
    return S_OK;
  }

  HRESULT Skip(uint64_t count) {
    if (count > left()) return WINCODEC_ERR_BADHEADER;
    offset_ += count;
    return S_OK;
  }

  // A name up to its terminator (empty where the terminator comes first).
  HRESULT Name(std::string* name) {
    name->clear();
    for (size_t length = 0; length < kLongestName; ++length) {
      uint8_t c = 0;
      if (HRESULT hr = Byte(&c); FAILED(hr)) return hr;
      if (c == 0) return S_OK;
      name->push_back(static_cast<char>(c));
    }
    return WINCODEC_ERR_BADHEADER;
  }

  HRESULT UInt32(uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (HRESULT hr = Byte(&b); FAILED(hr)) return hr;
      v |= uint32_t{b} << (8 * i);
    }
    *value = v;
    return S_OK;
  }

 private:
  HRESULT Fill() {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kWindow, left()));
    try {
      window_.resize(count);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (HRESULT hr = SeekTo(stream_, start_ + offset_); FAILED(hr)) return hr;
    if (HRESULT hr = ReadExact(stream_, window_.data(), static_cast<ULONG>(count)); FAILED(hr)) return hr;
    windowStart_ = offset_;
    return S_OK;
  }

  IStream* stream_;
  uint64_t start_;
  uint64_t size_;
  uint64_t offset_ = 0;
  uint64_t windowStart_ = 0;
  std::vector<uint8_t> window_;
};

// A channel list is read entry by entry up to an empty name.
HRESULT SkipChannelList(HeaderCursor& cursor) {
  for (std::string name;;) {
    if (HRESULT hr = cursor.Name(&name); FAILED(hr)) return hr;
    if (name.empty()) return S_OK;
    if (HRESULT hr = cursor.Skip(kChannelTail); FAILED(hr)) return hr;
  }
}

// A preview is its width and height, then four bytes a pixel.
HRESULT SkipPreview(HeaderCursor& cursor) {
  uint32_t width = 0, height = 0;
  if (HRESULT hr = cursor.UInt32(&width); FAILED(hr)) return hr;
  if (HRESULT hr = cursor.UInt32(&height); FAILED(hr)) return hr;
  return cursor.Skip(uint64_t{width} * height * 4);
}

// One attribute's value, read as the library reads its type; the value must
// end where the stated size says.
HRESULT SkipValue(HeaderCursor& cursor, const std::string& type, uint64_t size) {
  if (size > cursor.left()) return WINCODEC_ERR_BADHEADER;
  const uint64_t end = cursor.offset() + size;
  HRESULT hr = S_OK;
  if (type == "chlist") {
    hr = SkipChannelList(cursor);
  } else if (type == "preview") {
    hr = SkipPreview(cursor);
  } else {
    const auto fixed = std::find_if(std::begin(kFixedTypes), std::end(kFixedTypes),
                                    [&](const FixedType& t) { return type == t.name; });
    if (fixed != std::end(kFixedTypes) && fixed->bytes != size) return WINCODEC_ERR_BADHEADER;
    hr = cursor.Skip(size);  // a fixed type, a string, a string vector or a type of its own
  }
  if (FAILED(hr)) return hr;
  return cursor.offset() == end ? S_OK : WINCODEC_ERR_BADHEADER;
}

// One header: attributes up to the empty name that ends it. *empty says the
// header held none (the end of a multi-part file's headers).
HRESULT WalkHeader(HeaderCursor& cursor, bool* empty) {
  std::string name, type;
  for (bool first = true;; first = false) {
    if (HRESULT hr = cursor.Name(&name); FAILED(hr)) return hr;
    if (name.empty()) {
      *empty = first;
      return S_OK;
    }
    uint32_t size = 0;
    if (HRESULT hr = cursor.Name(&type); FAILED(hr)) return hr;
    if (HRESULT hr = cursor.UInt32(&size); FAILED(hr)) return hr;
    if (type.empty() || size > INT32_MAX) return WINCODEC_ERR_BADHEADER;
    if (HRESULT hr = SkipValue(cursor, type, size); FAILED(hr)) return hr;
  }
}

}  // namespace

HRESULT CheckAttributeSizes(IStream* stream, uint64_t start, uint64_t size) {
  HeaderCursor cursor(stream, start, size);
  uint32_t magic = 0, version = 0;
  if (HRESULT hr = cursor.UInt32(&magic); FAILED(hr)) return hr;
  if (HRESULT hr = cursor.UInt32(&version); FAILED(hr)) return hr;
  const bool multipart = (version & kMultipartFlag) != 0;
  for (;;) {
    bool empty = false;
    if (HRESULT hr = WalkHeader(cursor, &empty); FAILED(hr)) return hr;
    if (!multipart || empty) return S_OK;
  }
}

}  // namespace vexmora::exr
