// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Drives one codec's decoder and encoder over memory streams, so codec tests
// compare images rather than repeat the calling sequence.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/io/memory_stream.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/color_context.h"
#include "imaging/pixels/limits.h"
#include "imaging/pixels/palette.h"
#include "imaging/pixels/pixel_formats.h"

namespace vexmora::test {

// One frame with its pixels packed row after row.
struct Image {
  UINT width = 0;
  UINT height = 0;
  GUID format = GUID_WICPixelFormatDontCare;
  double dpiX = 96.0;
  double dpiY = 96.0;
  std::vector<WICColor> palette;
  std::vector<IccProfile> profiles;
  std::vector<BYTE> pixels;

  UINT stride() const { return RowBytes(*FindPixelFormat(format), width); }
};

// Seeded noise with alpha: it compresses badly, so every encoder writes
// many blocks, and HD Photo codes its alpha as a plane of its own.
inline ComPtr<IWICBitmap> NoisyBgraBitmap(UINT width, UINT height, uint32_t seed) {
  std::vector<BYTE> pixels(size_t{width} * height * 4);
  std::mt19937 random(seed);
  for (BYTE& byte : pixels) byte = static_cast<BYTE>(random());
  ComPtr<IWICBitmap> bitmap;
  if (FAILED(CreateBitmapFromMemory(width, height, GUID_WICPixelFormat32bppBGRA, width * 4,
                                    static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put()))) {
    return nullptr;
  }
  return bitmap;
}

using DecoderFactory = HRESULT (*)(IWICBitmapDecoder**);
using EncoderFactory = HRESULT (*)(IWICBitmapEncoder**);

// Reads a source's description and pixels, in bands of bandRows rows (0: one call).
inline HRESULT ReadImage(IWICBitmapSource* source, Image* image, UINT bandRows = 0) {
  *image = Image{};
  if (HRESULT hr = source->GetSize(&image->width, &image->height); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetPixelFormat(&image->format); FAILED(hr)) return hr;
  if (HRESULT hr = source->GetResolution(&image->dpiX, &image->dpiY); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(image->format);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  ComPtr<IWICPalette> palette;
  if (HRESULT hr = CreatePalette(palette.put()); FAILED(hr)) return hr;
  if (SUCCEEDED(source->CopyPalette(palette.get()))) image->palette = PaletteColors(palette.get());
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT count = 0;
  if (SUCCEEDED(source->QueryInterface(IWICBitmapFrameDecode::kIid, frame.put_void())) &&
      SUCCEEDED(frame->GetColorContexts(0, nullptr, &count)) && count) {
    std::vector<ComPtr<IWICColorContext>> held(count);
    std::vector<IWICColorContext*> contexts(count);
    for (UINT i = 0; i < count; ++i) {
      if (HRESULT hr = CreateColorContext(held[i].put()); FAILED(hr)) return hr;
      contexts[i] = held[i].get();
    }
    if (HRESULT hr = frame->GetColorContexts(count, contexts.data(), &count); FAILED(hr)) return hr;
    image->profiles = ProfilesOf(count, contexts.data());
  }
  const UINT stride = image->stride();
  image->pixels.assign(static_cast<size_t>(stride) * image->height, 0);
  const UINT band = bandRows ? bandRows : image->height;
  for (UINT y = 0; y < image->height; y += band) {
    const UINT rows = std::min(band, image->height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(image->width), static_cast<INT>(rows)};
    if (HRESULT hr =
            source->CopyPixels(&rect, stride, stride * rows, image->pixels.data() + size_t{stride} * y);
        FAILED(hr)) {
      return hr;
    }
  }
  return S_OK;
}

// A rectangle of a byte-aligned source, its rows packed.
inline HRESULT CopyRect(IWICBitmapSource* source, const WICRect& rect, UINT bytesPerPixel,
                        std::vector<BYTE>* out) {
  const UINT stride = static_cast<UINT>(rect.Width) * bytesPerPixel;
  out->assign(size_t{stride} * rect.Height, 0);
  return source->CopyPixels(&rect, stride, static_cast<UINT>(out->size()), out->data());
}

// The same rectangle cut out of an image read whole.
inline std::vector<BYTE> Crop(const Image& image, const WICRect& rect, UINT bytesPerPixel) {
  std::vector<BYTE> out;
  for (INT y = rect.Y; y < rect.Y + rect.Height; ++y) {
    const BYTE* row = image.pixels.data() + size_t{image.stride()} * y + size_t{bytesPerPixel} * rect.X;
    out.insert(out.end(), row, row + size_t{bytesPerPixel} * rect.Width);
  }
  return out;
}

// Rectangles of a frame read in a jumbled order (each one above the last
// makes a forward-only decoder start again), compared with the whole image.
inline bool RectsMatchWhole(IWICBitmapSource* frame, const Image& whole, UINT bytesPerPixel) {
  const INT w = static_cast<INT>(whole.width), h = static_cast<INT>(whole.height);
  const WICRect rects[] = {{w / 3, h / 2, w - w / 3, (h + 1) / 2 - (h + 1) / 4},
                           {0, 0, w, (h + 2) / 3},
                           {w / 2, h - 1, (w + 1) / 2, 1},
                           {0, h / 4, 1, h - h / 4}};
  for (const WICRect& rect : rects) {
    std::vector<BYTE> part;
    if (rect.Width <= 0 || rect.Height <= 0) continue;
    if (FAILED(CopyRect(frame, rect, bytesPerPixel, &part)) || part != Crop(whole, rect, bytesPerPixel))
      return false;
  }
  return true;
}

inline HRESULT OpenDecoder(DecoderFactory create, std::vector<uint8_t> bytes,
                           ComPtr<IWICBitmapDecoder>* decoder) {
  if (HRESULT hr = create(decoder->put()); FAILED(hr)) return hr;
  ComPtr<MemoryStream> stream = MemoryStream::Create(std::move(bytes));
  return (*decoder)->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
}

// An encoder writing to a fresh memory stream; stream may be null when the bytes do not matter.
inline HRESULT OpenEncoder(EncoderFactory create, ComPtr<IWICBitmapEncoder>* encoder,
                           ComPtr<MemoryStream>* stream = nullptr) {
  if (HRESULT hr = create(encoder->put()); FAILED(hr)) return hr;
  ComPtr<MemoryStream> created = MemoryStream::Create();
  if (stream) *stream = created;
  return (*encoder)->Initialize(created.get(), WICBitmapEncoderNoCache);
}

// One frame written from source through WriteSource (size and format
// taken from it), committed; bytes receives the file.
inline HRESULT EncodeSource(EncoderFactory create, IWICBitmapSource* source, std::vector<uint8_t>* bytes) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (HRESULT hr = OpenEncoder(create, &encoder, &stream); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Initialize(nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->WriteSource(source, nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->Commit(); FAILED(hr)) return hr;
  *bytes = stream->bytes();
  return S_OK;
}

// A new frame without options, given its size and a format it must take as it is.
inline HRESULT StartFrame(IWICBitmapEncoder* encoder, UINT width, UINT height, const GUID& format,
                          ComPtr<IWICBitmapFrameEncode>* frame) {
  if (HRESULT hr = encoder->CreateNewFrame(frame->put(), nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = (*frame)->Initialize(nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = (*frame)->SetSize(width, height); FAILED(hr)) return hr;
  GUID negotiated = format;
  if (HRESULT hr = (*frame)->SetPixelFormat(&negotiated); FAILED(hr)) return hr;
  return negotiated == format ? S_OK : WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
}

// Decodes every frame of a file's bytes.
inline HRESULT DecodeImages(DecoderFactory create, std::vector<uint8_t> bytes, std::vector<Image>* frames,
                            UINT bandRows = 0) {
  frames->clear();
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = OpenDecoder(create, std::move(bytes), &decoder); FAILED(hr)) return hr;
  UINT count = 0;
  if (HRESULT hr = decoder->GetFrameCount(&count); FAILED(hr)) return hr;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    if (HRESULT hr = decoder->GetFrame(i, frame.put()); FAILED(hr)) return hr;
    frames->emplace_back();
    if (HRESULT hr = ReadImage(frame.get(), &frames->back(), bandRows); FAILED(hr)) return hr;
  }
  return S_OK;
}

// The first row of the first frame: where a decoder that holds a whole
// image allocates it, without the test holding one itself.
inline HRESULT DecodeFirstRow(DecoderFactory create, std::vector<uint8_t> bytes) {
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = OpenDecoder(create, std::move(bytes), &decoder); FAILED(hr)) return hr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  UINT width = 0, height = 0;
  GUID format{};
  frame->GetSize(&width, &height);
  frame->GetPixelFormat(&format);
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (!info) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const UINT stride = RowBytes(*info, width);
  std::vector<BYTE> row(stride);
  const WICRect rect{0, 0, static_cast<INT>(width), 1};
  return frame->CopyPixels(&rect, stride, stride, row.data());
}

// Sets the process-wide limits for one test, and restores them however it ends.
class ScopedLimits {
 public:
  explicit ScopedLimits(const ImageLimits& limits) : saved_(GetImageLimits()) { SetImageLimits(limits); }
  ~ScopedLimits() { SetImageLimits(saved_); }
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  ImageLimits saved_;
};

// A budget of bytes for one test, the other limits as they are.
inline ImageLimits WithMemoryBudget(uint64_t bytes) {
  ImageLimits limits = GetImageLimits();
  limits.maxMemory = bytes;
  return limits;
}

// A memory stream behind a wrapper, so that a test stream can change one call.
class WrappedMemoryStream : public ComObject<IStream> {
 public:
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override { return inner_->Read(buffer, size, read); }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    return inner_->Write(buffer, size, written);
  }
  HRESULT Seek(LONGLONG move, DWORD origin, ULONGLONG* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT SetSize(ULONGLONG size) override { return inner_->SetSize(size); }
  HRESULT GetSize(ULONGLONG* size) override { return inner_->GetSize(size); }
  HRESULT Commit(DWORD flags) override { return inner_->Commit(flags); }

 protected:
  explicit WrappedMemoryStream(std::vector<uint8_t> bytes = {})
      : inner_(MemoryStream::Create(std::move(bytes))) {}

  ComPtr<MemoryStream> inner_;
};

// A memory stream that remembers how far into it anyone has read, and how
// many bytes were read in all.
class WatchedStream final : public WrappedMemoryStream {
 public:
  explicit WatchedStream(std::vector<uint8_t> bytes) : WrappedMemoryStream(std::move(bytes)) {}
  uint64_t furthestRead() const { return furthest_; }
  uint64_t bytesRead() const { return total_; }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    ULONG got = 0;
    const HRESULT hr = inner_->Read(buffer, size, &got);
    ULONGLONG position = 0;
    inner_->Seek(0, STREAM_SEEK_CUR, &position);
    furthest_ = std::max<uint64_t>(furthest_, position);
    total_ += got;
    if (read) *read = got;
    return hr;
  }

 private:
  uint64_t furthest_ = 0;
  uint64_t total_ = 0;
};

// Bytes a decoder reads to open a file and decode every frame in order, in
// bands of bandRows, as the converter does; 0 when any step fails.
inline uint64_t BytesReadDecodingAll(DecoderFactory create, std::vector<uint8_t> bytes, UINT bandRows = 64) {
  ComPtr<IWICBitmapDecoder> decoder;
  auto stream = MakeCom<WatchedStream>(std::move(bytes));
  UINT count = 0;
  if (FAILED(create(decoder.put())) ||
      FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder->GetFrameCount(&count)))
    return 0;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IWICBitmapFrameDecode> frame;
    Image image;
    if (FAILED(decoder->GetFrame(i, frame.put())) || FAILED(ReadImage(frame.get(), &image, bandRows)))
      return 0;
  }
  return stream->bytesRead();
}

