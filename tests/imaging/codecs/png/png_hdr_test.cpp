// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// HDR PNG: linear light through the PQ source and the PNG encoder becomes
// 16-bit BT.2100 PQ with cICP (9, 16, 0, 1) and cLLi ahead of IDAT and an
// ICC profile; our decoder reads cICP back as PQ and gives the same nits
// within one 16-bit PQ code; Pillow opens the file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "imaging/codecs/png/png_codec.h"
#include "imaging/pixels/bitmap.h"
#include "imaging/pixels/color_meaning.h"
#include "imaging/pixels/linear_light.h"
#include "imaging/pixels/pq_source.h"
#include "imaging/pixels/sample_math.h"
#include "tests/support/codec_harness.h"
#include "tests/support/external_tools.h"

namespace vexmora::test {
namespace {

// One parsed PNG chunk: type is the four-letter name and data the payload alone. The length and
// the CRC are left out, so WithoutChunk has to compute both again.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// The file's chunks in order.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> chunks;
  // The walk starts behind the 8-byte signature. An empty chunk still takes 12 bytes (length, type
  // and CRC, four each), so fewer than that left over ends the walk.
  for (size_t at = 8; at + 12 <= png.size();) {
    // The top two bytes are widened first, as shifting a promoted int by 24 could reach its sign
    // bit.
    const uint32_t length =
        uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | png[at + 2] << 8 | png[at + 3];
    // A length that runs past the end stops the walk before the copy below reads out of bounds;
    // the chunks found so far are still returned.
    if (at + 12 + length > png.size()) break;
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

// Gives the first match, or chunks.size() when there is none. A missing chunk thus sorts behind
// all present ones and fails a "before IDAT" check.
size_t IndexOf(const std::vector<Chunk>& chunks, const std::string& type) {
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].type == type) return i;
  }
  return chunks.size();
}

// The type as raw bytes, for searching the file itself rather than its parsed chunks.
constexpr uint8_t kCicpType[] = {'c', 'I', 'C', 'P'};

// The file without its chunks of that type.
std::vector<uint8_t> WithoutChunk(const std::vector<uint8_t>& png, const std::string& type) {
  std::vector<uint8_t> out(png.begin(), png.begin() + 8);
  for (const Chunk& chunk : Chunks(png)) {
    if (chunk.type == type) continue;
    const uint32_t length = static_cast<uint32_t>(chunk.data.size());
    // PNG stores integers big-endian, so the shifts run 24, 16, 8, 0.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    // The CRC covers type and payload but not the length, so the two are joined in a buffer of
    // their own.
    std::vector<uint8_t> typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size())));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
  }
  return out;
}

uint32_t BigEndian(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | p[2] << 8 | p[3];
}

// scRGB light (linear BT.709, 1.0 = 80 nits) as 128bppRGBAFloat.
struct Light {
  // Rows follow one another without padding, four floats to a pixel, so rgba must hold width *
  // height * 4 values.
  UINT width = 0, height = 0;
  std::vector<float> rgba;
};

HRESULT WrapLight(const Light& light, ComPtr<IWICBitmap>* bitmap) {
  // Four floats of four bytes make 16 bytes a pixel.
  const UINT stride = light.width * 16;
  return CreateBitmapFromMemory(
      light.width, light.height, GUID_WICPixelFormat128bppRGBAFloat, stride, stride * light.height,
      reinterpret_cast<BYTE*>(const_cast<float*>(light.rgba.data())), bitmap->put());
}

// An HDR PNG of light that means meaning.
HRESULT WriteHdrPng(const Light& light, const ColorMeaning& meaning, std::vector<uint8_t>* png) {
  ComPtr<IWICBitmap> bitmap;
  if (HRESULT hr = WrapLight(light, &bitmap); FAILED(hr)) return hr;
  ComPtr<IWICBitmapSource> pq;
  if (HRESULT hr = CreatePqSource(bitmap.get(), meaning, pq.put()); FAILED(hr)) return hr;
  return EncodeSource(CreatePngEncoder, pq.get(), png);
}

