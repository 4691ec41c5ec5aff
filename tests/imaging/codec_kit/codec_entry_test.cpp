// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codec_kit/codec_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexmora::CodecEntry;

// Checks the encoder description that CreateEncoderInfo builds from a CodecEntry. The fake row
// kFake supplies the names, identifiers and a creator function, and the tests read each of them
// back through the WIC interfaces. This counter is shared by the creator and the test that calls
// it, so it must be reset before counting.
int g_encodersCreated = 0;

// Returns an unusual failure code on purpose: seeing E_NOTIMPL come back from CreateInstance shows
// that the row's own function was called and its result passed on.
HRESULT CountingEncoder(IWICBitmapEncoder** encoder) {
  ++g_encodersCreated;
  *encoder = nullptr;
  return E_NOTIMPL;
}

const CodecEntry kFake = {
    .encoderName = L"Fake Encoder",
    .decoderName = L"Fake Decoder",
    .containerFormat = GUID_ContainerFormatGif,
    .encoderClsid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}},
    .decoderClsid = {},
    .extensions = L".fk,.fake",
    .mimeTypes = L"image/x-fake",
    .matches = nullptr,
    .createDecoder = nullptr,
    .createEncoder = CountingEncoder,
};

ComPtr<IWICBitmapEncoderInfo> FakeInfo() {
  ComPtr<IWICBitmapEncoderInfo> info;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(vexmora::CreateEncoderInfo(kFake, info.put()), S_OK);
  return info;
}

using TextGetter = HRESULT (IWICBitmapEncoderInfo::*)(UINT, wchar_t*, UINT*);

struct TextCase {
  const char* name;
  // The string getters under test share this signature, so one test body can call each through a
  // member pointer.
  TextGetter get;
  std::wstring expected;
};

class EncoderInfoText : public testing::TestWithParam<TextCase> {};

// Ask for the length, offer one character too few, then enough.
TEST_P(EncoderInfoText, FollowsTheTwoCallProtocol) {
  const TextCase& c = GetParam();
  ComPtr<IWICBitmapEncoderInfo> info = FakeInfo();
  // The ->* operator needs a plain pointer, not the smart one; info keeps the object alive
  // meanwhile.
  IWICBitmapEncoderInfo* raw = info.get();
  UINT length = 0;
  ASSERT_EQ((raw->*c.get)(0, nullptr, &length), S_OK);
  // The length includes the terminator: L"Fake Encoder" has 12 characters, so 13 is reported.
  ASSERT_EQ(length, c.expected.size() + 1);
  std::wstring buffer(length, L'#');
  UINT actual = 0;
  EXPECT_EQ((raw->*c.get)(length - 1, buffer.data(), &actual), WINCODEC_ERR_INSUFFICIENTBUFFER);
  // Even when the buffer is refused, the needed length is reported, so the caller can allocate and
  // retry.
  EXPECT_EQ(actual, length);
  ASSERT_EQ((raw->*c.get)(length, buffer.data(), &actual), S_OK);
  EXPECT_EQ(actual, length);
  EXPECT_EQ(buffer, c.expected + L'\0');
  // A null buffer is a length query only with size 0; with a nonzero size it is an error.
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
  // The same object must also answer for the more general interfaces that the encoder information
  // derives from.
  EXPECT_EQ(info.As(component), S_OK);
  EXPECT_EQ(info.As(codec), S_OK);
}

TEST(EncoderInfo, RefusesACodecWithoutEncoder) {
  // A copy is altered so that the shared row stays usable by the other tests.
  CodecEntry decodeOnly = kFake;
  decodeOnly.createEncoder = nullptr;
  ComPtr<IWICBitmapEncoderInfo> info;
  EXPECT_EQ(vexmora::CreateEncoderInfo(decodeOnly, info.put()), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_FALSE(info);
}

}  // namespace
