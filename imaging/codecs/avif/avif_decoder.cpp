// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The AVIF decoder: the file is read into memory (libavif parses boxes in
// any order) and the first image, the only one of a sequence we read, is
// decoded whole on the first request for pixels, then converted from YUV
// to 8-bit BGR(A), or 16-bit RGB(A) for deeper samples and for HDR.
// BT.2100 PQ samples keep their codes; HLG samples, which our colour
// meanings do not name, become PQ codes of the light a 1,000-nit display
// shows for them. irot and imir become the frame's orientation; the Exif
// and XMP items its metadata.
//
// References:
//   AV1 Image File Format (AVIF) 1.1: https://aomediacodec.github.io/av1-avif/
//   ISO/IEC 23008-12 (HEIF), 6.5.10 irot and 6.5.12 imir
//   ITU-R BT.2100-2, Table 5 (HLG) and its reference OOTF
//   libavif 0.11 API (avif/avif.h)

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imaging/codec_kit/frame_metadata.h"
#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codecs/avif/avif_boxes.h"
#include "imaging/codecs/avif/avif_codec.h"
#include "imaging/codecs/avif/avif_common.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/limits.h"

namespace vexmora::avif {
namespace {

using Bytes = std::vector<uint8_t>;

// A 1,000-nit display, as BT.2100's reference HLG display.
constexpr float kHlgDisplayNits = 1000.0f;
constexpr float kHlgSystemGamma = 1.2f;

// What the container and the AV1 headers say, before any pixel is decoded.
struct AvifInfo {
  UINT width = 0;
  UINT height = 0;
  UINT depth = 8;
  bool alpha = false;
  uint16_t primaries = 2;  // unspecified
  uint16_t transfer = 2;
  IccProfile icc;
  UINT orientation = kOrientationNormal;
  FrameMetadata metadata;  // the Exif and XMP items

