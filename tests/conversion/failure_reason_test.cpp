// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/failure_reason.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/codecs/tiff/tiff_codec.h"
#include "imaging/factory.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks the text that FailureReason gives when a conversion cannot be done: a helper program that
// is not there, a memory budget that is too small, a failure code from the pixels, or a frame that
// must be held whole to be turned. Inputs come from the shared corpus or are encoded on the spot,
// and outputs are paths in a scratch folder. The tests look for fragments of the text, so its
// other wording may change.
class FailureReasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also skips the test's body, so the tests can count on factory_ being set.
    if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
    ASSERT_EQ(CreateImagingFactory(factory_.put()), S_OK);
  }
  // Passes no failure code; a test that needs one calls FailureReason itself.
  std::string Reason(const std::string& corpusFile, const std::string& output) {
    return FailureReason(factory_.get(), CorpusDir() / corpusFile, dir_ / output);
  }

  TempDir dir_;
  ComPtr<IWICImagingFactory> factory_;
};

TEST_F(FailureReasonTest, AMissingDecodeHelperSaysWhereItWasLookedFor) {
  const jxr::JxrHelperSettings saved = jxr::GetJxrHelperSettings();
  jxr::JxrHelperSettings settings = saved;
  // A path in a fresh scratch folder, so nothing is there, and the text must quote this very path.
  settings.program = (dir_ / "no-such-helper").string();
  jxr::SetJxrHelperSettings(settings);
  const std::string reason = Reason("jxr/tile16.jxr", "tile16.tif");
  // Put back before the text is checked, so later tests find the former settings whatever the
  // outcome.
  jxr::SetJxrHelperSettings(saved);
  EXPECT_THAT(reason, HasSubstr("decoding helper is missing: it was looked for at " + settings.program));
}

TEST_F(FailureReasonTest, AnImageBeyondTheMemoryBudgetIsTooLarge) {
  ScopedLimits limits(WithMemoryBudget(16));
  EXPECT_THAT(Reason("jxr/orientation6.jxr", "turned.tif"),
              HasSubstr("too large for the memory budget of 16 bytes or for what the file holds"));
}

// A decoder that finds the budget too small only as it reads the pixels
// (libjxl's frames in the JPEG XL helper) fails the conversion with that
// code: the file opened, yet the reason is the same.
TEST_F(FailureReasonTest, PixelsRefusedForTheBudgetAreTooLarge) {
  const std::string reason = FailureReason(factory_.get(), CorpusDir() / "tiff/rgb-3c-16b.tiff",
                                           dir_ / "out.png", WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
  EXPECT_THAT(reason, HasSubstr("too large for the memory budget of"));
  // Same file and output as above with another code, so the code alone brings in the budget.
  EXPECT_THAT(FailureReason(factory_.get(), CorpusDir() / "tiff/rgb-3c-16b.tiff", dir_ / "out.png", E_FAIL),
              Not(HasSubstr("memory budget")));
}

// Turning a frame upright holds it whole: beyond the budget, that is the reason.
TEST_F(FailureReasonTest, AFrameTooLargeToTurnSaysSo) {
  Image stored;
  stored.width = 256;
  stored.height = 256;
  stored.format = GUID_WICPixelFormat8bppGray;
  // One byte a pixel makes 256 * 256 = 65536 bytes, more than the budget of 48 << 10 = 49152 set
  // below.
  stored.pixels.assign(size_t{256} * 256, 128);
  // 0x1 is WIC's quarter turn and 0x8 its horizontal flip.
  for (const auto& [transform, turns] : {std::pair{uint8_t{0x1}, true}, std::pair{uint8_t{0x8}, false}}) {
    EncodeSettings settings;
    settings.options = {ByteOption(L"BitmapTransform", transform)};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EncodeImages(CreateTiffEncoder, {stored}, settings, &bytes), S_OK);
    WriteFileBytes(dir_ / "turned.tif", bytes);
    // Set after the encoding, so the budget applies to reading the file and not to making it.
    ScopedLimits limits(WithMemoryBudget(48 << 10));
    const std::string reason = FailureReason(factory_.get(), dir_ / "turned.tif", dir_ / "turned.png");
    if (turns) {
      EXPECT_THAT(reason, HasSubstr("held whole, more than the memory budget of 49152 bytes"));
    } else {
      EXPECT_THAT(reason, Not(HasSubstr("memory budget"))) << "a mirror streams";
    }
  }
}

}  // namespace
}  // namespace vexmora::test