// Light from dark to PQ's peak, colours of BT.709 and some just outside it
// (a negative channel) that BT.2020 still holds.
Light Ramp() {
  Light light{61, 23, {}};
  for (UINT y = 0; y < light.height; ++y) {
    for (UINT x = 0; x < light.width; ++x) {
      // Equal ratios from column to column give dark levels as many pixels as bright ones. At 80
      // nits per unit the row runs from 0.04 nits to 10,000; the middle column, x = 30, has level
      // 0.25, or 20 nits.
      const float level = 0.0005f * std::pow(125.0f / 0.0005f, float(x) / (light.width - 1));
      // The periods 7, 5 and 4 differ, so no two of the 23 rows share a tint. Rows 3, 7, 11 and so
      // on get the negative blue.
      const float tint[3] = {1.0f - 0.04f * (y % 7), 0.5f + 0.02f * (y % 5), y % 4 == 3 ? -0.02f : 0.3f};
      for (int c = 0; c < 3; ++c) light.rgba.push_back(level * tint[c]);
      light.rgba.push_back(1.0f);
    }
  }
  return light;
}

TEST(HdrPng, ReadsBackTheSameNitsWithinOnePqCode) {
  const Light light = Ramp();
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(light, kScRgbMeaning, &png), S_OK);

  ComPtr<IWICBitmapDecoder> decoder;
  ASSERT_EQ(OpenDecoder(CreatePngDecoder, png, &decoder), S_OK);
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
  GUID format{};
  ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
  EXPECT_EQ(format, GUID_WICPixelFormat64bppRGBA);
  ColorMeaning meaning;
  ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
  EXPECT_EQ(meaning, kPqMeaning);

  ComPtr<IWICBitmapSource> linear;
  ASSERT_EQ(CreateLinearLightSource(frame.get(), meaning, linear.put()), S_OK);
  Image back;
  ASSERT_EQ(ReadImage(linear.get(), &back, 8), S_OK);
  const float* got = reinterpret_cast<const float*>(back.pixels.data());
  double worst = 0;
  for (size_t p = 0; p < size_t{light.width} * light.height; ++p) {
    const Rgb wanted = Bt709ToBt2020({light.rgba[p * 4], light.rgba[p * 4 + 1], light.rgba[p * 4 + 2]});
    const Rgb read = Bt709ToBt2020({got[p * 4], got[p * 4 + 1], got[p * 4 + 2]});
    const float w[3] = {wanted.r, wanted.g, wanted.b}, r[3] = {read.r, read.g, read.b};
    for (int c = 0; c < 3; ++c) {
      const double codes = std::fabs(NitsToPq(r[c] * kScRgbNits) - NitsToPq(w[c] * kScRgbNits)) * 65535.0;
      worst = std::max(worst, codes);
    }
  }
  EXPECT_LE(worst, 1.0) << "16-bit PQ codes apart";
}

TEST(HdrPng, CarriesCicpCllAndAProfileAheadOfThePixels) {
  // 100 x 100 pixels at 100 nits, a row of 1000, one of 4000 and one at 10,000:
  // the 99.99th percentile passes over the brightest alone.
  Light light{100, 100, {}};
  for (UINT i = 0; i < light.width * light.height; ++i) {
    // Pixel 0 has 10,000 nits, pixel 1 has 4000, the other 98 of the first row 1000, and the
    // remaining 9900 pixels 100.
    const float nits = i == 0 ? 10000.0f : i == 1 ? 4000.0f : i < 100 ? 1000.0f : 100.0f;
    const float v = nits / kScRgbNits;
    light.rgba.insert(light.rgba.end(), {v, v, v, 1.0f});
  }
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(light, kScRgbMeaning, &png), S_OK);
  const std::vector<Chunk> chunks = Chunks(png);
  const size_t idat = IndexOf(chunks, "IDAT"), cicp = IndexOf(chunks, "cICP"), clli = IndexOf(chunks, "cLLi");
  // These two assert rather than expect, since the indices are used below and a missing chunk's
  // index lies past the end.
  ASSERT_LT(cicp, idat);
  ASSERT_LT(clli, idat);
  EXPECT_LT(IndexOf(chunks, "iCCP"), idat);
  EXPECT_EQ(chunks[cicp].data, (std::vector<uint8_t>{9, 16, 0, 1}));
  ASSERT_EQ(chunks[clli].data.size(), 8u);
  // cLLi holds two 32-bit numbers in steps of 0.0001 nit, the content maximum and then the frame
  // average; 4000 nits is stored as 40,000,000.
  const double maxCll = BigEndian(chunks[clli].data.data()) / 10000.0;
  const double maxFall = BigEndian(chunks[clli].data.data() + 4) / 10000.0;
  EXPECT_NEAR(maxCll, 4000.0, 4000.0 * 0.002);
  // The average takes in the brightest pixel that the maximum passes over: 1,102,000 / 10,000 =
  // 110.2 nits.
  const double fall = (10000.0 + 4000.0 + 98 * 1000.0 + 9900 * 100.0) / 10000.0;
  EXPECT_NEAR(maxFall, fall, fall * 0.002);
  const size_t ihdr = IndexOf(chunks, "IHDR");
  // Byte 8 of IHDR follows the four-byte width and the four-byte height.
  EXPECT_EQ(chunks[ihdr].data[8], 16) << "bit depth";
}

