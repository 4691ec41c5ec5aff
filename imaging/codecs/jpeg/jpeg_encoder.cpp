// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG encoder: gray or colour, rows compressed through libjpeg as they
// arrive. The compressed image is held until the frame's commit, because a
// thumbnail, if one comes, arrives after the pixels and its EXIF segment
// must precede them in the file.
//
// References:
//   ITU-T T.81 | ISO/IEC 10918-1 (JPEG): https://www.w3.org/Graphics/JPEG/itu-t81.pdf
//   JFIF 1.02: https://www.w3.org/Graphics/JPEG/jfif3.pdf
//   CIPA DC-008 (Exif 2.32), 4.5.4 (APP1): https://www.cipa.jp/std/documents/e/DC-008-Translation-2019-E.pdf
//   libjpeg-turbo's libjpeg.txt: https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/libjpeg.txt

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "imaging/codec_kit/exif_orientation.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jpeg/jpeg_common.h"
#include "imaging/codecs/jpeg/jpeg_exif.h"
#include "imaging/codecs/jpeg/jpeg_segments.h"
#include "imaging/com/orientation.h"
#include "imaging/com/out_of_memory.h"
#include "imaging/io/stream.h"
#include "imaging/pixels/format_converter.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jpeg {
namespace {

constexpr OptionSpec kJpegOptions[] = {
    {L"ImageQuality", VT_R4, 0.0, 1.0, 0.9},
    // How the written pixels are to be shown (rotation, then 0x8 and 0x10 flips), as EXIF's Orientation.
    {L"BitmapTransform", VT_UI1, 0, 0x1F, 0},
};
constexpr UINT kThumbnailBandRows = 16;

// Everything libjpeg needs before the first row; pointers stay the caller's.
struct JpegWriteHeader {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  bool gray = false;
  int quality = 90;
  double dpiX = 96.0;
  double dpiY = 96.0;
  const BYTE* icc = nullptr;
  unsigned iccLength = 0;
};

// JFIF holds whole dots per inch.
UINT16 Density(double dpi) { return static_cast<UINT16>(std::clamp(std::lround(dpi), 1l, 65535l)); }

// libjpeg compressing into memory it allocates.
class JpegWriter {
 public:
  JpegWriter() = default;
  ~JpegWriter() {
    jpeg_destroy_compress(&cinfo_);
    std::free(output_);
  }
  // libjpeg keeps the addresses of error_, output_ and outputSize_ from Start on, so a copy would
  // still refer to the original's members.
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  HRESULT Start(const JpegWriteHeader& header);
  HRESULT WriteRows(const BYTE* rows, UINT count, size_t stride);
  HRESULT Finish();
  // The whole file, after Finish.
  const BYTE* data() const { return output_; }
  size_t size() const { return outputSize_; }

 private:
  // Reached when libjpeg jumps back to a setjmp. It latches the failure so that later calls stop
  // at Broken instead of entering libjpeg again.
  HRESULT Failed() {
    failed_ = true;
    return JpegFailure(error_, WINCODEC_ERR_INTERNALERROR);
  }
  // libjpeg cannot go on after an error.
  HRESULT Broken() const { return JpegFailure(error_, WINCODEC_ERR_WRONGSTATE); }

  // Zeroed, so jpeg_destroy_compress finds nothing to release when Start was never called.
  jpeg_compress_struct cinfo_{};
  JpegError error_;
  unsigned char* output_ = nullptr;
  unsigned long outputSize_ = 0;
  bool failed_ = false;
};

// The order matters. The error handler goes in first because even jpeg_create_compress can fail
// through it, jpeg_set_defaults chooses settings from the colour space given before it, and
// jpeg_start_compress already writes the JFIF header, so size, quality and density have to be set
// by then.
HRESULT JpegWriter::Start(const JpegWriteHeader& h) {
  cinfo_.err = UseJpegError(&error_);
  // setjmp returns a second time, nonzero, when libjpeg fails during this call. WriteRows and
  // Finish set their own, since jumping into a method that has already returned is undefined.
  if (setjmp(error_.jump)) return Failed();
  jpeg_create_compress(&cinfo_);
  jpeg_mem_dest(&cinfo_, &output_, &outputSize_);
  cinfo_.image_width = h.width;
  cinfo_.image_height = h.height;
  cinfo_.input_components = h.gray ? 1 : 3;
  cinfo_.in_color_space = h.gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo_);
  // TRUE keeps quantiser entries within 255, which baseline JPEG needs and which low qualities
  // would otherwise exceed.
  jpeg_set_quality(&cinfo_, h.quality, TRUE);
  cinfo_.density_unit = 1;
  cinfo_.X_density = Density(h.dpiX);
  cinfo_.Y_density = Density(h.dpiY);
  jpeg_start_compress(&cinfo_, TRUE);
  // Profile markers belong between jpeg_start_compress and the first scanline; libjpeg refuses
  // them later.
  if (h.icc) jpeg_write_icc_profile(&cinfo_, h.icc, h.iccLength);
  return S_OK;
}

