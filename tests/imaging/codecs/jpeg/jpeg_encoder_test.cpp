// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "imaging/codec_kit/exif_tree.h"
#include "imaging/codecs/jpeg/jpeg_codec.h"
#include "imaging/pixels/bitmap.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace {

using namespace vexmora;
using namespace vexmora::test;
using Bytes = std::vector<uint8_t>;

// Encodes images as JPEG, decodes the result and checks what survives: detail, resolution, colour
// profile, thumbnail, pixel format and EXIF. The pictures come from the corpus or are built in
// memory as flat, gradient or noise images, and the tests that read the corpus skip when
// CorpusDir() is empty. ReencodedAt runs the round trip at one quality, and Psnr turns the
// difference into decibels for comparison with a floor. The thumbnail refusal and EXIF tests drive
// the encoder by hand: initialize the frame, give it pixels and extras, commit the frame, then
// commit the encoder before reading the stream.
double Psnr(const Image& a, const Image& b) {
  double squares = 0;
  // The loop runs over a's bytes and indexes b with them, so b must hold at least as many, in the
  // same format.
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - b.pixels[i];
    squares += d * d;
  }
  const double mse = squares / a.pixels.size();
  // Identical images would divide by zero, so they score infinity and pass any floor. If each byte
  // is off by one, the mean square is 1 and the score is 10 * log10(65025), about 48.1 dB.
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// A failed decode is recorded with EXPECT, because gtest's ASSERT macros return void and cannot be
// used in a function that returns a value. The caller then gets an empty Image if no frame was
// read.
Image CorpusImage(const char* file) {
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateJpegDecoder, ReadFileBytes(CorpusDir() / "other" / file), &frames), S_OK);
  return frames.empty() ? Image{} : frames[0];
}

// When given, size receives the length of the encoded JPEG, not that of the decoded pixels.
Image ReencodedAt(const Image& image, float quality, size_t* size = nullptr) {
  Bytes jpeg;
  std::vector<Image> frames;
  EXPECT_EQ(RoundTrip(CreateJpegEncoder, CreateJpegDecoder, {image},
                      {{FloatOption(L"ImageQuality", quality)}}, &frames, 0, &jpeg),
            S_OK);
  if (size) *size = jpeg.size();
  return frames.empty() ? Image{} : frames[0];
}

// An image of one value throughout.
Image Flat(const GUID& format, UINT width, UINT height, BYTE value) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  // The stride is widened to size_t before the multiplication, so the product is not cut to 32
  // bits. Any row padding gets the same value as the pixels.
  image.pixels.assign(size_t{image.stride()} * height, value);
  return image;
}

struct QualityCase {
  const char* file;
  float quality;
  // In decibels, and exclusive, since the test uses EXPECT_GT. 38 dB allows a mean squared error
  // of about 10, roughly 3 levels in 255.
  double minimumPsnr;
};

class JpegQualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(JpegQualityTest, APhotographKeepsItsDetail) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const QualityCase& c = GetParam();
  const Image original = CorpusImage(c.file);
  const Image back = ReencodedAt(original, c.quality);
  // Format and size are fatal checks because Psnr compares byte by byte: with another layout it
  // would measure the wrong samples or read past the end of back.
  ASSERT_EQ(back.format, original.format);
  ASSERT_EQ(back.pixels.size(), original.pixels.size());
  EXPECT_GT(Psnr(original, back), c.minimumPsnr);
}