TEST(HdrPng, TheProfileNamesPqAndPlainPngsCarryNoHdrChunks) {
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(Ramp(), kScRgbMeaning, &png), S_OK);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, png, &frames), S_OK);
  ASSERT_EQ(frames[0].profiles.size(), 1u);
  EXPECT_TRUE(IccNamesPq(frames[0].profiles[0]));

  // The same pixels written as plain 16-bit samples carry no HDR chunks;
  // with the profile they still read as PQ, without it as sRGB.
  for (const bool withProfile : {true, false}) {
    Image image = frames[0];
    if (!withProfile) image.profiles.clear();
    std::vector<uint8_t> plain;
    ASSERT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &plain), S_OK);
    const std::vector<Chunk> chunks = Chunks(plain);
    EXPECT_EQ(IndexOf(chunks, "cICP"), chunks.size());
    EXPECT_EQ(IndexOf(chunks, "cLLi"), chunks.size());
    ComPtr<IWICBitmapDecoder> decoder;
    ASSERT_EQ(OpenDecoder(CreatePngDecoder, plain, &decoder), S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    ColorMeaning meaning;
    ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
    EXPECT_EQ(meaning, withProfile ? kPqMeaning : kSrgbMeaning);
  }
}

// An SDR PNG says its samples are sRGB (with the gAMA and cHRM of older
// readers) unless it carries a profile of its own, which says it instead;
// a profile libpng refuses (RGB on a gray image) leaves it sRGB. An HDR
// PNG's profile and cICP say PQ.
TEST(SdrPng, SaysSrgbUnlessItCarriesAProfile) {
  std::vector<uint8_t> hdr;
  ASSERT_EQ(WriteHdrPng(Ramp(), kScRgbMeaning, &hdr), S_OK);
  std::vector<Chunk> chunks = Chunks(hdr);
  EXPECT_EQ(IndexOf(chunks, "sRGB"), chunks.size());
  EXPECT_LT(IndexOf(chunks, "iCCP"), chunks.size());
  std::vector<Image> hdrFrames;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, hdr, &hdrFrames), S_OK);
  ASSERT_EQ(hdrFrames[0].profiles.size(), 1u);
  const IccProfile rgbProfile = hdrFrames[0].profiles[0];

  struct Case {
    const char* name;
    GUID format;
    bool profile;  // given one
    bool iccp;     // and wrote it
  };
  for (const Case& c : {Case{"8-bit BGR", GUID_WICPixelFormat24bppBGR, false, false},
                        Case{"8-bit gray", GUID_WICPixelFormat8bppGray, false, false},
                        Case{"16-bit RGBA", GUID_WICPixelFormat64bppRGBA, false, false},
                        Case{"with a profile", GUID_WICPixelFormat24bppBGR, true, true},
                        Case{"gray with an RGB profile", GUID_WICPixelFormat8bppGray, true, false}}) {
    SCOPED_TRACE(c.name);
    Image image;
    image.width = 3;
    image.height = 2;
    image.format = c.format;
    image.pixels.assign(size_t{image.stride()} * image.height, 0x5a);
    if (c.profile) image.profiles.push_back(rgbProfile);
    std::vector<uint8_t> png;
    ASSERT_EQ(EncodeImages(CreatePngEncoder, {image}, {}, &png), S_OK);
    chunks = Chunks(png);
    EXPECT_EQ(IndexOf(chunks, "iCCP") < chunks.size(), c.iccp);
    EXPECT_EQ(IndexOf(chunks, "sRGB") < chunks.size(), !c.iccp);
    if (!c.iccp) {
      EXPECT_EQ(chunks[IndexOf(chunks, "sRGB")].data, (std::vector<uint8_t>{0}));  // perceptual
      EXPECT_LT(IndexOf(chunks, "gAMA"), IndexOf(chunks, "IDAT"));
      EXPECT_LT(IndexOf(chunks, "cHRM"), IndexOf(chunks, "IDAT"));
    }
    // Read back, the samples are as they were.
    std::vector<Image> frames;
    ASSERT_EQ(DecodeImages(CreatePngDecoder, png, &frames), S_OK);
    EXPECT_EQ(frames[0].pixels, image.pixels);
  }
}

