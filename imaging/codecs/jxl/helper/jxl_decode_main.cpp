// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// vexmora-jxl-decode: reads JPEG XL files with libjxl, one request after
// another (jxl_decode_protocol.h), within an address space of --memory
// bytes: libjxl sizes some buffers from frame headers, outside its memory
// manager, so a small file can ask for hundreds of megabytes; here that
// ends in a refusal, and a crash inside libjxl ends only this process.
//
// Usage: vexmora-jxl-decode --memory BYTES [--cpu SECONDS]

#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/codec_kit/helper/helper_side.h"
#include "imaging/codecs/jxl/helper/allocation_watch.h"
#include "imaging/codecs/jxl/helper/jxl_decode_protocol.h"
#include "imaging/codecs/jxl/jxl_reader.h"
#include "imaging/io/standard_descriptors.h"
#include "imaging/io/unique_fd.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/pixel_formats.h"

namespace {

using namespace vexmora;
using namespace vexmora::jxl;

// A refused allocation is the file's want of memory, whatever libjxl made
// of it.
HRESULT Outcome(HRESULT hr) {
  return AllocationRefused() && FAILED(hr) ? WINCODEC_ERR_IMAGESIZEOUTOFRANGE : hr;
}

// libjxl aborts on some refused allocations (a failed check) rather than
// fail: that too is the file's want of memory. Any other crash stays one.
void OnFatalSignal(int signal) {
  if (AllocationRefused()) {
    const protocol::Frame frame{protocol::kFailed, static_cast<int32_t>(WINCODEC_ERR_IMAGESIZEOUTOFRANGE)};
    [[maybe_unused]] const ssize_t put = write(STDOUT_FILENO, &frame, sizeof(frame));
    _exit(1);
  }
  raise(signal);  // the handler was reset: the default action follows
}

void ReportRefusalsOnCrash() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGABRT, SIGILL, SIGTRAP, SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
}

bool SendFrame(protocol::Tag tag, HRESULT code = S_OK) {
  const protocol::Frame frame{tag, static_cast<int32_t>(code)};
  return WriteToParent(&frame, sizeof(frame));
}

HRESULT ReadFile(int fd, uint64_t start, std::vector<uint8_t>* bytes) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_size < 0) return HresultFromWin32(ERROR_READ_FAULT);
  const auto size = static_cast<uint64_t>(status.st_size);
  if (size <= start) return WINCODEC_ERR_BADHEADER;
  if (HRESULT hr = CheckImageMemory(size - start); FAILED(hr)) return hr;
  try {
    bytes->resize(static_cast<size_t>(size - start));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (size_t done = 0; done < bytes->size();) {
    const ssize_t got =
        pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return HresultFromWin32(ERROR_READ_FAULT);
    done += static_cast<size_t>(got);
  }
  return S_OK;
}

bool SendHeader(const JxlHeader& header) {
  protocol::Header out;
  out.width = header.width;
  out.height = header.height;
  out.format = header.format;
  out.orientation = header.orientation;
  if (header.meaning) {
    out.hasMeaning = 1;
    out.transfer = static_cast<uint32_t>(header.meaning->transfer);
    out.primaries = static_cast<uint32_t>(header.meaning->primaries);
    out.referral = static_cast<uint32_t>(header.meaning->referral);
  }
  if (!header.profiles.empty()) {
    out.hasProfile = 1;
    out.iccBytes = static_cast<uint32_t>(header.profiles[0].size());
  }
  out.boxCount = static_cast<uint32_t>(std::min<size_t>(header.boxes.size(), protocol::kMostBoxes));
  if (!WriteToParent(&out, sizeof(out))) return false;
  if (out.hasProfile && !WriteToParent(header.profiles[0].data(), out.iccBytes)) return false;
  for (uint32_t i = 0; i < out.boxCount; ++i) {
    const JxlBox& box = header.boxes[i];
    const protocol::Box head{static_cast<uint32_t>(box.kind), static_cast<uint32_t>(box.contents.size())};
    if (!WriteToParent(&head, sizeof(head)) || !WriteToParent(box.contents.data(), box.contents.size()))
      return false;
  }
  return true;
}

// The pixels, written by libjxl into the shared file as it decodes.
HRESULT ReadPixelsInto(JxlReader& reader, const JxlHeader& header, int pixelsFd) {
  const PixelFormatInfo* format = FindPixelFormat(header.format);
  if (!format) return WINCODEC_ERR_INTERNALERROR;
  const size_t size = (size_t{header.width} * format->bitsPerPixel + 7) / 8 * header.height;
  struct stat status {};
  if (fstat(pixelsFd, &status) != 0 || static_cast<uint64_t>(status.st_size) != size) return E_INVALIDARG;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, pixelsFd, 0);
  if (pixels == MAP_FAILED) return E_OUTOFMEMORY;
  const HRESULT hr = reader.ReadPixels(static_cast<BYTE*>(pixels), size);
  munmap(pixels, size);
  return hr;
}

// One file, answered: false when the parent has gone. A file libjxl
// refuses leaves nothing behind (its decoder and buffers are freed), so the
// helper goes on to the next; one that crashes it ends it.
bool Answer(const protocol::Request& request, int fileFd, int pixelsFd) {
  ImageLimits limits;
  limits.maxDimension = request.maxDimension;
  limits.maxPixels = request.maxPixels;
  limits.maxMemory = request.maxMemory;
  SetImageLimits(limits);
  AllocationRefused();
  std::vector<uint8_t> bytes;
  JxlReader reader(request.threads);
  JxlHeader header;
  HRESULT hr = ReadFile(fileFd, request.start, &bytes);
  if (SUCCEEDED(hr)) hr = reader.Open(std::move(bytes), &header);
  if (FAILED(hr)) return SendFrame(protocol::kFailed, Outcome(hr));
  if (!SendHeader(header)) return false;
  if (request.what == protocol::kPixels) {
    if (hr = ReadPixelsInto(reader, header, pixelsFd); FAILED(hr))
      return SendFrame(protocol::kFailed, Outcome(hr));
  }
  return SendFrame(protocol::kDone);
}

// Files in a row, each read afresh, each within its own time.
int Serve(uint64_t cpu) {
  for (unsigned files = 0; files < protocol::kFilesServed; ++files) {
    protocol::Request request;
    int descriptors[2];
    const int received = ReceiveFromParent(&request, sizeof(request), descriptors);
    const UniqueFd file(descriptors[0]), pixels(descriptors[1]);
    if (received < 0) return 0;
    const int wanted = request.what == protocol::kPixels ? 2 : 1;
    if (request.magic != protocol::kRequestMagic ||
        (request.what != protocol::kHeader && request.what != protocol::kPixels) || received != wanted) {
      SendFrame(protocol::kFailed, E_INVALIDARG);
      return 1;
    }
    AllowCpuForNextFile(cpu, protocol::kFilesServed);
    if (!Answer(request, file.get(), pixels.get())) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenStandardDescriptors()) return 1;
  uint64_t memory = 0, cpu = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--memory") memory = value;
    if (name == "--cpu") cpu = value;
  }
  // Nothing but the socket and /dev/null stays open.
  LimitHelper(memory, cpu ? cpu * protocol::kFilesServed : 0, STDERR_FILENO);
  ReportRefusalsOnCrash();
  // Each malloc arena reserves 64 MB of address space up front: one for
  // each of libjxl's threads would take the budget's room for pixels.
  mallopt(M_ARENA_MAX, 2);
  return Serve(cpu);
}
