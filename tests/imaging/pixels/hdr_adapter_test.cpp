// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What the HDR adapter hands an encoder of linear light: scRGB, whatever
// primaries the frame's light was in.
#include "imaging/pixels/hdr_adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/pixels/meaning_source_base.h"
#include "imaging/pixels/pixel_types.h"

namespace vexmora::test {
namespace {

// One float pixel whose light means what the test says.
class StatedLight final : public MeaningSourceBase {
 public:
  // The base class fields are filled in here by hand, so the size, pixel format and meaning are
  // whatever the test states.
  StatedLight(RgbaF pixel, const ColorMeaning& meaning) : pixel_(pixel) {
    width_ = 1;
    height_ = 1;
    format_ = GUID_WICPixelFormat128bppRGBAFloat;
    meaning_ = meaning;
  }

 protected:
  // The rectangle and the stride go unused because the image is one pixel; the buffer must hold a
  // whole RgbaF.
  HRESULT CopyRect(const WICRect&, UINT, BYTE* buffer) override {
    std::memcpy(buffer, &pixel_, sizeof pixel_);
    return S_OK;
  }

 private:
  RgbaF pixel_;
};

// Sends one green pixel of strength 2.0, above the 1.0 of SDR white, through AdaptHdrFrame with
// HDR kept and a float target. It returns the pixel read back and stores the reported action in
// the out parameter.
RgbaF Adapted(const ColorMeaning& meaning, HdrAction* action) {
  const RgbaF green{0.0f, 2.0f, 0.0f, 1.0f};
  ComPtr<IWICBitmapSource> source = MakeCom<StatedLight>(green, meaning);
  ComPtr<IWICBitmapSource> adapted;
  HdrFrameReport report;
  HdrOptions options;
  options.keepHdr = true;
  EXPECT_EQ(AdaptHdrFrame(source.get(), GUID_ContainerFormatWmp, false, GUID_WICPixelFormat128bppRGBAFloat,
                          options, adapted.put(), &report),
            S_OK);
  *action = report.action;
  // Stays all zeros if no adapted source came back, so a failed adaptation shows up as a wrong
  // green value in the caller instead of a null dereference.
  RgbaF out{};
  if (adapted) {
    EXPECT_EQ(adapted->CopyPixels(nullptr, sizeof out, sizeof out, reinterpret_cast<BYTE*>(&out)), S_OK);
  }
  return out;
}

// The same light goes in twice and just the stated primaries differ. BT.709 light already fits the
// target and must come back as it was; BT.2020 light needs its primaries converted, which is
// reported as Linearised.
TEST(HdrAdapter, LinearBt2020LightReachesALinearTargetInBt709Primaries) {
  HdrAction action = HdrAction::None;
  const RgbaF kept = Adapted({Transfer::Linear, Primaries::Bt709, Referral::Display}, &action);
  EXPECT_EQ(action, HdrAction::Kept);
  EXPECT_FLOAT_EQ(kept.g, 2.0f);

  const RgbaF converted = Adapted({Transfer::Linear, Primaries::Bt2020, Referral::Display}, &action);
  EXPECT_EQ(action, HdrAction::Linearised);
  // The expected value comes from the library's own conversion, so these comparisons show
  // agreement with it. The sign check on red below stands apart from that helper, and would fail
  // if the pixel passed through unchanged.
  const Rgb expected = Bt2020ToBt709({0.0f, 2.0f, 0.0f});
  EXPECT_NEAR(converted.r, expected.r, 1e-5f);
  EXPECT_NEAR(converted.g, expected.g, 1e-5f);
  EXPECT_NEAR(converted.b, expected.b, 1e-5f);
  EXPECT_LT(converted.r, 0.0f) << "BT.2020's green lies outside BT.709: a negative red says it was converted";
}

TEST(HdrAdapter, JpegXlIsAskedForPqCodesWhenKeptHdrAndEightBitsOtherwise) {
  const ColorMeaning scene{Transfer::Linear, Primaries::Bt709, Referral::Scene};
  const struct {
    ColorMeaning meaning;
    bool keepHdr;
    GUID requested;
  } cases[] = {
      {kScRgbMeaning, true, GUID_WICPixelFormat64bppRGBA},
      {scene, true, GUID_WICPixelFormat64bppRGBA},  // a scene's 1.0 placed at 203 nits, as PQ holds it
      {kPqMeaning, true, GUID_WICPixelFormat64bppRGBA},
      {kScRgbMeaning, false, GUID_WICPixelFormat32bppBGRA},
      {scene, false, GUID_WICPixelFormat32bppBGRA},
  };
  // The pixel is the same white in each case, so the requested format can differ only through the
  // stated meaning and keepHdr. The message prints both to identify the failing row.
  for (const auto& c : cases) {
    ComPtr<IWICBitmapSource> source = MakeCom<StatedLight>(RgbaF{1.0f, 1.0f, 1.0f, 1.0f}, c.meaning);
    HdrOptions options;
    options.keepHdr = c.keepHdr;
    WICPixelFormatGUID requested{};
    ASSERT_EQ(RequestHdrFormat(source.get(), GUID_ContainerFormatJxl, true, options, &requested), S_OK);
    EXPECT_EQ(requested, c.requested) << "keepHdr " << c.keepHdr << ", referral " << int(c.meaning.referral);
  }
}

}  // namespace
}  // namespace vexmora::test
