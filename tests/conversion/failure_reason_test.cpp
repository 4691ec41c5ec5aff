// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/failure_reason.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/factory.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using ::testing::HasSubstr;

class FailureReasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
    ASSERT_EQ(CreateImagingFactory(factory_.put()), S_OK);
  }
  std::string Reason(const std::string& corpusFile, const std::string& output) {
    return FailureReason(factory_.get(), CorpusDir() / corpusFile, dir_ / output);
  }

  TempDir dir_;
  ComPtr<IWICImagingFactory> factory_;
};

TEST_F(FailureReasonTest, AMissingDecodeHelperSaysWhereItWasLookedFor) {
  const jxr::JxrHelperSettings saved = jxr::GetJxrHelperSettings();
  jxr::JxrHelperSettings settings = saved;
  settings.program = (dir_ / "no-such-helper").string();
  jxr::SetJxrHelperSettings(settings);
  const std::string reason = Reason("jxr/tile16.jxr", "tile16.tif");
  jxr::SetJxrHelperSettings(saved);
  EXPECT_THAT(reason, HasSubstr("decoding helper is missing: it was looked for at " + settings.program));
}

TEST_F(FailureReasonTest, AnImageBeyondTheMemoryBudgetIsTooLarge) {
  ScopedLimits limits(WithMemoryBudget(16));
  EXPECT_THAT(Reason("jxr/orientation6.jxr", "turned.tif"),
              HasSubstr("too large for the memory budget of 16 bytes or for what the file holds"));
}

}  // namespace
}  // namespace vexmora::test
