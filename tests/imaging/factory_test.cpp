// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/factory.h"

#include <gtest/gtest.h>

#include <thread>

#include "imaging/codec_registry.h"
#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks the imaging factory and what it hands out: creation by class id, the per-thread COM
// count, decoders picked by a file's content, encoders listed and created, and the option bag.
// Tests that need a factory take a fresh one from Factory(). Encoders() gives the registered
// codecs that can encode, and the enumeration has to match that list in order; FriendlyName()
// reads the name that both encoder tests compare with the registry.
ComPtr<IWICImagingFactory> Factory() {
  ComPtr<IWICImagingFactory> factory;
  EXPECT_EQ(vexmora::CreateImagingFactory(factory.put()), S_OK);
  return factory;
}

// One call of CoCreateInstance and its expected answer. The ids are pointers to the library's
// constants; the OtherClass row passes an interface id as the class id, which no class answers to.
struct CreateCase {
  const char* name;
  const CLSID* clsid;
  // True passes a real second factory as the outer object, which asks for aggregation.
  bool outer;
  DWORD context;
  const IID* iid;
  HRESULT expected;
};

const CreateCase kCreateCases[] = {
    {"ImagingFactory", &CLSID_WICImagingFactory, false, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory, S_OK},
    {"ComponentFactory", &CLSID_WICImagingFactory, false, CLSCTX_INPROC_SERVER, &IID_IWICComponentFactory,
     S_OK},
    {"Aggregation", &CLSID_WICImagingFactory, true, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory,
     CLASS_E_NOAGGREGATION},
    {"OtherClass", &IID_IWICImagingFactory, false, CLSCTX_INPROC_SERVER, &IID_IWICImagingFactory,
     REGDB_E_CLASSNOTREG},
    {"OtherInterface", &CLSID_WICImagingFactory, false, CLSCTX_INPROC_SERVER, &IID_IWICBitmapSource,
     E_NOINTERFACE},
};

class CoCreate : public testing::TestWithParam<CreateCase> {};

