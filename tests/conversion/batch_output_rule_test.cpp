// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/batch_output_rule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs a table of small batches against BatchOutputRule, with real files, hard links and symlinks
// in a scratch folder. Each case places its files, names its inputs to the rule, then claims
// outputs in order and compares the refusal text of each claim. All inputs go in before the first
// claim, so an output can be refused for an input that comes later in the run. The claims of a
// case share one rule, so a row can clash with a row above it.
struct ClaimRow {
  const char* input;
  const char* output;
  const char* refusal;  // empty when the input may write the output
};

struct RuleCase {
  const char* name;
  // Makes the run's files in the scratch folder, the current one.
  std::function<void()> place;
  std::vector<const char*> inputs;
  // Claimed from top to bottom; an input needs no row of its own, as b.hdp in the hard link case
  // shows.
  std::vector<ClaimRow> claims;
};

void Touch(const fs::path& path) { test::WriteFileBytes(path, {'x'}); }

class OutputRule : public ::testing::TestWithParam<RuleCase> {
 protected:
  void SetUp() override {
    // Kept before the change of folder, so that TearDown can go back to it.
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  // Runs before the members are destroyed, so the process has left the scratch folder by the time
  // dir_ goes.
  void TearDown() override { fs::current_path(previous_); }

 private:
  TempDir dir_;
  fs::path previous_;
};

TEST_P(OutputRule, GivesEachOutputOnceAndNeverAnInput) {
  // Needs SetUp to have changed the folder, since the cases use relative names.
  GetParam().place();
  BatchOutputRule rule;
  for (const char* input : GetParam().inputs) rule.AddInput(input);
  for (const ClaimRow& claim : GetParam().claims) {
    SCOPED_TRACE(std::string(claim.input) + " -> " + claim.output);
    EXPECT_EQ(rule.Claim(claim.input, claim.output), claim.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputRule,
    ::testing::Values(
        RuleCase{"AnOutputThatIsAnotherInput",
                 [] {
                   Touch("photo.hdp");
                   Touch("photo.tif");
                 },
                 {"photo.hdp", "photo.tif"},
                 {{"photo.hdp", "photo.tif", "the output would replace the input photo.tif"},
                  {"photo.tif", "photo-40.hdp", ""}}},
        RuleCase{"AnInputLaterInTheRunCounts",
                 [] {
                   Touch("a.tif");
                   Touch("a-40.hdp");
                 },
                 {"a.tif", "a-40.hdp"},
                 {{"a.tif", "a-40.hdp", "the output would replace the input a-40.hdp"},
                  {"a-40.hdp", "a-40.tif", ""}}},
        RuleCase{"AnOutputThatIsItsOwnInputInAnySpelling",
                 [] { Touch("a.tif"); },
                 {"a.tif"},
                 {{"a.tif", "./a.tif", "the output would replace the input"}}},
        RuleCase{"TwoInputsOneOutput",
                 [] {
                   Touch("a.tif");
                   Touch("a.bmp");
                 },
                 {"a.tif", "a.bmp"},
                 {{"a.tif", "a-40.hdp", ""},
                  {"a.bmp", "a-40.hdp", "the output a-40.hdp would be written by a.tif too"}}},
        RuleCase{"TwoInputsOneOutputSpelledApart",
                 [] {
                   // The folder has to exist for sub/../a.bmp to open. The output a-40.hdp does
                   // not exist yet, so its two spellings can only be matched as paths.
                   fs::create_directory("sub");
                   Touch("a.tif");
                   Touch("a.bmp");
                 },
                 {"a.tif", "sub/../a.bmp"},
                 {{"a.tif", "a-40.hdp", ""},
                  {"sub/../a.bmp", "./sub/../a-40.hdp",
                   "the output ./sub/../a-40.hdp would be written by a.tif too"}}},
        RuleCase{"TwoInputsOneExistingOutput",
                 [] {
                   Touch("a.tif");
                   Touch("a.bmp");
                   // The output is there beforehand but is no input, so the first claim may
                   // replace it and only the second is refused.
                   Touch("a-40.hdp");
                 },
                 {"a.tif", "a.bmp"},
                 {{"a.tif", "a-40.hdp", ""},
                  {"a.bmp", "./a-40.hdp", "the output ./a-40.hdp would be written by a.tif too"}}},
        RuleCase{"TheSameInputNamedTwice",
                 [] { Touch("a.tif"); },
                 {"a.tif", "./a.tif"},
                 {{"a.tif", "a-40.hdp", ""}, {"./a.tif", "./a-40.hdp", ""}}},
        RuleCase{"AnOutputHardLinkedToAnInput",
                 [] {
                   Touch("a.tif");
                   Touch("b.hdp");
                   // Two names for one file: a-40.hdp is not in the list of inputs, yet writing to
                   // it counts as replacing b.hdp, and the refusal gives the input's name.
                   fs::create_hard_link("b.hdp", "a-40.hdp");
                 },
                 {"a.tif", "b.hdp"},
                 {{"a.tif", "a-40.hdp", "the output would replace the input b.hdp"}}},
        RuleCase{"AnInputThatLinksToAnotherOutput",
                 [] {
                   Touch("a.tif");
                   Touch("a-40.hdp");
                   // Reading b.hdp reads a-40.hdp, so writing that output would change what a
                   // later input holds.
                   fs::create_symlink("a-40.hdp", "b.hdp");
                 },
                 {"a.tif", "b.hdp"},
                 {{"a.tif", "a-40.hdp", "the output would replace the input b.hdp"}}},
        // Writing replaces the link as a name: the input it points at stays.
        RuleCase{"AnOutputThatLinksToAnInput",
                 [] {
                   Touch("a.tif");
                   Touch("b.bmp");
                   fs::create_symlink("b.bmp", "a-40.hdp");
                 },
                 {"a.tif", "b.bmp"},
                 {{"a.tif", "a-40.hdp", ""}}},
        RuleCase{"FilesNotThereYetAreToldApartByName",
                 [] {},
                 {"/no/such/x.hdp", "/no/such/x.tif"},
                 {{"/no/such/x.hdp", "/no/such/x.tif", "the output would replace the input /no/such/x.tif"},
                  {"/no/such/x.tif", "/no/such/x-40.hdp", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexmora
