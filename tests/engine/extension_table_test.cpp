// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The engine's own table of output extensions against the codec table, so a
// codec added to one is not forgotten in the other.
#include <gtest/gtest.h>

#include <string>

#include "engine/wic_transcoder.h"
#include "imaging/codec_registry.h"

namespace vexmora::test {
namespace {

TEST(ExtensionTable, EachExtensionSelectsTheEncoderOfTheCodecThatListsIt) {
  for (const ExtensionEncoder& row : ExtensionEncoders()) {
    const std::wstring extension(row.extension.substr(1));
    const CodecEntry* codec = FindCodecByExtension(extension);
    ASSERT_NE(codec, nullptr) << "no codec lists ." << std::string(extension.begin(), extension.end());
    EXPECT_STREQ(row.encoderName, codec->encoderName);
  }
}

TEST(ExtensionTable, EveryEncoderOfTheCodecTableHasAnExtension) {
  for (const CodecEntry& codec : RegisteredCodecs()) {
    if (!codec.createEncoder) continue;
    bool named = false;
    for (const ExtensionEncoder& row : ExtensionEncoders())
      named |= std::wstring(row.encoderName) == codec.encoderName;
    EXPECT_TRUE(named) << "no output extension selects a codec's encoder";
  }
}

}  // namespace
}  // namespace vexmora::test