// gtest allows only letters, digits and underscores in a parameter name. The file names contain a
// dot, so they go through CaseName.
INSTANTIATE_TEST_SUITE_P(Photographs, JpegQualityTest,
                         ::testing::Values(QualityCase{"testorig.jpg", 0.9f, 38.0},
                                           QualityCase{"hopper_gray.jpg", 0.9f, 38.0}),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST(JpegEncodeTest, ImageQualityTradesSizeForFidelity) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
  const Image original = CorpusImage("testorig.jpg");
  double lastPsnr = 0;
  size_t lastSize = 0;
  // The qualities must stay in rising order, since each pass has to beat the one before it
  // strictly in both PSNR and size. The first pass only has to beat zero.
  for (float quality : {0.0f, 0.5f, 1.0f}) {
    size_t size = 0;
    const double psnr = Psnr(original, ReencodedAt(original, quality, &size));
    EXPECT_GT(psnr, lastPsnr) << quality;
    EXPECT_GT(size, lastSize) << quality;
    lastPsnr = psnr;
    lastSize = size;
  }
}

TEST(JpegEncodeTest, ResolutionAndAProfileOfSeveralSegmentsSurvive) {
  Image image = Flat(GUID_WICPixelFormat24bppBGR, 24, 16, 128);
  // The two resolutions differ so that swapping the axes would be noticed.
  image.dpiX = 300;
  image.dpiY = 150;
  // More than one APP2 segment holds; libjpeg does not look inside it.
  IccProfile profile(150000);
  // The bytes step by 7 and wrap at 256 (37 * 7 = 259 is stored as 3), so a lost or shifted byte
  // shows in the comparison. A segment's length field has 16 bits, so 150,000 bytes need at least
  // three segments.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<BYTE>(i * 7);
  image.profiles = {profile};
  std::vector<Image> frames;
  ASSERT_EQ(RoundTrip(CreateJpegEncoder, CreateJpegDecoder, {image}, {}, &frames), S_OK);
  EXPECT_EQ(frames[0].dpiX, 300);
  EXPECT_EQ(frames[0].dpiY, 150);
  ASSERT_EQ(frames[0].profiles.size(), 1u);
  EXPECT_EQ(frames[0].profiles[0], profile);
}

// Builds a BGR bitmap, either a ramp or noise. The generator starts from a fixed state, so every
// run gets the same noise.
ComPtr<IWICBitmap> Gradient(UINT width, UINT height, bool noise) {
  std::vector<BYTE> pixels;
  uint32_t state = 3;
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      state = state * 1103515245 + 12345;
      // Noise takes bits 16 to 23, as the low bits of such a generator repeat after a few steps.
      // The ramp peaks at 8 * 15 + 4 * 11 = 164 for 16 x 12 and stays smooth; at 40 x 30 it passes
      // 255 and wraps, which is harmless there because those pixels are not compared.
      const BYTE v = noise ? BYTE(state >> 16) : BYTE(8 * x + 4 * y);
      pixels.insert(pixels.end(), {v, BYTE(255 - v), BYTE(v / 2)});
    }
  }
  ComPtr<IWICBitmap> bitmap;
  // The rows were appended without padding, so the stride is exactly three bytes a pixel: 48 for a
  // width of 16.
  EXPECT_EQ(CreateBitmapFromMemory(width, height, GUID_WICPixelFormat24bppBGR, width * 3,
                                   static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put()),
            S_OK);
  return bitmap;
}

TEST(JpegEncodeTest, AFrameThumbnailBecomesTheExifThumbnail) {
  const Image image = Flat(GUID_WICPixelFormat24bppBGR, 64, 48, 200);
  const ComPtr<IWICBitmap> small = Gradient(16, 12, false);
  EncodeSettings settings;
  settings.thumbnail = small.get();
  Bytes jpeg;
  ASSERT_EQ(EncodeImages(CreateJpegEncoder, {image}, settings, &jpeg), S_OK);

  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJpegDecoder, jpeg, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  // Reading through the frame proves both that the encoder embedded the thumbnail and that the
  // decoder finds it.
  ASSERT_EQ(frame->GetThumbnail(thumbnail.put()), S_OK);
  Image decoded, expected;
  ASSERT_EQ(ReadImage(thumbnail.get(), &decoded), S_OK);
  ASSERT_EQ(ReadImage(small.get(), &expected), S_OK);
  EXPECT_EQ(decoded.width, 16u);
  EXPECT_EQ(decoded.height, 12u);
  EXPECT_GT(Psnr(decoded, expected), 30);
  // The main image is untouched by the segment before it.
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreateJpegDecoder, jpeg, &frames), S_OK);
  // 40 dB leaves a mean squared error of about 6.5, a tight bound that suits a flat image, which
  // has no detail to lose.
  EXPECT_GT(Psnr(frames[0], image), 40);
}

