// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR) decoding helper, the parent's side: every frame of
// jxr_decode_protocol.h checked, with poll(2) as the watchdog.

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "imaging/codec_kit/helper/helper_channel.h"
#include "imaging/codec_kit/helper/helper_spawn.h"
#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/pixels/limits.h"

namespace vexmora::jxr {
namespace {

HRESULT FromLibError(int32_t code) {
  return code == jxr::kLibOutOfMemory ? E_OUTOFMEMORY : WINCODEC_ERR_BADIMAGE;
}

}  // namespace

// Rotations and vertical flips hold the whole image in the helper.
HRESULT CheckHelperMemory(uint8_t orientation, UINT rowBytes, UINT height) {
  return jxr::StreamsTopDown(orientation) ? S_OK : CheckImageMemory(rowBytes, height);
}

JxrDecodeProcess::JxrDecodeProcess(HelperChild child, const JxrDecodeRequest& request,
                                   const JxrHelperSettings& settings, CoreLease core)
    : child_(std::move(child)),
      request_(request),
      patience_(std::chrono::milliseconds(settings.timeoutMs)),
      core_(core.count() > 0 ? std::move(core) : CoreLease(CoreBudget::Process(), 1)) {
  // However steadily a helper reports progress, a decode ends in time
  // proportional to the image; a piece's helper reads through the rows above it.
  const uint64_t megapixels = (uint64_t{request.width} * (request.top + request.height) + 999999) / 1000000;
  ceiling_ = std::chrono::milliseconds(settings.timeoutMs + megapixels * settings.msPerMegapixel);
  Attend();
  if (core_.count() > 0) offer_ = CoreBudget::Process().Offer(this);
}

bool JxrDecodeProcess::Waiting() const {
  // A few bands unread: the helper is far enough ahead to spare its core
  // for a while (and soon blocks on a full channel).
  constexpr int kAheadBytes = 128 << 10;
  int unread = 0;
  return ioctl(child_.channel(), FIONREAD, &unread) == 0 && unread >= kAheadBytes;
}

void JxrDecodeProcess::EndOffer() {
  if (offer_) CoreBudget::Process().Withdraw(offer_);
  offer_ = 0;
}

void JxrDecodeProcess::Attend() {
  finalDeadline_ = Clock::now() + ceiling_;
  Progressed();
}

void JxrDecodeProcess::Progressed() {
  progressDeadline_ = std::min(Clock::now() + patience_, finalDeadline_);
}

JxrDecodeProcess::~JxrDecodeProcess() { Stop(S_OK); }

HRESULT JxrDecodeProcess::Start(const JxrDecodeRequest& request, std::unique_ptr<JxrDecodeProcess>* process,
                                CoreLease core) {
  process->reset();
  const JxrHelperSettings settings = GetJxrHelperSettings();
  const std::string program = JxrHelperPath(settings).string();
  if (program.empty() || access(program.c_str(), X_OK) != 0) return WINCODEC_ERR_COMPONENTNOTFOUND;
  // The memory budget is also all the helper's limit allows for a whole image.
  if (HRESULT hr = CheckHelperMemory(request.orientation, request.rowBytes, request.height); FAILED(hr))
    return hr;
  const bool whole = !jxr::StreamsTopDown(request.orientation);
  if (!jxr::IsDecodeScale(request.scale) || (request.piece && (whole || request.scale != 1)))
    return E_INVALIDARG;
  const uint64_t held = whole ? GetImageLimits().maxMemory : 0;
  const uint64_t memory = settings.memoryBytes + held;
  // A helper of a whole image that holds nothing beyond its own limit serves
  // file after file.
  const bool serves = held == 0 && !request.piece;
  const std::string kind =
      program + '\n' + std::to_string(memory) + '\n' + std::to_string(settings.cpuSeconds);

  for (IdleHelper idle; serves && TakeIdleHelper(kind, &idle);) {
    std::unique_ptr<JxrDecodeProcess> started(
        new JxrDecodeProcess(std::move(idle.child), request, settings, std::move(core)));
    started->kind_ = kind;
    started->filesServed_ = idle.filesServed;
    const HRESULT hr = started->Begin();
    if (SUCCEEDED(hr)) {
      *process = std::move(started);
      return S_OK;
    }
    // One that ended while it waited is replaced; one that answered wrong
    // fails the file.
    if (started->answered_) return hr;
    started->EndOffer();
    core = std::move(started->core_);
  }

  std::vector<std::string> arguments{program, "--memory", std::to_string(memory), "--cpu",
                                     std::to_string(settings.cpuSeconds)};
  if (serves) {
    arguments.push_back("--serve");
  } else {
    for (const std::string& argument : {std::string("--orientation"), std::to_string(request.orientation),
                                        std::string("--scale"), std::to_string(request.scale)})
      arguments.push_back(argument);
  }
  if (request.piece) {
    for (const std::string& argument : {std::string("--top"), std::to_string(request.top),
                                        std::string("--rows"), std::to_string(request.height)})
      arguments.push_back(argument);
  }
  HelperChild child;
  if (HRESULT hr = SpawnHelper(std::move(arguments), serves, request.inputFd, &child); FAILED(hr)) return hr;
  std::unique_ptr<JxrDecodeProcess> started(
      new JxrDecodeProcess(std::move(child), request, settings, std::move(core)));
  if (serves) started->kind_ = kind;
  if (HRESULT hr = started->Begin(); FAILED(hr)) return hr;
  *process = std::move(started);
  return S_OK;
}

HRESULT JxrDecodeProcess::Begin() {
  if (!kind_.empty()) {
    // The request, and the container's descriptor with it.
    protocol::Request message;
    message.orientation = request_.orientation;
    message.scale = request_.scale;
    SendToHelper(child_.channel(), &message, sizeof(message), std::span<const int>(&request_.inputFd, 1));
  }
  uint32_t first = 0;
  if (HRESULT hr = ReadExact(&first, sizeof(first)); FAILED(hr)) return hr;
  if (first == protocol::kFailed) {
    protocol::Frame frame;
    if (HRESULT hr = ReadExact(reinterpret_cast<uint8_t*>(&frame) + 4, sizeof(frame) - 4); FAILED(hr))
      return hr;
    return Stop(FromLibError(frame.code));
  }
  protocol::Header header;
  header.magic = first;
  if (HRESULT hr = ReadExact(reinterpret_cast<uint8_t*>(&header) + 4, sizeof(header) - 4); FAILED(hr))
    return hr;
  if (header.magic != protocol::kMagic || header.version != protocol::kVersion ||
      header.width != request_.width || header.height != request_.height ||
      header.rowBytes != request_.rowBytes)
    return Stop(WINCODEC_ERR_BADSTREAMDATA);
  Progressed();
  return S_OK;
}

HRESULT JxrDecodeProcess::NextBand(std::vector<uint8_t>* rows, UINT* firstRow, UINT* rowCount) {
  if (finished_) return S_FALSE;
  if (!child_.running()) return E_UNEXPECTED;
  protocol::Frame frame;
  for (;;) {
    if (HRESULT hr = ReadExact(&frame, sizeof(frame)); FAILED(hr)) return hr;
    if (frame.tag != protocol::kWorking) break;
    // Only rows decoded count as work; saying so again does not.
    if (frame.firstRow > std::max(request_.width, request_.height)) return Stop(WINCODEC_ERR_BADSTREAMDATA);
    if (frame.firstRow > decodedRows_) {
      decodedRows_ = frame.firstRow;
      Progressed();
    }
  }
  switch (frame.tag) {
    case protocol::kBand: {
      if (frame.firstRow != nextRow_ || frame.rowCount == 0 || frame.rowCount > protocol::kBandRows ||
          frame.rowCount > request_.height - nextRow_)
        return Stop(WINCODEC_ERR_BADSTREAMDATA);
      rows->resize(size_t{frame.rowCount} * request_.rowBytes);
      if (HRESULT hr = ReadExact(rows->data(), rows->size()); FAILED(hr)) return hr;
      *firstRow = frame.firstRow;
      *rowCount = frame.rowCount;
      nextRow_ += frame.rowCount;
      Progressed();
      // The end comes straight after the last band: taken now, a served
      // helper can go to the next file while these rows are used.
      if (nextRow_ == request_.height) {
        if (HRESULT hr = ReadExact(&frame, sizeof(frame)); FAILED(hr)) return hr;
        if (frame.tag != protocol::kDone)
          return Stop(frame.tag == protocol::kFailed ? FromLibError(frame.code) : WINCODEC_ERR_BADSTREAMDATA);
        finished_ = true;
        Finish();
      }
      return S_OK;
    }
    case protocol::kDone:
      if (nextRow_ != request_.height) return Stop(WINCODEC_ERR_BADSTREAMDATA);
      finished_ = true;
      Finish();
      return S_FALSE;
    case protocol::kFailed:
      return Stop(FromLibError(frame.code));
    default:
      return Stop(WINCODEC_ERR_BADSTREAMDATA);
  }
}

HRESULT JxrDecodeProcess::ReadExact(void* buffer, size_t size) {
  const HRESULT hr = ReadFromHelper(child_.channel(), buffer, size, progressDeadline_, &answered_);
  return FAILED(hr) ? Stop(hr) : hr;
}

// A served helper that said it was done, and said nothing more, waits for
// the next file; any other is ended.
void JxrDecodeProcess::Finish() {
  pollfd more{child_.channel(), POLLIN, 0};
  if (kind_.empty() || filesServed_ + 1 >= protocol::kFilesServed || poll(&more, 1, 0) != 0) {
    Stop(S_OK);
    return;
  }
  EndOffer();
  PutIdleHelper({std::move(child_), kind_, filesServed_ + 1});
  core_.Reset();
}

HRESULT JxrDecodeProcess::Stop(HRESULT result) {
  EndOffer();
  child_.End();
  core_.Reset();
  return result;
}

}  // namespace vexmora::jxr
