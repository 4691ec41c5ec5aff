// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One frame into the open session.
#include <array>
#include <functional>

#include "imaging/pixels/pixel_formats.h"
#include "tests/engine/engine_world.h"

namespace vexmora::test {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::DoAll;
using ::testing::Eq;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Pointee;
using ::testing::Return;
using ::testing::SetArgPointee;

// Drives AddFrame against fakes and pins the calls one frame makes, their order, and what each
// failure does to the frame and the session. OpenSession comes first in nearly every test, because
// a frame is refused without a session; the test then changes one answer and adds a frame through
// Add. The negotiated pixel format, the count of palettes written and the options live in the
// transcoder, so several tests add more than one frame or open a second session to see what
// carries over. A table near the end walks through the failing calls one by one.
class FrameEncoding : public EngineWorld {
 protected:
  HRESULT Add(FakeSource& frameSource, FakeSource* frameThumbnail = nullptr) {
    // A missing thumbnail is passed on as an empty reference, the same as a caller who has none.
    return transcoder.AddFrame(Ref<IWICBitmapSource>(frameSource),
                               frameThumbnail ? Ref<IWICBitmapSource>(*frameThumbnail) : nullptr);
  }
  void Negotiate(const GUID& format) {
    // SetPixelFormat takes its argument both ways: the engine passes the format it wants and the
    // encoder overwrites it with the one it will use. This fixes the answer whatever was asked.
    ON_CALL(frameEncoder, SetPixelFormat).WillByDefault(DoAll(SetArgPointee<0>(format), Return(S_OK)));
  }
  void GiveOwnThumbnail(FakeSource& frameSource, FakeSource& own) {
    // The thumbnail is captured by reference and must outlive each AddFrame call that may fetch
    // it.
    ON_CALL(frameSource, GetThumbnail).WillByDefault(Invoke([&own](IWICBitmapSource** out) {
      own.HandOut(out);
      return S_OK;
    }));
  }
};

// Converts the fake to the interface pointer the engine passes around, so that matchers compare
// pointers of the same type.
IWICBitmapSource* AsSource(FakeSource& fake) { return &fake; }

TEST_F(FrameEncoding, AnEmptySourceIsRefusedBeforeReadinessAndTouchesNothing) {
  EXPECT_CALL(factory, CreateEncoderPropertyBag).Times(0);
  // There is no factory and no session yet, so E_INVALIDARG here instead of E_UNEXPECTED shows
  // that the argument is checked first.
  EXPECT_EQ(transcoder.AddFrame(nullptr, nullptr), E_INVALIDARG);
  OpenSession();
  EXPECT_CALL(encoder, CreateNewFrame).Times(0);
  // A valid thumbnail does not make up for a missing source.
  EXPECT_EQ(transcoder.AddFrame(nullptr, Ref<IWICBitmapSource>(thumbnail)), E_INVALIDARG);
}

TEST_F(FrameEncoding, WithoutASessionNothingIsCreatedOrChanged) {
  // A factory alone is not enough: the transcoder has one here but no open encoder.
  GiveFactory();
  EXPECT_CALL(factory, CreateEncoderPropertyBag).Times(0);
  EXPECT_CALL(source, GetPixelFormat).Times(0);
  EXPECT_EQ(Add(source), E_UNEXPECTED);
  // The recorded format is still the initial one, so the refusal came before any negotiation.
  EXPECT_EQ(transcoder.GetPixelFormat(), GUID_WICPixelFormatDontCare);
  EXPECT_EQ(transcoder.GetFramesWritten(), 0);
}

TEST_F(FrameEncoding, CarriesSizeResolutionAndPixelsInOrderThenCommits) {
  // The session is opened before the expectations are set, so the calls made while opening it do
  // not enter the sequence.
  OpenSession();
  InSequence order;
  EXPECT_CALL(factory, CreateEncoderPropertyBag(_, 4u, _));
  // The options go first into a bag of the engine's own, before the frame exists, and then into
  // the bag that came with the new frame. That is why a set of four is written twice for each
  // frame.
  EXPECT_CALL(scratchBag, Write(4u, _, _));
  EXPECT_CALL(encoder, CreateNewFrame(_, _));
  EXPECT_CALL(optionsBag, Write(4u, _, _));
  EXPECT_CALL(frameEncoder, Initialize(static_cast<IPropertyBag2*>(&optionsBag)));
  EXPECT_CALL(source, GetSize(_, _));
  EXPECT_CALL(frameEncoder, SetSize(7u, 5u));
  EXPECT_CALL(source, GetResolution(_, _));
  // The two resolutions differ, as do width and height, so swapped arguments would be noticed.
  EXPECT_CALL(frameEncoder, SetResolution(72.0, 150.0));
  EXPECT_CALL(source, GetPixelFormat(_));
  EXPECT_CALL(frameEncoder, SetPixelFormat(Pointee(Eq(GUID_WICPixelFormat24bppBGR))));
  // A count of 0 with no array asks only how many contexts there are. The default source has none,
  // so no second call follows.
  EXPECT_CALL(source, GetColorContexts(0u, nullptr, _));
  // The rectangle spans the whole source, built from the size read earlier: 0, 0, 7, 5.
  EXPECT_CALL(
      frameEncoder,
      WriteSource(AsSource(source), Pointee(AllOf(Field(&WICRect::X, 0), Field(&WICRect::Y, 0),
                                                  Field(&WICRect::Width, 7), Field(&WICRect::Height, 5)))));
  EXPECT_CALL(source, GetThumbnail(_));
  EXPECT_CALL(frameEncoder, Commit());
  EXPECT_EQ(Add(source), S_OK);
}

TEST_F(FrameEncoding, EveryFrameGetsTheFourOptionsAsTheyStandThen) {
  std::vector<OptionWrite> scratchWrites;
  std::vector<OptionWrite> frameWrites;
  RecordWrites(scratchBag, scratchWrites);
  RecordWrites(optionsBag, frameWrites);
  OpenSession();
  transcoder.SetLossless(false);
  transcoder.SetCompressionQuality(0.5f);
  transcoder.SetImageQuality(0.4f);
  ASSERT_EQ(Add(source), S_OK);
  // Two options change between the frames and the compression quality does not. The second frame
  // must show the new values next to the kept 0.5.
  transcoder.SetLossless(true);
  transcoder.SetImageQuality(0.75f);
  ASSERT_EQ(Add(source), S_OK);

  ASSERT_EQ(scratchWrites.size(), 2u);
  ASSERT_EQ(frameWrites.size(), 2u);
  const std::array<float, 2> imageQuality{0.4f, 0.75f};
  // A VARIANT_BOOL is true as -1, not 1, so the exact value is compared.
  const std::array<VARIANT_BOOL, 2> lossless{0, -1};
  for (size_t frame = 0; frame < 2; ++frame) {
    // Both bags must hold the same options, so one set of checks runs over the two records of each
    // frame.
    for (const OptionWrite* write : {&scratchWrites[frame], &frameWrites[frame]}) {
      ASSERT_EQ(write->size(), 4u);
      const std::array<std::wstring, 4> names{L"ImageQuality", L"CompressionQuality", L"Lossless",
                                              L"BitmapTransform"};
      const std::array<VARTYPE, 4> types{VT_R4, VT_R4, VT_BOOL, VT_UI1};
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*write)[i].name, names[i]);
        EXPECT_EQ((*write)[i].type, PROPBAG2_TYPE_DATA);
        EXPECT_EQ((*write)[i].descriptionType, types[i]);
        EXPECT_EQ((*write)[i].value.vt, types[i]);
      }
      // Exact float comparison is fine because the same literals went into the setters and the
      // options are expected to hold them unchanged.
      EXPECT_EQ((*write)[0].value.fltVal, imageQuality[frame]);
      EXPECT_EQ((*write)[1].value.fltVal, 0.5f);
      EXPECT_EQ((*write)[2].value.boolVal, lossless[frame]);
      EXPECT_EQ((*write)[3].value.bVal, WICBitmapTransformRotate0);
    }
  }
}

