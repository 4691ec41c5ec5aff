// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "app/batch_run.h"

#include <gtest/gtest.h>

#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

std::vector<std::wstring> JobsOf(const DialogBatch& batch) {
  std::vector<std::wstring> jobs;
  for (const BatchJob& job : batch.Jobs()) {
    jobs.push_back(std::wstring(job.input.begin(), job.input.end()) + L" -> " +
                   std::wstring(job.output.begin(), job.output.end()));
  }
  return jobs;
}

TEST(EffectiveQuality, ZeroMeansTheDefault) {
  EXPECT_EQ(EffectiveQuality(0.0f), 0.4f);
  // Negative zero compares equal to zero and so takes the default too, while 5 and -0.3 come back
  // unchanged: the function does not clamp to a range.
  EXPECT_EQ(EffectiveQuality(-0.0f), 0.4f);
  EXPECT_EQ(EffectiveQuality(0.25f), 0.25f);
  EXPECT_EQ(EffectiveQuality(5.0f), 5.0f);
  EXPECT_EQ(EffectiveQuality(-0.3f), -0.3f);
}

TEST(DialogBatch, ConvertsOurImagesAndFailsTheOthersWithTheirReason) {
  const std::vector<std::wstring> files = {L"/a/x.tif", L"/a/y.jpg", L"/a/z.HDP", L"/a/w.tiff",
                                           L"/a/u.txt", L"/a/t.jxr", L"/a/v.bmp"};
  DialogBatch batch(files, 0.25f);
  EXPECT_EQ(JobsOf(batch), (std::vector<std::wstring>{L"/a/x.tif -> /a/x-25.hdp", L"/a/z.HDP -> /a/z.tif",
                                                      L"/a/w.tiff -> /a/w-25.hdp", L"/a/t.jxr -> /a/t.tif",
                                                      L"/a/v.bmp -> /a/v-25.hdp"}));
  for (size_t job = 0; job < batch.Jobs().size(); ++job) {
    batch.Started(job);
    batch.Finished(job, {});
  }
  // The JPEG is an image the rule has no output for: a failure, not a silent skip.
  const BatchOutcome outcome = batch.Outcome();
  EXPECT_EQ(outcome.convertible, 6);
  EXPECT_EQ(outcome.converted, 5);
  EXPECT_EQ(outcome.failed, (std::vector<FailedFile>{{L"/a/y.jpg", L"not a TIFF, BMP or HD Photo image"}}));
  EXPECT_TRUE(outcome.otherImages);
  EXPECT_FALSE(outcome.cancelled);
}

// No output may be an input of the run, nor be written by two of them; the
// same input twice writes its output twice.
TEST(DialogBatch, NeverWritesOverItsInputsNorOneOutputTwice) {
  const std::vector<std::wstring> files = {L"/a/p.hdp", L"/a/p.tif", L"/a/q.tif", L"/a/q.bmp", L"/a/q.tif"};
  DialogBatch batch(files, 0.4f);
  EXPECT_EQ(JobsOf(batch), (std::vector<std::wstring>{L"/a/p.tif -> /a/p-40.hdp", L"/a/q.tif -> /a/q-40.hdp",
                                                      L"/a/q.tif -> /a/q-40.hdp"}));
  const BatchOutcome outcome = batch.Outcome();
  EXPECT_EQ(outcome.convertible, 5);
  EXPECT_EQ(outcome.failed, (std::vector<FailedFile>{
                                {L"/a/p.hdp", L"the output would replace the input /a/p.tif"},
                                {L"/a/q.bmp", L"the output /a/q-40.hdp would be written by /a/q.tif too"}}));
}

// Dropping a folder's files again after a run: its outputs are left to the
// files that write them, neither converted in turn nor failed, and count
// down with the files before them.
TEST(DialogBatch, LeavesTheOutputsOfOtherSelectedFilesAlone) {
  const test::TempDir dir;
  for (const char* name : {"a.tif", "a-40.hdp", "b.bmp"}) test::WriteFileBytes(dir / name, {'x'});
  const std::wstring folder = Utf8ToWide(dir.path().string()) + L"/";
  const std::vector<std::wstring> files = {folder + L"a-40.hdp", folder + L"a.tif", folder + L"b.bmp"};
  DialogBatch batch(files, 0.4f);
  EXPECT_EQ(JobsOf(batch), (std::vector<std::wstring>{files[1] + L" -> " + files[0],
                                                      files[2] + L" -> " + folder + L"b-40.hdp"}));
  EXPECT_EQ(batch.Due(), std::vector<size_t>{0});
  const BatchOutcome outcome = batch.Outcome();
  EXPECT_EQ(outcome.convertible, 2);
  EXPECT_TRUE(outcome.failed.empty());
}

// Files fail in whatever order the workers end them; the box lists them in the selection's.
TEST(DialogBatch, ListsFailuresInTheSelectionsOrderWithTheConvertersWords) {
  const std::vector<std::wstring> files = {L"/a/1.tif", L"/a/2.tif", L"/a/3.tif"};
  DialogBatch batch(files, 0.4f);
  batch.Finished(2, "no such file");
  batch.Finished(1, {});
  batch.Finished(0, "the image could not be decoded or encoded in full");
  const BatchOutcome outcome = batch.Outcome();
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_EQ(outcome.failed,
            (std::vector<FailedFile>{{L"/a/1.tif", L"the image could not be decoded or encoded in full"},
                                     {L"/a/3.tif", L"no such file"}}));
  EXPECT_EQ(batch.Done(), 3);
}

