// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): ITU-T T.832 | ISO/IEC 29199-2; jxrlib's glue API
// (JXRGlue.h, JXRGlueJxr.c: banded encode, reentrant banded decode).

#include "imaging/codecs/jxr/jxr_common.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/codecs/jxr/jxr_abandon.h"
#include "imaging/codecs/jxr/jxr_float_samples.h"

// As shipped; the build defines __ANSI__ and DISABLE_PERF_MEASUREMENT as
// Debian's libjxr build does.
#include <JXRGlue.h>
#undef min
#undef max

namespace vexmora::jxr {
namespace {

ByteStream* Target(WMPStream* me) { return static_cast<ByteStream*>(me->state.pvObj); }

ERR StreamClose(WMPStream** me) {
  if (me && *me) {
    std::free(*me);
    *me = nullptr;
  }
  return WMP_errSuccess;
}
Bool StreamAtEnd(WMPStream* me) { return Target(me)->AtEnd(); }
ERR StreamRead(WMPStream* me, void* buffer, size_t size) {
  return Target(me)->Read(buffer, size) ? WMP_errSuccess : WMP_errFileIO;
}
ERR StreamWrite(WMPStream* me, const void* buffer, size_t size) {
  return Target(me)->Write(buffer, size) ? WMP_errSuccess : WMP_errFileIO;
}
ERR StreamSetPos(WMPStream* me, size_t position) {
  return Target(me)->SetPosition(position) ? WMP_errSuccess : WMP_errFileIO;
}
ERR StreamGetPos(WMPStream* me, size_t* position) {
  return Target(me)->GetPosition(position) ? WMP_errSuccess : WMP_errFileIO;
}

// A WMPStream over one of our streams; whoever holds it last closes it.
WMPStream* WrapStream(ByteStream* target) {
  auto* ws = static_cast<WMPStream*>(std::calloc(1, sizeof(WMPStream)));
  if (!ws) return nullptr;
  ws->state.pvObj = target;
  ws->Close = StreamClose;
  ws->EOS = StreamAtEnd;
  ws->Read = StreamRead;
  ws->Write = StreamWrite;
  ws->SetPos = StreamSetPos;
  ws->GetPos = StreamGetPos;
  return ws;
}

PKPixelFormatGUID ToGuid(const FormatId& format) {
  PKPixelFormatGUID guid;
  static_assert(sizeof(guid) == sizeof(format));
  std::memcpy(&guid, format.data(), sizeof(guid));
  return guid;
}

bool LookUp(const PKPixelFormatGUID& guid, PKPixelInfo* info) {
  *info = PKPixelInfo{};
  info->pGUIDPixFmt = &guid;
  return PixelFormatLookup(info, LOOKUP_FORWARD) == WMP_errSuccess && info->cbitUnit != 0;
}

SampleDepth DepthOf(BITDEPTH_BITS depth) {
  switch (depth) {
    case BD_1:
    case BD_1alt:
      return SampleDepth::Bilevel;
    case BD_16:
    case BD_16S:
      return SampleDepth::Short;
    case BD_16F:
      return SampleDepth::Half;
    case BD_32:
    case BD_32S:
    case BD_32F:
      return SampleDepth::Float;
    default:
      return SampleDepth::Byte;
  }
}

}  // namespace

bool DescriptorStream::Fail(int error) {
  if (!error_) error_ = error;
  return false;
}

// Up to size bytes at position (fewer only at the end of the file).
bool DescriptorStream::ReadAt(uint8_t* out, size_t size, size_t position, size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t read = pread(fd_, out + *got, size - *got, static_cast<off_t>(position + *got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return Fail(errno);
    if (read == 0) break;
    *got += static_cast<size_t>(read);
  }
  return true;
}

bool DescriptorStream::Read(void* buffer, size_t size) {
  constexpr size_t kReadAhead = 64 << 10;
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    if (position_ >= aheadStart_ && position_ < aheadStart_ + ahead_.size()) {
      const size_t part = std::min(size, aheadStart_ + ahead_.size() - position_);
      std::memcpy(out, ahead_.data() + (position_ - aheadStart_), part);
      out += part;
      size -= part;
      position_ += part;
      continue;
    }
    size_t got = 0;
    if (size >= kReadAhead) {
      if (!ReadAt(out, size, position_, &got)) return false;
      position_ += got;
      return got == size;
    }
    ahead_.resize(kReadAhead);
    aheadStart_ = position_;
    const bool read = ReadAt(ahead_.data(), kReadAhead, position_, &got);
    ahead_.resize(got);
    if (!read || got == 0) return false;
  }
  return true;
}

bool DescriptorStream::Write(const void* buffer, size_t size) {
  ahead_.clear();
  auto* in = static_cast<const uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t put = pwrite(fd_, in, size, static_cast<off_t>(position_));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Fail(put < 0 ? errno : ENOSPC);
    in += put;
    size -= static_cast<size_t>(put);
    position_ += static_cast<size_t>(put);
  }
  return true;
}

