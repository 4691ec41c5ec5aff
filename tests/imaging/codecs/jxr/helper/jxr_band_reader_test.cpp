// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// An image decoded in pieces by helpers side by side is, bit for bit, the
// image one helper decodes: at tile rows and inside a tile, with planar
// alpha, mirrored, read from any row, and with pieces whose rows outgrow
// their helpers' channels and what may wait for the reader.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>

#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "imaging/codecs/jxr/jxr_common.h"
#include "imaging/codecs/jxr/jxr_memory_stream.h"
#include "imaging/concurrency/core_budget.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using jxr::GetJxrHelperSettings;
using jxr::JxrHelperSettings;
using jxr::SetJxrHelperSettings;

// Every piece worth a helper, on as many cores as asked for.
class JxrPieces : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetJxrHelperSettings();
    JxrHelperSettings settings = saved_;
    settings.minPiecePixels = 1;
    SetJxrHelperSettings(settings);
  }
  void TearDown() override {
    SetJxrHelperSettings(saved_);
    CoreBudget::Process().Resize(UsableCores());
    EndIdleHelpers();
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // every helper was reaped
  }

  static HRESULT DecodeOn(unsigned cores, const std::vector<uint8_t>& bytes, Image* image,
                          UINT bandRows = 0) {
    CoreBudget::Process().Resize(cores);
    std::vector<Image> frames;
    const HRESULT hr = DecodeImages(CreateJxrDecoder, bytes, &frames, bandRows);
    if (SUCCEEDED(hr)) *image = frames.at(0);
    return hr;
  }

  static void ExpectSameOnOneAndMany(const std::vector<uint8_t>& bytes, const std::string& name) {
    Image one, many;
    ASSERT_EQ(DecodeOn(1, bytes, &one), S_OK) << name;
    for (const unsigned cores : {4u, 16u}) {  // two helpers, then up to eight
      ASSERT_EQ(DecodeOn(cores, bytes, &many, 7), S_OK) << name;
      EXPECT_TRUE(many.pixels == one.pixels) << name << " on " << cores << " cores";
    }
  }

  JxrHelperSettings saved_;
};

// Ours: tile rows of 1024, lossy, with alpha in a plane of its own.
std::vector<uint8_t> OurTiledFile() {
  Image image;
  image.width = 48;
  image.height = 2100;
  image.format = GUID_WICPixelFormat32bppBGRA;
  for (UINT y = 0; y < image.height; ++y)
    for (UINT x = 0; x < image.width; ++x)
      for (UINT c = 0; c < 4; ++c)
        image.pixels.push_back(uint8_t((x * 5 + y * 3 + c * 60 + (x * y) % 17) & 0xFF));
  EncodeSettings lossy;
  lossy.options = {FloatOption(L"ImageQuality", 0.6f)};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeImages(CreateJxrEncoder, {image}, lossy, &bytes), S_OK);
  return bytes;
}

TEST_F(JxrPieces, DecodeAsOneHelperDoes) {
  ExpectSameOnOneAndMany(OurTiledFile(), "our tiled file");
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / "jxr")) {
    const std::vector<uint8_t> bytes = ReadFileBytes(entry.path());
    Image image;
    if (DecodeOn(1, bytes, &image) != S_OK) continue;  // what one helper cannot decode has no pieces either
    ExpectSameOnOneAndMany(bytes, entry.path().filename().string());
  }
}

// 4096 rows of 6 KB, lossy, of one tile: on 4 cores two pieces of 12 MB,
// the one ahead filling its channel (1 MB) and what may wait here (a
// quarter of the image, less what its helper holds itself), then stopping
// until the reader comes; on 16 four pieces, those ahead with only their
// channels.
std::vector<uint8_t> LargeOneTileFile() {
  constexpr uint32_t kWidth = 2048, kHeight = 4096, kRowBytes = kWidth * 3;
  jxr::EncodeSettings settings;
  std::memcpy(settings.format.data(), &GUID_WICPixelFormat24bppBGR, settings.format.size());
  settings.width = kWidth;
  settings.height = kHeight;
  settings.lossless = false;
  settings.quantizers = {40, 44, 46, 60, 64, 66};
  std::vector<uint8_t> pixels(size_t{kRowBytes} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kRowBytes; ++x)
      pixels[size_t{y} * kRowBytes + x] = static_cast<uint8_t>((x / 3 + y) / 2 + (x * 7 + y * 13) % 41);
  jxr::MemoryByteStream out;
  std::unique_ptr<jxr::BandEncoder> encoder;
  EXPECT_EQ(jxr::BandEncoder::Begin(settings, &out, nullptr, &encoder), jxr::kLibSuccess);
  if (!encoder) return {};
  for (uint32_t y = 0; y < kHeight; y += 16)
    EXPECT_EQ(encoder->WriteBand(pixels.data() + size_t{y} * kRowBytes, 16, kRowBytes, y + 16 == kHeight),
              jxr::kLibSuccess);
  EXPECT_EQ(encoder->End(), jxr::kLibSuccess);
  return out.bytes();
}

