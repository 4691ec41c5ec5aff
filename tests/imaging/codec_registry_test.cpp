// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

using vexmora::CodecEntry;

int g_encodersCreated = 0;

HRESULT CountingEncoder(IWICBitmapEncoder** encoder) {
  ++g_encodersCreated;
  *encoder = nullptr;
  return E_NOTIMPL;
}

const CodecEntry kFake = {L"Fake Encoder",
                          L"Fake Decoder",
                          GUID_ContainerFormatGif,
                          {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
                          {},
                          L".fk,.fake",
                          L"image/x-fake",
                          nullptr,
                          nullptr,
                          CountingEncoder};

ComPtr<IWICBitmapEncoderInfo> FakeInfo() {
  ComPtr<IWICBitmapEncoderInfo> info;
  EXPECT_EQ(vexmora::CreateEncoderInfo(kFake, info.put()), S_OK);
  return info;
}

using TextGetter = HRESULT (IWICBitmapEncoderInfo::*)(UINT, wchar_t*, UINT*);

struct TextCase {
  const char* name;
  TextGetter get;
  std::wstring expected;
};

class EncoderInfoText : public testing::TestWithParam<TextCase> {};

// Ask for the length, offer one character too few, then enough.
TEST_P(EncoderInfoText, FollowsTheTwoCallProtocol) {
  const TextCase& c = GetParam();
  ComPtr<IWICBitmapEncoderInfo> info = FakeInfo();
  IWICBitmapEncoderInfo* raw = info.get();
  UINT length = 0;
  ASSERT_EQ((raw->*c.get)(0, nullptr, &length), S_OK);
  ASSERT_EQ(length, c.expected.size() + 1);
  std::wstring buffer(length, L'#');
  UINT actual = 0;
  EXPECT_EQ((raw->*c.get)(length - 1, buffer.data(), &actual), WINCODEC_ERR_INSUFFICIENTBUFFER);
  EXPECT_EQ(actual, length);
  ASSERT_EQ((raw->*c.get)(length, buffer.data(), &actual), S_OK);
  EXPECT_EQ(actual, length);
  EXPECT_EQ(buffer, c.expected + L'\0');
  EXPECT_EQ((raw->*c.get)(length, nullptr, &actual), E_INVALIDARG);
}

INSTANTIATE_TEST_SUITE_P(
    Strings, EncoderInfoText,
    testing::Values(TextCase{"FriendlyName", &IWICBitmapEncoderInfo::GetFriendlyName, L"Fake Encoder"},
                    TextCase{"FileExtensions", &IWICBitmapEncoderInfo::GetFileExtensions, L".fk,.fake"},
                    TextCase{"MimeTypes", &IWICBitmapEncoderInfo::GetMimeTypes, L"image/x-fake"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncoderInfo, DescribesAndCreatesItsEncoder) {
  ComPtr<IWICBitmapEncoderInfo> info = FakeInfo();
  GUID container{};
  ASSERT_EQ(info->GetContainerFormat(&container), S_OK);
  EXPECT_EQ(container, GUID_ContainerFormatGif);
  CLSID clsid{};
  ASSERT_EQ(info->GetCLSID(&clsid), S_OK);
  EXPECT_EQ(clsid, kFake.encoderClsid);
  WICComponentType type{};
  ASSERT_EQ(info->GetComponentType(&type), S_OK);
  EXPECT_EQ(type, WICEncoder);

  g_encodersCreated = 0;
  ComPtr<IWICBitmapEncoder> encoder;
  EXPECT_EQ(info->CreateInstance(encoder.put()), E_NOTIMPL);
  EXPECT_EQ(g_encodersCreated, 1);

  ComPtr<IWICComponentInfo> component;
  ComPtr<IWICBitmapCodecInfo> codec;
  EXPECT_EQ(info.As(component), S_OK);
  EXPECT_EQ(info.As(codec), S_OK);
}

TEST(EncoderInfo, RefusesACodecWithoutEncoder) {
  CodecEntry decodeOnly = kFake;
  decodeOnly.createEncoder = nullptr;
  ComPtr<IWICBitmapEncoderInfo> info;
  EXPECT_EQ(vexmora::CreateEncoderInfo(decodeOnly, info.put()), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_FALSE(info);
}

// The engine finds encoders by these exact names; each must sit on its container.
TEST(CodecTable, RowsAreConsistent) {
  const std::map<std::wstring, GUID> known = {
      {L"BMP Encoder", GUID_ContainerFormatBmp},     {L"TIFF Encoder", GUID_ContainerFormatTiff},
      {L"WMPhoto Encoder", GUID_ContainerFormatWmp}, {L"PNG Encoder", GUID_ContainerFormatPng},
      {L"JPEG Encoder", GUID_ContainerFormatJpeg},   {L"GIF Encoder", GUID_ContainerFormatGif},
  };
  std::set<GUID> containers, classes;
  for (const CodecEntry& codec : vexmora::RegisteredCodecs()) {
    const auto name = known.find(codec.encoderName);
    ASSERT_NE(name, known.end());
    EXPECT_EQ(name->second, codec.containerFormat);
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
  EXPECT_EQ(vexmora::CodecExtensions(kFake), (std::vector<std::wstring>{L"fk", L"fake"}));
}

TEST(CodecTable, SniffingNeedsBytes) {
  EXPECT_EQ(vexmora::SniffCodec(nullptr, 0), nullptr);
  const BYTE noise[] = {0x00, 0x13, 0x37, 0x42};
  EXPECT_EQ(vexmora::SniffCodec(noise, sizeof noise), nullptr);
}

}  // namespace