// A TIFF compression other than the default follows the four as a fifth
// option; back at the default, the frame gets the four alone again.
TEST_F(FrameEncoding, ATiffCompressionAskedForIsTheFifthOption) {
  std::vector<OptionWrite> scratchWrites;
  std::vector<OptionWrite> frameWrites;
  RecordWrites(scratchBag, scratchWrites);
  RecordWrites(optionsBag, frameWrites);
  OpenSession();
  // The default comes last, after three explicit methods, so an option that stuck from an earlier
  // frame would appear in the final write.
  const std::array<TiffCompressionMethod, 4> methods{TiffCompressionNone, TiffCompressionLzw,
                                                     TiffCompressionDeflate, TiffCompressionDefault};
  for (const TiffCompressionMethod method : methods) {
    transcoder.SetTiffCompression(method);
    ASSERT_EQ(Add(source), S_OK);
  }
  ASSERT_EQ(frameWrites.size(), methods.size());
  ASSERT_EQ(scratchWrites.size(), methods.size());
  for (size_t frame = 0; frame < methods.size(); ++frame) {
    for (const OptionWrite* write : {&scratchWrites[frame], &frameWrites[frame]}) {
      if (methods[frame] == TiffCompressionDefault) {
        EXPECT_EQ(write->size(), 4u);
        continue;
      }
      ASSERT_EQ(write->size(), 5u) << "frame " << frame;
      EXPECT_EQ((*write)[4].name, L"TiffCompressionMethod");
      EXPECT_EQ((*write)[4].descriptionType, VT_UI1);
      EXPECT_EQ((*write)[4].value.vt, VT_UI1);
      EXPECT_EQ((*write)[4].value.bVal, methods[frame]);
    }
  }
}