struct Option {
  const wchar_t* name;
  VARIANT value;
};
inline Option FloatOption(const wchar_t* name, float value) {
  Option o{name, {}};
  o.value.vt = VT_R4;
  o.value.fltVal = value;
  return o;
}
inline Option BoolOption(const wchar_t* name, bool value) {
  Option o{name, {}};
  o.value.vt = VT_BOOL;
  o.value.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return o;
}
inline Option ByteOption(const wchar_t* name, uint8_t value) {
  Option o{name, {}};
  o.value.vt = VT_UI1;
  o.value.bVal = value;
  return o;
}

inline HRESULT WriteOption(IPropertyBag2* bag, Option option) {
  PROPBAG2 description{};
  description.dwType = PROPBAG2_TYPE_DATA;
  description.vt = option.value.vt;
  description.pstrName = option.name;
  return bag->Write(1, &description, &option.value);
}

// The format a fresh frame, initialised with its own option bag, settles on for a request.
inline HRESULT NegotiateFormat(EncoderFactory create, const GUID& requested, GUID* negotiated) {
  ComPtr<IWICBitmapEncoder> encoder;
  if (HRESULT hr = OpenEncoder(create, &encoder); FAILED(hr)) return hr;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), bag.put()); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Initialize(bag.get()); FAILED(hr)) return hr;
  *negotiated = requested;
  return frame->SetPixelFormat(negotiated);
}

