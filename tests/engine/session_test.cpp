// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The transcoder's options and its encoder session.
#include <functional>

#include "imaging/pixels/pixel_formats.h"
#include "tests/engine/engine_world.h"

namespace vexmora::test {
namespace {

using ::testing::_;
using ::testing::Eq;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::Return;
using ::testing::StrEq;

// Exercises how CWicTranscoder opens, uses and ends an encoder session, with mocks in place of the
// imaging factory, the stream and the encoder. Tests open a session through InitializeEncoder,
// then read the ready flag, the returned codes and the mocks' reference counts to see what is
// still held. A session can end by CommitEncoder, by reopening or by destruction, and only the
// first of these commits the encoder. The parameterized suite at the end breaks one opening step
// per case and expects the same refusals after each.
class Session : public EngineWorld {};

TEST(Options, StartAsLosslessAtFullQualityAndAreStoredUnchanged) {
  CWicTranscoder transcoder;
  EXPECT_EQ(transcoder.GetLossless(), VARIANT_TRUE);
  // The raw number is checked as well because VARIANT_TRUE is -1; a plain bool turned into an
  // integer would give 1.
  EXPECT_EQ(transcoder.GetLossless(), -1);
  EXPECT_EQ(transcoder.GetImageQuality(), 1.0f);
  EXPECT_EQ(transcoder.GetCompressionQuality(), 1.0f);
  EXPECT_EQ(transcoder.GetPixelFormat(), GUID_WICPixelFormatDontCare);
  EXPECT_EQ(transcoder.GetFramesWritten(), 0);
  EXPECT_FALSE(transcoder.IsEncoderReady());

  transcoder.SetLossless(false);
  EXPECT_EQ(transcoder.GetLossless(), 0);
  transcoder.SetLossless(true);
  EXPECT_EQ(transcoder.GetLossless(), -1);
  // The setters neither clamp nor reject: 5.0 and -0.3 lie outside 0 to 1 and still read back
  // exactly.
  for (float value : {5.0f, -0.3f, 0.4f}) {
    transcoder.SetImageQuality(value);
    transcoder.SetCompressionQuality(value);
    EXPECT_EQ(transcoder.GetImageQuality(), value);
    EXPECT_EQ(transcoder.GetCompressionQuality(), value);
  }
}

// The calls answer a missing session differently: opening fails, a commit has nothing to do and
// succeeds, and a container image is refused as unexpected.
TEST(Options, WithoutAFactoryNoSessionOpens) {
  CWicTranscoder transcoder;
  EXPECT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatWmp, L"out.hdp"), E_FAIL);
  EXPECT_FALSE(transcoder.IsEncoderReady());
  EXPECT_EQ(transcoder.CommitEncoder(), S_OK);
  EXPECT_EQ(transcoder.SetContainerThumbnail(nullptr), E_UNEXPECTED);
}

TEST_F(Session, OpensStreamThenEncoderOnIt) {
  GiveFactory();
  {
    // Ties the four calls below to one order, since the encoder needs a stream that already has
    // its file.
    InSequence order;
    // No action is given, so the call falls through to the mock's default behaviour.
    EXPECT_CALL(factory, CreateStream(_));
    EXPECT_CALL(stream, InitializeFromFilename(StrEq(L"out.tif"), GENERIC_WRITE));
    EXPECT_CALL(factory, CreateEncoder(Eq(GUID_ContainerFormatTiff), nullptr, _));
    EXPECT_CALL(encoder, Initialize(static_cast<IStream*>(&stream), WICBitmapEncoderNoCache));
  }
  EXPECT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatTiff, L"out.tif"), S_OK);
  EXPECT_TRUE(transcoder.IsEncoderReady());
}

TEST_F(Session, ContainerImagesGoToTheOpenEncoder) {
  OpenSession();
  // A refusal by the encoder reaches the caller unchanged and does not stop the preview from being
  // set next.
  EXPECT_CALL(encoder, SetThumbnail(static_cast<IWICBitmapSource*>(&thumbnail))).WillOnce(Return(E_NOTIMPL));
  EXPECT_CALL(encoder, SetPreview(static_cast<IWICBitmapSource*>(&source))).WillOnce(Return(S_OK));
  EXPECT_EQ(transcoder.SetContainerThumbnail(Ref<IWICBitmapSource>(thumbnail)), E_NOTIMPL);
  EXPECT_EQ(transcoder.SetContainerPreview(Ref<IWICBitmapSource>(source)), S_OK);
  // Zero references show that nothing kept hold of the images after the calls returned.
  EXPECT_EQ(thumbnail.refs(), 0);
  EXPECT_EQ(source.refs(), 0);
}

TEST_F(Session, CommitReportsTheEncodersAnswerAndEndsTheSession) {
  OpenSession();
  // The commit fails on purpose: the session must end even then, with encoder and stream both
  // released, so it cannot be retried.
  EXPECT_CALL(encoder, Commit()).WillOnce(Return(WINCODEC_ERR_FRAMEMISSING));
  EXPECT_EQ(transcoder.CommitEncoder(), WINCODEC_ERR_FRAMEMISSING);
  EXPECT_FALSE(transcoder.IsEncoderReady());
  EXPECT_EQ(encoder.refs(), 0);
  EXPECT_EQ(stream.refs(), 0);
  EXPECT_EQ(transcoder.CommitEncoder(), S_OK);  // no session: nothing to commit
}

