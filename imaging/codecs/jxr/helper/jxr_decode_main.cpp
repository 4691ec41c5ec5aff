// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): jxrlib's reentrant banded decode (PKImageDecode_Copy
// one macroblock row at a time, top-down).

// vexmora-jxr-decode: decodes the container on descriptor 3 and writes the
// shown image in bands to standard output. libjxr crashes on some damaged
// files; in this process a crash only ends this process. With --rows it
// decodes only the stored rows from --top on (orientations that keep rows
// in order).
//
// With --serve it decodes file after file, each container passed with its
// request on standard input (a socket, which is also standard output).
//
// Usage: vexmora-jxr-decode --orientation N [--scale 1|2|4|8|16] [--top ROW --rows COUNT]
//                           [--memory BYTES] [--cpu SECONDS]
//        vexmora-jxr-decode --serve [--memory BYTES] [--cpu SECONDS]

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/codec_kit/helper/helper_side.h"
#include "imaging/codecs/jxr/helper/jxr_decode_protocol.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_orientation.h"
#include "imaging/io/standard_descriptors.h"

namespace {

using namespace vexmora;
using namespace vexmora::jxr;

bool SendFrame(protocol::Tag tag, uint32_t firstRow = 0, uint32_t rowCount = 0, int32_t code = 0) {
  const protocol::Frame frame{tag, firstRow, rowCount, code};
  return WriteToParent(&frame, sizeof(frame));
}

// A band's frame and its rows with one call.
bool SendBand(uint32_t firstRow, uint32_t rowCount, uint8_t* rows, size_t size) {
  protocol::Frame frame{protocol::kBand, firstRow, rowCount, 0};
  iovec parts[2] = {{&frame, sizeof(frame)}, {rows, size}};
  return WriteToParent(parts, 2);
}

int Fail(LibError code) {
  SendFrame(protocol::kFailed, 0, 0, static_cast<int32_t>(code));
  return 1;
}

// Stored rows straight through, mirrored when the orientation says so.
int StreamBands(BandDecoder& decoder, uint8_t orientation, uint32_t bitsPerPixel) {
  const uint32_t rowBytes = decoder.rowBytes();
  std::vector<uint8_t> band(size_t{rowBytes} * protocol::kBandRows);
  for (uint32_t y = 0; y < decoder.height(); y += protocol::kBandRows) {
    const uint32_t rows = std::min(protocol::kBandRows, decoder.height() - y);
    if (const LibError err = decoder.DecodeBand(y, rows, band.data(), rowBytes); err != kLibSuccess)
      return Fail(err);
    if (orientation & kFlipHorizontal) {
      for (uint32_t r = 0; r < rows; ++r)
        MirrorRow(band.data() + size_t{r} * rowBytes, decoder.width(), bitsPerPixel);
    }
    if (!SendBand(y, rows, band.data(), size_t{rows} * rowBytes)) return 1;
  }
  return SendFrame(protocol::kDone) ? 0 : 1;
}

// Flips and rotations need the whole stored image first.
int DecodeWholeThenSend(BandDecoder& decoder, uint8_t orientation, uint32_t bitsPerPixel) {
  const uint32_t storedRowBytes = decoder.rowBytes();
  std::vector<uint8_t> stored;
  try {
    stored.resize(size_t{storedRowBytes} * decoder.height());
  } catch (const std::bad_alloc&) {
    return Fail(kLibOutOfMemory);
  }
  for (uint32_t y = 0; y < decoder.height(); y += protocol::kBandRows) {
    const uint32_t rows = std::min(protocol::kBandRows, decoder.height() - y);
    if (const LibError err =
            decoder.DecodeBand(y, rows, stored.data() + size_t{y} * storedRowBytes, storedRowBytes);
        err != kLibSuccess)
      return Fail(err);
    if (!SendFrame(protocol::kWorking, y + rows)) return 1;
  }
  const bool swap = SwapsAxes(orientation);
  const uint32_t width = swap ? decoder.height() : decoder.width();
  const uint32_t height = swap ? decoder.width() : decoder.height();
  const uint32_t rowBytes = static_cast<uint32_t>((uint64_t{width} * bitsPerPixel + 7) / 8);
  std::vector<uint8_t> band(size_t{rowBytes} * protocol::kBandRows);
  for (uint32_t y = 0; y < height; y += protocol::kBandRows) {
    const uint32_t rows = std::min(protocol::kBandRows, height - y);
    std::fill(band.begin(), band.end(), 0);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* out = band.data() + size_t{r} * rowBytes;
      if (StreamsTopDown(orientation)) {
        std::memcpy(out, stored.data() + size_t{y + r} * storedRowBytes, rowBytes);
        if (orientation & kFlipHorizontal) MirrorRow(out, width, bitsPerPixel);
        continue;
      }
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t sx, sy;
        StoredPosition(orientation, decoder.width(), decoder.height(), x, y + r, &sx, &sy);
        CopyPixel(stored.data() + size_t{sy} * storedRowBytes, sx, out, x, bitsPerPixel);
      }
    }
    if (!SendBand(y, rows, band.data(), size_t{rows} * rowBytes)) return 1;
  }
  return SendFrame(protocol::kDone) ? 0 : 1;
}

