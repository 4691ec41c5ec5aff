// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The encoder catalogue and the choice of encoder by output extension.
#include <deque>

#include "tests/engine/engine_world.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgPointee;

// Feeds the engine a made-up set of platform encoders and checks the name-to-format map it builds
// and the format it then requests from the factory. A test queues encoders with Offer, makes them
// reachable with Enumerate, then reads the map through List or runs a transcode. Format turns a
// small tag into a distinct, non-null GUID, so a format seen at the factory tells which encoder
// was picked. The fakes' actions share infos and next and read them when called, not when set up.
GUID Format(uint8_t tag) { return GUID{0x0fac0000u + tag, 0, 0, {0, 0, 0, 0, 0, 0, 0, tag}}; }

// The platform's encoders, offered one at a time by an enumerator.
class Catalogue : public EngineWorld {
 protected:
  // The returned reference stays valid while more encoders are offered, because a deque does not
  // move its elements when it grows at the end.
  FakeEncoderInfo& Offer(const std::wstring& name, const GUID& format) {
    auto& info = infos.emplace_back();
    // Follows the two-step string protocol: size 0 reports the length with its terminator, and a
    // second call with a buffer copies the text. "PNG Encoder" has 11 characters, so 12 is
    // reported and a buffer of 11 is refused. The name is captured by value because the caller's
    // string may be gone by then.
    ON_CALL(info, GetFriendlyName).WillByDefault(Invoke([name](UINT size, wchar_t* buffer, UINT* actual) {
      *actual = static_cast<UINT>(name.size() + 1);
      if (size == 0) return S_OK;
      if (size < name.size() + 1) return WINCODEC_ERR_INSUFFICIENTBUFFER;
      std::copy(name.c_str(), name.c_str() + name.size() + 1, buffer);
      return S_OK;
    }));
    ON_CALL(info, GetContainerFormat).WillByDefault(DoAll(SetArgPointee<0>(format), Return(S_OK)));
    return info;
  }
  void Enumerate() {
    ON_CALL(factory, CreateComponentEnumerator)
        .WillByDefault(Invoke([this](DWORD, DWORD, IEnumUnknown** out) {
          // Each new enumerator starts at the first encoder again, so one test can list more than
          // once.
          next = 0;
          enumerator.HandOut(out);
          return S_OK;
        }));
    ON_CALL(enumerator, Next).WillByDefault(Invoke([this](ULONG count, IUnknown** objects, ULONG* fetched) {
      EXPECT_EQ(count, 1u);
      // S_FALSE with nothing fetched is how a COM enumerator says it is exhausted.
      if (next == infos.size()) {
        *fetched = 0;
        return S_FALSE;
      }
      infos[next++].HandOut(objects);
      *fetched = 1;
      return S_OK;
    }));
  }
  void OfferTheSix() {
    const wchar_t* names[] = {L"WMPhoto Encoder", L"JPEG Encoder", L"TIFF Encoder",
                              L"BMP Encoder",     L"PNG Encoder",  L"GIF Encoder"};
    // Tags start at 1, so an encoder's tag is its place in the array above and equals the number
    // used in ExtensionCase.
    for (uint8_t i = 0; i < 6; ++i) Offer(names[i], Format(i + 1));
    Enumerate();
  }
  CodecNameMap List() {
    // The stale entry survives into the result if the engine adds to the map without clearing it
    // first.
    CodecNameMap catalogue{{L"stale", Format(99)}};
    last = CWicTranscoder::ListEncoders(Ref<IWICImagingFactory>(factory), catalogue);
    return catalogue;
  }

  std::deque<NiceMock<FakeEncoderInfo>> infos;
  NiceMock<FakeEnumerator> enumerator;
  size_t next = 0;
  HRESULT last = S_OK;
};

