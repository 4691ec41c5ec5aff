// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG XL encoder: one frame, held until the commit (libjxl takes a
// frame whole) and encoded there. SDR is 8- or 16-bit with the frame's ICC
// profile, or sRGB; BT.2100 PQ codes at 16 bits are written as PQ with
// their primaries; float is linear light. ImageQuality maps to libjxl's
// distance as its later releases map cjxl's quality (see Distance); 1.0 or
// Lossless is lossless, the pixels kept in their own colour space. A JPEG
// frame handed over itself (nothing scaled, converted or turned on the
// way) is recompressed losslessly from its own coding instead: smaller
// than its pixels, and djxl rebuilds the very JPEG file from it.
//
// References:
//   libjxl 0.7 encode.h: https://libjxl.readthedocs.io/en/latest/api_encoder.html

#include <jxl/encode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxl/jxl_common.h"
#include "imaging/com/coded_frame.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jxl {
namespace {

constexpr OptionSpec kJxlOptions[] = {
    {L"ImageQuality", VT_R4, 0.0, 1.0, 0.9},
    {L"Lossless", VT_BOOL, 0.0, 1.0, 0.0},
};

// libjxl's effort 1 (fastest) to 9: its own default of 7 costs seconds a
// photo; 5 keeps a batch moving at little loss of size.
constexpr int64_t kEffort = 5;
constexpr float kMostDistance = 25.0f;
constexpr size_t kOutputChunk = 1u << 16;

// The formats written as they are: libjxl's layout and ours agree.
struct JxlFormat {
  const GUID* guid;
  uint32_t channels;  // in memory; 128bppRGBFloat's pad is dropped on the way in
  JxlDataType type;
  bool alpha;
};

constexpr JxlFormat kFormats[] = {
    {&GUID_WICPixelFormat8bppGray, 1, JXL_TYPE_UINT8, false},
    {&GUID_WICPixelFormat16bppGray, 1, JXL_TYPE_UINT16, false},
    {&GUID_WICPixelFormat32bppGrayFloat, 1, JXL_TYPE_FLOAT, false},
    {&GUID_WICPixelFormat24bppRGB, 3, JXL_TYPE_UINT8, false},
    {&GUID_WICPixelFormat32bppRGBA, 4, JXL_TYPE_UINT8, true},
    {&GUID_WICPixelFormat48bppRGB, 3, JXL_TYPE_UINT16, false},
    {&GUID_WICPixelFormat64bppRGBA, 4, JXL_TYPE_UINT16, true},
    {&GUID_WICPixelFormat128bppRGBFloat, 3, JXL_TYPE_FLOAT, false},
    {&GUID_WICPixelFormat128bppRGBAFloat, 4, JXL_TYPE_FLOAT, true},
};

const JxlFormat* FindJxlFormat(const GUID& guid) {
  for (const JxlFormat& f : kFormats) {
    if (*f.guid == guid) return &f;
  }
  return nullptr;
}

uint32_t SampleBytes(JxlDataType type) {
  return type == JXL_TYPE_UINT8 ? 1u : (type == JXL_TYPE_UINT16 ? 2u : 4u);
}

// Quality q = 100 x ImageQuality to distance: the curve of libjxl's later
// JxlEncoderDistanceFromQuality (0.7 lacks it), scaled so that our quality
// means what it does for our other encoders. At 0.8 of it, quality 0.4
// gives photographs our JPEG's fidelity (within 1 dB, in smaller files).
// PQ codes are coded in their own space, where a distance costs more
// fidelity: at 0.3 of it, quality 0.9 keeps HDR captures above 45 dB, as
// AVIF does (both measured on the corpus).
float Distance(double quality, bool pqCodes) {
  const double q = std::clamp(quality, 0.0, 1.0) * 100.0;
  const double curve = q >= 30 ? 0.1 + (100 - q) * 0.09 : 6.4 + std::pow(2.5, (30 - q) / 5.0) / 6.25;
  const double d = curve * (pqCodes ? 0.3 : 0.8);
  return static_cast<float>(std::min(d, double{kMostDistance}));
}

// Whether the source's 8-bit gray or colour samples are written as they
// are (its BGR order is only a layout); CMYK, or samples made deeper, are not
// the JPEG's own.
bool KeepsJpegSamples(IWICBitmapSource* source, const GUID& written) {
  GUID read = GUID_NULL;
  if (FAILED(source->GetPixelFormat(&read))) return false;
  if (read == GUID_WICPixelFormat8bppGray) return written == GUID_WICPixelFormat8bppGray;
  return (read == GUID_WICPixelFormat24bppBGR || read == GUID_WICPixelFormat24bppRGB) &&
         written == GUID_WICPixelFormat24bppRGB;
}

// Drops from the JPEG, before its scan, the segments a pixel encode would
// not carry either (a comment, IPTC, any application segment but JFIF,
// EXIF, XMP, ICC and Adobe's colour transform): recompression keeps every
// segment it is given, so these would outlive a policy that strips
// metadata. The coded data stays as it is. False when the segments do not
// lead to a scan.
bool DropUncarriedMarkers(std::vector<BYTE>* jpeg) {
  const std::vector<BYTE>& b = *jpeg;
  // An application segment or comment that is none of the carried ones.
  const auto uncarried = [](BYTE marker, std::string_view body) {
    if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE) return false;
    return !(marker == 0xE0 ||
             (marker == 0xE1 && (body.starts_with(std::string_view("Exif\0\0", 6)) ||
                                 body.starts_with(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)))) ||
             (marker == 0xE2 && body.starts_with(std::string_view("ICC_PROFILE\0", 12))) ||
             (marker == 0xEE && body.starts_with("Adobe")));
  };
  std::vector<BYTE> kept(b.begin(),
                         b.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, b.size())));  // SOI
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return false;
    const BYTE marker = b[at + 1];
    if (marker == 0xDA) {  // the scan: the rest is coded data and what follows it
      kept.insert(kept.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
      jpeg->swap(kept);
      return true;
    }
    if (marker == 0xFF) {  // a fill byte
      kept.push_back(0xFF);
      ++at;
      continue;
    }
    size_t next = at + 2;
    std::string_view body;
    if (marker != 0x01 && (marker < 0xD0 || marker > 0xD7)) {
      const size_t length = size_t{b[at + 2]} << 8 | b[at + 3];
      if (length < 2 || at + 2 + length > b.size()) return false;
      next = at + 2 + length;
      body = {reinterpret_cast<const char*>(b.data() + at + 4), length - 2};
    }
    if (!uncarried(marker, body))
      kept.insert(kept.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(next));
    at = next;
  }
  return false;
}

