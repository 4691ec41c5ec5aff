// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL decoder: the first frame (of an animation, the first frame as
// shown), decoded whole by libjxl on the first request and held, in the
// file's own depth: 8- or 16-bit integer, PQ codes at 16 bits, float for
// linear light. The orientation is the frame's to report, not libjxl's to
// apply. The file's size and the pixels' are checked against the limits
// before either is read.
//
// References:
//   libjxl 0.7 decode.h: https://libjxl.readthedocs.io/en/latest/api_decoder.html

#include <jxl/decode.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxl/jxl_common.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jxl {
namespace {

// What the header says, as the frame reports it.
struct JxlImage {
  UINT width = 0;
  UINT height = 0;
  GUID format = GUID_WICPixelFormatDontCare;
  JxlPixelFormat pixels{};
  std::optional<ColorMeaning> meaning;  // an HDR one the encoding states
  std::vector<IccProfile> profiles;
  UINT orientation = kOrientationNormal;
  FrameMetadata metadata;  // the Exif and xml boxes ahead of the first frame's pixels
};

// The contents of the Exif and xml boxes, as libjxl hands them out (brob
// boxes decompressed) into a buffer that grows up to the metadata bound.
class BoxReader {
 public:
  // At a box: its contents are kept when it is one of ours.
  void Start(JxlDecoder* d) {
    Finish(d);
    JxlBoxType type{};
    if (Jxl().JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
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
    const size_t filled = buffer_.size() - Jxl().JxlDecoderReleaseBoxBuffer(d);
    if (buffer_.size() >= kMaxMetadataBlock || FAILED(CheckImageMemory(uint64_t{buffer_.size()} * 2))) {
      reading_ = false;
      buffer_.clear();
      return;
    }
    Offer(d, filled, std::min(buffer_.size() * 2, kMaxMetadataBlock));
  }
  // The box ended: its contents go to metadata.
  void Finish(JxlDecoder* d, FrameMetadata* metadata = nullptr) {
    if (reading_) {
      reading_ = false;
      buffer_.resize(buffer_.size() - Jxl().JxlDecoderReleaseBoxBuffer(d));
      kept_.emplace_back(kind_, std::move(buffer_));
      buffer_ = {};
    }
    if (metadata) Store(metadata);
  }

 private:
  static constexpr size_t kFirstBuffer = 1u << 16;

  void Store(FrameMetadata* metadata) const {
    for (const auto& [kind, contents] : kept_) {
      if (kind == MetadataBlockXmp) {
        metadata->AddXmp(contents);
        continue;
      }
      // An Exif box starts with the offset of the TIFF header within what follows.
      if (contents.size() < 4) continue;
      const uint32_t offset = uint32_t{contents[0]} << 24 | uint32_t{contents[1]} << 16 |
                              uint32_t{contents[2]} << 8 | contents[3];
      if (offset > contents.size() - 4) continue;
      const std::span<const BYTE> tiff(contents.data() + 4 + offset, contents.size() - 4 - offset);
      if (FAILED(ReadExifBlock(tiff, &metadata->exif))) metadata->exif = ExifTree{};
    }
  }

  void Offer(JxlDecoder* d, size_t filled, size_t size) {
    try {
      buffer_.resize(size);
    } catch (const std::bad_alloc&) {
      reading_ = false;
      buffer_.clear();
      return;
    }
    if (Jxl().JxlDecoderSetBoxBuffer(d, buffer_.data() + filled, size - filled) != JXL_DEC_SUCCESS) {
      reading_ = false;
      buffer_.clear();
    }
  }

  bool reading_ = false;
  MetadataBlockKind kind_ = MetadataBlockExif;
  std::vector<BYTE> buffer_;
  std::vector<std::pair<MetadataBlockKind, std::vector<BYTE>>> kept_;
};

// The format libjxl writes and ours for it: gray alone stays gray; gray
// with alpha becomes RGBA; RGB without alpha is served with an opaque pad.
void ChoosePixels(const JxlBasicInfo& info, const std::optional<ColorMeaning>& meaning, JxlImage* image) {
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
    image->format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat8bppGray
                    : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat16bppGray
                                              : GUID_WICPixelFormat32bppGrayFloat;
  } else if (alpha) {
    image->format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat32bppRGBA
                    : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat64bppRGBA
                                              : GUID_WICPixelFormat128bppRGBAFloat;
  } else {
    image->format = type == JXL_TYPE_UINT8    ? GUID_WICPixelFormat24bppRGB
                    : type == JXL_TYPE_UINT16 ? GUID_WICPixelFormat48bppRGB
                                              : GUID_WICPixelFormat128bppRGBFloat;
  }
  image->pixels = JxlPixelFormat{channels, type, JXL_NATIVE_ENDIAN, 0};
}

// One pass of libjxl over the file's bytes, held whole: libjxl wants them
// all for the pixels anyway.
class JxlReader {
 public:
  // pixels: of the image whose pixels this reader will read, 0 for a header alone.
  explicit JxlReader(uint64_t pixels) : runner_(pixels) {}
  JxlReader(const JxlReader&) = delete;
  JxlReader& operator=(const JxlReader&) = delete;

