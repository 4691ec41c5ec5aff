// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The thumbnail's size and the area average that makes it.

#include "thumbnailer/box_reduction.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vexmora::thumbnail {
namespace {

struct FitCase {
  Size image;
  UINT size;
  Size fitted;
};

TEST(FitWithin, KeepsProportionsAndNeverEnlarges) {
  const FitCase cases[] = {
      {{8000, 6000}, 256, {256, 192}}, {{6000, 8000}, 256, {192, 256}}, {{100, 50}, 256, {100, 50}},
      {{256, 256}, 256, {256, 256}},   {{10000, 3}, 128, {128, 1}},     {{3, 10000}, 128, {1, 128}},
      {{1001, 667}, 100, {100, 67}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.width) + "x" + std::to_string(c.image.height));
    EXPECT_EQ(FitWithin(c.image, c.size), c.fitted);
  }
}

// Reduces rows of pixels whose four bytes all hold value(x, y).
std::vector<BYTE> Reduce(Size source, Size target, BYTE (*value)(UINT, UINT)) {
  BoxReduction reduction(source, target);
  std::vector<BYTE> row(source.width * 4);
  for (UINT y = 0; y < source.height; ++y) {
    for (UINT x = 0; x < source.width; ++x) std::fill_n(&row[x * 4], 4, value(x, y));
    reduction.AddRow(row.data());
  }
  std::vector<BYTE> firstChannel;
  for (size_t i = 0; i < reduction.Pixels().size(); i += 4) firstChannel.push_back(reduction.Pixels()[i]);
  return firstChannel;
}

TEST(BoxReduction, EachPixelIsTheRoundedMeanOfTheAreaItCovers) {
  // 4 x 2 into 2 x 1: blocks of 2 x 2.
  EXPECT_EQ(Reduce({4, 2}, {2, 1}, [](UINT x, UINT y) { return BYTE(x * 10 + y * 100); }),
            (std::vector<BYTE>{55, 75}));
  // 3 x 3 into 2 x 2: each covers 1.5 x 1.5 pixels, the middle row and
  // column by halves; the top left is (0 + 1/2 + 3/2 + 4/4) / 2.25, rounded.
  EXPECT_EQ(Reduce({3, 3}, {2, 2}, [](UINT x, UINT y) { return BYTE(x + 3 * y); }),
            (std::vector<BYTE>{1, 3, 5, 7}));
  // 5 x 1 into 2 x 1: 2.5 pixels each, the middle one split.
  EXPECT_EQ(Reduce({5, 1}, {2, 1}, [](UINT x, UINT) { return BYTE(x * 40); }),
            (std::vector<BYTE>{32, 128}));  // (0 + 40 + 80 / 2) / 2.5, (80 / 2 + 120 + 160) / 2.5
  // An image that fits is copied as it is.
  EXPECT_EQ(Reduce({2, 2}, {2, 2}, [](UINT x, UINT y) { return BYTE(x + 2 * y); }),
            (std::vector<BYTE>{0, 1, 2, 3}));
}

TEST(BoxReduction, AFlatImageStaysFlatAtEverySize) {
  for (const auto& [source, target] : {std::pair<Size, Size>{{1000, 7}, {33, 1}}, {{17, 500}, {1, 16}}}) {
    const std::vector<BYTE> pixels = Reduce(source, target, [](UINT, UINT) { return BYTE(201); });
    ASSERT_EQ(pixels.size(), size_t{target.width} * target.height);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 201), static_cast<long>(pixels.size()));
  }
}

// Stripes a pixel wide, reduced by less than two: with whole pixels per
// output pixel, blocks of one pixel would show a stripe at full contrast.
TEST(BoxReduction, FineDetailReducedByLessThanTwoIsAveragedNotSampled) {
  const std::vector<BYTE> across = Reduce({500, 1}, {256, 1}, [](UINT x, UINT) { return BYTE(x % 2 * 255); });
  const std::vector<BYTE> down = Reduce({1, 375}, {1, 192}, [](UINT, UINT y) { return BYTE(y % 2 * 255); });
  for (const std::vector<BYTE>& pixels : {across, down}) {
    ASSERT_FALSE(pixels.empty());
    for (const BYTE value : pixels) {
      // Each covers 1.95 stripes: the mean is 124.4 to 130.6.
      EXPECT_GE(value, 124);
      EXPECT_LE(value, 131);
    }
  }
}

}  // namespace
}  // namespace vexmora::thumbnail