TEST_P(CoCreate, GivesTheFactoryOrACodeAndNull) {
  const CreateCase& c = GetParam();
  ComPtr<IWICImagingFactory> outerObject = c.outer ? Factory() : nullptr;
  void* object = &object;  // must be overwritten either way
  EXPECT_EQ(CoCreateInstance(*c.clsid, outerObject.get(), c.context, *c.iid, &object), c.expected);
  if (SUCCEEDED(c.expected)) {
    ASSERT_NE(object, nullptr);
    // Either interface is the factory itself; release through the one asked for.
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(static_cast<IWICImagingFactory*>(object));
    // The component interface must be reachable from IUnknown whichever of the two interfaces the
    // row asked for.
    ComPtr<IWICComponentFactory> component;
    EXPECT_EQ(held.As(component), S_OK);
  } else {
    // The pointer started out non-null, so this holds only if the failing call cleared it.
    EXPECT_EQ(object, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CoCreate, testing::ValuesIn(kCreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// S_OK marks a thread's first count and S_FALSE a further one. Here the count goes 1, 2, then 1
// after one CoUninitialize, 2 again with S_FALSE, and down to 0, so the next call answers S_OK.
// The last CoUninitialize leaves the thread at 0 for the tests that follow.
TEST(CoInitialize, CountsPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  // Starts as a failure, so the check below passes only if the new thread really stored its
  // answer. That thread has its own count and gets S_OK while this one holds two.
  HRESULT other = E_FAIL;
  std::thread([&] {
    other = CoInitialize(nullptr);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // one count still held
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(Factory, NoEncoderForUnknownContainers) {
  ComPtr<IWICImagingFactory> factory = Factory();
  const GUID unknown{0x12345678, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const GUID* container : {&GUID_NULL, &unknown}) {
    // Any non-null value will do: it is never followed, and it shows that the failing call sets
    // the pointer to null.
    IWICBitmapEncoder* encoder = reinterpret_cast<IWICBitmapEncoder*>(&factory);
    EXPECT_EQ(factory->CreateEncoder(*container, nullptr, &encoder), WINCODEC_ERR_COMPONENTNOTFOUND);
    EXPECT_EQ(encoder, nullptr);
  }
}

TEST(Factory, DecoderFromAFileOfNoKnownFormatFails) {
  vexmora::test::TempDir dir;
  // Named like a bitmap; the content decides.
  vexmora::test::WriteFileBytes(dir / "noise.bmp", {0x00, 0x13, 0x37, 0x42, 0x99});
  ComPtr<IWICImagingFactory> factory = Factory();
  ComPtr<IWICBitmapDecoder> decoder;
  const std::wstring noise = vexmora::Utf8ToWide((dir / "noise.bmp").string());
  EXPECT_EQ(factory->CreateDecoderFromFilename(noise.c_str(), nullptr, GENERIC_READ,
                                               WICDecodeMetadataCacheOnDemand, decoder.put()),
            WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_FALSE(decoder);
  // A missing file has to be told apart from an unreadable format, so it gives the Win32 error
  // wrapped as an HRESULT.
  const std::wstring missing = vexmora::Utf8ToWide((dir / "missing.bmp").string());
  EXPECT_EQ(factory->CreateDecoderFromFilename(missing.c_str(), nullptr, GENERIC_READ,
                                               WICDecodeMetadataCacheOnDemand, decoder.put()),
            HresultFromWin32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(decoder);
}

// The decoder follows the bytes: a bitmap named .tif still opens as a bitmap.
TEST(Factory, DecoderIsChosenByContent) {
  const auto rows = vexmora::test::ManifestRows("bmp");
  if (vexmora::test::CorpusDir().empty() || rows.empty()) GTEST_SKIP() << "corpus absent";
  const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.decodable; });
  // Stops here if no row is decodable, because row would then be the end iterator and is
  // dereferenced below.
  ASSERT_NE(row, rows.end());
  vexmora::test::TempDir dir;
  vexmora::test::WriteFileBytes(dir / "misnamed.tif", vexmora::test::ReadFileBytes(row->Path()));
  ComPtr<IWICImagingFactory> factory = Factory();
  ComPtr<IWICBitmapDecoder> decoder;
  const std::wstring path = vexmora::Utf8ToWide((dir / "misnamed.tif").string());
  ASSERT_EQ(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                               WICDecodeMetadataCacheOnDemand, decoder.put()),
            S_OK);
  GUID container{};
  ASSERT_EQ(decoder->GetContainerFormat(&container), S_OK);
  EXPECT_EQ(container, GUID_ContainerFormatBmp);
}

// The result points into the list RegisteredCodecs() gives, so that list has to outlive this call.
std::vector<const vexmora::CodecEntry*> Encoders() {
  std::vector<const vexmora::CodecEntry*> encoders;
  for (const auto& codec : vexmora::RegisteredCodecs()) {
    if (codec.createEncoder) encoders.push_back(&codec);
  }
  return encoders;
}

// Asks twice, first for the length and then for the text. The length counts the closing null: a
// name of 11 characters reports 12 and is cut back to 11. A length of 0 gives an empty string, as
// 0 - 1 would wrap. Share takes its own count, so the caller keeps the one it has.
std::wstring FriendlyName(IUnknown* object) {
  ComPtr<IWICBitmapEncoderInfo> info;
  EXPECT_EQ(ComPtr<IUnknown>::Share(object).As(info), S_OK);
  if (!info) return {};
  UINT length = 0;
  EXPECT_EQ(info->GetFriendlyName(0, nullptr, &length), S_OK);
  std::wstring name(length, L'\0');
  EXPECT_EQ(info->GetFriendlyName(length, name.data(), &length), S_OK);
  name.resize(length ? length - 1 : 0);
  return name;
}

TEST(Factory, EnumeratesEveryRegisteredEncoder) {
  ComPtr<IWICImagingFactory> factory = Factory();
  ComPtr<IEnumUnknown> enumerator;
  ASSERT_EQ(factory->CreateComponentEnumerator(WICEncoder, WICComponentEnumerateRefresh, enumerator.put()),
            S_OK);
  const auto encoders = Encoders();

  // One at a time, as the engine walks it.
  for (const auto* codec : encoders) {
    IUnknown* object = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(enumerator->Next(1, &object, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    // Next hands over a count with each object; adopting it at once releases it even when a later
    // check ends the test.
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(object);
    EXPECT_EQ(FriendlyName(object), codec->encoderName);
  }
  // Only a non-null filler for the slot. It is borrowed from factory and not adopted, since Next
  // returns no object here. In the same way, fetched starts at 7 so that the 0 must have been
  // written.
  IUnknown* past = &*factory;
  ULONG fetched = 7;
  EXPECT_EQ(enumerator->Next(1, &past, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Asked for more than there are: all of them, and S_FALSE.
  ASSERT_EQ(enumerator->Reset(), S_OK);
  // Two slots more than there are encoders: with 5 encoders, Next is asked for 7 and must report
  // 5.
  std::vector<IUnknown*> all(encoders.size() + 2, nullptr);
  EXPECT_EQ(enumerator->Next(static_cast<ULONG>(all.size()), all.data(), &fetched), S_FALSE);
  EXPECT_EQ(fetched, encoders.size());
  // Each temporary takes over one count and releases it at the end of the statement; the slots
  // past fetched hold nothing to release.
  for (ULONG i = 0; i < fetched; ++i) ComPtr<IUnknown>::Adopt(all[i]);
}

TEST(Factory, CreatesAnEncoderForEveryEnumeratedContainer) {
  ComPtr<IWICImagingFactory> factory = Factory();
  for (const auto* codec : Encoders()) {
    ComPtr<IWICBitmapEncoder> encoder;
    ASSERT_EQ(factory->CreateEncoder(codec->containerFormat, nullptr, encoder.put()), S_OK)
        << codec->encoderName;
    GUID container{};
    ASSERT_EQ(encoder->GetContainerFormat(&container), S_OK);
    EXPECT_EQ(container, codec->containerFormat);
    ComPtr<IWICBitmapEncoderInfo> info;
    ASSERT_EQ(encoder->GetEncoderInfo(info.put()), S_OK);
    // The info reached from a created encoder must carry the same name as the one the enumerator
    // lists.
    EXPECT_EQ(FriendlyName(info.get()), codec->encoderName);
  }
}

// The engine's four option descriptions, as it builds them for every frame.
TEST(Factory, EncoderPropertyBagTakesTheEnginesOptions) {
  ComPtr<IWICImagingFactory> factory = Factory();
  ComPtr<IWICComponentFactory> components;
  ASSERT_EQ(factory.As(components), S_OK);
  const wchar_t* names[] = {L"ImageQuality", L"CompressionQuality", L"Lossless", L"BitmapTransform"};
  const VARTYPE types[] = {VT_R4, VT_R4, VT_BOOL, VT_UI1};
  PROPBAG2 options[4]{};
  VARIANT values[4];
  // An option and its value are matched by index and carry the same type. The type is set after
  // VariantInit, which resets it to VT_EMPTY.
  for (int i = 0; i < 4; ++i) {
    options[i].dwType = PROPBAG2_TYPE_DATA;
    options[i].vt = types[i];
    options[i].pstrName = names[i];
    VariantInit(&values[i]);
    values[i].vt = types[i];
  }
  // Each value goes in the union member its type names: fltVal for VT_R4, boolVal for VT_BOOL,
  // bVal for VT_UI1.
  values[0].fltVal = 0.4f;
  values[1].fltVal = 0.5f;
  values[2].boolVal = VARIANT_FALSE;
  values[3].bVal = WICBitmapTransformRotate0;
  ComPtr<IPropertyBag2> bag;
  ASSERT_EQ(components->CreateEncoderPropertyBag(options, 4, bag.put()), S_OK);
  EXPECT_EQ(bag->Write(4, options, values), S_OK);
  ULONG count = 0;
  ASSERT_EQ(bag->CountProperties(&count), S_OK);
  EXPECT_EQ(count, 4u);
}

}  // namespace