// A frame's settings at our effort; null when libjxl refuses them.
JxlEncoderFrameSettings* CreateFrameSettings(JxlEncoder* encoder) {
  JxlEncoderFrameSettings* settings = Jxl().JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (!settings || Jxl().JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, kEffort) !=
                       JXL_ENC_SUCCESS)
    return nullptr;
  return settings;
}

class JxlFrameEncode final : public FrameEncodeBase {
 public:
  explicit JxlFrameEncode(ComPtr<IStream> stream)
      : FrameEncodeBase(kJxlOptions), stream_(std::move(stream)) {}

 protected:
  // Notes what the source's samples mean as light.
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override;
  GUID NegotiatePixelFormat(const GUID& requested) override;
  HRESULT BeginPixels() override;
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override;
  HRESULT CommitFrame() override;
  DWORD MetadataKindsHeld() const override { return 1u << MetadataBlockExif | 1u << MetadataBlockXmp; }

 private:
  void KeepCodedJpeg(IWICBitmapSource* source);
  bool MetadataIsAsRead(IWICBitmapSource* source) const;
  HRESULT SetColors(JxlEncoder* encoder) const;
  HRESULT AddMetadataBoxes(JxlEncoder* encoder) const;
  HRESULT AddPixels(JxlEncoder* encoder) const;
  HRESULT AddJpeg(JxlEncoder* encoder) const;
  HRESULT Encode(bool fromJpeg, std::vector<uint8_t>* out) const;

  ComPtr<IStream> stream_;
  ColorMeaning meaning_ = kSrgbMeaning;
  const JxlFormat* jxlFormat_ = nullptr;
  size_t rowBytes_ = 0;
  std::vector<BYTE> image_;  // the whole frame, rows packed in libjxl's layout
  std::vector<BYTE> jpeg_;   // the source's JPEG file, when it is recompressed
};

