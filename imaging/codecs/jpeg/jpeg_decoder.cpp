// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The JPEG decoder: one frame, streamed row by row through libjpeg, which
// holds a progressive image's coefficients itself (within our memory limit);
// gray, YCbCr or RGB, and CMYK or YCCK; the EXIF thumbnail as the frame's.
//
// References:
//   ITU-T T.81 | ISO/IEC 10918-1 (JPEG): https://www.w3.org/Graphics/JPEG/itu-t81.pdf
//   JFIF 1.02: https://www.w3.org/Graphics/JPEG/jfif3.pdf
//   ICC.1:2022, annex B.4 (profiles in JPEG APP2), International Color Consortium
//   Adobe TN 5116 (APP14, inverted CMYK): https://www.pdfa.org/norm-refs/5116.DCT_Filter.pdf
//   libjpeg-turbo's libjpeg.txt: https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/libjpeg.txt

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/codec_kit/exif_orientation.h"
#include "imaging/codec_kit/rereading_decoder.h"
#include "imaging/codec_kit/sequential_rows.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/codecs/jpeg/jpeg_common.h"
#include "imaging/codecs/jpeg/jpeg_exif.h"
#include "imaging/codecs/jpeg/jpeg_segments.h"
#include "imaging/com/coded_frame.h"
#include "imaging/io/library_stream.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jpeg {
namespace {

constexpr size_t kInputChunk = 16384;
// Each progressive scan is a pass over the whole coefficient buffer; a
// small file of many empty scans would otherwise take hours.
constexpr int kMaxScans = 1000;

// What the header says, as the frame reports it.
struct JpegImage {
  UINT width = 0;
  UINT height = 0;
  GUID format = GUID_WICPixelFormatDontCare;
  double dpiX = 96.0;
  double dpiY = 96.0;
  std::vector<IccProfile> profiles;
  std::vector<BYTE> thumbnail;  // the EXIF thumbnail's JPEG
  UINT orientation = kOrientationNormal;
  FrameMetadata metadata;
};

// The header as libjpeg hands it out; the pointers live as long as the reader.
struct JpegHeader {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  int components = 0;
  bool adobe = false;
  bool jfif = false;
  UINT8 densityUnit = 0;
  UINT16 xDensity = 0;
  UINT16 yDensity = 0;
  const JOCTET* icc = nullptr;
  unsigned iccLength = 0;
  const JOCTET* exif = nullptr;
  size_t exifLength = 0;
  std::span<const BYTE> xmp;
  std::span<const BYTE> photoshop;
};

// libjpeg's input from our stream, at our own position in it.
struct JpegSource {
  jpeg_source_mgr manager;
  LibraryStream io;
  JOCTET buffer[kInputChunk];
};

JpegSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<JpegSource*>(cinfo->src); }

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  JpegSource* source = SourceOf(cinfo);
  size_t got = 0;
  if (!source->io.Read(source->buffer, sizeof source->buffer, &got)) {
    FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), source->io.failure());
  }
  // Data ends before the image does: a truncated file, or one still being
  // written. libjpeg's own sources would go on with grey rows.
  if (got == 0) FailJpeg(reinterpret_cast<j_common_ptr>(cinfo), WINCODEC_ERR_STREAMREAD);
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  JpegSource* source = SourceOf(cinfo);
  if (count <= 0) return;
  const size_t skip = static_cast<size_t>(count);
  if (skip <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
    return;
  }
  source->io.MoveTo(source->io.position() + (skip - source->manager.bytes_in_buffer));
  source->manager.bytes_in_buffer = 0;
}

void LimitScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    FailJpeg(cinfo, WINCODEC_ERR_BADIMAGE);
  }
}

// libjpeg has no backing store here: a progressive image whose
// coefficients would exceed the budget fails as it starts.
long MaxMemory() { return static_cast<long>(std::min<uint64_t>(GetImageLimits().maxMemory, LONG_MAX)); }