// Ours of the same size: eight tile rows of 512.
std::vector<uint8_t> LargeTiledFile() {
  Image image;
  image.width = 2048;
  image.height = 4096;
  image.format = GUID_WICPixelFormat24bppBGR;
  for (UINT y = 0; y < image.height; ++y)
    for (UINT x = 0; x < image.width * 3; ++x)
      image.pixels.push_back(uint8_t((x / 3 + y) / 2 + (x * y) % 29));
  EncodeSettings lossy;
  lossy.options = {FloatOption(L"ImageQuality", 0.6f)};
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodeImages(CreateJxrEncoder, {image}, lossy, &bytes), S_OK);
  return bytes;
}

TEST_F(JxrPieces, PiecesLargerThanTheirChannelsWaitAndComeWhole) {
  ExpectSameOnOneAndMany(LargeOneTileFile(), "one tile");
  ExpectSameOnOneAndMany(LargeTiledFile(), "tiled");
}

// The helpers of pieces below the first break off after 100 KB, while
// their bands are read ahead: the decode ends in a failure code when the
// reader comes to them, as it would had it waited for them, and every
// helper is reaped.
TEST_F(JxrPieces, APieceAheadThatBreaksOffFailsTheDecode) {
  const std::vector<uint8_t> bytes = LargeOneTileFile();
  TempDir dir;
  const auto script = dir.path() / "helper.sh";
  const std::string helper = jxr::JxrHelperPath().string();
  // The first piece starts late, so that the reader waits for it and reads
  // the others ahead meanwhile.
  const std::string body = "#!/bin/sh\ncase \" $* \" in *\" --serve \"*) exec '" + helper +
                           "' \"$@\" ;; *\" --top 0 \"*) sleep 0.3; exec '" + helper + "' \"$@\" ;; esac\n'" +
                           helper + "' \"$@\" | head -c 100000\n";
  WriteFileBytes(script, std::vector<uint8_t>(body.begin(), body.end()));
  chmod(script.c_str(), 0700);
  Image image;
  ASSERT_EQ(DecodeOn(1, bytes, &image), S_OK);
  JxrHelperSettings settings = GetJxrHelperSettings();
  settings.program = script.string();
  SetJxrHelperSettings(settings);
  ASSERT_EQ(DecodeOn(1, bytes, &image), S_OK);  // one piece, streamed whole
  for (const unsigned cores : {4u, 16u}) EXPECT_TRUE(FAILED(DecodeOn(cores, bytes, &image, 7))) << cores;
}

// A rectangle starting in a later piece starts there.
TEST_F(JxrPieces, AnyRowsAreTheRowsOfTheWholeImage) {
  const std::vector<uint8_t> bytes = OurTiledFile();
  Image whole;
  ASSERT_EQ(DecodeOn(1, bytes, &whole), S_OK);
  CoreBudget::Process().Resize(4);
  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreateJxrDecoder, bytes, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  const UINT stride = whole.stride();
  for (const INT top : {1500, 300, 2090, 0}) {  // later, then back up
    const WICRect rect{8, top, 16, 10};
    std::vector<BYTE> rows(size_t{stride} * 10);
    ASSERT_EQ(frame->CopyPixels(&rect, stride, UINT(rows.size()), rows.data()), S_OK) << top;
    for (INT r = 0; r < 10; ++r)
      EXPECT_EQ(0, std::memcmp(rows.data() + size_t(r) * stride,
                               whole.pixels.data() + size_t(top + r) * stride + 8 * 4, 16 * 4))
          << "row " << top + r;
  }
}

}  // namespace
}  // namespace vexmora::test
