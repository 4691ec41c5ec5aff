// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A JPEG converted to a lossless JPEG XL is recompressed from its own
// coding: djxl rebuilds the very file, it is smaller than the pixels
// written losslessly, and it decodes to the JPEG's pixels. Every other
// conversion of a JPEG (lossy, turned, with metadata left out, or a JPEG
// libjxl refuses) and any wrapper over the frame takes the pixels; what no
// pixel encode carries (a comment) is not recompressed either.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/factory.h"
#include "imaging/io/memory_stream.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/cli/cli_process.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// The types of a JPEG XL container's top-level boxes; a brob box counts as
// the box it compresses ("brob" then its inner type, as "brob:Exif").
std::vector<std::string> BoxTypes(const std::vector<uint8_t>& file) {
  std::vector<std::string> types;
  size_t at = 0;
  while (at + 8 <= file.size()) {
    uint64_t size =
        uint64_t{file[at]} << 24 | uint64_t{file[at + 1]} << 16 | uint64_t{file[at + 2]} << 8 | file[at + 3];
    std::string type(file.begin() + at + 4, file.begin() + at + 8);
    size_t header = 8;
    if (size == 1 && at + 16 <= file.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | file[at + 8 + i];
      header = 16;
    } else if (size == 0) {
      size = file.size() - at;
    }
    if (size < header || size > file.size() - at) break;
    if (type == "brob" && size >= header + 4)
      type += ":" + std::string(file.begin() + at + header, file.begin() + at + header + 4);
    types.push_back(type);
    at += size;
  }
  return types;
}

size_t CountBoxes(const std::vector<uint8_t>& file, const std::string& type) {
  size_t count = 0;
  for (const std::string& t : BoxTypes(file)) count += t == type || t == "brob:" + type;
  return count;
}

// libjxl's JPEG reconstruction data, which only a recompressed JPEG has.
bool Recompressed(const std::vector<uint8_t>& file) { return CountBoxes(file, "jbrd") == 1; }

ComPtr<IWICBitmapFrameDecode> OpenFrame(const fs::path& file) {
  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(CreateImagingFactory(factory.put())) &&
      SUCCEEDED(factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                                   WICDecodeMetadataCacheOnDemand, decoder.put())))
    decoder->GetFrame(0, frame.put());
  return frame;
}

// The frame's samples as gray or R, G, B, whichever order it stores colour in.
std::vector<uint8_t> Samples(const fs::path& file, unsigned* channels) {
  Image image;
  const ComPtr<IWICBitmapFrameDecode> frame = OpenFrame(file);
  if (!frame || FAILED(ReadImage(frame.get(), &image))) return {};
  *channels = FindPixelFormat(image.format)->ChannelCount();
  const bool bgr = image.format == GUID_WICPixelFormat24bppBGR;
  if (image.format != GUID_WICPixelFormat8bppGray && !bgr && image.format != GUID_WICPixelFormat24bppRGB)
    return {};
  std::vector<uint8_t> samples;
  for (UINT y = 0; y < image.height; ++y) {
    const BYTE* row = image.pixels.data() + size_t{image.stride()} * y;
    for (UINT x = 0; x < image.width * *channels; x += *channels) {
      for (unsigned c = 0; c < *channels; ++c) samples.push_back(row[x + (bgr ? *channels - 1 - c : c)]);
    }
  }
  return samples;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return squares == 0 ? 1000.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / squares);
}

std::vector<uint8_t> ExifBlock(const fs::path& file) {
  ComPtr<IMetadataBlockSource> blocks;
  if (const ComPtr<IWICBitmapFrameDecode> frame = OpenFrame(file)) frame.As(blocks);
  UINT size = 0;
  if (!blocks || FAILED(blocks->GetMetadataBlock(MetadataBlockExif, MetadataBlockAsRead, 0, nullptr, &size)))
    return {};
  std::vector<uint8_t> block(size);
  if (FAILED(blocks->GetMetadataBlock(MetadataBlockExif, MetadataBlockAsRead, size, block.data(), &size)))
    return {};
  return block;
}

