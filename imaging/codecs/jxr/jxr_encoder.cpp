// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 | ISO/IEC 29199-2; jxrlib's banded
// encode (WritePixelsBandedBegin/WritePixelsBanded/WritePixelsBandedEnd),
// frequency bitstream order, 4:4:4 chroma and one level of overlap (4:2:0 and
// two levels where rate control finds them smaller), planar alpha.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/codec_kit/frame_encode_base.h"
#include "imaging/codec_kit/property_bag.h"
#include "imaging/codec_kit/single_frame_encoder.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_float_samples.h"
#include "imaging/codecs/jxr/jxr_formats.h"
#include "imaging/codecs/jxr/jxr_metadata.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/codecs/jxr/rate/jxr_rate_control.h"
#include "imaging/codecs/jxr/rate/jxr_trials.h"
#include "imaging/codecs/jxr/tiles/jxr_tile_row_encoder.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/io/file_stream.h"
#include "imaging/io/library_stream.h"

namespace vexmora::jxr {
namespace {

constexpr double kAnyFloat = std::numeric_limits<float>::max();

// ImageQuality outside 0..1 is clamped, not refused (the bag still refuses
// NaN). CompressionQuality is accepted so a full option set writes, and
// has no effect on HD Photo.
constexpr OptionSpec kOptions[] = {
    {L"ImageQuality", VT_R4, -kAnyFloat, kAnyFloat, 0.9},
    {L"CompressionQuality", VT_R4, -kAnyFloat, kAnyFloat, 1.0},
    {L"Lossless", VT_BOOL, 0, 1, 0},
    {L"BitmapTransform", VT_UI1, 0, 0x1F, 0},
};

constexpr UINT kBandRows = 16;

// Tile rows let a reader decode any band of the image on its own, and an
// encode run tile row by tile row on several cores, at a cost in size that
// bench-quality's ratios include. Each holds at least a megapixel (or 256
// rows), what a helper decoding it on its own needs to pay, so a
// photograph of a few megapixels is not cut to no purpose, and at most
// 1024 rows, so a band of one stays a few megabytes at common widths.
std::vector<uint32_t> TileRowHeights(UINT width, UINT height) {
  constexpr uint32_t kTileRows = 16, kTallest = 64;
  constexpr uint64_t kTilePixels = 1u << 20;
  const uint32_t shortest = static_cast<uint32_t>(
      std::clamp<uint64_t>((kTilePixels / std::max(width, 1u) + 15) / 16, 16, kTallest));
  const uint32_t macroblockRows = (height + 15) / 16;
  if (macroblockRows < 2 * shortest) return {};
  const uint32_t tall = std::clamp((macroblockRows + kTileRows - 1) / kTileRows, shortest, kTallest);
  std::vector<uint32_t> heights(macroblockRows / tall, tall);
  if (const uint32_t rest = macroblockRows % tall; rest > 0) heights.push_back(rest);
  return heights;
}

// The container's stream as libjxr sees it: positions count from where the
// container starts.
class OutputStream final : public jxr::ByteStream {
 public:
  OutputStream(IStream* stream, ULONGLONG base) : io_(stream, base) {}
  HRESULT failure() const { return io_.failure(); }

  bool Read(void* buffer, size_t size) override { return io_.ReadExact(buffer, size); }
  bool Write(const void* buffer, size_t size) override { return io_.Write(buffer, size); }
  bool SetPosition(size_t position) override {
    io_.MoveTo(position);
    return true;
  }
  bool GetPosition(size_t* position) override {
    *position = static_cast<size_t>(io_.position());
    return true;
  }
  bool AtEnd() override { return io_.AtEnd(); }

 private:
  LibraryStream io_;
};

// Planar alpha is written to a temporary file while the bands arrive.
class ScratchFile {
 public:
  ScratchFile() : fd_(jxr::CreateTemporaryFile()), stream_(fd_) {}
  ~ScratchFile() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  jxr::ByteStream* stream() { return &stream_; }
  HRESULT failure() const { return stream_.error() ? HresultFromErrno(stream_.error()) : S_OK; }