  bool Hdr() const { return transfer == kTransferPq || transfer == kTransferHlg; }
  bool Deep() const { return depth > 8 || Hdr(); }
  GUID Format() const {
    if (Deep()) return alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB;
    return alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  }
  UINT PixelBytes() const { return (Deep() ? 2u : 1u) * (alpha ? 4u : 3u); }
};

// irot turns anticlockwise and comes before imir; our orientations turn
// clockwise, then flip.
UINT OrientationOf(const avifImage& image) {
  uint8_t transform = 0;
  if (image.transformFlags & AVIF_TRANSFORM_IROT)
    transform = static_cast<uint8_t>((4 - (image.irot.angle & 3)) & 3);
  if (image.transformFlags & AVIF_TRANSFORM_IMIR) {
    transform |= image.imir.mode == 0 ? WICBitmapTransformFlipVertical : WICBitmapTransformFlipHorizontal;
  }
  const UINT orientation = OrientationForTransform(transform);
  return orientation != 0 ? orientation : kOrientationNormal;
}

// A decoder that has parsed the file. Only the decoding one, given the
// pixels the container states, carries limits into libavif and dav1d: an
// AV1 frame larger than the container states is refused before dav1d
// allocates for it, where our own check, made on the stated size, would
// pass a tiny stated image whose payload is huge. The first parse reads
// the stated size for that check and its clearer code. libavif takes no
// pixel limit above its default.
HRESULT CreateDecoder(const Bytes& file, uint64_t statedPixels, DecoderPtr* created) {
  DecoderPtr decoder(Avif().avifDecoderCreate());
  if (!decoder) return E_OUTOFMEMORY;
  if (statedPixels != 0) {
    const ImageLimits limits = GetImageLimits();
    decoder->imageSizeLimit = static_cast<uint32_t>(
        std::min<uint64_t>({statedPixels, limits.maxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT}));
    decoder->imageDimensionLimit = limits.maxDimension;
  } else {
    decoder->imageDimensionLimit = 0;
  }
  decoder->maxThreads = LibraryThreads(statedPixels);
  // The first parse reads the metadata items, the decoding one has no use for them.
  decoder->ignoreXMP = statedPixels != 0 ? AVIF_TRUE : AVIF_FALSE;
  decoder->ignoreExif = statedPixels != 0 ? AVIF_TRUE : AVIF_FALSE;
  if (HRESULT hr = ResultToHresult(Avif().avifDecoderSetIOMemory(decoder.get(), file.data(), file.size()),
                                   WINCODEC_ERR_BADIMAGE);
      FAILED(hr))
    return hr;
  if (HRESULT hr = ResultToHresult(Avif().avifDecoderParse(decoder.get()), WINCODEC_ERR_BADIMAGE); FAILED(hr))
    return hr;
  *created = std::move(decoder);
  return S_OK;
}

// The bytes one decode holds at once: the file, the YUV and alpha planes
// (16 bits a sample beyond 8-bit depth) and our RGB(A) image.
HRESULT CheckDecodeMemory(const AvifInfo& info, uint64_t fileBytes) {
  const uint64_t pixels = uint64_t{info.width} * info.height;
  const uint64_t planeBytes = (info.depth > 8 ? 2u : 1u) * (info.alpha ? 4u : 3u);
  if (HRESULT hr = CheckImageMemory(pixels, planeBytes + info.PixelBytes()); FAILED(hr)) return hr;
  return CheckImageMemory(pixels * (planeBytes + info.PixelBytes()) + fileBytes);
}

HRESULT Describe(const avifDecoder& decoder, AvifInfo* info) {
  const avifImage& image = *decoder.image;
  info->width = image.width;
  info->height = image.height;
  if (HRESULT hr = CheckImageSize(info->width, info->height); FAILED(hr)) return hr;
  if (image.depth != 8 && image.depth != 10 && image.depth != 12) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  info->depth = image.depth;
  info->alpha = decoder.alphaPresent != AVIF_FALSE;
  info->primaries = static_cast<uint16_t>(image.colorPrimaries);
  info->transfer = static_cast<uint16_t>(image.transferCharacteristics);
  info->icc.assign(image.icc.data, image.icc.data + image.icc.size);
  info->orientation = OrientationOf(image);
  // A malformed block costs only itself.
  if (image.exif.size > 0 && FAILED(ReadExifBlock({image.exif.data, image.exif.size}, &info->metadata.exif)))
    info->metadata.exif = ExifTree{};
  info->metadata.AddXmp({image.xmp.data, image.xmp.size});
  return S_OK;
}

// BT.2100 HLG: the inverse OETF to scene light, the reference OOTF to a
// display's nits, PQ codes of those. 16-bit RGB samples, a stride apart.
// BT.2100's inverse HLG OETF for every 16-bit code, made once: the
// exponential is most of the conversion's cost.
const std::vector<float>& HlgSceneLightTable() {
  static const std::vector<float> table = [] {
    constexpr float a = 0.17883277f, b = 0.28466892f, c = 0.55991073f;
    std::vector<float> light(65536);
    for (size_t code = 0; code < light.size(); ++code) {
      const float e = static_cast<float>(code) / 65535.0f;
      light[code] = e <= 0.5f ? e * e / 3.0f : (std::exp((e - c) / a) + b) / 12.0f;
    }
    return light;
  }();
  return table;
}

void HlgToPq(BYTE* pixels, UINT width, UINT height, size_t stride, UINT channels) {
  const std::vector<float>& sceneLight = HlgSceneLightTable();
  // Flat areas repeat a pixel: its codes are converted once.
  uint16_t lastIn[3] = {0, 0, 0}, lastOut[3] = {0, 0, 0};
  bool haveLast = false;
  for (UINT y = 0; y < height; ++y) {
    BYTE* row = pixels + y * stride;
    for (UINT x = 0; x < width; ++x) {
      uint16_t s[3];
      BYTE* at = row + size_t{x} * channels * 2;
      std::memcpy(s, at, sizeof(s));
      if (!haveLast || std::memcmp(s, lastIn, sizeof(s)) != 0) {
        std::memcpy(lastIn, s, sizeof(s));
        const float light[3] = {sceneLight[s[0]], sceneLight[s[1]], sceneLight[s[2]]};
        const float luminance = 0.2627f * light[0] + 0.6780f * light[1] + 0.0593f * light[2];
        const float scale = kHlgDisplayNits * std::pow(luminance, kHlgSystemGamma - 1.0f);
        for (int i = 0; i < 3; ++i) {
          lastOut[i] = static_cast<uint16_t>(std::lround(NitsToPq(scale * light[i]) * 65535.0f));
        }
        haveLast = true;
      }
      std::memcpy(at, lastOut, sizeof(lastOut));
    }
  }
}

class AvifFrameDecode final : public FrameDecodeBase {
 public:
  AvifFrameDecode(std::shared_ptr<const Bytes> file, const AvifInfo& info)
      : file_(std::move(file)), info_(info) {
    width_ = info.width;
    height_ = info.height;
    format_ = info.Format();
    if (!info.icc.empty()) profiles_.push_back(info.icc);
    if (info.Hdr()) {
      statedMeaning_ = ColorMeaning{Transfer::Pq,
                                    info.primaries == kPrimariesBt2020 ? Primaries::Bt2020 : Primaries::Bt709,
                                    Referral::Display};
    }
    orientation_ = info.orientation;
    metadata_ = info.metadata;
  }

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    if (pixels_.empty()) {
      if (HRESULT hr = Decode(); FAILED(hr)) return hr;
    }
    const size_t pixelBytes = info_.PixelBytes();
    const size_t rowBytes = pixelBytes * width_;
    for (INT y = 0; y < rect.Height; ++y) {
      std::memcpy(buffer + size_t{stride} * static_cast<size_t>(y),
                  pixels_.data() + rowBytes * static_cast<size_t>(rect.Y + y) +
                      pixelBytes * static_cast<size_t>(rect.X),
                  pixelBytes * static_cast<size_t>(rect.Width));
    }
    return S_OK;
  }

