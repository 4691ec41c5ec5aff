// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors
//
// HD Photo (JPEG XR): the helper reads the container itself, through a
// descriptor (the file's own, or an anonymous copy of a memory stream).

#include "imaging/codecs/jxr/helper/jxr_band_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "imaging/io/stream.h"
#include "imaging/pixels/copy_rect.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::jxr {
namespace {

// The container's bytes as a descriptor the helper can read: the file's
// own descriptor when there is one, else an anonymous copy.
HRESULT InputDescriptor(IStream* stream, int* fd) {
  if (const int own = StreamFileDescriptor(stream); own >= 0) {
    *fd = fcntl(own, F_DUPFD_CLOEXEC, 10);
    return *fd >= 0 ? S_OK : HresultFromWin32(ERROR_READ_FAULT);
  }
  const int copy = memfd_create("vexmora-hdp", MFD_CLOEXEC);
  if (copy < 0) return E_OUTOFMEMORY;
  HRESULT hr = SeekTo(stream, 0);
  std::vector<uint8_t> chunk(1 << 16);
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = stream->Read(chunk.data(), static_cast<ULONG>(chunk.size()), &got);
    if (FAILED(hr) || got == 0) break;
    for (size_t done = 0; done < got && SUCCEEDED(hr);) {
      const ssize_t put = write(copy, chunk.data() + done, got - done);
      if (put <= 0)
        hr = HresultFromWin32(ERROR_WRITE_FAULT);
      else
        done += static_cast<size_t>(put);
    }
  }
  if (FAILED(hr)) {
    close(copy);
    return hr;
  }
  *fd = copy;
  return S_OK;
}

}  // namespace

JxrBandReader::JxrBandReader(ComPtr<IStream> stream, const JxrImageShape& shape)
    : stream_(std::move(stream)), shape_(shape) {
  if (const PixelFormatInfo* info = FindPixelFormat(shape.format)) {
    bitsPerPixel_ = info->bitsPerPixel;
    rowBytes_ = RowBytes(*info, shape.width);
  }
}

JxrBandReader::~JxrBandReader() {
  process_.reset();
  if (inputFd_ >= 0) close(inputFd_);
}

HRESULT JxrBandReader::CopyRect(const WICRect& rect, UINT stride, BYTE* buffer) {
  if (rowBytes_ == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const UINT end = static_cast<UINT>(rect.Y + rect.Height);
  for (UINT y = static_cast<UINT>(rect.Y); y < end;) {
    if (HRESULT hr = BringIntoBand(y); FAILED(hr)) {
      process_.reset();
      bandRows_ = 0;
      return hr;
    }
    const UINT rows = std::min(end, bandFirst_ + bandRows_) - y;
    const WICRect part{rect.X, static_cast<INT>(y - bandFirst_), rect.Width, static_cast<INT>(rows)};
    CopyRectFromImage(band_.data(), rowBytes_, bitsPerPixel_, part, stride,
                      buffer + size_t{y - static_cast<UINT>(rect.Y)} * stride);
    y += rows;
  }
  return S_OK;
}

HRESULT JxrBandReader::BringIntoBand(UINT y) {
  if (bandRows_ > 0 && y >= bandFirst_ && y < bandFirst_ + bandRows_) return S_OK;
  if (!process_ || (bandRows_ > 0 && y < bandFirst_)) {
    bandRows_ = 0;
    if (inputFd_ < 0) {
      if (HRESULT hr = InputDescriptor(stream_.get(), &inputFd_); FAILED(hr)) return hr;
    }
    const JxrDecodeRequest request{inputFd_,     shape_.orientation, shape_.scale,
                                   shape_.width, shape_.height,      rowBytes_};
    if (HRESULT hr = JxrDecodeProcess::Start(request, &process_); FAILED(hr)) return hr;
  }
  while (bandRows_ == 0 || y >= bandFirst_ + bandRows_) {
    const HRESULT hr = process_->NextBand(&band_, &bandFirst_, &bandRows_);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return WINCODEC_ERR_BADSTREAMDATA;
  }
  return S_OK;
}

}  // namespace vexmora::jxr
