// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Damaged HD Photo files end in a result, never in a crash of this
// process: libjxr crashes on many of them, inside the helper.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <random>

#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codecs/jxr/helper/jxr_decode_client.h"
#include "imaging/codecs/jxr/jxr_codec.h"
#include "tests/imaging/codecs/jxr/jxr_reference.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

constexpr const char* kSources[] = {"jxr/BF-1scene-nozstack-compression50pct.jxr", "jxr/tile16.jxr",
                                    "jxr/glencoe-blue.jxr", "jxr/Format_RGB555.jxr"};

// Copies with 1 to 16 bytes overwritten anywhere, and cut at any length.
std::vector<std::vector<uint8_t>> DamagedCopies(const std::vector<uint8_t>& good, std::mt19937& random,
                                                int flipped, int truncated) {
  std::vector<std::vector<uint8_t>> copies;
  std::uniform_int_distribution<size_t> position(0, good.size() - 1);
  std::uniform_int_distribution<int> count(1, 16), value(0, 255);
  for (int i = 0; i < flipped; ++i) {
    std::vector<uint8_t> copy = good;
    for (int n = count(random); n > 0; --n) copy[position(random)] = static_cast<uint8_t>(value(random));
    copies.push_back(std::move(copy));
  }
  for (int i = 0; i < truncated; ++i) copies.emplace_back(good.begin(), good.begin() + position(random));
  return copies;
}

TEST(JxrDamage, EveryDamagedCopyEndsInSuccessOrAFailureCode) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  std::mt19937 random(20261218);
  int succeeded = 0, failed = 0;
  for (const char* source : kSources) {
    for (const auto& copy : DamagedCopies(ReadFileBytes(CorpusDir() / source), random, 80, 25)) {
      std::vector<Image> frames;
      const HRESULT hr = DecodeImages(CreateJxrDecoder, copy, &frames, 16);
      if (SUCCEEDED(hr)) {
        ++succeeded;
        ASSERT_EQ(frames.size(), 1u);
      } else {
        ++failed;
      }
    }
  }
  EXPECT_EQ(succeeded + failed, 4 * 105);
  EXPECT_GT(failed, 0);
  EXPECT_GT(succeeded, 0);
  // Every helper was reaped, once those waiting for another file are ended.
  EndIdleHelpers();
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A turned image is held whole in the helper: one beyond the memory budget
// is refused as too large when its frame is asked for, before any helper.
TEST(JxrDecoder, ATurnedImageBeyondTheBudgetIsRefusedAtItsFrame) {
  if (CorpusDir().empty()) GTEST_SKIP() << "no shared corpus";
  const std::vector<uint8_t> turned = ReadFileBytes(CorpusDir() / "jxr/orientation6.jxr");
  ComPtr<IWICBitmapFrameDecode> frame;
  ASSERT_EQ(OpenJxrFrame(turned, &frame), S_OK);
  UINT width = 0, height = 0;
  frame->GetSize(&width, &height);
  frame.reset();
  ScopedLimits limits(WithMemoryBudget(uint64_t{width} * height));
  EXPECT_EQ(OpenJxrFrame(turned, &frame), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
}

}  // namespace
}  // namespace vexmora::test