TEST_F(Catalogue, ListsEveryEncoderByFriendlyNameAfterARefresh) {
  OfferTheSix();
  // This expectation has no action of its own, so the default set by Enumerate still hands out the
  // enumerator.
  EXPECT_CALL(factory, CreateComponentEnumerator(WICEncoder, WICComponentEnumerateRefresh, _));
  const CodecNameMap catalogue = List();
  EXPECT_EQ(last, S_OK);
  ASSERT_EQ(catalogue.size(), 6u);
  EXPECT_EQ(catalogue.at(L"WMPhoto Encoder"), Format(1));
  EXPECT_EQ(catalogue.at(L"GIF Encoder"), Format(6));
  EXPECT_EQ(enumerator.refs(), 0);
  for (const auto& info : infos) EXPECT_EQ(info.refs(), 0);
}

TEST_F(Catalogue, TheEncoderEnumeratedLastDecidesAName) {
  Offer(L"TIFF Encoder", Format(1));
  Offer(L"TIFF Encoder", Format(2));
  Enumerate();
  EXPECT_EQ(List(), (CodecNameMap{{L"TIFF Encoder", Format(2)}}));
}

TEST_F(Catalogue, UnreadableParts) {
  Offer(L"Nameless", Format(1));
  ON_CALL(infos.back(), GetFriendlyName).WillByDefault(Return(E_FAIL));
  Offer(L"Unreadable", Format(2));
  // Matches only calls with a buffer. The length query falls through to the action from Offer and
  // succeeds, so the failure comes at the second step.
  ON_CALL(infos.back(), GetFriendlyName(_, testing::NotNull(), _)).WillByDefault(Return(E_FAIL));
  Offer(L"No format", Format(3));
  ON_CALL(infos.back(), GetContainerFormat).WillByDefault(Return(E_NOTIMPL));
  Offer(L"Not an encoder", Format(4)).Withhold(IID_IWICBitmapEncoderInfo);
  Enumerate();
  // A failed length query gives the empty name; a failed fetch leaves the
  // encoder out; a format never written stays GUID_NULL.
  EXPECT_EQ(List(), (CodecNameMap{{L"", Format(1)}, {L"No format", GUID_NULL}}));
}

TEST_F(Catalogue, NothingToListIsAFailureAndClearsTheCatalogue) {
  EXPECT_TRUE(List().empty());  // no enumerator
  EXPECT_EQ(last, E_FAIL);
  Enumerate();
  EXPECT_TRUE(List().empty());  // no encoders
  EXPECT_EQ(last, E_FAIL);
  CodecNameMap catalogue{{L"stale", Format(99)}};
  // List always passes the fake factory, so the null case calls the engine directly with its own
  // stale entry.
  EXPECT_EQ(CWicTranscoder::ListEncoders(nullptr, catalogue), E_FAIL);
  EXPECT_TRUE(catalogue.empty());
}

TEST_F(Catalogue, AFetchThatSaysOkWithoutAnObjectEndsTheList) {
  Offer(L"TIFF Encoder", Format(1));
  Enumerate();
  // Every call succeeds with a count of 0, so a loop that watched the return code alone would
  // never end.
  ON_CALL(enumerator, Next).WillByDefault(DoAll(SetArgPointee<2>(0u), Return(S_OK)));
  EXPECT_TRUE(List().empty());
}

// Which encoder an output path selects, if any; seen as the container
// format that reaches the factory.
struct ExtensionCase {
  const wchar_t* output;
  int encoder;  // 1 to 6 in the order of OfferTheSix, 0 for none
};

