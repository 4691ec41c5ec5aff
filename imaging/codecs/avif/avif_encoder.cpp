// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The AVIF encoder: one image, held whole (AV1 codes the frame at once)
// and coded at the frame's commit. 8-bit sources become 8-bit sRGB (CICP
// 1/13/6, or their ICC profile); deeper ones 10 bits, or 12 when lossless;
// BT.2100 PQ codes at 16 bits an HDR AVIF with CICP 9/16/9 and a clli
// property of their light levels.
//
// Quality: ImageQuality q below 1 sets libaom's quantizer (0..63, both the
// least and the most it may use, for colour and alpha) to round(63 (1 - q));
// 1.0, or Lossless, codes lossless: quantizer 0, 4:4:4, identity matrix.
// Lossy images keep full chroma (4:4:4), as avifenc does by default.
// Speed 6 (of 0 slowest to 10): avifenc's default, the balance for
// batches; slower speeds take several times as long for a few percent.
//
// References:
//   AV1 Image File Format (AVIF) 1.1: https://aomediacodec.github.io/av1-avif/
//   ITU-T H.273 (coding-independent code points)
//   libavif 0.11 API (avif/avif.h)

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/avif/avif_boxes.h"
#include "imaging/codecs/avif/avif_codec.h"
#include "imaging/codecs/avif/avif_common.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/light_levels.h"
#include "imaging/pixels/limits.h"

namespace vexmora::avif {
namespace {

constexpr OptionSpec kAvifOptions[] = {
    {L"ImageQuality", VT_R4, 0.0, 1.0, 0.9},
    {L"Lossless", VT_BOOL, 0.0, 1.0, 0.0},
};

constexpr int kSpeed = 6;
constexpr int kWorstQuantizer = 63;

struct RwData {
  avifRWData data = AVIF_DATA_EMPTY;
  ~RwData() { Avif().avifRWDataFree(&data); }
};

uint16_t WholeNits(double nits) { return static_cast<uint16_t>(std::lround(std::clamp(nits, 0.0, 65535.0))); }

// The clli of 16-bit PQ samples, in whole nits, as HDR PNG's cLLi measures them.
ContentLightLevel LevelOf(const BYTE* pixels, UINT width, UINT height, size_t stride, UINT channels) {
  LightLevelMeter meter;
  meter.AddRows(pixels, height, stride, width, channels);
  const LightLevels levels = meter.Result();
  return {WholeNits(levels.maxCll), WholeNits(levels.maxFall)};
}

class AvifFrameEncode final : public FrameEncodeBase {
 public:
  explicit AvifFrameEncode(ComPtr<IStream> stream)
      : FrameEncodeBase(kAvifOptions), stream_(std::move(stream)) {}

 protected:
  // Notes whether the source's pixels are BT.2100 PQ codes.
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override;
  GUID NegotiatePixelFormat(const GUID& requested) override;
  HRESULT BeginPixels() override;
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override;
  HRESULT CommitFrame() override;
  DWORD MetadataKindsHeld() const override { return 1u << MetadataBlockExif | 1u << MetadataBlockXmp; }

 private:
  bool Deep() const { return formatInfo()->bitsPerChannel > 8; }
  bool WritesPq() const { return pq_ && Deep(); }
  void DescribeImage(avifImage* image) const;

