// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/rate/jxr_trials.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "imaging/codecs/jxr/jxr_memory_stream.h"
#include "imaging/codecs/jxr/rate/jxr_fidelity.h"
#include "imaging/concurrency/thread_pool.h"

namespace vexmora::jxr {
namespace {

// In macroblock rows, as the frame itself is encoded.
bool EncodeAll(BandEncoder* encoder, BYTE* rows, const Sample& piece) {
  for (UINT y = 0; y < piece.height; y += 16) {
    const UINT lines = std::min<UINT>(16, piece.height - y);
    if (encoder->WriteBand(rows + size_t{y} * piece.rowBytes, lines, piece.rowBytes,
                           y + lines == piece.height) != kLibSuccess)
      return false;
  }
  return true;
}

// libjxr decodes one macroblock row at a time.
bool DecodeAll(BandDecoder* decoder, BYTE* rows, const Sample& piece) {
  for (UINT y = 0; y < piece.height; y += 16) {
    const UINT lines = std::min<UINT>(16, piece.height - y);
    if (decoder->DecodeBand(y, lines, rows + size_t{y} * piece.rowBytes, piece.rowBytes) != kLibSuccess)
      return false;
  }
  return true;
}

// One piece of a sample encoded as a frame of its own with settings (whose
// size and quantisers it sets), decoded, and compared with itself.
HRESULT TryPiece(const PixelFormatInfo& format, bool hasAlpha, EncodeSettings settings, const Sample& piece,
                 ErrorSum* errors, uint64_t* bytes) {
  settings.width = piece.width;
  settings.height = piece.height;
  MemoryByteStream coded, alpha;
  std::unique_ptr<BandEncoder> encoder;
  std::unique_ptr<BandDecoder> decoder;
  std::vector<BYTE> rows, decoded;
  try {
    // libjxr takes the rows it encodes as writable.
    rows.assign(piece.pixels.begin(), piece.pixels.end());
    decoded.resize(piece.pixels.size());
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  const bool encoded =
      BandEncoder::Begin(settings, &coded, hasAlpha ? &alpha : nullptr, &encoder) == kLibSuccess &&
      EncodeAll(encoder.get(), rows.data(), piece) && encoder->End() == kLibSuccess;
  if (coded.failed() || alpha.failed()) return E_OUTOFMEMORY;  // whatever libjxr answered
  if (!encoded || !coded.SetPosition(0) || BandDecoder::Open(&coded, 1, &decoder) != kLibSuccess ||
      decoder->rowBytes() != piece.rowBytes || !DecodeAll(decoder.get(), decoded.data(), piece)) {
    return WINCODEC_ERR_INTERNALERROR;
  }
  *errors = SampleErrors(format, piece, decoded.data(), piece.rowBytes);
  *bytes = encoder->imageBytes();
  return S_OK;
}

}  // namespace

HRESULT Trials::Run(int level, Trial* trial) {
  std::vector<HRESULT> results;
  std::vector<ErrorSum> errors;
  std::vector<uint64_t> bytes;
  EncodeSettings settings;
  try {
    results.assign(pieces_.size(), E_FAIL);
    errors.resize(pieces_.size());
    bytes.resize(pieces_.size());
    settings = settings_;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
  settings.quantizers = QuantizersAt(level);
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i = next++; i < pieces_.size(); i = next++)
      results[i] = TryPiece(format_, hasAlpha_, settings, pieces_[i], &errors[i], &bytes[i]);
  };
  // Pieces go side by side only on cores no other conversion of the process
  // holds, so a batch with one file per core is not slowed by threads it
  // cannot run; the threads there are try every piece.
  RunOnThisAndSpareCores(work, static_cast<unsigned>(pieces_.size() > 1 ? pieces_.size() - 1 : 0));
  ErrorSum total;
  uint64_t totalBytes = 0;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    if (FAILED(results[i])) return results[i];
    total.sum += errors[i].sum;
    total.count += errors[i].count;
    totalBytes += bytes[i];
  }
  *trial = Trial{level, std::min(kCeilingDb, Psnr(total)), totalBytes};
  return S_OK;
}

}  // namespace vexmora::jxr