TEST_F(Session, ReopeningDropsTheOpenSessionUncommitted) {
  OpenSession();
  EXPECT_CALL(encoder, Commit()).Times(0);
  // The counts are read inside the mocked call because only at that moment can the old session be
  // seen gone. Afterwards the same fakes serve the new session and are held again.
  EXPECT_CALL(factory, CreateStream(_)).WillOnce(Invoke([this](IWICStream** out) {
    EXPECT_EQ(encoder.refs(), 0) << "the old session is dropped first";
    EXPECT_EQ(stream.refs(), 0);
    stream.HandOut(out);
    return S_OK;
  }));
  EXPECT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatWmp, L"second.hdp"), S_OK);
  EXPECT_TRUE(transcoder.IsEncoderReady());
}

TEST_F(Session, DestructionReleasesFactoryThenEncoderThenStreamWithoutCommit) {
  std::vector<std::string> released;
  factory.onLastRelease = [&] { released.push_back("factory"); };
  encoder.onLastRelease = [&] { released.push_back("encoder"); };
  stream.onLastRelease = [&] { released.push_back("stream"); };
  {
    // The inner scope makes the destructor run before the recorded order is compared.
    CWicTranscoder own;
    // Run for its side effect: it gives the transcoder the factory that InitializeEncoder needs,
    // and the transcoder keeps it afterwards. The result is ignored.
    own.Transcode(Ref<IWICImagingFactory>(factory), L"missing.tif", GUID_ContainerFormatWmp, L"out.hdp");
    ASSERT_EQ(own.InitializeEncoder(GUID_ContainerFormatWmp, L"out.hdp"), S_OK);
    EXPECT_CALL(encoder, Commit()).Times(0);
    // Drops whatever was recorded during setup, so the list holds just what the destructor
    // releases.
    released.clear();
  }
  EXPECT_EQ(released, (std::vector<std::string>{"factory", "encoder", "stream"}));
}

// Where opening fails, the code comes back unchanged and the session stays
// shut: frames and container images are refused; a created encoder is still
// committed.
struct OpenFailure {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores.
  const char* step;
  std::function<void(EngineWorld&)> fail;
  // True when the fault comes after the factory has handed out an encoder, which decides whether
  // CommitEncoder still has one to commit.
  bool encoderCreated;
};

class SessionOpenFailure : public Session, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(SessionOpenFailure, ReturnsTheCodeAndRefusesFrames) {
  GiveFactory();
  // In gMock a later ON_CALL wins, so the fault is set after the factory and overrides any default
  // already in place.
  GetParam().fail(*this);
  EXPECT_EQ(transcoder.InitializeEncoder(GUID_ContainerFormatWmp, L"out.hdp"), E_ACCESSDENIED);
  EXPECT_FALSE(transcoder.IsEncoderReady());
  EXPECT_EQ(transcoder.SetContainerThumbnail(Ref<IWICBitmapSource>(thumbnail)), E_UNEXPECTED);
  EXPECT_EQ(transcoder.SetContainerPreview(Ref<IWICBitmapSource>(thumbnail)), E_UNEXPECTED);
  EXPECT_CALL(encoder, CreateNewFrame).Times(0);
  EXPECT_EQ(transcoder.AddFrame(Ref<IWICBitmapSource>(source), nullptr), E_UNEXPECTED);
  // E_UNEXPECTED tells an answer from the encoder apart from the S_OK that CommitEncoder gives
  // when it has none. For EncoderInitialize that means one commit and E_UNEXPECTED; for the other
  // three steps, no commit and S_OK.
  ON_CALL(encoder, Commit()).WillByDefault(Return(E_UNEXPECTED));
  EXPECT_CALL(encoder, Commit()).Times(GetParam().encoderCreated ? 1 : 0);
  EXPECT_EQ(transcoder.CommitEncoder(), GetParam().encoderCreated ? E_UNEXPECTED : S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, SessionOpenFailure,
    ::testing::Values(OpenFailure{"CreateStream",
                                  [](EngineWorld& w) {
                                    ON_CALL(w.factory, CreateStream).WillByDefault(Return(E_ACCESSDENIED));
                                  },
                                  false},
                      OpenFailure{
                          "InitializeFromFilename",
                          [](EngineWorld& w) {
                            ON_CALL(w.stream, InitializeFromFilename).WillByDefault(Return(E_ACCESSDENIED));
                          },
                          false},
                      OpenFailure{"CreateEncoder",
                                  [](EngineWorld& w) {
                                    ON_CALL(w.factory, CreateEncoder).WillByDefault(Return(E_ACCESSDENIED));
                                  },
                                  false},
                      OpenFailure{"EncoderInitialize",
                                  [](EngineWorld& w) {
                                    ON_CALL(w.encoder, Initialize).WillByDefault(Return(E_ACCESSDENIED));
                                  },
                                  true}),
    [](const auto& info) { return std::string(info.param.step); });

}  // namespace
}  // namespace vexmora::test
