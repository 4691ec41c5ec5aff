// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "imaging/codecs/gif/gif_canvas.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace vexmora::gif;

// WICColor is 0xAARRGGBB, so red and blue are opaque and kClear is fully transparent.
constexpr WICColor kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kClear = 0;

// One animation and the frames it should split into. The frames and asStored lists run in
// parallel, one entry a frame.
struct GroupCase {
  const char* name;
  std::vector<ImagePlacement> images;
  std::vector<std::pair<size_t, size_t>> frames;  // first and last image
  // In the table this is true just for a frame made of one image that covers the whole screen and
  // lets no earlier pixels show through. Spans of several images, partial images and transparency
  // over kept pixels are false.
  std::vector<bool> asStored;
};

// {left, top, width, height, transparent, disposal, delay} on a 2x2 screen.
const GroupCase kGroupCases[] = {
    {"EachTimedImageIsAFrame",
     {{0, 0, 2, 2, -1, Disposal::None, 5}, {0, 0, 2, 2, -1, Disposal::None, 5}},
     {{0, 0}, {1, 1}},
     {true, true}},
    {"UntimedImagesJoinTheNextTimedOne",
     {{0, 0, 2, 2, -1, Disposal::None, 5},
      {1, 0, 1, 1, -1, Disposal::None, 0},
      {1, 1, 1, 1, -1, Disposal::None, 5}},
     {{0, 0}, {1, 2}},
     {true, false}},
    {"TrailingUntimedImagesCloseTheLastFrame",
     {{0, 0, 2, 2, -1, Disposal::None, 5}, {1, 0, 1, 1, -1, Disposal::None, 0}},
     {{0, 0}, {1, 1}},
     {true, false}},
    {"WithoutAnyDelayEachWholeScreenImageIsAFrame",
     {{0, 0, 2, 2, -1, Disposal::None, 0}, {0, 0, 2, 2, -1, Disposal::None, 0}},
     {{0, 0}, {1, 1}},
     {true, true}},
    {"WithoutAnyDelayTilesMakeOneFrame",
     {{0, 0, 1, 2, -1, Disposal::None, 0},
      {1, 0, 1, 2, -1, Disposal::None, 0},
      {0, 0, 2, 2, -1, Disposal::None, 0},
      {0, 0, 1, 1, -1, Disposal::None, 0}},
     {{0, 1}, {2, 3}},
     {false, false}},
    {"AZeroDelayImageUnderAWholeScreenImageIsAFrame",
     {{0, 0, 2, 2, -1, Disposal::None, 5},
      {1, 0, 1, 1, -1, Disposal::None, 0},
      {0, 0, 2, 2, -1, Disposal::None, 5}},
     {{0, 0}, {1, 1}, {2, 2}},
     {true, false, true}},
    {"AZeroDelayImageDisposedOfIsAFrame",
     {{0, 0, 2, 2, -1, Disposal::None, 5},
      {1, 0, 1, 1, -1, Disposal::Background, 0},
      {1, 1, 1, 1, -1, Disposal::None, 5}},
     {{0, 0}, {1, 1}, {2, 2}},
     {true, false, false}},
    {"APartialImageIsComposed", {{1, 1, 1, 1, -1, Disposal::None, 0}}, {{0, 0}}, {false}},
    {"AScreenClearedByBackgroundDisposalKeepsTransparencyStored",
     {{0, 0, 2, 2, -1, Disposal::Background, 5}, {0, 0, 2, 2, 3, Disposal::None, 5}},
     {{0, 0}, {1, 1}},
     {true, true}},
    {"TransparencyOverKeptPixelsIsComposed",
     {{0, 0, 2, 2, -1, Disposal::Keep, 5}, {0, 0, 2, 2, 3, Disposal::None, 5}},
     {{0, 0}, {1, 1}},
     {true, false}},
    {"OpaqueFullImagesStayStoredOverAnything",
     {{0, 0, 2, 2, -1, Disposal::Keep, 5}, {0, 0, 2, 2, -1, Disposal::None, 5}},
     {{0, 0}, {1, 1}},
     {true, true}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupFramesTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupFramesTest, GroupsAsAViewerShows) {
  const GroupCase& c = GetParam();
  const std::vector<FrameSpan> frames = GroupFrames(c.images, 2, 2);
  // Must stop the test on a mismatch, because the loop indexes the expected lists by the actual
  // frame number.
  ASSERT_EQ(frames.size(), c.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].first, c.frames[i].first) << i;
    EXPECT_EQ(frames[i].last, c.frames[i].second) << i;
    // A frame lasts as long as its last image says. In UntimedImagesJoinTheNextTimedOne the second
    // frame spans images 1 and 2 and takes the delay of 5 from image 2, not the 0 of image 1.
    EXPECT_EQ(frames[i].delay, c.images[frames[i].last].delay) << i;
    EXPECT_EQ(frames[i].asStored, c.asStored[i]) << i;
  }
}

// The case name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, GroupFramesTest, ::testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One disposal method and the screen it should leave, listed row by row: entry 1 is the pixel at
// (1, 0).
struct DisposalCase {
  const char* name;
  Disposal disposal;
  std::vector<WICColor> afterSecond;  // the screen once the second image is disposed of
};

