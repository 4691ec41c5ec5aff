// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The shared corpus's OpenEXR files: each decodes as listed and as the
// library itself reads it; EXR -> HD Photo -> EXR keeps every sample within
// half-float precision, for the corpus's float images (above HD Photo's
// float floor) and a half one with alpha.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "imaging/codecs/exr/exr_codec.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_float_samples.h"
#include "imaging/pixels/bitmap.h"
#include "tests/imaging/codecs/exr/exr_fixtures.h"
#include "tests/support/codec_corpus.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

std::vector<ManifestRow> ExrRows() {
  std::vector<ManifestRow> rows = ManifestRows("hdr");
  std::erase_if(rows, [](const ManifestRow& row) { return !row.file.ends_with(".exr"); });
  return rows;
}

class ExrCorpus : public ::testing::TestWithParam<ManifestRow> {};

TEST_P(ExrCorpus, DecodesAsListedAndAsTheLibraryReadsIt) {
  const ManifestRow& row = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(row.Path());
  std::vector<Image> frames;
  if (!ExpectAsListed(row, DecodeImages(CreateExrDecoder, bytes, &frames, 64), frames)) return;
  int width = 0, height = 0;
  EXPECT_EQ(RgbaOf(frames[0]), ReadWithLibrary(bytes, &width, &height));
}

// One frame written from source with the options given, committed.
HRESULT EncodeWith(EncoderFactory create, IWICBitmapSource* source, const std::vector<Option>& options,
                   std::vector<uint8_t>* bytes) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> bag;
  if (HRESULT hr = OpenEncoder(create, &encoder, &stream); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), bag.put()); FAILED(hr)) return hr;
  for (const Option& option : options) {
    if (HRESULT hr = WriteOption(bag.get(), option); FAILED(hr)) return hr;
  }
  if (HRESULT hr = frame->Initialize(bag.get()); FAILED(hr)) return hr;
  if (HRESULT hr = frame->WriteSource(source, nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->Commit(); FAILED(hr)) return hr;
  *bytes = stream->bytes();
  return S_OK;
}

// The file's pixels after a lossless HD Photo and back to OpenEXR.
HRESULT ThroughHdPhoto(const std::vector<uint8_t>& exr, GUID* hdPhotoFormat, std::vector<float>* pixels) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (HRESULT hr = OpenDecoder(CreateExrDecoder, exr, &decoder); FAILED(hr)) return hr;
  if (HRESULT hr = decoder->GetFrame(0, frame.put()); FAILED(hr)) return hr;
  std::vector<uint8_t> hdp;
  if (HRESULT hr = EncodeWith(CreateJxrEncoder, frame.get(), {BoolOption(L"Lossless", true)}, &hdp);
      FAILED(hr))
    return hr;
  std::vector<Image> decoded;
  if (HRESULT hr = DecodeImages(CreateJxrDecoder, hdp, &decoded); FAILED(hr)) return hr;
  const Image& image = decoded[0];
  *hdPhotoFormat = image.format;
  ComPtr<IWICBitmap> bitmap;
  if (HRESULT hr = CreateBitmapFromMemory(image.width, image.height, image.format, image.stride(),
                                          static_cast<UINT>(image.pixels.size()),
                                          const_cast<BYTE*>(image.pixels.data()), bitmap.put());
      FAILED(hr)) {
    return hr;
  }
  std::vector<uint8_t> back;
  if (HRESULT hr = EncodeWith(CreateExrEncoder, bitmap.get(), {}, &back); FAILED(hr)) return hr;
  int width = 0, height = 0;
  *pixels = ReadWithLibrary(back, &width, &height);
  return S_OK;
}

// Within half-float precision (half a unit in the last place of an 11-bit
// significand) down to floor; below it, within floor.
void ExpectWithinHalfPrecision(const std::vector<float>& original, const std::vector<float>& back,
                               float floor) {
  ASSERT_EQ(back.size(), original.size());
  size_t outside = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    const float tolerance = std::max(std::fabs(original[i]) * 0x1p-11f, floor);
    if (!(std::fabs(back[i] - original[i]) <= tolerance)) {
      if (++outside <= 5)
        ADD_FAILURE() << "sample " << i << ": " << original[i] << " came back as " << back[i];
    }
  }
  EXPECT_EQ(outside, 0u);
}

// Lossless HD Photo keeps 16 mantissa bits of a float: a file comes back
// bit for bit, or, holding a sample that needs more, is refused.
TEST_P(ExrCorpus, ThroughLosslessHdPhotoComesBackExactOrIsRefused) {
  const ManifestRow& row = GetParam();
  const std::vector<uint8_t> bytes = ReadFileBytes(row.Path());
  int width = 0, height = 0;
  const std::vector<float> original = ReadWithLibrary(bytes, &width, &height);
  GUID hdPhotoFormat{};
  std::vector<float> back;
  const HRESULT hr = ThroughHdPhoto(bytes, &hdPhotoFormat, &back);
  if (hr == WINCODEC_ERR_UNSUPPORTEDOPERATION) {
    EXPECT_FALSE(std::all_of(original.begin(), original.end(), [](float sample) {
      return jxr::FloatSampleSurvives(std::bit_cast<uint32_t>(sample));
    })) << "refused though every sample would have survived";
    return;
  }
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(hdPhotoFormat, GUID_WICPixelFormat128bppRGBFloat);
  EXPECT_EQ(back, original);
}

INSTANTIATE_TEST_SUITE_P(Manifest, ExrCorpus, ::testing::ValuesIn(ExrRows()),
                         [](const auto& info) { return CaseName(info.param.file); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExrCorpus);

TEST(ExrCorpusPresence, HasExrRows) {
  if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_FALSE(ExrRows().empty());
}

TEST(ExrThroughHdPhoto, HalfWithAlphaBecomes64bppRGBAHalfAndComesBack) {
  ExrFixture f;
  f.alpha = true;
  f.width = 40, f.height = 24;
  const std::vector<uint8_t> bytes = WriteExrFixture(f);
  int width = 0, height = 0;
  const std::vector<float> original = ReadWithLibrary(bytes, &width, &height);
  GUID hdPhotoFormat{};
  std::vector<float> back;
  ASSERT_EQ(ThroughHdPhoto(bytes, &hdPhotoFormat, &back), S_OK);
  EXPECT_EQ(hdPhotoFormat, GUID_WICPixelFormat64bppRGBAHalf);
  ExpectWithinHalfPrecision(original, back, 0x1p-25f);
}

}  // namespace
}  // namespace vexmora::test