 private:
  int fd_;
  jxr::DescriptorStream stream_;
};

jxr::FormatId IdOf(const GUID& guid) {
  jxr::FormatId id;
  std::memcpy(id.data(), &guid, id.size());
  return id;
}

// Whether a lossless encode gives back every float sample of a row of
// 32-bit floats, padding aside.
bool FloatRowSurvives(const BYTE* row, UINT width, const PixelFormatInfo& format) {
  const UINT channels = format.ChannelCount();
  for (UINT i = 0; i < width * channels; ++i) {
    uint32_t bits = 0;
    std::memcpy(&bits, row + size_t{i} * 4, 4);
    if (format.channels[i % channels] != 'X' && !jxr::FloatSampleSurvives(bits)) return false;
  }
  return true;
}

class JxrFrameEncode final : public FrameEncodeBase {
 public:
  explicit JxrFrameEncode(ComPtr<IStream> stream) : FrameEncodeBase(kOptions), stream_(std::move(stream)) {}

 protected:
  GUID NegotiatePixelFormat(const GUID& requested) override { return NegotiateJxrFormat(requested); }
  UINT BandHeight() const override { return 4 * kBandRows; }
  DWORD MetadataKindsHeld() const override { return kAllMetadataKinds; }

  // The image's own quantisers, from a sample of it, before any row is encoded.
  HRESULT LookAhead(IWICBitmapSource* pixels, const WICRect& area) override {
    jxr::EncodeSettings settings;
    jxr::LibFormat lib;
    if (HRESULT hr = Describe(&settings, &lib); FAILED(hr)) return hr;
    settings.metadata = {};  // the trials measure the image alone
    jxr::Coding coding;
    if (HRESULT hr = jxr::CodingForTarget(pixels, area, *formatInfo(), lib, settings, Quality(), &coding);
        FAILED(hr)) {
      return hr;
    }
    targeted_ = coding;
    return S_OK;
  }

  HRESULT BeginPixels() override { return Remember(Begin()); }

  // libjxr takes bands of whole macroblock rows, so rows are gathered
  // sixteen at a time; the last band may be shorter. A lossless encode of
  // float samples that libjxr would not give back fails rather than
  // losing them (jxr_float_samples.h).
  HRESULT WriteRows(const BYTE* rows, UINT lineCount, UINT stride) override {
    if (FAILED(broken_)) return broken_;
    for (UINT i = 0; i < lineCount; ++i) {
      if (checkFloats_ && !FloatRowSurvives(rows + size_t{i} * stride, width(), *formatInfo())) {
        return Remember(WINCODEC_ERR_UNSUPPORTEDOPERATION);
      }
      std::memcpy(staging_.data() + size_t{staged_} * rowBytes_, rows + size_t{i} * stride, rowBytes_);
      ++staged_;
      const bool last = encoded_ + staged_ == height();
      if (staged_ == kBandRows || last) {
        if (HRESULT hr = Check(encoder_->WriteBand(staging_.data(), staged_, rowBytes_, last)); FAILED(hr))
          return Remember(hr);
        encoded_ += staged_;
        staged_ = 0;
      }
    }
    return S_OK;
  }

  HRESULT CommitFrame() override {
    if (FAILED(broken_)) return broken_;
    if (!encoder_) return WINCODEC_ERR_WRONGSTATE;
    const HRESULT hr = Check(encoder_->End());
    encoder_.reset();
    scratch_.reset();
    return Remember(hr);
  }

