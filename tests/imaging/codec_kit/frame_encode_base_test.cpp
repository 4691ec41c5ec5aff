// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/frame_encode_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include "imaging/codec_kit/encoder_base.h"
#include "imaging/io/memory_stream.h"
#include "imaging/io/stream.h"
#include "imaging/io/utf8.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/palette.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vexmora::MakeCom;

// Exercises the shared bases for frame and container encoders through small recording subclasses
// that keep what they are handed instead of encoding it. A frame is initialized, given a size and
// pixel format or left to take them from its source, filled with rows, and committed once. An
// encoder needs a stream before it can create frames, and its commit writes the container's ending
// before committing that stream. The tests check both the data that reaches a subclass and the
// codes returned when this order is broken.
const vexmora::OptionSpec kLevel[] = {{L"Level", VT_UI1, 0, 9, 6}};

// Records what the base hands a codec: rows, band sizes, the commit.
class RecordingFrame final : public vexmora::FrameEncodeBase {
 public:
  RecordingFrame() : FrameEncodeBase(kLevel) {}

  // Pixel rows joined without stride padding, so they can be compared directly with the output of
  // RampRows.
  std::vector<BYTE> rows;
  // Holds one line count for each successful WriteRows call, which shows how the base divided the
  // image.
  std::vector<UINT> bands;
  bool committed = false;
  bool exhausted = false;  // every allocation of the codec's own fails
  using FrameEncodeBase::format;
  using FrameEncodeBase::height;
  using FrameEncodeBase::palette;
  using FrameEncodeBase::width;
  // Gives the default of 6 when Initialize received no bag, or the value stored in the bag.
  double level() const { return options().Number(L"Level"); }

 protected:
  // Accepts three formats as they are and answers 24bppBGR for the rest. The base has to convert
  // the pixels whenever this answer differs from the source's format.
  GUID NegotiatePixelFormat(const GUID& requested) override {
    for (const GUID& f :
         {GUID_WICPixelFormat8bppGray, GUID_WICPixelFormat8bppIndexed, GUID_WICPixelFormat24bppBGR}) {
      if (f == requested) return f;
    }
    return GUID_WICPixelFormat24bppBGR;
  }
  HRESULT WriteRows(const BYTE* data, UINT lineCount, UINT stride) override {
    // Thrown before anything is recorded, so a failed call leaves rows and bands as they were.
    if (exhausted) throw std::bad_alloc();
    // Only the bytes that hold pixels are copied. The stride may be larger, and the bytes after
    // the last row need not exist.
    const UINT rowBytes = vexmora::RowBytes(*formatInfo(), width());
    for (UINT y = 0; y < lineCount; ++y)
      rows.insert(rows.end(), data + y * stride, data + y * stride + rowBytes);
    bands.push_back(lineCount);
    return S_OK;
  }
  HRESULT CommitFrame() override {
    if (exhausted) throw std::bad_alloc();
    committed = true;
    return S_OK;
  }
  // Deliberately small, so that a bitmap of 7 rows has to be split, with a shorter last band.
  UINT BandHeight() const override { return 3; }
};

// A gray bitmap whose pixel (x, y) is 16 * y + x.
ComPtr<IWICBitmap> GrayRamp(UINT width, UINT height) {
  // Pixels stay distinct while the width is at most 16 and the value fits a byte; the 5 by 7 ramp
  // peaks at 16 * 6 + 4 = 100. A misplaced row or column therefore shows in the comparison.
  std::vector<BYTE> pixels(width * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) pixels[y * width + x] = static_cast<BYTE>(16 * y + x);
  }
  ComPtr<IWICBitmap> bitmap;
  EXPECT_EQ(vexmora::CreateBitmapFromMemory(width, height, GUID_WICPixelFormat8bppGray, width,
                                            static_cast<UINT>(pixels.size()), pixels.data(), bitmap.put()),
            S_OK);
  return bitmap;
}

// Computes the expected bytes of a rectangle from the formula of GrayRamp, without reading a
// bitmap. RampRows(1, 0, 3, 2) gives 1, 2, 3, 17, 18, 19.
std::vector<BYTE> RampRows(UINT x0, UINT y0, UINT width, UINT height) {
  std::vector<BYTE> out;
  for (UINT y = y0; y < y0 + height; ++y) {
    for (UINT x = x0; x < x0 + width; ++x) out.push_back(static_cast<BYTE>(16 * y + x));
  }
  return out;
}