TEST_F(FrameEncoding, EachFrameAsksForItsOwnFormatAndTheNegotiatedOneIsKept) {
  OpenSession();
  GiveSourceDefaults(frames.emplace_back());
  GiveSourceDefaults(frames.emplace_back());
  ON_CALL(frames[0], GetPixelFormat)
      .WillByDefault(DoAll(SetArgPointee<0>(GUID_WICPixelFormatBlackWhite), Return(S_OK)));
  ON_CALL(frames[1], GetPixelFormat)
      .WillByDefault(DoAll(SetArgPointee<0>(GUID_WICPixelFormat48bppRGB), Return(S_OK)));
  {
    // The sequence covers only the expectations made in this block; the call counts below stay
    // outside it.
    InSequence order;
    EXPECT_CALL(frameEncoder, SetPixelFormat(Pointee(Eq(GUID_WICPixelFormatBlackWhite))))
        .WillOnce(DoAll(SetArgPointee<0>(GUID_WICPixelFormat8bppGray), Return(S_OK)));
    // Refused, and the encoder's answer is still what is recorded.
    EXPECT_CALL(frameEncoder, SetPixelFormat(Pointee(Eq(GUID_WICPixelFormat48bppRGB))))
        .WillOnce(DoAll(SetArgPointee<0>(GUID_WICPixelFormat24bppBGR),
                        Return(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT)));
  }
  // Two frames go into the first session and one into the second. The count includes the frame
  // whose format was refused, which is still written.
  EXPECT_CALL(frameEncoder, WriteSource).Times(3);
  EXPECT_CALL(frameEncoder, Commit).Times(3);
  EXPECT_EQ(Add(frames[0]), S_OK);
  EXPECT_EQ(transcoder.GetPixelFormat(), GUID_WICPixelFormat8bppGray);
  EXPECT_EQ(Add(frames[1]), S_OK);
  EXPECT_EQ(transcoder.GetPixelFormat(), GUID_WICPixelFormat24bppBGR);

  // A new session keeps the record, but its frame still asks for its own format.
  EXPECT_EQ(transcoder.CommitEncoder(), S_OK);
  EXPECT_EQ(transcoder.GetPixelFormat(), GUID_WICPixelFormat24bppBGR);
  ASSERT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatTiff, L"out.tif"), S_OK);
  // The earlier black-and-white expectation is used up. gMock tries the newest match first, so
  // this one takes the call from the second session. Had the engine reused the recorded 24bppBGR,
  // the argument would not match.
  EXPECT_CALL(frameEncoder, SetPixelFormat(Pointee(Eq(GUID_WICPixelFormatBlackWhite))));
  EXPECT_EQ(Add(frames[0]), S_OK);
}

