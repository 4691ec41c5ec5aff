// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The TIFF encoder: one directory per committed frame, written strip by
// strip as rows arrive (TiffStripWriter), so memory stays within a few
// strips whatever the height.
//
// References: TIFF Revision 6.0, sections 3 (RowsPerStrip), 9 (PackBits),
// 13 (LZW), 14 (Predictor) and 18 (ExtraSamples); Adobe TIFF Technical Note 3
// (floating-point predictor); Adobe Photoshop TIFF Technical Notes (Deflate,
// compression 8); ICC.1:2010 Annex B.4.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codec_kit/encoder_base.h"
#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codec_kit/frame_encode_base.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/codecs/tiff/tiff_common.h"
#include "imaging/codecs/tiff/tiff_strip_writer.h"
#include "imaging/com/orientation.h"
#include "imaging/io/stream.h"

namespace vexmora::tiff {
namespace {

const OptionSpec kTiffOptions[] = {
    // Deflate's effort: 0.0 fastest (level 1) to 1.0 smallest (level 9); 0.625 is level 6.
    {L"CompressionQuality", VT_R4, 0.0, 1.0, 0.625},
    {L"TiffCompressionMethod", VT_UI1, TiffCompressionDefault, TiffCompressionPackBits,
     TiffCompressionDefault},
    // How the written pixels are to be shown (rotation, then 0x8 and 0x10 flips), as the Orientation tag.
    {L"BitmapTransform", VT_UI1, 0, 0x1F, 0},
};

// About this much uncompressed data per strip.
constexpr uint64_t kStripBytes = 64 << 10;
// A smaller image is cut into this many strips, each at least
// kSmallestStripBytes, so that the cores share its Deflate work and the
// last strip, packed after the last row came, is short: on 400 x 400
// photographs the wait at the end drops from 3 ms to 1 ms for 1 % more bytes.
constexpr uint64_t kFewestStrips = 24;
constexpr uint64_t kSmallestStripBytes = 16 << 10;
// First frames this large (uncompressed) go into a BigTIFF, as classic TIFF offsets end at 4 GiB.
constexpr uint64_t kBigTiffBytes = uint64_t{2} << 30;

// The file being written, shared by the encoder and the frame it has open.
struct TiffSink {
  ComPtr<IStream> stream;
  std::unique_ptr<TiffHandle> handle;  // opened by the first frame that writes
  bool frameOpen = false;
  bool broken = false;  // a frame began its directory and was abandoned
  UINT framesWritten = 0;
};

uint16_t CompressionOf(uint8_t method) {
  switch (method) {
    case TiffCompressionNone:
      return COMPRESSION_NONE;
    case TiffCompressionLzw:
      return COMPRESSION_LZW;
    case TiffCompressionPackBits:
      return COMPRESSION_PACKBITS;
    default:
      return COMPRESSION_ADOBE_DEFLATE;
  }
}

// libdeflate's levels 1 to 9, as zlib's were: on photographs each makes a
// file as small as zlib's level did, at 40 to 55 % of its CPU (at 0.5, level
// 5). Level 4 would save a fifth of that for 1.5 % more bytes; 10 to 12
// search several times longer for a few per cent.
int DeflateLevel(double quality) { return 1 + static_cast<int>(std::lround(quality * 8)); }

uint32_t RowsPerStrip(UINT rowBytes, UINT height) {
  const uint64_t row = std::max<UINT>(rowBytes, 1);
  const uint64_t spread =
      std::max<uint64_t>((height + kFewestStrips - 1) / kFewestStrips, kSmallestStripBytes / row);
  return static_cast<uint32_t>(std::clamp<uint64_t>(std::min(kStripBytes / row, spread), 1, height));
}

uint16_t PredictorFor(const TiffPixelLayout& layout) {
  if (layout.sampleFormat == SAMPLEFORMAT_IEEEFP) return PREDICTOR_FLOATINGPOINT;
  if (layout.color != TiffColor::Palette && layout.bitsPerSample >= 8) return PREDICTOR_HORIZONTAL;
  return PREDICTOR_NONE;
}

class TiffFrameEncode final : public FrameEncodeBase {
 public:
  explicit TiffFrameEncode(std::shared_ptr<TiffSink> sink)
      : FrameEncodeBase(kTiffOptions), sink_(std::move(sink)) {}

