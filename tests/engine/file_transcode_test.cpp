// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Real files through the real imaging layer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/wic_transcoder.h"
#include "imaging/factory.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/external_tools.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;

// Converts corpus files and files built on the spot with the real engine and factory, then reads
// the results back to compare page count, size, pixel format or fidelity. Convert runs one
// conversion into a temporary folder, Frames summarises what a file decodes to, and Listing shows
// exactly which files remain. Failure cases check both that the conversion reports false and that
// the folder holds nothing new, with any earlier output unchanged. Some tests hand the output to
// external programs, and the last one compares lossy formats by signal-to-noise ratio.
struct FrameSummary {
  UINT width = 0;
  UINT height = 0;
  GUID format = GUID_NULL;
};

class FileTranscode : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory is asserted before the corpus check, so a broken imaging layer fails the test
    // even on a machine where the corpus is absent and the rest would be skipped.
    ASSERT_EQ(CreateImagingFactory(factory.put()), S_OK);
    if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  }

  bool Convert(const fs::path& input, const fs::path& output, float quality = 0.4f, bool lossless = false) {
    // A fresh transcoder per call keeps options and session state from leaking between conversions
    // in one test. The default image quality of 0.4 is what the "-40" in many output names refers
    // to.
    CWicTranscoder transcoder;
    transcoder.SetLossless(lossless);
    transcoder.SetCompressionQuality(0.5f);
    transcoder.SetImageQuality(quality);
    // The temporary wide strings live until the end of the full expression, so both pointers stay
    // valid for the whole call.
    return transcoder.TranscodeFile(factory, input.wstring().c_str(), output.wstring().c_str());
  }

  // Every frame of a file as our decoders read it; empty when it does not decode.
  std::vector<FrameSummary> Frames(const fs::path& file) {
    std::vector<FrameSummary> frames;
    ComPtr<IWICBitmapDecoder> decoder;
    factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                       WICDecodeMetadataCacheOnDemand, decoder.put());
    UINT count = 0;
    // The result of opening the file is not looked at; a decoder that is still null carries the
    // same news and ends here with an empty list.
    if (!decoder || FAILED(decoder->GetFrameCount(&count))) return frames;
    for (UINT i = 0; i < count; ++i) {
      ComPtr<IWICBitmapFrameDecode> frame;
      // The entry is added before the frame is fetched, so the list is as long as the frame count
      // even when a frame cannot be opened. Such a frame keeps zero sizes and GUID_NULL. The
      // reference is taken anew on each turn because growing the vector may move its elements.
      FrameSummary& summary = frames.emplace_back();
      if (FAILED(decoder->GetFrame(i, frame.put()))) continue;
      frame->GetSize(&summary.width, &summary.height);
      frame->GetPixelFormat(&summary.format);
    }
    return frames;
  }

  static std::vector<fs::path> Listing(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted to compare with a literal
    // list. Comparing the whole list also catches temporary files left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

  ComPtr<IWICImagingFactory> factory;
  TempDir dir;
};

TEST_F(FileTranscode, TiffAndBmpBecomeHdPhotoThatDecodesAtTheSameSize) {
  for (const char* name :
       {"tiff/rgb-3c-8b.tiff", "tiff/minisblack-1c-8b.tiff", "bmp/rgb24.bmp", "bmp/pal8.bmp"}) {
    SCOPED_TRACE(name);
    const fs::path input = CorpusDir() / name;
    const fs::path output = dir / (input.stem().string() + "-40.hdp");
    ASSERT_TRUE(Convert(input, output));
    const std::vector<FrameSummary> before = Frames(input);
    const std::vector<FrameSummary> after = Frames(output);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].width, before[0].width);
    EXPECT_EQ(after[0].height, before[0].height);
    const std::vector<uint8_t> head = ReadFileBytes(output);
    ASSERT_GE(head.size(), 4u);
    // "II" followed by 0xBC is the signature of an HD Photo file. It proves the container
    // independently of our decoder, which might also accept a file of another type under this
    // name.
    EXPECT_EQ(std::vector<uint8_t>(head.begin(), head.begin() + 3), (std::vector<uint8_t>{'I', 'I', 0xBC}));
  }
}