  ComPtr<IStream> stream_;
  std::optional<ColorMeaning> pq_;  // the source's, when its samples are PQ codes
  size_t rowBytes_ = 0;
  std::vector<BYTE> pixels_;
};

class AvifEncoder final : public SingleFrameEncoder {
 public:
  AvifEncoder() : SingleFrameEncoder(AvifCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (const HRESULT hr = CreateOptionBag(kAvifOptions, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<AvifFrameEncode>(stream_);
    return S_OK;
  }
};

HRESULT AvifFrameEncode::WriteSource(IWICBitmapSource* source, WICRect* rect) {
  ColorMeaning meaning;
  if (rowsWritten() == 0) {
    pq_.reset();
    if (source && SUCCEEDED(ColorMeaningOfSource(source, &meaning)) && meaning.transfer == Transfer::Pq)
      pq_ = meaning;
  }
  return FrameEncodeBase::WriteSource(source, rect);
}

GUID AvifFrameEncode::NegotiatePixelFormat(const GUID& requested) {
  const PixelFormatInfo* info = FindPixelFormat(requested);
  const bool deep = info && info->bitsPerChannel > 8;
  const bool alpha = !info || info->HasAlpha();
  if (deep) return alpha ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat48bppRGB;
  return alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
}

HRESULT AvifFrameEncode::BeginPixels() {
  rowBytes_ = RowBytes(*formatInfo(), width());
  // Our RGB(A), libavif's YUV(A) planes at up to 16 bits and what libaom holds of them.
  if (HRESULT hr = CheckImageMemory(uint64_t{width()} * height(), 3 * formatInfo()->bitsPerPixel / 8 + 8);
      FAILED(hr))
    return hr;
  try {
    pixels_.resize(rowBytes_ * height());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT AvifFrameEncode::WriteRows(const BYTE* rows, UINT lineCount, UINT stride) {
  for (UINT y = 0; y < lineCount; ++y) {
    std::memcpy(pixels_.data() + (rowsWritten() + y) * rowBytes_, rows + size_t{y} * stride, rowBytes_);
  }
  return S_OK;
}

// CICP, profile and YUV layout of the image to code.
void AvifFrameEncode::DescribeImage(avifImage* image) const {
  image->yuvRange = AVIF_RANGE_FULL;
  if (WritesPq()) {
    image->colorPrimaries = pq_->primaries == Primaries::Bt2020 ? kPrimariesBt2020 : kPrimariesBt709;
    image->transferCharacteristics = kTransferPq;
    image->matrixCoefficients = kMatrixBt2020Ncl;
  } else if (!profiles().empty()) {
    // The profile says what the samples mean; CICP only how YUV codes them.
    image->colorPrimaries = AVIF_COLOR_PRIMARIES_UNSPECIFIED;
    image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED;
    image->matrixCoefficients = kMatrixBt601;
    Avif().avifImageSetProfileICC(image, profiles().front().data(), profiles().front().size());
  } else {
    image->colorPrimaries = kPrimariesBt709;
    image->transferCharacteristics = kTransferSrgb;
    image->matrixCoefficients = kMatrixBt601;
  }
  if (LosslessAsked()) image->matrixCoefficients = kMatrixIdentity;
  ExifTree exif = metadata().exif;
  if (!exif.empty()) {
    exif.SetPixelDimensions(width(), height());
    exif.primary.Remove(exif_tag::kOrientation);  // the pixels come upright: no irot or imir
    const std::vector<BYTE> block = WriteExifBlock(exif);
    Avif().avifImageSetMetadataExif(image, block.data(), block.size());
  }
  if (!metadata().xmp.empty())
    Avif().avifImageSetMetadataXMP(image, metadata().xmp.data(), metadata().xmp.size());
}

HRESULT AvifFrameEncode::CommitFrame() {
  const bool lossless = LosslessAsked();
  const uint32_t depth = Deep() ? (lossless ? 12 : 10) : 8;
  ImagePtr image(Avif().avifImageCreate(width(), height(), depth, AVIF_PIXEL_FORMAT_YUV444));
  if (!image) return E_OUTOFMEMORY;
  DescribeImage(image.get());

  avifRGBImage rgb;
  Avif().avifRGBImageSetDefaults(&rgb, image.get());
  const bool alpha = formatInfo()->HasAlpha();
  rgb.depth = Deep() ? 16 : 8;
  rgb.format = Deep() ? (alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB)
                      : (alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR);
  rgb.pixels = pixels_.data();
  rgb.rowBytes = static_cast<uint32_t>(rowBytes_);
  if (HRESULT hr = ResultToHresult(Avif().avifImageRGBToYUV(image.get(), &rgb), WINCODEC_ERR_INTERNALERROR);
      FAILED(hr))
    return hr;
  std::optional<ContentLightLevel> level;
  if (WritesPq()) level = LevelOf(pixels_.data(), width(), height(), rowBytes_, formatInfo()->ChannelCount());
  pixels_ = {};

  EncoderPtr encoder(Avif().avifEncoderCreate());
  if (!encoder) return E_OUTOFMEMORY;
  encoder->maxThreads = LibraryThreads(uint64_t{width()} * height());
  encoder->speed = kSpeed;
  const int quantizer =
      lossless ? 0
               : static_cast<int>(std::lround(kWorstQuantizer * (1.0 - options().Number(L"ImageQuality"))));
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
  RwData output;
  if (HRESULT hr = ResultToHresult(Avif().avifEncoderWrite(encoder.get(), image.get(), &output.data),
                                   WINCODEC_ERR_INTERNALERROR);
      FAILED(hr))
    return hr;
  if (!level) return WriteAll(stream_.get(), output.data.data, output.data.size);
  std::vector<uint8_t> file;
  try {
    file.assign(output.data.data, output.data.data + output.data.size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (HRESULT hr = AddContentLightLevel(*level, &file); FAILED(hr)) return hr;
  return WriteAll(stream_.get(), file.data(), file.size());
}

}  // namespace
}  // namespace vexmora::avif

namespace vexmora {

HRESULT CreateAvifEncoder(IWICBitmapEncoder** encoder) {
  if (!avif::LoadAvifLibrary()) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<avif::AvifEncoder>(), encoder);
}

}  // namespace vexmora
