// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The engine's own table of output extensions against the codec table: each
// extension it knows selects the encoder of the codec that lists it. (The
// converter picks encoders from the codec table itself, so a new codec need
// not be added here.)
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

}  // namespace
}  // namespace vexmora::test
