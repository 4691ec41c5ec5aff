// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/jxl_reader.h"

#include <jxl/decode.h>

#include <cstring>
#include <new>
#include <utility>

#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxl {
namespace {

// The contents of the Exif and xml boxes, as libjxl hands them out (brob
// boxes decompressed) into a buffer that grows up to the metadata bound.
class BoxReader {
 public:
  // At a box: its contents are kept when it is one of ours.
  void Start(JxlDecoder* d) {
    Finish(d);
    JxlBoxType type{};
    if (JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    if (std::memcmp(type, "Exif", 4) == 0) {
      kind_ = MetadataBlockExif;
    } else if (std::memcmp(type, "xml ", 4) == 0) {
      kind_ = MetadataBlockXmp;
    } else {
      return;
    }
    reading_ = true;
    Offer(d, 0, kFirstBuffer);
  }
  // The buffer is full: a larger one, or the box left out beyond the bound
  // or the memory budget (a brotli box can unpack to far more than its size).
  void Grow(JxlDecoder* d) {
    if (!reading_) return;
    const size_t filled = buffer_.size() - JxlDecoderReleaseBoxBuffer(d);
    if (buffer_.size() >= kMaxMetadataBlock || FAILED(CheckImageMemory(uint64_t{buffer_.size()} * 2))) {
      reading_ = false;
      buffer_.clear();
      return;
    }
    Offer(d, filled, std::min(buffer_.size() * 2, kMaxMetadataBlock));
  }
  // The box ended: its contents are kept, and with boxes given, handed over.
  void Finish(JxlDecoder* d, std::vector<JxlBox>* boxes = nullptr) {
    if (reading_) {
      reading_ = false;
      buffer_.resize(buffer_.size() - JxlDecoderReleaseBoxBuffer(d));
      kept_.push_back({kind_, std::move(buffer_)});
      buffer_ = {};
    }
    if (boxes) *boxes = std::move(kept_);
  }

 private:
  static constexpr size_t kFirstBuffer = 1u << 16;

  void Offer(JxlDecoder* d, size_t filled, size_t size) {
    try {
      buffer_.resize(size);
    } catch (const std::bad_alloc&) {
      reading_ = false;
      buffer_.clear();
      return;
    }
    if (JxlDecoderSetBoxBuffer(d, buffer_.data() + filled, size - filled) != JXL_DEC_SUCCESS) {
      reading_ = false;
      buffer_.clear();
    }
  }

  bool reading_ = false;
  MetadataBlockKind kind_ = MetadataBlockExif;
  std::vector<BYTE> buffer_;
  std::vector<JxlBox> kept_;
};

// The format libjxl writes and ours for it: gray alone stays gray; gray
// with alpha becomes RGBA; RGB without alpha is served with an opaque pad.
JxlPixelFormat ChoosePixels(const JxlBasicInfo& info, const std::optional<ColorMeaning>& meaning,
                            GUID* format) {
  JxlDataType type = JXL_TYPE_UINT16;
  if (meaning && meaning->transfer == Transfer::Linear) {
    type = JXL_TYPE_FLOAT;
  } else if ((!meaning || meaning->transfer == Transfer::Srgb) && info.bits_per_sample <= 8 &&
             info.exponent_bits_per_sample == 0) {
    type = JXL_TYPE_UINT8;
  }
  const bool gray = info.num_color_channels == 1 && info.alpha_bits == 0;
  const bool alpha = info.alpha_bits > 0;
  const bool floats = type == JXL_TYPE_FLOAT;
  uint32_t channels = gray ? 1 : (alpha || floats ? 4 : 3);
  if (gray) {
    *format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat8bppGray
              : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat16bppGray
                                        : GUID_WICPixelFormat32bppGrayFloat;
  } else if (alpha) {
    *format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat32bppRGBA
              : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat64bppRGBA
                                        : GUID_WICPixelFormat128bppRGBAFloat;
  } else {
    *format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat24bppRGB
              : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat48bppRGB
                                        : GUID_WICPixelFormat128bppRGBFloat;
  }
  return JxlPixelFormat{channels, type, JXL_NATIVE_ENDIAN, 0};
}

}  // namespace

HRESULT JxlReader::ReadColors(const JxlBasicInfo& info, JxlHeader* header) {
  // The encoding of the pixels as libjxl hands them out, which for a lossy
  // (XYB) image is the encoding the file states or else linear sRGB.
  JxlColorEncoding encoding{};
  std::optional<ColorMeaning> meaning;
  if (JxlDecoderGetColorAsEncodedProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
      JXL_DEC_SUCCESS) {
    meaning = MeaningOfEncoding(encoding);
  }
  pixels_ = ChoosePixels(info, meaning, &header->format);
  if (meaning && meaning->IsHdr()) header->meaning = meaning;
  if (meaning) return S_OK;
  // Any other encoding, or an ICC profile, is stated by the profile.
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0) {
    return S_OK;
  }
  IccProfile profile(size);
  if (JxlDecoderGetColorAsICCProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                     size) != JXL_DEC_SUCCESS) {
    return WINCODEC_ERR_BADHEADER;
  }
  header->profiles.push_back(std::move(profile));
  return S_OK;
}

