// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxl/helper/jxl_decode_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "imaging/codec_kit/helper/helper_channel.h"
#include "imaging/codec_kit/helper/helper_spawn.h"
#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codec_kit/helper/stream_descriptor.h"
#include "imaging/codecs/jxl/helper/jxl_decode_protocol.h"
#include "imaging/concurrency/core_budget.h"
#include "imaging/io/unique_fd.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxl {
namespace {

using Clock = std::chrono::steady_clock;

// Runs a JPEG XL decode in a helper process and turns its answer into a JxlHeader. DecodeInHelper
// takes an idle helper or spawns one and hands it to an Exchange, on which Send, ReadHeader and
// ReadEnd must follow in that order, since each reads on from where the last one stopped in the
// channel. Any fault ends the child, so one that still runs afterwards has no rest of an answer
// pending and can wait for another file. The settings are copied in and out under g_settingsMutex.
std::mutex g_settingsMutex;
JxlHelperSettings g_settings;

// The formats the reader chooses among.
bool IsJxlFormat(const GUID& format) {
  // ReadHeader dereferences what FindPixelFormat returns for a format accepted here, so each entry
  // must be known there too.
  static const GUID kKnown[] = {
      GUID_WICPixelFormat8bppGray,  GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat32bppGrayFloat,
      GUID_WICPixelFormat32bppRGBA, GUID_WICPixelFormat64bppRGBA, GUID_WICPixelFormat128bppRGBAFloat,
      GUID_WICPixelFormat24bppRGB,  GUID_WICPixelFormat48bppRGB,  GUID_WICPixelFormat128bppRGBFloat};
  return std::ranges::any_of(kKnown, [&](const GUID& known) { return format == known; });
}

// What a helper may answer when it fails; anything else is garbage.
HRESULT FailureOf(int32_t code) {
  switch (static_cast<HRESULT>(code)) {
    case HresultFromWin32(ERROR_READ_FAULT):  // the file could not be read
    case WINCODEC_ERR_BADHEADER:
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE:
    case WINCODEC_ERR_INTERNALERROR:
    case E_OUTOFMEMORY:
      return static_cast<HRESULT>(code);
    default:
      // A success code sent as a failure lands here too, so a refusal cannot pass for success.
      // Refused takes this result as the sign that the helper must end.
      return WINCODEC_ERR_BADSTREAMDATA;
  }
}

// One request to one helper, read to its end; any fault of the helper's
// (garbage, a hang, an early end) ends it.
class Exchange {
 public:
  Exchange(HelperChild child, unsigned filesServed, int timeoutMs)
      : child_(std::move(child)),
        filesServed_(filesServed),
        patience_(std::chrono::milliseconds(timeoutMs)) {}

  bool answered() const { return answered_; }
  // The answer was read to its end, whatever it said.
  bool complete() const { return child_.running(); }
  unsigned filesServed() const { return filesServed_; }
  // The child is moved out, so complete() has to be asked before this.
  HelperChild TakeChild() { return std::move(child_); }

  void Send(const protocol::Request& request, int fileFd, int pixelsFd) {
    const int both[2] = {fileFd, pixelsFd};
    // The helper refuses a request whose descriptor count does not fit: one for a header, two for
    // pixels.
    SendToHelper(child_.channel(), &request, sizeof(request),
                 std::span<const int>(both, pixelsFd >= 0 ? 2 : 1));
  }