bool DescriptorStream::SetPosition(size_t position) {
  position_ = position;
  return true;
}

bool DescriptorStream::GetPosition(size_t* position) {
  *position = position_;
  return true;
}

bool DescriptorStream::AtEnd() {
  struct stat st {};
  return fstat(fd_, &st) != 0 || position_ >= static_cast<size_t>(st.st_size);
}

int CreateTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  int fd = open(dir && *dir ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fd = memfd_create("vexmora-scratch", MFD_CLOEXEC);
  return fd;
}

bool LookUpFormat(const FormatId& format, LibFormat* info) {
  const PKPixelFormatGUID guid = ToGuid(format);
  PKPixelInfo pi;
  if (!LookUp(guid, &pi)) return false;
  info->bitsPerPixel = pi.cbitUnit;
  info->hasAlpha = (pi.grBit & PK_pixfmtHasAlpha) != 0;
  info->depth = DepthOf(pi.bdBitDepth);
  return true;
}

//----------------------------------------------------------------------------
// Encoding

struct BandEncoder::State {
  PKImageEncode* encoder = nullptr;
  bool ended = false;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  uint32_t rowsTaken = 0;  // rows libjxr has accepted
  // Once libjxr has begun its codec context, only WritePixelsBandedEnd frees it.
  bool Encoding() const { return encoder && encoder->WMP.eBandedEncState == BANDEDENCSTATE_ENCODING; }
};

BandEncoder::BandEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

BandEncoder::~BandEncoder() {
  if (!state_ || !state_->encoder) return;
  // An abandoned encode is finished into nothing, so the codec context is
  // freed; the stream it stopped writing is never committed.
  if (state_->Encoding() && !state_->ended)
    FinishAbandonedEncode(state_->encoder, state_->height - state_->rowsTaken, state_->rowBytes);
  WMPStream* alpha = state_->encoder->WMP.pPATempFile;
  StreamClose(&alpha);
  state_->encoder->Release(&state_->encoder);
}

