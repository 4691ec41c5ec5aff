// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/jxr/rate/jxr_quality.h"

#include <gtest/gtest.h>

namespace vexmora::jxr {
namespace {

constexpr SampleDepth kDepths[] = {SampleDepth::Bilevel, SampleDepth::Byte, SampleDepth::Short,
                                   SampleDepth::Half, SampleDepth::Float};

TEST(JxrQuality, OneIsLosslessForEveryDepth) {
  for (SampleDepth depth : kDepths) EXPECT_EQ(QuantizersForQuality(1.0f, depth), Quantizers{});
}

// Over 0..1 in small steps no quantiser ever gets finer as quality falls.
TEST(JxrQuality, LowerQualityNeverGivesFinerQuantisers) {
  for (SampleDepth depth : kDepths) {
    Quantizers finer = QuantizersForQuality(1.0f, depth);
    for (int step = 999; step >= 0; --step) {
      const Quantizers q = QuantizersForQuality(step / 1000.0f, depth);
      SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " quality " << step / 1000.0f);
      for (auto [coarse, fine] : {std::pair{q.y, finer.y},
                                  {q.u, finer.u},
                                  {q.v, finer.v},
                                  {q.yHighpass, finer.yHighpass},
                                  {q.uHighpass, finer.uHighpass},
                                  {q.vHighpass, finer.vHighpass}}) {
        ASSERT_GE(coarse, fine);
        ASSERT_GE(coarse, 1);
      }
      finer = q;
    }
    EXPECT_GT(finer.y, 1) << "quality 0 still quantises coarsely";
  }
}

TEST(JxrQuality, QualitiesOutsideTheRangeAreClamped) {
  for (SampleDepth depth : kDepths) {
    EXPECT_EQ(QuantizersForQuality(-3.0f, depth), QuantizersForQuality(0.0f, depth));
    EXPECT_EQ(QuantizersForQuality(7.0f, depth), QuantizersForQuality(1.0f, depth));
  }
}

}  // namespace
}  // namespace vexmora::jxr