  HRESULT ReadHeader(JxlHeader* header) {
    // One deadline covers the header, the profile and all the boxes, so an answer that trickles in
    // cannot stretch the wait with each read.
    deadline_ = Clock::now() + patience_;
    uint32_t first = 0;
    if (HRESULT hr = Read(&first, sizeof(first)); FAILED(hr)) return hr;
    // A failure frame and a header both start with a 32-bit word, which tells them apart. For a
    // header, the rest is then read in behind that word.
    if (first == protocol::kFailed) return ReadFailure();
    protocol::Header in;
    in.magic = first;
    if (HRESULT hr = Read(reinterpret_cast<uint8_t*>(&in) + 4, sizeof(in) - 4); FAILED(hr)) return hr;
    // The enum values are range-checked here because the casts below take them as they come.
    if (in.magic != protocol::kMagic || in.version != protocol::kVersion || !IsJxlFormat(in.format) ||
        in.orientation < kOrientationNormal || in.orientation > kOrientationCount || in.hasMeaning > 1 ||
        in.transfer > static_cast<uint32_t>(Transfer::Pq) ||
        in.primaries > static_cast<uint32_t>(Primaries::Bt2020) ||
        in.referral > static_cast<uint32_t>(Referral::Scene) || in.hasProfile > 1 ||
        (!in.hasProfile && in.iccBytes) || in.iccBytes > kMaxMetadataBlock ||
        in.boxCount > protocol::kMostBoxes)
      return Fail(WINCODEC_ERR_BADSTREAMDATA);
    // The helper checked them too, but is not trusted to have.
    if (HRESULT hr = CheckImageSize(in.width, in.height); FAILED(hr)) return Fail(hr);
    // The product is taken in 64 bits, as two 32-bit sides could overflow 32. Bits round up to
    // whole bytes: 24 bits give (24 + 7) / 8 = 3.
    if (HRESULT hr = CheckImageMemory(uint64_t{in.width} * in.height,
                                      (FindPixelFormat(in.format)->bitsPerPixel + 7) / 8);
        FAILED(hr))
      return Fail(hr);
    header->width = in.width;
    header->height = in.height;
    header->format = in.format;
    header->orientation = in.orientation;
    if (in.hasMeaning) {
      header->meaning = ColorMeaning{static_cast<Transfer>(in.transfer), static_cast<Primaries>(in.primaries),
                                     static_cast<Referral>(in.referral)};
    }
    if (in.hasProfile) {
      // The size is the helper's word, so it is held against the memory limit before anything is
      // allocated for it.
      if (HRESULT hr = CheckImageMemory(in.iccBytes); FAILED(hr)) return Fail(hr);
      header->profiles.emplace_back(in.iccBytes);
      if (HRESULT hr = Read(header->profiles.back().data(), in.iccBytes); FAILED(hr)) return hr;
    }
    for (uint32_t i = 0; i < in.boxCount; ++i) {
      protocol::Box box;
      if (HRESULT hr = Read(&box, sizeof(box)); FAILED(hr)) return hr;
      if ((box.kind != MetadataBlockExif && box.kind != MetadataBlockXmp) || box.size > kMaxMetadataBlock)
        return Fail(WINCODEC_ERR_BADSTREAMDATA);
      if (HRESULT hr = CheckImageMemory(box.size); FAILED(hr)) return Fail(hr);
      header->boxes.push_back({static_cast<MetadataBlockKind>(box.kind), std::vector<BYTE>(box.size)});
      if (HRESULT hr = Read(header->boxes.back().contents.data(), box.size); FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // The end of the answer; extra: time for the pixels, besides the patience.
  HRESULT ReadEnd(Clock::duration extra) {
    // The pixels get a deadline of their own, as the header may have used up most of the first.
    deadline_ = Clock::now() + patience_ + extra;
    protocol::Frame frame;
    if (HRESULT hr = Read(&frame, sizeof(frame)); FAILED(hr)) return hr;
    // Tag and code come in one frame here, whereas ReadFailure finds the tag already read and
    // fetches the code alone.
    if (frame.tag == protocol::kFailed) return Refused(frame.code);
    return frame.tag == protocol::kDone ? S_OK : Fail(WINCODEC_ERR_BADSTREAMDATA);
  }

  HRESULT Fail(HRESULT result) {
    // Without this, unread bytes of a broken answer could be taken for the start of the next
    // file's.
    child_.End();
    return result;
  }

 private:
  HRESULT Read(void* buffer, size_t size) {
    const HRESULT hr = ReadFromHelper(child_.channel(), buffer, size, deadline_, &answered_);
    return FAILED(hr) ? Fail(hr) : hr;
  }
  HRESULT ReadFailure() {
    int32_t code = 0;
    if (HRESULT hr = Read(&code, sizeof(code)); FAILED(hr)) return hr;
    return Refused(code);
  }
  // The helper refused the file and said nothing more: it can serve another.
  HRESULT Refused(int32_t code) {
    const HRESULT failure = FailureOf(code);
    return failure == WINCODEC_ERR_BADSTREAMDATA ? Fail(failure) : failure;
  }

  HelperChild child_;
  unsigned filesServed_;
  Clock::duration patience_;
  // Set by ReadHeader and ReadEnd before they call Read, which relies on it.
  Clock::time_point deadline_;
  bool answered_ = false;
};

}  // namespace

JxlHelperSettings GetJxlHelperSettings() {
  std::lock_guard lock(g_settingsMutex);
  return g_settings;
}

void SetJxlHelperSettings(const JxlHelperSettings& settings) {
  std::lock_guard lock(g_settingsMutex);
  g_settings = settings;
}

std::filesystem::path FindJxlHelper(const std::filesystem::path& programDir) {
  return FindHelperProgram(programDir, protocol::kHelperName);
}

std::filesystem::path JxlHelperPath() {
  // Works on a copy, so a concurrent change of the settings cannot fall between the test and the
  // use.
  const JxlHelperSettings settings = GetJxlHelperSettings();
  return settings.program.empty() ? FindHelperProgram(protocol::kHelperName)
                                  : std::filesystem::path(settings.program);
}

HRESULT DecodeInHelper(IStream* stream, uint64_t start, JxlHeader* header, int pixelsFd, unsigned threads) {
  const JxlHelperSettings settings = GetJxlHelperSettings();
  const std::string program = JxlHelperPath().string();
  // Tested before the stream is touched, so a missing program has its own code rather than that of
  // a failed spawn.
  if (program.empty() || access(program.c_str(), X_OK) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  int fd = -1;
  if (HRESULT hr = StreamDescriptor(stream, &fd); FAILED(hr)) return hr;
  // Owns the descriptor through both passes of the loop below and closes it on every return.
  const UniqueFd file(fd);

  const ImageLimits limits = GetImageLimits();
  protocol::Request request;
  request.what = pixelsFd >= 0 ? protocol::kPixels : protocol::kHeader;
  request.start = start;
  request.threads = threads;
  request.maxDimension = limits.maxDimension;
  request.maxPixels = limits.maxPixels;
  request.maxMemory = limits.maxMemory;
  // What libjxl may hold is the budget; the address space has room besides
  // for its own state and a stack for each thread it may be asked to run.
  const uint64_t memory =
      limits.maxMemory + settings.allowanceBytes + uint64_t{UsableCores() + 1} * settings.threadStackBytes;
  // Holds what is fixed when a helper is spawned, so that one is reused only under the same
  // program, address space and CPU time. The image limits are left out because each request
  // carries them.
  const std::string kind =
      program + '\n' + std::to_string(memory) + '\n' + std::to_string(settings.cpuSeconds);

  // At most two passes: the first tries an idle helper, and continue moves on to the second, which
  // spawns one and returns on every path.
  for (bool fresh = false;; fresh = true) {
    IdleHelper idle;
    if (!fresh && !TakeIdleHelper(kind, &idle)) continue;
    if (fresh) {
      idle.kind = kind;
      if (HRESULT hr = SpawnHelper(
              {program, "--memory", std::to_string(memory), "--cpu", std::to_string(settings.cpuSeconds)},
              true, -1, &idle.child);
          FAILED(hr))
        return hr;
    }
    Exchange exchange(std::move(idle.child), idle.filesServed, settings.timeoutMs);
    // Filled apart from the caller's header, which stays untouched unless the whole answer
    // succeeds.
    JxlHeader found;
    exchange.Send(request, file.get(), pixelsFd);
    HRESULT hr = exchange.ReadHeader(&found);
    // One that ended while it waited is replaced; one that answered fails the file.
    if (FAILED(hr) && !fresh && !exchange.answered()) continue;
    if (SUCCEEDED(hr)) {
      // Rounded up to whole megapixels: 1920 x 1080 is 2073600 pixels, which counts as 3 and adds
      // 3 seconds at the default rate.
      const uint64_t megapixels =
          pixelsFd >= 0 ? (uint64_t{found.width} * found.height + 999999) / 1000000 : 0;
      hr = exchange.ReadEnd(std::chrono::milliseconds(megapixels * settings.msPerMegapixel));
    }
    // A helper leaves its loop after kFilesServed files: one that came with 255 has just served
    // its 256th and is not put back. A file refused with a known code does not keep its helper
    // from being reused.
    if (exchange.complete() && exchange.filesServed() + 1 < protocol::kFilesServed)
      PutIdleHelper({exchange.TakeChild(), kind, exchange.filesServed() + 1});
    if (SUCCEEDED(hr)) *header = std::move(found);
    return hr;
  }
}

}  // namespace vexmora::jxl
