// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A JPEG's EXIF thumbnail through the engine: converted to TIFF, the frame
// encoder is handed that thumbnail.
#include <gtest/gtest.h>

#include <vector>

#include "engine/wic_transcoder.h"
#include "imaging/com/com_object.h"
#include "imaging/factory.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;

// Wraps the real imaging factory in layers that forward each call, to see which thumbnails a
// transcode gives its frame encoder. RecordingFactory wraps the encoders it creates,
// RecordingEncoder wraps their frames, and RecordingFrame notes a thumbnail's size before passing
// it on, so the real codec still does all the work. The layers share one record, handed down as a
// raw pointer; the test owns it, must keep it alive while frames can still be given thumbnails,
// and reads it after the transcode.
struct ThumbnailSizes {
  std::vector<std::pair<UINT, UINT>> sizes;
};

// The real frame encoder, noting the size of each thumbnail it is given.
class RecordingFrame final : public ComObject<IWICBitmapFrameEncode> {
 public:
  RecordingFrame(ComPtr<IWICBitmapFrameEncode> inner, ThumbnailSizes* record)
      : inner_(std::move(inner)), record_(record) {}

  // The size is noted before the call is forwarded, so a thumbnail counts even if the real encoder
  // then refuses it. A null thumbnail is recorded as 0 x 0 instead of being skipped, which keeps
  // one entry for each call.
  HRESULT SetThumbnail(IWICBitmapSource* thumbnail) override {
    UINT width = 0, height = 0;
    if (thumbnail) thumbnail->GetSize(&width, &height);
    record_->sizes.emplace_back(width, height);
    return inner_->SetThumbnail(thumbnail);
  }
  HRESULT Initialize(IPropertyBag2* options) override { return inner_->Initialize(options); }
  HRESULT SetSize(UINT width, UINT height) override { return inner_->SetSize(width, height); }
  HRESULT SetResolution(double x, double y) override { return inner_->SetResolution(x, y); }
  // The format pointer is passed through unchanged, so whatever the real encoder writes back
  // reaches the caller.
  HRESULT SetPixelFormat(WICPixelFormatGUID* format) override { return inner_->SetPixelFormat(format); }
  HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) override {
    return inner_->SetColorContexts(count, contexts);
  }
  HRESULT SetPalette(IWICPalette* palette) override { return inner_->SetPalette(palette); }
  HRESULT WritePixels(UINT lines, UINT stride, UINT size, const BYTE* pixels) override {
    return inner_->WritePixels(lines, stride, size, pixels);
  }
  HRESULT WriteSource(IWICBitmapSource* source, WICRect* rect) override {
    return inner_->WriteSource(source, rect);
  }
  HRESULT Commit() override { return inner_->Commit(); }

 private:
  ComPtr<IWICBitmapFrameEncode> inner_;
  // Borrowed from the test and never freed here; inner_, by contrast, holds a reference to the
  // real frame.
  ThumbnailSizes* record_;
};

// The middle layer: it exists so that frames come out wrapped, and forwards everything else.
class RecordingEncoder final : public ComObject<IWICBitmapEncoder> {
 public:
  RecordingEncoder(ComPtr<IWICBitmapEncoder> inner, ThumbnailSizes* record)
      : inner_(std::move(inner)), record_(record) {}

  HRESULT CreateNewFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) override {
    ComPtr<IWICBitmapFrameEncode> created;
    // The option bag comes straight from the real encoder. If creation fails, its code is returned
    // and no wrapper is made.
    if (HRESULT hr = inner_->CreateNewFrame(created.put(), options); FAILED(hr)) return hr;
    // The wrapper takes over the reference to the real frame, and the caller gets only the
    // wrapper. Handing out the inner frame would let SetThumbnail calls go by unrecorded.
    return HandOut(MakeCom<RecordingFrame>(std::move(created), record_), frame);
  }
  HRESULT Initialize(IStream* stream, WICBitmapEncoderCacheOption cache) override {
    return inner_->Initialize(stream, cache);
  }
  HRESULT GetContainerFormat(GUID* format) override { return inner_->GetContainerFormat(format); }
  HRESULT GetEncoderInfo(IWICBitmapEncoderInfo** info) override { return inner_->GetEncoderInfo(info); }
  HRESULT SetColorContexts(UINT count, IWICColorContext** contexts) override {
    return inner_->SetColorContexts(count, contexts);
  }
  HRESULT SetPalette(IWICPalette* palette) override { return inner_->SetPalette(palette); }
  // This is the thumbnail of the whole container, not of a frame. It is forwarded without being
  // recorded, so the count in the test covers frame thumbnails only.
  HRESULT SetThumbnail(IWICBitmapSource* thumbnail) override { return inner_->SetThumbnail(thumbnail); }
  HRESULT SetPreview(IWICBitmapSource* preview) override { return inner_->SetPreview(preview); }
  HRESULT Commit() override { return inner_->Commit(); }

 private:
  ComPtr<IWICBitmapEncoder> inner_;
  ThumbnailSizes* record_;
};