// One pass of libjpeg over the stream, from the image's first byte.
class JpegReader {
 public:
  JpegReader(IStream* stream, uint64_t start) {
    source_.manager.init_source = InitSource;
    source_.manager.fill_input_buffer = FillInput;
    source_.manager.skip_input_data = SkipInput;
    source_.manager.resync_to_restart = jpeg_resync_to_restart;
    source_.manager.term_source = TermSource;
    source_.manager.bytes_in_buffer = 0;
    source_.manager.next_input_byte = nullptr;
    source_.io = LibraryStream(stream, 0);
    source_.io.MoveTo(start);
    progress_.progress_monitor = LimitScans;
  }
  ~JpegReader() {
    jpeg_destroy_decompress(&cinfo_);
    std::free(icc_);
  }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Reads up to the pixels and describes the image.
  HRESULT Open(JpegImage* image);
  HRESULT ReadRows(BYTE* rows, UINT count, size_t stride);

 private:
  HRESULT Start(JpegHeader* header);

  jpeg_decompress_struct cinfo_{};
  JpegError error_;
  JpegSource source_;
  jpeg_progress_mgr progress_{};
  JOCTET* icc_ = nullptr;
  bool invertCmyk_ = false;
};

HRESULT JpegReader::Start(JpegHeader* h) {
  cinfo_.err = UseJpegError(&error_);
  if (setjmp(error_.jump)) return JpegFailure(error_, WINCODEC_ERR_BADIMAGE);
  jpeg_create_decompress(&cinfo_);
  cinfo_.mem->max_memory_to_use = MaxMemory();
  cinfo_.src = &source_.manager;
  cinfo_.progress = &progress_;
  jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo_, JPEG_APP0 + 2, 0xFFFF);
  jpeg_save_markers(&cinfo_, JPEG_APP0 + 13, 0xFFFF);
  jpeg_read_header(&cinfo_, TRUE);

  h->width = cinfo_.image_width;
  h->height = cinfo_.image_height;
  if (const HRESULT hr = CheckImageSize(h->width, h->height); FAILED(hr)) return hr;
  h->components = cinfo_.num_components;
  switch (h->components) {
    case 1:
      cinfo_.out_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      cinfo_.out_color_space = JCS_EXT_BGR;
      break;
    case 4:
      cinfo_.out_color_space = JCS_CMYK;
      break;
    default:
      return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  }
  h->adobe = cinfo_.saw_Adobe_marker;
  h->jfif = cinfo_.saw_JFIF_marker;
  h->densityUnit = cinfo_.density_unit;
  h->xDensity = cinfo_.X_density;
  h->yDensity = cinfo_.Y_density;
  // The first segment of each kind counts.
  for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m; m = m->next) {
    const std::span<const BYTE> data(m->data, m->data_length);
    const auto startsWith = [&](std::string_view head) {
      return data.size() >= head.size() && std::equal(head.begin(), head.end(), data.begin());
    };
    if (m->marker == JPEG_APP0 + 1 && !h->exif && data.size() >= sizeof kExifHeader &&
        std::equal(kExifHeader, kExifHeader + sizeof kExifHeader, m->data)) {
      h->exif = m->data;
      h->exifLength = m->data_length;
    } else if (m->marker == JPEG_APP0 + 1 && h->xmp.empty() && startsWith(kXmpHeader)) {
      h->xmp = data.subspan(kXmpHeader.size());
    } else if (m->marker == JPEG_APP0 + 13 && h->photoshop.empty() && startsWith(kPhotoshopHeader)) {
      h->photoshop = data;
    }
  }
  if (jpeg_read_icc_profile(&cinfo_, &icc_, &h->iccLength)) h->icc = icc_;
  jpeg_start_decompress(&cinfo_);
  return S_OK;
}

