// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

#include "conversion/outputs_among_inputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conversion/same_pixels.h"
#include "imaging/io/utf8.h"
#include "tests/support/test_support.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;
using test::CorpusDir;
using test::TempDir;

// Checks which files of a run are the outputs of others in it, and the pixel comparison that tells
// a converted copy from an original of the same name. The table's cases place files in a scratch
// folder made current, hand the input and output pairs to OutputsAmongInputs and compare its whole
// answer. The second fixture gives SamePixels full paths and leaves the current folder alone. Both
// skip when the shared corpus is absent.
constexpr const char* kTiff = "tiff/rgb-3c-8b.tiff";
constexpr const char* kHdPhoto = "jxr/testcard_rgb8.jxr";
constexpr const char* kBmp = "bmp/rgb24.bmp";

void Touch(const fs::path& path) { test::WriteFileBytes(path, {'x'}); }
// A bare name such as photo.hdp has an empty parent path, so it is made absolute first to give a
// folder that can be created.
void Place(const char* corpusFile, const fs::path& name) {
  fs::create_directories(fs::absolute(name).parent_path());
  fs::copy_file(CorpusDir() / corpusFile, name, fs::copy_options::overwrite_existing);
}

struct AmongCase {
  const char* name;
  // Makes the run's files in the scratch folder, the current one.
  std::function<void()> place;
  // Each is the input, then its output; an empty output means that the file writes none.
  std::vector<RunFile> files;
  // One entry for each file, in the same order: the index of the file that writes it, or nullopt.
  // With {1, nullopt}, file 0 is written by file 1 and nothing writes file 1.
  std::vector<std::optional<size_t>> outputOf;
};

class OutputsAmongInputsTest : public ::testing::TestWithParam<AmongCase> {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too, and previous_ is then still empty: there is no
    // folder to go back to.
    if (!previous_.empty()) fs::current_path(previous_);
  }

 private:
  TempDir dir_;
  fs::path previous_;
};

TEST_P(OutputsAmongInputsTest, FindsTheFilesThatOthersWrite) {
  GetParam().place();
  EXPECT_EQ(OutputsAmongInputs(GetParam().files), GetParam().outputOf);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputsAmongInputsTest,
    ::testing::Values(
        AmongCase{"AQualityNamedOutputBesideItsInput",
                  [] {
                    // One byte is no image, so the match of a-40.hdp has to come from its name and
                    // not from its pixels.
                    Touch("a.tif");
                    Touch("a-40.hdp");
                  },
                  {{"a-40.hdp", "a-40.tif"}, {"a.tif", "a-40.hdp"}},
                  {1, std::nullopt}},
        AmongCase{"AnOutputSpelledOtherwise",
                  [] {
                    // Must exist for ./sub/../a-40.hdp to lead to the file in the scratch folder.
                    fs::create_directory("sub");
                    Touch("a.tif");
                    Touch("a-40.hdp");
                  },
                  {{"a.tif", "./sub/../a-40.hdp"}, {"a-40.hdp", "a-40.tif"}},
                  {std::nullopt, 0}},
        AmongCase{"AnOutputInAnotherFolder",
                  [] {
                    Touch("a.tif");
                    fs::create_directory("out");
                    Touch("out/a-40.hdp");
                  },
                  {{"a.tif", "out/a-40.hdp"}, {"out/a-40.hdp", "out/a-40.tif"}},
                  {std::nullopt, 0}},
        AmongCase{"NotAnOutputAtAnotherQuality",
                  [] {
                    // a.tif would write a-50.hdp in this run, so the a-40.hdp beside it is a plain
                    // input.
                    Touch("a.tif");
                    Touch("a-40.hdp");
                  },
                  {{"a.tif", "a-50.hdp"}, {"a-40.hdp", "a-40.tif"}},
                  {std::nullopt, std::nullopt}},
        // Refusing a file that would be its own output is the output rule's job.
        AmongCase{"AFileIsNotItsOwnOutput", [] { Touch("a.png"); }, {{"a.png", "./a.png"}}, {std::nullopt}},
        AmongCase{"TheSameFileNamedTwice",
                  [] { Touch("a.tif"); },
                  {{"a.tif", "a-40.hdp"}, {"./a.tif", "./a-40.hdp"}},
                  {std::nullopt, std::nullopt}},
        AmongCase{"AnOriginalBesideAnHdPhotoOfItsName",
                  [] {
                    // photo.hdp would write photo.tif, but the two hold different images, so
                    // photo.tif counts as an original and gets no writer.
                    Place(kHdPhoto, "photo.hdp");
                    Place(kTiff, "photo.tif");
                  },
                  {{"photo.hdp", "photo.tif"}, {"photo.tif", "photo-40.hdp"}},
                  {std::nullopt, std::nullopt}},
        AmongCase{"AFileWithTheSamePixelsIsTheOutput",
                  [] {
                    // The same BMP goes under both names, so the pixels agree and photo.png counts
                    // as written by file 0. That it also names itself as its output does not
                    // matter.
                    Place(kBmp, "photo.bmp");
                    Place(kBmp, "photo.png");
                  },
                  {{"photo.bmp", "photo.png"}, {"photo.png", "photo.png"}},
                  {std::nullopt, 0}},
        AmongCase{"UnreadableFilesAreNeverTakenForOutputs",
                  [] {
                    // Both files hold the same byte, yet equal bytes that cannot be decoded do not
                    // make equal pixels.
                    Touch("photo.hdp");
                    Touch("photo.tif");
                  },
                  {{"photo.hdp", "photo.tif"}, {"photo.tif", "photo-40.hdp"}},
                  {std::nullopt, std::nullopt}},
        AmongCase{"FilesWithoutOutputs",
                  [] { Touch("notes.txt"); },
                  {{"notes.txt", ""}, {"a.tif", ""}},
                  {std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

class SamePixelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty()) GTEST_SKIP() << "the shared corpus is absent";
  }
  // SamePixels takes wide paths, so the scratch path is widened here.
  std::wstring Path(const char* name) const { return Utf8ToWide((dir_ / name).string()); }
  void PlaceAs(const char* corpusFile, const char* name) const { Place(corpusFile, dir_ / name); }

  TempDir dir_;
};

TEST_F(SamePixelsTest, TellsACopyFromAnotherImageAndFromABrokenOne) {
  PlaceAs(kTiff, "a.tif");
  PlaceAs(kTiff, "copy.tif");
  PlaceAs(kHdPhoto, "other.hdp");
  std::vector<uint8_t> bytes = test::ReadFileBytes(dir_ / "a.tif");
  // Half the file keeps its beginning but loses data, so it cannot pass for the whole image.
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(dir_ / "half.tif", bytes);
  EXPECT_TRUE(SamePixels(Path("a.tif"), Path("copy.tif")));
  EXPECT_FALSE(SamePixels(Path("a.tif"), Path("other.hdp")));
  // The same pair the other way round: the answer must not depend on which file comes first.
  EXPECT_FALSE(SamePixels(Path("other.hdp"), Path("a.tif")));
  EXPECT_FALSE(SamePixels(Path("a.tif"), Path("half.tif")));
  // A file that is not there gives false, not an error.
  EXPECT_FALSE(SamePixels(Path("a.tif"), Path("missing.tif")));
}

}  // namespace
}  // namespace vexmora
