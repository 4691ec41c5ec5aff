// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// A complete imaging world of fakes on which every engine call succeeds; a
// test changes the one call it is about.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/wic_transcoder.h"
#include "tests/engine/imaging_fakes.h"

namespace vexmora::test {

using ::testing::NiceMock;

// One option as the engine wrote it into a bag.
struct WrittenOption {
  std::wstring name;
  DWORD type;
  VARTYPE descriptionType;
  VARIANT value;
};
using OptionWrite = std::vector<WrittenOption>;

// The defaults of a source: 7x5 pixels, 72x150 dpi, 24bppBGR, no palette,
// no colour contexts, no thumbnail.
void GiveSourceDefaults(FakeSource& source);

class EngineWorld : public ::testing::Test {
 public:
  EngineWorld();

  // Transcode is how a factory reaches a transcoder: an input it cannot
  // decode stops it right after storing the factory.
  void GiveFactory();
  // GiveFactory, then an open session on a fake output.
  void OpenSession();
  // Records every option write into bag.
  void RecordWrites(FakePropertyBag& bag, std::vector<OptionWrite>& writes);
  // The decoder of the input, with frameCount fresh frames.
  void GiveInput(size_t frameCount);
  void HandOutColorContexts(UINT count);

  NiceMock<FakeFactory> factory;
  NiceMock<FakeStream> stream;
  NiceMock<FakeEncoder> encoder;
  NiceMock<FakePropertyBag> scratchBag;
  NiceMock<FakePropertyBag> optionsBag;
  NiceMock<FakeFrameEncode> frameEncoder;
  NiceMock<FakePalette> palette;
  NiceMock<FakeSource> source;
  NiceMock<FakeSource> thumbnail;
  NiceMock<FakeDecoder> decoder;
  std::deque<NiceMock<FakeSource>> frames;
  std::deque<NiceMock<FakeColorContext>> colorContexts;
  // Last, so it is destroyed first and the fakes can check their counts.
  CWicTranscoder transcoder;
};

}  // namespace vexmora::test
