// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>

#include "imaging/io/memory_stream.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/codec_harness.h"

namespace {

using vexmora::CodecEntry;

// Each row is a codec of its own: names, container and class identifiers
// unique, the encoder and decoder named alike. (The engine's tests hold the
// encoders' names to the ones it asks for.)
TEST(CodecTable, RowsAreConsistent) {
  std::set<GUID> containers, classes;
  std::set<std::wstring> names;
  for (const CodecEntry& codec : vexmora::RegisteredCodecs()) {
    const std::wstring encoder = codec.encoderName, decoder = codec.decoderName;
    ASSERT_TRUE(encoder.ends_with(L" Encoder") && decoder.ends_with(L" Decoder"));
    EXPECT_EQ(encoder.substr(0, encoder.size() - 8), decoder.substr(0, decoder.size() - 8));
    EXPECT_TRUE(names.insert(encoder).second);
    EXPECT_TRUE(containers.insert(codec.containerFormat).second);
    EXPECT_TRUE(classes.insert(codec.encoderClsid).second);
    EXPECT_TRUE(classes.insert(codec.decoderClsid).second);
    EXPECT_TRUE(codec.matches && codec.createDecoder);
    EXPECT_EQ(codec.extensions[0], L'.');
    EXPECT_EQ(std::wstring(codec.mimeTypes).rfind(L"image/", 0), 0u);
    EXPECT_EQ(vexmora::FindCodecByContainer(codec.containerFormat), &codec);
    // Every extension names its own row only, so a file's name picks one codec.
    for (const std::wstring& extension : vexmora::CodecExtensions(codec)) {
      EXPECT_EQ(vexmora::FindCodecByExtension(extension), &codec)
          << std::string(extension.begin(), extension.end());
    }
  }
  EXPECT_EQ(vexmora::FindCodecByContainer(GUID_NULL), nullptr);
  EXPECT_EQ(vexmora::FindCodecByExtension(L""), nullptr);
  EXPECT_EQ(vexmora::FindCodecByExtension(L".tif"), nullptr) << "extensions are looked up without their dot";
  EXPECT_EQ(vexmora::FindCodecByExtension(L"TIF"), nullptr) << "and lowered by the caller";
}

TEST(CodecTable, ExtensionsComeWithoutDotsInTheRowsOrder) {
  CodecEntry listing{};
  listing.extensions = L".fk,.fake";
  EXPECT_EQ(vexmora::CodecExtensions(listing), (std::vector<std::wstring>{L"fk", L"fake"}));
}

TEST(CodecTable, SniffingNeedsBytes) {
  EXPECT_EQ(vexmora::SniffCodec(nullptr, 0), nullptr);
  const BYTE noise[] = {0x00, 0x13, 0x37, 0x42};
  EXPECT_EQ(vexmora::SniffCodec(noise, sizeof noise), nullptr);
}

// One frame of a small image through WriteSource, committed.
HRESULT WriteOneFrame(IWICBitmapEncoder* encoder) {
  ComPtr<IWICBitmap> image;
  if (HRESULT hr = vexmora::CreateBitmap(4, 3, GUID_WICPixelFormat32bppBGRA, image.put()); FAILED(hr))
    return hr;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Initialize(nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->WriteSource(image.get(), nullptr); FAILED(hr)) return hr;
  return frame->Commit();
}

class EveryEncoder : public testing::TestWithParam<CodecEntry> {};

// Made directly, an encoder describes its own row; it takes as many frames
// as its container holds, refuses the one too many, and finishes no file
// without a committed frame.
TEST_P(EveryEncoder, HonoursItsRowsFrameContract) {
  const CodecEntry& codec = GetParam();
  ComPtr<IWICBitmapEncoder> encoder;
  ASSERT_EQ(codec.createEncoder(encoder.put()), S_OK);
  ComPtr<IWICBitmapEncoderInfo> info;
  ASSERT_EQ(encoder->GetEncoderInfo(info.put()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(info->GetCLSID(&clsid), S_OK);
  EXPECT_EQ(clsid, codec.encoderClsid);

  auto stream = vexmora::MemoryStream::Create();
  ASSERT_EQ(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache), S_OK);
  ASSERT_EQ(WriteOneFrame(encoder.get()), S_OK);
  // TIFF and GIF hold a sequence of images; every other container holds one.
  const bool multiFrame =
      codec.containerFormat == GUID_ContainerFormatTiff || codec.containerFormat == GUID_ContainerFormatGif;
  if (multiFrame) {
    ASSERT_EQ(WriteOneFrame(encoder.get()), S_OK);
  } else {
    ComPtr<IWICBitmapFrameEncode> second;
    EXPECT_EQ(encoder->CreateNewFrame(second.put(), nullptr), WINCODEC_ERR_UNSUPPORTEDOPERATION);
    EXPECT_FALSE(second);
  }
  ASSERT_EQ(encoder->Commit(), S_OK);
  EXPECT_TRUE(stream->committed());

  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(codec.createDecoder(decoder.put()), S_OK);
  auto written = vexmora::MemoryStream::Create(stream->bytes());
  ASSERT_EQ(decoder->Initialize(written.get(), WICDecodeMetadataCacheOnDemand), S_OK);
  UINT frames = 0;
  ASSERT_EQ(decoder->GetFrameCount(&frames), S_OK);
  EXPECT_EQ(frames, multiFrame ? 2u : 1u);

  // No frame, or one created but never committed, leaves the file unfinished.
  ComPtr<IWICBitmapEncoder> unfinished;
  ASSERT_EQ(codec.createEncoder(unfinished.put()), S_OK);
  auto empty = vexmora::MemoryStream::Create();
  ASSERT_EQ(unfinished->Initialize(empty.get(), WICBitmapEncoderNoCache), S_OK);
  EXPECT_EQ(unfinished->Commit(), WINCODEC_ERR_FRAMEMISSING);
  ComPtr<IWICBitmapFrameEncode> abandoned;
  ASSERT_EQ(unfinished->CreateNewFrame(abandoned.put(), nullptr), S_OK);
  EXPECT_EQ(unfinished->Commit(), WINCODEC_ERR_FRAMEMISSING);
  EXPECT_FALSE(empty->committed());
}

// A disk that fills up: writes go through until the budget is spent, then
// fail as a full disk does, having written what fitted.
class FillingStream final : public vexmora::test::WrappedMemoryStream {
 public:
  explicit FillingStream(uint64_t budget) : budget_(budget) {}
  bool committed() const { return inner_->committed(); }

  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    ULONG accepted = static_cast<ULONG>(std::min<uint64_t>(size, budget_));
    ULONG done = 0;
    if (accepted) {
      if (HRESULT hr = inner_->Write(buffer, accepted, &done); FAILED(hr)) return hr;
    }
    budget_ -= done;
    if (written) *written = done;
    return done == size ? S_OK : HresultFromWin32(ERROR_DISK_FULL);
  }

 private:
  uint64_t budget_;
};

// The whole sequence: one frame from source, then the file; the first failure ends it.
HRESULT Encode(const CodecEntry& codec, IStream* stream, IWICBitmapSource* source) {
  ComPtr<IWICBitmapEncoder> encoder;
  if (HRESULT hr = codec.createEncoder(encoder.put()); FAILED(hr)) return hr;
  if (HRESULT hr = encoder->Initialize(stream, WICBitmapEncoderNoCache); FAILED(hr)) return hr;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (HRESULT hr = encoder->CreateNewFrame(frame.put(), nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Initialize(nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->WriteSource(source, nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = frame->Commit(); FAILED(hr)) return hr;
  return encoder->Commit();
}

// Wherever the disk fills up, the frame or the file fails and the stream
// is never committed: no encoder reports a truncated file as written.
TEST_P(EveryEncoder, AWriteThatFailsFailsTheFile) {
  const CodecEntry& codec = GetParam();
  ComPtr<IWICBitmap> image = vexmora::test::NoisyBgraBitmap(96, 64, 1);
  ASSERT_TRUE(image);
  auto whole = vexmora::MakeCom<FillingStream>(UINT64_MAX);
  ASSERT_EQ(Encode(codec, whole.get(), image.get()), S_OK);
  ULONGLONG size = 0;
  ASSERT_EQ(whole->GetSize(&size), S_OK);
  ASSERT_GT(size, 64u);
  for (uint64_t budget : {uint64_t{0}, uint64_t{8}, size / 4, size / 2, size - 16, size - 1}) {
    auto stream = vexmora::MakeCom<FillingStream>(budget);
    EXPECT_EQ(Encode(codec, stream.get(), image.get()), HresultFromWin32(ERROR_DISK_FULL))
        << "full after " << budget << " of " << size << " bytes";
    EXPECT_FALSE(stream->committed()) << "full after " << budget << " of " << size << " bytes";
  }
}

std::vector<CodecEntry> Encoders() {
  std::vector<CodecEntry> encoders;
  for (const CodecEntry& codec : vexmora::RegisteredCodecs()) {
    if (codec.createEncoder) encoders.push_back(codec);
  }
  return encoders;
}

INSTANTIATE_TEST_SUITE_P(Table, EveryEncoder, testing::ValuesIn(Encoders()), [](const auto& info) {
  std::string name;
  for (const wchar_t* c = info.param.encoderName; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += static_cast<char>(*c);
  }
  return name;
});

}  // namespace
