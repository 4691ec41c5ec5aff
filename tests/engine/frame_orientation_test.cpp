// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A frame's orientation on its way into the session: handed to the encoder
// as its BitmapTransform, and where the encoder does not take that, the
// pixels and the frame's thumbnail turned through the factory's flip-rotator.
#include "imaging/com/orientation.h"
#include "imaging/com/pixel_format_guids.h"
#include "tests/engine/engine_world.h"

namespace vexmora::test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

// A decoded frame that states how it is shown.
class FakeOrientedSource : public FakeSource, public IOrientedFrame {
 public:
  // The cast picks the IOrientedFrame base, whose address differs from FakeSource's in an object
  // with both bases; QueryInterface must hand out that one.
  FakeOrientedSource() { AnswerAs(IOrientedFrame::kIid, static_cast<IOrientedFrame*>(this)); }
  // These three give both bases one overrider each, so a call through either interface ends in
  // FakeSource and shares its reference count and its answers.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return FakeSource::QueryInterface(iid, object);
  }
  ULONG AddRef() override { return FakeSource::AddRef(); }
  ULONG Release() override { return FakeSource::Release(); }
  MOCK_METHOD(HRESULT, GetOrientation, (UINT*), (override));
};

// Plays the rotator for the pixels and for the thumbnail. It answers as an IWICBitmapSource too,
// since a turned picture goes on to the frame encoder as a source.
class FakeFlipRotator : public Counted<IWICBitmapFlipRotator> {
 public:
  FakeFlipRotator() {
    Answer<IWICBitmapSource>();
    Answer<IWICBitmapFlipRotator>();
  }
  MOCK_METHOD(HRESULT, GetSize, (UINT*, UINT*), (override));
  MOCK_METHOD(HRESULT, GetPixelFormat, (WICPixelFormatGUID*), (override));
  MOCK_METHOD(HRESULT, GetResolution, (double*, double*), (override));
  MOCK_METHOD(HRESULT, CopyPalette, (IWICPalette*), (override));
  MOCK_METHOD(HRESULT, CopyPixels, (const WICRect*, UINT, UINT, BYTE*), (override));
  MOCK_METHOD(HRESULT, Initialize, (IWICBitmapSource*, WICBitmapTransformOptions), (override));
};

// One row: what the frame and the encoder answer, then what must follow. turned is true just where
// the transform is not Rotate0 and the encoder does not take it.
struct Case {
  const char* name;
  HRESULT answered;  // GetOrientation's code
  UINT orientation;
  bool encoderTakes;  // the options bag holds the BitmapTransform written
  uint8_t transformWritten;
  bool turned;
};

// The rotator reports 5x7 at 150x72 dpi where the stored frame gives 7x5 at 72x150, so the size
// and resolution passed to the encoder show which of the two was asked.
class FrameOrientation : public EngineWorld, public ::testing::WithParamInterface<Case> {
 protected:
  FrameOrientation() {
    GiveSourceDefaults(oriented);
    ON_CALL(oriented, GetThumbnail).WillByDefault(Invoke([this](IWICBitmapSource** out) {
      thumbnail.HandOut(out);
      return S_OK;
    }));
    ON_CALL(pixels, GetSize).WillByDefault(DoAll(SetArgPointee<0>(5u), SetArgPointee<1>(7u), Return(S_OK)));
    ON_CALL(pixels, GetResolution)
        .WillByDefault(DoAll(SetArgPointee<0>(150.0), SetArgPointee<1>(72.0), Return(S_OK)));
    ON_CALL(pixels, GetPixelFormat)
        .WillByDefault(DoAll(SetArgPointee<0>(GUID_WICPixelFormat24bppBGR), Return(S_OK)));
  }

  NiceMock<FakeOrientedSource> oriented;
  NiceMock<FakeFlipRotator> pixels;
  NiceMock<FakeFlipRotator> turnedThumbnail;
};