TEST_F(FileTranscode, HdPhotoBecomesTiffInItsOwnFormat) {
  const fs::path input = CorpusDir() / "jxr/testcard_gray8.jxr";
  const fs::path output = dir / "testcard.tif";
  ASSERT_TRUE(Convert(input, output));
  const std::vector<FrameSummary> after = Frames(output);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].width, 256u);
  EXPECT_EQ(after[0].height, 256u);
  // The grayscale source must not be widened to colour on its way into the TIFF.
  EXPECT_EQ(after[0].format, GUID_WICPixelFormat8bppGray);
}

TEST_F(FileTranscode, EveryPageOfAMultiPageTiffIsKept) {
  const fs::path input = CorpusDir() / "tiff/multipage.tiff";
  const fs::path output = dir / "pages.tif";
  ASSERT_TRUE(Convert(input, output));
  const std::vector<FrameSummary> before = Frames(input);
  const std::vector<FrameSummary> after = Frames(output);
  // Both counts are asserted before the loop, which indexes the two lists in step.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].width, before[i].width) << "page " << i;
    EXPECT_EQ(after[i].format, before[i].format) << "page " << i;
  }
}

// multipage.tiff with the strip of its second page moved past the end of
// the file (little-endian; every page is one strip).
std::vector<uint8_t> MultiPageTiffWithDamagedSecondPage() {
  std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() / "tiff/multipage.tiff");
  // Little-endian read: the bytes 0x11 0x01 give 0x0111, which is 273. Access through at throws on
  // an offset outside the file instead of reading past the buffer.
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes.at(at) | bytes.at(at + 1) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  constexpr uint32_t kStripOffsets = 273;
  // Byte 4 of a TIFF header holds the offset of the first directory.
  uint32_t directory = u32(4);
  // A directory is a 2-byte entry count, 12 bytes per entry, then the offset of the next
  // directory. With 10 entries at offset 8, that link is at 8 + 2 + 120 = 130. One step leads from
  // the first page to the second.
  for (int page = 0; page < 1; ++page) directory = u32(directory + 2 + 12 * u16(directory));
  for (uint32_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory); entry += 12) {
    if (u16(entry) == kStripOffsets) {
      // The value field starts 8 bytes into the entry. With a single strip it holds the strip's
      // offset itself, not a pointer to an array, so it can be overwritten in place. The bytes 0,
      // 0, 0, 0x7f read as 0x7F000000, about 2.1 billion.
      for (size_t i = 0; i < 4; ++i) bytes.at(entry + 8 + i) = i == 3 ? 0x7f : 0;
    }
  }
  return bytes;
}

TEST_F(FileTranscode, OneDamagedPageFailsTheFileAndLeavesNoOutput) {
  const fs::path input = dir / "damaged.tif";
  WriteFileBytes(input, MultiPageTiffWithDamagedSecondPage());
  // The container must still open with three pages, so that the failures below come from reading
  // the second page's pixels and not from rejecting the file at the start.
  ASSERT_EQ(Frames(input).size(), 3u);
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  WriteFileBytes(dir / "kept-40.hdp", old);
  EXPECT_FALSE(Convert(input, dir / "damaged-40.hdp"));
  // The same failure with an output already in place: the earlier content must survive although a
  // good first page comes before the damaged one.
  EXPECT_FALSE(Convert(input, dir / "kept-40.hdp"));
  EXPECT_EQ(ReadFileBytes(dir / "kept-40.hdp"), old);
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"damaged.tif", "kept-40.hdp"}));
}

