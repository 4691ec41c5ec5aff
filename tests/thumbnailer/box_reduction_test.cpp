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

TEST(BoxReduction, EachPixelIsTheRoundedMeanOfItsBlock) {
  // 4 x 2 into 2 x 1: blocks of 2 x 2.
  EXPECT_EQ(Reduce({4, 2}, {2, 1}, [](UINT x, UINT y) { return BYTE(x * 10 + y * 100); }),
            (std::vector<BYTE>{55, 75}));
  // 3 x 3 into 2 x 2: blocks of 2 and 1 columns, 2 and 1 rows.
  EXPECT_EQ(Reduce({3, 3}, {2, 2}, [](UINT x, UINT y) { return BYTE(x + 3 * y); }),
            (std::vector<BYTE>{2, 4, 7, 8}));  // (0+1+3+4)/4, (2+5)/2, (6+7)/2, 8, rounded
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

}  // namespace
}  // namespace vexmora::thumbnail