  ~TiffFrameEncode() override {
    if (committed_) return;
    sink_->frameOpen = false;
    if (began_) sink_->broken = true;
  }

 protected:
  GUID NegotiatePixelFormat(const GUID& requested) override {
    if (FindTiffLayout(requested)) return requested;
    const PixelFormatInfo* info = FindPixelFormat(requested);
    if (!info) return GUID_WICPixelFormat32bppRGBA;
    const TiffColor color = std::strchr(info->channels, 'C') ? TiffColor::Cmyk
                            : info->channels[0] == 'K'       ? TiffColor::Gray
                                                             : TiffColor::Rgb;
    const TiffAlpha alpha = !info->HasAlpha()     ? TiffAlpha::None
                            : info->premultiplied ? TiffAlpha::Premultiplied
                                                  : TiffAlpha::Straight;
    // Fixed point and shared-exponent formats keep their range only as floats.
    const bool isFloat = info->IsHdr() || std::strchr(info->channels, 'E') != nullptr;
    const unsigned bits = info->sample == SampleType::Half ? 16 : isFloat ? 32 : info->bitsPerChannel;
    const TiffPixelLayout* layout = NearestTiffLayout(color, alpha, isFloat, bits);
    return layout ? layout->format : GUID_WICPixelFormat32bppRGBA;
  }

  HRESULT BeginPixels() override { return WriteTags(); }

  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override {
    if (HRESULT hr = strips_->WriteRows(rows, lineCount, stride); FAILED(hr)) return hr;
    return sink_->handle->StreamFailure();
  }

  DWORD MetadataKindsHeld() const override { return kAllMetadataKinds; }

  HRESULT CommitFrame() override {
    if (HRESULT hr = strips_->Finish(); FAILED(hr)) return hr;
    if (HRESULT hr = WriteExifDirectories(sink_->handle->tif()); FAILED(hr)) return hr;
    if (!TIFFWriteDirectory(sink_->handle->tif()) || FAILED(sink_->handle->StreamFailure())) {
      return sink_->handle->Failure(WINCODEC_ERR_STREAMWRITE);
    }
    committed_ = true;
    sink_->frameOpen = false;
    ++sink_->framesWritten;
    return S_OK;
  }

 private:
  // A value that is no transform is written as stored.
  uint16_t OrientationTag() const {
    const UINT orientation =
        OrientationForTransform(static_cast<uint8_t>(options().Number(L"BitmapTransform")));
    return static_cast<uint16_t>(orientation != 0 ? orientation : ORIENTATION_TOPLEFT);
  }