TEST(FrameEncodeBase, WriteSourceTakesSizeAndFormatFromTheSourceInBands) {
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  EXPECT_EQ(frame->level(), 6.0);
  // Neither size nor format was set, so both must come from the source; the null rectangle means
  // the whole of it.
  ASSERT_EQ(frame->WriteSource(GrayRamp(5, 7).get(), nullptr), S_OK);
  EXPECT_EQ(frame->width(), 5u);
  EXPECT_EQ(frame->height(), 7u);
  EXPECT_EQ(frame->format(), GUID_WICPixelFormat8bppGray);
  // Seven rows with a band height of 3 leave one row for the last call.
  EXPECT_EQ(frame->bands, (std::vector<UINT>{3, 3, 1}));
  EXPECT_EQ(frame->rows, RampRows(0, 0, 5, 7));
  ASSERT_EQ(frame->Commit(), S_OK);
  EXPECT_TRUE(frame->committed);
}

TEST(FrameEncodeBase, WriteSourceOfARectangleAppendsItsRows) {
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  // The frame's four rows are filled by two rectangles of two rows each.
  ASSERT_EQ(frame->SetSize(3, 4), S_OK);
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppGray;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  ComPtr<IWICBitmap> ramp = GrayRamp(6, 6);
  // The members are X, Y, width and height. The rectangle called wide spans 4 columns where the
  // frame has 3, so it must be refused without using up any rows, or bottom would no longer fit.
  WICRect top{1, 0, 3, 2}, wide{0, 2, 4, 2}, bottom{2, 4, 3, 2};
  ASSERT_EQ(frame->WriteSource(ramp.get(), &top), S_OK);
  EXPECT_EQ(frame->WriteSource(ramp.get(), &wide), WINCODEC_ERR_SOURCERECTDOESNOTMATCHDIMENSIONS);
  ASSERT_EQ(frame->WriteSource(ramp.get(), &bottom), S_OK);
  std::vector<BYTE> expected = RampRows(1, 0, 3, 2);
  const std::vector<BYTE> tail = RampRows(2, 4, 3, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(frame->rows, expected);
  // The frame already has its four rows, so even a rectangle that was accepted before is now too
  // much.
  EXPECT_EQ(frame->WriteSource(ramp.get(), &bottom), WINCODEC_ERR_CODECTOOMANYSCANLINES);
}

TEST(FrameEncodeBase, WriteSourceConvertsToTheNegotiatedFormat) {
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  ASSERT_EQ(frame->WriteSource(GrayRamp(5, 7).get(), nullptr), S_OK);
  std::vector<BYTE> expected;
  // Gray becomes colour by repeating its value in blue, green and red.
  for (BYTE gray : RampRows(0, 0, 5, 7)) expected.insert(expected.end(), {gray, gray, gray});
  EXPECT_EQ(frame->rows, expected);
  // Converting must not change the banding seen by the codec.
  EXPECT_EQ(frame->bands, (std::vector<UINT>{3, 3, 1}));
}

TEST(FrameEncodeBase, IndexedTargetMapsToTheFramesPalette) {
  const BYTE grays[4] = {0, 255, 250, 3};
  ComPtr<IWICBitmap> source;
  ASSERT_EQ(vexmora::CreateBitmapFromMemory(4, 1, GUID_WICPixelFormat8bppGray, 4, 4, grays, source.put()),
            S_OK);
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(vexmora::CreatePalette(palette.put()), S_OK);
  // White is entry 0 and black entry 1, so an index cannot be mistaken for a gray level. The
  // nearest entries for 0, 255, 250 and 3 are 1, 0, 0 and 1.
  const WICColor colors[] = {0xFFFFFFFF, 0xFF000000};
  ASSERT_EQ(palette->InitializeCustom(colors, 2), S_OK);
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  // Set before writing, so that the pixels are mapped to these colours and no palette has to be
  // found for the frame.
  ASSERT_EQ(frame->SetPalette(palette.get()), S_OK);
  ASSERT_EQ(frame->WriteSource(source.get(), nullptr), S_OK);
  EXPECT_EQ(frame->rows, (std::vector<BYTE>{1, 0, 0, 1}));
}

TEST(FrameEncodeBase, StateFaultsAreCodes) {
  auto frame = MakeCom<RecordingFrame>();
  EXPECT_EQ(frame->SetSize(2, 2), WINCODEC_ERR_NOTINITIALIZED);
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  EXPECT_EQ(frame->Initialize(nullptr), WINCODEC_ERR_WRONGSTATE);
  ASSERT_EQ(frame->SetSize(2, 2), S_OK);
  const BYTE row[2] = {1, 2};
  EXPECT_EQ(frame->WritePixels(1, 2, 2, row), WINCODEC_ERR_WRONGSTATE);  // no format yet

  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  EXPECT_EQ(format, GUID_WICPixelFormat24bppBGR);  // the nearest it writes
  // The format may be chosen again as long as no pixels have been written.
  format = GUID_WICPixelFormat8bppGray;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);

  EXPECT_EQ(frame->WritePixels(1, 1, 2, row), E_INVALIDARG);  // stride below a row
  EXPECT_EQ(frame->WritePixels(2, 2, 3, row), E_INVALIDARG);  // buffer below two rows
  ASSERT_EQ(frame->WritePixels(1, 2, 2, row), S_OK);
  // The first row fixes the size, since the rows already handed to the codec were laid out for it.
  EXPECT_EQ(frame->SetSize(4, 4), WINCODEC_ERR_WRONGSTATE);
  EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);  // a row is missing
  // One row is in and two more would make three of two. The call claims 4 bytes while row has 2,
  // so it has to be refused before the data is read.
  EXPECT_EQ(frame->WritePixels(2, 2, 4, row), WINCODEC_ERR_CODECTOOMANYSCANLINES);
  // Succeeds because the refused call above was not counted.
  ASSERT_EQ(frame->WritePixels(1, 2, 2, row), S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  EXPECT_EQ(frame->Commit(), WINCODEC_ERR_WRONGSTATE);
  EXPECT_EQ(frame->WritePixels(1, 2, 2, row), WINCODEC_ERR_WRONGSTATE);
}