TEST(HdrPng, ACicpOfAnotherTransferIsNotPq) {
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(Ramp(), kScRgbMeaning, &png), S_OK);
  // The profile would say PQ on its own: leave only cICP to decide.
  ComPtr<IWICBitmapDecoder> decoder;
  for (const auto& [transfer, pq] : {std::pair{16, true}, std::pair{13, false}, std::pair{18, false}}) {
    std::vector<uint8_t> edited = WithoutChunk(png, "iCCP");
    const auto at = std::search(edited.begin(), edited.end(), kCicpType, kCicpType + 4) - edited.begin();
    edited[at + 5] = static_cast<uint8_t>(transfer);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, edited.data() + at, 8));
    for (int i = 0; i < 4; ++i) edited[at + 8 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    ASSERT_EQ(OpenDecoder(CreatePngDecoder, edited, &decoder), S_OK);
    ComPtr<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(decoder->GetFrame(0, frame.put()), S_OK);
    ColorMeaning meaning;
    ASSERT_EQ(ColorMeaningOfSource(frame.get(), &meaning), S_OK);
    EXPECT_EQ(meaning == kPqMeaning, pq) << "transfer " << transfer;
  }
}

TEST(HdrPng, SceneLightPutsItsWhiteAtTheReferenceWhite) {
  Light light{4, 2, {}};
  for (int i = 0; i < 8; ++i) light.rgba.insert(light.rgba.end(), {1.0f, 1.0f, 1.0f, 1.0f});
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(light, ColorMeaning{Transfer::Linear, Primaries::Bt709, Referral::Scene}, &png),
            S_OK);
  std::vector<Image> frames;
  ASSERT_EQ(DecodeImages(CreatePngDecoder, png, &frames), S_OK);
  uint16_t code = 0;
  std::memcpy(&code, frames[0].pixels.data(), 2);
  EXPECT_NEAR(PqToNits(code / 65535.0f), kReferenceWhiteNits, 0.5);
}

TEST(HdrPng, PillowOpensIt) {
  if (!PillowInstalled()) GTEST_SKIP() << "Pillow and numpy for /usr/bin/python3 are missing";
  std::vector<uint8_t> png;
  ASSERT_EQ(WriteHdrPng(Ramp(), kScRgbMeaning, &png), S_OK);
  const TempDir dir;
  WriteFileBytes(dir / "hdr.png", png);
  // Pillow opens files lazily, so load() is what makes it decode the pixels. The size is that of
  // Ramp, and True says that the profile came through.
  EXPECT_EQ(AskPillow(dir / "hdr.png", "im.load()\nprint(im.size[0], im.size[1], 'icc_profile' in im.info)"),
            "61 23 True\n");
}

}  // namespace
}  // namespace vexmora::test