// HD Photo keeps 16 mantissa bits of a float sample: a float gray TIFF of
// full mantissas cannot become one losslessly, and leaves no file behind,
// though a lossy encode still takes it.
TEST_F(FileTranscode, FloatSamplesHdPhotoCannotKeepFailALosslessConversion) {
  const fs::path input = CorpusDir() / "tiff/10ct_32bit_128.tiff";
  ASSERT_EQ(Frames(input).size(), 1u);
  // Quality 1.0 goes with the lossless flag, so the refusal cannot be put down to a low quality
  // setting.
  EXPECT_FALSE(Convert(input, dir / "lossless.hdp", 1.0f, true));
  EXPECT_TRUE(Listing(dir.path()).empty());
  ASSERT_TRUE(Convert(input, dir / "lossy.hdp", 0.9f));
  EXPECT_EQ(Frames(dir / "lossy.hdp").at(0).format, GUID_WICPixelFormat32bppGrayFloat);
}

// A colour page after a black-and-white one must stay in colour.
TEST_F(FileTranscode, EachPageKeepsItsOwnPixelFormat) {
  const fs::path input = dir / "mixed.tif";
  {
    // Stream and encoder live in this inner block so that they are released before Frames opens
    // the same file for reading.
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory->CreateStream(stream.put()), S_OK);
    ASSERT_EQ(stream->InitializeFromFilename(input.wstring().c_str(), GENERIC_WRITE), S_OK);
    ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatTiff, nullptr, encoder.put()), S_OK);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    // A bilevel row of 16 pixels takes 2 bytes, so 16 rows need 32 bytes. A colour row takes 16 *
    // 3 = 48 bytes, 768 for the page. These row sizes are the strides in the table below.
    const std::vector<BYTE> bilevel(2 * 16, 0xA5);
    const std::vector<BYTE> color(3 * 16 * 16, 0x60);
    const struct {
      const GUID& format;
      UINT stride;
      const std::vector<BYTE>& pixels;
    } pages[] = {{GUID_WICPixelFormatBlackWhite, 2, bilevel}, {GUID_WICPixelFormat24bppBGR, 48, color}};
    for (const auto& page : pages) {
      ComPtr<IWICBitmap> bitmap;
      ASSERT_EQ(factory->CreateBitmapFromMemory(16, 16, page.format, page.stride,
                                                static_cast<UINT>(page.pixels.size()), page.pixels.data(),
                                                bitmap.put()),
                S_OK);
      ComPtr<IWICBitmapFrameEncode> frame;
      ComPtr<IPropertyBag2> options;
      ASSERT_EQ(encoder->CreateNewFrame(frame.put(), options.put()), S_OK);
      ASSERT_EQ(frame->Initialize(options.get()), S_OK);
      // Neither size nor pixel format is set on the frame beforehand, so both come from the
      // bitmap. The assertion on the first page further down confirms that it was stored as black
      // and white.
      ASSERT_EQ(frame->WriteSource(bitmap.get(), nullptr), S_OK);
      ASSERT_EQ(frame->Commit(), S_OK);
    }
    // The container is committed after each of its frames has been committed; WIC needs this order
    // to finish the file.
    ASSERT_EQ(encoder->Commit(), S_OK);
  }
  const std::vector<FrameSummary> before = Frames(input);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(before[0].format, GUID_WICPixelFormatBlackWhite);

  const fs::path output = dir / "mixed-copy.tif";
  ASSERT_TRUE(Convert(input, output));
  const std::vector<FrameSummary> after = Frames(output);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].format, GUID_WICPixelFormatBlackWhite);
  // Compared with what the decoder reports for the input, not with the format the page was built
  // from, so the check concerns the conversion alone.
  EXPECT_EQ(after[1].format, before[1].format);
}

TEST_F(FileTranscode, InputsThatAreNotImagesLeaveNoFile) {
  WriteFileBytes(dir / "notes.tif", {'h', 'e', 'l', 'l', 'o', '\n'});
  // The inputs cover a file that does not exist, text under an image extension, and two damaged
  // images, so failure is tried at different depths of opening and decoding.
  const fs::path inputs[] = {dir / "missing.tif", dir / "notes.tif", CorpusDir() / "bad/shortfile.bmp",
                             CorpusDir() / "bad/seek_too_large.tif"};
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    EXPECT_FALSE(Convert(input, dir / "out-40.hdp"));
  }
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"notes.tif"}));
}

