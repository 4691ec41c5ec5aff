// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// What a quality promises, how levels become quantisers, and how a quality
// picks them.

#include "imaging/codecs/jxr/rate/jxr_quality.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vexmora::jxr {
namespace {

struct TargetCase {
  float quality;
  double psnr;
};

// The eight presets' labels, and the same line below them.
const TargetCase kTargets[] = {
    {0.15f, 35.0}, {0.20f, 38.0}, {0.25f, 41.0}, {0.30f, 44.0}, {0.35f, 47.0},
    {0.40f, 50.0}, {0.45f, 53.0}, {0.50f, 56.0}, {0.10f, 32.0}, {0.01f, 26.6},
};

TEST(JxrTarget, PresetsPromiseTheirLabels) {
  for (const TargetCase& c : kTargets)
    EXPECT_NEAR(TargetPsnr(c.quality), c.psnr, 1e-4) << "quality " << c.quality;
}

TEST(JxrTarget, AboveTheLastPresetTheTargetRisesFasterTowardLossless) {
  double previous = TargetPsnr(0.5f);
  for (int step = 51; step < 100; ++step) {
    const float q = step / 100.0f;
    const double psnr = TargetPsnr(q);
    EXPECT_GT(psnr - previous, 0.6) << "quality " << q;
    previous = psnr;
  }
  EXPECT_GT(TargetPsnr(0.99f), 100.0);
  EXPECT_TRUE(std::isinf(TargetPsnr(1.0f)));
}

TEST(JxrLevel, StepsFollowTheIndexTable) {
  const std::pair<int, double> kSteps[] = {{1, 1},   {2, 2},   {15, 15}, {16, 16},       {17, 17},
                                           {32, 32}, {33, 34}, {48, 64}, {255, 31 << 14}};
  for (auto [index, step] : kSteps) {
    EXPECT_NEAR(LogStep(index), std::log2(step), 1e-9) << "index " << index;
    EXPECT_EQ(IndexForLogStep(LogStep(index)), index);
  }
}

// Between the table's steps, and beyond its ends, the index is the one
// whose step lies nearest.
TEST(JxrLevel, TheNearestIndexIsTakenForAnyStep) {
  for (double logStep = -2.0; logStep < 20.0; logStep += 1.0 / 64) {
    int nearest = 1;
    for (int index = 2; index <= 255; ++index) {
      if (std::abs(LogStep(index) - logStep) < std::abs(LogStep(nearest) - logStep)) nearest = index;
    }
    EXPECT_EQ(IndexForLogStep(logStep), nearest) << "log2 step " << logStep;
  }
}

TEST(JxrLevel, LevelZeroIsLosslessAndLevelsOnlyCoarsen) {
  for (ChromaSampling chroma : {ChromaSampling::Full, ChromaSampling::Half}) {
    for (SampleDepth depth : {SampleDepth::Byte, SampleDepth::Short, SampleDepth::Half, SampleDepth::Float}) {
      EXPECT_EQ(QuantizersForLevel(0, depth, chroma), Quantizers{});
      Quantizers previous = QuantizersForLevel(0, depth, chroma);
      for (int level = 1; level <= kMaxLevel; ++level) {
        const Quantizers q = QuantizersForLevel(level, depth, chroma);
        SCOPED_TRACE(testing::Message()
                     << "level " << level << (chroma == ChromaSampling::Half ? ", half" : ""));
        ASSERT_GE(q.y, previous.y);
        ASSERT_GE(q.u, previous.u);
        ASSERT_GE(q.v, previous.v);
        // Chroma is never quantised finer than luma; highpass bands as their plane.
        ASSERT_GE(q.u, q.y);
        ASSERT_GE(q.v, q.y);
        ASSERT_EQ(q.yHighpass, q.y);
        ASSERT_EQ(q.uHighpass, q.u);
        ASSERT_EQ(q.vHighpass, q.v);
        // Halved chroma is lossy at every level, full chroma from level 1.
        if (chroma == ChromaSampling::Full) {
          ASSERT_FALSE(q == Quantizers{});
        }
        previous = q;
      }
      EXPECT_EQ(previous.y, 255);
    }
  }
}

// Halved chroma has fewer samples to code: at a level its steps stay at
// most those of full chroma, and luma is the same.
TEST(JxrLevel, HalvedChromaKeepsFinerChromaSteps) {
  for (int level = kFinestLossyLevel; level <= kMaxLevel; ++level) {
    const Quantizers full = QuantizersForLevel(level, SampleDepth::Byte);
    const Quantizers half = QuantizersForLevel(level, SampleDepth::Byte, ChromaSampling::Half);
    SCOPED_TRACE(testing::Message() << "level " << level);
    ASSERT_EQ(half.y, full.y);
    ASSERT_LE(half.u, full.u);
    ASSERT_LE(half.v, full.v);
  }
  EXPECT_LT(QuantizersForLevel(200, SampleDepth::Byte, ChromaSampling::Half).u,
            QuantizersForLevel(200, SampleDepth::Byte).u);
}

TEST(JxrLevel, TheFinestLossyLevelIsTheFirstWithLumaIndexTwo) {
  EXPECT_EQ(QuantizersForLevel(kFinestLossyLevel, SampleDepth::Byte).y, 2);
  EXPECT_EQ(QuantizersForLevel(kFinestLossyLevel - 1, SampleDepth::Byte).y, 1);
  EXPECT_EQ(LevelForQuality(0.999f, SampleDepth::Byte), kFinestLossyLevel);
}

// Between two luma indices the chroma indices move, so the level scale is
// finer than the index scale where indices are coarse.
TEST(JxrLevel, LevelsBetweenTwoLumaIndicesStillDiffer) {
  int distinct = 0;
  Quantizers previous{};
  for (int level = 32; level < 51; ++level) {  // luma step 2 to 3
    const Quantizers q = QuantizersForLevel(level, SampleDepth::Byte);
    distinct += !(q == previous);
    previous = q;
  }
  EXPECT_GE(distinct, 3);
}

TEST(JxrLevel, TheMappingIsLosslessAtOneAndCoarserForLowerQualities) {
  for (SampleDepth depth : {SampleDepth::Byte, SampleDepth::Short, SampleDepth::Half, SampleDepth::Float}) {
    EXPECT_EQ(LevelForQuality(1.0f, depth), 0);
    int previous = 0;
    for (int step = 99; step >= 0; --step) {
      const int level = LevelForQuality(step / 100.0f, depth);
      EXPECT_GE(level, previous) << "quality " << step / 100.0f;
      previous = level;
    }
    EXPECT_GT(previous, 0);
  }
}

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