TEST(FrameEncodeBase, IndexedFrameWithoutPaletteTakesTheSources) {
  const BYTE indices[4] = {0, 1, 1, 0};
  ComPtr<IWICBitmap> source;
  ASSERT_EQ(
      vexmora::CreateBitmapFromMemory(2, 2, GUID_WICPixelFormat8bppIndexed, 2, 4, indices, source.put()),
      S_OK);
  ComPtr<IWICPalette> palette;
  ASSERT_EQ(vexmora::CreatePalette(palette.put()), S_OK);
  const WICColor colors[] = {0xFF000000, 0xFFFF0000};
  ASSERT_EQ(palette->InitializeCustom(colors, 2), S_OK);
  ASSERT_EQ(source->SetPalette(palette.get()), S_OK);

  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  // The source supplies size, indexed format and palette, so its indices can pass through
  // unchanged.
  ASSERT_EQ(frame->WriteSource(source.get(), nullptr), S_OK);
  EXPECT_EQ(frame->palette(), (std::vector<WICColor>{0xFF000000, 0xFFFF0000}));
  EXPECT_EQ(frame->rows, std::vector<BYTE>(indices, indices + 4));
}

// A colour source into an indexed frame without palette: the frame gets one
// computed from the pixels, exact when they have few colours.
TEST(FrameEncodeBase, IndexedFrameWithoutPaletteComputesOne) {
  // Four pixels in blue, green, red order: red, green, red, blue. That makes three distinct
  // colours.
  const BYTE bgr[] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 255, 0, 0};
  ComPtr<IWICBitmap> source;
  ASSERT_EQ(vexmora::CreateBitmapFromMemory(4, 1, GUID_WICPixelFormat24bppBGR, 12, 12, bgr, source.put()),
            S_OK);
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  ASSERT_EQ(frame->WriteSource(source.get(), nullptr), S_OK);
  const std::vector<WICColor>& palette = frame->palette();
  ASSERT_EQ(palette.size(), 3u);
  ASSERT_EQ(frame->rows.size(), 4u);
  // The order of a computed palette is not part of the contract, so the indices are turned back
  // into colours before comparing.
  std::vector<WICColor> pixels;
  for (BYTE index : frame->rows) {
    ASSERT_LT(index, palette.size());
    pixels.push_back(palette[index]);
  }
  EXPECT_EQ(pixels, (std::vector<WICColor>{0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF0000FF}));
}