 private:
  HRESULT Begin() {
    if (FAILED(broken_)) return broken_;
    jxr::EncodeSettings settings;
    jxr::LibFormat lib;
    if (HRESULT hr = Describe(&settings, &lib); FAILED(hr)) return hr;
    // Rows written without a source to look at take the mapping's quantisers.
    if (targeted_) {
      settings.quantizers = targeted_->quantizers;
      settings.chroma = targeted_->chroma;
      settings.overlap = targeted_->overlap;
    } else {
      settings.quantizers = jxr::QuantizersForQuality(Quality(), lib.depth);
    }
    settings.tileRowHeights = TileRowHeights(width(), height());
    checkFloats_ =
        settings.lossless && formatInfo()->sample == SampleType::Float && formatInfo()->bitsPerChannel == 32;

    ULONGLONG start = 0;
    if (HRESULT hr = stream_->Seek(0, STREAM_SEEK_CUR, &start); FAILED(hr)) return hr;
    output_ = std::make_unique<OutputStream>(stream_.get(), start);
    if (lib.hasAlpha) {
      scratch_ = std::make_unique<ScratchFile>();
      if (!scratch_->ok()) return HresultFromWin32(ERROR_WRITE_FAULT);
    }
    rowBytes_ = RowBytes(*formatInfo(), width());
    staging_.resize(size_t{rowBytes_} * kBandRows);
    // Tile rows are encoded side by side only where a core is free for it:
    // the bytes are the same either way, and one encode costs less CPU.
    if (jxr::TileRowEncoder::Suits(settings) && CoreLease(CoreBudget::Process(), 1).count() > 0) {
      std::unique_ptr<jxr::TileRowEncoder> tiled;
      const HRESULT hr = Check(jxr::TileRowEncoder::Begin(settings, output_.get(), &tiled));
      encoder_ = std::move(tiled);
      return hr;
    }
    std::unique_ptr<jxr::BandEncoder> single;
    const HRESULT hr = Check(
        jxr::BandEncoder::Begin(settings, output_.get(), scratch_ ? scratch_->stream() : nullptr, &single));
    encoder_ = std::move(single);
    return hr;
  }

  float Quality() const { return static_cast<float>(options().Number(L"ImageQuality")); }

  HRESULT Describe(jxr::EncodeSettings* settings, jxr::LibFormat* lib) const {
    if (!jxr::LookUpFormat(IdOf(format()), lib)) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    settings->format = IdOf(format());
    settings->width = width();
    settings->height = height();
    settings->dpiX = static_cast<float>(dpiX());
    settings->dpiY = static_cast<float>(dpiY());
    if (!profiles().empty()) settings->iccProfile = profiles().front();
    settings->orientation =
        jxr::OrientationForTransform(static_cast<uint8_t>(options().Number(L"BitmapTransform")));
    settings->lossless = LosslessAsked();
    return ContainerMetadataOf(metadata(), width(), height(), &settings->metadata);
  }

  // A failure leaves libjxr's state unknown: the frame refuses what follows.
  HRESULT Remember(HRESULT hr) {
    if (FAILED(hr)) broken_ = hr;
    return hr;
  }

  // libjxr goes on past a failed write of either stream, and may even
  // answer success: a stream's own failure counts whatever libjxr answered.
  HRESULT Check(jxr::LibError error) const {
    if (output_ && FAILED(output_->failure())) return output_->failure();
    if (scratch_ && FAILED(scratch_->failure())) return scratch_->failure();
    if (error == jxr::kLibSuccess) return S_OK;
    if (error == jxr::kLibOutOfMemory) return E_OUTOFMEMORY;
    if (error == jxr::kLibUnsupportedFormat) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (error == jxr::kLibFileIo) return WINCODEC_ERR_STREAMWRITE;
    return WINCODEC_ERR_INTERNALERROR;
  }

  ComPtr<IStream> stream_;
  std::unique_ptr<OutputStream> output_;
  std::unique_ptr<ScratchFile> scratch_;
  std::unique_ptr<jxr::RowEncoder> encoder_;
  std::optional<jxr::Coding> targeted_;
  std::vector<uint8_t> staging_;
  HRESULT broken_ = S_OK;
  bool checkFloats_ = false;
  UINT rowBytes_ = 0;
  UINT staged_ = 0;
  UINT encoded_ = 0;
};

class JxrEncoder final : public SingleFrameEncoder {
 public:
  JxrEncoder() : SingleFrameEncoder(JxrCodec()) {}

 protected:
  HRESULT CreateOnlyFrame(ComPtr<FrameEncodeBase>* frame, IPropertyBag2** encoderOptions) override {
    if (HRESULT hr = CreateOptionBag(kOptions, encoderOptions); FAILED(hr)) return hr;
    *frame = MakeCom<JxrFrameEncode>(stream_);
    return S_OK;
  }
};

}  // namespace

}  // namespace vexmora::jxr

namespace vexmora {

HRESULT CreateJxrEncoder(IWICBitmapEncoder** encoder) {
  if (!encoder) return E_INVALIDARG;
  return HandOut(MakeCom<jxr::JxrEncoder>(), encoder);
}

}  // namespace vexmora
