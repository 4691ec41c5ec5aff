// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "thumbnailer/thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/codec_kit/reduced_decode.h"
#include "imaging/com/orientation.h"
#include "imaging/io/memory_stream.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/pixel_formats.h"
#include "thumbnailer/display_pixels.h"
#include "thumbnailer/output_file.h"

namespace vexmora::thumbnail {
namespace {

// Rows read at a time: a band's memory grows with the width only.
constexpr UINT kBandRows = 64;

// The out pointers lead straight into the Size, so after a failed call its contents mean nothing;
// callers check the result first.
HRESULT SizeOf(IWICBitmapSource* source, Size* size) { return source->GetSize(&size->width, &size->height); }

// Only the longer sides are compared: for a target of 256x192, a source of 256x171 reaches it, and
// MakeThumbnail later cuts the written height to 171. A null source or one whose size can't be
// read doesn't reach anything, so callers can pass a codec's answer unchecked.
bool Reaches(IWICBitmapSource* source, Size target) {
  Size size;
  return source && SUCCEEDED(SizeOf(source, &size)) &&
         std::max(size.width, size.height) >= std::max(target.width, target.height);
}

// The frame decoded smaller where its codec can and the result still
// reaches target, the most reduced first; else its own thumbnail where that
// does. *divisor: the reduced decode's, 1 for none.
ComPtr<IWICBitmapSource> ReducedForm(IWICBitmapFrameDecode* frame, Size image, Size target, UINT* divisor) {
  *divisor = 1;
  ComPtr<IReducedDecode> decodes;
  WICPixelFormatGUID format;
  if (SUCCEEDED(frame->GetPixelFormat(&format)) && ReducedDecodeKeepsTheMean(format) &&
      SUCCEEDED(frame->QueryInterface(IReducedDecode::kIid, decodes.put_void()))) {
    // Entries above this bound are skipped without asking the codec, since rounding up they would
    // already fall short of the target's longer side.
    const UINT largest = LargestAveragingReduction(image, std::max(target.width, target.height));
    for (const UINT d : kAveragingReductions) {
      if (d > largest) continue;
      ComPtr<IWICBitmapSource> reduced;
      // The codec's actual size is measured, not assumed from d: a refusal or a result that is too
      // small just moves on to the next entry.
      if (SUCCEEDED(decodes->GetReducedDecode(d, reduced.put())) && Reaches(reduced.get(), target)) {
        *divisor = d;
        return reduced;
      }
    }
  }
  ComPtr<IWICBitmapSource> thumbnail;
  // An empty pointer tells MakeThumbnail to fall back on the full frame. When the thumbnail is
  // taken, *divisor stays 1.
  if (FAILED(frame->GetThumbnail(thumbnail.put())) || !Reaches(thumbnail.get(), target)) return {};
  return thumbnail;
}

// Feeds display to the reduction band by band. AddRow counts the rows itself, so they must arrive
// top-down, each exactly once; a height of 150 goes through as bands of 64, 64 and 22 rows. source
// must be the size the reduction was built with.
HRESULT Reduce(IWICBitmapSource* display, Size source, BoxReduction* reduction) {
  const UINT stride = source.width * BoxReduction::kBytesPerPixel;
  std::vector<BYTE> band(size_t{stride} * std::min(kBandRows, source.height));
  for (UINT y = 0; y < source.height; y += kBandRows) {
    const UINT rows = std::min(kBandRows, source.height - y);
    const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(source.width), static_cast<INT>(rows)};
    if (HRESULT hr = display->CopyPixels(&rect, stride, stride * rows, band.data()); FAILED(hr)) return hr;
    for (UINT row = 0; row < rows; ++row) reduction->AddRow(&band[size_t{row} * stride]);
  }
  return S_OK;
}

// size must be the target the reduction was built with, as the stride and the pixels come from
// there. *png is assigned only after both commits, so a failure leaves it untouched.
HRESULT EncodePng(IWICImagingFactory* factory, const BoxReduction& reduction, Size size, bool alpha,
                  std::vector<uint8_t>* png) {
  ComPtr<IWICBitmap> bitmap;
  const std::vector<BYTE>& pixels = reduction.Pixels();
  if (HRESULT hr =
          factory->CreateBitmapFromMemory(size.width, size.height, kDisplayFormat, reduction.Stride(),
                                          static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put());
      FAILED(hr))
    return hr;
  ComPtr<MemoryStream> stream = MemoryStream::Create();
  ComPtr<IWICBitmapEncoder> encoder;
  if (HRESULT hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()); FAILED(hr))
    return hr;
  if (HRESULT hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache); FAILED(hr)) return hr;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), options.put()); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Initialize(options.get()); FAILED(hr)) return hr;
  if (HRESULT hr = frame->SetSize(size.width, size.height); FAILED(hr)) return hr;
  // An opaque image needs no alpha channel in its preview.
  WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
  if (HRESULT hr = frame->SetPixelFormat(&format); FAILED(hr)) return hr;
  // The bitmap holds premultiplied BGRA while the frame was asked for straight BGRA or plain BGR,
  // so the conversion is left to this call.
  if (HRESULT hr = frame->WriteSource(bitmap.get(), nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  // The frame has to be committed before its encoder, and the stream holds the finished PNG only
  // after this.
  if (HRESULT hr = encoder->Commit(); FAILED(hr)) return hr;
  *png = stream->bytes();
  return S_OK;
}

}  // namespace