HRESULT JpegReader::Open(JpegImage* image) {
  JpegHeader h;
  if (const HRESULT hr = Start(&h); FAILED(hr)) return hr;
  image->width = h.width;
  image->height = h.height;
  image->format = h.components == 1   ? GUID_WICPixelFormat8bppGray
                  : h.components == 3 ? GUID_WICPixelFormat24bppBGR
                                      : GUID_WICPixelFormat32bppCMYK;
  // Adobe's applications write CMYK inverted, and say so with APP14.
  invertCmyk_ = h.components == 4 && h.adobe;
  image->profiles.clear();
  if (h.icc) image->profiles.emplace_back(h.icc, h.icc + h.iccLength);
  ExifFacts exif;
  const bool hasExif = h.exif && ReadExif(h.exif, h.exifLength, &exif);
  image->thumbnail.clear();
  if (hasExif && exif.thumbnail) image->thumbnail.assign(exif.thumbnail, exif.thumbnail + exif.thumbnailSize);
  if (hasExif) {
    const UINT stated = ReadExifOrientation(h.exif + sizeof kExifHeader, h.exifLength - sizeof kExifHeader);
    image->orientation = stated != 0 ? stated : kOrientationNormal;
  }
  image->metadata = FrameMetadata{};
  // A malformed block costs only itself.
  if (h.exif && FAILED(ReadExifBlock(std::span<const BYTE>(h.exif, h.exifLength).subspan(sizeof kExifHeader),
                                     &image->metadata.exif))) {
    image->metadata.exif = ExifTree{};
  }
  image->metadata.AddXmp(h.xmp);
  image->metadata.AddIptc(IptcFromPhotoshop(h.photoshop));
  if (h.jfif && h.xDensity && h.yDensity && (h.densityUnit == 1 || h.densityUnit == 2)) {
    const double scale = h.densityUnit == 2 ? kCentimetresPerInch : 1.0;
    image->dpiX = h.xDensity * scale;
    image->dpiY = h.yDensity * scale;
  } else if (hasExif && exif.dpiX > 0 && exif.dpiY > 0) {
    image->dpiX = exif.dpiX;
    image->dpiY = exif.dpiY;
  }
  return S_OK;
}

HRESULT JpegReader::ReadRows(BYTE* rows, UINT count, size_t stride) {
  if (setjmp(error_.jump)) return JpegFailure(error_, WINCODEC_ERR_BADIMAGE);
  for (UINT y = 0; y < count; ++y) {
    JSAMPROW row = rows + y * stride;
    if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return WINCODEC_ERR_BADIMAGE;
    if (invertCmyk_) {
      for (JDIMENSION i = 0; i < cinfo_.output_width * 4; ++i) row[i] = static_cast<JSAMPLE>(~row[i]);
    }
  }
  return S_OK;
}

// The frame hands out its file's bytes, so that JPEG XL can keep the coding.
class JpegFrameDecode final : public FrameDecodeBase, public ICodedFrameSource, private SequentialRows {
 public:
  JpegFrameDecode(ComPtr<IStream> stream, uint64_t start, const JpegImage& image)
      : stream_(std::move(stream)), start_(start), thumbnail_(image.thumbnail) {
    width_ = image.width;
    height_ = image.height;
    format_ = image.format;
    dpiX_ = image.dpiX;
    dpiY_ = image.dpiY;
    profiles_ = image.profiles;
    orientation_ = image.orientation;
    metadata_ = image.metadata;
  }

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return FrameDecodeBase::AddRef(); }
  ULONG Release() override { return FrameDecodeBase::Release(); }
  HRESULT GetThumbnail(IWICBitmapSource** thumbnail) override;
  HRESULT GetCodedFormat(GUID* container) override;
  HRESULT GetCodedBytes(UINT size, BYTE* bytes, UINT* actual) override;

 protected:
  HRESULT CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) override {
    return CopyRows(rect, width_, FindPixelFormat(format_)->bitsPerPixel, stride, buffer);
  }

 private:
  HRESULT RestartRows() override;
  HRESULT ReadNextRows(BYTE* rows, UINT count, size_t stride) override {
    return reader_->ReadRows(rows, count, stride);
  }

  ComPtr<IStream> stream_;
  uint64_t start_;
  std::vector<BYTE> thumbnail_;
  std::unique_ptr<JpegReader> reader_;
};