// A red screen, then a blue 1x1 image at (1, 0), then its disposal.
const DisposalCase kDisposalCases[] = {
    {"None", Disposal::None, {kRed, kBlue, kRed, kRed}},
    {"Keep", Disposal::Keep, {kRed, kBlue, kRed, kRed}},
    {"Background", Disposal::Background, {kRed, kClear, kRed, kRed}},
    {"Previous", Disposal::Previous, {kRed, kRed, kRed, kRed}},
};

void PrintTo(const DisposalCase& c, std::ostream* os) { *os << c.name; }

class CanvasDisposalTest : public ::testing::TestWithParam<DisposalCase> {};

// Follows the order a viewer uses: draw an image, look at the screen, then dispose of that image
// before drawing the next. Previous depends on this order, as the pixels it restores are those
// from before the image was drawn.
TEST_P(CanvasDisposalTest, LeavesTheScreenAsItSays) {
  const DisposalCase& c = GetParam();
  Canvas canvas;
  ASSERT_EQ(canvas.Reset(2, 2), S_OK);
  // Index 0 is red and index 1 blue, so the zeros fill the screen with red and the single 1 draws
  // the blue dot.
  const std::vector<WICColor> colors{kRed, kBlue};
  // A transparent index of -1 means the image has none, so index 0 is drawn as a colour here.
  const ImagePlacement fill{0, 0, 2, 2, -1, Disposal::Keep, 5};
  const BYTE zeros[4] = {0, 0, 0, 0};
  ASSERT_EQ(canvas.Draw(fill, zeros, colors), S_OK);
  // Keep leaves the red in place, giving the second image something to cover, clear or restore.
  canvas.Dispose(fill);
  const ImagePlacement dot{1, 0, 1, 1, -1, c.disposal, 5};
  const BYTE one[1] = {1};
  ASSERT_EQ(canvas.Draw(dot, one, colors), S_OK);
  // Before disposal the screen is the same for every method, so a difference after the next call
  // comes from Dispose alone.
  EXPECT_EQ(canvas.pixels(), (std::vector<WICColor>{kRed, kBlue, kRed, kRed}));
  canvas.Dispose(dot);
  EXPECT_EQ(canvas.pixels(), c.afterSecond);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasDisposalTest, ::testing::ValuesIn(kDisposalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CanvasTest, ClipsToTheScreenAndKeepsWhatTransparentPixelsCover) {
  Canvas canvas;
  ASSERT_EQ(canvas.Reset(2, 2), S_OK);
  // 2x2 at (1, 1): only its top-left pixel lies on the screen; index 2 is
  // beyond the table and so opaque black.
  const BYTE indices[4] = {2, 0, 0, 0};
  ASSERT_EQ(canvas.Draw({1, 1, 2, 2, -1, Disposal::None, 0}, indices, {kRed, kBlue}), S_OK);
  EXPECT_EQ(canvas.pixels(), (std::vector<WICColor>{kClear, kClear, kClear, 0xFF000000}));
  const BYTE over[4] = {1, 0, 0, 0};
  // Index 0 is now transparent, so only the first pixel, index 1, is drawn in blue. The other
  // three keep what they had, including the black pixel from the first image, because the canvas
  // is not reset in between.
  ASSERT_EQ(canvas.Draw({0, 0, 2, 2, 0, Disposal::None, 0}, over, {kRed, kBlue}), S_OK);
  EXPECT_EQ(canvas.pixels(), (std::vector<WICColor>{kBlue, kClear, kClear, 0xFF000000}));
}

// An image placed off the screen (a fuzzer found one right of it) is
// neither drawn nor cleared, and nothing outside the screen is touched.
TEST(CanvasTest, AnImageOffTheScreenIsNeitherDrawnNorCleared) {
  Canvas canvas;
  ASSERT_EQ(canvas.Reset(2, 2), S_OK);
  const BYTE zeros[4] = {0, 0, 0, 0};
  // A red screen makes both kinds of stray change visible: a wrong draw would leave blue, a wrong
  // disposal clear pixels.
  const ImagePlacement fill{0, 0, 2, 2, -1, Disposal::Keep, 5};
  ASSERT_EQ(canvas.Draw(fill, zeros, {kRed}), S_OK);
  // One image lies right of the 2x2 screen and one below it, so each axis is tested alone.
  // Background disposal is used because it would clear the image's area.
  for (const ImagePlacement& off : {ImagePlacement{5, 0, 2, 2, -1, Disposal::Background, 5},
                                    ImagePlacement{0, 7, 2, 2, -1, Disposal::Background, 5}}) {
    // Drawing off the screen is not an error: it succeeds and changes nothing, so both images can
    // share one canvas.
    ASSERT_EQ(canvas.Draw(off, zeros, {kBlue}), S_OK);
    canvas.Dispose(off);
    EXPECT_EQ(canvas.pixels(), (std::vector<WICColor>{kRed, kRed, kRed, kRed}));
  }
}

}  // namespace