TEST_F(FileTranscode, AFailedConversionLeavesTheExistingOutputUntouched) {
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  WriteFileBytes(dir / "out-40.hdp", old);
  EXPECT_FALSE(Convert(CorpusDir() / "bad/shortfile.bmp", dir / "out-40.hdp"));
  EXPECT_FALSE(Convert(dir / "missing.bmp", dir / "out-40.hdp"));
  EXPECT_EQ(ReadFileBytes(dir / "out-40.hdp"), old);
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"out-40.hdp"}));
}

TEST_F(FileTranscode, AnOutputFolderThatCannotBeWrittenGetsNothing) {
  // A folder below a plain file cannot exist, whoever runs the test.
  WriteFileBytes(dir / "plain", {'x'});
  EXPECT_FALSE(Convert(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "plain" / "out-40.hdp"));
  // A missing output folder is an error and is not created, as the listing below shows.
  EXPECT_FALSE(Convert(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "absent" / "out-40.hdp"));
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"plain"}));
}

TEST_F(FileTranscode, AnUnknownOutputExtensionTouchesNoFile) {
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  WriteFileBytes(dir / "out.jxr", old);
  // The engine has no entry for .jxr, although the corpus uses that extension for HD Photo input.
  // The existing file must stay as it was because the extension is settled before the output is
  // opened.
  EXPECT_FALSE(Convert(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "out.jxr"));
  EXPECT_FALSE(Convert(CorpusDir() / "tiff/rgb-3c-8b.tiff", dir / "out"));
  EXPECT_EQ(ReadFileBytes(dir / "out.jxr"), old);
  EXPECT_EQ(Listing(dir.path()), (std::vector<fs::path>{"out.jxr"}));
}

TEST_F(FileTranscode, AContainerWithoutEncoderLeavesNoFile) {
  CWicTranscoder transcoder;
  const fs::path output = dir / "out.hdp";
  // Transcode takes the container format directly, so the .hdp extension cannot rescue the call.
  // The input is a good image, which leaves the missing encoder as the cause of failure.
  EXPECT_FALSE(transcoder.Transcode(factory, (CorpusDir() / "tiff/rgb-3c-8b.tiff").wstring().c_str(),
                                    GUID_NULL, output.wstring().c_str()));
  EXPECT_TRUE(Listing(dir.path()).empty());
}

// The option names must be the ones the real encoder reads: an unknown one
// is passed over without a word.
TEST_F(FileTranscode, TheOptionsReachTheHdPhotoEncoder) {
  const fs::path input = CorpusDir() / "jxr/seagull.wdp";
  ASSERT_TRUE(Convert(input, dir / "low.hdp", 0.2f));
  ASSERT_TRUE(Convert(input, dir / "high.hdp", 0.9f));
  // Lossless is paired with the low quality on purpose: if the flag did not arrive, this file
  // would be about as small as low.hdp and the last comparison would fail.
  ASSERT_TRUE(Convert(input, dir / "lossless.hdp", 0.2f, /*lossless=*/true));
  const auto low = fs::file_size(dir / "low.hdp");
  const auto high = fs::file_size(dir / "high.hdp");
  // Asking for more than double the size, not merely a larger file, keeps small variations from
  // passing for a working quality option.
  EXPECT_LT(low * 2, high) << "quality 0.2 and 0.9 give files of " << low << " and " << high << " bytes";
  EXPECT_LT(high, fs::file_size(dir / "lossless.hdp"));
}

bool ToolInstalled(const std::string& tool) { return Installed("command -v " + tool); }