// Takes rows in order from the top, spread over as many calls as the caller likes. The stride may
// be larger than a row's pixels, as it serves just to step between rows.
HRESULT JpegWriter::WriteRows(const BYTE* rows, UINT count, size_t stride) {
  if (failed_) return Broken();
  if (setjmp(error_.jump)) return Failed();
  for (UINT y = 0; y < count; ++y) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(rows + y * stride);
    jpeg_write_scanlines(&cinfo_, &row, 1);
  }
  return S_OK;
}

// libjpeg fails here if fewer rows than image_height were written. On success it stores the final
// buffer and length through the addresses given to jpeg_mem_dest, which makes data and size
// usable.
HRESULT JpegWriter::Finish() {
  if (failed_) return Broken();
  if (setjmp(error_.jump)) return Failed();
  jpeg_finish_compress(&cinfo_);
  return S_OK;
}

int LibjpegQuality(double imageQuality) { return 1 + static_cast<int>(std::lround(imageQuality * 99)); }

// Bit depth plays no part here, and a format that is not found counts as colour.
bool IsGray(const GUID& format) {
  const PixelFormatInfo* info = FindPixelFormat(format);
  return info && info->ChannelCount() == 1 && info->channels[0] == 'K';
}

// A thumbnail compressed at the frame's quality, pulled from its source in
// bands; it must fit an EXIF APP1 segment.
HRESULT CompressThumbnail(IWICBitmapSource* source, int quality, double dpiX, double dpiY,
                          std::vector<BYTE>* jpeg) {
  UINT width = 0, height = 0;
  GUID format{};
  if (const HRESULT hr = source->GetSize(&width, &height); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckImageSize(width, height); FAILED(hr)) return hr;
  if (const HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const bool gray = IsGray(format);
  const GUID target = gray ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
  ComPtr<IWICBitmapSource> pixels = ComPtr<IWICBitmapSource>::Share(source);
  if (format != target) {
    ComPtr<IWICFormatConverter> converter;
    if (const HRESULT hr = CreateFormatConverter(converter.put()); FAILED(hr)) return hr;
    if (const HRESULT hr = converter->Initialize(source, target, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                 WICBitmapPaletteTypeCustom);
        FAILED(hr)) {
      return hr;
    }
    pixels = std::move(converter);
  }
  JpegWriteHeader header;
  header.width = width;
  header.height = height;
  header.gray = gray;
  header.quality = quality;
  header.dpiX = dpiX;
  header.dpiY = dpiY;
  JpegWriter writer;
  if (const HRESULT hr = writer.Start(header); FAILED(hr)) return hr;
  const UINT stride = width * (gray ? 1 : 3);
  std::vector<BYTE> band;
  try {
    band.resize(size_t{stride} * kThumbnailBandRows);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (UINT y = 0; y < height; y += kThumbnailBandRows) {
    const UINT rows = std::min(kThumbnailBandRows, height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(width), static_cast<INT>(rows)};
    if (const HRESULT hr = pixels->CopyPixels(&rect, stride, stride * rows, band.data()); FAILED(hr)) {
      return hr;
    }
    if (const HRESULT hr = writer.WriteRows(band.data(), rows, stride); FAILED(hr)) return hr;
  }
  if (const HRESULT hr = writer.Finish(); FAILED(hr)) return hr;
  if (BuildExif(ExifTree{}, writer.data(), writer.size(), dpiX, dpiY).empty())
    return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  return OrOutOfMemory([&] {
    jpeg->assign(writer.data(), writer.data() + writer.size());
    return S_OK;
  });
}

class JpegFrameEncode final : public FrameEncodeBase {
 public:
  explicit JpegFrameEncode(ComPtr<IStream> stream)
      : FrameEncodeBase(kJpegOptions), stream_(std::move(stream)) {}

  // Compressed at once, so that a thumbnail that cannot be stored fails here
  // rather than the frame's commit.
  HRESULT SetThumbnail(IWICBitmapSource* thumbnail) override {
    if (const HRESULT hr = FrameEncodeBase::SetThumbnail(thumbnail); FAILED(hr)) return hr;
    const HRESULT hr = CompressThumbnail(thumbnail, Quality(), dpiX(), dpiY(), &thumbnailJpeg_);
    if (FAILED(hr)) {
      DropThumbnail();
      thumbnailJpeg_.clear();
    }
    return hr;
  }

 protected:
  GUID NegotiatePixelFormat(const GUID& requested) override {
    return IsGray(requested) ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
  }
  bool SupportsThumbnail() const override { return true; }
  DWORD MetadataKindsHeld() const override { return kAllMetadataKinds; }

  HRESULT BeginPixels() override {
    JpegWriteHeader header;
    header.width = width();
    header.height = height();
    header.gray = format() == GUID_WICPixelFormat8bppGray;
    header.quality = Quality();
    header.dpiX = dpiX();
    header.dpiY = dpiY();
    if (!profiles().empty()) {
      header.icc = profiles().front().data();
      header.iccLength = static_cast<unsigned>(profiles().front().size());
    }
    return writer_.Start(header);
  }

  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override {
    return writer_.WriteRows(rows, lineCount, stride);
  }

  HRESULT CommitFrame() override {
    if (const HRESULT hr = writer_.Finish(); FAILED(hr)) return hr;
    return WriteFile();
  }

 private:
  int Quality() const { return LibjpegQuality(options().Number(L"ImageQuality")); }
  // A value that is no transform is written as stored.
  UINT Orientation() const {
    const UINT orientation =
        OrientationForTransform(static_cast<uint8_t>(options().Number(L"BitmapTransform")));
    return orientation != 0 ? orientation : kOrientationNormal;
  }

  // The EXIF segment (metadata and thumbnail), then XMP and IPTC. What one
  // segment cannot hold goes: the thumbnail first, then a maker note; any
  // more fails the frame rather than lose the rest unsaid.
  HRESULT MetadataSegments(std::vector<BYTE>* segments) {
    return OrOutOfMemory([&]() -> HRESULT {
      ExifTree tree = metadata().exif;
      tree.SetPixelDimensions(width(), height());
      const BYTE* thumbnail = thumbnailJpeg_.empty() ? nullptr : thumbnailJpeg_.data();
      // The orientation is the frame's, whatever the source's EXIF said;
      // stored as it is shown, it needs a segment only for other reasons.
      tree.primary.Remove(exif_tag::kOrientation);
      if (!tree.empty() || thumbnail || Orientation() != kOrientationNormal)
        tree.SetOrientation(static_cast<uint16_t>(Orientation()));
      std::vector<BYTE> exif = BuildExif(tree, thumbnail, thumbnailJpeg_.size(), dpiX(), dpiY());
      if (exif.empty() && thumbnail) exif = BuildExif(tree, nullptr, 0, dpiX(), dpiY());
      if (exif.empty() && tree.exif.Find(exif_tag::kMakerNote)) {  // then the camera's own notes
        tree.exif.Remove(exif_tag::kMakerNote);
        exif = BuildExif(tree, nullptr, 0, dpiX(), dpiY());
      }
      if (exif.empty() && !tree.empty()) return WINCODEC_ERR_TOOMUCHMETADATA;
      if (HRESULT hr = AppendSegment(segments, JPEG_APP0 + 1, {}, exif); FAILED(hr)) return hr;
      if (HRESULT hr = AppendSegment(segments, JPEG_APP0 + 1, kXmpHeader, metadata().xmp); FAILED(hr))
        return hr;
      return AppendSegment(segments, JPEG_APP0 + 13, {}, PhotoshopIptc(metadata().iptc));
    });
  }

  // The compressed image, with the metadata segments after SOI and the JFIF APP0.
  HRESULT WriteFile() {
    const BYTE* data = writer_.data();
    const size_t size = writer_.size();
    std::vector<BYTE> segments;
    if (HRESULT hr = MetadataSegments(&segments); FAILED(hr)) return hr;
    if (segments.empty()) return WriteAll(stream_.get(), data, size);
    size_t at = 2;
    if (size >= at + 4 && data[at] == 0xFF && data[at + 1] == JPEG_APP0) {
      at += 2 + (size_t{data[at + 2]} << 8 | data[at + 3]);
    }
    if (at > size) return WINCODEC_ERR_INTERNALERROR;
    if (const HRESULT hr = WriteAll(stream_.get(), data, at); FAILED(hr)) return hr;
    if (const HRESULT hr = WriteAll(stream_.get(), segments.data(), segments.size()); FAILED(hr)) return hr;
    return WriteAll(stream_.get(), data + at, size - at);
  }

  ComPtr<IStream> stream_;
  JpegWriter writer_;
  std::vector<BYTE> thumbnailJpeg_;
};

class JpegEncoder final : public SingleFrameEncoder {
 public:
  JpegEncoder() : SingleFrameEncoder(JpegCodec()) {}

 protected:
  // The option bag comes from the same table the frame is built with, so both know the same
  // options; if making it fails, no frame is created.
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (const HRESULT hr = CreateOptionBag(kJpegOptions, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<JpegFrameEncode>(stream_);
    return S_OK;
  }
};

}  // namespace

}  // namespace vexmora::jpeg

namespace vexmora {

HRESULT CreateJpegEncoder(IWICBitmapEncoder** encoder) {
  return HandOut(MakeCom<jpeg::JpegEncoder>(), encoder);
}

}  // namespace vexmora