TEST_F(FrameEncoding, AnIndexedFrameWithoutPaletteGetsOneComputedFromItsPixels) {
  OpenSession();
  // The source itself reports 24bppBGR. The indexed format in the encoder's answer is what makes a
  // palette necessary.
  Negotiate(GUID_WICPixelFormat8bppIndexed);
  InSequence order;
  EXPECT_CALL(source, CopyPalette(static_cast<IWICPalette*>(&palette)))
      .WillOnce(Return(WINCODEC_ERR_PALETTEUNAVAILABLE));
  // 256 is the colour count of an 8-bit indexed format, and FALSE asks for no transparent entry.
  EXPECT_CALL(palette, InitializeFromBitmap(AsSource(source), 256u, FALSE));
  // The same palette object goes to the frame and then to the container, both before the pixels
  // are written.
  EXPECT_CALL(frameEncoder, SetPalette(static_cast<IWICPalette*>(&palette)));
  EXPECT_CALL(encoder, SetPalette(static_cast<IWICPalette*>(&palette)));
  EXPECT_CALL(frameEncoder, WriteSource);
  EXPECT_EQ(Add(source), S_OK);
  EXPECT_EQ(transcoder.GetFramesWritten(), 1);
  EXPECT_EQ(palette.refs(), 0);
}

TEST_F(FrameEncoding, OnlyTheFirstPalettedFrameOfASessionSetsTheContainerPalette) {
  OpenSession();
  EXPECT_CALL(source, CopyPalette).WillRepeatedly(Return(S_OK));
  EXPECT_CALL(palette, InitializeFromBitmap).Times(0);
  // Three of the four frames are indexed: 1-bit and 4-bit in the first session, 2-bit in the
  // second. The container gets a palette from the first indexed one of each session, hence two
  // calls.
  EXPECT_CALL(frameEncoder, SetPalette).Times(3);
  EXPECT_CALL(encoder, SetPalette).Times(2);
  for (const GUID& format :
       {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat4bppIndexed}) {
    Negotiate(format);
    ASSERT_EQ(Add(source), S_OK);
  }
  // Three frames have been added but the count is 2: the 24bppBGR frame in the middle got no
  // palette and is not counted.
  EXPECT_EQ(transcoder.GetFramesWritten(), 2);

  ASSERT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatTiff, L"out.tif"), S_OK);
  // Opening a session resets the count, which is what lets the next indexed frame set the
  // container palette again.
  EXPECT_EQ(transcoder.GetFramesWritten(), 0);
  Negotiate(GUID_WICPixelFormat2bppIndexed);
  ASSERT_EQ(Add(source), S_OK);
  EXPECT_EQ(transcoder.GetFramesWritten(), 1);
}

TEST_F(FrameEncoding, ColorContextsAreCreatedFetchedGivenAndReleased) {
  OpenSession();
  HandOutColorContexts(2);
  InSequence order;
  EXPECT_CALL(source, GetColorContexts(0u, nullptr, _));
  // The objects must exist before the second GetColorContexts call, which fills them instead of
  // creating them. The number created is the count from the first call.
  EXPECT_CALL(factory, CreateColorContext).Times(2);
  EXPECT_CALL(source, GetColorContexts(2u, _, _));
  // The array must hold the contexts in the order they were created, since the order of the
  // profiles is part of the frame.
  EXPECT_CALL(frameEncoder, SetColorContexts(2u, _)).WillOnce(Invoke([this](UINT, IWICColorContext** array) {
    EXPECT_EQ(array[0], &colorContexts[0]);
    EXPECT_EQ(array[1], &colorContexts[1]);
    return S_OK;
  }));
  EXPECT_EQ(Add(source), S_OK);
  // A count of zero on each context shows that the engine let go of its references once the frame
  // was done.
  for (const auto& context : colorContexts) EXPECT_EQ(context.refs(), 0);
}

TEST_F(FrameEncoding, AFrameWithoutColorContextsGivesNone) {
  OpenSession();
  EXPECT_CALL(factory, CreateColorContext).Times(0);
  EXPECT_CALL(frameEncoder, SetColorContexts).Times(0);
  EXPECT_EQ(Add(source), S_OK);
}

TEST_F(FrameEncoding, ADecodedFrameWritesItsOwnThumbnailNotTheCallers) {
  OpenSession();
  NiceMock<FakeSource> own;
  GiveOwnThumbnail(source, own);
  InSequence order;
  EXPECT_CALL(frameEncoder, WriteSource);
  // The frame's own thumbnail wins over the caller's, and it goes in after the pixels but before
  // the commit.
  EXPECT_CALL(frameEncoder, SetThumbnail(AsSource(own)));
  EXPECT_CALL(frameEncoder, Commit());
  EXPECT_EQ(Add(source, &thumbnail), S_OK);
  EXPECT_EQ(own.refs(), 0);
}