class JxlFileEncoder final : public SingleFrameEncoder {
 public:
  JxlFileEncoder() : SingleFrameEncoder(JxlCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (const HRESULT hr = CreateOptionBag(kJxlOptions, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<JxlFrameEncode>(stream_);
    return S_OK;
  }
};

HRESULT JxlFrameEncode::WriteSource(IWICBitmapSource* source, WICRect* rect) {
  const bool first = rowsWritten() == 0;
  if (first && source && FAILED(ColorMeaningOfSource(source, &meaning_))) meaning_ = kSrgbMeaning;
  // The pixels are kept too: libjxl may refuse the JPEG.
  const HRESULT hr = FrameEncodeBase::WriteSource(source, rect);
  UINT sourceWidth = 0, sourceHeight = 0;
  if (SUCCEEDED(hr) && source && first && rowsWritten() == height() &&
      SUCCEEDED(source->GetSize(&sourceWidth, &sourceHeight)) && sourceWidth == width() &&
      sourceHeight == height()) {
    KeepCodedJpeg(source);
  }
  return hr;
}

// Only the whole of a JPEG frame that answers for its own bytes, written
// losslessly, and only when the metadata this frame was given is the
// frame's own as read: the JPEG's markers go along whole, so a policy that
// left some out (no GPS, stripped) keeps the pixel path, and those no
// pixel encode carries are dropped.
void JxlFrameEncode::KeepCodedJpeg(IWICBitmapSource* source) {
  if (!LosslessAsked() || !KeepsJpegSamples(source, format())) return;
  ComPtr<ICodedFrameSource> coded;
  ComPtr<IWICBitmapSource>::Share(source).As(coded);
  GUID container = GUID_NULL;
  if (!coded || FAILED(coded->GetCodedFormat(&container)) || container != GUID_ContainerFormatJpeg) return;
  if (!MetadataIsAsRead(source)) return;
  UINT size = 0;
  if (FAILED(coded->GetCodedBytes(0, nullptr, &size)) || size == 0) return;
  try {
    jpeg_.resize(size);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (FAILED(coded->GetCodedBytes(size, jpeg_.data(), &size)) || size != jpeg_.size() ||
      !DropUncarriedMarkers(&jpeg_))
    jpeg_.clear();
}

bool JxlFrameEncode::MetadataIsAsRead(IWICBitmapSource* source) const {
  ComPtr<IMetadataBlockSource> blocks;
  ComPtr<IWICBitmapSource>::Share(source).As(blocks);
  for (const MetadataBlockKind kind : {MetadataBlockExif, MetadataBlockXmp}) {
    std::vector<BYTE> given;
    if (FAILED(MetadataBlockOf(metadata(), kind, MetadataBlockAsRead, &given))) return false;
    std::vector<BYTE> read;
    UINT size = 0;
    if (blocks && SUCCEEDED(blocks->GetMetadataBlock(kind, MetadataBlockAsRead, 0, nullptr, &size)) && size) {
      read.resize(size);
      if (FAILED(blocks->GetMetadataBlock(kind, MetadataBlockAsRead, size, read.data(), &size))) return false;
      read.resize(size);
    }
    if (given != read) return false;
  }
  return true;
}

GUID JxlFrameEncode::NegotiatePixelFormat(const GUID& requested) {
  if (FindJxlFormat(requested)) return requested;
  const PixelFormatInfo* info = FindPixelFormat(requested);
  if (!info) return GUID_WICPixelFormat32bppRGBA;
  const bool linear = info->IsHdr();
  const bool deep = info->bitsPerChannel > 8;
  if (info->ChannelCount() == 1 && info->channels[0] == 'K') {
    return linear ? GUID_WICPixelFormat32bppGrayFloat
                  : (deep ? GUID_WICPixelFormat16bppGray : GUID_WICPixelFormat8bppGray);
  }
  if (info->HasAlpha()) {
    return linear ? GUID_WICPixelFormat128bppRGBAFloat
                  : (deep ? GUID_WICPixelFormat64bppRGBA : GUID_WICPixelFormat32bppRGBA);
  }
  return linear ? GUID_WICPixelFormat128bppRGBFloat
                : (deep ? GUID_WICPixelFormat48bppRGB : GUID_WICPixelFormat24bppRGB);
}

HRESULT JxlFrameEncode::BeginPixels() {
  jxlFormat_ = FindJxlFormat(format());
  if (!jxlFormat_) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  rowBytes_ = size_t{width()} * jxlFormat_->channels * SampleBytes(jxlFormat_->type);
  if (HRESULT hr = CheckImageMemory(rowBytes_, height()); FAILED(hr)) return hr;
  try {
    image_.resize(rowBytes_ * height());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT JxlFrameEncode::WriteRows(const BYTE* rows, UINT lineCount, UINT stride) {
  const bool padded = format() == GUID_WICPixelFormat128bppRGBFloat;
  for (UINT y = 0; y < lineCount; ++y) {
    const BYTE* from = rows + size_t{y} * stride;
    BYTE* to = image_.data() + (size_t{rowsWritten()} + y) * rowBytes_;
    if (!padded) {
      std::memcpy(to, from, rowBytes_);
      continue;
    }
    for (UINT x = 0; x < width(); ++x) std::memcpy(to + size_t{x} * 12, from + size_t{x} * 16, 12);
  }
  return S_OK;
}

HRESULT JxlFrameEncode::SetColors(JxlEncoder* encoder) const {
  const bool gray = jxlFormat_->channels == 1;
  const bool hdrSamples = (meaning_.transfer == Transfer::Pq && jxlFormat_->type == JXL_TYPE_UINT16) ||
                          jxlFormat_->type == JXL_TYPE_FLOAT;
  if (hdrSamples && !gray) {
    // Float samples are linear light whatever the source said of its own.
    ColorMeaning written = meaning_;
    if (jxlFormat_->type == JXL_TYPE_FLOAT) written.transfer = Transfer::Linear;
    const JxlColorEncoding encoding = EncodingOfMeaning(written);
    return Jxl().JxlEncoderSetColorEncoding(encoder, &encoding) == JXL_ENC_SUCCESS
               ? S_OK
               : WINCODEC_ERR_INTERNALERROR;
  }
  if (!profiles().empty()) {
    const IccProfile& icc = profiles().front();
    if (Jxl().JxlEncoderSetICCProfile(encoder, icc.data(), icc.size()) == JXL_ENC_SUCCESS) return S_OK;
    // A profile libjxl refuses (or of the wrong colour space) is left out: the samples are taken as sRGB.
  }
  JxlColorEncoding encoding{};
  if (jxlFormat_->type == JXL_TYPE_FLOAT) {
    Jxl().JxlColorEncodingSetToLinearSRGB(&encoding, gray ? JXL_TRUE : JXL_FALSE);
  } else {
    Jxl().JxlColorEncodingSetToSRGB(&encoding, gray ? JXL_TRUE : JXL_FALSE);
  }
  return Jxl().JxlEncoderSetColorEncoding(encoder, &encoding) == JXL_ENC_SUCCESS ? S_OK
                                                                                 : WINCODEC_ERR_INTERNALERROR;
}

// EXIF in an Exif box (its first four bytes the TIFF header's offset
// after them), XMP in an xml box, both ahead of the codestream, uncompressed
// for readers without brotli.
HRESULT JxlFrameEncode::AddMetadataBoxes(JxlEncoder* encoder) const {
  ExifTree exif = metadata().exif;
  std::vector<BYTE> exifBox;
  if (!exif.empty()) {
    exif.SetPixelDimensions(width(), height());
    exif.primary.Remove(exif_tag::kOrientation);  // the pixels come upright
    exifBox = {0, 0, 0, 0};
    const std::vector<BYTE> tiff = WriteExifBlock(exif);
    exifBox.insert(exifBox.end(), tiff.begin(), tiff.end());
  }
  const std::vector<BYTE>& xmp = metadata().xmp;
  if (exifBox.empty() && xmp.empty()) return S_OK;
  if (Jxl().JxlEncoderUseBoxes(encoder) != JXL_ENC_SUCCESS) return WINCODEC_ERR_INTERNALERROR;
  if (!exifBox.empty() &&
      Jxl().JxlEncoderAddBox(encoder, "Exif", exifBox.data(), exifBox.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
    return WINCODEC_ERR_INTERNALERROR;
  if (!xmp.empty() &&
      Jxl().JxlEncoderAddBox(encoder, "xml ", xmp.data(), xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
    return WINCODEC_ERR_INTERNALERROR;
  Jxl().JxlEncoderCloseBoxes(encoder);
  return S_OK;
}

HRESULT JxlFrameEncode::AddPixels(JxlEncoder* e) const {
  const bool lossless = LosslessAsked();
  const bool pq = meaning_.transfer == Transfer::Pq && jxlFormat_->type == JXL_TYPE_UINT16;

  JxlBasicInfo info;
  Jxl().JxlEncoderInitBasicInfo(&info);
  info.xsize = width();
  info.ysize = height();
  info.bits_per_sample = SampleBytes(jxlFormat_->type) * 8;
  info.exponent_bits_per_sample = jxlFormat_->type == JXL_TYPE_FLOAT ? 8 : 0;
  info.num_color_channels = jxlFormat_->channels == 1 ? 1 : 3;
  info.num_extra_channels = jxlFormat_->alpha ? 1 : 0;
  info.alpha_bits = jxlFormat_->alpha ? info.bits_per_sample : 0;
  info.alpha_exponent_bits = jxlFormat_->alpha ? info.exponent_bits_per_sample : 0;
  // PQ codes are coded as they are rather than in XYB: at equal size they
  // come back 3 to 8 dB closer (measured on the corpus's HDR captures).
  info.uses_original_profile = lossless || pq ? JXL_TRUE : JXL_FALSE;
  if (pq) info.intensity_target = kPqPeakNits;
  if (Jxl().JxlEncoderSetBasicInfo(e, &info) != JXL_ENC_SUCCESS) return WINCODEC_ERR_INTERNALERROR;
  if (HRESULT hr = SetColors(e); FAILED(hr)) return hr;
  if (HRESULT hr = AddMetadataBoxes(e); FAILED(hr)) return hr;

  JxlEncoderFrameSettings* settings = CreateFrameSettings(e);
  if (!settings) return WINCODEC_ERR_INTERNALERROR;
  const JxlEncoderStatus quality =
      lossless ? Jxl().JxlEncoderSetFrameLossless(settings, JXL_TRUE)
               : Jxl().JxlEncoderSetFrameDistance(settings, Distance(options().Number(L"ImageQuality"), pq));
  if (quality != JXL_ENC_SUCCESS) return WINCODEC_ERR_INTERNALERROR;
  const JxlPixelFormat pixels{jxlFormat_->channels, jxlFormat_->type, JXL_NATIVE_ENDIAN, 0};
  return Jxl().JxlEncoderAddImageFrame(settings, &pixels, image_.data(), image_.size()) == JXL_ENC_SUCCESS
             ? S_OK
             : WINCODEC_ERR_INTERNALERROR;
}

// libjxl takes the size, colours and metadata from the JPEG itself: its
// EXIF and XMP become the file's boxes, and the reconstruction data points
// at them, so none of ours are added.
HRESULT JxlFrameEncode::AddJpeg(JxlEncoder* e) const {
  if (Jxl().JxlEncoderStoreJPEGMetadata(e, JXL_TRUE) != JXL_ENC_SUCCESS) return WINCODEC_ERR_INTERNALERROR;
  JxlEncoderFrameSettings* settings = CreateFrameSettings(e);
  if (!settings) return WINCODEC_ERR_INTERNALERROR;
  return Jxl().JxlEncoderAddJPEGFrame(settings, jpeg_.data(), jpeg_.size()) == JXL_ENC_SUCCESS
             ? S_OK
             : WINCODEC_ERR_INTERNALERROR;
}

HRESULT JxlFrameEncode::Encode(bool fromJpeg, std::vector<uint8_t>* out) const {
  EncoderPtr encoder(Jxl().JxlEncoderCreate(BoundedMemory()));
  if (!encoder) return E_OUTOFMEMORY;
  JxlEncoder* e = encoder.get();
  const CoreLease cores = CoresForPixels(uint64_t{width()} * height());
  ParallelRunner runner(ThreadsOnCores(cores));
  if (runner.function() &&
      Jxl().JxlEncoderSetParallelRunner(e, runner.function(), runner.opaque()) != JXL_ENC_SUCCESS)
    return WINCODEC_ERR_INTERNALERROR;
  if (HRESULT hr = fromJpeg ? AddJpeg(e) : AddPixels(e); FAILED(hr)) return hr;
  Jxl().JxlEncoderCloseInput(e);

  size_t used = 0;
  for (;;) {
    try {
      out->resize(used + kOutputChunk);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    uint8_t* next = out->data() + used;
    size_t avail = kOutputChunk;
    const JxlEncoderStatus status = Jxl().JxlEncoderProcessOutput(e, &next, &avail);
    used = static_cast<size_t>(next - out->data());
    if (status == JXL_ENC_SUCCESS) break;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) {
      return Jxl().JxlEncoderGetError(e) == JXL_ENC_ERR_OOM ? E_OUTOFMEMORY : WINCODEC_ERR_INTERNALERROR;
    }
  }
  out->resize(used);
  return S_OK;
}

HRESULT JxlFrameEncode::CommitFrame() {
  std::vector<uint8_t> bytes;
  // A JPEG libjxl refuses (arithmetic coding, some progressive ones) is
  // written from its pixels instead.
  HRESULT hr = jpeg_.empty() ? E_FAIL : Encode(true, &bytes);
  if (FAILED(hr)) {
    bytes.clear();
    hr = Encode(false, &bytes);
  }
  if (FAILED(hr)) return hr;
  image_ = {};
  jpeg_ = {};
  return WriteAll(stream_.get(), bytes.data(), bytes.size());
}

}  // namespace
}  // namespace vexmora::jxl

namespace vexmora {

HRESULT CreateJxlEncoder(IWICBitmapEncoder** encoder) {
  if (!jxl::LoadJxlLibrary()) return WINCODEC_ERR_COMPONENTNOTFOUND;
  return HandOut(MakeCom<jxl::JxlFileEncoder>(), encoder);
}

}  // namespace vexmora