  HRESULT WriteTags() {
    const TiffPixelLayout* layout = FindTiffLayout(format());
    if (!layout) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    // TIFF has no container palette: an indexed frame brings its own.
    if (layout->color == TiffColor::Palette && palette().empty()) return WINCODEC_ERR_PALETTEUNAVAILABLE;
    rowBytes_ = RowBytes(*formatInfo(), width());
    if (!sink_->handle) {
      const char* mode = uint64_t{rowBytes_} * height() >= kBigTiffBytes ? "w8" : "w";
      if (HRESULT hr = TiffHandle::Open(sink_->stream.get(), mode, &sink_->handle); FAILED(hr)) return hr;
    }
    began_ = true;
    TIFF* tif = sink_->handle->tif();
    const uint16_t compression =
        CompressionOf(static_cast<uint8_t>(options().Number(L"TiffCompressionMethod")));
    const uint32_t rowsPerStrip = RowsPerStrip(rowBytes_, height());
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t{width()}) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t{height()}) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout->bitsPerSample) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout->SamplesPerPixel()) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout->sampleFormat) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout->Photometric()) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, OrientationTag()) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpiX())) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpiY())) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (ok && layout->alpha != TiffAlpha::None) {
      const uint16_t extra =
          layout->alpha == TiffAlpha::Premultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
      ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (ok && layout->color == TiffColor::Cmyk) ok = TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TiffStripPacking packing;
    packing.deflate = compression == COMPRESSION_ADOBE_DEFLATE;
    packing.bitsPerSample = layout->bitsPerSample;
    packing.samplesPerPixel = layout->SamplesPerPixel();
    packing.level = DeflateLevel(options().Number(L"CompressionQuality"));
    packing.rowBytes = rowBytes_;
    if (ok && (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW)) {
      ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PredictorFor(*layout));
      if (packing.deflate) packing.predictor = PredictorFor(*layout);
    }
    if (ok && !profiles().empty()) {
      // A directory holds one profile: the first, as the others cannot travel.
      ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profiles()[0].size()),
                        profiles()[0].data());
    }
    if (ok && layout->color == TiffColor::Palette) ok = WriteColorMap(tif, palette(), layout->bitsPerSample);
    if (ok) ok = WriteDescriptiveTags(tif);
    if (!ok) return sink_->handle->Failure(WINCODEC_ERR_UNSUPPORTEDOPERATION);
    // Deflate and uncompressed strips are packed here; libtiff encodes the others.
    const bool libtiffEncodes = compression == COMPRESSION_LZW || compression == COMPRESSION_PACKBITS;
    strips_ = std::make_unique<TiffStripWriter>(sink_->handle.get(), packing, libtiffEncodes, rowsPerStrip,
                                                uint32_t{height()});
    return S_OK;
  }

  // The descriptive tags, XMP and IPTC, in the frame's own directory.
  bool WriteDescriptiveTags(TIFF* tif) {
    bool ok = true;
    for (const ExifEntry& e : metadata().exif.primary.entries) {
      if (e.type == 2) {
        ok = ok && TIFFSetField(tif, e.tag, ExifText(e).c_str());
      } else if (e.type == 3 && e.count == 1 && e.tag != exif_tag::kOrientation) {
        ok = ok && WriteRating(tif, e.tag, uint16_t(e.value[0] | e.value[1] << 8));
      }
    }
    if (ok && !metadata().xmp.empty()) {
      ok = TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata().xmp.size()),
                        metadata().xmp.data());
    }
    if (ok && !metadata().iptc.empty()) {
      // libtiff counts these in bytes and writes them as UNDEFINED.
      ok = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(metadata().iptc.size()),
                        metadata().iptc.data());
    }
    return ok;
  }

  // Rating and RatingPercent are Windows' tags, which libtiff learns here.
  static bool WriteRating(TIFF* tif, uint16_t tag, uint16_t value) {
    if (tag != 0x4746 && tag != 0x4749) return true;
    if (!TIFFFindField(tif, tag, TIFF_ANY)) {
      static const TIFFFieldInfo kRatings[] = {
          {0x4746, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("Rating")},
          {0x4749, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("RatingPercent")},
      };
      if (TIFFMergeFieldInfo(tif, kRatings, 2) != 0) return false;
    }
    return TIFFSetField(tif, tag, value);
  }

  // The Exif IFD (with its interoperability IFD) and the GPS IFD go after
  // the strips, written by us so that every tag keeps its type; libtiff's
  // directory, written next, points to them. Their entries are classic
  // little-endian ones, so a BigTIFF or big-endian file goes without.
  HRESULT WriteExifDirectories(TIFF* tif) {
    if (TIFFIsBigTIFF(tif) || TIFFIsBigEndian(tif)) return S_OK;
    ExifTree tree = metadata().exif;
    tree.SetPixelDimensions(width(), height());
    IStream* stream = sink_->stream.get();
    const struct {
      uint32_t tag;
      const ExifIfd* ifd;
      std::vector<SubIfd> children;
    } directories[] = {
        {TIFFTAG_EXIFIFD, &tree.exif,
         tree.interop.empty() ? std::vector<SubIfd>{}
                              : std::vector<SubIfd>{{exif_tag::kInteropIfd, &tree.interop, {}}}},
        {TIFFTAG_GPSIFD, &tree.gps, {}},
    };
    for (const auto& d : directories) {
      if (d.ifd->empty() && d.children.empty()) continue;
      uint64_t end = 0;
      if (HRESULT hr = StreamSize(stream, &end); FAILED(hr)) return hr;
      const uint64_t start = end + (end & 1);  // a directory starts on a word boundary
      std::vector<BYTE> bytes;
      if (HRESULT hr = AppendIfd(bytes, start, *d.ifd, d.children); FAILED(hr)) return hr;
      if (HRESULT hr = SeekTo(stream, end); FAILED(hr)) return hr;
      const BYTE pad = 0;
      if (HRESULT hr = WriteAll(stream, &pad, start - end); FAILED(hr)) return hr;
      if (HRESULT hr = WriteAll(stream, bytes.data(), bytes.size()); FAILED(hr)) return hr;
      if (!TIFFSetField(tif, d.tag, start)) return sink_->handle->Failure(WINCODEC_ERR_STREAMWRITE);
    }
    return S_OK;
  }

  // ColorMap holds 16-bit red, then green, then blue, for every index of the depth.
  static bool WriteColorMap(TIFF* tif, const std::vector<WICColor>& palette, uint16_t bits) {
    const size_t count = size_t{1} << bits;
    std::vector<uint16_t> map(count * 3, 0);
    for (size_t i = 0; i < std::min(count, palette.size()); ++i) {
      map[i] = static_cast<uint16_t>(((palette[i] >> 16) & 0xFF) * 257);
      map[count + i] = static_cast<uint16_t>(((palette[i] >> 8) & 0xFF) * 257);
      map[2 * count + i] = static_cast<uint16_t>((palette[i] & 0xFF) * 257);
    }
    return TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + count, map.data() + 2 * count);
  }

  std::shared_ptr<TiffSink> sink_;
  std::unique_ptr<TiffStripWriter> strips_;
  UINT rowBytes_ = 0;
  bool began_ = false;
  bool committed_ = false;
};