HRESULT JxlReader::Open(std::vector<uint8_t> bytes, JxlHeader* header) {
  bytes_ = std::move(bytes);
  decoder_.reset(JxlDecoderCreate(BoundedMemory()));
  if (!decoder_) return E_OUTOFMEMORY;
  JxlDecoder* d = decoder_.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                       JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      (runner_.function() &&
       JxlDecoderSetParallelRunner(d, runner_.function(), runner_.opaque()) != JXL_DEC_SUCCESS) ||
      JxlDecoderSetInput(d, bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS) {
    return WINCODEC_ERR_INTERNALERROR;
  }
  JxlDecoderCloseInput(d);
  JxlBasicInfo info{};
  BoxReader boxes;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    if (status == JXL_DEC_BOX) {
      boxes.Start(d);
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      boxes.Grow(d);
    } else if (status == JXL_DEC_BASIC_INFO) {
      boxes.Finish(d);
      if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADHEADER;
      if (HRESULT hr = CheckImageSize(info.xsize, info.ysize); FAILED(hr)) return hr;
      header->width = info.xsize;
      header->height = info.ysize;
      header->orientation = info.orientation >= kOrientationNormal && info.orientation <= kOrientationCount
                                ? static_cast<UINT>(info.orientation)
                                : kOrientationNormal;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      if (header->width == 0) return WINCODEC_ERR_BADHEADER;
      boxes.Finish(d);
      if (HRESULT hr = ReadColors(info, header); FAILED(hr)) return hr;
      const PixelFormatInfo* format = FindPixelFormat(header->format);
      if (!format) return WINCODEC_ERR_INTERNALERROR;
      if (HRESULT hr =
              CheckImageMemory(uint64_t{header->width} * header->height, (format->bitsPerPixel + 7) / 8);
          FAILED(hr))
        return hr;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER && header->format != GUID_WICPixelFormatDontCare) {
      // The first frame's pixels come next; the boxes up to here (libjxl
      // writes its own after the codestream's header) are the metadata.
      boxes.Finish(d, &header->boxes);
      needsBuffer_ = true;
      return S_OK;
    } else {
      // An early end, an error, or an image without the events asked for.
      return WINCODEC_ERR_BADHEADER;
    }
  }
}

HRESULT JxlReader::ReadPixels(BYTE* pixels, size_t size) {
  JxlDecoder* d = decoder_.get();
  if (!d) return E_UNEXPECTED;
  for (;;) {
    const JxlDecoderStatus status = needsBuffer_ ? JXL_DEC_NEED_IMAGE_OUT_BUFFER : JxlDecoderProcessInput(d);
    needsBuffer_ = false;
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t needed = 0;
      if (JxlDecoderImageOutBufferSize(d, &pixels_, &needed) != JXL_DEC_SUCCESS || needed != size ||
          JxlDecoderSetImageOutBuffer(d, &pixels_, pixels, size) != JXL_DEC_SUCCESS) {
        return WINCODEC_ERR_BADIMAGE;
      }
    } else if (status == JXL_DEC_FULL_IMAGE) {
      return S_OK;  // the first frame; any others are not read
    } else if (status == JXL_DEC_BOX) {
      continue;  // boxes after the first frame's start are not read
    } else {
      return WINCODEC_ERR_BADIMAGE;
    }
  }
}

}  // namespace vexmora::jxl