struct EncodeSettings {
  std::vector<Option> options;            // written to every frame's bag, each must be accepted
  bool containerPalette = false;          // the first frame's palette also goes to the encoder
  IWICBitmapSource* thumbnail = nullptr;  // given to every frame after its pixels
};

// Encodes the frames through WritePixels, in their own formats.
inline HRESULT EncodeImages(EncoderFactory create, const std::vector<Image>& frames,
                            const EncodeSettings& settings, std::vector<uint8_t>* bytes) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  if (HRESULT hr = OpenEncoder(create, &encoder, &stream); FAILED(hr)) return hr;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Image& image = frames[i];
    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> bag;
    if (HRESULT hr = encoder->CreateNewFrame(frame.put(), bag.put()); FAILED(hr)) return hr;
    for (const Option& option : settings.options) {
      if (HRESULT hr = WriteOption(bag.get(), option); FAILED(hr)) return hr;
    }
    if (HRESULT hr = frame->Initialize(bag.get()); FAILED(hr)) return hr;
    if (HRESULT hr = frame->SetSize(image.width, image.height); FAILED(hr)) return hr;
    if (HRESULT hr = frame->SetResolution(image.dpiX, image.dpiY); FAILED(hr)) return hr;
    GUID format = image.format;
    if (HRESULT hr = frame->SetPixelFormat(&format); FAILED(hr)) return hr;
    if (format != image.format) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (!image.palette.empty()) {
      ComPtr<IWICPalette> palette;
      if (HRESULT hr = CreatePalette(palette.put()); FAILED(hr)) return hr;
      if (HRESULT hr =
              palette->InitializeCustom(image.palette.data(), static_cast<UINT>(image.palette.size()));
          FAILED(hr)) {
        return hr;
      }
      if (HRESULT hr = frame->SetPalette(palette.get()); FAILED(hr)) return hr;
      if (i == 0 && settings.containerPalette) {
        if (HRESULT hr = encoder->SetPalette(palette.get()); FAILED(hr)) return hr;
      }
    }
    if (!image.profiles.empty()) {
      std::vector<ComPtr<IWICColorContext>> held(image.profiles.size());
      std::vector<IWICColorContext*> contexts;
      for (size_t p = 0; p < held.size(); ++p) {
        if (HRESULT hr = CreateColorContext(held[p].put()); FAILED(hr)) return hr;
        const IccProfile& profile = image.profiles[p];
        if (HRESULT hr = held[p]->InitializeFromMemory(profile.data(), static_cast<UINT>(profile.size()));
            FAILED(hr)) {
          return hr;
        }
        contexts.push_back(held[p].get());
      }
      if (HRESULT hr = frame->SetColorContexts(static_cast<UINT>(contexts.size()), contexts.data());
          FAILED(hr)) {
        return hr;
      }
    }
    const UINT stride = image.stride();
    if (HRESULT hr = frame->WritePixels(image.height, stride, static_cast<UINT>(image.pixels.size()),
                                        image.pixels.data());
        FAILED(hr)) {
      return hr;
    }
    if (settings.thumbnail) {
      if (HRESULT hr = frame->SetThumbnail(settings.thumbnail); FAILED(hr)) return hr;
    }
    if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  }
  if (HRESULT hr = encoder->Commit(); FAILED(hr)) return hr;
  *bytes = stream->bytes();
  return S_OK;
}

// Encodes the frames and decodes what was written, in bands of bandRows (0:
// one call); bytes, when given, receives the file.
inline HRESULT RoundTrip(EncoderFactory encode, DecoderFactory decode, const std::vector<Image>& frames,
                         const EncodeSettings& settings, std::vector<Image>* decoded, UINT bandRows = 0,
                         std::vector<uint8_t>* bytes = nullptr) {
  std::vector<uint8_t> written;
  if (HRESULT hr = EncodeImages(encode, frames, settings, &written); FAILED(hr)) return hr;
  if (bytes) *bytes = written;
  return DecodeImages(decode, std::move(written), decoded, bandRows);
}

}  // namespace vexmora::test