TEST_P(FrameOrientation, IsStatedByTheEncoderOrTurnedIntoThePixels) {
  const Case& c = GetParam();
  std::vector<OptionWrite> writes;
  RecordWrites(optionsBag, writes);
  OpenSession();
  ON_CALL(oriented, GetOrientation).WillByDefault(DoAll(SetArgPointee<0>(c.orientation), Return(c.answered)));
  // Reading the option back tells the session whether the encoder kept it: a refusal comes both as
  // the return code and in error, an acceptance as the byte that was written.
  ON_CALL(optionsBag, Read).WillByDefault(Invoke([&c](ULONG, PROPBAG2*, VARIANT* value, HRESULT* error) {
    if (!c.encoderTakes) {
      *error = WINCODEC_ERR_PROPERTYNOTSUPPORTED;
      return WINCODEC_ERR_PROPERTYNOTSUPPORTED;
    }
    value->vt = VT_UI1;
    value->bVal = c.transformWritten;
    *error = S_OK;
    return S_OK;
  }));
  // Creation order decides the roles: the first rotator asked for must be the frame's and the
  // second the thumbnail's, or the Initialize expectations below fail.
  std::deque<FakeFlipRotator*> rotators{&pixels, &turnedThumbnail};
  EXPECT_CALL(factory, CreateBitmapFlipRotator)
      .Times(c.turned ? 2 : 0)
      .WillRepeatedly(Invoke([&rotators](IWICBitmapFlipRotator** out) {
        rotators.front()->HandOut(out);
        rotators.pop_front();
        return S_OK;
      }));
  const auto transform = static_cast<WICBitmapTransformOptions>(c.transformWritten);
  // Initialize has no action set, so gMock returns 0, which is S_OK.
  EXPECT_CALL(pixels, Initialize(static_cast<IWICBitmapSource*>(&oriented), transform))
      .Times(c.turned ? 1 : 0);
  EXPECT_CALL(turnedThumbnail, Initialize(static_cast<IWICBitmapSource*>(&thumbnail), transform))
      .Times(c.turned ? 1 : 0);
  // Orientation 6 taken by the encoder still gives 7x5, as the pixels stay as stored; turned, it
  // gives 5x7.
  EXPECT_CALL(frameEncoder, SetSize(c.turned ? 5u : 7u, c.turned ? 7u : 5u));
  EXPECT_CALL(frameEncoder, SetResolution(c.turned ? 150.0 : 72.0, c.turned ? 72.0 : 150.0));
  IWICBitmapSource* written = c.turned ? static_cast<IWICBitmapSource*>(&pixels) : &oriented;
  EXPECT_CALL(frameEncoder, WriteSource(written, _));
  IWICBitmapSource* givenThumbnail = c.turned ? static_cast<IWICBitmapSource*>(&turnedThumbnail) : &thumbnail;
  EXPECT_CALL(frameEncoder, SetThumbnail(givenThumbnail));
  EXPECT_CALL(frameEncoder, Commit());

  EXPECT_EQ(transcoder.AddFrame(Ref<IWICBitmapSource>(oriented), nullptr), S_OK);
  // The transform is written in every row, Rotate0 included, as the fourth option of the frame's
  // single write. The assertion keeps writes[0] in range.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0][3].name, L"BitmapTransform");
  EXPECT_EQ(writes[0][3].value.bVal, c.transformWritten);
}

// Transverse (7) is Rotate90 with FlipVertical, 0x1 | 0x10 = 0x11. The failed answer still stores
// 6 in the argument, so that row shows that a value under a failing code is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameOrientation,
    ::testing::Values(Case{"AsStored", S_OK, 1, false, WICBitmapTransformRotate0, false},
                      Case{"StatedByTheEncoder", S_OK, 6, true, WICBitmapTransformRotate90, false},
                      Case{"TurnedForAnEncoderWithout", S_OK, 6, false, WICBitmapTransformRotate90, true},
                      Case{"TransverseTurned", S_OK, 7, false,
                           WICBitmapTransformRotate90 | WICBitmapTransformFlipVertical, true},
                      Case{"MirroredStated", S_OK, 2, true, WICBitmapTransformFlipHorizontal, false},
                      Case{"AFailedAnswerIsAsStored", E_FAIL, 6, false, WICBitmapTransformRotate0, false},
                      Case{"AValueOutsideTheEightIsAsStored", S_OK, 9, false, WICBitmapTransformRotate0,
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the flip-rotator a frame that needs turning is not written.
TEST_F(EngineWorld, AFrameThatCannotBeTurnedFailsUncommitted) {
  NiceMock<FakeOrientedSource> oriented;
  GiveSourceDefaults(oriented);
  ON_CALL(oriented, GetOrientation).WillByDefault(DoAll(SetArgPointee<0>(8u), Return(S_OK)));
  OpenSession();
  // WillOnce also demands that no second rotator is asked for after the first failure. The
  // factory's code has to come back from AddFrame unchanged.
  EXPECT_CALL(factory, CreateBitmapFlipRotator).WillOnce(Return(E_OUTOFMEMORY));
  EXPECT_CALL(frameEncoder, WriteSource).Times(0);
  EXPECT_CALL(frameEncoder, Commit).Times(0);
  EXPECT_EQ(transcoder.AddFrame(Ref<IWICBitmapSource>(oriented), nullptr), E_OUTOFMEMORY);
}

}  // namespace
}  // namespace vexmora::test