HRESULT JpegFrameDecode::QueryInterface(REFIID iid, void** object) {
  if (object && iid == ICodedFrameSource::kIid) {
    *object = static_cast<ICodedFrameSource*>(this);
    AddRef();
    return S_OK;
  }
  return FrameDecodeBase::QueryInterface(iid, object);
}

HRESULT JpegFrameDecode::GetCodedFormat(GUID* container) {
  if (!container) return E_INVALIDARG;
  *container = GUID_ContainerFormatJpeg;
  return S_OK;
}

// Read at a position of its own, so the rows being read keep theirs.
HRESULT JpegFrameDecode::GetCodedBytes(UINT size, BYTE* bytes, UINT* actual) {
  if (!actual) return E_INVALIDARG;
  LibraryStream io(stream_.get(), start_);
  uint64_t length = 0;
  if (!io.Size(&length)) return io.failure();
  if (length > std::min<uint64_t>(GetImageLimits().maxMemory, UINT_MAX))
    return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
  *actual = static_cast<UINT>(length);
  if (!bytes) return S_OK;
  if (size < length) return WINCODEC_ERR_INSUFFICIENTBUFFER;
  return io.ReadExact(bytes, length) ? S_OK : io.failure();
}

HRESULT JpegFrameDecode::RestartRows() {
  reader_.reset();
  std::unique_ptr<JpegReader> reader(new (std::nothrow) JpegReader(stream_.get(), start_));
  if (!reader) return E_OUTOFMEMORY;
  JpegImage again;
  if (const HRESULT hr = reader->Open(&again); FAILED(hr)) return hr;
  // The stream changed under us.
  if (again.width != width_ || again.height != height_ || again.format != format_) {
    return WINCODEC_ERR_BADIMAGE;
  }
  reader_ = std::move(reader);
  return S_OK;
}

// A decoder of its own over the thumbnail's bytes, so that it streams like
// the image; the header is checked here, the pixels when they are read.
HRESULT JpegFrameDecode::GetThumbnail(IWICBitmapSource** thumbnail) {
  if (!thumbnail) return E_INVALIDARG;
  *thumbnail = nullptr;
  if (thumbnail_.empty()) return WINCODEC_ERR_CODECNOTHUMBNAIL;
  ComPtr<IWICBitmapDecoder> decoder;
  if (const HRESULT hr = CreateJpegDecoder(decoder.put()); FAILED(hr)) return hr;
  ComPtr<MemoryStream> stream = MemoryStream::Create(thumbnail_);
  if (!stream) return E_OUTOFMEMORY;
  if (const HRESULT hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand); FAILED(hr)) {
    return hr;
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (const HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  UINT width = 0, height = 0;
  if (const HRESULT hr = frame->GetSize(&width, &height); FAILED(hr)) return hr;
  // A thumbnail larger than its image is no thumbnail.
  if (width > width_ || height > height_) return WINCODEC_ERR_BADIMAGE;
  return HandOut(std::move(frame), thumbnail);
}

class JpegDecoder final : public RereadingDecoder {
 public:
  JpegDecoder() : RereadingDecoder(GUID_ContainerFormatJpeg) {}

 protected:
  HRESULT ReadHeader(IStream* stream, uint64_t start) override {
    JpegReader reader(stream, start);
    return reader.Open(&image_);
  }
  UINT FrameCount() const override { return 1; }
  HRESULT CreateFrame(UINT, IWICBitmapFrameDecode** frame) override {
    return HandOut(MakeCom<JpegFrameDecode>(stream_, start_, image_), frame);
  }

 private:
  JpegImage image_;
};

}  // namespace

}  // namespace vexmora::jpeg

namespace vexmora {

HRESULT CreateJpegDecoder(IWICBitmapDecoder** decoder) {
  return HandOut(MakeCom<jpeg::JpegDecoder>(), decoder);
}

bool LooksLikeJpeg(const BYTE* head, size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace vexmora
