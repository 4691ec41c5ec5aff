// SPDX-License-Identifier: MIT
// Copyright (c) The Vexmora authors

// The command line's metadata options, and the note --verbose gives when an
// output cannot hold a source's metadata.
#pragma once

#include <string>

#include "cli/options.h"
#include "engine/wic_transcoder.h"

namespace vexmora::cli {

// --strip-metadata wins over --no-gps, which it includes.
MetadataPolicy MetadataPolicyOf(const Options& options);

// "the output format holds no EXIF, XMP: left out", "its maker note points
// into the old file and is left out"
std::string DescribeMetadataLoss(const MetadataLoss& loss);

}  // namespace vexmora::cli
