// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Converts the planned files on a number of workers, each with its own
// imaging factory and a fresh transcoder per file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/batch_plan.h"
#include "conversion/conversion_defaults.h"
#include "engine/wic_transcoder.h"
#include "imaging/pixels/hdr_adapter.h"

namespace vexmora::cli {

struct EncoderSettings {
  bool lossless = false;
  float compressionQuality = kBatchCompressionQuality;
  float imageQuality = kDefaultQuality;
  HdrOptions hdr;
  MetadataPolicy metadata = MetadataPolicy::Keep;
};

// Called under a lock, once as each file starts and once as it ends; reason
// is empty when the file was converted.
struct BatchObserver {
  std::function<void(const PlannedFile&)> started;
  std::function<void(const PlannedFile&, const std::string& reason)> finished;
  // Each HDR frame of a converted file, before finished; may be empty.
  std::function<void(const PlannedFile&, const HdrFrameReport&)> hdrFrame;
  // Each frame of a converted file whose metadata its output could not hold; may be empty.
  std::function<void(const PlannedFile&, const MetadataLoss&)> metadataLoss;
};

// The plan gives each output one input; an input named again for it runs on
// the same worker after the first, never beside it.
void RunBatch(const std::vector<const PlannedFile*>& files, const EncoderSettings& settings, unsigned workers,
              const BatchObserver& observer);

}  // namespace vexmora::cli