TEST(DialogBatch, FilesNeverStartedMakeTheBatchCancelled) {
  const std::vector<std::wstring> files = {L"/a/1.tif", L"/a/2.tif", L"/a/3.tif"};
  DialogBatch batch(files, 0.4f);
  batch.Started(0);
  batch.Finished(0, {});
  const BatchOutcome outcome = batch.Outcome();
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.converted, 1);
  EXPECT_TRUE(outcome.failed.empty());
}

// Each entry comes due once, in the selection's order, when its file has
// started; entries that do not convert come with the entry before them.
struct CountdownCase {
  std::string name;
  std::vector<std::wstring> files;
  std::vector<size_t> startOrder;                // jobs, as the workers start them
  std::vector<size_t> dueAtStart;                // before the first start
  std::vector<std::vector<size_t>> duePerStart;  // after each start
};

class Countdown : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(Countdown, EveryEntryComesDueOnceInOrder) {
  const CountdownCase& c = GetParam();
  DialogBatch batch(c.files, 0.4f);
  EXPECT_EQ(batch.Due(), c.dueAtStart);
  std::vector<std::vector<size_t>> due;
  for (const size_t job : c.startOrder) {
    batch.Started(job);
    due.push_back(batch.Due());
  }
  EXPECT_EQ(due, c.duePerStart);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Countdown,
    ::testing::Values(
        // In order, one at a time.
        CountdownCase{"InOrder", {L"a.tif", L"b.tif", L"c.tif"}, {0, 1, 2}, {}, {{0}, {1}, {2}}},
        // A later file starting first waits for the earlier ones.
        CountdownCase{"ALaterFileFirst", {L"a.tif", L"b.tif", L"c.tif"}, {2, 0, 1}, {}, {{}, {0}, {1, 2}}},
        // Skipped files come with the one before them, or at once when they lead.
        CountdownCase{"SkippedFilesAfterALaterStart",
                      {L"x.txt", L"a.tif", L"y.txt", L"z.png", L"b.bmp", L"w.txt"},
                      {1, 0},
                      {0},
                      {{}, {1, 2, 3, 4, 5}}},
        CountdownCase{"SkippedFilesInOrder",
                      {L"x.txt", L"a.tif", L"y.txt", L"z.png", L"b.bmp", L"w.txt"},
                      {0, 1},
                      {0},
                      {{1, 2, 3}, {4, 5}}},
        // Nothing converts: every entry is due at once.
        CountdownCase{"NothingConverts", {L"x.txt", L"y.png"}, {}, {0, 1}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(DoneMessage, IsDoneAloneWithoutFailures) {
  EXPECT_EQ(DoneMessage({0, 0, {}}), L"Done");
  EXPECT_EQ(DoneMessage({7, 7, {}}), L"Done");
}

TEST(DoneMessage, ListsTheFirstTenFailuresWithTheirReasons) {
  EXPECT_EQ(DoneMessage({3, 2, {{L"/x/a.tif", L"no such file"}}}),
            L"Done\n\n1 of 3 files could not be converted:\n/x/a.tif: no such file");
  BatchOutcome many{20, 8, {}};
  std::wstring expected = L"Done\n\n12 of 20 files could not be converted:";
  std::wstring details;
  for (int i = 0; i < 12; ++i) {
    const std::wstring name = L"f" + std::to_wstring(i) + L".bmp";
    many.failed.push_back({name, L"reason " + std::to_wstring(i)});
    if (i < 10) expected += L"\n" + name + L": reason " + std::to_wstring(i);
    details += name + L": reason " + std::to_wstring(i) + L"\n";
  }
  expected += L"\nand 2 more (Show Details lists them all)";
  EXPECT_EQ(DoneMessage(many), expected);
  EXPECT_EQ(FailureDetails(many), details);
  many.failed.resize(10);
  EXPECT_EQ(FailureDetails(many), L"") << "ten fit the box";
}

TEST(DoneMessage, SaysWhereOtherImagesAreConverted) {
  EXPECT_EQ(
      DoneMessage({2, 1, {{L"/x/a.png", L"not a TIFF, BMP or HD Photo image"}}, true}),
      L"Done\n\n1 of 2 files could not be converted:\n/x/a.png: not a TIFF, BMP or HD Photo image\n\n"
      L"This window converts TIFF, BMP and HD Photo files; vexmora-convert --to converts other images.");
}

TEST(DoneMessage, ACancelledBatchSaysHowFarItGot) {
  EXPECT_EQ(DoneMessage({200, 12, {}, false, true}),
            L"Cancelled\n\n12 of 200 files were converted; the others were left as they were.");
  EXPECT_EQ(DoneMessage({200, 12, {{L"/x/a.tif", L"no such file"}}, false, true}),
            L"Cancelled\n\n12 of 200 files were converted; the others were left as they were.\n\n"
            L"1 of 200 files could not be converted:\n/x/a.tif: no such file");
}

struct NotificationCase {
  std::string name;
  BatchOutcome outcome;
  std::wstring summary;
  std::wstring body;
};

class Notification : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(Notification, SaysHowTheBatchWent) {
  const BatchNotification notification = DoneNotification(GetParam().outcome);
  EXPECT_EQ(notification.summary, GetParam().summary);
  EXPECT_EQ(notification.body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Notification,
    ::testing::Values(
        NotificationCase{"AllConverted", {200, 200, {}}, L"Conversion done", L"200 of 200 files converted"},
        NotificationCase{"OneFile", {1, 1, {}}, L"Conversion done", L"1 of 1 file converted"},
        NotificationCase{"SomeFailed",
                         {3, 1, {{L"a", L"r"}, {L"b", L"r"}}},
                         L"Conversion done",
                         L"1 of 3 files converted, 2 failed"},
        NotificationCase{
            "Cancelled", {200, 12, {}, false, true}, L"Conversion cancelled", L"12 of 200 files converted"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vexmora
