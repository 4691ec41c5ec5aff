// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// JPEG XL files read through vexmora-jxl-decode: the pixels and the header
// are those libjxl gives in this process; a file whose frames want more
// memory than the budget is refused as too large (the fuzzer's two files
// that make libjxl allocate hundreds of megabytes outside its memory
// manager); whatever a helper does wrong is a failure code and ends it; a
// helper serves file after file, also after one libjxl refuses, and one
// that ended while it waited is replaced.

#include "imaging/codecs/jxl/helper/jxl_decode_client.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "imaging/codec_kit/helper/idle_helpers.h"
#include "imaging/codecs/jxl/jxl_codec.h"
#include "imaging/codecs/jxl/jxl_reader.h"
#include "imaging/pixels/pixel_formats.h"
#include "tests/support/codec_harness.h"
#include "tests/support/test_support.h"

namespace vexmora::test {
namespace {

namespace fs = std::filesystem;
using jxl::GetJxlHelperSettings;
using jxl::JxlHeader;
using jxl::JxlHelperSettings;
using jxl::SetJxlHelperSettings;

const fs::path kReproducers = fs::path(VEXMORA_SOURCE_DIR) / "fuzz/corpus/jxl-reproducers";
// 32 x 32 images whose frames make libjxl 0.7 ask malloc for 39 MB and for
// 600 MB before it finds them cut short.
const fs::path kAsks39Mb =
    kReproducers / "libjxl-allocates-39-mb-outside-its-memory-manager-for-a-32x32-image.jxl";
const fs::path kAsks600Mb =
    kReproducers / "libjxl-allocates-600-mb-outside-its-memory-manager-for-a-32x32-image.jxl";
const fs::path kTestData = "/usr/share/libjxl-testdata/jxl";
constexpr HRESULT kTimedOut = HresultFromWin32(1460);

// The processes this one has started and not reaped.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// A pattern with some noise in it; float samples within [0, 1).
Image Patterned(const GUID& format, UINT width, UINT height) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = format;
  image.pixels.resize(size_t{image.stride()} * height);
  const bool floats = FindPixelFormat(format)->bitsPerChannel == 32;
  uint32_t noise = 7;
  for (size_t i = 0; i < image.pixels.size(); i += floats ? 4 : 1) {
    noise = noise * 1103515245 + 12345;
    const uint32_t value = static_cast<uint32_t>(i / 3 % 251) + (noise >> 28);
    if (floats) {
      const float sample = static_cast<float>(value % 256) / 256.0f;
      std::memcpy(&image.pixels[i], &sample, 4);
    } else {
      image.pixels[i] = static_cast<BYTE>(value);
    }
  }
  return image;
}

std::vector<uint8_t> Encoded(const GUID& format, UINT width, UINT height, bool lossless) {
  std::vector<uint8_t> bytes;
  const Image image = Patterned(format, width, height);
  EncodeSettings settings;
  if (lossless) settings.options.push_back(BoolOption(L"Lossless", true));
  EXPECT_EQ(EncodeImages(CreateJxlEncoder, {image}, settings, &bytes), S_OK);
  return bytes;
}

class JxlHelper : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetJxlHelperSettings(); }
  void TearDown() override {
    SetJxlHelperSettings(saved_);
    // Every helper was reaped.
    EndIdleHelpers();
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }

  // A stand-in helper: a shell script.
  void UseScript(const std::string& body, int timeoutMs = 30000) {
    const fs::path path = dir_ / "helper.sh";
    WriteFileBytes(path, std::vector<uint8_t>(body.begin(), body.end()));
    chmod(path.c_str(), 0700);
    JxlHelperSettings settings = saved_;
    settings.program = path.string();
    settings.timeoutMs = timeoutMs;
    SetJxlHelperSettings(settings);
  }

  HRESULT Open(std::vector<uint8_t> bytes) {
    ComPtr<IWICBitmapDecoder> decoder;
    return OpenDecoder(CreateJxlDecoder, std::move(bytes), &decoder);
  }

  JxlHelperSettings saved_;
  TempDir dir_;
};

// What the reader gives in this process, as the decoder read it before
// there was a helper.
HRESULT ReadInProcess(std::vector<uint8_t> bytes, JxlHeader* header, Image* image) {
  jxl::JxlReader reader(0);
  if (HRESULT hr = reader.Open(std::move(bytes), header); FAILED(hr)) return hr;
  const PixelFormatInfo* format = FindPixelFormat(header->format);
  image->width = header->width;
  image->height = header->height;
  image->format = header->format;
  image->pixels.resize(size_t{image->stride()} * header->height);
  if (RowBytes(*format, header->width) != image->stride()) return E_UNEXPECTED;
  return reader.ReadPixels(image->pixels.data(), image->pixels.size());
}