  // Reads the stream from start, the header and the boxes up to the first frame's pixels.
  HRESULT Open(IStream* stream, uint64_t start, JxlImage* image);
  // The first frame's pixels, in the image's format, rows packed.
  HRESULT ReadPixels(const JxlImage& image, BYTE* pixels, size_t size);

 private:
  HRESULT ReadBytes(IStream* stream, uint64_t start);
  HRESULT ReadColors(const JxlBasicInfo& info, JxlImage* image);

  std::vector<uint8_t> bytes_;
  DecoderPtr decoder_;
  bool needsBuffer_ = false;  // Open stopped where libjxl asks for the pixels' buffer
  ParallelRunner runner_;
};

HRESULT JxlReader::ReadBytes(IStream* stream, uint64_t start) {
  uint64_t size = 0;
  if (HRESULT hr = StreamSize(stream, &size); FAILED(hr)) return hr;
  if (size <= start) return WINCODEC_ERR_BADHEADER;
  const uint64_t length = size - start;
  if (HRESULT hr = CheckImageMemory(length); FAILED(hr)) return hr;
  if (length > ULONG_MAX) return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  try {
    bytes_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = SeekTo(stream, start); FAILED(hr)) return hr;
  return ReadExact(stream, bytes_.data(), static_cast<ULONG>(length));
}

HRESULT JxlReader::ReadColors(const JxlBasicInfo& info, JxlImage* image) {
  // The encoding of the pixels as libjxl hands them out, which for a lossy
  // (XYB) image is the encoding the file states or else linear sRGB.
  JxlColorEncoding encoding{};
  std::optional<ColorMeaning> meaning;
  if (Jxl().JxlDecoderGetColorAsEncodedProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               &encoding) == JXL_DEC_SUCCESS) {
    meaning = MeaningOfEncoding(encoding);
  }
  ChoosePixels(info, meaning, image);
  if (meaning && meaning->IsHdr()) image->meaning = meaning;
  if (meaning) return S_OK;
  // Any other encoding, or an ICC profile, is stated by the profile.
  size_t size = 0;
  if (Jxl().JxlDecoderGetICCProfileSize(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0) {
    return S_OK;
  }
  IccProfile profile(size);
  if (Jxl().JxlDecoderGetColorAsICCProfile(decoder_.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           profile.data(), size) != JXL_DEC_SUCCESS) {
    return WINCODEC_ERR_BADHEADER;
  }
  image->profiles.push_back(std::move(profile));
  return S_OK;
}

HRESULT JxlReader::Open(IStream* stream, uint64_t start, JxlImage* image) {
  if (HRESULT hr = ReadBytes(stream, start); FAILED(hr)) return hr;
  decoder_.reset(Jxl().JxlDecoderCreate(BoundedMemory()));
  if (!decoder_) return E_OUTOFMEMORY;
  JxlDecoder* d = decoder_.get();
  if (Jxl().JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                             JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
      Jxl().JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      Jxl().JxlDecoderSetKeepOrientation(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      Jxl().JxlDecoderSetUnpremultiplyAlpha(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
      (runner_.function() &&
       Jxl().JxlDecoderSetParallelRunner(d, runner_.function(), runner_.opaque()) != JXL_DEC_SUCCESS) ||
      Jxl().JxlDecoderSetInput(d, bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS) {
    return WINCODEC_ERR_INTERNALERROR;
  }
  Jxl().JxlDecoderCloseInput(d);
  JxlBasicInfo info{};
  BoxReader boxes;
  for (;;) {
    const JxlDecoderStatus status = Jxl().JxlDecoderProcessInput(d);
    if (status == JXL_DEC_BOX) {
      boxes.Start(d);
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      boxes.Grow(d);
    } else if (status == JXL_DEC_BASIC_INFO) {
      boxes.Finish(d);
      if (Jxl().JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return WINCODEC_ERR_BADHEADER;
      if (HRESULT hr = CheckImageSize(info.xsize, info.ysize); FAILED(hr)) return hr;
      image->width = info.xsize;
      image->height = info.ysize;
      image->orientation = info.orientation >= kOrientationNormal && info.orientation <= kOrientationCount
                               ? static_cast<UINT>(info.orientation)
                               : kOrientationNormal;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      if (image->width == 0) return WINCODEC_ERR_BADHEADER;
      boxes.Finish(d);
      if (HRESULT hr = ReadColors(info, image); FAILED(hr)) return hr;
      const PixelFormatInfo* format = FindPixelFormat(image->format);
      if (!format) return WINCODEC_ERR_INTERNALERROR;
      if (HRESULT hr =
              CheckImageMemory(uint64_t{image->width} * image->height, (format->bitsPerPixel + 7) / 8);
          FAILED(hr))
        return hr;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER && image->format != GUID_WICPixelFormatDontCare) {
      // The first frame's pixels come next; the boxes up to here (libjxl
      // writes its own after the codestream's header) are the metadata.
      boxes.Finish(d, &image->metadata);
      needsBuffer_ = true;
      return S_OK;
    } else {
      // An early end, an error, or an image without the events asked for.
      return WINCODEC_ERR_BADHEADER;
    }
  }
}

HRESULT JxlReader::ReadPixels(const JxlImage& image, BYTE* pixels, size_t size) {
  JxlDecoder* d = decoder_.get();
  for (;;) {
    const JxlDecoderStatus status =
        needsBuffer_ ? JXL_DEC_NEED_IMAGE_OUT_BUFFER : Jxl().JxlDecoderProcessInput(d);
    needsBuffer_ = false;
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      size_t needed = 0;
      if (Jxl().JxlDecoderImageOutBufferSize(d, &image.pixels, &needed) != JXL_DEC_SUCCESS ||
          needed != size ||
          Jxl().JxlDecoderSetImageOutBuffer(d, &image.pixels, pixels, size) != JXL_DEC_SUCCESS) {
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

class JxlFrameDecode final : public FrameDecodeBase {
 public:
  JxlFrameDecode(ComPtr<IStream> stream, uint64_t start, const JxlImage& image)
      : stream_(std::move(stream)), start_(start), image_(image) {
    width_ = image.width;
    height_ = image.height;
    format_ = image.format;
    profiles_ = image.profiles;
    statedMeaning_ = image.meaning;
    orientation_ = image.orientation;
    metadata_ = image.metadata;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    if (pixels_.empty()) {
      if (HRESULT hr = Decode(); FAILED(hr)) return hr;
    }
    CopyRectFromImage(pixels_.data(), static_cast<UINT>(rowBytes()), bitsPerPixel(), rect, stride, buffer);
    return S_OK;
  }

 private:
  UINT bitsPerPixel() const { return FindPixelFormat(format_)->bitsPerPixel; }
  size_t rowBytes() const { return (size_t{width_} * bitsPerPixel() + 7) / 8; }
  HRESULT Decode();

  ComPtr<IStream> stream_;
  uint64_t start_;
  JxlImage image_;
  std::vector<BYTE> pixels_;  // the whole frame, once decoded
};

HRESULT JxlFrameDecode::Decode() {
  std::unique_ptr<JxlReader> reader(new (std::nothrow) JxlReader(uint64_t{width_} * height_));
  if (!reader) return E_OUTOFMEMORY;
  JxlImage again;
  if (HRESULT hr = reader->Open(stream_.get(), start_, &again); FAILED(hr)) return hr;
  // The stream changed under us.
  if (again.width != width_ || again.height != height_ || again.format != format_)
    return WINCODEC_ERR_BADIMAGE;
  std::vector<BYTE> pixels;
  try {
    pixels.resize(rowBytes() * height_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = reader->ReadPixels(image_, pixels.data(), pixels.size()); FAILED(hr)) return hr;
  pixels_ = std::move(pixels);
  return S_OK;
}

class JxlFileDecoder final : public RereadingDecoder {
 public:
  JxlFileDecoder() : RereadingDecoder(GUID_ContainerFormatJxl) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    JxlReader reader(0);
    return reader.Open(stream, start, &image_);
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    return HandOut(MakeCom<JxlFrameDecode>(stream_, start_, image_), frame);
  }

 private:
  JxlImage image_;
};

}  // namespace
}  // namespace vexmora::jxl

namespace vexmora {

HRESULT CreateJxlDecoder(IWICBitmapDecoder** decoder) {
  if (!jxl::LoadJxlLibrary()) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<jxl::JxlFileDecoder>(), decoder);
}

}  // namespace vexmora