TEST(JpegEncodeTest, AThumbnailTooLargeForExifIsRefusedAndTheFrameGoesOn) {
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<MemoryStream> stream;
  ASSERT_EQ(OpenEncoder(CreateJpegEncoder, &encoder, &stream), S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  const ComPtr<IWICBitmap> source = Gradient(40, 30, false);
  ASSERT_EQ(frame->WriteSource(source.get(), nullptr), S_OK);
  // Noise compresses badly, which is what makes this thumbnail too large; a smooth ramp of the
  // same size might fit.
  const ComPtr<IWICBitmap> noise = Gradient(400, 400, true);
  EXPECT_EQ(frame->SetThumbnail(noise.get()), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  // The refusal must leave the frame usable: both commits have to succeed, and the file must then
  // report no thumbnail rather than a damaged one.
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(encoder->Commit(), S_OK);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJpegDecoder, stream->bytes(), &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> decoded;
  ASSERT_EQ(decoder->GetFrame(0, decoded.put()), S_OK);
  ComPtr<IWICBitmapSource> thumbnail;
  EXPECT_EQ(decoded->GetThumbnail(thumbnail.put()), WINCODEC_ERR_CODECNOTHUMBNAIL);
}

struct NegotiationCase {
  GUID requested;
  GUID negotiated;
};

class JpegNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

// Negotiation returns S_OK even when the encoder substitutes another format, so the test has to
// look at the format that came back.
TEST_P(JpegNegotiationTest, EverythingBecomesGrayOrColor) {
  GUID format{};
  ASSERT_EQ(NegotiateFormat(CreateJpegEncoder, GetParam().requested, &format), S_OK);
  EXPECT_EQ(format, GetParam().negotiated);
}

// Gray input of any depth listed here stays gray; indexed, CMYK, alpha and float formats become
// 24-bit BGR. The name generator dereferences FindPixelFormat's result, so a new case needs a
// format that function knows.
INSTANTIATE_TEST_SUITE_P(
    Formats, JpegNegotiationTest,
    ::testing::Values(NegotiationCase{GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat8bppGray},
                      NegotiationCase{GUID_WICPixelFormat16bppGray, GUID_WICPixelFormat8bppGray},
                      NegotiationCase{GUID_WICPixelFormatBlackWhite, GUID_WICPixelFormat8bppGray},
                      NegotiationCase{GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat32bppCMYK, GUID_WICPixelFormat24bppBGR},
                      NegotiationCase{GUID_WICPixelFormat128bppRGBAFloat, GUID_WICPixelFormat24bppBGR}),
    [](const auto& info) { return vexmora::test::CaseName(FindPixelFormat(info.param.requested)->name); });

// An unknown option name and a known option with a value out of range must give different codes.
TEST(JpegEncodeTest, OnlyImageQualityIsOffered) {
  const Image image = Flat(GUID_WICPixelFormat8bppGray, 8, 8, 9);
  Bytes jpeg;
  EXPECT_EQ(EncodeImages(CreateJpegEncoder, {image}, {{FloatOption(L"CompressionQuality", 0.5f)}}, &jpeg),
            WINCODEC_ERR_PROPERTYNOTSUPPORTED);
  EXPECT_EQ(EncodeImages(CreateJpegEncoder, {image}, {{FloatOption(L"ImageQuality", 1.5f)}}, &jpeg),
            WINCODEC_ERR_VALUEOUTOFRANGE);
}

// One APP1 segment holds at most 64 KiB of EXIF: a maker note that would
// not fit goes and the rest stays; EXIF that cannot fit even so fails the
// frame rather than vanish.
TEST(JpegEncoder, ExifBeyondOneSegmentLosesItsMakerNoteOrFails) {
  // commit is the result expected from the frame's Commit. makerNoteKept is read only for cases
  // that commit, so its value in the last row has no effect.
  const struct {
    const char* name;
    size_t makerNote;
    size_t comment;
    HRESULT commit;
    bool makerNoteKept;
  } kCases[] = {
      {"small", 1000, 100, S_OK, true},
      {"a maker note too large", 70000, 100, S_OK, false},
      {"a comment too large", 100, 70000, WINCODEC_ERR_TOOMUCHMETADATA, false},
  };
  for (const auto& c : kCases) {
    ExifTree tree;
    // The length 12 is passed explicitly because the literal contains zero bytes, at the first of
    // which a plain C string would end. The note is therefore 12 bytes longer than makerNote says.
    std::string note = std::string("FUJIFILM\x0c\0\0\0", 12) + std::string(c.makerNote, 'f');
    tree.exif.Set(ExifEntry{exif_tag::kMakerNote, 7, static_cast<uint32_t>(note.size()),
                            std::vector<BYTE>(note.begin(), note.end())});
    tree.exif.Set(ExifEntry{0x9286, 7, static_cast<uint32_t>(c.comment), std::vector<BYTE>(c.comment, 'c')});
    const std::vector<BYTE> exif = WriteExifBlock(tree);

    ComPtr<IWICBitmap> pixels = NoisyBgraBitmap(16, 16, 1);
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<MemoryStream> stream;
    ComPtr<IWICBitmapFrameEncode> frame;
    ASSERT_EQ(OpenEncoder(CreateJpegEncoder, &encoder, &stream), S_OK);
    ASSERT_EQ(encoder->CreateNewFrame(frame.put(), nullptr), S_OK);
    ASSERT_EQ(frame->Initialize(nullptr), S_OK);
    ComPtr<IMetadataBlockSink> sink;
    ASSERT_EQ(frame->QueryInterface(IMetadataBlockSink::kIid, sink.put_void()), S_OK);
    // Setting the block must succeed in all three cases, however large it is; the size limit shows
    // only when the frame commits.
    ASSERT_EQ(sink->SetMetadataBlock(MetadataBlockExif, exif.data(), static_cast<UINT>(exif.size())), S_OK);
    ASSERT_EQ(frame->WriteSource(pixels.get(), nullptr), S_OK);
    ASSERT_EQ(frame->Commit(), c.commit) << c.name;
    if (FAILED(c.commit)) continue;
    ASSERT_EQ(encoder->Commit(), S_OK);

    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> decoded;
    ComPtr<IMetadataBlockSource> source;
    ASSERT_EQ(OpenDecoder(CreateJpegDecoder, stream->bytes(), &decoder), S_OK);
    ASSERT_EQ(decoder->GetFrame(0, decoded.put()), S_OK);
    ASSERT_EQ(decoded->QueryInterface(IMetadataBlockSource::kIid, source.put_void()), S_OK);
    UINT size = 0;
    // The first call has no buffer and only asks for the size; the second fills a buffer of that
    // size.
    ASSERT_EQ(source->GetMetadataBlock(MetadataBlockExif, MetadataBlockAsRead, 0, nullptr, &size), S_OK);
    std::vector<BYTE> back(size);
    ASSERT_EQ(source->GetMetadataBlock(MetadataBlockExif, MetadataBlockAsRead, size, back.data(), &size),
              S_OK);
    ExifTree read;
    ASSERT_EQ(ReadExifBlock(back, &read), S_OK);
    EXPECT_EQ(read.exif.Find(exif_tag::kMakerNote) != nullptr, c.makerNoteKept) << c.name;
    EXPECT_NE(read.exif.Find(0x9286), nullptr) << c.name << ": the comment stays";
  }
}

}  // namespace