TEST(FrameEncodeBase, InitializeReadsTheCodecsOptions) {
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(vexmora::CreateOptionBag(kLevel, bag.put()), S_OK);
  PROPBAG2 name{};
  // The option is found by this name, and the value's type has to agree with the VT_UI1 of kLevel.
  name.pstrName = L"Level";
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_UI1;
  value.bVal = 2;
  ASSERT_EQ(bag->Write(1, &name, &value), S_OK);
  auto frame = MakeCom<RecordingFrame>();
  ASSERT_EQ(frame->Initialize(bag.get()), S_OK);
  EXPECT_EQ(frame->level(), 2.0);
}

// Declared early to break a circle: the table row names this function, the function makes a
// RecordingEncoder, and that class is constructed from the row.
HRESULT CreateRecordingEncoder(IWICBitmapEncoder** encoder);

// A row of no table: this binary links no codec table at all.
const vexmora::CodecEntry kRecordingCodec = {
    .encoderName = L"Recording Encoder",
    .decoderName = L"Recording Decoder",
    .containerFormat = GUID_ContainerFormatBmp,
    .encoderClsid = {0x7e57, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}},
    .decoderClsid = {},
    .extensions = L".rec",
    .mimeTypes = L"image/x-recording",
    .matches = nullptr,
    .createDecoder = nullptr,
    .createEncoder = CreateRecordingEncoder,
};

// An allocation that fails inside the codec is a code at the interface, never an exception.
TEST(FrameEncodeBase, AFailedAllocationInTheCodecIsOutOfMemory) {
  auto frame = MakeCom<RecordingFrame>();
  frame->exhausted = true;
  // Setup succeeds while exhausted is set, because only WriteRows and CommitFrame throw.
  ASSERT_EQ(frame->Initialize(nullptr), S_OK);
  ASSERT_EQ(frame->SetSize(4, 2), S_OK);
  GUID format = GUID_WICPixelFormat8bppGray;
  ASSERT_EQ(frame->SetPixelFormat(&format), S_OK);
  const BYTE pixels[8] = {};
  EXPECT_EQ(frame->WritePixels(2, 4, sizeof pixels, pixels), E_OUTOFMEMORY);
  frame->exhausted = false;
  // The frame has just two rows, so this would be refused as too many if the failed attempt had
  // been counted.
  ASSERT_EQ(frame->WritePixels(2, 4, sizeof pixels, pixels), S_OK);
  frame->exhausted = true;
  EXPECT_EQ(frame->Commit(), E_OUTOFMEMORY);
}

// A container that writes a trailer and can be told to fail there.
class RecordingEncoder final : public vexmora::EncoderBase {
 public:
  // The given result decides how CommitContainer ends, which lets a test fail the container
  // without a broken stream.
  explicit RecordingEncoder(HRESULT containerResult)
      : EncoderBase(kRecordingCodec), containerResult_(containerResult) {}

 protected:
  // The bag is made first, so a failure there returns before any frame exists.
  HRESULT CreateFrame(IWICBitmapFrameEncode** frame, IPropertyBag2** options) override {
    if (HRESULT hr = vexmora::CreateOptionBag(kLevel, options); FAILED(hr)) return hr;
    return vexmora::HandOut(MakeCom<RecordingFrame>(), frame);
  }
  HRESULT CommitContainer() override {
    // Returns before writing the trailer, so a failing container adds nothing to the stream.
    if (FAILED(containerResult_)) return containerResult_;
    const char trailer[] = "end";
    // The length 3 leaves out the terminator of the array.
    return vexmora::WriteAll(stream_.get(), trailer, 3);
  }

 private:
  HRESULT containerResult_;
};

HRESULT CreateRecordingEncoder(IWICBitmapEncoder** encoder) {
  return vexmora::HandOut(MakeCom<RecordingEncoder>(S_OK), encoder);
}