class ExtensionRule : public Catalogue, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionRule, SelectsTheEncoderOrTouchesNothing) {
  OfferTheSix();
  GiveInput(1);
  const int expected = GetParam().encoder;
  GUID requested = GUID_NULL;
  // With no matching extension the input must not be opened nor an output stream created, so the
  // rule has to be applied before any file work.
  EXPECT_CALL(factory, CreateDecoderFromFilename).Times(expected ? 1 : 0);
  EXPECT_CALL(factory, CreateStream).Times(expected ? 1 : 0);
  ON_CALL(factory, CreateEncoder)
      .WillByDefault(Invoke([&](REFGUID format, const GUID*, IWICBitmapEncoder** out) {
        requested = format;
        encoder.HandOut(out);
        return S_OK;
      }));
  EXPECT_EQ(transcoder.TranscodeFile(Ref<IWICImagingFactory>(factory), L"in.tif", GetParam().output),
            expected != 0);
  if (expected) {
    EXPECT_EQ(requested, Format(static_cast<uint8_t>(expected)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExtensionRule,
    ::testing::Values(ExtensionCase{L"photo.HDP", 1}, ExtensionCase{L"photo.hdp", 1},
                      ExtensionCase{L"photo.JPEG", 2}, ExtensionCase{L"photo.jpg", 2},
                      ExtensionCase{L"photo.Tiff", 3}, ExtensionCase{L"photo.TIF", 3},
                      ExtensionCase{L"photo.bmp", 4}, ExtensionCase{L"photo.Png", 5},
                      ExtensionCase{L"photo.gif", 6}, ExtensionCase{L"/a.b/photo.tif", 3},
                      ExtensionCase{L"photo.jpe", 0}, ExtensionCase{L"photo.wdp", 0},
                      ExtensionCase{L"photo.jxr", 0}, ExtensionCase{L"C:\\a.b\\photo", 0},
                      ExtensionCase{L"/a.b/photo", 0}, ExtensionCase{L"photo.", 0},
                      ExtensionCase{L"photo", 0}, ExtensionCase{L"", 0}, ExtensionCase{L"photo.T\u0130F", 0},
                      ExtensionCase{L"photo.\uFF34IF", 0}, ExtensionCase{L"photo.tif ", 0}),
    [](const auto& info) { return vexmora::test::CaseName(std::wstring(info.param.output)); });

TEST_F(Catalogue, ANameMatchesOnlyExactly) {
  Offer(L"wmphoto encoder", Format(1));
  Offer(L"WMPhoto  Encoder", Format(2));
  Enumerate();
  GiveInput(1);
  // Neither offered name equals "WMPhoto Encoder", one by case and one by a doubled space. A known
  // extension whose encoder is absent still reaches the factory, with GUID_NULL, unlike an unknown
  // extension.
  EXPECT_CALL(factory, CreateEncoder(GUID_NULL, nullptr, _)).WillOnce(Return(WINCODEC_ERR_COMPONENTNOTFOUND));
  EXPECT_FALSE(transcoder.TranscodeFile(Ref<IWICImagingFactory>(factory), L"in.tif", L"out.hdp"));
}

TEST_F(Catalogue, AnEmptyCatalogueStillTranscodesWithGuidNull) {
  GiveInput(1);
  EXPECT_CALL(factory, CreateDecoderFromFilename);
  EXPECT_CALL(factory, CreateEncoder(GUID_NULL, nullptr, _))
      .WillOnce(Invoke([this](REFGUID, const GUID*, IWICBitmapEncoder** out) {
        encoder.HandOut(out);  // a platform that writes GUID_NULL containers
        return S_OK;
      }));
  EXPECT_TRUE(transcoder.TranscodeFile(Ref<IWICImagingFactory>(factory), L"in.tif", L"out.hdp"))
      << "the result of the transcode is passed on";
}

TEST(LowercaseAscii, LowersOnlyAsciiCapitals) {
  // The characters next to both letter ranges catch an off-by-one bound: adding 0x20 would turn @
  // into ` and [ into {.
  std::wstring text = L"@AZ[`az{\u00C4\u0130\uFF34 .TIF";
  CWicTranscoder::LowercaseAscii(text);
  EXPECT_EQ(text, L"@az[`az{\u00C4\u0130\uFF34 .tif");
}

}  // namespace
}  // namespace vexmora::test