class TiffEncoder final : public EncoderBase {
 public:
  TiffEncoder() : EncoderBase(TiffCodec()) {}

 protected:
  HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) override {
    return NewFrame(frame, encoderOptions);
  }

  HRESULT CommitContainer() override {
    if (!sink_ || sink_->framesWritten == 0) return WINCODEC_ERR_FRAMEMISSING;
    if (sink_->frameOpen || sink_->broken) return WINCODEC_ERR_WRONGSTATE;
    return sink_->handle->Finish();
  }

 private:
  HRESULT NewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** encoderOptions) {
    if (!sink_) {
      sink_ = std::make_shared<TiffSink>();
      sink_->stream = stream_;
    }
    // libtiff writes one directory at a time.
    if (sink_->frameOpen || sink_->broken) return WINCODEC_ERR_WRONGSTATE;
    ComPtr<IPropertyBag2> bag;
    if (encoderOptions) {
      if (HRESULT hr = CreateOptionBag(kTiffOptions, bag.put()); FAILED(hr)) return hr;
    }
    auto created = MakeCom<TiffFrameEncode>(sink_);
    if (!created) return E_OUTOFMEMORY;
    sink_->frameOpen = true;
    if (encoderOptions) *encoderOptions = bag.detach();
    return HandOut(std::move(created), frame);
  }

  std::shared_ptr<TiffSink> sink_;
};

}  // namespace

}  // namespace vexmora::tiff

namespace vexmora {

HRESULT CreateTiffEncoder(IWICBitmapEncoder** encoder) {
  if (!encoder) return E_INVALIDARG;
  *encoder = nullptr;
  return HandOut(MakeCom<tiff::TiffEncoder>(), encoder);
}

}  // namespace vexmora