// An encoder made directly describes itself from the row it was made with.
TEST(EncoderBase, AnswersTheInformationOfItsOwnRow) {
  auto encoder = MakeCom<RecordingEncoder>(S_OK);
  ComPtr<IWICBitmapEncoderInfo> info;
  ASSERT_EQ(encoder->GetEncoderInfo(info.put()), S_OK);
  wchar_t name[32] = {};
  UINT length = 0;
  ASSERT_EQ(info->GetFriendlyName(32, name, &length), S_OK);
  EXPECT_STREQ(name, L"Recording Encoder");
  CLSID clsid{};
  ASSERT_EQ(info->GetCLSID(&clsid), S_OK);
  EXPECT_EQ(clsid, kRecordingCodec.encoderClsid);
  ComPtr<IWICBitmapEncoder> another;
  // Goes through the row's createEncoder function, so the new encoder must report the container of
  // the same row.
  ASSERT_EQ(info->CreateInstance(another.put()), S_OK);
  GUID container{};
  ASSERT_EQ(another->GetContainerFormat(&container), S_OK);
  EXPECT_EQ(container, GUID_ContainerFormatBmp);
  EXPECT_EQ(encoder->GetEncoderInfo(nullptr), E_INVALIDARG);
}

TEST(EncoderBase, CommitFinishesTheContainerThenCommitsTheStream) {
  auto encoder = MakeCom<RecordingEncoder>(S_OK);
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  EXPECT_EQ(encoder->CreateNewFrame(frame.put(), options.put()), WINCODEC_ERR_NOTINITIALIZED);
  EXPECT_FALSE(frame);
  EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_NOTINITIALIZED);

  auto stream = vexmora::MemoryStream::Create();
  ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
  ASSERT_EQ(encoder->CreateNewFrame(frame.put(), options.put()), S_OK);
  EXPECT_TRUE(frame);
  EXPECT_TRUE(options);
  GUID container{};
  ASSERT_EQ(encoder->GetContainerFormat(&container), S_OK);
  EXPECT_EQ(container, GUID_ContainerFormatBmp);
  ASSERT_EQ(encoder->Commit(), S_OK);
  EXPECT_TRUE(stream->committed());
  // The recording frame writes nothing to the stream, so the trailer is its entire content.
  EXPECT_EQ(stream->bytes(), (std::vector<uint8_t>{'e', 'n', 'd'}));
  // A finished encoder accepts neither a second commit nor another frame.
  EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_WRONGSTATE);
  EXPECT_EQ(encoder->CreateNewFrame(frame.put(), options.put()), WINCODEC_ERR_WRONGSTATE);
}

TEST(EncoderBase, FailedContainerLeavesTheStreamUncommitted) {
  auto encoder = MakeCom<RecordingEncoder>(WINCODEC_ERR_STREAMWRITE);
  auto stream = vexmora::MemoryStream::Create();
  ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
  EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_STREAMWRITE);
  EXPECT_FALSE(stream->committed());
}

// The whole failed conversion: an encoder over a file stream that fails to
// commit leaves the existing file byte-identical and nothing beside it.
TEST(EncoderBase, FailedEncodeKeepsTheExistingTarget) {
  vexmora::test::TempDir dir;
  const fs::path target = dir / "photo-40.hdp";
  const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
  vexmora::test::WriteFileBytes(target, old);
  {
    // The scope releases the encoder and the stream before the directory is examined, so whatever
    // their release does to files has already happened.
    ComPtr<IWICStream> stream;
    ASSERT_EQ(vexmora::CreateWicStream(stream.put()), S_OK);
    ASSERT_EQ(stream->InitializeFromFilename(vexmora::Utf8ToWide(target.string()).c_str(), GENERIC_WRITE),
              S_OK);
    auto encoder = MakeCom<RecordingEncoder>(WINCODEC_ERR_BADIMAGE);
    ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
    // Sends real output into the stream first; without it the old file would survive trivially.
    ASSERT_EQ(vexmora::WriteAll(stream.get(), "partial", 7), S_OK);
    EXPECT_EQ(encoder->Commit(), WINCODEC_ERR_BADIMAGE);
  }
  EXPECT_EQ(vexmora::test::ReadFileBytes(target), old);
  // One directory entry means that only the target is there and no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