// The real factory, whose encoders record their frames' thumbnails.
class RecordingFactory final : public ComObject<IWICComponentFactory, IWICImagingFactory> {
 public:
  RecordingFactory(ComPtr<IWICComponentFactory> inner, ThumbnailSizes* record)
      : inner_(std::move(inner)), record_(record) {}

  // The one factory method that does more than forward: it starts the chain by wrapping the new
  // encoder. Encoders obtained any other way would not be recorded.
  HRESULT CreateEncoder(REFGUID format, const GUID* vendor, IWICBitmapEncoder** encoder) override {
    ComPtr<IWICBitmapEncoder> created;
    if (HRESULT hr = inner_->CreateEncoder(format, vendor, created.put()); FAILED(hr)) return hr;
    return HandOut(MakeCom<RecordingEncoder>(std::move(created), record_), encoder);
  }
  HRESULT CreateDecoderFromFilename(const wchar_t* name, const GUID* vendor, DWORD access,
                                    WICDecodeOptions options, IWICBitmapDecoder** decoder) override {
    return inner_->CreateDecoderFromFilename(name, vendor, access, options, decoder);
  }
  HRESULT CreateDecoderFromStream(IStream* stream, const GUID* vendor, WICDecodeOptions options,
                                  IWICBitmapDecoder** decoder) override {
    return inner_->CreateDecoderFromStream(stream, vendor, options, decoder);
  }
  // Decoders are handed out unwrapped, so the thumbnail being recorded is the one the real JPEG
  // decoder supplies.
  HRESULT CreateDecoder(REFGUID format, const GUID* vendor, IWICBitmapDecoder** decoder) override {
    return inner_->CreateDecoder(format, vendor, decoder);
  }
  HRESULT CreatePalette(IWICPalette** palette) override { return inner_->CreatePalette(palette); }
  HRESULT CreateFormatConverter(IWICFormatConverter** converter) override {
    return inner_->CreateFormatConverter(converter);
  }
  HRESULT CreateBitmapFlipRotator(IWICBitmapFlipRotator** flipRotator) override {
    return inner_->CreateBitmapFlipRotator(flipRotator);
  }
  HRESULT CreateColorContext(IWICColorContext** context) override {
    return inner_->CreateColorContext(context);
  }
  HRESULT CreateComponentEnumerator(DWORD types, DWORD options, IEnumUnknown** enumerator) override {
    return inner_->CreateComponentEnumerator(types, options, enumerator);
  }
  HRESULT CreateStream(IWICStream** stream) override { return inner_->CreateStream(stream); }
  HRESULT CreateBitmap(UINT width, UINT height, REFWICPixelFormatGUID format, DWORD cache,
                       IWICBitmap** bitmap) override {
    return inner_->CreateBitmap(width, height, format, cache, bitmap);
  }
  HRESULT CreateBitmapFromMemory(UINT width, UINT height, REFWICPixelFormatGUID format, UINT stride,
                                 UINT size, const BYTE* buffer, IWICBitmap** bitmap) override {
    return inner_->CreateBitmapFromMemory(width, height, format, stride, size, buffer, bitmap);
  }
  HRESULT CreateBitmapFromSource(IWICBitmapSource* source, DWORD cache, IWICBitmap** bitmap) override {
    return inner_->CreateBitmapFromSource(source, cache, bitmap);
  }
  HRESULT CreateEncoderPropertyBag(PROPBAG2* options, UINT count, IPropertyBag2** bag) override {
    return inner_->CreateEncoderPropertyBag(options, count, bag);
  }

 private:
  // Held as IWICComponentFactory, which extends IWICImagingFactory, because
  // CreateEncoderPropertyBag has to be forwarded too.
  ComPtr<IWICComponentFactory> inner_;
  ThumbnailSizes* record_;
};

// Runs a whole file conversion with the recording factory in place of the real one, then checks
// what the frame encoder was given.
TEST(JpegToTiffTest, TheExifThumbnailReachesTheTiffFrameEncoder) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  ComPtr<IWICImagingFactory> real;
  ASSERT_EQ(CreateImagingFactory(real.put()), S_OK);
  ComPtr<IWICComponentFactory> component;
  // The factory is created as an IWICImagingFactory, but the wrapper needs the wider interface, so
  // it is queried for here.
  ASSERT_EQ(real.As(component), S_OK);
  // Declared before the factory, so it is destroyed after it and the raw pointer in the wrappers
  // stays valid.
  ThumbnailSizes record;
  ComPtr<IWICImagingFactory> factory(MakeCom<RecordingFactory>(component, &record));
  TempDir dir;
  CWicTranscoder transcoder;
  ASSERT_TRUE(transcoder.TranscodeFile(factory,
                                       (CorpusDir() / "other" / "pil_sample_cmyk.jpg").wstring().c_str(),
                                       (dir / "photo.tif").wstring().c_str()));
  // Fatal, because the next line indexes the first entry. Exactly one entry means that the
  // thumbnail was neither dropped nor set twice.
  ASSERT_EQ(record.sizes.size(), 1u);
  // The extra parentheses are needed: without them the preprocessor would split the macro's
  // arguments at the commas inside the pair. A null thumbnail would show up here as 0 x 0.
  EXPECT_EQ(record.sizes[0], (std::pair<UINT, UINT>{100, 100}));
}

}  // namespace