// One image of the container on the input descriptor, as the request says.
int DecodeOne(uint8_t orientation, uint32_t scale, const RowRegion& region) {
  DescriptorStream input(protocol::kInputDescriptor);
  std::unique_ptr<BandDecoder> decoder;
  if (const LibError err = BandDecoder::Open(&input, scale, &decoder, region); err != kLibSuccess)
    return Fail(err);

  const uint32_t bitsPerPixel = decoder->bitsPerPixel();
  if (bitsPerPixel != 1 && bitsPerPixel % 8 != 0) return Fail(kLibUnsupportedFormat);
  const bool swap = SwapsAxes(orientation);
  const protocol::Header header{
      protocol::kMagic, protocol::kVersion, swap ? decoder->height() : decoder->width(),
      swap ? decoder->width() : decoder->height(),
      static_cast<uint32_t>((uint64_t{swap ? decoder->height() : decoder->width()} * bitsPerPixel + 7) / 8)};
  if (!WriteToParent(&header, sizeof(header))) return 1;
  return StreamsTopDown(orientation) ? StreamBands(*decoder, orientation, bitsPerPixel)
                                     : DecodeWholeThenSend(*decoder, orientation, bitsPerPixel);
}

// The next request on standard input, its container moved to the input
// descriptor: 1; 0 when the parent hung up or sent a broken message; -1
// for a message that is not a request with its container.
int ReceiveRequest(protocol::Request* request) {
  int fd = -1;
  const int received = ReceiveFromParent(request, sizeof(*request), std::span<int>(&fd, 1));
  if (received < 0) return 0;
  if (received != 1 || request->magic != protocol::kRequestMagic ||
      dup2(fd, protocol::kInputDescriptor) < 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  if (fd != protocol::kInputDescriptor) close(fd);
  return 1;
}

// Files in a row, each decoded afresh, each within its own time; the first
// failure ends the helper, and the parent starts another.
int Serve(unsigned long long cpu) {
  for (unsigned files = 0; files < protocol::kFilesServed; ++files) {
    protocol::Request request;
    const int received = ReceiveRequest(&request);
    if (received <= 0) return received == 0 ? 0 : 1;
    const auto orientation = static_cast<uint8_t>(request.orientation);
    if (request.orientation > 7 || !StreamsTopDown(orientation) || !IsDecodeScale(request.scale))
      return Fail(kLibFail);
    AllowCpuForNextFile(cpu, protocol::kFilesServed);
    if (const int result = DecodeOne(orientation, request.scale, {}); result != 0) return result;
    close(protocol::kInputDescriptor);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vexmora::OpenStandardDescriptors()) return 1;
  unsigned long orientation = 0, scale = 1;
  unsigned long long memory = 0, cpu = 0, top = 0, rows = 0;
  bool serve = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--serve") {
      serve = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const unsigned long long value = std::strtoull(argv[++i], nullptr, 10);
    if (name == "--orientation")
      orientation = value;
    else if (name == "--memory")
      memory = value;
    else if (name == "--cpu")
      cpu = value;
    else if (name == "--scale")
      scale = value;
    else if (name == "--top")
      top = value;
    else if (name == "--rows")
      rows = value;
  }
  const auto o = static_cast<uint8_t>(orientation);
  if (orientation > 7 || scale > UINT32_MAX || !IsDecodeScale(static_cast<uint32_t>(scale)) ||
      top > UINT32_MAX || rows > UINT32_MAX || (rows > 0 && (scale != 1 || !StreamsTopDown(o))))
    return Fail(kLibFail);

  // No core files from a file that crashes libjxr; bounded memory and time.
  // Nothing but the container (or the socket requests come on), the pipe
  // and /dev/null stays open.
  LimitHelper(memory, serve ? cpu * protocol::kFilesServed : cpu, protocol::kInputDescriptor);
  if (serve) return Serve(cpu);
  return DecodeOne(o, static_cast<uint32_t>(scale),
                   {static_cast<uint32_t>(top), static_cast<uint32_t>(rows)});
}