namespace {

// libjxr copies every block it is given; the descriptive texts it knows go
// to its own fields, the others have no place in the container.
ERR SetContainerMetadata(PKImageEncode* encoder, const ContainerMetadata& metadata) {
  const auto size = [](const std::vector<uint8_t>& block) { return static_cast<U32>(block.size()); };
  ERR err = WMP_errSuccess;
  if (!metadata.exifIfd.empty() && Failed(err = PKImageEncode_SetEXIFMetadata_WMP(
                                              encoder, metadata.exifIfd.data(), size(metadata.exifIfd))))
    return err;
  if (!metadata.gpsIfd.empty() && Failed(err = PKImageEncode_SetGPSInfoMetadata_WMP(
                                             encoder, metadata.gpsIfd.data(), size(metadata.gpsIfd))))
    return err;
  // libjxr states HD Photo as the XMP's dc:format, where it has one.
  if (!metadata.xmp.empty() &&
      Failed(err = PKImageEncode_SetXMPMetadata_WMP(encoder, metadata.xmp.data(), size(metadata.xmp))))
    return err;
  if (!metadata.iptc.empty() &&
      Failed(err = PKImageEncode_SetIPTCNAAMetadata_WMP(encoder, metadata.iptc.data(), size(metadata.iptc))))
    return err;
  if (metadata.descriptive.empty() && metadata.ratings.empty()) return WMP_errSuccess;
  DESCRIPTIVEMETADATA fields{};
  const struct {
    uint16_t tag;
    DPKPROPVARIANT DESCRIPTIVEMETADATA::*field;
  } kFields[] = {
      {0x010D, &DESCRIPTIVEMETADATA::pvarDocumentName}, {0x010E, &DESCRIPTIVEMETADATA::pvarImageDescription},
      {0x010F, &DESCRIPTIVEMETADATA::pvarCameraMake},   {0x0110, &DESCRIPTIVEMETADATA::pvarCameraModel},
      {0x011D, &DESCRIPTIVEMETADATA::pvarPageName},     {0x0132, &DESCRIPTIVEMETADATA::pvarDateTime},
      {0x013B, &DESCRIPTIVEMETADATA::pvarArtist},       {0x013C, &DESCRIPTIVEMETADATA::pvarHostComputer},
      {0x8298, &DESCRIPTIVEMETADATA::pvarCopyright},
  };
  for (const auto& [tag, text] : metadata.descriptive) {
    for (const auto& f : kFields) {
      if (f.tag != tag) continue;
      (fields.*f.field).vt = DPKVT_LPSTR;
      (fields.*f.field).VT.pszVal = const_cast<char*>(text.c_str());  // copied, never written
    }
  }
  for (const auto& [tag, value] : metadata.ratings) {
    DPKPROPVARIANT& field = tag == 0x4746 ? fields.pvarRatingStars : fields.pvarRatingValue;
    field.vt = DPKVT_UI2;
    field.VT.uiVal = value;
  }
  return encoder->SetDescriptiveMetadata(encoder, &fields);
}

}  // namespace