TEST_F(FrameEncoding, ADecodedFrameWithoutThumbnailIsStillCommitted) {
  OpenSession();
  // The caller's thumbnail is no fallback for a decoded frame that lacks one; the frame simply
  // goes without.
  EXPECT_CALL(frameEncoder, SetThumbnail).Times(0);
  EXPECT_CALL(frameEncoder, Commit());
  EXPECT_EQ(Add(source, &thumbnail), S_OK);
}

TEST_F(FrameEncoding, APlainSourceWritesTheGivenThumbnailAndNoColorContexts) {
  OpenSession();
  // The fake now acts as a bare bitmap source, not a decoded frame, so there is nothing to ask for
  // contexts or a thumbnail. Here the caller's thumbnail is used.
  source.AsPlainSource();
  EXPECT_CALL(source, GetColorContexts).Times(0);
  EXPECT_CALL(source, GetThumbnail).Times(0);
  InSequence order;
  EXPECT_CALL(frameEncoder, WriteSource);
  EXPECT_CALL(frameEncoder, SetThumbnail(AsSource(thumbnail)));
  EXPECT_CALL(frameEncoder, Commit());
  EXPECT_EQ(Add(source, &thumbnail), S_OK);
}

// One row per call whose failure either ends the frame (its code returned,
// the frame released uncommitted) or is passed over. The frame takes the
// longest road: a decoded, indexed frame without a palette of its own, with
// one colour context and a thumbnail.
enum class Outcome { PassedOver, EndsBeforeFrame, EndsFrame, CommitFails };

struct FrameFailure {
  const char* call;
  // Takes the whole world, so a row can change whichever fake its call belongs to. It runs after
  // the common setup, and its actions replace those set there.
  std::function<void(EngineWorld&)> fail;
  Outcome outcome;
};

class FrameFailures : public FrameEncoding, public ::testing::WithParamInterface<FrameFailure> {};

// One code shared by the failing calls, so a test can tell whether the engine passed on the call's
// own result or put E_FAIL in its place.
constexpr HRESULT kFault = MakeHresult(0x88982F99);

TEST_P(FrameFailures, EndTheFrameOrArePassedOver) {
  OpenSession();
  Negotiate(GUID_WICPixelFormat8bppIndexed);
  HandOutColorContexts(1);
  NiceMock<FakeSource> own;
  GiveOwnThumbnail(source, own);
  GetParam().fail(*this);
  const Outcome outcome = GetParam().outcome;
  // A frame that fails later still counts one creation, and so does the row in which
  // CreateNewFrame itself fails.
  EXPECT_CALL(encoder, CreateNewFrame).Times(outcome == Outcome::EndsBeforeFrame ? 0 : 1);
  EXPECT_CALL(frameEncoder, Commit)
      .Times(outcome == Outcome::PassedOver || outcome == Outcome::CommitFails ? 1 : 0);
  // Failures while preparing the scratch bag come back as E_FAIL even when the call returned
  // kFault; from CreateNewFrame onwards the original code is passed on.
  const HRESULT expected = outcome == Outcome::PassedOver        ? S_OK
                           : outcome == Outcome::EndsBeforeFrame ? E_FAIL
                                                                 : kFault;
  EXPECT_EQ(Add(source), expected);
  // A failed frame leaves the session open; ending it is up to the caller.
  EXPECT_TRUE(transcoder.IsEncoderReady()) << "nothing is rolled back";
}

// Makes one method of one fake fail for any arguments. The lambda needs no capture because kFault
// is a constant at namespace scope.
#define FAIL_ON(object, method) \
  [](EngineWorld& w) { ON_CALL(w.object, method).WillByDefault(Return(kFault)); }