 private:
  HRESULT Decode();

  std::shared_ptr<const Bytes> file_;
  AvifInfo info_;
  std::vector<BYTE> pixels_;
};

HRESULT AvifFrameDecode::Decode() {
  if (HRESULT hr = CheckDecodeMemory(info_, file_->size()); FAILED(hr)) return hr;
  DecoderPtr decoder;
  if (HRESULT hr = CreateDecoder(*file_, uint64_t{width_} * height_, &decoder); FAILED(hr)) return hr;
  if (HRESULT hr = ResultToHresult(Avif().avifDecoderNextImage(decoder.get()), WINCODEC_ERR_BADIMAGE);
      FAILED(hr))
    return hr;
  const avifImage& image = *decoder->image;
  // The AV1 payload disagrees with the container it came in.
  if (image.width != width_ || image.height != height_ || image.depth != info_.depth)
    return WINCODEC_ERR_BADIMAGE;
  avifRGBImage rgb;
  Avif().avifRGBImageSetDefaults(&rgb, &image);
  rgb.depth = info_.Deep() ? 16 : 8;
  rgb.format = info_.Deep() ? (info_.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB)
                            : (info_.alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR);
  rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_BEST_QUALITY;
  rgb.rowBytes = info_.PixelBytes() * width_;
  std::vector<BYTE> pixels;
  try {
    pixels.resize(size_t{rgb.rowBytes} * height_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  rgb.pixels = pixels.data();
  if (HRESULT hr = ResultToHresult(Avif().avifImageYUVToRGB(&image, &rgb), WINCODEC_ERR_BADIMAGE); FAILED(hr))
    return hr;
  if (info_.transfer == kTransferHlg)
    HlgToPq(pixels.data(), width_, height_, rgb.rowBytes, info_.alpha ? 4 : 3);
  pixels_ = std::move(pixels);
  return S_OK;
}

// What libavif's parse holds for the items and extents the file states,
// within the memory budget: an item's record with its properties, about
// 2 KiB, and an extent's 16 bytes in an array that doubles as it grows.
HRESULT CheckParseMemory(const Bytes& file) {
  constexpr uint64_t kItemBytes = 2048, kExtentBytes = 32;
  const ItemLocationCount locations = CountItemLocations(file);
  return CheckImageMemory(locations.items * kItemBytes + locations.extents * kExtentBytes);
}

// The stream from start to its end, within the memory budget.
HRESULT ReadWhole(IStream* stream, uint64_t start, Bytes* bytes) {
  uint64_t size = 0;
  if (HRESULT hr = StreamSize(stream, &size); FAILED(hr)) return hr;
  if (size <= start) return WINCODEC_ERR_BADHEADER;
  const uint64_t length = size - start;
  if (HRESULT hr = CheckImageMemory(length); FAILED(hr)) return hr;
  if (HRESULT hr = SeekTo(stream, start); FAILED(hr)) return hr;
  bytes->resize(static_cast<size_t>(length));
  constexpr size_t kChunk = size_t{1} << 30;
  for (size_t done = 0; done < bytes->size();) {
    const size_t n = std::min(kChunk, bytes->size() - done);
    if (HRESULT hr = ReadExact(stream, bytes->data() + done, static_cast<ULONG>(n)); FAILED(hr)) return hr;
    done += n;
  }
  return S_OK;
}

class AvifDecoder final : public RereadingDecoder {
 public:
  AvifDecoder() : RereadingDecoder(GUID_ContainerFormatAvif) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    auto file = std::make_shared<Bytes>();
    if (HRESULT hr = ReadWhole(stream, start, file.get()); FAILED(hr)) return hr;
    if (HRESULT hr = CheckParseMemory(*file); FAILED(hr)) return hr;
    DecoderPtr decoder;
    if (HRESULT hr = CreateDecoder(*file, 0, &decoder); FAILED(hr)) return hr;
    if (HRESULT hr = Describe(*decoder, &info_); FAILED(hr)) return hr;
    file_ = std::move(file);
    return S_OK;
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    if (HRESULT hr = CheckDecodeMemory(info_, file_->size()); FAILED(hr)) return hr;
    return HandOut(MakeCom<AvifFrameDecode>(file_, info_), frame);
  }

 private:
  std::shared_ptr<const Bytes> file_;
  AvifInfo info_;
};

}  // namespace
}  // namespace vexmora::avif

namespace vexmora {

HRESULT CreateAvifDecoder(IWICBitmapDecoder** decoder) {
  if (!avif::LoadAvifLibrary()) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<avif::AvifDecoder>(), decoder);
}

}  // namespace vexmora