// Other readers must accept what we write, so a file only we read is caught.
TEST_F(FileTranscode, JxrDecAppReadsOurHdPhoto) {
  if (!ToolInstalled("JxrDecApp")) GTEST_SKIP() << "JxrDecApp is not installed";
  const fs::path output = dir / "rgb-40.hdp";
  ASSERT_TRUE(Convert(CorpusDir() / "tiff/rgb-3c-8b.tiff", output));
  const fs::path decoded = dir / "decoded.bmp";
  EXPECT_EQ(RunCommand("JxrDecApp -i " + Quoted(output) + " -o " + Quoted(decoded)), 0);
  EXPECT_TRUE(fs::exists(decoded));
}

TEST_F(FileTranscode, TiffinfoReadsEveryPageOfOurTiff) {
  if (!ToolInstalled("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
  const fs::path output = dir / "pages.tif";
  ASSERT_TRUE(Convert(CorpusDir() / "tiff/multipage.tiff", output));
  // With -D tiffinfo also reads and decompresses the image data, so this run checks the pixels of
  // the pages. The plain run after it supplies the text for counting them.
  EXPECT_EQ(RunCommand("tiffinfo -D " + Quoted(output)), 0);
  std::string info;
  ASSERT_EQ(RunCommand("tiffinfo " + Quoted(output), &info), 0) << info;
  size_t directories = 0;
  // Each page's report contains "TIFF Directory" once. The search resumes one character after the
  // last hit, so it moves on and stops at npos.
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos;
       at = info.find("TIFF Directory", at + 1)) {
    ++directories;
  }
  EXPECT_EQ(directories, 3u);
}

// The first frame as 8-bit BGR; empty when it does not decode.
std::vector<BYTE> Bgr8(IWICImagingFactory* factory, const fs::path& file) {
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  UINT width = 0, height = 0;
  // The conditions run left to right and stop at the first failure, so no step uses an object that
  // an earlier one did not deliver.
  if (FAILED(factory->CreateDecoderFromFilename(file.wstring().c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand, decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&width, &height)))
    return {};
  // Widening to size_t first keeps the product from wrapping in 32 bits. Rows are packed without
  // padding: a width of 5 gives a stride of 15 bytes.
  std::vector<BYTE> pixels(size_t{width} * height * 3);
  if (FAILED(converter->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data())))
    return {};
  return pixels;
}

// Peak signal-to-noise ratio in decibels over all samples; higher means closer. The loop runs over
// the length of a, so b must hold at least as many samples.
double Psnr8(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // The mean squared error is sum / size, and the ratio is 255 squared over it. If every sample is
  // off by 5, the error is 25 and the result 10 * log10(65025 / 25), about 34.2 dB. The tiny floor
  // avoids dividing by zero when the images are identical.
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(sum, 1e-9));
}

// Quality means the same across lossy formats: at 0.4 the modern ones keep
// a photograph at least as faithfully as our JPEG, less a decibel.
TEST_F(FileTranscode, AvifAndJpegXlAtTheDefaultQualityKeepAPhotographAsOurJpegDoes) {
  // A colour photograph, a grayscale one and a CMYK one; Bgr8 brings them all to the same layout,
  // so one measure serves for the three.
  for (const char* name : {"other/testorig.jpg", "other/hopper_gray.jpg", "other/pil_sample_cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path input = CorpusDir() / name;
    const std::vector<BYTE> original = Bgr8(factory.get(), input);
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(Convert(input, dir / "q40.jpg"));
    const double jpeg = Psnr8(original, Bgr8(factory.get(), dir / "q40.jpg"));
    for (const char* extension : {".avif", ".jxl"}) {
      const fs::path output = dir / (std::string("q40") + extension);
      ASSERT_TRUE(Convert(input, output)) << extension;
      const std::vector<BYTE> decoded = Bgr8(factory.get(), output);
      // Equal sizes are asserted first because Psnr8 indexes both buffers by the length of the
      // original.
      ASSERT_EQ(decoded.size(), original.size()) << extension;
      // The bar moves with each picture: where our JPEG reaches 34 dB, the other formats need 33.
      EXPECT_GE(Psnr8(original, decoded), jpeg - 1.0) << extension << " against JPEG's " << jpeg << " dB";
    }
  }
}

}  // namespace
}  // namespace vexmora::test