LibError BandEncoder::Begin(const EncodeSettings& settings, ByteStream* output, ByteStream* alphaScratch,
                            std::unique_ptr<BandEncoder>* out) {
  const PKPixelFormatGUID guid = ToGuid(settings.format);
  PKPixelInfo pi;
  if (!LookUp(guid, &pi)) return WMP_errUnsupportedFormat;
  const bool hasAlpha = (pi.grBit & PK_pixfmtHasAlpha) != 0;
  if (hasAlpha && !alphaScratch) return WMP_errPlanarAlphaBandedEncRequiresTempFile;

  auto state = std::make_unique<State>();
  std::unique_ptr<BandEncoder> encoder(new BandEncoder(std::move(state)));
  State& s = *encoder->state_;

  WMPStream* ws = WrapStream(output);
  if (!ws) return WMP_errOutOfMemory;
  ERR err = PKImageEncode_Create_WMP(&s.encoder);
  if (Failed(err)) {
    StreamClose(&ws);
    return err;
  }
  // Release closes the encoder's stream, so it holds one from the start.
  s.encoder->pStream = ws;

  CWMIStrCodecParam scp{};
  const bool halfChroma = !settings.lossless && settings.chroma == ChromaSampling::Half;
  scp.cfColorFormat = pi.cfColorFormat == Y_ONLY ? Y_ONLY
                      : pi.cfColorFormat == CMYK ? CMYK
                      : halfChroma               ? YUV_420
                                                 : YUV_444;
  scp.bdBitDepth = BD_LONG;
  // Frequency order puts each tile's low bands first, so a reduced decode
  // reads only those. libjxr holds the coded bands in memory until End, as
  // it does for a tiled image in spatial order too.
  scp.bfBitstreamFormat = FREQUENCY;
  scp.olOverlap = !settings.lossless && settings.overlap == Overlap::Two ? OL_TWO : OL_ONE;
  scp.sbSubband = SB_ALL;
  scp.uAlphaMode = hasAlpha ? 2 : 0;
  scp.uiDefaultQPIndexAlpha = 1;
  if (settings.lossless && pi.bdBitDepth == BD_32F) {
    scp.nLenMantissaOrShift = kLosslessFloatMantissaBits;
    scp.nExpBias = kLosslessFloatExponentBias;
  }
  const Quantizers q = settings.lossless ? Quantizers{} : settings.quantizers;
  scp.uiDefaultQPIndex = q.y;
  scp.uiDefaultQPIndexU = q.u;
  scp.uiDefaultQPIndexV = q.v;
  scp.uiDefaultQPIndexYHP = q.yHighpass;
  scp.uiDefaultQPIndexUHP = q.uHighpass;
  scp.uiDefaultQPIndexVHP = q.vHighpass;
  if (const size_t tiles = settings.tileRowHeights.size(); tiles > 1) {
    if (tiles > MAX_TILES) return WMP_errInvalidParameter;
    // Tiles span the full width: tile columns would need a scratch stream
    // each in spatial order. The boundaries are soft, so the overlap filter
    // still crosses them.
    scp.cNumOfSliceMinus1H = static_cast<U32>(tiles - 1);
    for (size_t i = 0; i < tiles; ++i) scp.uiTileY[i] = settings.tileRowHeights[i];
  }
  if (Failed(err = s.encoder->Initialize(s.encoder, ws, &scp, sizeof(scp)))) return err;
  if (hasAlpha) {
    // Alpha is kept exactly, as JxrEncApp does by default. Initialize
    // gave the alpha plane the colour planes' quantisers: every band of it
    // goes back to one.
    CWMIStrCodecParam& alpha = s.encoder->WMP.wmiSCP_Alpha;
    alpha.uiDefaultQPIndex = 1;
    alpha.uiDefaultQPIndexYLP = 1;
    alpha.uiDefaultQPIndexYHP = 1;
    alpha.olOverlap = OL_NONE;
  }
  if (Failed(err = s.encoder->SetPixelFormat(s.encoder, guid))) return err;
  if (Failed(err = s.encoder->SetSize(s.encoder, static_cast<I32>(settings.width),
                                      static_cast<I32>(settings.height))))
    return err;
  if (Failed(err = s.encoder->SetResolution(s.encoder, settings.dpiX, settings.dpiY))) return err;
  if (!settings.iccProfile.empty() &&
      Failed(err = s.encoder->SetColorContext(s.encoder, settings.iccProfile.data(),
                                              static_cast<U32>(settings.iccProfile.size()))))
    return err;
  if (Failed(err = SetContainerMetadata(s.encoder, settings.metadata))) return err;
  s.encoder->WMP.oOrientation = static_cast<ORIENTATION>(settings.orientation & 7);
  s.height = settings.height;
  s.rowBytes = static_cast<uint32_t>((uint64_t{pi.cbitUnit} * settings.width + 7) / 8);

  WMPStream* alpha = nullptr;
  if (hasAlpha && !(alpha = WrapStream(alphaScratch))) return WMP_errOutOfMemory;
  err = s.encoder->WritePixelsBandedBegin(s.encoder, alpha);
  // libjxr never closes the scratch stream; the destructor does.
  s.encoder->WMP.pPATempFile = alpha;
  if (Failed(err)) return err;
  *out = std::move(encoder);
  return WMP_errSuccess;
}

LibError BandEncoder::WriteBand(uint8_t* rows, uint32_t lineCount, uint32_t stride, bool last) {
  State& s = *state_;
  if (s.ended || (!last && lineCount % 16 != 0) || lineCount > s.height - s.rowsTaken)
    return WMP_errOutOfSequence;
  const ERR err = s.encoder->WritePixelsBanded(s.encoder, lineCount, rows, stride, last);
  if (!Failed(err)) s.rowsTaken += lineCount;
  return err;
}

LibError BandEncoder::End() {
  // libjxr cannot end short of rows; the destructor finishes such an encode.
  if (!state_->Encoding() || state_->ended || state_->rowsTaken != state_->height)
    return WMP_errOutOfSequence;
  state_->ended = true;
  return state_->encoder->WritePixelsBandedEnd(state_->encoder);
}

uint64_t BandEncoder::imageBytes() const {
  return state_->ended ? static_cast<uint64_t>(std::max<Long>(0, state_->encoder->WMP.nCbImage)) : 0;
}