// Averages must be storable in the format itself: the mean of two palette indexes is an unrelated
// colour, and a 1-bit channel can't hold the grey between black and white. Unknown formats are
// refused.
bool ReducedDecodeKeepsTheMean(REFGUID format) {
  const PixelFormatInfo* info = FindPixelFormat(format);
  return info && !info->IsIndexed() && (info->IsHdr() || info->bitsPerChannel >= 8);
}

// Doubles the divisor while the next doubling, with the side rounded up, still reaches longSide.
// For 999 and 250, 4 gives 250 and is taken, 8 gives 125 and is not, provided kMaxReduction allows
// 4.
UINT LargestReduction(Size image, UINT longSide) {
  const uint64_t longer = std::max(image.width, image.height);
  UINT divisor = 1;
  while (divisor < kMaxReduction && (longer + 2 * divisor - 1) / (2 * divisor) >= longSide) divisor *= 2;
  return divisor;
}

// Returns the first entry that fits, so the result is the largest only while kAveragingReductions
// runs from large to small.
UINT LargestAveragingReduction(Size image, UINT longSide) {
  const uint64_t longer = std::max(image.width, image.height);
  for (const UINT divisor : kAveragingReductions) {
    if ((longer + divisor - 1) / divisor >= longSide) return divisor;
  }
  return 1;
}

// The PNG is completed in memory before the output is opened. report is filled once the PNG
// exists, even if writing it then fails.
HRESULT WriteThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                       const std::wstring& output, ThumbnailReport* report) {
  std::vector<uint8_t> png;
  HRESULT hr = MakeThumbnail(factory, input, size, &png, report);
  if (SUCCEEDED(hr)) hr = WriteIntoFile(WideToUtf8(output), png);
  // Needed when MakeThumbnail fails, as WriteIntoFile never ran and the output may still hold an
  // older image.
  if (FAILED(hr)) EmptyExistingFile(WideToUtf8(output));
  return hr;
}

HRESULT MakeThumbnail(IWICImagingFactory* factory, const std::wstring& input, UINT size,
                      std::vector<uint8_t>* png, ThumbnailReport* report) {
  if (!factory || !png || size == 0) return E_INVALIDARG;
  ThumbnailReport done;
  ComPtr<IWICBitmapDecoder> decoder;
  if (HRESULT hr = factory->CreateDecoderFromFilename(input.c_str(), nullptr, GENERIC_READ,
                                                      WICDecodeMetadataCacheOnDemand, decoder.put());
      FAILED(hr))
    return hr;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  if (HRESULT hr = SizeOf(frame.get(), &done.image); FAILED(hr)) return hr;
  if (done.image.width == 0 || done.image.height == 0) return WINCODEC_ERR_BADIMAGE;
  done.written = FitWithin(done.image, size);

  ComPtr<IWICBitmapSource> source;
  if (done.written != done.image) source = ReducedForm(frame.get(), done.image, done.written, &done.divisor);
  done.reduced = static_cast<bool>(source);
  // The stored pixels, and the frame's own thumbnail with them, are shown turned.
  const WICBitmapTransformOptions turn = TransformForOrientation(OrientationOf(frame.get()));
  // The orientation had to be read before this, because the move leaves frame empty.
  if (!source) source = ComPtr<IWICBitmapSource>(std::move(frame));
  if (HRESULT hr = TurnUpright(factory, turn, source); FAILED(hr)) return hr;
  // Both sizes were taken from the stored frame, before turning. A 4000x3000 frame with a quarter
  // turn and size 256 goes from 256x192 to 192x256 here.
  if (SwapsAxes(turn)) {
    done.image = {done.image.height, done.image.width};
    done.written = {done.written.height, done.written.width};
  }
  // Measured after the turn, so its sides match those of done.written in the clamp below, which
  // BoxReduction's precondition relies on.
  if (HRESULT hr = SizeOf(source.get(), &done.decoded); FAILED(hr)) return hr;
  // The reduced form may round a side up; the result never exceeds it.
  done.written = {std::min(done.written.width, done.decoded.width),
                  std::min(done.written.height, done.decoded.height)};

  WICPixelFormatGUID format;
  // Asked of source, not of display, whose format has an alpha channel for every image. An unknown
  // format counts as opaque.
  if (HRESULT hr = source->GetPixelFormat(&format); FAILED(hr)) return hr;
  const PixelFormatInfo* info = FindPixelFormat(format);
  const bool alpha = info && info->HasAlpha();

  ComPtr<IWICBitmapSource> display;
  if (HRESULT hr = DisplayPixels(factory, source.get(), display.put()); FAILED(hr)) return hr;
  BoxReduction reduction(done.decoded, done.written);
  if (HRESULT hr = Reduce(display.get(), done.decoded, &reduction); FAILED(hr)) return hr;
  if (HRESULT hr = EncodePng(factory, reduction, done.written, alpha, png); FAILED(hr)) return hr;
  if (report) *report = done;
  return S_OK;
}

}  // namespace vexmora::thumbnail