class JpegToJxl : public testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no corpus";
    for (const char* name : {"testorig.jpg", "hopper_gray.jpg", "progressive-test.jpg", "testimgari.jpg",
                             "hopper_orientation_6.jpg"})
      fs::copy_file(CorpusDir() / "other" / name, dir / name);
    // A photo with EXIF (GPS among it), XMP and an ICC profile, upright.
    fs::copy_file(CorpusDir() / "jxr" / "metadata.jxr", dir / "metadata.jxr");
    ASSERT_EQ(Convert({"--to", "jpg", "-q", "0.9", "--output", "tagged.jpg", "metadata.jxr"}), 0);
    // testorig.jpg with a comment segment after SOI, which no pixel encode
    // carries, so recompression must not either (it would outlive
    // --strip-metadata).
    std::vector<uint8_t> commented = ReadFileBytes(dir / "testorig.jpg");
    const std::string comment = "scanned by the test";
    std::vector<uint8_t> segment = {0xFF, 0xFE, 0, static_cast<uint8_t>(comment.size() + 2)};
    segment.insert(segment.end(), comment.begin(), comment.end());
    commented.insert(commented.begin() + 2, segment.begin(), segment.end());
    WriteFileBytes(dir / "commented.jpg", commented);
    // hopper_gray.jpg's own comment (its second segment) left out.
    std::vector<uint8_t> gray = ReadFileBytes(dir / "hopper_gray.jpg");
    ASSERT_GT(gray.size(), 24u);
    ASSERT_EQ(gray[20], 0xFF);
    ASSERT_EQ(gray[21], 0xFE);
    gray.erase(gray.begin() + 20, gray.begin() + 22 + (gray[22] << 8 | gray[23]));
    WriteFileBytes(dir / "hopper_gray-uncommented.jpg", gray);
  }
  int Convert(const std::vector<std::string>& arguments) {
    const ProcessResult result = RunConverter(arguments, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.exitCode;
  }
  TempDir dir;
};

TEST_F(JpegToJxl, LosslessRecompressesTheJpegDjxlRebuildsItAndItDecodesToTheJpegsPixels) {
  const bool djxl = Installed("djxl --help");
  // What djxl rebuilds: the JPEG itself, but for the comments no pixel
  // encode would carry either.
  const struct {
    const char* jpeg;
    bool closeToLibjpeg;
    const char* rebuilt;
  } cases[] = {
      {"testorig.jpg", true, "testorig.jpg"},
      {"hopper_gray.jpg", true, "hopper_gray-uncommented.jpg"},
      {"commented.jpg", true, "testorig.jpg"},
      // 32x23 pixels, progressive: libjxl's own decoding of it (djxl's) is
      // 34 dB from libjpeg's.
      {"progressive-test.jpg", false, "progressive-test.jpg"},
      {"tagged.jpg", true, "tagged.jpg"},
  };
  for (const auto& c : cases) {
    const std::string jpeg = c.jpeg;
    SCOPED_TRACE(jpeg);
    const std::string stem = fs::path(jpeg).stem().string();
    ASSERT_EQ(Convert({"--to", "jxl", "--lossless", "--output", stem + ".jxl", jpeg}), 0);
    const std::vector<uint8_t> jxl = ReadFileBytes(dir / (stem + ".jxl"));
    EXPECT_TRUE(Recompressed(jxl));
    // Quality 1.0 is lossless too.
    ASSERT_EQ(Convert({"--to", "jxl", "-q", "1.0", "--output", stem + "-q100.jxl", jpeg}), 0);
    EXPECT_EQ(ReadFileBytes(dir / (stem + "-q100.jxl")), jxl);

    // The same pixels written losslessly from a PNG cost more.
    ASSERT_EQ(Convert({"--to", "png", "--output", stem + ".png", jpeg}), 0);
    ASSERT_EQ(Convert({"--to", "jxl", "--lossless", "--output", stem + "-pixels.jxl", stem + ".png"}), 0);
    const std::vector<uint8_t> pixels = ReadFileBytes(dir / (stem + "-pixels.jxl"));
    EXPECT_FALSE(Recompressed(pixels));
    EXPECT_LT(jxl.size(), pixels.size());

    // libjxl's decoding of the coefficients is not libjpeg's to the last
    // level (its chroma upsampling differs at edges): measured at most 0.5
    // levels apart on average, and 50 dB at least.
    unsigned jpegChannels = 0, jxlChannels = 0;
    const std::vector<uint8_t> expected = Samples(dir / jpeg, &jpegChannels);
    const std::vector<uint8_t> decoded = Samples(dir / (stem + ".jxl"), &jxlChannels);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(jxlChannels, jpegChannels);
    ASSERT_EQ(decoded.size(), expected.size());
    if (c.closeToLibjpeg) {
      double difference = 0;
      for (size_t i = 0; i < expected.size(); ++i) difference += std::fabs(double(decoded[i]) - expected[i]);
      EXPECT_LT(difference / double(expected.size()), 0.6);
      EXPECT_GT(Psnr(decoded, expected), 48.0);
    }

    if (!djxl) continue;
    std::string output;
    const std::string jxlFile = Quoted((dir / (stem + ".jxl")).string());
    ASSERT_EQ(RunCommand("djxl " + jxlFile + " " + Quoted((dir / (stem + "-rebuilt.jpg")).string()), &output),
              0)
        << output;
    EXPECT_EQ(ReadFileBytes(dir / (stem + "-rebuilt.jpg")), ReadFileBytes(dir / c.rebuilt));
    // Its pixels are djxl's.
    ASSERT_EQ(RunCommand("djxl " + jxlFile + " " + Quoted((dir / (stem + "-djxl.png")).string()), &output), 0)
        << output;
    unsigned djxlChannels = 0;
    EXPECT_EQ(Samples(dir / (stem + "-djxl.png"), &djxlChannels), decoded);
  }
  if (!djxl) GTEST_SKIP() << "djxl (libjxl-tools) is not installed: the rebuilt JPEGs were not compared";
}

