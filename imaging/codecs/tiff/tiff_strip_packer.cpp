// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// References: TIFF Revision 6.0, section 14; Adobe TIFF Technical Note 3;
// libdeflate 1.14 (libdeflate_zlib_compress).

#include "imaging/codecs/tiff/tiff_strip_packer.h"

#include <libdeflate.h>
#include <tiffio.h>

#include <bit>
#include <cstring>
#include <exception>

namespace vexmora::tiff {
namespace {

// Each sample less the same sample of the pixel before it, from the right.
template <class Sample>
void DifferenceRow(uint8_t* row, size_t rowBytes, size_t stride) {
  const size_t count = rowBytes / sizeof(Sample);
  for (size_t i = count; i-- > stride;) {
    Sample current, before;
    std::memcpy(&current, row + i * sizeof(Sample), sizeof(Sample));
    std::memcpy(&before, row + (i - stride) * sizeof(Sample), sizeof(Sample));
    current = static_cast<Sample>(current - before);
    std::memcpy(row + i * sizeof(Sample), &current, sizeof(Sample));
  }
}

// The floating-point predictor: the row's bytes regrouped by significance,
// most significant first, then each byte less the byte one pixel before.
void FloatDifferenceRow(uint8_t* row, size_t rowBytes, size_t samplesPerPixel, size_t sampleBytes,
                        std::vector<uint8_t>* scratch) {
  scratch->assign(row, row + rowBytes);
  const size_t samples = rowBytes / sampleBytes;
  for (size_t s = 0; s < samples; ++s) {
    for (size_t b = 0; b < sampleBytes; ++b) {
      const size_t significance = std::endian::native == std::endian::little ? sampleBytes - 1 - b : b;
      row[significance * samples + s] = (*scratch)[s * sampleBytes + b];
    }
  }
  DifferenceRow<uint8_t>(row, rowBytes, samplesPerPixel);
}

void Predict(const TiffStripPacking& packing, std::vector<uint8_t>* strip) {
  const size_t rowBytes = packing.rowBytes;
  if (packing.predictor == PREDICTOR_NONE || rowBytes == 0) return;
  std::vector<uint8_t> scratch;
  for (size_t at = 0; at + rowBytes <= strip->size(); at += rowBytes) {
    uint8_t* row = strip->data() + at;
    if (packing.predictor == PREDICTOR_FLOATINGPOINT) {
      FloatDifferenceRow(row, rowBytes, packing.samplesPerPixel, packing.bitsPerSample / 8, &scratch);
    } else if (packing.bitsPerSample == 16) {
      DifferenceRow<uint16_t>(row, rowBytes, packing.samplesPerPixel);
    } else {
      DifferenceRow<uint8_t>(row, rowBytes, packing.samplesPerPixel);
    }
  }
}

// One compressor per thread, kept for the next strip at the same level.
class ThreadCompressor {
 public:
  ~ThreadCompressor() {
    if (compressor_) libdeflate_free_compressor(compressor_);
  }
  libdeflate_compressor* At(int level) {
    if (compressor_ && level_ != level) {
      libdeflate_free_compressor(compressor_);
      compressor_ = nullptr;
    }
    if (!compressor_) {
      compressor_ = libdeflate_alloc_compressor(level);
      level_ = level;
    }
    return compressor_;
  }

 private:
  libdeflate_compressor* compressor_ = nullptr;
  int level_ = 0;
};

}  // namespace

HRESULT PackTiffStrip(const TiffStripPacking& packing, std::vector<uint8_t>* strip,
                      std::vector<uint8_t>* packed) {
  try {
    Predict(packing, strip);
    if (!packing.deflate) return S_OK;
    thread_local ThreadCompressor compressor;
    libdeflate_compressor* deflater = compressor.At(packing.level);
    if (!deflater) return E_OUTOFMEMORY;
    packed->resize(libdeflate_zlib_compress_bound(deflater, strip->size()));
    const size_t size =
        libdeflate_zlib_compress(deflater, strip->data(), strip->size(), packed->data(), packed->size());
    if (size == 0) return WINCODEC_ERR_INTERNALERROR;
    packed->resize(size);
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vexmora::tiff