INSTANTIATE_TEST_SUITE_P(
    EveryCall, FrameFailures,
    ::testing::Values(
        FrameFailure{"NoComponentFactory",
                     [](EngineWorld& w) { w.factory.Withhold(IID_IWICComponentFactory); },
                     Outcome::EndsBeforeFrame},
        FrameFailure{"NoScratchBag", FAIL_ON(factory, CreateEncoderPropertyBag), Outcome::EndsBeforeFrame},
        FrameFailure{"ScratchBagRefusesValues", FAIL_ON(scratchBag, Write), Outcome::EndsBeforeFrame},
        FrameFailure{"CreateNewFrame", FAIL_ON(encoder, CreateNewFrame), Outcome::EndsFrame},
        FrameFailure{"OptionsBagRefusesValues", FAIL_ON(optionsBag, Write), Outcome::PassedOver},
        FrameFailure{"FrameInitialize", FAIL_ON(frameEncoder, Initialize), Outcome::EndsFrame},
        FrameFailure{"GetSize", FAIL_ON(source, GetSize), Outcome::EndsFrame},
        FrameFailure{"SetSize", FAIL_ON(frameEncoder, SetSize), Outcome::EndsFrame},
        FrameFailure{"GetResolution", FAIL_ON(source, GetResolution), Outcome::EndsFrame},
        FrameFailure{"SetResolution", FAIL_ON(frameEncoder, SetResolution), Outcome::EndsFrame},
        FrameFailure{"GetPixelFormat", FAIL_ON(source, GetPixelFormat), Outcome::EndsFrame},
        FrameFailure{"SetPixelFormat",
                     [](EngineWorld& w) {
                       // Refuses the request but still answers with an indexed format. The engine
                       // goes on with that answer, so the frame keeps to the palette path and is
                       // committed.
                       ON_CALL(w.frameEncoder, SetPixelFormat)
                           .WillByDefault(
                               DoAll(SetArgPointee<0>(GUID_WICPixelFormat8bppIndexed), Return(kFault)));
                     },
                     Outcome::PassedOver},
        FrameFailure{"CreatePalette", FAIL_ON(factory, CreatePalette), Outcome::EndsFrame},
        FrameFailure{"ComputePalette", FAIL_ON(palette, InitializeFromBitmap), Outcome::EndsFrame},
        FrameFailure{"FrameSetPalette", FAIL_ON(frameEncoder, SetPalette), Outcome::EndsFrame},
        FrameFailure{"ContainerSetPalette", FAIL_ON(encoder, SetPalette), Outcome::PassedOver},
        FrameFailure{"CountColorContexts", FAIL_ON(source, GetColorContexts), Outcome::PassedOver},
        FrameFailure{"CreateColorContext", FAIL_ON(factory, CreateColorContext), Outcome::EndsFrame},
        FrameFailure{"FetchColorContexts",
                     [](EngineWorld& w) {
                       // Matches only the fetch of one context. The count query, made with 0,
                       // still succeeds, so the failure falls after the contexts were created; a
                       // failed count is passed over instead.
                       ON_CALL(w.source, GetColorContexts(1u, _, _)).WillByDefault(Return(kFault));
                     },
                     Outcome::EndsFrame},
        FrameFailure{"SetColorContexts", FAIL_ON(frameEncoder, SetColorContexts), Outcome::PassedOver},
        FrameFailure{"WriteSource", FAIL_ON(frameEncoder, WriteSource), Outcome::EndsFrame},
        FrameFailure{"GetThumbnail", FAIL_ON(source, GetThumbnail), Outcome::PassedOver},
        FrameFailure{"SetThumbnail", FAIL_ON(frameEncoder, SetThumbnail), Outcome::PassedOver},
        FrameFailure{"Commit", FAIL_ON(frameEncoder, Commit), Outcome::CommitFails}),
    [](const auto& info) { return std::string(info.param.call); });

#undef FAIL_ON

TEST(PaletteColorCount, CountsOnlyTheFourIndexedFormatsExactly) {
  const std::pair<GUID, UINT> indexed[] = {{GUID_WICPixelFormat1bppIndexed, 2},
                                           {GUID_WICPixelFormat2bppIndexed, 4},
                                           {GUID_WICPixelFormat4bppIndexed, 16},
                                           {GUID_WICPixelFormat8bppIndexed, 256}};
  for (const auto& [format, count] : indexed) {
    EXPECT_EQ(PaletteColorCount(format), count);
    // Flips one bit in each byte in turn, 16 near misses per format, so a comparison that skips
    // part of the GUID is caught.
    for (size_t byte = 0; byte < sizeof(GUID); ++byte) {
      GUID near = format;
      reinterpret_cast<uint8_t*>(&near)[byte] ^= 0x40;
      EXPECT_EQ(PaletteColorCount(near), 0u) << "byte " << byte;
    }
  }
  EXPECT_EQ(PaletteColorCount(GUID_WICPixelFormatDontCare), 0u);
  // Grayscale also has 8 bits per pixel but no palette, so the bit depth alone must not decide.
  EXPECT_EQ(PaletteColorCount(GUID_WICPixelFormat8bppGray), 0u);
  EXPECT_EQ(PaletteColorCount(GUID_NULL), 0u);
}

}  // namespace
}  // namespace vexmora::test
