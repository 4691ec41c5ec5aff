// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// One input file, every frame, into one output session.
#include <functional>

#include "imaging/pixels/pixel_formats.h"
#include "tests/engine/engine_world.h"

namespace vexmora::test {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Eq;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrEq;

// Runs a CWicTranscoder against the fake WIC objects of EngineWorld and checks which calls it
// makes, in what order, and what it releases afterwards. A test first sets up the input with
// GiveInput, then overrides the default answers of the mocks it cares about, then calls Run. Order
// matters there, because a later ON_CALL takes precedence over an earlier one. The parameterised
// half repeats one three-frame conversion with a different step failing in each row, and derives
// the expected commits from how many frames were written.
class Transcode : public EngineWorld {
 protected:
  // The names and container format are fixed, so expectations can match L"in.tif" and L"out.hdp".
  // It can be called again on the same transcoder after defaults have changed.
  bool Run() {
    return transcoder.Transcode(Ref<IWICImagingFactory>(factory), L"in.tif", GUID_ContainerFormatWmp,
                                L"out.hdp");
  }
  // WriteSource, SetThumbnail and SetPreview receive interface pointers, so the fake's address is
  // converted to the same type before a matcher compares it.
  static IWICBitmapSource* AsSource(FakeSource& fake) { return &fake; }
};

TEST_F(Transcode, AnEmptyFactoryConvertsNothing) {
  EXPECT_FALSE(transcoder.Transcode(nullptr, L"in.tif", GUID_ContainerFormatWmp, L"out.hdp"));
}

TEST_F(Transcode, OpensTheInputByItsContentForReading) {
  EXPECT_CALL(factory, CreateDecoderFromFilename(StrEq(L"in.tif"), nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, _));
  // GiveInput was not called here, so there is nothing to convert and no output stream may be
  // requested.
  EXPECT_CALL(factory, CreateStream).Times(0);
  EXPECT_FALSE(Run());
}

TEST_F(Transcode, AnInputWithoutFramesOpensNoSession) {
  GiveInput(0);
  EXPECT_CALL(factory, CreateStream).Times(0);
  EXPECT_FALSE(Run());
  // This newer default replaces the count set by GiveInput. A count that cannot be read must end
  // the run just as a count of zero does.
  ON_CALL(decoder, GetFrameCount).WillByDefault(Return(E_FAIL));
  EXPECT_FALSE(Run());
}

TEST_F(Transcode, OffersEveryFrameInOrderThenContainerImagesThenCommits) {
  GiveInput(3);
  NiceMock<FakeSource> containerThumbnail;
  NiceMock<FakeSource> preview;
  ON_CALL(decoder, GetThumbnail).WillByDefault(Invoke([&](IWICBitmapSource** out) {
    containerThumbnail.HandOut(out);
    return S_OK;
  }));
  ON_CALL(decoder, GetPreview).WillByDefault(Invoke([&](IWICBitmapSource** out) {
    preview.HandOut(out);
    return S_OK;
  }));
  {
    // Expectations created while this object lives must be met in the order they were written. The
    // scope may close before Run, since only their creation has to fall inside it.
    InSequence order;
    EXPECT_CALL(stream, InitializeFromFilename(StrEq(L"out.hdp"), GENERIC_WRITE));
    // All three frames go through the one frameEncoder mock, so the required sequence is write 0,
    // commit 0, write 1, commit 1, write 2, commit 2.
    for (auto& frame : frames) {
      EXPECT_CALL(frameEncoder, WriteSource(AsSource(frame), _));
      EXPECT_CALL(frameEncoder, Commit());
    }
    EXPECT_CALL(encoder, SetThumbnail(AsSource(containerThumbnail)));
    EXPECT_CALL(encoder, SetPreview(AsSource(preview)));
    // The reference count is read inside the action because only there is it known at the moment
    // of the commit; after Run it could have dropped later.
    EXPECT_CALL(encoder, Commit()).WillOnce(Invoke([this] {
      EXPECT_EQ(decoder.refs(), 0) << "the input is let go before the output is committed";
      return S_OK;
    }));
  }
  EXPECT_TRUE(Run());
  EXPECT_FALSE(transcoder.IsEncoderReady());
  EXPECT_EQ(encoder.refs(), 0);
}

TEST_F(Transcode, WithoutContainerImagesNoneIsSet) {
  GiveInput(1);
  EXPECT_CALL(encoder, SetThumbnail).Times(0);
  EXPECT_CALL(encoder, SetPreview).Times(0);
  EXPECT_TRUE(Run());
}

TEST_F(Transcode, RunningTwiceReplacesTheFactoryAndKeepsThePixelFormatRecord) {
  GiveInput(1);
  // SetPixelFormat takes an in/out argument. The mock writes BGRA back through it, and that answer
  // is what GetPixelFormat must report later.
  ON_CALL(frameEncoder, SetPixelFormat)
      .WillByDefault(DoAll(SetArgPointee<0>(GUID_WICPixelFormat32bppBGRA), Return(S_OK)));
  NiceMock<FakeFactory> second;
  // The second run stops at opening its input, so it negotiates no format and the record of the
  // first run must survive.
  ON_CALL(second, CreateDecoderFromFilename).WillByDefault(Return(E_FAIL));
  CWicTranscoder twice;  // after the second factory, so it goes first
  ASSERT_TRUE(
      twice.Transcode(Ref<IWICImagingFactory>(factory), L"in.tif", GUID_ContainerFormatWmp, L"out.hdp"));
  EXPECT_FALSE(
      twice.Transcode(Ref<IWICImagingFactory>(second), L"in.tif", GUID_ContainerFormatWmp, L"o.hdp"));
  EXPECT_EQ(factory.refs(), 0) << "the first factory was let go";
  // The transcoder keeps its reference to the latest factory even though the run with it failed.
  EXPECT_EQ(second.refs(), 1);
  EXPECT_EQ(twice.GetPixelFormat(), GUID_WICPixelFormat32bppBGRA);
}

// A file converts only when every frame does: the first frame that cannot be
// fetched or written ends the run uncommitted, so no output is left. Other
// steps that fail are passed over.
struct RunFailure {
  // Becomes the suffix of the test's name, so it must be unique in the table and a valid
  // identifier.
  const char* call;
  // Overrides one mock's default. Rows index frames[0] to frames[2], so it may run only after
  // GiveInput(3).
  std::function<void(EngineWorld&)> fail;
  // Counts frames committed before the run stops. With the middle frame failing it is 1, since the
  // third is not tried.
  size_t framesWritten;  // of three
  bool converted;
  bool failureKept;  // GetLastFailure gives the step's code; else S_OK
};

constexpr HRESULT kFault = MakeHresult(0x88982F98);

class TranscodeFailures : public Transcode, public ::testing::WithParamInterface<RunFailure> {};

TEST_P(TranscodeFailures, FailAFrameAndTheFileFailsUncommitted) {
  GiveInput(3);
  NiceMock<FakeSource> containerThumbnail;
  ON_CALL(decoder, GetThumbnail).WillByDefault(Invoke([&](IWICBitmapSource** out) {
    containerThumbnail.HandOut(out);
    return S_OK;
  }));
  // Must follow the defaults set above, or they would hide the injected failure.
  GetParam().fail(*this);
  // MiddleFrameFails has 1 frame written and expects 0 container commits. The Commit row has 3 and
  // expects 1, because the call is made even though it fails.
  const int commits = GetParam().framesWritten == 3 ? 1 : 0;  // only a complete output is committed
  EXPECT_CALL(frameEncoder, Commit).Times(static_cast<int>(GetParam().framesWritten));
  EXPECT_CALL(encoder, SetThumbnail).Times(commits);
  EXPECT_CALL(encoder, Commit).Times(commits);
  EXPECT_EQ(Run(), GetParam().converted);
  // A false result does not imply a stored code: when GetFrame fails the run ends but S_OK is
  // reported, whereas a failing GetSize leaves kFault.
  EXPECT_EQ(transcoder.GetLastFailure(), GetParam().failureKept ? kFault : S_OK);
  EXPECT_FALSE(transcoder.IsEncoderReady());
  EXPECT_EQ(stream.refs(), 0) << "the output stream is let go either way";
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, TranscodeFailures,
    ::testing::Values(
        RunFailure{"NothingFails", [](EngineWorld&) {}, 3, true, false},
        RunFailure{"FrameThumbnail",
                   [](EngineWorld& w) { ON_CALL(w.frames[0], GetThumbnail).WillByDefault(Return(kFault)); },
                   3, true, false},
        RunFailure{"ContainerThumbnail",
                   [](EngineWorld& w) { ON_CALL(w.encoder, SetThumbnail).WillByDefault(Return(kFault)); }, 3,
                   true, false},
        RunFailure{"FirstFrameMissing",
                   [](EngineWorld& w) { ON_CALL(w.decoder, GetFrame(0u, _)).WillByDefault(Return(kFault)); },
                   0, false, false},
        RunFailure{"MiddleFrameMissing",
                   [](EngineWorld& w) { ON_CALL(w.decoder, GetFrame(1u, _)).WillByDefault(Return(kFault)); },
                   1, false, false},
        RunFailure{"MiddleFrameFails",
                   [](EngineWorld& w) { ON_CALL(w.frames[1], GetSize).WillByDefault(Return(kFault)); }, 1,
                   false, true},
        RunFailure{"LastFrameFails",
                   [](EngineWorld& w) { ON_CALL(w.frames[2], GetSize).WillByDefault(Return(kFault)); }, 2,
                   false, true},
        RunFailure{"EveryFrameFails",
                   [](EngineWorld& w) { ON_CALL(w.frameEncoder, WriteSource).WillByDefault(Return(kFault)); },
                   0, false, true},
        RunFailure{"EncoderInitialize",
                   [](EngineWorld& w) { ON_CALL(w.encoder, Initialize).WillByDefault(Return(kFault)); }, 0,
                   false, true},
        RunFailure{"Commit", [](EngineWorld& w) { ON_CALL(w.encoder, Commit).WillByDefault(Return(kFault)); },
                   3, false, true}),
    [](const auto& info) { return std::string(info.param.call); });

TEST_F(Transcode, NoEncoderForTheFormatMeansNothingConverted) {
  GiveInput(1);
  // The refusal comes from the encoder lookup, after the input has been opened with one good
  // frame, so no frame may be committed.
  EXPECT_CALL(factory, CreateEncoder(Eq(GUID_NULL), nullptr, _))
      .WillOnce(Return(WINCODEC_ERR_COMPONENTNOTFOUND));
  EXPECT_CALL(frameEncoder, Commit).Times(0);
  EXPECT_FALSE(transcoder.Transcode(Ref<IWICImagingFactory>(factory), L"in.tif", GUID_NULL, L"out.xyz"));
}

}  // namespace
}  // namespace vexmora::test
