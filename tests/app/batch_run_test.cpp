// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/batch_run.h"

#include <gtest/gtest.h>

#include <set>

#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

// Records the batch's steps; the inputs named in fail do not convert.
class RecordingSteps : public BatchSteps {
 public:
  void ShowProgress(const std::wstring& input, int remaining) override {
    log.push_back(L"show " + input + L" " + std::to_wstring(remaining));
  }
  bool Convert(const std::wstring& input, const std::wstring& output, float quality) override {
    log.push_back(L"convert " + input + L" -> " + output + L" at " + std::to_wstring(quality));
    return !fail.contains(input);
  }
  std::vector<std::wstring> log;
  std::set<std::wstring> fail;
};

TEST(EffectiveQuality, ZeroMeansTheDefault) {
  EXPECT_EQ(EffectiveQuality(0.0f), 0.4f);
  EXPECT_EQ(EffectiveQuality(-0.0f), 0.4f);
  EXPECT_EQ(EffectiveQuality(0.25f), 0.25f);
  EXPECT_EQ(EffectiveQuality(5.0f), 5.0f);
  EXPECT_EQ(EffectiveQuality(-0.3f), -0.3f);
}

TEST(RunBatch, ShowsEveryFileConvertsOurImagesAndFailsTheOthers) {
  RecordingSteps steps;
  const std::vector<std::wstring> files = {L"/a/x.tif", L"/a/y.jpg", L"/a/z.HDP", L"/a/w.tiff",
                                           L"/a/u.txt", L"/a/t.jxr", L"/a/v.bmp"};
  const BatchOutcome outcome = RunBatch(files, 0.25f, steps);
  EXPECT_EQ(steps.log,
            (std::vector<std::wstring>{L"show /a/x.tif 7", L"convert /a/x.tif -> /a/x-25.hdp at 0.250000",
                                       L"show /a/y.jpg 6", L"show /a/z.HDP 5",
                                       L"convert /a/z.HDP -> /a/z.tif at 0.250000", L"show /a/w.tiff 4",
                                       L"convert /a/w.tiff -> /a/w-25.hdp at 0.250000", L"show /a/u.txt 3",
                                       L"show /a/t.jxr 2", L"convert /a/t.jxr -> /a/t.tif at 0.250000",
                                       L"show /a/v.bmp 1", L"convert /a/v.bmp -> /a/v-25.hdp at 0.250000"}));
  // The JPEG is an image the rule has no output for: a failure, not a silent skip.
  EXPECT_EQ(outcome.convertible, 6);
  EXPECT_EQ(outcome.failed, std::vector<std::wstring>{L"/a/y.jpg"});
  EXPECT_TRUE(outcome.otherImages);
}

TEST(RunBatch, ListsTheFilesThatFailedInOrder) {
  RecordingSteps steps;
  steps.fail = {L"b.bmp", L"a.tif"};
  const BatchOutcome outcome =
      RunBatch(std::vector<std::wstring>{L"a.tif", L"b.bmp", L"c.hdp", L"a.tif"}, 0.4f, steps);
  EXPECT_EQ(outcome.convertible, 4);
  EXPECT_EQ(outcome.failed, (std::vector<std::wstring>{L"a.tif", L"b.bmp", L"a.tif"}));
  EXPECT_FALSE(outcome.otherImages);
}

// No output may be an input of the run, nor be written by two of them.
TEST(RunBatch, NeverWritesOverItsInputsNorOneOutputTwice) {
  RecordingSteps steps;
  const std::vector<std::wstring> files = {L"/a/p.hdp", L"/a/p.tif", L"/a/q.tif", L"/a/q.bmp", L"/a/q.tif"};
  const BatchOutcome outcome = RunBatch(files, 0.4f, steps);
  EXPECT_EQ(steps.log,
            (std::vector<std::wstring>{L"show /a/p.hdp 5", L"show /a/p.tif 4",
                                       L"convert /a/p.tif -> /a/p-40.hdp at 0.400000", L"show /a/q.tif 3",
                                       L"convert /a/q.tif -> /a/q-40.hdp at 0.400000", L"show /a/q.bmp 2",
                                       L"show /a/q.tif 1", L"convert /a/q.tif -> /a/q-40.hdp at 0.400000"}));
  EXPECT_EQ(outcome.convertible, 5);
  EXPECT_EQ(outcome.failed, (std::vector<std::wstring>{L"/a/p.hdp", L"/a/q.bmp"}));
}

// Dropping a folder's files again after a run: its outputs are left to the
// files that write them, neither converted in turn nor failed.
TEST(RunBatch, LeavesTheOutputsOfOtherSelectedFilesAlone) {
  const test::TempDir dir;
  for (const char* name : {"a.tif", "a-40.hdp", "b.bmp"}) test::WriteFileBytes(dir / name, {'x'});
  const std::wstring folder = Utf8ToWide(dir.path().string()) + L"/";
  RecordingSteps steps;
  const std::vector<std::wstring> files = {folder + L"a-40.hdp", folder + L"a.tif", folder + L"b.bmp"};
  const BatchOutcome outcome = RunBatch(files, 0.4f, steps);
  EXPECT_EQ(steps.log,
            (std::vector<std::wstring>{L"show " + files[0] + L" 3", L"show " + files[1] + L" 2",
                                       L"convert " + files[1] + L" -> " + files[0] + L" at 0.400000",
                                       L"show " + files[2] + L" 1",
                                       L"convert " + files[2] + L" -> " + folder + L"b-40.hdp at 0.400000"}));
  EXPECT_EQ(outcome.convertible, 2);
  EXPECT_TRUE(outcome.failed.empty());
}

TEST(RunBatch, AnEmptySelectionDoesNothing) {
  RecordingSteps steps;
  const BatchOutcome outcome = RunBatch({}, 0.4f, steps);
  EXPECT_TRUE(steps.log.empty());
  EXPECT_EQ(outcome.convertible, 0);
}

TEST(DoneMessage, IsDoneAloneWithoutFailures) {
  EXPECT_EQ(DoneMessage({0, {}}), L"Done");
  EXPECT_EQ(DoneMessage({7, {}}), L"Done");
}

TEST(DoneMessage, CountsTheFailuresAndListsTheFirstTen) {
  EXPECT_EQ(DoneMessage({3, {L"/x/a.tif"}}), L"Done\n\n1 of 3 files could not be converted:\n/x/a.tif");
  BatchOutcome many{20, {}};
  std::wstring expected = L"Done\n\n12 of 20 files could not be converted:";
  for (int i = 0; i < 12; ++i) {
    many.failed.push_back(L"f" + std::to_wstring(i) + L".bmp");
    if (i < 10) expected += L"\nf" + std::to_wstring(i) + L".bmp";
  }
  EXPECT_EQ(DoneMessage(many), expected);
}

TEST(DoneMessage, SaysWhereOtherImagesAreConverted) {
  EXPECT_EQ(
      DoneMessage({2, {L"/x/a.png"}, true}),
      L"Done\n\n1 of 2 files could not be converted:\n/x/a.png\n\n"
      L"This window converts TIFF, BMP and HD Photo files; vexmora-convert --to converts other images.");
}

}  // namespace
}  // namespace vexmora