TEST_F(JpegToJxl, TheJpegsMetadataIsInsideOnceNotAddedAgain) {
  ASSERT_EQ(Convert({"--to", "jxl", "--lossless", "--output", "tagged.jxl", "tagged.jpg"}), 0);
  const std::vector<uint8_t> jxl = ReadFileBytes(dir / "tagged.jxl");
  ASSERT_TRUE(Recompressed(jxl));
  EXPECT_EQ(CountBoxes(jxl, "Exif"), 1u);
  EXPECT_EQ(CountBoxes(jxl, "xml "), 1u);
  const std::vector<uint8_t> exif = ExifBlock(dir / "tagged.jpg");
  ASSERT_FALSE(exif.empty());
  EXPECT_EQ(ExifBlock(dir / "tagged.jxl"), exif);
}

TEST_F(JpegToJxl, EveryOtherConversionOfAJpegTakesThePixels) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool lossless;
  } cases[] = {
      {"lossy", {"-q", "0.9", "tagged.jpg"}, false},
      {"no-gps", {"--lossless", "--no-gps", "tagged.jpg"}, true},
      {"stripped", {"--lossless", "--strip-metadata", "tagged.jpg"}, true},
      {"turned upright", {"--lossless", "hopper_orientation_6.jpg"}, true},
      {"arithmetic coding, which libjxl refuses", {"--lossless", "testimgari.jpg"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--to", "jxl", "--output", "out.jxl"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_EQ(Convert(arguments), 0);
    EXPECT_FALSE(Recompressed(ReadFileBytes(dir / "out.jxl")));
    if (!c.lossless || c.arguments.back() != "testimgari.jpg") continue;
    // Upright already, it comes back as our JPEG decoder read it.
    unsigned jpegChannels = 0, jxlChannels = 0;
    const std::vector<uint8_t> expected = Samples(dir / "testimgari.jpg", &jpegChannels);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Samples(dir / "out.jxl", &jxlChannels), expected);
  }
}

// Through the layer itself: only the JPEG frame answers for its bytes, so
// any wrapper between it and the encoder (a copy, a format converter)
// gives the pixel path, as does a lossy encode.
TEST_F(JpegToJxl, OnlyTheJpegFrameItselfWrittenLosslesslyIsRecompressed) {
  ComPtr<IWICImagingFactory> factory;
  ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
  const ComPtr<IWICBitmapFrameDecode> frame = OpenFrame(dir / "testorig.jpg");
  ASSERT_TRUE(frame);
  ComPtr<IWICBitmap> copy;
  ASSERT_EQ(factory->CreateBitmapFromSource(frame.get(), WICBitmapCacheOnLoad, copy.put()), S_OK);
  ComPtr<IWICFormatConverter> converter;
  ASSERT_EQ(factory->CreateFormatConverter(converter.put()), S_OK);
  ASSERT_EQ(converter->Initialize(frame.get(), GUID_WICPixelFormat24bppRGB, WICBitmapDitherTypeNone, nullptr,
                                  0.0, WICBitmapPaletteTypeCustom),
            S_OK);
  const auto encode = [&](IWICBitmapSource* source, bool lossless) {
    ComPtr<IWICBitmapEncoder> encoder;
    ComPtr<MemoryStream> stream = MemoryStream::Create();
    ComPtr<IWICBitmapFrameEncode> encode;
    ComPtr<IPropertyBag2> options;
    EXPECT_EQ(factory->CreateEncoder(GUID_ContainerFormatJxl, nullptr, encoder.put()), S_OK);
    EXPECT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    EXPECT_EQ(encoder->CreateNewFrame(encode.put(), options.put()), S_OK);
    EXPECT_EQ(WriteOption(options.get(), BoolOption(L"Lossless", lossless)), S_OK);
    EXPECT_EQ(encode->Initialize(options.get()), S_OK);
    EXPECT_EQ(encode->WriteSource(source, nullptr), S_OK);
    EXPECT_EQ(encode->Commit(), S_OK);
    EXPECT_EQ(encoder->Commit(), S_OK);
    return stream->bytes();
  };
  EXPECT_TRUE(Recompressed(encode(frame.get(), true)));
  EXPECT_FALSE(Recompressed(encode(frame.get(), false)));
  EXPECT_FALSE(Recompressed(encode(copy.get(), true)));
  EXPECT_FALSE(Recompressed(encode(converter.get(), true)));
}

}  // namespace
}  // namespace vexmora::test