TEST_F(JxlHelper, DecodesAsLibjxlDoesInProcess) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"gray8 lossless", Encoded(GUID_WICPixelFormat8bppGray, 67, 45, true)},
      {"rgb8 lossy", Encoded(GUID_WICPixelFormat24bppRGB, 300, 200, false)},
      {"rgba16 lossless", Encoded(GUID_WICPixelFormat64bppRGBA, 33, 70, true)},
      {"rgba float lossy", Encoded(GUID_WICPixelFormat128bppRGBAFloat, 40, 41, false)},
      // Large enough for libjxl's threads.
      {"rgb8 lossy, 1024 x 600", Encoded(GUID_WICPixelFormat24bppRGB, 1024, 600, false)},
  };
  if (fs::is_directory(kTestData)) {
    for (const auto& entry : fs::recursive_directory_iterator(kTestData)) {
      if (entry.path().extension() == ".jxl")
        files.emplace_back(entry.path().string(), ReadFileBytes(entry.path()));
    }
  }
  for (const auto& [name, bytes] : files) {
    JxlHeader expectedHeader;
    Image expected;
    ASSERT_EQ(ReadInProcess(bytes, &expectedHeader, &expected), S_OK) << name;

    auto stream = MemoryStream::Create(bytes);
    JxlHeader header;
    ASSERT_EQ(jxl::DecodeInHelper(stream.get(), 0, &header), S_OK) << name;
    EXPECT_TRUE(header == expectedHeader) << name;

    std::vector<Image> frames;
    ASSERT_EQ(DecodeImages(CreateJxlDecoder, bytes, &frames), S_OK) << name;
    ASSERT_EQ(frames.size(), 1u) << name;
    EXPECT_EQ(frames[0].format, expected.format) << name;
    EXPECT_TRUE(frames[0].pixels == expected.pixels) << name;
  }
}

TEST_F(JxlHelper, FilesWhoseFramesWantMoreThanTheBudgetAreRefusedAsTooLarge) {
  if (!fs::exists(kAsks600Mb)) GTEST_SKIP() << "the reproducers are not in the source tree";
  const struct {
    fs::path file;
    uint64_t budget;
    HRESULT expected;
  } cases[] = {
      // libjxl's 600 MB is beyond 256 MiB and the helper's allowance.
      {kAsks600Mb, 256ull << 20, WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      // Within the default budget both are held, and found cut short.
      {kAsks600Mb, 768ull << 20, WINCODEC_ERR_BADHEADER},
      {kAsks39Mb, 768ull << 20, WINCODEC_ERR_BADHEADER},
  };
  for (const auto& c : cases) {
    const ScopedLimits limits(WithMemoryBudget(c.budget));
    EXPECT_EQ(Open(ReadFileBytes(c.file)), c.expected) << c.file << " within " << (c.budget >> 20) << " MiB";
  }
}

TEST_F(JxlHelper, WhateverTheHelperDoesWrongIsAFailureCode) {
  const std::vector<uint8_t> file = Encoded(GUID_WICPixelFormat24bppRGB, 16, 16, true);
  const struct {
    const char* what;
    std::string script;
    HRESULT expected;
  } cases[] = {
      {"ends without an answer", "#!/bin/sh\nexit 0\n", WINCODEC_ERR_BADIMAGE},
      {"is killed", "#!/bin/sh\nkill -9 $$\n", WINCODEC_ERR_BADIMAGE},
      {"writes garbage", "#!/bin/sh\nhead -c 200 /dev/zero | tr '\\0' 'x'\n", WINCODEC_ERR_BADSTREAMDATA},
      {"fails with a code of its own", "#!/bin/sh\nprintf '\\106\\101\\111\\114\\001\\000\\000\\000'\n",
       WINCODEC_ERR_BADSTREAMDATA},
      {"says the file is too large", "#!/bin/sh\nprintf '\\106\\101\\111\\114\\121\\057\\230\\210'\n",
       WINCODEC_ERR_IMAGESIZEOUTOFRANGE},
      {"hangs", "#!/bin/sh\nexec sleep 600\n", kTimedOut},
  };
  for (const auto& c : cases) {
    UseScript(c.script, 300);
    EXPECT_EQ(Open(file), c.expected) << c.what;
  }
}

TEST_F(JxlHelper, AMissingHelperIsNamedAndNothingIsDecoded) {
  JxlHelperSettings settings = saved_;
  settings.program = (dir_ / "no-such-helper").string();
  SetJxlHelperSettings(settings);
  EXPECT_EQ(Open(Encoded(GUID_WICPixelFormat24bppRGB, 8, 8, true)), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_NE(JxlMissingHelper().find(settings.program), std::string::npos);
  SetJxlHelperSettings(saved_);
  EXPECT_EQ(JxlMissingHelper(), "");
}

TEST_F(JxlHelper, OneHelperServesFileAfterFileAndOneThatEndedIsReplaced) {
  const std::vector<uint8_t> file = Encoded(GUID_WICPixelFormat24bppRGB, 20, 10, true);
  ASSERT_EQ(Open(file), S_OK);
  const std::vector<pid_t> waiting = Children();
  ASSERT_EQ(waiting.size(), 1u);
  // A file libjxl refuses leaves the helper to serve the next.
  const std::vector<uint8_t> cut(file.begin(), file.begin() + 4);
  EXPECT_EQ(Open(cut), WINCODEC_ERR_BADHEADER);
  EXPECT_EQ(Children(), waiting);
  ASSERT_EQ(Open(file), S_OK);
  EXPECT_EQ(Children(), waiting);

  kill(waiting[0], SIGKILL);
  std::vector<Image> frames;
  EXPECT_EQ(DecodeImages(CreateJxlDecoder, file, &frames), S_OK);
  const std::vector<pid_t> now = Children();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], waiting[0]);
}

}  // namespace
}  // namespace vexmora::test
