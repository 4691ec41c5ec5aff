// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// Converts a batch's files on a number of workers, each with its own imaging
// factory and a fresh transcoder per file: the converter's and the dialog's
// batches both run here.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "conversion/conversion_defaults.h"
#include "engine/wic_transcoder.h"
#include "imaging/com/interfaces.h"
#include "imaging/pixels/hdr_adapter.h"

namespace vexmora {

struct EncoderSettings {
  bool lossless = false;
  float compressionQuality = kBatchCompressionQuality;
  float imageQuality = kDefaultQuality;
  HdrOptions hdr;
  // The dialog keeps everything, as a careful archive tool must.
  MetadataPolicy metadata = MetadataPolicy::Keep;
  TiffCompressionMethod tiffCompression = TiffCompressionDefault;
};

// One file to convert and the output it becomes; views of names the caller
// keeps for the run, so a plan of millions of files is not copied.
struct BatchJob {
  std::string_view input;
  std::string_view output;
  std::optional<unsigned> page = std::nullopt;  // the one page (from 1) to convert, else all
};

// Called under a lock with the job's index, once as each file starts and
// once as it ends; reason is empty when the file was converted.
struct BatchObserver {
  std::function<void(size_t job)> started;
  std::function<void(size_t job, const std::string& reason)> finished;
  // Each HDR frame of a converted file, before finished; may be empty.
  std::function<void(size_t job, const HdrFrameReport&)> hdrFrame;
  // Each frame of a converted file whose metadata its output could not hold; may be empty.
  std::function<void(size_t job, const MetadataLoss&)> metadataLoss;
};

// The jobs give each output one input; an input named again for it runs on
// the same worker after the first, never beside it. Once stop is requested
// no further file starts: the files in progress end and are reported, the
// others are neither started nor reported.
void RunBatch(std::span<const BatchJob> jobs, const EncoderSettings& settings, unsigned workers,
              const BatchObserver& observer, std::stop_token stop = {});

}  // namespace vexmora