//----------------------------------------------------------------------------
// Decoding

struct BandDecoder::State {
  PKImageDecode* decoder = nullptr;
  WMPStream* stream = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rowBytes = 0;
  uint32_t bitsPerPixel = 0;
  uint32_t nextRow = 0;
};

BandDecoder::BandDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

BandDecoder::~BandDecoder() {
  if (state_->decoder) state_->decoder->Release(&state_->decoder);
  StreamClose(&state_->stream);
}

uint32_t BandDecoder::width() const { return state_->width; }
uint32_t BandDecoder::height() const { return state_->height; }
uint32_t BandDecoder::rowBytes() const { return state_->rowBytes; }
uint32_t BandDecoder::bitsPerPixel() const { return state_->bitsPerPixel; }

LibError BandDecoder::Open(ByteStream* input, uint32_t scale, std::unique_ptr<BandDecoder>* out,
                           const RowRegion& region) {
  if (!IsDecodeScale(scale) || (region.rows > 0 && scale != 1)) return WMP_errInvalidArgument;
  std::unique_ptr<BandDecoder> decoder(new BandDecoder(std::make_unique<State>()));
  State& s = *decoder->state_;
  if (!(s.stream = WrapStream(input))) return WMP_errOutOfMemory;
  ERR err = PKImageDecode_Create_WMP(&s.decoder);
  if (Failed(err)) return err;
  if (Failed(err = s.decoder->Initialize(s.decoder, s.stream))) return err;

  PKPixelInfo pi;
  if (!LookUp(s.decoder->guidPixFormat, &pi)) return WMP_errUnsupportedFormat;
  CWMImageInfo& info = s.decoder->WMP.wmiI;
  // Orientation is applied by the caller: libjxr cannot rotate in bands.
  info.oOrientation = O_NONE;
  info.cPostProcStrength = 0;
  info.cROILeftX = 0;
  s.decoder->WMP.wmiSCP.uAlphaMode = (pi.grBit & PK_pixfmtHasAlpha) ? 2 : 0;
  if (info.cWidth == 0 || info.cHeight == 0 || info.cWidth > UINT32_MAX / 16 || info.cHeight > UINT32_MAX)
    return WMP_errUnsupportedFormat;
  if (region.rows > 0 && (region.top >= info.cHeight || region.rows > info.cHeight - region.top))
    return WMP_errInvalidArgument;
  s.width = static_cast<uint32_t>((info.cWidth + scale - 1) / scale);
  s.height = region.rows > 0 ? region.rows : static_cast<uint32_t>((info.cHeight + scale - 1) / scale);
  // Sides rounded up as JxrDecApp's -T computes them, its region counted in
  // reduced pixels. From 1/4 on libjxr leaves out the high band, and with it
  // the flexbits; 1/2 is the whole image halved, flexbits and all.
  info.cROITopY = region.top;
  info.cThumbnailWidth = info.cROIWidth = s.width;
  info.cThumbnailHeight = info.cROIHeight = s.height;
  info.bSkipFlexbits = scale >= 4;
  const uint64_t rowBits = uint64_t{pi.cbitUnit} * s.width;
  if (rowBits > UINT32_MAX) return WMP_errUnsupportedFormat;
  s.rowBytes = static_cast<uint32_t>((rowBits + 7) / 8);
  s.bitsPerPixel = pi.cbitUnit;
  *out = std::move(decoder);
  return WMP_errSuccess;
}

LibError BandDecoder::DecodeBand(uint32_t firstRow, uint32_t lineCount, uint8_t* buffer, uint32_t stride) {
  State& s = *state_;
  if (firstRow != s.nextRow || firstRow % 16 != 0 || lineCount == 0 || lineCount > s.height - firstRow)
    return WMP_errOutOfSequence;
  const PKRect rect{0, static_cast<I32>(firstRow), static_cast<I32>(s.width), static_cast<I32>(lineCount)};
  const ERR err = s.decoder->Copy(s.decoder, &rect, buffer, stride);
  if (!Failed(err)) s.nextRow = firstRow + lineCount;
  return err;
}

}  // namespace vexmora::jxr
